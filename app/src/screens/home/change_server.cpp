/*
 * Asks before a change of server and then carries it out. The question names the current server;
 * its cancel button only rejects the dialog, while the other one closes it and calls
 * signOutKeepingUploads with onChangeServer as the action to run. onChangeServer starts the change
 * on the session and passes a failure on to the uncaught error report.
 */
#include "screens/home/change_server.h"

#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include "gateway/server_gateway.h"
#include "logging/uncaught_errors.h"
#include "models/session_data.h"
#include "screens/home/sign_out_guard.h"
#include "session/api_client.h"
#include "settings/settings_manager.h"
#include "ui_common/plain_text.h"
#include "utils/error_texts.h"
#include "widgets/titled_dialog.h"
#include "ui_common/outside_text.h"

namespace vardelo {

QDialog* showChangeServerDialog(QWidget* from, const PageServices& services) {
    // Framed, so it stands apart from the page below also without a window manager.
    auto* dialog = new TitledDialog(QStringLiteral("Change server"), TitledDialog::hostFor(from));
    dialog->setObjectName(QStringLiteral("changeServerDialog"));
    auto* text = new QLabel(QStringLiteral("You are currently connected server: ") +
                                ui::outsideName(SettingsManager::getServerName().value_or(QString())) +
                                QStringLiteral(". \nChanging the server will log you out."),
                            dialog);
    text->setObjectName(QStringLiteral("changeServerText"));
    // The server name comes from the settings, so any markup in it is shown as plain characters
    // instead of being formatted.
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    dialog->setBody(text);
    auto* cancel = dialog->addAction(QStringLiteral("Cancel"));
    cancel->setObjectName(QStringLiteral("cancel"));
    auto* change = dialog->addAction(QStringLiteral("Change server"));
    change->setObjectName(QStringLiteral("changeServer"));
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    // The click comes after this function has returned, so the handler keeps the addresses of the
    // session and of uploadsInFlight themselves and nothing of the borrowed services. The host
    // pointer turns null if that widget is destroyed while the question is open.
    ApiClient* session = &services.session;
    UploadsInFlight* uploads = &services.gateway.data().uploadsInFlight;
    QPointer<QWidget> host = from;
    QObject::connect(change, &QPushButton::clicked, dialog, [dialog, session, uploads, host] {
        dialog->accept();
        // A change of server signs out: asked first while uploads run, as a sign-out is.
        signOutKeepingUploads(host, *uploads, [session] { onChangeServer(*session); });
    });
    dialog->setMinimumWidth(420);
    dialog->open();
    return dialog;
}

void onChangeServer(ApiClient& session) {
    session.changeServer().onError([](std::exception_ptr error) {
        reportUncaughtError(UncaughtSource::runtime, exceptionText(error));
    });
}

}  // namespace vardelo
