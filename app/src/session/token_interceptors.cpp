/*
 * Puts a valid access token on outgoing session requests, answers a 401 with one refresh and one
 * repeat, gets past a certificate failure through an outside program, and builds log text with
 * credential values replaced. A request first meets TokenInterceptor; if it fails,
 * InterceptorRequestError decides between passing the failure on and repeating it through the same
 * client, where a mark on the request stops a second round. Both work on one TokenSession, whose
 * single refresh they share, and on an alive flag that must be read after a suspension before the
 * session is touched again. SslErrorInterceptor needs no session and repeats through a client of
 * its own.
 */
#include "session/token_interceptors.h"

#include <nlohmann/json.hpp>

#include <QRegularExpression>
#include <QTimer>
#include <QUrl>

#include <exception>
#include <stdexcept>

#include "core/futures.h"
#include "fenlow/user_settings_dao.h"
#include "logging/stack_trace.h"
#include "rest/request_error.h"
#include "rest/request_error.h"
#include "ui_common/outside_text.h"
#include "utils/error_texts.h"

namespace vardelo {

namespace {

using Json = nlohmann::ordered_json;
using rest::RequestError;

// Both redaction routes read this list: redactSecrets compares names with it and
// redactSecretsInText joins it into a pattern. The names enter the pattern unescaped, so a new one
// must hold no character with a meaning in a regular expression.
const QStringList& secretKeys() {
    static const QStringList keys{QStringLiteral("password"),      QStringLiteral("new_password"),
                                  QStringLiteral("password_hash"), QStringLiteral("secret_key"),
                                  QStringLiteral("access_key"),    QStringLiteral("access_token"),
                                  QStringLiteral("refresh_token"), QStringLiteral("id_token"),
                                  QStringLiteral("api_token"),     QStringLiteral("client_secret"),
                                  QStringLiteral("code_verifier")};
    return keys;
}

// The whole key has to match, in upper or lower case: "Access_Token" is a secret,
// "access_token_type" is not.
bool isSecretKey(const std::string& key) {
    return secretKeys().contains(QString::fromStdString(key), Qt::CaseInsensitive);
}

// Keys whose presence in a request body hides both data parts of the log text.
bool holdsAuthKey(const rest::RequestBody& body) {
    // Keys are asked for only when the body is a key-value map; other bodies rely on the
    // value-by-value redaction in formatRequestResponse.
    if (!body.isKeyValueMap()) return false;
    for (const QString& key : body.keys())
        if (key == QLatin1String("password") || key == QLatin1String("access_key") ||
            key == QLatin1String("secret_key"))
            return true;
    return false;
}

// The query is left out, so a "token" that appears only as a query parameter does not count as a
// token path.
QString urlPath(const rest::RequestOptions& request) {
    return request.url().path();
}

// Every http(s) address in the text cut before its query.
QString withoutQueries(QString text) {
    static const QRegularExpression query(QStringLiteral(R"((https?://[^\s?#"']*)[?#][^\s"']*)"));
    return text.replace(query, QStringLiteral("\\1"));
}

}  // namespace

// This is a substring test, so "/Tokens/list" counts as well as "/token". A match only makes
// formatRequestResponse hide more; the choice of which requests get a token is made elsewhere.
bool isAuthEndpoint(const QString& path) {
    const QString lower = path.toLower();
    return lower.contains(QLatin1String("token")) || lower.contains(QLatin1String("password")) ||
           lower.contains(QLatin1String("login"));
}

// Any request to the token endpoint: a 401 there cannot be mended by a refresh, and a
// refresh's own token request must not wait for the refresh it belongs to.
static bool isTokenGrantRequest(const rest::RequestOptions& request) {
    // The value of "grant_type" is not looked at, so password and refresh grants both match;
    // isLoginRequest is the narrower test for the password grant alone.
    const rest::RequestBody& body = request.body;
    return body.isKeyValueMap() && body.keys().contains(QStringLiteral("grant_type"));
}

bool isLoginRequest(const rest::RequestOptions& request) {
    const rest::RequestBody& body = request.body;
    if (body.kind() == rest::RequestBody::Kind::Form) {
        // The first "grant_type" field decides, even if the form holds the key twice.
        for (const auto& field : body.formFields())
            if (field.first == QLatin1String("grant_type"))
                return field.second == QLatin1String("password");
        return false;
    }
    if (body.kind() == rest::RequestBody::Kind::Json && body.jsonValue().is_object()) {
        auto it = body.jsonValue().find("grant_type");
        // The type is tested before the value is read, since get<std::string>() throws on a number
        // or null.
        return it != body.jsonValue().end() && it->is_string() &&
               it->get<std::string>() == "password";
    }
    return false;
}

// Builds a copy by recursion and leaves the argument untouched. A secret key loses its whole
// value, even an object or array, while null stays so that the log still shows a credential was
// absent: {"a":{"password":"x","id_token":null}} becomes
// {"a":{"password":"<redacted>","id_token":null}}.
Json redactSecrets(const Json& value) {
    if (value.is_object()) {
        Json out = Json::object();
        for (auto it = value.begin(); it != value.end(); ++it)
            out[it.key()] = isSecretKey(it.key()) && !it.value().is_null()
                                ? Json(kRedactedValue.toStdString())
                                : redactSecrets(it.value());
        return out;
    }
    if (value.is_array()) {
        Json out = Json::array();
        for (const Json& item : value) out.push_back(redactSecrets(item));
        return out;
    }
    return value;
}

QString redactSecretsInText(const QString& text) {
    if (text.isEmpty()) return text;
    const std::string utf8 = text.toStdString();
    // accept() tests the text without throwing, so parse() runs only on valid JSON. Objects and
    // arrays come back in compact form, which can change their spacing; a lone number or string
    // has no keys and is returned as it came.
    if (Json::accept(utf8)) {
        const Json parsed = Json::parse(utf8);
        if (parsed.is_structured()) return QString::fromStdString(redactSecrets(parsed).dump());
        return text;
    }
    // For text that is not valid JSON as a whole, such as a body cut short. Group 1 keeps the key
    // and colon; the value is a quoted string, with escaped quotes inside it, or a bare run up to
    // a comma, closing bracket or space. So {"password": "a\"b", "x":1 becomes {"password":
    // "<redacted>", "x":1, and a bare 123 is replaced by the quoted marker too.
    static const QRegularExpression pair(
        QStringLiteral(R"re(("(?:%1)"\s*:\s*)("(?:[^"\\]|\\.)*"|[^,}\]\s]+))re")
            .arg(secretKeys().join(QLatin1Char('|'))),
        QRegularExpression::CaseInsensitiveOption);
    QString out = text;
    return out.replace(pair, QStringLiteral("\\1\"<redacted>\""));
}

