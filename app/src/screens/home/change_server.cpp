#include "screens/home/change_server.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "api_client/api_client.h"
#include "logging/uncaught_errors.h"
#include "settings/settings_manager.h"
#include "utils/error_texts.h"

namespace vardelo {

namespace {
}  // namespace

QDialog* showChangeServerDialog(QWidget* from) {
    auto* dialog = new QDialog(from ? from->window() : nullptr);
    dialog->setObjectName(QStringLiteral("changeServerDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("Change server"));
    auto* layout = new QVBoxLayout(dialog);
    auto* text = new QLabel(QStringLiteral("You are currently connected server: ") +
                                SettingsManager::getServerName().value_or(QString()) +
                                QStringLiteral(". \nChanging the server will log you out."),
                            dialog);
    text->setObjectName(QStringLiteral("changeServerText"));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    layout->addWidget(text);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    cancel->setObjectName(QStringLiteral("cancel"));
    auto* change = new QPushButton(QStringLiteral("Change server"), dialog);
    change->setObjectName(QStringLiteral("changeServer"));
    buttons->addWidget(cancel);
    buttons->addWidget(change);
    layout->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(change, &QPushButton::clicked, dialog, [dialog] {
        dialog->accept();
        onChangeServer();
    });
    dialog->open();
    return dialog;
}

void onChangeServer() {
    ApiClient::instance().changeServer().onError([](std::exception_ptr error) {
        reportUncaughtError(UncaughtSource::runtime, exceptionText(error));
    });
}

}  // namespace vardelo
