#pragma once

// What the server selection and login pages use of the rest of the program: the session
// they sign in with, handed in by whoever builds them. Every empty member after it takes
// the application's own: the session's navigator, the published server list, the sign-in
// error dialog, the session's console and log, the settings store's server name.

#include <QString>

#include <exception>
#include <functional>
#include <optional>
#include <vector>

#include "rest/future.h"
#include "session/server_config.h"
#include "session/sso_flow.h"

class QWidget;

namespace vardelo {

class ApiClient;
class Navigator;
class TitledDialog;

namespace applog {
class AppLogger;
}

struct SignInContext {
    ApiClient& session;
    std::function<Navigator*()> navigator = {};
    std::function<rest::Future<std::vector<ServerConfig>>()> serverList = {};
    std::function<void(QWidget*, std::exception_ptr)> showError = {};
    std::function<void(const QString&)> storeServerName = {};
    std::function<std::optional<QString>()> storedServerName = {};
    // The browser and provider-name store of the single sign-on.
    SsoFlowDeps sso = {};

    ApiClient& api() const;
    Navigator* nav() const;
    rest::Future<std::vector<ServerConfig>> fetchServerList() const;
    // Nothing when the page is gone.
    void showAuthenticationError(QWidget* page, std::exception_ptr failure) const;
    void setServerName(const QString& name) const;
    std::optional<QString> serverName() const;
    void console(const QString& line) const;
    applog::AppLogger& log() const;
};

namespace sign_in {
// The width of the form column both sign-in pages centre.
inline constexpr int kFormWidth = 460;
// The name of a failure's class, as the console lines give it ("ServerException").
QString failureClassName(std::exception_ptr failure);
// The failure as the log keeps it: a sign-in address without its query.
QString failureLogText(std::exception_ptr failure);
// The sign-in error dialog (title and text by AuthDialogs, one action "OK") over the page's
// window; returns at once. None when there is no page.
TitledDialog* showFailureDialog(QWidget* page, std::exception_ptr failure);
}  // namespace sign_in

}  // namespace vardelo
