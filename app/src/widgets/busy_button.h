#pragma once

// A button disabled while its request runs. Qt hands the keyboard of a disabled widget to the
// next Tab stop, so the next Return there acts on something else (Start, then Sync Settings).
// Here the keyboard stays at the button's place, where Return and Space do nothing, and goes
// back to the button once it is enabled again.

class QWidget;

namespace vardelo {

// Enables or disables the button as setEnabled does, holding its keyboard as above; a button
// without the keyboard is only enabled or disabled.
void setButtonEnabled(QWidget* button, bool enabled);

// Whether the widget is the place that holds a waiting button's keyboard (a tree compared or
// copied widget by widget leaves it out).
bool isKeyboardKeeper(const QWidget* widget);
// The button a keeper holds the keyboard for, else the widget itself.
QWidget* keptButton(QWidget* widget);

}  // namespace vardelo
