/*
 * Keeps one user's session with a server: signs in, holds and refreshes the tokens, puts them on
 * the HTTP client and ends the session. The two interceptors added in the constructor reach it
 * through InterceptorSession and join one shared refresh. That refresh goes from sharedRefresh()
 * to refreshAuthToken(), which takes the database lock, then to lockedRefreshAction(), which
 * adopts a token stored by another process or has doTokenRefresh() ask the server. A lost session
 * and the user's own sign-out both end in logOut(). The methods are coroutines, so members may
 * change across a co_await, and alive_ tells whether the object still exists.
 */
#include "session/api_client.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <stdexcept>

#include "core/futures.h"
#include "core/routes.h"
#include "fenlow/errors.h"
#include "fenlow/user_settings_dao.h"
#include "logging/log_safe.h"
#include "logging/stack_trace.h"
#include "platform/system_browser.h"
#include "prefs_store/storage_service.h"
#include "rest/auth_interceptors.h"
#include "rest/no_answer.h"
#include "rest/request_error.h"
#include "rest/request_error.h"
#include "session/session_end.h"
#include "session/session_observers.h"
#include "session/token_interceptors.h"
#include "settings/globals.h"
#include "settings/settings_manager.h"

namespace vardelo {

namespace {

using Json = nlohmann::ordered_json;
using rest::RequestError;

// The message logged when refreshAuthToken() gives up spells out 45 as well, so the two change
// together.
constexpr int kLockAttempts = 45;

std::shared_ptr<rest::HttpClient> makeAuthHttpClient(const std::optional<ServerConfig>& server) {
    rest::ClientOptions options;
    // Without a chosen server the address stays empty until updateKapletUrl() sets one.
    options.baseUrl = server ? server->kapletUrl : QString();
    // The connect and receive waits are the HTTP client's defaults (20 s, 30 s).
    options.maxBytesPerLimitEntry = kMaxBytesPerListedRecord;
    return std::make_shared<rest::HttpClient>(options);
}

bool isBusyLock(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const fenlow::SqliteError& e) {
        // A busy database is recognised by the text of the error alone. Anything else counts as a
        // real failure, which ends the retries in refreshAuthToken().
        return QString::fromUtf8(e.what()).contains(QLatin1String("database is locked"));
    } catch (...) {
        return false;
    }
}

// The secondsText of a duration as the refresh's log line gives it ("20" for 20 s).
QString secondsText(std::chrono::milliseconds ms) {
    return QString::number(ms.count() / 1000.0);
}

QString wholeSeconds(std::chrono::milliseconds ms) {
    // Adding 500 before the whole division rounds to the nearest second: 1499 ms gives 1, 1500 ms
    // gives 2.
    return QString::number((ms.count() + 500) / 1000);
}

}  // namespace

// Returns the exception instead of throwing it, so the caller decides when it is raised. Status
// codes are tested first, since they mean that the server did answer; what is neither a known
// status nor a missing answer becomes a ServerException with the original message.
std::exception_ptr loginFailure(const rest::RequestError& failure) {
    if (failure.statusCode() == 400)
        return std::make_exception_ptr(
            AuthenticationException(QStringLiteral("Invalid username or password.")));
    if (failure.statusCode() == 403)
        return std::make_exception_ptr(
            ForbiddenException(QStringLiteral("Access denied by server.")));
    // No answer came, or it went silent: every time-out as much as a failed connection.
    if (rest::classifyNoAnswer(failure) == rest::NoAnswer::tooSlow)
        return std::make_exception_ptr(
            NetworkException(QStringLiteral("The server answers too slowly."),
                             NetworkException::Slow::server));
    if (rest::classifyNoAnswer(failure) == rest::NoAnswer::unreachable)
        return std::make_exception_ptr(
            NetworkException(QStringLiteral("Network connection error occurred during login.")));
    return std::make_exception_ptr(
        ServerException(QStringLiteral("Login failed: ") + failure.message()));
}

std::shared_ptr<rest::HttpClient> plainHttpClient() {
    // Built on the first call and shared by the whole process from then on; the language
    // guarantees a single initialisation even when threads call at once.
    static const std::shared_ptr<rest::HttpClient> client = [] {
        rest::ClientOptions options;
        options.connectTimeout = rest::Milliseconds(15000);
        // Each transfer sets its own waits (uploads by size, downloads an idle wait and a rate
        // floor).
        options.receiveTimeout.reset();
        auto made = std::make_shared<rest::HttpClient>(options);
        made->addInterceptor(std::make_shared<SslErrorInterceptor>());
        return made;
    }();
    return client;
}

