#include "screens/sign_in/sign_in_context.h"

#include <cxxabi.h>

#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "logging/stack_trace.h"
#include "rest/request_error.h"
#include "session/api_client.h"
#include "session/session_exceptions.h"
#include "settings/settings_manager.h"
#include "ui_common/plain_label.h"
#include "widgets/auth_dialogs.h"
#include "widgets/titled_dialog.h"
#include "ui_common/plain_text.h"
#include "ui_common/outside_text.h"

namespace vardelo {

ApiClient& SignInContext::api() const {
    return session;
}

Navigator* SignInContext::nav() const {
    return navigator ? navigator() : api().navigator();
}

rest::Future<std::vector<ServerConfig>> SignInContext::fetchServerList() const {
    return serverList ? serverList() : ServerInfoMgr::getConfigs();
}

void SignInContext::showAuthenticationError(QWidget* page, std::exception_ptr failure) const {
    if (!page) return;
    if (showError)
        showError(page, failure);
    else
        sign_in::showFailureDialog(page, failure);
}

void SignInContext::setServerName(const QString& name) const {
    if (storeServerName)
        storeServerName(name);
    else
        SettingsManager::setServerName(name);
}

std::optional<QString> SignInContext::serverName() const {
    return storedServerName ? storedServerName() : SettingsManager::getServerName();
}

void SignInContext::console(const QString& line) const {
    api().console(line);
}

applog::AppLogger& SignInContext::log() const {
    return api().log();
}

namespace sign_in {

TitledDialog* showFailureDialog(QWidget* page, std::exception_ptr failure) {
    if (!page) return nullptr;
    const AuthErrorText text = AuthDialogs::authenticationErrorText(failure);
    // The framed dialog of the title bar's menu: set apart from the page also where no
    // window manager draws a frame.
    auto* dialog = new TitledDialog(text.title, TitledDialog::hostFor(page));
    dialog->setObjectName(QStringLiteral("authErrorDialog"));
    // The text may carry the server's own reason phrase: never taken as markup.
    QLabel* body = ui::plainLabel(ui::shownText(text.text), dialog, "authErrorText");
    body->setWordWrap(true);
    dialog->setBody(body);
    QPushButton* ok = dialog->addAction(QStringLiteral("OK"));
    ok->setObjectName(QStringLiteral("authErrorOk"));
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    // Back to the page's field for the next try: without a window manager nobody else hands
    // the keyboard back to the window once the dialog is gone.
    QObject::connect(dialog, &QDialog::finished, page,
                     [page] { page->window()->activateWindow(); });
    dialog->setMinimumWidth(380);
    dialog->open();
    ok->setFocus(Qt::OtherFocusReason);
    return dialog;
}

QString failureClassName(std::exception_ptr failure) {
    try {
        if (failure) std::rethrow_exception(failure);
    } catch (const SessionException& e) {
        // "ServerException: message".
        return e.toString().section(QStringLiteral(": "), 0, 0);
    } catch (const std::exception& e) {
        int status = 0;
        std::unique_ptr<char, void (*)(void*)> name(
            abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status), std::free);
        QString text = QString::fromLatin1(status == 0 && name ? name.get() : typeid(e).name());
        return text.section(QStringLiteral("::"), -1);
    } catch (...) {
    }
    return QStringLiteral("Object");
}

QString failureLogText(std::exception_ptr failure) {
    // A sign-in address carries its state and challenge in the query: not for the log.
    return ui::addressesRedactedIn(rest::errorText(failure));
}

}  // namespace sign_in

}  // namespace vardelo
