#pragma once

// The session's tokens and the JSON text kept for them in the shared sign-in row. The
// other local programs read and write the same text, so its form is fixed here: see
// passwordSignInTokenText, openIdSignInTokenText and mergedTokenText.

#include <nlohmann/json_fwd.hpp>

#include <QDateTime>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "rest/future.h"

namespace fenlow {
class UserSettingsDao;
}

namespace kaplet_client {
class TokenResponse;
}

namespace vardelo {

// Where the tokens came from.
enum class TokenType { kapletToken, oidcToken };

// "TokenType.kapletToken", "TokenType.oidcToken", or "null" for none.
QString tokenTypeText(std::optional<TokenType> type);

// A stored token text, or a token answer, of the wrong shape.
class TokenFormatError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The time from now until the expiry (none left: 0).
std::chrono::milliseconds lifetimeFromNow(const QDateTime& expiresAt);

// The expiry as log lines give it: "yyyy-MM-dd HH:mm:ss.zzz" local time, or "null".
QString expiryText(const std::optional<QDateTime>& expiresAt);

class StoredTokens {
  public:
    using DaoProvider = std::function<fenlow::UserSettingsDao&()>;
    using IdTokenSink = std::function<void(const QString&)>;
    using Console = std::function<void(const QString&)>;

    // dao: the sign-in row's data-access object, taken at each use; idTokenSink: told every
    // identity token that becomes known; console: the standard-output lines.
    StoredTokens(DaoProvider dao, IdTokenSink idTokenSink, Console console);

    std::optional<QString> accessToken;
    std::optional<QString> refreshToken;
    std::optional<QDateTime> expiresAt;  // local, millisecond precision
    std::optional<QString> idToken;
    std::optional<TokenType> tokenType;
    std::optional<QString> openIdConfig;  // the row's open_id_config as last loaded
    std::optional<QString> clientId;      // the row's client_id as last loaded
    // How long this server's access tokens last, as this session learned it: from expiry and
    // receipt of a token issued to it (sign-in or refresh). A token taken over from another
    // program raises it to the time that token has left (the same server issued it); none
    // until then, and after clearFields.
    std::optional<std::chrono::milliseconds> lifetime;

    // Reads the row: no row or no token keeps every field; a token text that is not JSON
    // fails (TokenFormatError); a JSON value that is not an object keeps every field.
    rest::Future<rest::Unit> loadFromStorage();
    // Takes "access_token", "refresh_token" and "id_token" (none when absent or null) and a
    // non-null "expires_at" (seconds, to the millisecond); throws TokenFormatError for a
    // value of another type.
    void loadFromMap(const nlohmann::ordered_json& token);
    rest::Future<rest::Unit> setFromKapletResponse(const kaplet_client::TokenResponse& response);
    // The token answer of an OpenID provider; its "expires_at" must be a number.
    rest::Future<rest::Unit> setFromOidcResponse(const nlohmann::ordered_json& token);
    // Rewrites the row's token text in place (mergedTokenText). Needs a known expiry.
    rest::Future<rest::Unit> toStorage();
    // Clears the row's user, token and API token, then every field.
    rest::Future<rest::Unit> discard();
    std::optional<TokenType> deriveTokenType() const;

    // Expiry in whole milliseconds since the epoch, or none.
    std::optional<qint64> expiresAtMs() const;
    // Forgets every field; the row is not touched.
    void clearFields();

  private:
    fenlow::UserSettingsDao& dao() const { return dao_(); }

    DaoProvider dao_;
    IdTokenSink idTokenSink_;
    Console console_;
};

// Writer of a password sign-in: exactly {"access_token", "refresh_token", "expires_at"},
// the expiry as seconds with a fractional part ("1700000000.0").
std::string passwordSignInTokenText(const StoredTokens& tokens);
// Writer of an OpenID sign-in: the provider's token answer as the OpenID client holds it.
std::string openIdSignInTokenText(const nlohmann::ordered_json& tokenAnswer);
// Every later store: the stored text when it decodes to an object (else an empty object)
// with "access_token", "refresh_token", "expires_at" and, when known, "id_token" set; keys
// already present keep their place, new ones are appended, other keys stay. A stored text
// that is not JSON throws TokenFormatError; an unknown expiry throws TokenFormatError.
std::string mergedTokenText(const std::optional<std::string>& stored, const StoredTokens& tokens);
// The OpenID configuration text of a password sign-in: the server's revocation, token and
// user-info endpoints under kapletUrl.
std::string passwordSignInConfigText(const QString& kapletUrl);

}  // namespace vardelo
