/*
 * Builds a client from an OpenID provider's metadata document and uses it to renew tokens, which
 * are held as JSON objects that never change once stored. discover() fetches the document, checks
 * its issuer against the address asked and makes the client. createCredential() ties a set of
 * tokens to that client; the credential's refresh() goes back through refreshTokens(), and the
 * normalized answer, filled up from the held tokens, becomes a new credential beside the old one.
 * What a check or the provider names as wrong arrives as an OpenIdException, other failures as
 * they came.
 */
#include "api_client/openid_client.h"

#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QUrlQuery>

#include "rest/request_error.h"

namespace vardelo {

namespace {

using Json = nlohmann::ordered_json;

// Absent, null and non-text members all read as nothing, so callers need no type check of their
// own; an empty text still counts as a value.
std::optional<QString> textMember(const Json& object, const char* key) {
    if (!object.is_object()) return std::nullopt;
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

QString withoutTrailingSlash(QString url) {
    while (url.endsWith(QLatin1Char('/'))) url.chop(1);
    return url;
}

// The provider's error answer ({"error": code, "error_description": text}) as an
// OpenIdException; any other failure unchanged.
std::exception_ptr providerFailure(std::exception_ptr error) {
    // Only a request error that carries a response can hold the provider's code. The exceptions
    // thrown while reading a token answer also pass through here on their way to the caller.
    auto requestError = rest::asRequestError(error);
    if (!requestError || !requestError->hasResponse()) return error;
    const auto body = requestError->response()->data.asJson();
    if (!body || !body->is_object()) return error;
    const auto code = textMember(*body, "error");
    if (!code) return error;
    return std::make_exception_ptr(OpenIdException(*code, textMember(*body, "error_description").value_or(QString())));
}

}  // namespace

// The base class is initialized before the members, so the message is built from both texts before
// they are moved away. Without a description it ends at the closing bracket.
OpenIdException::OpenIdException(QString code, QString description)
    : std::runtime_error(("OpenIdException(" + code + ")" + (description.isEmpty() ? QString() : ": " + description))
                             .toStdString()),
      code_(std::move(code)),
      description_(std::move(description)) {}

// ---- credential ----

OpenIdCredential::OpenIdCredential(std::shared_ptr<const OpenIdClient> client, const Json& token)
    : client_(std::move(client)), token_(std::make_shared<const Json>(token)) {}

std::optional<QString> OpenIdCredential::accessToken() const { return textMember(*token_, "access_token"); }
std::optional<QString> OpenIdCredential::refreshToken() const { return textMember(*token_, "refresh_token"); }
std::optional<QString> OpenIdCredential::idToken() const { return textMember(*token_, "id_token"); }

std::optional<std::int64_t> OpenIdCredential::expiresAt() const {
    auto it = token_->find("expires_at");
    if (it == token_->end() || !it->is_number()) return std::nullopt;
    // Read as a double so that whole and fractional numbers are both taken; the fraction is cut
    // off, 1000.9 giving 1000.
    return static_cast<std::int64_t>(it->get<double>());
}

std::optional<QUrl> OpenIdCredential::generateLogoutUrl() const {
    const auto endpoint = client_->endSessionEndpoint();
    if (!endpoint) return std::nullopt;
    QUrl url(*endpoint);
    if (const auto hint = idToken()) {
        // Started from the endpoint's own query, so parameters it already carries stay beside the
        // hint.
        QUrlQuery query(url);
        query.addQueryItem(QStringLiteral("id_token_hint"), *hint);
        url.setQuery(query);
    }
    return url;
}

rest::Future<OpenIdCredential> OpenIdCredential::refresh() const {
    // The continuation holds these shared pointers instead of the credential itself, which may
    // therefore be gone by the time the answer comes.
    auto client = client_;
    auto held = token_;
    return client->refreshTokens(refreshToken()).then([client, held](const Json& answer) {
        Json token = answer;
        // A provider that does not rotate them answers without these; the held ones stay valid.
        for (const char* key : {"refresh_token", "id_token"}) {
            // A key present in the answer wins, so a rotated refresh_token replaces the held one
            // while a missing id_token is taken over. The old expires_at is not carried along: it
            // belongs to the old access token.
            if (!token.contains(key) && held->contains(key)) token[key] = (*held)[key];
        }
        return OpenIdCredential(client, token);
    });
}

// ---- client ----

OpenIdClient::OpenIdClient(std::shared_ptr<rest::HttpClient> http, const Json& metadata, QString clientId,
                           std::optional<QString> clientSecret)
    : http_(std::move(http)),
      metadata_(std::make_shared<const Json>(metadata)),
      clientId_(std::move(clientId)),
      clientSecret_(std::move(clientSecret)) {
    // Repeated here because a client can also be built without discover(). Past these three checks
    // issuer() and tokenEndpoint() have a text to return.
    if (!metadata.is_object())
        throw OpenIdException(QStringLiteral("invalid_metadata"), QStringLiteral("the metadata document is not an object"));
    if (!textMember(metadata, "issuer"))
        throw OpenIdException(QStringLiteral("invalid_metadata"), QStringLiteral("the metadata document names no issuer"));
    if (!textMember(metadata, "token_endpoint"))
        throw OpenIdException(QStringLiteral("invalid_metadata"),
                              QStringLiteral("the metadata document names no token endpoint"));
}

// Trailing slashes of the issuer are dropped before kWellKnownSuffix is appended, so an issuer
// with and without a final "/" gives the same address. The comparison is exact, so configUrl must
// itself end in that suffix.
void OpenIdClient::checkIssuer(const QString& configUrl, const Json& metadata) {
    const auto issuer = textMember(metadata, "issuer");
    if (!issuer)
        throw OpenIdException(QStringLiteral("invalid_metadata"), QStringLiteral("the metadata document names no issuer"));
    // The document must describe the provider it was fetched from; a document that names
    // another issuer would route tokens to someone else.
    if (withoutTrailingSlash(*issuer) + kWellKnownSuffix != configUrl)
        throw OpenIdException(QStringLiteral("invalid_issuer"),
                              QStringLiteral("the issuer \"%1\" does not match the metadata address").arg(*issuer));
}

rest::Future<std::shared_ptr<OpenIdClient>> OpenIdClient::discover(std::shared_ptr<rest::HttpClient> http,
                                                                   const QString& configUrl, const QString& clientId) {
    rest::RequestOptions request = http->prepare(QStringLiteral("GET"), configUrl);
    request.responseType = rest::ResponseType::Json;
    return http->fetch(std::move(request)).then([http, configUrl, clientId](const rest::Response& response) {
        // A body that is not JSON becomes an empty optional and so ends in the same error as a
        // JSON array or a bare value.
        const auto body = response.data.isJson() ? std::optional<Json>(response.data.json()) : std::nullopt;
        if (!body || !body->is_object())
            throw OpenIdException(QStringLiteral("invalid_metadata"),
                                  QStringLiteral("the metadata document is not a JSON object"));
        // Must come before the client is made: the token endpoint that later receives refresh
        // tokens is taken from this document.
        checkIssuer(configUrl, *body);
        return std::make_shared<OpenIdClient>(http, *body, clientId);
    });
}

QString OpenIdClient::issuer() const { return textMember(*metadata_, "issuer").value_or(QString()); }
QString OpenIdClient::tokenEndpoint() const { return textMember(*metadata_, "token_endpoint").value_or(QString()); }
std::optional<QString> OpenIdClient::endSessionEndpoint() const { return textMember(*metadata_, "end_session_endpoint"); }

OpenIdCredential OpenIdClient::createCredential(const std::optional<QString>& accessToken,
                                                const std::optional<QString>& refreshToken,
                                                const std::optional<QString>& idToken,
                                                std::optional<std::int64_t> expiresAtSeconds) const {
    // Tokens not given are left out instead of stored as null, because refresh() goes by the
    // presence of a key when it fills up a new answer.
    Json token = Json::object();
    if (accessToken) token["access_token"] = accessToken->toStdString();
    if (refreshToken) token["refresh_token"] = refreshToken->toStdString();
    if (idToken) token["id_token"] = idToken->toStdString();
    if (expiresAtSeconds) token["expires_at"] = *expiresAtSeconds;
    // shared_from_this() needs a client owned by a shared_ptr, as discover() makes it, and throws
    // std::bad_weak_ptr otherwise. The credential then keeps its client alive.
    return OpenIdCredential(shared_from_this(), token);
}

rest::Future<Json> OpenIdClient::refreshTokens(const std::optional<QString>& refreshToken) const {
    // Reported through the future, not thrown, so callers have one path for errors; no request is
    // sent.
    if (!refreshToken || refreshToken->isEmpty())
        return rest::Future<Json>::failed(
            OpenIdException(QStringLiteral("invalid_request"), QStringLiteral("no refresh token is held")));
    rest::FormFields fields{{QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
                            {QStringLiteral("refresh_token"), *refreshToken},
                            {QStringLiteral("client_id"), clientId_}};
    if (clientSecret_) fields.append({QStringLiteral("client_secret"), *clientSecret_});
    rest::RequestOptions request = http_->prepare(QStringLiteral("POST"), tokenEndpoint());
    request.body = rest::RequestBody::form(fields);
    request.headers.set(QStringLiteral("Accept"), QStringLiteral("application/json"));
    return http_->fetch(std::move(request))
        .then([](const rest::Response& response) {
            const auto body = response.data.asJson();
            if (!body || !body->is_object())
                throw OpenIdException(QStringLiteral("invalid_response"),
                                      QStringLiteral("the token answer is not a JSON object"));
            // An "error" member fails the refresh even when the request itself succeeded.
            if (const auto code = textMember(*body, "error"))
                throw OpenIdException(*code, textMember(*body, "error_description").value_or(QString()));
            // The clock is read when the answer is handled, so the lifetime counts from then and
            // not from the sending of the request.
            return normalizeTokenAnswer(*body, QDateTime::currentSecsSinceEpoch());
        })
        .catchError([](std::exception_ptr error) -> Json { std::rethrow_exception(providerFailure(error)); });
}

// Turns a relative lifetime into a point in time: "expires_in" of 3600, as number or text, at
// nowSeconds 1000 gives "expires_at" 4600. An answer that already has "expires_at" is returned
// untouched, and one whose "expires_in" is missing or of another type stays without an expiry.
Json OpenIdClient::normalizeTokenAnswer(const Json& answer, std::int64_t nowSeconds) {
    if (!answer.is_object() || answer.contains("expires_at")) return answer;
    auto it = answer.find("expires_in");
    if (it == answer.end()) return answer;
    std::int64_t lifetime = 0;
    if (it->is_number()) {
        lifetime = static_cast<std::int64_t>(it->get<double>());
    } else if (it->is_string()) {
        bool ok = false;
        lifetime = QString::fromStdString(it->get<std::string>()).trimmed().toLongLong(&ok);
        if (!ok)
            throw OpenIdException(QStringLiteral("invalid_response"), QStringLiteral("\"expires_in\" is not a number"));
    } else {
        return answer;
    }
    Json out = Json::object();
    out["expires_at"] = nowSeconds + lifetime;
    // Cannot overwrite the value just set, since answers holding "expires_at" have returned above;
    // "expires_in" is copied along with the rest.
    for (auto entry = answer.begin(); entry != answer.end(); ++entry) out[entry.key()] = entry.value();
    return out;
}

}  // namespace vardelo