QString formatRequestResponse(const rest::Response& response, const QString& expiry) {
    const rest::RequestOptions& request = response.request;
    const QUrl url = request.url();
    // One decision covers both directions, because the answer to a sign-in can hold tokens even
    // when the request body looks harmless. The address below is written as host and path only,
    // which keeps its query out of the log.
    const bool hide = isAuthEndpoint(url.path()) || holdsAuthKey(request.body);
    // Secrets are redacted in the whole text before it is cut to its logged prefix.
    const QString requestData =
        hide ? kRedactedAuthData : boundedForLog(redactSecretsInText(request.body.textForm()));
    const QString responseData =
        hide ? kRedactedAuthData : boundedForLog(redactSecretsInText(response.data.textForm()));
    const QChar nl = QLatin1Char('\n');
    return QStringLiteral("Got error code in API response. ") + nl +
           QStringLiteral("statuscode: ") + QString::number(response.statusCode) +
           QLatin1Char(',') + nl + QStringLiteral("request url: ") + url.host() + url.path() +
           QLatin1Char(',') + nl + QStringLiteral("request method: ") + request.method +
           QLatin1Char(',') + nl + QStringLiteral("request data: ") + requestData +
           QLatin1Char(',') + nl + QStringLiteral("response statusMessage: ") +
           response.statusMessage + QLatin1Char(',') + nl + QStringLiteral("response data: ") +
           responseData + QLatin1Char(',') + nl + QStringLiteral("token expiration (Local time) ") +
           expiry + nl;
}

// ---- TokenInterceptor ----

void TokenInterceptor::onRequest(rest::RequestOptions options, rest::RequestHandler handler) {
    if (!*alive_) {
        handler.reject(RequestError(RequestError::Kind::Cancel, options, kSessionEnded));
        return;
    }
    // A password or refresh token goes only where it was addressed, never on to a redirect's
    // target.
    if (isTokenGrantRequest(options)) options.followRedirects = false;
    // A caller asks for a session token by sending any Authorization value with "Bearer" in it;
    // handle() later overwrites that value with the current token. Requests without it, and those
    // whose path contains "token", go on without the stale check or the refresh.
    const auto authorization = options.headers.value(QStringLiteral("Authorization"));
    if (!authorization || !authorization->contains(QLatin1String("Bearer")) ||
        urlPath(options).contains(QLatin1String("token"))) {
        handler.next(std::move(options));
        return;
    }
    // The options are moved into the coroutine, so a copy is kept for the rejection. If the
    // coroutine itself throws, this is what still completes the handler.
    const rest::RequestOptions copy = options;
    handle(std::move(options), handler).onError([handler, copy](std::exception_ptr failure) {
        handler.reject(RequestError(RequestError::Kind::Unknown, copy, rest::errorText(failure)));
    });
}

