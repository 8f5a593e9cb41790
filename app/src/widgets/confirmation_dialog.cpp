/*
 * Builds and opens the question asked before a destructive step. The text is shortened first, then
 * the two buttons are added and wired, and the safe one gets the keyboard before the dialog opens.
 * The call returns while the question is still open, so the outcome arrives through onAction or
 * the dialog's own signals.
 */
#include "widgets/confirmation_dialog.h"

#include <QPushButton>

#include "ui_common/keyboard_focus.h"
#include "ui_common/plain_label.h"
#include "ui_common/plain_text.h"
#include "widgets/themed_style.h"
#include "widgets/titled_dialog.h"

namespace vardelo {

QString dangerButtonStyle() {
    return QStringLiteral("QPushButton { color: %1; }").arg(currentScheme().error.name());
}

void styleAsDanger(QWidget* button) {
    // The scheme handed in is ignored: dangerButtonStyle reads currentScheme(), so the colour is
    // that of the scheme current when this runs.
    setThemedStyleSheet(button, [](const ColorScheme&) { return dangerButtonStyle(); });
}

void startOnSafeButton(QPushButton* safe) {
    if (!safe) return;
    ui::setDialogDefault(safe);
    safe->setFocus();
}

namespace {

// Keeps texts of up to 600 UTF-16 units whole. Of 1000 units it passes 400 to shownText as the
// limit for the start and appends the units from index 800 on.
QString questionText(const QString& text) {
    constexpr int kHead = 400;
    constexpr int kTail = 200;
    if (text.size() <= kHead + kTail) return text;
    qsizetype from = text.size() - kTail;
    // A low surrogate here is the second half of a character cut in two; skipping it leaves a tail
    // of 199 units instead of 200.
    if (text.at(from).isLowSurrogate()) ++from;
    return ui::shownText(text, kHead) + text.mid(from);
}

}  // namespace

TitledDialog* showConfirmationDialog(QWidget* from, const QString& title, const QString& text,
                                     std::function<void(QDialog*)> onAction,
                                     const QString& action, const QString& safe) {
    auto* dialog = new TitledDialog(title, TitledDialog::hostFor(from));
    dialog->setObjectName(QStringLiteral("confirmationDialog"));
    // A name from outside can make the question a megabyte long: the label lays out its start
    // and its end, so the question itself stays in sight.
    auto* body = ui::plainLabel(questionText(text), dialog);
    body->setObjectName(QStringLiteral("confirmationText"));
    body->setWordWrap(true);
    dialog->setBody(body);
    auto* cancel = dialog->addAction(ui::buttonText(safe));
    cancel->setObjectName(QStringLiteral("cancel"));
    auto* act = dialog->addAction(ui::buttonText(action));
    act->setObjectName(QStringLiteral("confirm"));
    styleAsDanger(act);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    // onAction is captured by copy because the click comes after this function has returned. With
    // an empty onAction the button simply accepts the dialog.
    QObject::connect(act, &QPushButton::clicked, dialog, [dialog, onAction] {
        if (onAction)
            onAction(dialog);
        else
            dialog->accept();
    });
    startOnSafeButton(cancel);
    dialog->setMinimumWidth(420);
    dialog->open();
    return dialog;
}

}  // namespace vardelo