// The session as its token interceptors see it.
class ApiClient::InterceptorSession final : public TokenSession {
  public:
    explicit InterceptorSession(ApiClient& session) : s_(session) {}
    const StoredTokens& tokens() const override { return s_.tokens(); }
    bool isTokenExpired() const override { return s_.isTokenExpired(); }
    bool refreshPending() const override { return s_.pendingRefresh_.has_value(); }
    // Only forgets the shared refresh, so that the next sharedRefresh() starts a new one; a
    // refresh already running is not cancelled.
    void dropPendingRefresh() override { s_.pendingRefresh_.reset(); }
    rest::Future<rest::Unit> sharedRefresh() override { return s_.sharedRefresh(); }
    applog::AppLogger& log() const override { return s_.log(); }
    const SessionTimings& timings() const override { return s_.timings(); }
    std::shared_ptr<rest::HttpClient> authHttpClient() const override {
        return s_.authHttpClient();
    }
    fenlow::UserSettingsDao& userSettingsDao() const override { return s_.userSettingsDao(); }
    // The returned future is dropped, so the caller does not wait for the sign-out. The false
    // keeps the provider's logout page from opening in the browser.
    void logOutLostSession() override { s_.logOutLostSession(false); }
    bool adoptStoredToken(const std::optional<fenlow::UserSettingsData>& row) override {
        return s_.adoptStoredToken(row);
    }

  private:
    // A plain reference that does not keep the session alive; the interceptors get alive_ beside
    // it, which the destructor sets to false.
    ApiClient& s_;
};

// kaplet_ reads deps.server before deps is moved from. Members are initialised in the order of
// their declaration, so kaplet_ must stay declared ahead of deps_, and deps_ ahead of the members
// that read it. Observers and session end are used from outside when given, otherwise the session
// owns its own. storedTokens_ gets functions rather than a database, so a session without one can
// be built and fails only when the database is first needed.
ApiClient::ApiClient(ApiClientDeps deps)
    : kaplet_(makeAuthHttpClient(deps.server)),
      deps_(std::move(deps)),
      ownObservers_(deps_.observers ? nullptr : std::make_unique<SessionObservers>()),
      ownSessionEnd_(deps_.sessionEnd ? nullptr : std::make_unique<SessionEnd>()),
      observers_(deps_.observers ? deps_.observers : ownObservers_.get()),
      sessionEnd_(deps_.sessionEnd ? deps_.sessionEnd : ownSessionEnd_.get()),
      storedTokens_([this]() -> fenlow::UserSettingsDao& { return userSettingsDao(); },
                    [this](const QString& idToken) { setIdToken(idToken); },
                    [this](const QString& line) { console(line); }),
      server_(deps_.server),
      plainHttp_(deps_.plainHttp ? deps_.plainHttp : vardelo::plainHttpClient()),
      random_(std::random_device{}()) {
    // The application's own for every function left empty, so an empty one is never called
    // and a test that leaves one empty runs the program's own path.
    if (!deps_.console) deps_.console = [](const QString& line) { printLine(line); };
    if (!deps_.openUrl)
        deps_.openUrl = [](const QUrl& url) { return platform::systemBrowser().open(url); };
    if (!deps_.navigator) deps_.navigator = [] { return navigatorKey(); };
    if (!deps_.loadPreferences)
        deps_.loadPreferences = [this] { return observers_->loadPreferences(*this); };
    if (!deps_.lockRetryPause)
        deps_.lockRetryPause = [](std::chrono::milliseconds wait) { return delayFor(wait); };
    const auto session = std::make_shared<InterceptorSession>(*this);
    // Both interceptors share one view of the session. clearBearerCredential() rebuilds the chain
    // in the order set up here.
    httpClient()->addInterceptor(
        std::make_shared<InterceptorRequestError>(session, httpClient(), alive_));
    httpClient()->addInterceptor(std::make_shared<TokenInterceptor>(session, alive_));
}

// Coroutines still waiting and the interceptors hold their own copy of this flag and can read it
// after the object is gone.
ApiClient::~ApiClient() {
    *alive_ = false;
}

applog::AppLogger& ApiClient::log() const {
    return deps_.log ? *deps_.log : logger();
}

void ApiClient::console(const QString& line) const {
    // Lines name what a server or a provider said: made safe as the log's own lines are.
    deps_.console(logEntryText(line));
}

fenlow::UserSettingsDao& ApiClient::userSettingsDao() const {
    // Missing wiring shows up at the first use of the database, as a logic error rather than a
    // failed request.
    if (!deps_.userSettingsDao) throw std::logic_error("The session has no sign-in database");
    return deps_.userSettingsDao();
}

