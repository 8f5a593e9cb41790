#pragma once

// ApiClient: a sign-in session with the chosen Kaplet server (the start-up makes the
// program's one). The server
// operations the screens need live in ServerGateway (gateway/), which holds a session.
//
// It holds the program's one KapletClient, over the session HTTP client (base address of
// the chosen server, connect time-out 20 s, receive time-out 30 s) whose chain is the four
// authentication interceptors, InterceptorRequestError (logs failed requests, answers a 401
// with one refresh and one repeat) and TokenInterceptor (adopts a token that another local
// program stored, refreshes a token from 120 s before its expiry, or halfway through a
// lifetime shorter than 240 s). The tokens live only in
// the shared sign-in row of the local database. Every operation runs on the UI thread;
// those that answer a future complete later on its event loop. The generated operations are
// private: only ServerGateway reaches them, so a screen's call of one does not compile.

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include "core/navigator.h"
#include "kaplet_client/kaplet_client.h"
#include "logging/app_logger.h"
#include "rest/future.h"
#include "rest/http_client.h"
#include "session/openid_client.h"
#include "session/server_config.h"
#include "session/session_exceptions.h"
#include "session/session_settings.h"
#include "session/token_storage.h"

namespace fenlow {
class UserSettingsDao;
struct UserSettingsData;
}  // namespace fenlow

namespace vardelo {

class SessionEnd;
class SessionObservers;

// What a session uses of the rest of the program. The session fills every empty member
// with the application's own when it is made (the application logger, standard output,
// the system browser of platform::systemBrowser(), the main window's navigator, the
// process's HTTP client without server credentials, the preference loading registered
// with its observers, a timer for the pause after a busy token lock), so no empty function
// is ever called; a session without a sign-in database fails where it needs one
// (std::logic_error), and one without observers or a session end has its own.
struct ApiClientDeps {
    std::function<fenlow::UserSettingsDao&()> userSettingsDao;
    SessionObservers* observers = nullptr;
    SessionEnd* sessionEnd = nullptr;
    SessionTimings timings;
    applog::AppLogger* log = nullptr;
    std::function<void(const QString&)> console;
    // Answers whether the address could be handed to the system.
    std::function<bool(const QUrl&)> openUrl;
    std::function<Navigator*()> navigator;
    std::shared_ptr<rest::HttpClient> plainHttp;
    std::function<rest::Future<rest::Unit>()> loadPreferences;
    // The pause before the next attempt after a busy token lock; none: a timer of that wait.
    std::function<rest::Future<rest::Unit>(std::chrono::milliseconds wait)> lockRetryPause;
    // The server chosen before the session is made (its base address); none: chosen later.
    std::optional<ServerConfig> server;
};

class ApiClient {
  public:
    // Its HTTP client is new, its base address that of the dependencies' server when one is
    // given.
    explicit ApiClient(ApiClientDeps deps = {});
    ~ApiClient();
    ApiClient(const ApiClient&) = delete;
    ApiClient& operator=(const ApiClient&) = delete;

    // ---- state ----
    // The tokens held. Mutable: they keep their fields and the sign-in row in step themselves.
    const StoredTokens& tokens() const { return storedTokens_; }
    StoredTokens& tokens() { return storedTokens_; }
    // The signed-in user as the server last answered it (getUserMe, checkIfLoggedIn); none
    // before that and after sign-out.
    const std::optional<kaplet_client::UserReadV3>& currentUser() const { return currentUser_; }
    // The server chosen for this session, with the provider its single sign-on chose; none
    // until one is chosen. It stays through a sign-out, which forgets the provider.
    std::optional<ServerConfig>& server() { return server_; }
    const std::optional<ServerConfig>& server() const { return server_; }

