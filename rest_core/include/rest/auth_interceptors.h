#pragma once

// The four authentication interceptors that both REST clients put into their chains.
// Each adds credentials only to requests whose security entries (the list under the
// request's extra value "secure") name its scheme and for which its map holds a
// credential; none rejects or delays a request.

#include "rest/http_client.h"
#include "rest/interceptor.h"

#include <QList>
#include <QMap>
#include <QString>

#include <functional>

namespace rest {

// One declared security scheme of an operation: "type", "name", and "scheme" (type
// "http") or "keyName" and "where" (type "apiKey").
using SecurityEntry = QMap<QString, QString>;
using SecurityList = QList<SecurityEntry>;

inline const QString kSecureKey = QStringLiteral("secure");
inline const QString kOAuthSchemeName = QStringLiteral("OAuth2PasswordBearer");

// The one entry every authenticated Kaplet operation declares.
SecurityEntry oauth2PasswordBearerEntry();

void setSecurity(RequestOptions& options, const SecurityList& entries);
// The entries under "secure"; empty when the key is absent.
SecurityList securityEntries(const RequestOptions& options);

struct BasicAuthInfo {
  QString username;
  QString password;
};

class AuthInterceptor : public Interceptor {
 public:
  // The security entries of the request for which the test holds, in declared order.
  static SecurityList getAuthInfo(const RequestOptions& options,
                                  const std::function<bool(const SecurityEntry&)>& test);
};

// Entries of type "oauth" or "oauth2": the first whose name has a token sets
// "Authorization: Bearer <token>".
class OAuthInterceptor : public AuthInterceptor {
 public:
  explicit OAuthInterceptor(QMap<QString, QString> tokens = {}) : tokens_(std::move(tokens)) {}
  void setToken(const QString& schemeName, const QString& token) { tokens_[schemeName] = token; }
  const QMap<QString, QString>& tokens() const { return tokens_; }
  void onRequest(RequestOptions options, RequestHandler handler) override;

 private:
  QMap<QString, QString> tokens_;
};

// Entries of type "http" with scheme "basic" (any case), or of type "basic": the first
// whose name has a credential sets "Authorization: Basic <base64 of user:password>".
class BasicAuthInterceptor : public AuthInterceptor {
 public:
  explicit BasicAuthInterceptor(QMap<QString, BasicAuthInfo> authInfo = {}) : authInfo_(std::move(authInfo)) {}
  void onRequest(RequestOptions options, RequestHandler handler) override;

 private:
  QMap<QString, BasicAuthInfo> authInfo_;
};

// Entries of type "http" with scheme "bearer" (any case): as OAuthInterceptor.
class BearerAuthInterceptor : public AuthInterceptor {
 public:
  explicit BearerAuthInterceptor(QMap<QString, QString> tokens = {}) : tokens_(std::move(tokens)) {}
  void onRequest(RequestOptions options, RequestHandler handler) override;

 private:
  QMap<QString, QString> tokens_;
};

// Entries of type "apiKey": every one whose name has a key puts it under "keyName" into
// the query when "where" is "query", otherwise into a header.
class ApiKeyAuthInterceptor : public AuthInterceptor {
 public:
  explicit ApiKeyAuthInterceptor(QMap<QString, QString> apiKeys = {}) : apiKeys_(std::move(apiKeys)) {}
  void onRequest(RequestOptions options, RequestHandler handler) override;

 private:
  QMap<QString, QString> apiKeys_;
};

// Appends the four interceptors, each with an empty map, in the order OAuth, basic,
// bearer, API key.
void addAuthInterceptors(HttpClient& client);

// Stores the token in the first OAuthInterceptor of the chain under the scheme name;
// does nothing when the chain has none.
void setOAuthToken(HttpClient& client, const QString& token, const QString& schemeName = kOAuthSchemeName);

}  // namespace rest
