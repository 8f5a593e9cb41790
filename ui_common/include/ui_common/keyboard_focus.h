#pragma once

#include <QString>

class QAbstractItemView;
class QApplication;
class QColor;
class QKeyEvent;
class QPainter;
class QPushButton;
class QRectF;
class QWidget;

namespace vardelo::ui {

// Draws a ring inside the widget that took the focus by keyboard (Tab, Backtab, a shortcut),
// over whatever its style sheet paints, so every Tab stop shows where the keyboard is. A
// focus taken by the pointer shows no ring. Once per application; later calls do nothing.
void installKeyboardFocusRing(QApplication* app);

// The ring's widget on the focused widget, or none (tests and screenshots read it).
QWidget* keyboardFocusRingOf(const QWidget* widget);

// Menu rows of the given height and side padding. A style sheet that styles the rows drops
// the style's own highlight, so the row under the pointer or the keyboard gets it back here.
QString menuItemStyleSheet(int minHeight, int padding);

// Whether the user's latest press was a key rather than the pointer (true until the first
// press the installed ring has seen).
bool lastInputWasKeyboard();

// The ring itself, for views that draw it around a painted part (a tile, a row, a button).
void paintFocusRing(QPainter* painter, const QRectF& rect, const QColor& color, double radius = 4);

// Keys that open what a row or tile stands for (Enter, Return, Space) and its menu (the menu
// key, Shift+F10).
bool isOpenKey(const QKeyEvent* event);
bool isMenuKey(const QKeyEvent* event);

// Marks a view whose current row the keyboard steers: reached by Tab or a key pressed in it;
// a press of the pointer in it clears the mark. Delegates ask keyboardSteers() before they
// draw the current row's ring, so a click shows none.
void trackKeyboardSteering(QAbstractItemView* view);
bool keyboardSteers(const QWidget* view);

// Makes the button the dialog's default for Enter; the dialog's other push buttons answer
// Enter themselves while they have the focus, so Enter on "Cancel" cancels.
void setDialogDefault(QPushButton* button);

}  // namespace vardelo::ui
