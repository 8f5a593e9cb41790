/*
 * Runs a sign-out at once or puts a question before it, depending on whether the uploads object
 * returns any question text. The box opens without blocking, so the caller has it back before the
 * user answers, and the leaving step runs later, from the button's click and behind the future of
 * keeping the files.
 */
#include "screens/home/sign_out_guard.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include "models/uploads_in_flight.h"
#include "ui_common/plain_text.h"

namespace vardelo {

QMessageBox* askAboutRunningUploads(QWidget* from, UploadsInFlight& uploads, const QString& text,
                                    const RunningUploadsQuestion& answers,
                                    std::function<void()> leave) {
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Uploads running"), QString(),
                                QMessageBox::NoButton, from);
    box->setObjectName(answers.objectName);
    box->setTextFormat(Qt::PlainText);
    box->setText(ui::shownText(text));
    // The box deletes itself when closed, so a caller that holds the returned pointer longer needs
    // a QPointer.
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* keep = box->addButton(answers.keepText, QMessageBox::RejectRole);
    keep->setObjectName(answers.keepName);
    QPushButton* go = box->addButton(answers.leaveText, QMessageBox::DestructiveRole);
    go->setObjectName(answers.leaveName);
    box->setDefaultButton(keep);
    box->setEscapeButton(keep);
    UploadsInFlight* held = &uploads;
    // The uploads object is the connection's context: once it is destroyed the click no longer
    // reaches this handler, so the raw pointer is not used after it.
    QObject::connect(go, &QPushButton::clicked, held, [held, leave] {
        // What ends the uploads (the session's tokens, the database) goes after the files
        // are kept here.
        held->keepAllLocally().onFinished([leave](const rest::Future<rest::Unit>&) {
            if (leave) leave();
        });
    });
    box->open();
    return box;
}

QMessageBox* signOutKeepingUploads(QWidget* from, UploadsInFlight& uploads,
                                   std::function<void()> signOut) {
    const QString question = uploads.signOutQuestion();
    // An empty question means there is nothing to ask; signOut has then already run when null is
    // returned.
    if (question.isEmpty()) {
        if (signOut) signOut();
        return nullptr;
    }
    return askAboutRunningUploads(
        from, uploads, question,
        {QStringLiteral("signOutDuringUpload"), QStringLiteral("Keep uploading"),
         QStringLiteral("keepUploading"), QStringLiteral("Sign out anyway"),
         QStringLiteral("signOutAnyway")},
        std::move(signOut));
}

}  // namespace vardelo
