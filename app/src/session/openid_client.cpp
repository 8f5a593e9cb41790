/*
 * Signs a user in with an OpenID provider and keeps the tokens renewable. Discovery fetches the
 * metadata document, checks it and builds a client; the client makes the browser address, trades
 * the returned code for tokens and wraps tokens in a credential, which can later refresh itself
 * through the same client. Both token grants go through one request method that turns provider
 * errors into OpenIdException and relative lifetimes into absolute ones. Clients and credentials
 * hold their JSON as shared constant data, and a client must be owned by a shared_ptr, because it
 * hands out shared_from_this().
 */
#include "session/openid_client.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include <QCryptographicHash>
#include <QDateTime>
#include <QRandomGenerator>
#include <QUrlQuery>

#include "rest/request_error.h"
#include "rest/trusted_host.h"

namespace vardelo {

namespace {

using Json = nlohmann::ordered_json;

// Missing, null and non-text members all give none, so a caller need not tell them apart. An empty
// text is still a value: it comes back as an empty string, not as none.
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

// The provider's answers get the session's idle wait: the plain client has none of its own, and
// without one the rate floor's window alone would end a pause of a few seconds.
void waitAsTheServersAnswers(rest::RequestOptions& request) {
    if (!request.receiveTimeout) request.receiveTimeout = rest::defaultReceiveTimeout();
}

// The provider's error answer ({"error": code, "error_description": text}) as an
// OpenIdException; any other failure unchanged.
std::exception_ptr providerFailure(std::exception_ptr error) {
    auto requestError = rest::asRequestError(error);
    // Only a failure that carries a response can hold the provider's error object. An
    // OpenIdException thrown while the answer was being read is not a request error and passes
    // through unchanged, so it is not wrapped twice.
    if (!requestError || !requestError->hasResponse()) return error;
    const auto body = requestError->response()->data.asJson();
    if (!body || !body->is_object()) return error;
    const auto code = textMember(*body, "error");
    if (!code) return error;
    return std::make_exception_ptr(
        OpenIdException(*code, textMember(*body, "error_description").value_or(QString())));
}

// The JSON payload of a compact JWT (header.payload.signature), or none.
std::optional<Json> jwtPayload(const QString& token) {
    const QStringList parts = token.split(QLatin1Char('.'));
    if (parts.size() != 3) return std::nullopt;
    // The middle part is base64url without padding. The abort flag makes a foreign character fail
    // the decoding; without it Qt would skip the character and decode the rest.
    const auto decoded = QByteArray::fromBase64Encoding(
        parts[1].toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals |
                                 QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    // With false as the last argument a syntax error gives a discarded value instead of an
    // exception, so unreadable text ends in none like the other cases.
    Json payload = Json::parse(decoded.decoded.toStdString(), nullptr, false);
    if (payload.is_discarded() || !payload.is_object()) return std::nullopt;
    return payload;
}

// The provider's addresses receive the code verifier, the tokens and the identity token hint:
// only https, or http to this machine.
void requireTrusted(const QString& what, const QString& address) {
    // StrictMode makes a malformed address invalid where the default mode would try to repair it.
    // The refusal text leaves out user info and query, since these can hold credentials and error
    // texts end up in logs.
    if (!rest::isTrustedOrigin(QUrl(address.trimmed(), QUrl::StrictMode)))
        throw OpenIdException(QStringLiteral("untrusted_address"),
                              QStringLiteral("the provider's %1 is refused: ").arg(what) +
                                  rest::untrustedAddressText(QUrl(address).toString(
                                      QUrl::RemoveUserInfo | QUrl::RemoveQuery)));
}

OpenIdException invalidIdToken(const QString& why) {
    return OpenIdException(QStringLiteral("invalid_id_token"), why);
}

}  // namespace

QString randomUrlSafeText(int bytes) {
    // The buffer starts uninitialised and the loop below fills each byte from the system's random
    // source, with bounded(256) giving 0 to 255. The text is longer than the byte count: 16 bytes
    // are 128 bits, at 6 bits a character 22 characters.
    QByteArray raw(bytes, Qt::Uninitialized);
    QRandomGenerator* random = QRandomGenerator::system();
    for (int i = 0; i < bytes; ++i) raw[i] = static_cast<char>(random->bounded(256));
    return QString::fromLatin1(
        raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

PkcePair PkcePair::generate() {
    PkcePair pair;
    // 32 bytes give a 43-character verifier, the shortest the proof-key rules allow.
    pair.verifier = randomUrlSafeText(32);
    pair.challenge = challengeFor(pair.verifier);
    return pair;
}

// The hash runs over the verifier's characters, not over the random bytes behind them, because the
// provider sees only the text and repeats this calculation on it. The 32-byte digest again gives
// 43 characters.
QString PkcePair::challengeFor(const QString& verifier) {
    const QByteArray digest =
        QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256);
    return QString::fromLatin1(
        digest.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// The message is built before the two strings are moved into the members, as the base is
// initialised first. Code "invalid_grant" with description "expired" reads
// "OpenIdException(invalid_grant): expired"; an empty description drops the colon too.
OpenIdException::OpenIdException(QString code, QString description)
    : std::runtime_error(("OpenIdException(" + code + ")" +
                          (description.isEmpty() ? QString() : ": " + description))
                             .toStdString()),
      code_(std::move(code)),
      description_(std::move(description)) {}

// ---- credential ----

OpenIdCredential::OpenIdCredential(std::shared_ptr<const OpenIdClient> client, const Json& token)
    : client_(std::move(client)), token_(std::make_shared<const Json>(token)) {}

std::optional<QString> OpenIdCredential::accessToken() const {
    return textMember(*token_, "access_token");
}
std::optional<QString> OpenIdCredential::refreshToken() const {
    return textMember(*token_, "refresh_token");
}
std::optional<QString> OpenIdCredential::idToken() const {
    return textMember(*token_, "id_token");
}

std::optional<std::int64_t> OpenIdCredential::expiresAt() const {
    auto it = token_->find("expires_at");
    if (it == token_->end() || !it->is_number()) return std::nullopt;
    // Within what a time stamp can hold: a stored answer may come from anywhere.
    if (it->is_number_integer() && !it->is_number_unsigned())
        return std::clamp<std::int64_t>(it->get<std::int64_t>(), 0, kLatestTokenExpirySeconds);
    const double at = it->is_number_unsigned() ? double(it->get<std::uint64_t>()) : it->get<double>();
    return static_cast<std::int64_t>(std::clamp(at, 0.0, double(kLatestTokenExpirySeconds)));
}

// No end-session endpoint means no address at all, while a missing identity token only leaves out
// the hint. The query is started from the endpoint's own, so parameters already in it are kept.
std::optional<QUrl> OpenIdCredential::generateLogoutUrl() const {
    const auto endpoint = client_->endSessionEndpoint();
    if (!endpoint) return std::nullopt;
    QUrl url(*endpoint);
    if (const auto hint = idToken()) {
        QUrlQuery query(url);
        query.addQueryItem(QStringLiteral("id_token_hint"), *hint);
        url.setQuery(query);
    }
    return url;
}

rest::Future<OpenIdCredential> OpenIdCredential::refresh() const {
    // Client and token are copied as shared pointers, so the continuation does not depend on this
    // credential still existing. The result is a new credential; this one keeps its old tokens.
    auto client = client_;
    auto held = token_;
    return client->refreshTokens(refreshToken()).then([client, held](const Json& answer) {
        Json token = answer;
        // A provider that does not rotate them answers without these; the held ones stay valid.
        for (const char* key : {"refresh_token", "id_token"}) {
            // A member the answer contains wins over the held one. The access token is not in this
            // list, so an old one is not carried into the new credential.
            if (!token.contains(key) && held->contains(key)) token[key] = (*held)[key];
        }
        return OpenIdCredential(client, token);
    });
}

// ---- client ----

OpenIdClient::OpenIdClient(std::shared_ptr<rest::HttpClient> http, const Json& metadata,
                           QString clientId, std::optional<QString> clientSecret)
    : http_(std::move(http)),
      metadata_(std::make_shared<const Json>(metadata)),
      clientId_(std::move(clientId)),
      clientSecret_(std::move(clientSecret)) {
    // The issuer and the token endpoint are required, which is why their getters can fall back to
    // an empty text without callers meeting it. The other two endpoints may be missing, but one
    // that is present has to pass the same address check, or no client is made.
    if (!metadata.is_object())
        throw OpenIdException(QStringLiteral("invalid_metadata"),
                              QStringLiteral("the metadata document is not an object"));
    if (!textMember(metadata, "issuer"))
        throw OpenIdException(QStringLiteral("invalid_metadata"),
                              QStringLiteral("the metadata document names no issuer"));
    if (!textMember(metadata, "token_endpoint"))
        throw OpenIdException(QStringLiteral("invalid_metadata"),
                              QStringLiteral("the metadata document names no token endpoint"));
    requireTrusted(QStringLiteral("token endpoint"), *textMember(metadata, "token_endpoint"));
    if (const auto endpoint = textMember(metadata, "authorization_endpoint"))
        requireTrusted(QStringLiteral("authorization endpoint"), *endpoint);
    if (const auto endpoint = textMember(metadata, "end_session_endpoint"))
        requireTrusted(QStringLiteral("end-session endpoint"), *endpoint);
}

void OpenIdClient::checkIssuer(const QString& configUrl, const Json& metadata) {
    const auto issuer = textMember(metadata, "issuer");
    if (!issuer)
        throw OpenIdException(QStringLiteral("invalid_metadata"),
                              QStringLiteral("the metadata document names no issuer"));
    // The document must describe the provider it was fetched from; a document that names
    // another issuer would route tokens to someone else.
    if (withoutTrailingSlash(*issuer) + kWellKnownSuffix != configUrl)
        throw OpenIdException(
            QStringLiteral("invalid_issuer"),
            QStringLiteral("the issuer \"%1\" does not match the metadata address").arg(*issuer));
}

rest::Future<std::shared_ptr<OpenIdClient>> OpenIdClient::discover(
    std::shared_ptr<rest::HttpClient> http, const QString& configUrl, const QString& clientId) {
    try {
        // A refused address is delivered as a failed future, like the errors found later in the
        // answer, and no request is sent for it.
        requireTrusted(QStringLiteral("metadata address"), configUrl);
    } catch (...) {
        return rest::Future<std::shared_ptr<OpenIdClient>>::failed(std::current_exception());
    }
    rest::RequestOptions request = http->prepare(QStringLiteral("GET"), configUrl);
    request.responseType = rest::ResponseType::Json;
    waitAsTheServersAnswers(request);
    return http->fetch(std::move(request))
        .then([http, configUrl, clientId](const rest::Response& response) {
            const auto body =
                response.data.isJson() ? std::optional<Json>(response.data.json()) : std::nullopt;
            if (!body || !body->is_object())
                throw OpenIdException(QStringLiteral("invalid_metadata"),
                                      QStringLiteral("the metadata document is not a JSON object"));
            // The issuer is checked before the client exists, so a document for another provider
            // never yields one. A throw here rejects the future returned to the caller.
            checkIssuer(configUrl, *body);
            return std::make_shared<OpenIdClient>(http, *body, clientId);
        });
}

QString OpenIdClient::issuer() const {
    return textMember(*metadata_, "issuer").value_or(QString());
}
QString OpenIdClient::tokenEndpoint() const {
    return textMember(*metadata_, "token_endpoint").value_or(QString());
}
std::optional<QString> OpenIdClient::endSessionEndpoint() const {
    return textMember(*metadata_, "end_session_endpoint");
}
std::optional<QString> OpenIdClient::authorizationEndpoint() const {
    return textMember(*metadata_, "authorization_endpoint");
}

// Keeps the caller's scopes first and in order, then adds the standard ones the provider lists and
// the caller left out. Asked for "api" with "openid" and "email" supported, the result is "api",
// "openid", "email". Without a usable scopes_supported list the caller's scopes come back
// unchanged.
QStringList OpenIdClient::requestedScopes(const QStringList& scopes, const Json& metadata) {
    QStringList out = scopes;
    QStringList supported;
    if (metadata.is_object()) {
        auto it = metadata.find("scopes_supported");
        if (it != metadata.end() && it->is_array())
            for (const auto& scope : *it)
                if (scope.is_string())
                    supported.append(QString::fromStdString(scope.get<std::string>()));
    }
    for (const QString& standard :
         {QStringLiteral("openid"), QStringLiteral("profile"), QStringLiteral("email")})
        if (supported.contains(standard) && !out.contains(standard)) out.append(standard);
    return out;
}

QUrl OpenIdClient::authorizationUrl(const QString& redirectUri, const QStringList& scopes,
                                    const QString& state, const QString& codeChallenge) const {
    const auto endpoint = authorizationEndpoint();
    if (!endpoint)
        throw OpenIdException(
            QStringLiteral("invalid_metadata"),
            QStringLiteral("the metadata document names no authorization endpoint"));
    QUrl url(*endpoint);
    // Every value encoded in full, so that a "+" or "&" in it stays part of it; a query the
    // endpoint already has stays in front.
    QString query = url.query(QUrl::FullyEncoded);
    const QList<std::pair<QString, QString>> items = {
        {QStringLiteral("response_type"), QStringLiteral("code")},
        {QStringLiteral("client_id"), clientId_},
        {QStringLiteral("redirect_uri"), redirectUri},
        {QStringLiteral("scope"), scopes.join(QLatin1Char(' '))},
        {QStringLiteral("state"), state},
        {QStringLiteral("code_challenge"), codeChallenge},
        {QStringLiteral("code_challenge_method"), QStringLiteral("S256")}};
    for (const auto& [key, value] : items) {
        // The separator depends on what is already there: an endpoint query "a=1" becomes
        // "a=1&response_type=code" and so on, while an empty one starts without "&". Scopes joined
        // by a space are sent as "openid%20profile".
        if (!query.isEmpty()) query += QLatin1Char('&');
        query += QString::fromLatin1(QUrl::toPercentEncoding(key)) + QLatin1Char('=') +
                 QString::fromLatin1(QUrl::toPercentEncoding(value));
    }
    // The text is already percent-encoded in full, and StrictMode takes it as such without
    // attempting repairs.
    url.setQuery(query, QUrl::StrictMode);
    return url;
}

void OpenIdClient::checkIdToken(const Json& tokenAnswer) const {
    if (!tokenAnswer.is_object()) return;
    auto it = tokenAnswer.find("id_token");
    // An answer without an identity token, or with null for it, is accepted; one that is present
    // must be readable and pass both checks below.
    if (it == tokenAnswer.end() || it->is_null()) return;
    if (!it->is_string()) throw invalidIdToken(QStringLiteral("the identity token is not a text"));
    const auto payload = jwtPayload(QString::fromStdString(it->get<std::string>()));
    if (!payload) throw invalidIdToken(QStringLiteral("the identity token cannot be read"));
    const auto tokenIssuer = textMember(*payload, "iss");
    // Compared letter for letter with the metadata's issuer; unlike in checkIssuer, a trailing
    // slash makes a difference here.
    if (!tokenIssuer || *tokenIssuer != issuer())
        throw invalidIdToken(
            QStringLiteral("the identity token was issued by \"%1\", not by \"%2\"")
                .arg(tokenIssuer.value_or(QString()), issuer()));
    // The audience may be one text or a list of texts, and one entry equal to the client id is
    // enough. A missing audience, or one of another type, leaves this false and the token is
    // refused.
    bool forThisClient = false;
    auto aud = payload->find("aud");
    if (aud != payload->end()) {
        if (aud->is_string()) {
            forThisClient = QString::fromStdString(aud->get<std::string>()) == clientId_;
        } else if (aud->is_array()) {
            for (const auto& entry : *aud)
                if (entry.is_string() &&
                    QString::fromStdString(entry.get<std::string>()) == clientId_)
                    forThisClient = true;
        }
    }
    if (!forThisClient)
        throw invalidIdToken(
            QStringLiteral("the identity token is not meant for the client \"%1\"").arg(clientId_));
}

// The redirect address has to be the one sent in the authorization request, and the verifier the
// one whose challenge went with it, since the provider compares both with what it saw then.
rest::Future<Json> OpenIdClient::exchangeCode(const QString& code, const QString& redirectUri,
                                              const QString& codeVerifier) const {
    rest::FormFields fields{{QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
                            {QStringLiteral("code"), code},
                            {QStringLiteral("redirect_uri"), redirectUri},
                            {QStringLiteral("client_id"), clientId_},
                            {QStringLiteral("code_verifier"), codeVerifier}};
    if (clientSecret_) fields.append({QStringLiteral("client_secret"), *clientSecret_});
    // The continuation holds a shared pointer to the client, so the client lives until the answer
    // has been checked. If checkIdToken throws, the future fails and the tokens do not reach the
    // caller.
    auto self = shared_from_this();
    return postTokenRequest(fields).then([self](const Json& answer) {
        self->checkIdToken(answer);
        return answer;
    });
}

OpenIdCredential OpenIdClient::createCredential(
    const std::optional<QString>& accessToken, const std::optional<QString>& refreshToken,
    const std::optional<QString>& idToken, std::optional<std::int64_t> expiresAtSeconds) const {
    // Absent values are left out and not stored as null, because refresh() decides with contains()
    // which held tokens to carry over, and a null member would count as held.
    Json token = Json::object();
    if (accessToken) token["access_token"] = accessToken->toStdString();
    if (refreshToken) token["refresh_token"] = refreshToken->toStdString();
    if (idToken) token["id_token"] = idToken->toStdString();
    if (expiresAtSeconds) token["expires_at"] = *expiresAtSeconds;
    return OpenIdCredential(shared_from_this(), token);
}

rest::Future<Json> OpenIdClient::refreshTokens(const std::optional<QString>& refreshToken) const {
    // Without a refresh token the call fails at once with "invalid_request" and nothing is sent.
    if (!refreshToken || refreshToken->isEmpty())
        return rest::Future<Json>::failed(OpenIdException(
            QStringLiteral("invalid_request"), QStringLiteral("no refresh token is held")));
    rest::FormFields fields{{QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
                            {QStringLiteral("refresh_token"), *refreshToken},
                            {QStringLiteral("client_id"), clientId_}};
    if (clientSecret_) fields.append({QStringLiteral("client_secret"), *clientSecret_});
    return postTokenRequest(fields);
}

rest::Future<Json> OpenIdClient::postTokenRequest(const rest::FormFields& fields) const {
    rest::RequestOptions request = http_->prepare(QStringLiteral("POST"), tokenEndpoint());
    request.body = rest::RequestBody::form(fields);
    request.headers.set(QStringLiteral("Accept"), QStringLiteral("application/json"));
    waitAsTheServersAnswers(request);
    // The grant's secrets go to the token endpoint only.
    request.followRedirects = false;
    return http_->fetch(std::move(request))
        .then([](const rest::Response& response) {
            const auto body = response.data.asJson();
            if (!body || !body->is_object())
                throw OpenIdException(QStringLiteral("invalid_response"),
                                      QStringLiteral("the token answer is not a JSON object"));
            // An error object can also arrive in an answer that fetch() delivers as a success, so
            // it is looked for here as well as in the failure handler below.
            if (const auto code = textMember(*body, "error"))
                throw OpenIdException(*code,
                                      textMember(*body, "error_description").value_or(QString()));
            // The lifetime is counted from the moment the answer is handled, because expires_in is
            // relative and loses its meaning once the answer is stored.
            return normalizeTokenAnswer(*body, QDateTime::currentSecsSinceEpoch());
        })
        .catchError([](std::exception_ptr error) -> Json {
            // Sees request failures and the exceptions thrown above. Rethrowing keeps the future
            // failed: a provider's error body becomes an OpenIdException, everything else stays as
            // it was.
            std::rethrow_exception(providerFailure(error));
        });
}

// Adds an absolute expires_at in seconds to an answer that has only expires_in: at time 1000 a
// lifetime of 3600 gives 4600. An expires_at already present is kept, so a second pass changes
// nothing. Negative lifetimes count as 0 and expire at nowSeconds, and overlong ones are cut to
// kLongestTokenLifetimeSeconds.
Json OpenIdClient::normalizeTokenAnswer(const Json& answer, std::int64_t nowSeconds) {
    if (!answer.is_object() || answer.contains("expires_at")) return answer;
    auto it = answer.find("expires_in");
    if (it == answer.end()) return answer;
    double lifetime = 0;
    if (it->is_number_integer()) {
        // Exact: a double would round a large integer, a cast of a huge one is undefined.
        lifetime = it->is_number_unsigned() ? double(std::min<std::uint64_t>(it->get<std::uint64_t>(), 1ULL << 52))
                                            : double(std::clamp<std::int64_t>(it->get<std::int64_t>(), -(1LL << 52), 1LL << 52));
    } else if (it->is_number()) {
        lifetime = it->get<double>();
    } else if (it->is_string()) {
        bool ok = false;
        lifetime = QString::fromStdString(it->get<std::string>()).trimmed().toDouble(&ok);
        if (!ok || std::isnan(lifetime))
            throw OpenIdException(QStringLiteral("invalid_response"),
                                  QStringLiteral("\"expires_in\" is not a number"));
    } else {
        // A null, boolean, list or object as expires_in is no error; the answer goes on without an
        // expiry time.
        return answer;
    }
    // A provider's "never" (INT64_MAX, 1e300) is a long lifetime, not an overflow.
    const auto seconds = static_cast<std::int64_t>(std::clamp(lifetime, 0.0, double(kLongestTokenLifetimeSeconds)));
    Json out = Json::object();
    out["expires_at"] = nowSeconds + seconds;
    // The copy cannot overwrite the new expires_at, since an answer with that member returned at
    // the top. The provider's own members, expires_in among them, are kept in their order.
    for (auto entry = answer.begin(); entry != answer.end(); ++entry)
        out[entry.key()] = entry.value();
    return out;
}

}  // namespace vardelo
