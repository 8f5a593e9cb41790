/*
 * Lets a form close at once or only after a confirmation shown over it. The open question is
 * stored as a property of the form, where a repeated request finds it, and is cleared when the
 * question finishes, so a later attempt asks afresh. TitledDialog routes its rejection through the
 * same path.
 */
#include "widgets/discard_question.h"

#include <QDialog>
#include <QPointer>

#include "widgets/confirmation_dialog.h"
#include "widgets/titled_dialog.h"

namespace vardelo {

namespace {
constexpr const char* kQuestion = "vardeloDiscardQuestion";
}

TitledDialog* closeOrAskDiscard(QDialog* form, bool hasChanges, std::function<void()> close,
                                const QString& text) {
    if (!form) return nullptr;
    if (!hasChanges) {
        close();
        return nullptr;
    }
    // Escape held down or a second press outside: one question only.
    if (auto* asked = form->property(kQuestion).value<QObject*>())
        return qobject_cast<TitledDialog*>(asked);
    QPointer<QDialog> self(form);
    TitledDialog* question = showConfirmationDialog(
        form, QStringLiteral("Discard changes?"),
        text.isEmpty()
            ? QStringLiteral("The changes made in this dialog have not been saved and will be lost.")
            : text,
        [self, close = std::move(close)](QDialog* q) {
            // The question is finished first; the form is then checked again, since it may have
            // been deleted by that time.
            q->accept();
            if (self) close();
        },
        QStringLiteral("Discard changes"), QStringLiteral("Keep editing"));
    question->setObjectName(QStringLiteral("confirmationDialog"));
    form->setProperty(kQuestion, QVariant::fromValue<QObject*>(question));
    QObject::connect(question, &QDialog::finished, form, [self] {
        if (self) self->setProperty(kQuestion, QVariant());
    });
    return question;
}

void TitledDialog::setHasChanges(std::function<bool()> hasChanges) {
    hasChanges_ = std::move(hasChanges);
    // The change test runs at each rejection, so it reflects what is typed by then.
    beforeReject_ = [this](std::function<void()> close) {
        closeOrAskDiscard(this, this->hasChanges(), std::move(close));
    };
}

}  // namespace vardelo