Navigator* ApiClient::navigator() const {
    return deps_.navigator();
}

bool ApiClient::openUrl(const QUrl& url) const {
    return deps_.openUrl(url);
}

rest::Future<rest::Unit> ApiClient::loadPreferences() {
    return deps_.loadPreferences();
}

// ---- credentials of the session HTTP client ----

void ApiClient::setIdToken(const QString& idToken) {
    httpClient()->options().headers.set(QStringLiteral("X-ID-Token"), idToken);
}

void ApiClient::clearBearerCredential() {
    // The bearer token lives inside an OAuthInterceptor. The list is copied before the client is
    // emptied, then put back in the same order with an empty interceptor in place of the one that
    // holds the token.
    const auto chain = httpClient()->interceptors();
    httpClient()->clearInterceptors();
    for (const auto& step : chain) {
        if (std::dynamic_pointer_cast<rest::OAuthInterceptor>(step))
            httpClient()->addInterceptor(std::make_shared<rest::OAuthInterceptor>());
        else
            httpClient()->addInterceptor(step);
    }
}

void ApiClient::updateKapletUrl(const QString& url) {
    if (url != httpClient()->options().baseUrl) {
        // Nothing of one server's sign-in may go to another: neither the credentials of the
        // HTTP client nor tokens held for a repeat or a refresh.
        clearBearerCredential();
        httpClient()->options().headers.remove(QStringLiteral("X-ID-Token"));
        storedTokens_.clearFields();
    }
    // Set last, so that the old server's credentials are already gone when the new address takes
    // effect.
    httpClient()->setBaseUrl(url);
}

// ---- sign-in ----

rest::Future<rest::Unit> ApiClient::login(QString password, QString username) {
    std::optional<rest::TypedResponse<kaplet_client::TokenResponse>> answer;
    std::optional<RequestError> failure;
    try {
        kaplet_client::TokenGrantFields fields;
        fields.username = username;
        fields.password = password;
        answer = co_await kaplet_.getTokenApi().getTokenApiV3TokenPost(QStringLiteral("password"),
                                                                       fields);
    } catch (const RequestError& e) {
        failure = e;
    }
    if (failure) {
        if (failure->statusCode() == 400)
            throw AuthenticationException(QStringLiteral("Invalid username or password."));
        if (failure->statusCode() == 403)
            throw ForbiddenException(QStringLiteral("Access denied by server."));
        std::rethrow_exception(loginFailure(*failure));
    }
    if (answer->statusCode != 200)
        throw ServerException(QStringLiteral("Login failed with status code: ") +
                              QString::number(answer->statusCode));
    if (!answer->data)
        throw ServerException(QStringLiteral("Login failed: the server answered without tokens"));
    const kaplet_client::TokenResponse tokens = *answer->data;

    // The client needs the token before getUserMe() below, which asks for the user with it.
    setOAuthToken(QString::fromStdString(tokens.accessToken()));
    console(QStringLiteral("logged in successfully"));
    co_await storedTokens_.setFromKapletResponse(tokens);
    observers_->signedIn();

    // The server this session signed in at: another session of the process may have chosen
    // another one since.
    const QString serverUrl = httpClient()->options().baseUrl;
    if (serverUrl.isEmpty()) throw SessionStateError("No server is chosen");
    const std::string tokenText = passwordSignInTokenText(storedTokens_);
    const std::string configText = passwordSignInConfigText(serverUrl);
    // Written before the user is known, so that the tokens are stored even if getUserMe() fails.
    // The second updateAuth() writes the same row again with the user's sub.
    co_await onUiThread(userSettingsDao().updateAuth(
        std::string(), configText, serverUrl.toStdString(), tokenText, std::nullopt));
    co_await getUserMe();
    const std::optional<std::string> sub =
        currentUser_ ? std::optional<std::string>(currentUser_->sub()) : std::nullopt;
    co_await onUiThread(userSettingsDao().updateAuth(std::string(), configText,
                                                     serverUrl.toStdString(), tokenText, sub));
    co_await loadPreferences();
    co_return rest::Unit{};
}

