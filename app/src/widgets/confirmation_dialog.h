#pragma once

// The one question before a destructive step: a title, a plain text, "Cancel" and a red
// action button ("Delete" unless said otherwise), on the framed dialog of the title bar's menu.
// The keyboard starts on the safe button, so a habitual Return never destroys anything: the
// red action needs Tab or a click.

#include <QString>
#include <functional>

class QDialog;
class QPushButton;
class QWidget;

namespace vardelo {

class TitledDialog;

// Opens the question above `from` (its dialog, else its window) and returns it; it deletes
// itself when closed. "Cancel" rejects. The action button calls onAction with the dialog, which
// stays open until onAction closes it, so an action that waits for an answer can show it.
// The buttons have the object names "cancel" and "confirm", the text "confirmationText".
TitledDialog* showConfirmationDialog(QWidget* from, const QString& title, const QString& text,
                                     std::function<void(QDialog*)> onAction,
                                     const QString& action = QStringLiteral("Delete"),
                                     const QString& safe = QStringLiteral("Cancel"));

// The keyboard of a question before a destructive step starts on its safe button, which also
// answers Return from anywhere else in the dialog; the destructive one takes Tab or a click.
void startOnSafeButton(QPushButton* safe);

// The red style of a destructive button, in the current theme's error colour.
QString dangerButtonStyle();
// Gives the button that style, again after every theme switch.
void styleAsDanger(QWidget* button);

}  // namespace vardelo
