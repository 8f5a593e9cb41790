#pragma once

// Single sign-on through an OpenID Connect provider: the provider's sign-in page opens in
// the system browser, the answer comes back to a listener on the IPv4 loopback address,
// the code is exchanged for tokens (authorization code with proof key, S256), and the
// tokens go into the session and the shared sign-in row.

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "rest/future.h"
#include "session/openid_client.h"
#include "session/server_config.h"

class QTcpServer;
class QTcpSocket;

namespace vardelo {

class ApiClient;

namespace platform {
class SystemBrowser;
}

// The browser could not be handed the address: "Could not launch <address>".
class BrowserLaunchError : public std::runtime_error {
  public:
    explicit BrowserLaunchError(const QString& address)
        : std::runtime_error(("Could not launch " + address).toStdString()), address_(address) {}
    // The address the browser was to open, for the user to open by hand.
    const QString& address() const { return address_; }

  private:
    QString address_;
};

// The answer page of every request that reaches the listener.
QByteArray authorizationSuccessPage();
// The page of an answer that does not complete the sign-in (wrong state, provider error).
QByteArray authorizationFailedPage(const QString& reason);

// Waits for the browser's answer on 127.0.0.1 at a port of the system's choosing. Every
// request is answered with a page; the first one that carries "code" or "error" is the
// answer: it is judged, the listener stops listening, and answer() completes with its
// query (or the judgement's failure).
class LoopbackRedirectListener : public QObject {
    Q_OBJECT
  public:
    // Answers the failure that refuses an answer, or nullptr to accept it.
    using Judge = std::function<std::exception_ptr(const QUrlQuery&)>;

    explicit LoopbackRedirectListener(Judge judge, QObject* parent = nullptr);
    ~LoopbackRedirectListener() override;

    // Binds 127.0.0.1 with port 0. Throws std::runtime_error when the system gives none.
    void listen();
    bool isListening() const;
    quint16 port() const;
    QString boundAddress() const;
    // Stops listening; a pending answer fails with the reason.
    void close(std::exception_ptr reason = nullptr);

    rest::Future<QUrlQuery> answer() const { return promise_.future(); }

  private:
    void onConnection();
    void onReadable(QTcpSocket* socket);
    void reply(QTcpSocket* socket, int status, const QByteArray& page);

    Judge judge_;
    QTcpServer* server_;
    rest::Promise<QUrlQuery> promise_;
    bool answered_ = false;
};

// Step 2 of the sign-in on its own: listener, browser, code exchange. Answers the token
// answer as the OpenID client holds it (identity token checked). The listener is closed
// once the answer has come, whatever it held. browserUnavailable: see SsoFlowDeps.
rest::Future<OpenIdCredential> authorizationCodeSignIn(
    std::shared_ptr<OpenIdClient> client, QStringList scopes, platform::SystemBrowser& browser,
    std::function<void(const QString&)> browserUnavailable = {});

// What the sign-in uses besides the session; the sign-in fills the empty browser and
// storeProviderName with the application's own before it starts (fillApplicationDefaults).
struct SsoFlowDeps {
    // default: the desktop's browser (platform::systemBrowser()).
    std::function<platform::SystemBrowser&()> browser;
    // The sign-in error dialog while the button is shown (the caller checks that).
    std::function<void(std::exception_ptr)> showError;
    // Stores the chosen provider's name (default: SettingsManager::setOidcProviderName).
    std::function<void(const QString&)> storeProviderName;
    // Set: a browser that cannot be opened hands the sign-in address here and the sign-in
    // waits on for the answer of a browser the user opens it in. Unset: it fails with
    // BrowserLaunchError.
    std::function<void(const QString&)> browserUnavailable;
};

// The desktop's browser and the settings' provider name for those left empty.
void fillApplicationDefaults(SsoFlowDeps& deps);

// The single sign-on of one provider button: signs in, stores the tokens in the session
// and the sign-in row, fetches the user, loads the preferences and opens "/homepage".
// A failure before the tokens are stored reaches the caller; a failure after that signs
// out (without waiting), is written to the console and the log and shown with showError,
// and the credential is still answered.
rest::Future<OpenIdCredential> authenticate(ApiClient& session, OpenIdConfig provider,
                                            std::shared_ptr<OpenIdClient> client,
                                            QStringList scopes, nlohmann::ordered_json metadata,
                                            SsoFlowDeps deps = {});

}  // namespace vardelo
