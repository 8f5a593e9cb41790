#include "screens/home/sign_out_guard.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include "models/uploads_in_flight.h"
#include "ui_common/plain_text.h"

namespace vardelo {

QMessageBox* signOutKeepingUploads(QWidget* from, UploadsInFlight& uploads,
                                   std::function<void()> signOut) {
    const QString question = uploads.signOutQuestion();
    if (question.isEmpty()) {
        if (signOut) signOut();
        return nullptr;
    }
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Uploads running"), QString(),
                                QMessageBox::NoButton, from);
    box->setObjectName(QStringLiteral("signOutDuringUpload"));
    box->setTextFormat(Qt::PlainText);
    box->setText(ui::shownText(question));
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* keep = box->addButton(QStringLiteral("Keep uploading"), QMessageBox::RejectRole);
    keep->setObjectName(QStringLiteral("keepUploading"));
    QPushButton* leave =
        box->addButton(QStringLiteral("Sign out anyway"), QMessageBox::DestructiveRole);
    leave->setObjectName(QStringLiteral("signOutAnyway"));
    box->setDefaultButton(keep);
    box->setEscapeButton(keep);
    UploadsInFlight* held = &uploads;
    QObject::connect(leave, &QPushButton::clicked, held, [held, signOut] {
        // The session's tokens go with the sign-out: the files are kept here before.
        held->keepAllLocally().onFinished([signOut](const rest::Future<rest::Unit>&) {
            if (signOut) signOut();
        });
    });
    box->open();
    return box;
}

}  // namespace vardelo
