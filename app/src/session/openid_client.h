#pragma once

// An OpenID Connect client of the application's own: reads a provider's metadata document
// (checking that it names the issuer it was fetched for), builds the authorization-code
// request with its proof key, exchanges the code for tokens and checks the identity
// token's issuer and audience, refreshes tokens with the refresh grant and builds the
// provider's logout address. Requests go through the HTTP
// client it is given (the one without server credentials).

#include <nlohmann/json_fwd.hpp>

#include <QString>
#include <QStringList>
#include <QUrl>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "rest/future.h"
#include "rest/http_client.h"

namespace vardelo {

// A failure that the provider reported (its "error" code and description), or a metadata
// document or token answer that does not fit.
// The longest token lifetime taken from a provider (ten years), and the latest expiry a
// stored token answer may give (the end of the year 9999).
inline constexpr std::int64_t kLongestTokenLifetimeSeconds = 10LL * 366 * 24 * 3600;
inline constexpr std::int64_t kLatestTokenExpirySeconds = 253402300799LL;

class OpenIdException : public std::runtime_error {
  public:
    OpenIdException(QString code, QString description);
    const QString& code() const { return code_; }
    const QString& description() const { return description_; }

  private:
    QString code_;
    QString description_;
};

class OpenIdClient;

// The proof key of one authorization-code sign-in: a random verifier and its S256 challenge.
struct PkcePair {
    QString verifier;
    QString challenge;

    static PkcePair generate();
    // base64url(SHA-256(verifier)) without padding.
    static QString challengeFor(const QString& verifier);
};

// A random text of `bytes` bytes of the system's secure generator, base64url without padding.
QString randomUrlSafeText(int bytes);

// The tokens of one sign-in, as the provider's token answer (a JSON object that holds
// "expires_at" in whole seconds since the epoch besides the provider's own keys).
class OpenIdCredential {
  public:
    OpenIdCredential(std::shared_ptr<const OpenIdClient> client,
                     const nlohmann::ordered_json& token);

    const nlohmann::ordered_json& token() const { return *token_; }
    const std::shared_ptr<const OpenIdClient>& client() const { return client_; }
    std::optional<QString> accessToken() const;
    std::optional<QString> refreshToken() const;
    std::optional<QString> idToken() const;
    std::optional<std::int64_t> expiresAt() const;

    // The provider's end-session address with "id_token_hint", or none when the provider
    // has no end-session endpoint.
    std::optional<QUrl> generateLogoutUrl() const;
    // Asks the token endpoint for new tokens with the refresh grant, whatever the expiry
    // says. Keeps the refresh and identity tokens held when the answer has none.
    rest::Future<OpenIdCredential> refresh() const;

  private:
    std::shared_ptr<const OpenIdClient> client_;
    std::shared_ptr<const nlohmann::ordered_json> token_;
};

class OpenIdClient : public std::enable_shared_from_this<OpenIdClient> {
  public:
    static inline const QString kWellKnownSuffix =
        QStringLiteral("/.well-known/openid-configuration");

    // Throws OpenIdException ("invalid_metadata") when the document is not an object or
    // lacks a text "issuer" or "token_endpoint".
    OpenIdClient(std::shared_ptr<rest::HttpClient> http, const nlohmann::ordered_json& metadata,
                 QString clientId, std::optional<QString> clientSecret = std::nullopt);

    // GET of the metadata document at configUrl: it must be a JSON object whose "issuer",
    // followed by the well-known suffix, is configUrl. The client keeps the document.
    static rest::Future<std::shared_ptr<OpenIdClient>> discover(
        std::shared_ptr<rest::HttpClient> http, const QString& configUrl, const QString& clientId);
    // Throws OpenIdException ("invalid_issuer") when the document does not belong to configUrl.
    static void checkIssuer(const QString& configUrl, const nlohmann::ordered_json& metadata);

    const nlohmann::ordered_json& metadata() const { return *metadata_; }
    QString issuer() const;
    QString tokenEndpoint() const;
    std::optional<QString> endSessionEndpoint() const;
    std::optional<QString> authorizationEndpoint() const;
    const QString& clientId() const { return clientId_; }

    // The scopes to ask for: the given ones, then "openid", "profile" and "email" where the
    // metadata lists them among its supported scopes and they are not given already.
    static QStringList requestedScopes(const QStringList& scopes,
                                       const nlohmann::ordered_json& metadata);
    // The provider's sign-in address of an authorization-code request with proof key
    // (method "S256"). Throws OpenIdException ("invalid_metadata") without an
    // authorization endpoint.
    QUrl authorizationUrl(const QString& redirectUri, const QStringList& scopes,
                          const QString& state, const QString& codeChallenge) const;
    // Exchanges the code at the token endpoint; the answer normalised and its identity
    // token checked. Provider errors fail with OpenIdException carrying the "error" code.
    rest::Future<nlohmann::ordered_json> exchangeCode(const QString& code,
                                                      const QString& redirectUri,
                                                      const QString& codeVerifier) const;
    // Throws OpenIdException ("invalid_id_token") when the answer's "id_token" is not a
    // readable token, names another issuer than this provider, or is not meant for this
    // client ("aud"). An answer without an identity token passes.
    void checkIdToken(const nlohmann::ordered_json& tokenAnswer) const;

    // A credential from held tokens; each may be none.
    OpenIdCredential createCredential(const std::optional<QString>& accessToken,
                                      const std::optional<QString>& refreshToken,
                                      const std::optional<QString>& idToken,
                                      std::optional<std::int64_t> expiresAtSeconds) const;

    // The token answer with the refresh grant, normalised. An error answer of the provider
    // fails with OpenIdException carrying its "error" code; other failures are the HTTP
    // client's. No refresh token fails with OpenIdException ("invalid_request").
    rest::Future<nlohmann::ordered_json> refreshTokens(
        const std::optional<QString>& refreshToken) const;

    // A token answer as a credential holds it: with "expires_in" and no "expires_at", a key
    // "expires_at" = nowSeconds + expires_in (a text read as a whole number) comes first,
    // then every key of the answer in its order. Other answers are returned unchanged.
    static nlohmann::ordered_json normalizeTokenAnswer(const nlohmann::ordered_json& answer,
                                                       std::int64_t nowSeconds);

  private:
    // A form POST to the token endpoint, its answer normalised.
    rest::Future<nlohmann::ordered_json> postTokenRequest(const rest::FormFields& fields) const;

    std::shared_ptr<rest::HttpClient> http_;
    std::shared_ptr<const nlohmann::ordered_json> metadata_;
    QString clientId_;
    std::optional<QString> clientSecret_;
};

}  // namespace vardelo
