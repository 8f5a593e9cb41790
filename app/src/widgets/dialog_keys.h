#pragma once

// Keys in the main window and the sync console's windows. Enter presses the focused button or toggle, as Space
// does, never the window's default; a closed dialog hands the keyboard back to the window it
// was opened over (without a window manager the input focus would stay nowhere).

#include <QList>
#include <functional>

class QDialog;
class QEvent;
class QObject;
class QWidget;

namespace vardelo {

// Hands every event of `watched` to `handle` first; an event it answers true for goes no
// further. The hook lives as long as the object.
void hookEvents(QObject* watched, std::function<bool(QEvent*)> handle);

// Whether the user can see the widget: shown, and neither it nor a widget it lies in is covered
// whole by a sibling shown above it (a new page over a form left behind, say). Siblings that
// let the mouse through hide nothing.
bool isSeen(const QWidget* widget);

// Enter and Return on a focused button, tool button, check box or radio button inside the
// widget press that control and nothing else; only one the user sees, and only when enabled.
void pressFocusedButtonOnEnter(QWidget* scope);

// When the dialog closes, its parent's window becomes active again and the widget that had
// the keyboard when the dialog opened gets it back (else the window keeps its own choice).
void returnFocusOnClose(QDialog* dialog);

// Both, for a dialog of the console.
void useConsoleDialogKeys(QDialog* dialog);

// The Tab stops inside each block, in the blocks' order (each block's own stops keep their
// order), whatever order the widgets were made in. Blocks share one window; none may be null.
void orderTabStops(const QList<QWidget*>& blocks);

}  // namespace vardelo