// Serves sign-in and also the attempts of askUntilServerAnswers(): success fills currentUser_ and
// ends a session that was running without its server, while a failure leaves as an exception
// sorted by what the user can be told.
rest::Future<kaplet_client::UserReadV3> ApiClient::getUserMe() {
    std::optional<rest::TypedResponse<kaplet_client::UserReadV3>> answer;
    std::optional<RequestError> failure;
    try {
        answer = co_await kaplet_.getMeApi().getMeApiV3MeGet();
    } catch (const RequestError& e) {
        failure = e;
    }
    if (failure) {
        if (failure->statusCode() == 401)
            throw AuthenticationException(
                QStringLiteral("Authentication required to access user information."));
        if (failure->statusCode() == 403)
            throw ForbiddenException(
                QStringLiteral("Access denied. Make sure you are connected to a network that has "
                               "permission to access this server."));
        if (rest::classifyNoAnswer(*failure) == rest::NoAnswer::tooSlow)
            throw NetworkException(QStringLiteral("The server answers too slowly."),
                                   NetworkException::Slow::server);
        throw ServerException(QStringLiteral("Failed to retrieve user information: ") +
                              failure->message());
    }
    if (answer->statusCode != 200)
        throw ServerException(QStringLiteral("Unexpected status code: ") +
                              QString::number(answer->statusCode));
    currentUser_ = answer->data;
    if (!currentUser_)
        throw ServerException(
            QStringLiteral("Failed to retrieve user information: the answer has no user"));
    // Copied before serverReturned(), whose observers get the session and could change
    // currentUser_ before the result is returned.
    const kaplet_client::UserReadV3 user = *currentUser_;
    if (offlineUserSub_) serverReturned();
    co_return user;
}

// Restores a session from storage and tests its token with one request. False means a missing
// token or a status other than 200; a failed request is not caught here, so the caller can tell a
// refusal from a server that does not answer.
rest::Future<bool> ApiClient::checkIfLoggedIn() {
    co_await storedTokens_.loadFromStorage();
    if (!storedTokens_.refreshToken || !storedTokens_.accessToken) co_return false;
    console(QStringLiteral("Access token found, skipping login"));
    setOAuthToken(*storedTokens_.accessToken);
    const rest::TypedResponse<kaplet_client::UserReadV3> answer =
        co_await kaplet_.getMeApi().getMeApiV3MeGet();
    if (answer.statusCode != 200) co_return false;
    console(QStringLiteral("token valid"));
    // As in login(), the observers are told before currentUser_ holds the user of this sign-in.
    observers_->signedIn();
    currentUser_ = answer.data;
    co_return true;
}

std::optional<std::string> ApiClient::signedInSub() const {
    // The user the server confirmed comes before the one a session without its server was started
    // for; signed out, there is neither.
    if (currentUser_) return currentUser_->sub();
    return offlineUserSub_;
}

void ApiClient::continueWithoutServer(std::string sub) {
    offlineUserSub_ = std::move(sub);
    // Raising the generation stops a loop left from an earlier call, so at most one keeps asking.
    askUntilServerAnswers(++offlineGeneration_);
}

rest::Future<rest::Unit> ApiClient::askUntilServerAnswers(std::uint64_t generation) {
    // A copy of the shared flag, because the session may be destroyed while the loop waits and
    // alive_ itself would be gone with it.
    const std::shared_ptr<bool> alive = alive_;
    const std::function<bool()> waiting = [this, alive, generation] {
        // The flag has to be tested first: the other conditions read members of an object that may
        // no longer exist. A sign-out also ends the wait, since it clears the access token and
        // raises the generation.
        return *alive && generation == offlineGeneration_ && offlineUserSub_ &&
               storedTokens_.accessToken;
    };
    int wait = kReconnectFirstMs;
    while (waiting()) {
        co_await rest::delay(wait);
        // Much can happen during the delay, such as a sign-out or the end of the session object,
        // so the conditions are tested again before the request.
        if (!waiting()) break;
        bool answered = false;
        try {
            co_await getUserMe();
            answered = true;
        } catch (...) {
            // Logged by the request's error step; asked again after a longer wait.
        }
        // Success needs nothing more here, because getUserMe() has already called
        // serverReturned().
        if (!*alive || answered) break;
        // The waits double from the first one, so w is followed by 2w and 4w, until the cap holds
        // them.
        wait = std::min(wait * 2, kReconnectCapMs);
    }
    co_return rest::Unit{};
}

// The offline mark is removed before the observers run, so they find a session that counts as
// connected. The new generation ends a loop that is still waiting.
void ApiClient::serverReturned() {
    offlineUserSub_.reset();
    ++offlineGeneration_;
    log().i(QStringLiteral("The server answers again"));
    observers_->serverReturned(*this);
}

