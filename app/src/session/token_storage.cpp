/*
 * Keeps a session's tokens in memory and carries them to and from the JSON text in the
 * user-settings row. A load fetches the row, parses its text, passes the object to loadFromMap and
 * then works out the token type from the row's other columns. The two setters for a fresh answer
 * fill the fields and end in toStorage, which merges them into the text the row holds by then. The
 * text writers at the end touch no row. Writing the fields needs a known expiry, so expiresAt has
 * to be set first.
 */
#include "session/token_storage.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

#include "core/futures.h"
#include "fenlow/user_settings_dao.h"
#include "kaplet_client/records/tokens.hpp"

namespace vardelo {

namespace {

using Json = nlohmann::ordered_json;

// A text key of a token object: none when absent or null.
std::optional<QString> tokenText(const Json& token, const char* key) {
    auto it = token.find(key);
    if (it == token.end() || it->is_null()) return std::nullopt;
    // Numbers are refused, not converted. The message names the key and not the value, so no
    // credential gets into it.
    if (!it->is_string())
        throw TokenFormatError(std::string("the token's \"") + key + "\" is not a text");
    return QString::fromStdString(it->get<std::string>());
}

// None is written as null, which tokenText reads back as none; an empty text stays a text.
Json textOrNull(const std::optional<QString>& value) {
    return value ? Json(value->toStdString()) : Json(nullptr);
}

// Seconds since the epoch with a fractional part: 1700000000123 ms -> 1700000000.123.
Json expirySeconds(qint64 ms) {
    // Dividing by 1000.0 keeps a double even for whole seconds, so 1700000000000 is written as
    // 1700000000.0.
    return Json(static_cast<double>(ms) / 1000.0);
}

}  // namespace

std::chrono::milliseconds lifetimeFromNow(const QDateTime& expiresAt) {
    return std::chrono::milliseconds(
        std::max<qint64>(0, QDateTime::currentDateTime().msecsTo(expiresAt)));
}

QString tokenTypeText(std::optional<TokenType> type) {
    if (!type) return QStringLiteral("null");
    return *type == TokenType::kapletToken ? QStringLiteral("TokenType.kapletToken")
                                           : QStringLiteral("TokenType.oidcToken");
}

QString expiryText(const std::optional<QDateTime>& expiresAt) {
    if (!expiresAt) return QStringLiteral("null");
    return expiresAt->toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

StoredTokens::StoredTokens(DaoProvider dao, IdTokenSink idTokenSink, Console console)
    : dao_(std::move(dao)), idTokenSink_(std::move(idTokenSink)), console_(std::move(console)) {}

std::optional<qint64> StoredTokens::expiresAtMs() const {
    if (!expiresAt) return std::nullopt;
    return expiresAt->toMSecsSinceEpoch();
}

// Everything is read into locals first, so a TokenFormatError leaves the fields as they were. The
// lifetime is not touched here.
void StoredTokens::loadFromMap(const Json& token) {
    if (!token.is_object()) throw TokenFormatError("the token is not a JSON object");
    auto access = tokenText(token, "access_token");
    auto refresh = tokenText(token, "refresh_token");
    auto id = tokenText(token, "id_token");
    // Starts from the present expiry: a token without "expires_at" keeps it, while a missing token
    // text clears its field.
    std::optional<QDateTime> expiry = expiresAt;
    auto it = token.find("expires_at");
    if (it != token.end() && !it->is_null()) {
        if (!it->is_number()) throw TokenFormatError("the token's \"expires_at\" is not a number");
        // Whole numbers stay in integer arithmetic; fractions are cut to the millisecond:
        // 1700000000.5 becomes 1700000000500.
        const qint64 ms = it->is_number_integer()
                              ? it->get<qint64>() * 1000
                              : static_cast<qint64>(std::trunc(it->get<double>() * 1000.0));
        expiry = QDateTime::fromMSecsSinceEpoch(ms);
    }
    accessToken = std::move(access);
    refreshToken = std::move(refresh);
    idToken = std::move(id);
    expiresAt = std::move(expiry);
    // An empty std::function would throw when called, hence the second test.
    if (idToken && idTokenSink_) idTokenSink_(*idToken);
}

rest::Future<rest::Unit> StoredTokens::loadFromStorage() {
    const std::optional<fenlow::UserSettingsData> row =
        co_await onUiThread(dao().readUserSettings());
    if (!row || !row->token) {
        console_(QStringLiteral("No token found in user_settings"));
        co_return rest::Unit{};
    }
    Json token;
    try {
        token = Json::parse(*row->token);
    } catch (const Json::exception&) {
        // The text itself holds credentials: it goes into no message.
        throw TokenFormatError("the stored token text is not JSON");
    }
    // loadFromMap would throw here; a stored text such as [] or null is only logged and the fields
    // stay.
    if (!token.is_object()) {
        console_(QStringLiteral("Token in DB is not a valid JSON object"));
        co_return rest::Unit{};
    }
    loadFromMap(token);
    openIdConfig = row->openIdConfig
                       ? std::optional<QString>(QString::fromStdString(*row->openIdConfig))
                       : std::nullopt;
    clientId = row->clientId ? std::optional<QString>(QString::fromStdString(*row->clientId))
                             : std::nullopt;
    // Has to come last, as it reads the access token, client id and configuration set just above.
    tokenType = deriveTokenType();
    console_(QStringLiteral("loaded token type: ") + tokenTypeText(tokenType));
    co_return rest::Unit{};
}

// The fields change before the store begins, so they hold the new tokens even if writing fails. An
// identity token already held stays and is written again.
rest::Future<rest::Unit> StoredTokens::setFromKapletResponse(
    const kaplet_client::TokenResponse& response) {
    accessToken = QString::fromStdString(response.accessToken());
    refreshToken = QString::fromStdString(response.refreshToken());
    expiresAt = QDateTime::fromSecsSinceEpoch(response.expiresAt());
    // Measured on receipt, before the database work, so waiting for the store does not shorten it.
    lifetime = lifetimeFromNow(*expiresAt);
    tokenType = TokenType::kapletToken;
    return toStorage();
}

// A malformed answer comes back as a failed future, not as an exception thrown at the caller.
rest::Future<rest::Unit> StoredTokens::setFromOidcResponse(const Json& token) {
    if (!token.is_object())
        return rest::Future<rest::Unit>::failed(
            TokenFormatError("the token answer is not an object"));
    auto it = token.find("expires_at");
    if (it == token.end() || !it->is_number())
        return rest::Future<rest::Unit>::failed(
            TokenFormatError("the token answer has no numeric \"expires_at\""));
    try {
        auto access = tokenText(token, "access_token");
        auto refresh = tokenText(token, "refresh_token");
        auto id = tokenText(token, "id_token");
        // Cut to whole seconds, unlike loadFromMap: 1700000000.9 becomes 1700000000.
        const qint64 seconds = it->is_number_integer()
                                   ? it->get<qint64>()
                                   : static_cast<qint64>(std::trunc(it->get<double>()));
        accessToken = std::move(access);
        refreshToken = std::move(refresh);
        idToken = std::move(id);
        expiresAt = QDateTime::fromSecsSinceEpoch(seconds);
        lifetime = lifetimeFromNow(*expiresAt);
    } catch (...) {
        return rest::Future<rest::Unit>::failed(std::current_exception());
    }
    tokenType = TokenType::oidcToken;
    if (idToken && idTokenSink_) idTokenSink_(*idToken);
    return toStorage();
}

rest::Future<rest::Unit> StoredTokens::toStorage() {
    // Checked before the database is asked for anything.
    if (!expiresAt) throw TokenFormatError("the tokens cannot be stored without an expiry");
    const fenlow::UserSettingsData row = co_await onUiThread(dao().getOrCreateUserSettings());
    // Merges with the text just read, so keys put there by other programs survive. The fields are
    // read after the wait, so changes made meanwhile are included.
    std::string text = mergedTokenText(row.token, *this);
    co_await onUiThread(dao().updateToken(std::move(text)));
    co_return rest::Unit{};
}

rest::Future<rest::Unit> StoredTokens::discard() {
    // The row goes first: if clearing it fails, the fields are still there and match it.
    co_await onUiThread(dao().clearAuth());
    clearFields();
    co_return rest::Unit{};
}

void StoredTokens::clearFields() {
    accessToken.reset();
    refreshToken.reset();
    expiresAt.reset();
    lifetime.reset();
    idToken.reset();
    tokenType.reset();
    openIdConfig.reset();
    clientId.reset();
}

// The client id is tested before the configuration, because a row may hold both: a non-empty id
// means oidcToken, a configuration without one means kapletToken, and neither gives none.
std::optional<TokenType> StoredTokens::deriveTokenType() const {
    if (!accessToken) return std::nullopt;
    if (clientId && !clientId->isEmpty()) return TokenType::oidcToken;
    if (openIdConfig) return TokenType::kapletToken;
    return std::nullopt;
}

std::string passwordSignInTokenText(const StoredTokens& tokens) {
    const auto ms = tokens.expiresAtMs();
    if (!ms) throw TokenFormatError("the tokens cannot be written without an expiry");
    Json token = Json::object();
    // An ordered object writes keys in the order of assignment, so the order of these lines is the
    // order in the text.
    token["access_token"] = textOrNull(tokens.accessToken);
    token["refresh_token"] = textOrNull(tokens.refreshToken);
    token["expires_at"] = expirySeconds(*ms);
    return token.dump();
}

std::string openIdSignInTokenText(const Json& tokenAnswer) {
    return tokenAnswer.dump();
}

std::string mergedTokenText(const std::optional<std::string>& stored, const StoredTokens& tokens) {
    const auto ms = tokens.expiresAtMs();
    if (!ms) throw TokenFormatError("the tokens cannot be written without an expiry");
    Json token = Json::object();
    if (stored) {
        Json decoded;
        try {
            decoded = Json::parse(*stored);
        } catch (const Json::exception&) {
            throw TokenFormatError("the stored token text is not JSON");
        }
        // A text such as [1] parses but is no object; the result then starts from the empty one.
        if (decoded.is_object()) token = std::move(decoded);
    }
    // operator[] on an ordered object keeps an existing key's place and appends new ones.
    token["access_token"] = textOrNull(tokens.accessToken);
    token["refresh_token"] = textOrNull(tokens.refreshToken);
    token["expires_at"] = expirySeconds(*ms);
    // Set only when known, so an older "id_token" in the stored text survives, whereas a missing
    // access or refresh token overwrites the old one with null.
    if (tokens.idToken) token["id_token"] = tokens.idToken->toStdString();
    return token.dump();
}

std::string passwordSignInConfigText(const QString& kapletUrl) {
    // Each path below brings its own leading slash, so kapletUrl is expected without a trailing
    // one.
    const std::string base = kapletUrl.toStdString();
    Json config = Json::object();
    config["revocation_endpoint"] = base + "/api/v3/token/revoke";
    config["token_endpoint"] = base + "/api/v3/token";
    config["userinfo_endpoint"] = base + "/api/v3/token/userinfo";
    return config.dump();
}

}  // namespace vardelo
