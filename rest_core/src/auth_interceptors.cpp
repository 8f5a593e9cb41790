/*
 * Carries an operation's security schemes in the request's extra values and turns them into
 * credentials before the request goes out. setSecurity stores the entries, and each interceptor
 * reads them back through getAuthInfo, picks those of its own scheme type and looks up the
 * credential held under the entry's name. Where none is held the request goes on without one;
 * either way handler.next must run, as it starts the next step of the chain.
 */
#include "rest/auth_interceptors.h"

#include <QVariantList>

namespace rest {

SecurityEntry oauth2PasswordBearerEntry() {
  return SecurityEntry{{QStringLiteral("type"), QStringLiteral("oauth2")}, {QStringLiteral("name"), kOAuthSchemeName}};
}

void setSecurity(RequestOptions& options, const SecurityList& entries) {
  QVariantList list;
  for (const auto& entry : entries) {
    QVariantMap map;
    for (auto it = entry.begin(); it != entry.end(); ++it) map.insert(it.key(), it.value());
    list.append(map);
  }
  // Replaces an earlier list under the key, so entries of two calls do not add up.
  options.extra.insert(kSecureKey, list);
}

SecurityList securityEntries(const RequestOptions& options) {
  SecurityList out;
  const auto it = options.extra.constFind(kSecureKey);
  if (it == options.extra.constEnd()) return out;
  // A value that does not convert to a list gives no entries; an item that is no map becomes an
  // empty entry, which none of the interceptors' tests accepts.
  for (const QVariant& item : it->toList()) {
    const QVariantMap map = item.toMap();
    SecurityEntry entry;
    for (auto m = map.begin(); m != map.end(); ++m) entry.insert(m.key(), m.value().toString());
    out.append(entry);
  }
  return out;
}

SecurityList AuthInterceptor::getAuthInfo(const RequestOptions& options,
                                          const std::function<bool(const SecurityEntry&)>& test) {
  SecurityList out;
  for (const auto& entry : securityEntries(options))
    if (test(entry)) out.append(entry);
  return out;
}

namespace {
const QString kType = QStringLiteral("type");
const QString kName = QStringLiteral("name");
const QString kScheme = QStringLiteral("scheme");

// Only the entry's scheme is lowered, so the argument must be lower case: an entry with "Basic"
// matches "basic".
bool hasScheme(const SecurityEntry& e, const QString& scheme) {
  return e.contains(kScheme) && e.value(kScheme).toLower() == scheme;
}

// What is kept under the name of the first entry that has anything kept, or nothing.
template <class Value>
const Value* firstKept(const SecurityList& entries, const QMap<QString, Value>& kept) {
  for (const auto& entry : entries) {
    const auto it = kept.constFind(entry.value(kName));
    // Points into the kept map, so it is valid only until that map changes; the callers use it at
    // once.
    if (it != kept.constEnd()) return &*it;
  }
  return nullptr;
}
}  // namespace

void OAuthInterceptor::onRequest(RequestOptions options, RequestHandler handler) {
  const auto entries = getAuthInfo(options, [](const SecurityEntry& e) {
    return e.value(kType) == QLatin1String("oauth") || e.value(kType) == QLatin1String("oauth2");
  });
  if (const QString* token = firstKept(entries, tokens_))
    options.headers.set(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + *token);
  handler.next(std::move(options));
}

void BasicAuthInterceptor::onRequest(RequestOptions options, RequestHandler handler) {
  const auto entries = getAuthInfo(options, [](const SecurityEntry& e) {
    return (e.value(kType) == QLatin1String("http") && hasScheme(e, QStringLiteral("basic"))) ||
           e.value(kType) == QLatin1String("basic");
  });
  if (const BasicAuthInfo* info = firstKept(entries, authInfo_)) {
    // User "a" with password "b" gives "a:b", sent as "Basic YTpi". Base64 text is plain ASCII, so
    // fromLatin1 loses nothing.
    const QByteArray pair = (info->username + QLatin1Char(':') + info->password).toUtf8();
    options.headers.set(QStringLiteral("Authorization"), QStringLiteral("Basic ") + QString::fromLatin1(pair.toBase64()));
  }
  handler.next(std::move(options));
}

void BearerAuthInterceptor::onRequest(RequestOptions options, RequestHandler handler) {
  const auto entries = getAuthInfo(options, [](const SecurityEntry& e) {
    return e.value(kType) == QLatin1String("http") && hasScheme(e, QStringLiteral("bearer"));
  });
  if (const QString* token = firstKept(entries, tokens_))
    options.headers.set(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + *token);
  handler.next(std::move(options));
}

void ApiKeyAuthInterceptor::onRequest(RequestOptions options, RequestHandler handler) {
  const auto entries =
      getAuthInfo(options, [](const SecurityEntry& e) { return e.value(kType) == QLatin1String("apiKey"); });
  // Unlike the other interceptors, this one applies each entry that has a key, not just the first,
  // since keys can go out under different names and places.
  for (const auto& entry : entries) {
    const auto it = apiKeys_.constFind(entry.value(kName));
    if (it == apiKeys_.constEnd()) continue;
    const QString keyName = entry.value(QStringLiteral("keyName"));
    // Any other place, or none given, means a header.
    if (entry.value(QStringLiteral("where")) == QLatin1String("query"))
      options.query.set(keyName, *it);
    else
      options.headers.set(keyName, *it);
  }
  handler.next(std::move(options));
}

// The order matters: the first three all set Authorization, and set replaces the value, so when
// several apply to one request bearer wins over basic, and basic over OAuth.
void addAuthInterceptors(HttpClient& client) {
  client.addInterceptor(std::make_shared<OAuthInterceptor>());
  client.addInterceptor(std::make_shared<BasicAuthInterceptor>());
  client.addInterceptor(std::make_shared<BearerAuthInterceptor>());
  client.addInterceptor(std::make_shared<ApiKeyAuthInterceptor>());
}

void setOAuthToken(HttpClient& client, const QString& token, const QString& schemeName) {
  // Without an OAuthInterceptor on the client the token is dropped silently.
  if (auto oauth = client.findInterceptor<OAuthInterceptor>()) oauth->setToken(schemeName, token);
}

}  // namespace rest
