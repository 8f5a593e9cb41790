#pragma once

// Where the keyboard goes when something over a window closes (a dialog, the tour, a shade)
// and when a page first shows. Without a window manager nobody else gives the keyboard back
// to the window, and a focus left on a widget that is gone leaves every key unheard.

class QApplication;
class QWidget;

namespace vardelo {

namespace onboarding {
class TourOverlay;
}

// Marks the control a page's keyboard starts at (the home page's search field, say).
void markFirstControl(QWidget* control);

// The first control of what the window shows: a visible, enabled marked control, else the
// first field of the window (firstFieldOf); none when nothing else takes the focus. Never a
// button nobody marked: one Return there would start, stop or delete something unasked.
QWidget* firstControlOf(QWidget* window);

// The first Tab stop inside `scope`, in its window's focus chain, that does nothing by itself
// when a key reaches it (a field, a list, a box: no button, check box or toggle, nor the scroll
// area around the fields); none else.
QWidget* firstFieldOf(QWidget* scope);

// A page that has just been switched to gets the keyboard unless it holds it already: its
// marked control, else its first field, else the page itself, where no key acts. A button
// of the page that the switch left the keyboard on counts as not holding it.
void giveKeyboardToPage(QWidget* page);

// Activates the window (when it shows) and gives the focus to `previous` when that can still
// take it inside the window, else to the window's first control.
void returnKeyboardTo(QWidget* window, QWidget* previous = nullptr);

// Once per application: whenever a dialog's window hides and no other window took the
// keyboard, the window it stood over gets it back as returnKeyboardTo gives it; so does the
// window under a step of the tours once the step's shade hides. A window that becomes active
// with no focus of its own gets its first control rather than the unmarked button Qt would
// pick; and a focus Qt hands on by itself (the focused field hid, alone or with its page, or
// was disabled) that lands on a button nobody marked goes to the first control instead.
// Later calls only hand the tours given the same return.
void installKeyboardReturn(QApplication* app, onboarding::TourOverlay& tours);

}  // namespace vardelo
