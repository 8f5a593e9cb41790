/*
 * Signs a user in through the system browser with the OpenID Connect authorization-code flow.
 * authorizationCodeSignIn starts a loopback listener, sends the browser to the provider, waits for
 * the redirect and exchanges its code for tokens. authenticate then puts the credential into the
 * session, stores it, fetches the user and goes to the home page, or signs out again if one of the
 * later steps fails. The listener settles its promise once, with the query its judge accepted or
 * with the reason for refusing it.
 */
#include "session/sso_flow.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <stdexcept>

#include "core/futures.h"
#include "core/navigator.h"
#include "core/routes.h"
#include "fenlow/user_settings_dao.h"
#include "platform/system_browser.h"
#include "rest/request_error.h"
#include "rest/no_answer.h"
#include "session/api_client.h"
#include "session/session_exceptions.h"
#include "session/session_observers.h"
#include "settings/settings_manager.h"

namespace vardelo {

namespace {

using Json = nlohmann::ordered_json;

// A request head larger than this is no browser's answer.
constexpr int kMaxRequestHead = 16 * 1024;

// The three-argument arg fills all places in one pass, so a "%1" inside a text is not replaced
// again. The texts are escaped here, so callers pass them plain.
QByteArray page(const QString& title, const QString& heading, const QString& line) {
    return QStringLiteral(
               "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>%1</title>"
               "<style>body{font-family:sans-serif;margin:4em "
               "auto;max-width:36em;text-align:center;color:#222}"
               "</style></head>\n<body><h1>%2</h1><p>%3</p></body></html>\n")
        .arg(title.toHtmlEscaped(), heading.toHtmlEscaped(), line.toHtmlEscaped())
        .toUtf8();
}

QByteArray statusLine(int status) {
    switch (status) {
        case 200:
            return QByteArrayLiteral("HTTP/1.1 200 OK\r\n");
        case 400:
            return QByteArrayLiteral("HTTP/1.1 400 Bad Request\r\n");
        default:
            return "HTTP/1.1 " + QByteArray::number(status) + " Status\r\n";
    }
}

}  // namespace

QByteArray authorizationSuccessPage() {
    return page(QStringLiteral("Authorization Successful"),
                QStringLiteral("Vardelo has been authorized successfully"),
                QStringLiteral("You can now close this tab."));
}

QByteArray authorizationFailedPage(const QString& reason) {
    return page(QStringLiteral("Authorization Failed"),
                QStringLiteral("Vardelo was not authorized"),
                reason + QStringLiteral(" You can now close this tab."));
}

// ---- listener ----

LoopbackRedirectListener::LoopbackRedirectListener(Judge judge, QObject* parent)
    : QObject(parent), judge_(std::move(judge)), server_(new QTcpServer(this)) {
    connect(server_, &QTcpServer::newConnection, this, &LoopbackRedirectListener::onConnection);
}

// A sign-in still waiting is rejected rather than left hanging; answered_ keeps the promise from
// being settled twice.
LoopbackRedirectListener::~LoopbackRedirectListener() {
    if (!answered_) {
        answered_ = true;
        promise_.reject(std::make_exception_ptr(std::runtime_error("the sign-in was abandoned")));
    }
}

// Port 0 lets the system pick a free port, so port() has a usable value only after this has
// returned.
void LoopbackRedirectListener::listen() {
    // The loopback address only: nothing from the network may hand in an answer.
    if (!server_->listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("No free port on the loopback address: " +
                                 server_->errorString().toStdString());
}

bool LoopbackRedirectListener::isListening() const {
    return server_->isListening();
}
quint16 LoopbackRedirectListener::port() const {
    return server_->serverPort();
}
QString LoopbackRedirectListener::boundAddress() const {
    return server_->serverAddress().toString();
}

// Without a reason the promise stays open, and the destructor rejects it later.
void LoopbackRedirectListener::close(std::exception_ptr reason) {
    server_->close();
    if (!answered_ && reason) {
        answered_ = true;
        promise_.reject(reason);
    }
}

void LoopbackRedirectListener::onConnection() {
    // One signal can stand for several waiting connections, so the queue is emptied.
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        // By default the socket is a child of the server and would be destroyed with it.
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

// Gathers the request head over as many reads as it takes, in the socket's "head" property. Once
// the blank line is there, only the request line counts: "GET /?code=abc&state=xyz HTTP/1.1"
// splits at the blanks into three parts, and the second one gives the query.
void LoopbackRedirectListener::onReadable(QTcpSocket* socket) {
    QByteArray head = socket->property("head").toByteArray() + socket->readAll();
    const qsizetype end = head.indexOf("\r\n\r\n");
    if (end < 0) {
        // Up to 16384 bytes may wait for the blank line; a longer unfinished head ends the
        // connection without a reply.
        if (head.size() > kMaxRequestHead)
            socket->abort();
        else
            socket->setProperty("head", head);
        return;
    }
    socket->setProperty("head", QByteArray());
    const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
    // A request line without a target is read as "/", which has no query and so is not taken for
    // an answer.
    const QByteArray target = requestLine.size() >= 2 ? requestLine[1] : QByteArray("/");
    // The scheme and host only make the target a whole address that QUrl can parse. The query
    // stays encoded here, and the judge decodes each value as it reads it.
    const QUrlQuery query(
        QUrl::fromEncoded("http://localhost" + (target.startsWith('/') ? target : "/" + target))
            .query(QUrl::FullyEncoded));
    const bool isAnswer =
        query.hasQueryItem(QStringLiteral("code")) || query.hasQueryItem(QStringLiteral("error"));
    if (!isAnswer || answered_) {
        // A request of the browser's own (an icon, a reload): the page, and wait on.
        reply(socket, 200, authorizationSuccessPage());
        return;
    }
    // Set before the judge runs, so a reload of the answer's address gets the page and nothing
    // else. A refused answer uses the flag up as well: the sign-in then fails instead of waiting
    // for another.
    answered_ = true;
    std::exception_ptr refusal = judge_ ? judge_(query) : nullptr;
    if (refusal)
        reply(socket, 400,
              authorizationFailedPage(QStringLiteral("The answer did not complete the sign-in.")));
    else
        reply(socket, 200, authorizationSuccessPage());
    server_->close();
    // Delivered from the event loop: the waiting sign-in may end and let this object go.
    auto promise = promise_;
    // The timer has no context object and holds copies, so the promise is settled even if the
    // listener is gone by then.
    QTimer::singleShot(0, [promise, refusal, query] {
        if (refusal)
            promise.reject(refusal);
        else
            promise.resolve(query);
    });
}

void LoopbackRedirectListener::reply(QTcpSocket* socket, int status, const QByteArray& body) {
    QByteArray answer = statusLine(status);
    answer += "Content-Type: text/html; charset=utf-8\r\n";
    // The length is that of the UTF-8 bytes, not of the characters.
    answer += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    answer += "Cache-Control: no-store\r\nConnection: close\r\n\r\n";
    answer += body;
    socket->write(answer);
    socket->flush();
    // The socket outlives the listener until its answer is out.
    socket->setParent(nullptr);
    // Cuts the listener's readyRead handler, so later bytes on this connection are not read as
    // another request.
    socket->disconnect(this);
    // Closes only after the written bytes are sent; the disconnected signal then deletes the
    // socket, as set up in onConnection.
    socket->disconnectFromHost();
    // For a browser that keeps the connection open: after 5 seconds the socket is dropped anyway.
    // As the socket is the timer's context, nothing runs if it was deleted earlier.
    QTimer::singleShot(5000, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
}

// ---- the sign-in ----

rest::Future<OpenIdCredential> authorizationCodeSignIn(
    std::shared_ptr<OpenIdClient> client, QStringList scopes, platform::SystemBrowser& browser,
    std::function<void(const QString&)> browserUnavailable) {
    // Both are new for each attempt. The state ties the answer to this sign-in; of the PKCE pair
    // only the challenge goes out with the browser, and the verifier follows in the code's
    // exchange.
    const QString state = randomUrlSafeText(32);
    const PkcePair pkce = PkcePair::generate();
    // Freed through deleteLater, because the last reference may go while one of the listener's own
    // handlers is still running.
    std::shared_ptr<LoopbackRedirectListener> listener(
        new LoopbackRedirectListener([state](const QUrlQuery& answer) -> std::exception_ptr {
            // An answer of another sign-in (or of someone else) is never exchanged.
            if (answer.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded) != state)
                return std::make_exception_ptr(
                    OpenIdException(QStringLiteral("invalid_state"),
                                    QStringLiteral("the answer does not belong to this sign-in")));
            // Tested after the state, so that an error too is taken only from this sign-in's own
            // answer.
            if (answer.hasQueryItem(QStringLiteral("error")))
                return std::make_exception_ptr(OpenIdException(
                    answer.queryItemValue(QStringLiteral("error"), QUrl::FullyDecoded),
                    answer.queryItemValue(QStringLiteral("error_description"),
                                          QUrl::FullyDecoded)));
            if (answer.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded).isEmpty())
                return std::make_exception_ptr(OpenIdException(
                    QStringLiteral("invalid_request"), QStringLiteral("the answer holds no code")));
            // Null means accepted: onReadable then resolves the promise with this query.
            return nullptr;
        }),
        [](LoopbackRedirectListener* done) { done->deleteLater(); });
    // Must come before the redirect address is built, which needs the port.
    listener->listen();
    // The protocol wants the same redirect address in the authorization request and in the
    // exchange, so both use this one text.
    const QString redirectUri = QStringLiteral("http://localhost:%1/").arg(listener->port());
    const QUrl signInUrl = client->authorizationUrl(
        redirectUri, OpenIdClient::requestedScopes(scopes, client->metadata()), state,
        pkce.challenge);
    // With a callback the address is handed over and the wait goes on, since the page can still be
    // opened by other means. Without one the attempt ends here.
    if (!browser.open(signInUrl)) {
        if (!browserUnavailable) {
            listener->close();
            throw BrowserLaunchError(signInUrl.toString(QUrl::FullyEncoded));
        }
        browserUnavailable(signInUrl.toString(QUrl::FullyEncoded));
    }
    const QUrlQuery answer = co_await listener->answer();
    const Json token = co_await client->exchangeCode(
        answer.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded), redirectUri,
        pkce.verifier);
    co_return OpenIdCredential(client, token);
}

// browserUnavailable and showError are not filled: they may stay empty and are tested before use.
void fillApplicationDefaults(SsoFlowDeps& deps) {
    if (!deps.browser)
        deps.browser = []() -> platform::SystemBrowser& { return platform::systemBrowser(); };
    if (!deps.storeProviderName)
        deps.storeProviderName = [](const QString& name) {
            SettingsManager::setOidcProviderName(name);
        };
}

rest::Future<OpenIdCredential> authenticate(ApiClient& session, OpenIdConfig provider,
                                            std::shared_ptr<OpenIdClient> client,
                                            QStringList scopes, Json metadata, SsoFlowDeps deps) {
    fillApplicationDefaults(deps);
    platform::SystemBrowser& browser = deps.browser();
    std::optional<OpenIdCredential> signedIn;
    std::exception_ptr providerFailed;
    try {
        signedIn = co_await authorizationCodeSignIn(client, scopes, browser, deps.browserUnavailable);
    } catch (...) {
        providerFailed = std::current_exception();
    }
    // The provider began to answer the code's exchange but too slowly: said as such, not as an
    // unexpected failure.
    if (providerFailed && rest::classifyNoAnswer(providerFailed) == rest::NoAnswer::tooSlow)
        throw NetworkException(QStringLiteral("The sign-in service answers too slowly."),
                               NetworkException::Slow::signInService);
    // Other failures pass on unchanged; the session has not been touched up to this point.
    if (providerFailed) std::rethrow_exception(providerFailed);
    const OpenIdCredential credential = *signedIn;
    const std::optional<QString> accessToken = credential.accessToken();
    // Without an access token the session stays as it was: no observer is told and no page
    // changes.
    if (!accessToken) co_return credential;

    // Looked up after the wait for the browser, and again after the tokens are set, since the
    // choice of server may change while this coroutine is suspended.
    if (!session.server()) throw SessionStateError("No server is chosen");
    session.server()->selectedOpenIdConfig = provider;
    deps.storeProviderName(provider.name);
    session.setOAuthToken(*accessToken);
    co_await session.tokens().setFromOidcResponse(credential.token());
    // Comes after the tokens and before getUserMe, the moment that addSignedIn promises its
    // observers.
    session.observers().signedIn();

    std::exception_ptr failure;
    try {
        if (!session.server()) throw SessionStateError("No server is chosen");
        const std::string serverUrl = session.server()->kapletUrl.toStdString();
        const std::string tokenText = openIdSignInTokenText(credential.token());
        const std::string configText = metadata.dump();
        const std::string clientId = provider.clientId.toStdString();
        // Stored twice: the user's sub is known only after getUserMe, so this first write goes
        // without it and the second adds it.
        co_await onUiThread(session.userSettingsDao().updateAuth(clientId, configText, serverUrl,
                                                                 tokenText, std::nullopt));
        co_await session.getUserMe();
        const std::optional<std::string> sub =
            session.currentUser() ? std::optional<std::string>(session.currentUser()->sub())
                                  : std::nullopt;
        co_await onUiThread(
            session.userSettingsDao().updateAuth(clientId, configText, serverUrl, tokenText, sub));
        co_await session.loadPreferences();
        if (Navigator* nav = session.navigator()) nav->pushReplacementNamed(kRouteHomepage);
    } catch (...) {
        failure = std::current_exception();
    }
    // A failure in the block above undoes the sign-in but is not thrown on. The credential is
    // returned either way, so the caller learns of it through showError and not from the future.
    if (failure) {
        // Not waited for: the dialog shows while the sign-out runs.
        session.logOut(true, false);
        const QString text = rest::errorText(failure);
        session.console(QStringLiteral("error: ") + text);
        if (deps.showError) deps.showError(failure);
        session.log().e(QStringLiteral("Failed to get user info: ") + text);
    }
    co_return credential;
}

}  // namespace vardelo