    const std::shared_ptr<rest::HttpClient>& authHttpClient() const { return kaplet_.httpClient(); }
    const std::shared_ptr<rest::HttpClient>& plainHttpClient() const { return plainHttp_; }
    const SessionTimings& timings() const { return deps_.timings; }
    SessionTimings& timings() { return deps_.timings; }
    applog::AppLogger& log() const;
    void console(const QString& line) const;
    fenlow::UserSettingsDao& userSettingsDao() const;
    // The main window's navigator (or the one of the dependencies); none before it exists.
    Navigator* navigator() const;
    // What the layers above hear at its turning points, and why it last ended.
    SessionObservers& observers() const { return *observers_; }
    SessionEnd& sessionEnd() const { return *sessionEnd_; }
    // Loads the signed-in user's preferences (the dependencies' loading, else the one
    // registered with its observers).
    rest::Future<rest::Unit> loadPreferences();
    // False once this session is destroyed: work that finishes later checks it first.
    std::shared_ptr<const bool> aliveFlag() const { return alive_; }

    // ---- sign-in ----
    // Password sign-in at the token endpoint. Fails with AuthenticationException (400),
    // ForbiddenException (403), NetworkException (no connection), ServerException
    // (anything else), or the failure of a later step (the row, the user fetch).
    rest::Future<rest::Unit> login(QString password, QString username);
    // Fetches the signed-in user into currentUser().
    rest::Future<kaplet_client::UserReadV3> getUserMe();
    // Loads the stored tokens and checks them against the server.
    rest::Future<bool> checkIfLoggedIn();
    rest::Future<rest::Unit> logOut(bool logOutFromBrowser = true, bool pushLoginPage = true);

    // ---- a start while the server cannot be reached ----
    // The signed-in user's sub: currentUser()'s, else the sign-in row's sub while the session
    // runs on stored tokens that the server has not confirmed yet.
    std::optional<std::string> signedInSub() const;
    // Goes on with the stored tokens for the user `sub` without the server, and asks it for
    // the user again (first after 2 s, each wait twice the last, at most 30 s) until it
    // answers, the tokens are gone or the session signs out. When it answers, its
    // observers hear of it (the selected scope's record is fetched anew: the local
    // one has no schemas).
    void continueWithoutServer(std::string sub);
    // Whether the session started without the server and has not reached it since.
    bool runningWithoutServer() const { return offlineUserSub_.has_value(); }
    static constexpr int kReconnectFirstMs = 2000;
    static constexpr int kReconnectCapMs = 30000;
    // The sign-out of a session that ended without the user asking (the issuer refused the
    // refresh, the server no longer knows the tokens, another program signed out): the login
    // page says why, and the open tabs are kept for the same user's next sign-in.
    rest::Future<rest::Unit> logOutLostSession(bool logOutFromBrowser);
    // Signs out, forgets the stored server and provider names and opens the server selection.
    rest::Future<rest::Unit> changeServer();
    // The bearer token of the session HTTP client's OAuth step, from its next request on.
    void setOAuthToken(const QString& token) { kaplet_.setOAuthToken(token); }
    // Sets the "X-ID-Token" header of the session HTTP client.
    void setIdToken(const QString& idToken);
    // Sets the base address. A different address also drops the bearer token, the
    // "X-ID-Token" header and the tokens held in memory (not the row), so no credential
    // reaches another server.
    void updateKapletUrl(const QString& url);

    // ---- OpenID Connect ----
    rest::Future<std::shared_ptr<OpenIdClient>> getOidcClient(OpenIdConfig config);
    // The client and a copy of the provider's metadata document (client->metadata()).
    rest::Future<std::shared_ptr<OpenIdClient>> getOidcClientWithMetadata(OpenIdConfig config);
    rest::Future<std::shared_ptr<OpenIdClient>> getCurrentOidcClient();
    rest::Future<OpenIdCredential> getCurrentOidcCredential();

    // ---- token refresh ----
    // One refresh under the cross-process token lock (up to 45 attempts while it is busy).
    // Fails only for failures other than a busy lock.
    rest::Future<rest::Unit> refreshAuthToken();

  private:
    // The interceptors of the session's HTTP client refresh, check and adopt its tokens
    // through it (a TokenSession, api_client.cpp).
    class InterceptorSession;
    friend struct ApiClientTestAccess;  // tests
    // The gateway alone calls the generated operations, through kaplet().
    friend class ServerGateway;