rest::Future<rest::Unit> ApiClient::logOutLostSession(bool logOutFromBrowser) {
    // A session ends once, with one sign-in page that says why: requests refused together
    // share the first one's end, and a refusal that arrives after it finds nothing to end.
    if (lostSessionEnd_.isValid() && !lostSessionEnd_.isFinished()) return lostSessionEnd_;
    if (!storedTokens_.accessToken && !storedTokens_.refreshToken && !currentUser_ &&
        !offlineUserSub_)
        return rest::Future<rest::Unit>::ready(rest::Unit{});
    // Also the user of a session that started without its server.
    sessionEnd_->markLost(signedInSub());
    // logOut() reads this flag in its first statement, before it can suspend, so it needs to be up
    // only during the call. Left up longer, a sign-out by the user would be taken for a lost
    // session and skip forget(). The user's sub was noted above because logOut() clears it.
    endingLostSession_ = true;
    auto done = logOut(logOutFromBrowser, true);
    endingLostSession_ = false;
    // Kept so that refusals arriving while the sign-out still runs get the same future.
    lostSessionEnd_ = done;
    return done;
}

rest::Future<rest::Unit> ApiClient::logOut(bool logOutFromBrowser, bool pushLoginPage) {
    // A sign-out the user asked for leaves nothing to say and no tabs to bring back.
    if (!endingLostSession_) sessionEnd_->forget();
    if (storedTokens_.tokenType == TokenType::oidcToken) {
        console(QStringLiteral("logging out oidc"));
        std::exception_ptr failure;
        try {
            // Has to come before the tokens and the chosen provider are cleared below, since the
            // credential is built from both. It may need the network; a failure is logged and does
            // not stop the local sign-out.
            const OpenIdCredential credential = co_await getCurrentOidcCredential();
            const std::optional<QUrl> logoutUrl = credential.generateLogoutUrl();
            if (logOutFromBrowser && logoutUrl) openUrl(*logoutUrl);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure)
            log().e(QStringLiteral("Error logging out oidc: ") + rest::errorText(failure));
    }
    if (server_) server_->selectedOpenIdConfig.reset();
    co_await storedTokens_.discard();
    // The observers clear the selection, then forget the user's preference record.
    observers_->signedOut();
    // Cleared after the observers have run, so signedInSub() still names the user while they tidy
    // up.
    currentUser_.reset();
    offlineUserSub_.reset();
    // Ends a loop of askUntilServerAnswers() that is still waiting for the server.
    ++offlineGeneration_;
    if (pushLoginPage) {
        if (Navigator* nav = navigator()) nav->pushReplacementNamed(kRouteLogin);
    }
    co_return rest::Unit{};
}

rest::Future<rest::Unit> ApiClient::changeServer() {
    // No sign-in page is pushed here, because the server selection page takes its place once the
    // server's details are removed.
    co_await logOut(true, false);
    SettingsManager::removeServerInfo();
    if (Navigator* nav = navigator()) nav->pushReplacementNamed(kRouteServerSelection);
    co_return rest::Unit{};
}

// ---- OpenID Connect ----

rest::Future<std::shared_ptr<OpenIdClient>> ApiClient::getOidcClient(OpenIdConfig config) {
    // Goes through the plain client and not the session's own, so the bearer token and the
    // X-ID-Token header are not sent to the provider.
    return OpenIdClient::discover(plainHttp_, config.configUrl, config.clientId);
}

rest::Future<std::shared_ptr<OpenIdClient>> ApiClient::getOidcClientWithMetadata(
    OpenIdConfig config) {
    return getOidcClient(std::move(config));
}

rest::Future<std::shared_ptr<OpenIdClient>> ApiClient::getCurrentOidcClient() {
    // A missing choice comes back as a failed future instead of a direct throw, so callers meet it
    // in the same place as a failed discovery.
    if (!server_)
        return rest::Future<std::shared_ptr<OpenIdClient>>::failed(
            SessionStateError("No server is chosen"));
    if (!server_->selectedOpenIdConfig)
        return rest::Future<std::shared_ptr<OpenIdClient>>::failed(
            SessionStateError("No OpenID provider is chosen"));
    return getOidcClient(*server_->selectedOpenIdConfig);
}

rest::Future<OpenIdCredential> ApiClient::getCurrentOidcCredential() {
    const std::shared_ptr<OpenIdClient> client = co_await getCurrentOidcClient();
    // The credential takes whole seconds and the rest is cut off: 90500 ms becomes 90. An unknown
    // expiry is passed on as none.
    const auto ms = storedTokens_.expiresAtMs();
    co_return client->createCredential(storedTokens_.accessToken, storedTokens_.refreshToken,
                                       storedTokens_.idToken,
                                       ms ? std::optional<std::int64_t>(*ms / 1000) : std::nullopt);
}

// ---- token refresh ----

