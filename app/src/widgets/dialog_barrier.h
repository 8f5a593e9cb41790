#pragma once

class QDialog;
class QWidget;

namespace vardelo {

// Shades the window under a dialog while it shows: the window takes no input meanwhile (keys
// aimed at it go to the dialog), and a press on the shade closes the dialog as its close
// button would. The dialog itself must be
// shown without modality (show(), not open() or exec()), or the shade would be blocked too.
// Returns the shade, or none when the dialog has no parent; it goes with the dialog.
QWidget* installDismissBarrier(QDialog* dialog);

// A dialog with this property set to true keeps its shade but ignores presses on it (while a
// step runs that must not be interrupted, say).
inline constexpr const char* kKeepsOpenOnOutsidePress = "keepsOpenOnOutsidePress";

}  // namespace vardelo