    const kaplet_client::KapletClient& kaplet() const { return kaplet_; }
    const std::shared_ptr<rest::HttpClient>& httpClient() const { return kaplet_.httpClient(); }

    // The session's one token refresh: joins the running one, else starts it and clears the
    // mark when it ends, so concurrent requests never refresh twice. Fails as the refresh does.
    rest::Future<rest::Unit> sharedRefresh();
    // Asks the right issuer for new tokens and stores them; never fails.
    rest::Future<rest::Unit> doTokenRefresh(std::optional<fenlow::UserSettingsData> row);
    OpenIdCredential buildOidcCredentialFromDb(const fenlow::UserSettingsData& row);
    // The expiry test with the refresh margin; without an expiry logs a warning and answers
    // false.
    bool isTokenExpired() const;
    // 120 s before the expiry; half the lifetime for tokens of this server that last less
    // than 240 s (logged once for a lifetime).
    std::chrono::milliseconds refreshMargin() const;
    // Whether the row's tokens may be taken over: its server address is none or the session
    // HTTP client's base address, so a token stored for one server never goes to another.
    bool rowBelongsToThisServer(const fenlow::UserSettingsData& row) const;
    // Adopts the row's token (of this server) when its access token differs from the held
    // one: the one way a token that another program or process stored is taken over. True
    // when adopted; throws TokenFormatError for a row whose token does not read.
    bool adoptStoredToken(const std::optional<fenlow::UserSettingsData>& row);
    rest::Future<rest::Unit> lockedRefreshAction();
    rest::Future<rest::Unit> refreshBlock(std::optional<fenlow::UserSettingsData> row);
    bool openUrl(const QUrl& url) const;
    // Drops the bearer token of the OAuth step.
    void clearBearerCredential();

    rest::Future<rest::Unit> askUntilServerAnswers(std::uint64_t generation);
    // The server answered again after a start without it.
    void serverReturned();

    kaplet_client::KapletClient kaplet_;
    ApiClientDeps deps_;
    std::unique_ptr<SessionObservers> ownObservers_;
    std::unique_ptr<SessionEnd> ownSessionEnd_;
    SessionObservers* observers_;
    SessionEnd* sessionEnd_;
    StoredTokens storedTokens_;
    std::optional<kaplet_client::UserReadV3> currentUser_;
    std::optional<ServerConfig> server_;
    // The sign-in row's sub while the session runs on stored tokens that the server has not
    // confirmed yet (currentUser_ is unknown then); cleared once the user is fetched and at
    // sign-out.
    std::optional<std::string> offlineUserSub_;
    // The token refresh in progress, shared by the interceptors.
    std::optional<rest::Future<rest::Unit>> pendingRefresh_;
    bool endingLostSession_ = false;
    // The short token lifetime last logged by refreshMargin().
    mutable std::optional<std::chrono::milliseconds> announcedLifetime_;
    // The end of a lost session while it runs: requests refused together share it.
    rest::Future<rest::Unit> lostSessionEnd_;
    std::uint64_t offlineGeneration_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::shared_ptr<rest::HttpClient> plainHttp_;
    std::mt19937 random_;
};

// What the session keeps of a listed record at most: an answer to a request with a limit
// larger than limit records of this size is refused as too large.
inline constexpr qint64 kMaxBytesPerListedRecord = 512 * 1024;

// The sign-in failure of a token request that failed (the table of the password sign-in):
// 400 AuthenticationException, 403 ForbiddenException, no answer (refused, dropped, any
// time-out) NetworkException, anything else ServerException "Login failed: " and the message.
std::exception_ptr loginFailure(const rest::RequestError& failure);

// The process's HTTP client without server credentials (connect time-out 15 s, no receive
// time-out, the certificate workaround): object-storage transfers, thumbnails, OpenID
// provider requests.
std::shared_ptr<rest::HttpClient> plainHttpClient();

}  // namespace vardelo