rest::Future<rest::Unit> TokenInterceptor::handle(rest::RequestOptions options,
                                                  rest::RequestHandler handler) {
    TokenSession& s = *session_;
    // A local copy of the pointer lives in the coroutine frame, so the flag can be read after a
    // suspension even if the interceptor is gone by then. The reference s may be used only while
    // the flag is true.
    const std::shared_ptr<const bool> alive = alive_;
    co_await _checkForStaleToken();
    if (!*alive) {
        handler.reject(RequestError(RequestError::Kind::Cancel, options, kSessionEnded));
        co_return rest::Unit{};
    }
    // With no token held there is nothing to refresh, and the request falls through to the refusal
    // below.
    if (s.tokens().accessToken && s.isTokenExpired()) {
        // Only the request that starts the refresh writes the warning; those that join a running
        // one stay quiet.
        if (!s.refreshPending())
            s.log().w(
                QStringLiteral("token expired, trying to refresh: token expiration (Local time) ") +
                expiryText(s.tokens().expiresAt));
        // The failure is kept until the flag has been read, because writing it to the log needs
        // the session.
        std::exception_ptr failure;
        try {
            co_await s.sharedRefresh();
        } catch (...) {
            failure = std::current_exception();
        }
        if (!*alive) {
            handler.reject(RequestError(RequestError::Kind::Cancel, options, kSessionEnded));
            co_return rest::Unit{};
        }
        if (failure)
            s.log().e(QStringLiteral("error awaiting refreshing token: ") +
                      rest::errorText(failure));
    }
    // The held token decides, not the outcome of the refresh: after a failed refresh the request
    // still goes out if a valid token is held by now. A refusal comes only after refuseWait, which
    // also slows down a caller that repeats at once.
    if (s.isTokenExpired() || !s.tokens().accessToken) {
        co_await delayFor(s.timings().refuseWait);
        handler.reject(RequestError(RequestError::Kind::TokenNotRefreshed, options, kTokenNotRefreshed));
        co_return rest::Unit{};
    }
    options.headers.set(QStringLiteral("Authorization"),
                        QStringLiteral("Bearer ") + *s.tokens().accessToken);
    // A refresh or a takeover may have brought a new identity token since the request was made.
    if (const auto idToken =
            s.authHttpClient()->options().headers.value(QStringLiteral("X-ID-Token")))
        options.headers.set(QStringLiteral("X-ID-Token"), *idToken);
    handler.next(std::move(options));
    co_return rest::Unit{};
}

rest::Future<rest::Unit> TokenInterceptor::_checkForStaleToken() {
    TokenSession& s = *session_;
    const QDateTime now = QDateTime::currentDateTime();
    if (lastStaleCheck_ && lastStaleCheck_->msecsTo(now) < s.timings().staleCheckSpacing.count())
        co_return rest::Unit{};
    // The time is set before the read is awaited, so requests arriving during the read skip it
    // instead of starting their own. With a spacing of 5000 ms, a request 3000 ms after the last
    // check returns above.
    lastStaleCheck_ = now;
    try {
        const std::shared_ptr<const bool> alive = alive_;
        const std::optional<fenlow::UserSettingsData> row =
            co_await onUiThread(s.userSettingsDao().readUserSettings());
        if (!*alive) co_return rest::Unit{};
        // No row, no token in it, or JSON that is not an object (such as null) means signed out
        // elsewhere, and ends this session if it holds a token. Text that does not parse throws
        // instead and leaves the session alone.
        bool signedOutElsewhere = !row || !row->token;
        Json token;
        if (!signedOutElsewhere) {
            token = Json::parse(*row->token);
            signedOutElsewhere = !token.is_object();
        }
        if (signedOutElsewhere) {
            if (s.tokens().accessToken) s.logOutLostSession();
            co_return rest::Unit{};
        }
        s.adoptStoredToken(row);
    } catch (...) {
        // A row that cannot be read leaves the session as it is.
    }
    co_return rest::Unit{};
}

// ---- InterceptorRequestError ----

void InterceptorRequestError::onError(rest::RequestError error, rest::ErrorHandler handler) {
    if (!*alive_) {
        handler.next(std::move(error));
        return;
    }
    // Kept because the error is moved into the coroutine; should that throw, the caller still
    // receives the failure it started with.
    const RequestError copy = error;
    handle(std::move(error), handler).onError([handler, copy](std::exception_ptr) {
        handler.next(copy);
    });
}