bool ApiClient::isTokenExpired() const {
    if (!storedTokens_.expiresAt) {
        log().w(QStringLiteral("checking if token expired but no expiration is available: access "
                               "token present: ") +
                (storedTokens_.accessToken ? QStringLiteral("true") : QStringLiteral("false")) +
                QStringLiteral(", refresh token present: ") +
                (storedTokens_.refreshToken ? QStringLiteral("true") : QStringLiteral("false")));
        // Without a known end the token counts as valid, so the clock alone does not start a
        // refresh.
        return false;
    }
    const QDateTime now = QDateTime::currentDateTime();
    // The margin moves the end forward: with a margin of 60 s, a token that ends at 12:00:00
    // counts as expired once 11:59:00 has passed.
    return now > storedTokens_.expiresAt->addMSecs(-refreshMargin().count());
}

std::chrono::milliseconds ApiClient::refreshMargin() const {
    const std::chrono::milliseconds margin = timings().expiryMargin;
    // A token that lasts less than twice the margin would count as expired the moment it
    // arrives, and each copy of the program would refresh it again and again: it is
    // refreshed halfway through its lifetime instead.
    if (!storedTokens_.lifetime || *storedTokens_.lifetime >= 2 * margin) return margin;
    const std::chrono::milliseconds lifetime = *storedTokens_.lifetime;
    // With a margin of 60 s, a lifetime of 100 s is below 120 s and gives 50 s, while 120 s or an
    // unknown lifetime keeps the full 60 s.
    const std::chrono::milliseconds half = lifetime / 2;
    // Said once for a lifetime, not at each of the many checks.
    if (!announcedLifetime_ || (*announcedLifetime_ - lifetime) * 10 > *announcedLifetime_ ||
        (lifetime - *announcedLifetime_) * 10 > *announcedLifetime_) {
        // Lifetimes within a tenth of the announced one count as the same. After 100 s has been
        // announced, 95 s stays silent and 89 s is logged.
        announcedLifetime_ = lifetime;
        log().i(QStringLiteral("Access tokens of this server last %1 s, less than twice the "
                               "refresh margin of %2 s: each is refreshed %3 s before it ends")
                    .arg(wholeSeconds(lifetime), wholeSeconds(margin), wholeSeconds(half)));
    }
    return half;
}

bool ApiClient::rowBelongsToThisServer(const fenlow::UserSettingsData& row) const {
    // A row that names no server is taken as belonging to this one.
    if (!row.serverUrl) return true;
    auto trimmed = [](QString url) {
        while (url.endsWith(QLatin1Char('/'))) url.chop(1);
        return url;
    };
    // Trailing slashes are cut from both sides, so the same address with and without one counts as
    // one server.
    return trimmed(QString::fromStdString(*row.serverUrl)) ==
           trimmed(httpClient()->options().baseUrl);
}

// Takes over the tokens of the stored row if they differ from the session's, and returns true only
// then. No row, no token, another server's row, or JSON that is not an object gives false; text
// that is not JSON throws.
bool ApiClient::adoptStoredToken(const std::optional<fenlow::UserSettingsData>& row) {
    if (!row || !row->token || !rowBelongsToThisServer(*row)) return false;
    Json token;
    try {
        token = Json::parse(*row->token);
    } catch (const Json::exception&) {
        throw TokenFormatError("the stored token text is not JSON");
    }
    if (!token.is_object()) return false;
    std::optional<QString> stored;
    auto access = token.find("access_token");
    if (access != token.end() && access->is_string())
        stored = QString::fromStdString(access->get<std::string>());
    // Both sides are optional, so this also covers a row and a session that both lack an access
    // token. If only the row lacks one, the next line throws and the session keeps its token.
    if (stored == storedTokens_.accessToken) return false;
    if (!stored) throw TokenFormatError("the stored token holds no access token");
    storedTokens_.loadFromMap(token);
    // The time a token taken over has left is the server's lifetime at the least, so a
    // short-lived token is not refreshed again the moment it is taken over. Only at the
    // least: one stored long ago must not shorten the margin of the fresh ones after it.
    if (storedTokens_.expiresAt) {
        const std::chrono::milliseconds left = lifetimeFromNow(*storedTokens_.expiresAt);
        // A held lifetime of 3600 s stays when the adopted token has 300 s left; with no lifetime
        // known, 300 s is taken.
        if (!storedTokens_.lifetime || *storedTokens_.lifetime < left) storedTokens_.lifetime = left;
    }
    setOAuthToken(*stored);
    return true;
}

