#pragma once

// KapletClient: the REST client of the Kaplet server. It binds one HTTP client (owned
// together with whoever made it) and the codec registry standardSerializers(), puts the
// four authentication interceptors at the end of the HTTP client's chain and hands out
// one fresh group object per operation group.
//
//     auto http = std::make_shared<rest::HttpClient>(options);   // base address, time-outs
//     kaplet_client::KapletClient kaplet(http);
//     kaplet.setOAuthToken(accessToken);
//     kaplet.getMeApi().getMeApiV3MeGet().onValue([](const auto& answer) { ... answer.data ... });

#include "kaplet_client/apis.h"

#include "rest/http_client.h"

#include <QString>

#include <memory>

namespace wire {
class Serializers;
}

namespace kaplet_client {

class KapletClient {
 public:
  // Appends, in this order, an OAuthInterceptor, BasicAuthInterceptor,
  // BearerAuthInterceptor and ApiKeyAuthInterceptor, each with an empty credential map.
  explicit KapletClient(std::shared_ptr<rest::HttpClient> httpClient);
  virtual ~KapletClient();
  KapletClient(const KapletClient&) = delete;
  KapletClient& operator=(const KapletClient&) = delete;

  const std::shared_ptr<rest::HttpClient>& httpClient() const { return httpClient_; }
  const wire::Serializers& serializers() const { return *serializers_; }

  // Stores the token under "OAuth2PasswordBearer" in the first OAuthInterceptor of the
  // chain, replacing the one before; it counts from the next request whose interceptors
  // run. Does nothing when the chain holds no OAuthInterceptor.
  void setOAuthToken(const QString& token);

  // Each returns a new group over this client's HTTP client and registry; nothing is cached.
  APITokensApi getAPITokensApi() const;
  DatasetsApi getDatasetsApi() const;
  FilesApi getFilesApi() const;
  LogsApi getLogsApi() const;
  MeApi getMeApi() const;
  S3ManagementApi getS3ManagementApi() const;
  SchemasApi getSchemasApi() const;
  ScopeApi getScopeApi() const;
  ScopesApi getScopesApi() const;
  TokenApi getTokenApi() const;
  UserApi getUserApi() const;
  UserGroupsApi getUserGroupsApi() const;
  UsersApi getUsersApi() const;

 private:
  std::shared_ptr<rest::HttpClient> httpClient_;
  const wire::Serializers* serializers_;
};

}  // namespace kaplet_client