rest::Future<rest::Unit> InterceptorRequestError::handle(rest::RequestError error,
                                                         rest::ErrorHandler handler) {
    TokenSession& s = *session_;
    // Read before any refresh, so the log shows the expiry of the token the request failed with.
    const QString expiry = expiryText(s.tokens().expiresAt);
    const QString text =
        error.hasResponse() ? formatRequestResponse(*error.response(), expiry) : QString();
    if (!error.hasResponse() || error.statusCode() != 401) {
        if (startsStreak(error)) s.log().e(text);
        handler.next(std::move(error));
        co_return rest::Unit{};
    }
    rest::RequestOptions request = error.request();
    // A 401 is final for these requests: it is logged each time, outside the streak count, and
    // passed on without a refresh or a sign-out.
    if (urlPath(request).contains(QLatin1String("update_password")) || isLoginRequest(request) ||
        isTokenGrantRequest(request)) {
        s.log().e(text);
        handler.next(std::move(error));
        co_return rest::Unit{};
    }
    const QString address = ui::addressForLog(request.urlText());
    // The repeat runs through the session client, so its failure arrives here again. The mark set
    // before the repeat ends the loop: a second 401 with a refreshed token signs the session out.
    if (request.extra.value(kIs401Retry).toBool()) {
        s.log().w(QStringLiteral("Got 401 on retry, logging out. ") + address +
                  QStringLiteral(" \nToken exp: ") + expiry + text);
        s.logOutLostSession();
        handler.next(std::move(error));
        co_return rest::Unit{};
    }
    s.log().w(QStringLiteral("Got 401, attempting token refresh and retry. ") + address +
              QStringLiteral(" \nToken exp: ") + expiry + text);

    std::exception_ptr refreshFailure;
    const std::shared_ptr<const bool> alive = alive_;
    try {
        co_await s.sharedRefresh();
    } catch (...) {
        refreshFailure = std::current_exception();
    }
    if (!*alive) {
        handler.next(std::move(error));
        co_return rest::Unit{};
    }
    if (refreshFailure) {
        // The refresh signs out itself when the issuer refuses it; a failure that reaches here
        // is this computer's (the lock file, the row): the session is kept and the request
        // fails with its 401.
        s.log().e(QStringLiteral("Token refresh failed after 401, keeping the session: ") +
                  rest::errorText(refreshFailure));
        // sharedRefresh joins a refresh that is still noted as running, so the failed one has to
        // be forgotten before a later request can start a new one.
        s.dropPendingRefresh();
        handler.next(std::move(error));
        co_return rest::Unit{};
    }

    // The strong pointer is held to the end of the coroutine and keeps the client in existence
    // during the repeat.
    auto client = client_.lock();
    if (!s.tokens().accessToken || !client) {
        s.log().w(QStringLiteral("Token is null after refresh, logging out."));
        s.logOutLostSession();
        handler.next(std::move(error));
        co_return rest::Unit{};
    }
    request.headers.set(QStringLiteral("Authorization"),
                        QStringLiteral("Bearer ") + *s.tokens().accessToken);
    // A refresh may have brought a new identity token.
    if (const auto idToken = client->options().headers.value(QStringLiteral("X-ID-Token")))
        request.headers.set(QStringLiteral("X-ID-Token"), *idToken);
    request.extra.insert(kIs401Retry, true);
    // Just one of the two is filled. The handler is called after the try block, so an exception
    // from it is not mistaken for a failure of the repeat. If the repeat fails, its own error
    // replaces the first 401.
    std::optional<rest::Response> answer;
    std::optional<RequestError> repeatError;
    try {
        answer = co_await client->fetch(request);
    } catch (const RequestError& e) {
        repeatError = e;
    } catch (...) {
        repeatError = RequestError(RequestError::Kind::Unknown, request,
                                   rest::errorText(std::current_exception()));
    }
    if (answer)
        handler.resolve(std::move(*answer));
    else
        handler.next(std::move(*repeatError));
    co_return rest::Unit{};
}

namespace {

QString endpointOf(const rest::RequestOptions& request) {
    const QUrl url = request.url();
    return request.method + QLatin1Char(' ') + url.host() + QLatin1Char(':') +
           QString::number(url.port()) + url.path();
}

}  // namespace