rest::Future<rest::Unit> ApiClient::refreshAuthToken() {
    // The distribution needs an upper bound that is not below the lower one. A jitter of 0 becomes
    // 1 here, which gives the range 0 to 0 instead of 0 to -1.
    const auto jitterMs = std::max<std::int64_t>(1, timings().lockRetryJitter.count());
    std::uniform_int_distribution<std::int64_t> jitter(0, jitterMs - 1);
    int attempts = 0;
    while (attempts < kLockAttempts) {
        // Bridges the callbacks of the lock to the coroutine: the second callback settles this
        // promise, which is awaited below.
        rest::Promise<rest::Unit> locked;
        userSettingsDao().acquireLockAsync(
            [this](fenlow::UserSettingsDao::LockFinish finish) {
                // finish is called when the whole action has ended, its network request included,
                // and passes on the error or null.
                lockedRefreshAction().onFinished([finish](const rest::Future<rest::Unit>& done) {
                    finish(done.hasError() ? done.error() : nullptr);
                });
            },
            [locked](std::exception_ptr failure) {
                if (failure)
                    locked.reject(failure);
                else
                    locked.resolve(rest::Unit{});
            });
        std::exception_ptr failure;
        try {
            co_await locked.future();
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure) co_return rest::Unit{};
        // Only a busy lock is worth another attempt; other failures go straight to the callers
        // waiting for the refresh.
        if (!isBusyLock(failure)) std::rethrow_exception(failure);
        ++attempts;
        log().w(QStringLiteral("Token lock contention, attempt %1/%2")
                    .arg(attempts)
                    .arg(kLockAttempts));
        // The random part spreads out several copies of the program that would otherwise try for
        // the lock again at the same moment.
        const auto wait = timings().lockRetryBase + std::chrono::milliseconds(jitter(random_));
        co_await deps_.lockRetryPause(wait);
        const std::optional<fenlow::UserSettingsData> row =
            co_await onUiThread(userSettingsDao().readUserSettings());
        // Whoever held the lock has probably been refreshing. Once its new token is in the row
        // there is nothing left to do, and the server is not asked a second time.
        if (adoptStoredToken(row)) co_return rest::Unit{};
    }
    // Giving up is not reported as a failure: the waiting callers carry on with the token they
    // have.
    log().w(QStringLiteral(
        "Token refresh gave up after 45 lock-contention retries, keeping current token"));
    co_return rest::Unit{};
}

rest::Future<rest::Unit> ApiClient::sharedRefresh() {
    if (pendingRefresh_) {
        // Copied out of the optional, which the first caller resets while others are still
        // waiting.
        const rest::Future<rest::Unit> running = *pendingRefresh_;
        co_await running;
        co_return rest::Unit{};
    }
    const rest::Future<rest::Unit> refresh = refreshAuthToken();
    // Published before the wait, so that callers arriving in the meantime join this refresh
    // instead of starting their own.
    pendingRefresh_ = refresh;
    std::exception_ptr failure;
    try {
        co_await refresh;
    } catch (...) {
        failure = std::current_exception();
    }
    // Reset before the failure is passed on, so the next call starts afresh rather than meeting
    // the old error.
    pendingRefresh_.reset();
    if (failure) std::rethrow_exception(failure);
    co_return rest::Unit{};
}

rest::Future<rest::Unit> ApiClient::lockedRefreshAction() {
    // The row is read again under the lock, because another process may have stored a new token
    // while this one waited. Refreshing anyway would spend the refresh token held here, which that
    // process may already have replaced.
    const std::optional<fenlow::UserSettingsData> row =
        co_await onUiThread(userSettingsDao().readUserSettings());
    if (adoptStoredToken(row)) {
        log().i(QStringLiteral("Token refreshed by another process, accepting new token"));
        co_return rest::Unit{};
    }
    co_await doTokenRefresh(row);
    co_return rest::Unit{};
}

