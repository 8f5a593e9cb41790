#pragma once

#include <QString>

class QApplication;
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

}  // namespace vardelo::ui