bool InterceptorRequestError::startsStreak(const rest::RequestError& error) {
    // Outcomes of 503, 503, 500, success, 503 on one endpoint start a streak at the first, third
    // and last: the second repeats the noted kind, 500 replaces it, and the success removes the
    // entry in onResponse.
    const QString kind = error.hasResponse() ? QStringLiteral("status %1").arg(error.statusCode())
                                             : rest::RequestError::kindName(error.kind()) +
                                                   QLatin1Char(' ') + error.message();
    const QString endpoint = endpointOf(error.request());
    auto it = streaks_.find(endpoint);
    if (it != streaks_.end() && *it == kind) return false;
    // The endpoints of a session are few (paths with an identifier aside); a bound keeps it so.
    if (streaks_.size() >= 1000) streaks_.clear();
    streaks_.insert(endpoint, kind);
    return true;
}

void InterceptorRequestError::onResponse(rest::Response response, rest::ResponseHandler handler) {
    // The emptiness test spares building the key for each answer while nothing is failing.
    if (!streaks_.isEmpty()) streaks_.remove(endpointOf(response.request));
    handler.next(std::move(response));
}

// ---- SslErrorInterceptor ----

SslErrorInterceptor::SslErrorInterceptor() : SslErrorInterceptor(Options{}) {}

SslErrorInterceptor::SslErrorInterceptor(Options options) : options_(std::move(options)) {
    // The system's own for a function left empty, so an empty one is never called.
    if (!options_.program) options_.program = Options{}.program;
    if (!options_.log) options_.log = []() -> applog::AppLogger& { return logger(); };
}

applog::AppLogger& SslErrorInterceptor::log() const {
    return options_.log();
}

void SslErrorInterceptor::onError(rest::RequestError error, rest::ErrorHandler handler) {
    const RequestError copy = error;
    handle(std::move(error), handler).onError([handler, copy](std::exception_ptr) {
        handler.next(copy);
    });
}

rest::Future<rest::Unit> SslErrorInterceptor::handle(rest::RequestError error,
                                                     rest::ErrorHandler handler) {
    if (error.kind() != RequestError::Kind::BadCertificate || !options_.windowsWorkaround) {
        handler.next(std::move(error));
        co_return rest::Unit{};
    }
    const rest::RequestOptions request = error.request();
    const QString address = request.urlText();
    // The key holds the full address with its query, so the same path with another query gets its
    // own attempt.
    const QString key = request.method + QLatin1Char(':') + address;
    if (attemptedRequests_.value(key)) {
        handler.next(std::move(error));
        co_return rest::Unit{};
    }
    // A presigned link's query is a credential: the log gets the address without it.
    log().w(QStringLiteral("SSL certificate verification failed for ") +
            ui::addressForLog(request.url()) +
            QStringLiteral(" on Windows. Attempting PowerShell workaround..."));
    std::optional<rest::Response> answer;
    std::exception_ptr failure;
    try {
        // Marked before the first suspension, so an equal request failing meanwhile is passed on
        // at once. The entry is never removed: each method and address gets one attempt in the
        // life of this interceptor, even if that attempt fails.
        attemptedRequests_.insert(key, true);
        const WebRequestProgram program = options_.program();
        // Thrown into the catch below, so a missing program ends like any other failure: logged,
        // with the certificate error passed on.
        if (program.program.isEmpty())
            throw std::runtime_error("no web-request program is configured on this system");
        QStringList arguments = program.arguments;
        arguments.append(address);
        co_await runProgram(program.program, arguments);
        co_await delayFor(options_.retryWait);
        log().i(QStringLiteral("PowerShell request completed, retrying original request..."));
        rest::ClientOptions clientOptions;
        clientOptions.connectTimeout = rest::Milliseconds(15000);
        // A new client to which no interceptor is added, so another certificate failure lands in
        // the catch below and does not start this handling again. The request's own time limits
        // are replaced by this client's, with 15000 ms to connect.
        auto client = std::make_shared<rest::HttpClient>(clientOptions);
        rest::RequestOptions resend = request;
        resend.connectTimeout = clientOptions.connectTimeout;
        resend.receiveTimeout = clientOptions.receiveTimeout;
        resend.answerDeadline = clientOptions.answerDeadline;
        resend.rateFloor = clientOptions.rateFloor;
        answer = co_await client->fetch(resend);
    } catch (...) {
        failure = std::current_exception();
    }
    if (answer) {
        handler.resolve(std::move(*answer));
    } else {
        // The error text may quote the address, so queries are cut from it too. The caller gets
        // the original certificate error, not the failure of the workaround.
        log().e(QStringLiteral("PowerShell workaround failed: ") +
                withoutQueries(rest::errorText(failure)));
        handler.next(std::move(error));
    }
    co_return rest::Unit{};
}

}  // namespace vardelo