rest::Future<rest::Unit> ApiClient::refreshBlock(std::optional<fenlow::UserSettingsData> row) {
    // The limit applies to each awaited request by itself, so a provider that has to be discovered
    // first may take up to twice as long.
    const auto limit = timings().refreshTimeout;
    if (storedTokens_.tokenType == TokenType::oidcToken) {
        std::optional<OpenIdCredential> credential;
        // A provider configuration stored in the row saves the discovery request; without one the
        // provider chosen on the sign-in page is looked up again.
        if (!row || !row->openIdConfig)
            credential = co_await withTimeout(getCurrentOidcCredential(), limit);
        else
            credential = buildOidcCredentialFromDb(*row);
        const OpenIdCredential fresh = co_await withTimeout(credential->refresh(), limit);
        const std::optional<QString> access = fresh.accessToken();
        // An answer without an access token is logged and changes nothing, so the current tokens
        // stay in use.
        if (!access) {
            log().w(QStringLiteral("oidc token not set"));
            co_return rest::Unit{};
        }
        co_await storedTokens_.setFromOidcResponse(fresh.token());
        setOAuthToken(*access);
        co_return rest::Unit{};
    }
    if (storedTokens_.tokenType == TokenType::kapletToken) {
        // doTokenRefresh() logs this exception like other unexpected failures and does not sign
        // the user out for it.
        if (!storedTokens_.refreshToken) throw SessionStateError("No refresh token is held");
        kaplet_client::TokenGrantFields fields;
        fields.refreshToken = *storedTokens_.refreshToken;
        const rest::TypedResponse<kaplet_client::TokenResponse> answer = co_await withTimeout(
            kaplet_.getTokenApi().getTokenApiV3TokenPost(QStringLiteral("refresh_token"), fields),
            limit);
        if (!answer.data) {
            log().w(QStringLiteral("kaplet token not set"));
            co_return rest::Unit{};
        }
        co_await storedTokens_.setFromKapletResponse(*answer.data);
        setOAuthToken(QString::fromStdString(answer.data->accessToken()));
        co_return rest::Unit{};
    }
    // With neither kind of token there is no way to refresh, so the session is ended as lost.
    log().e(QStringLiteral("token type is null"));
    co_await logOutLostSession(true);
    co_return rest::Unit{};
}

// Absorbs every failure of the refresh, so the action under the lock ends normally. Only an
// invalid_grant from the provider or status 400 ends the session, because then the refresh token
// itself was turned down. Time-outs and other errors keep the current token for a later attempt.
rest::Future<rest::Unit> ApiClient::doTokenRefresh(std::optional<fenlow::UserSettingsData> row) {
    std::exception_ptr failure;
    try {
        co_await refreshBlock(std::move(row));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return rest::Unit{};

    // The handlers only set this flag, because C++ does not allow co_await inside a catch block
    // and the sign-out has to be awaited.
    bool signOut = false;
    try {
        // Thrown again merely to sort the stored failure by its type.
        std::rethrow_exception(failure);
    } catch (const OperationTimeout&) {
        log().w(QStringLiteral("Token refresh timed out after %1s, releasing token lock and "
                               "keeping the current token")
                    .arg(secondsText(timings().refreshTimeout)));
    } catch (const OpenIdException& e) {
        log().e(QStringLiteral("The OpenID client raised an error while refreshing the token: ") +
                rest::errorText(failure));
        if (e.code() == QLatin1String("invalid_grant")) {
            log().e(QStringLiteral("Invalid grant, logging out"));
            signOut = true;
        }
    } catch (const RequestError& e) {
        if (e.statusCode() == 400) {
            log().e(QStringLiteral("The token refresh request failed, signing out: ") +
                    rest::errorText(failure));
            signOut = true;
        }
    } catch (...) {
        log().e(QStringLiteral("Error refreshing token: ") + rest::errorText(failure));
    }
    if (signOut) {
        // A failing sign-out is logged as well and not passed on, since the lock is waiting for
        // this action to end.
        std::exception_ptr logOutFailure;
        try {
            co_await logOutLostSession(true);
        } catch (...) {
            logOutFailure = std::current_exception();
        }
        if (logOutFailure)
            log().e(QStringLiteral("Error refreshing token: ") + rest::errorText(logOutFailure));
    }
    co_return rest::Unit{};
}

// Builds the credential from the provider metadata stored at sign-in, without a request. The
// tokens come from the session and not from the row: adoptStoredToken() has already compared the
// two. A missing configuration or client identifier throws before anything is parsed.
OpenIdCredential ApiClient::buildOidcCredentialFromDb(const fenlow::UserSettingsData& row) {
    if (!row.openIdConfig) throw SessionStateError("The sign-in row holds no OpenID configuration");
    if (!row.clientId) throw SessionStateError("The sign-in row holds no OpenID client identifier");
    Json metadata;
    try {
        metadata = Json::parse(*row.openIdConfig);
    } catch (const Json::exception&) {
        throw OpenIdException(QStringLiteral("invalid_metadata"),
                              QStringLiteral("the stored configuration is not JSON"));
    }
    auto client =
        std::make_shared<OpenIdClient>(plainHttp_, metadata, QString::fromStdString(*row.clientId));
    const auto ms = storedTokens_.expiresAtMs();
    return client->createCredential(storedTokens_.accessToken, storedTokens_.refreshToken,
                                    storedTokens_.idToken,
                                    ms ? std::optional<std::int64_t>(*ms / 1000) : std::nullopt);
}

}  // namespace vardelo
