#pragma once

// The interceptors of the session: TokenInterceptor and InterceptorRequestError at the end
// of the session HTTP client's chain, SslErrorInterceptor on the client without server
// credentials; and the text with which failed requests are logged.

#include <nlohmann/json_fwd.hpp>

#include <QDateTime>
#include <QHash>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "logging/app_logger.h"
#include "platform/program_runner.h"
#include "rest/future.h"
#include "rest/http_client.h"
#include "rest/interceptor.h"
#include "session/session_settings.h"
#include "session/token_storage.h"

namespace fenlow {
class UserSettingsDao;
struct UserSettingsData;
}  // namespace fenlow

namespace vardelo {

// What the token interceptors ask of the session they serve; the session hands in its own.
class TokenSession {
  public:
    virtual ~TokenSession() = default;
    virtual const StoredTokens& tokens() const = 0;
    virtual bool isTokenExpired() const = 0;
    // A token refresh is under way.
    virtual bool refreshPending() const = 0;
    // Forgets the refresh under way (it failed).
    virtual void dropPendingRefresh() = 0;
    // The session's one token refresh: joins the running one, else starts it.
    virtual rest::Future<rest::Unit> sharedRefresh() = 0;
    virtual applog::AppLogger& log() const = 0;
    virtual const SessionTimings& timings() const = 0;
    virtual std::shared_ptr<rest::HttpClient> authHttpClient() const = 0;
    virtual fenlow::UserSettingsDao& userSettingsDao() const = 0;
    // Signs out after the session was lost, without the browser sign-out.
    virtual void logOutLostSession() = 0;
    // Adopts the row's token when it is another one of this server.
    virtual bool adoptStoredToken(const std::optional<fenlow::UserSettingsData>& row) = 0;
};

inline const QString kRedactedAuthData = QStringLiteral("<redacted: auth endpoint>");
inline const QString kRedactedValue = QStringLiteral("<redacted>");
inline const QString kIs401Retry = QStringLiteral("is401Retry");
inline const QString kTokenNotRefreshed =
    QStringLiteral("token was not refreshed, request aborted.");
// A request of a session that has ended meanwhile.
inline const QString kSessionEnded = QStringLiteral("the session has ended, request aborted.");

// True when the path in lower case contains "token", "password" or "login".
bool isAuthEndpoint(const QString& path);
// True when the body is a key-value map whose "grant_type" is "password".
bool isLoginRequest(const rest::RequestOptions& request);
// The value of every key that names a credential ("password", "new_password",
// "password_hash", "secret_key", "access_token", "refresh_token", "api_token", ...),
// at any depth, replaced by "<redacted>".
nlohmann::ordered_json redactSecrets(const nlohmann::ordered_json& value);
// The same over a text: a JSON text is redacted as JSON, other texts key by key.
QString redactSecretsInText(const QString& text);

// The log text of a failed request's answer. Request and answer data are replaced by
// "<redacted: auth endpoint>" for auth endpoints and for bodies with a "password",
// "access_key" or "secret_key" key; credential values are redacted everywhere; no header
// is written.
QString formatRequestResponse(const rest::Response& response, const QString& expiry);

// Before every authenticated request: adopts a token stored by another program, refreshes
// an expiring token (one refresh at a time), refuses the request when no valid token is
// held, and writes the held token into "Authorization".
class TokenInterceptor : public rest::Interceptor {
  public:
    // `alive`: false once the session is gone; requests still under way then are not
    // touched by it any more.
    TokenInterceptor(std::shared_ptr<TokenSession> session, std::shared_ptr<const bool> alive)
        : session_(std::move(session)), alive_(std::move(alive)) {}
    void onRequest(rest::RequestOptions options, rest::RequestHandler handler) override;
    // Re-reads the sign-in row at most once per spacing; never fails.
    rest::Future<rest::Unit> _checkForStaleToken();
    std::optional<QDateTime> lastStaleCheck() const { return lastStaleCheck_; }

  private:
    rest::Future<rest::Unit> handle(rest::RequestOptions options, rest::RequestHandler handler);

    std::shared_ptr<TokenSession> session_;
    std::shared_ptr<const bool> alive_;
    std::optional<QDateTime> lastStaleCheck_;
};

// After every failed request of the session: logs it, and answers a 401 with one refresh
// and one repeat of the request through the session HTTP client.
class InterceptorRequestError : public rest::Interceptor {
  public:
    InterceptorRequestError(std::shared_ptr<TokenSession> session,
                            std::weak_ptr<rest::HttpClient> client,
                            std::shared_ptr<const bool> alive)
        : session_(std::move(session)), client_(std::move(client)), alive_(std::move(alive)) {}
    void onError(rest::RequestError error, rest::ErrorHandler handler) override;
    // An answer ends the failure streak of its endpoint.
    void onResponse(rest::Response response, rest::ResponseHandler handler) override;

  private:
    rest::Future<rest::Unit> handle(rest::RequestError error, rest::ErrorHandler handler);
    // Whether this failure starts a streak (its endpoint's last outcome was no failure of
    // this kind); a streak is logged once, so an outage does not fill the day's log.
    bool startsStreak(const rest::RequestError& error);

    std::shared_ptr<TokenSession> session_;
    std::weak_ptr<rest::HttpClient> client_;
    std::shared_ptr<const bool> alive_;
    QHash<QString, QString> streaks_;  // endpoint (method, host, path) -> the failure's kind
};

// After a certificate failure: runs the system's web-request program once for that
// method and address, waits, and repeats the request with verification still on. When
// that fails, the certificate error is passed on.
class SslErrorInterceptor : public rest::Interceptor {
  public:
    struct Options {
        std::function<WebRequestProgram()> program = [] {
            return SessionSettings::webRequestProgram();
        };
        std::chrono::milliseconds retryWait{5000};
        // Empty: the application logger (an empty program: the system's, above).
        std::function<applog::AppLogger&()> log;
        // The workaround is Windows's (its PowerShell): elsewhere a certificate failure is
        // passed on at once, with no word of it. Tests of the workaround itself turn it on.
#ifdef Q_OS_WIN
        bool windowsWorkaround = true;
#else
        bool windowsWorkaround = false;
#endif
    };

    SslErrorInterceptor();
    explicit SslErrorInterceptor(Options options);
    void onError(rest::RequestError error, rest::ErrorHandler handler) override;
    const QHash<QString, bool>& attemptedRequests() const { return attemptedRequests_; }

  private:
    rest::Future<rest::Unit> handle(rest::RequestError error, rest::ErrorHandler handler);
    applog::AppLogger& log() const;

    Options options_;
    QHash<QString, bool> attemptedRequests_;
};

}  // namespace vardelo
