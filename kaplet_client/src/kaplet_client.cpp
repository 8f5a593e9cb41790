/*
 * Sets up the client and hands out the operation groups that perform the requests. The groups made
 * by one client share its HTTP client and serializer registry, so a token set here acts on the
 * connection object they all use.
 */
#include "kaplet_client/kaplet_client.h"

#include "kaplet_client/records/serializers.hpp"

#include "rest/auth_interceptors.h"

#include <stdexcept>

namespace kaplet_client {

OperationGroup::OperationGroup(std::shared_ptr<rest::HttpClient> client, const wire::Serializers& registry)
    : client_(std::move(client)), registry_(&registry) {
  // The test is on the member because the parameter was already emptied by the move.
  if (!client_) throw std::invalid_argument("an operation group needs an HTTP client");
}

KapletClient::KapletClient(std::shared_ptr<rest::HttpClient> httpClient)
    : httpClient_(std::move(httpClient)), serializers_(&standardSerializers()) {
  if (!httpClient_) throw std::invalid_argument("KapletClient needs an HTTP client");
  // This dereferences the pointer, so it must follow the null check. It changes the caller's own
  // client object, not a copy.
  rest::addAuthInterceptors(*httpClient_);
}

KapletClient::~KapletClient() = default;

void KapletClient::setOAuthToken(const QString& token) {
  rest::setOAuthToken(*httpClient_, token);
}

// Each call builds a new group. The group shares ownership of the HTTP client but holds only a
// plain pointer to the registry.
APITokensApi KapletClient::getAPITokensApi() const { return {httpClient_, *serializers_}; }
DatasetsApi KapletClient::getDatasetsApi() const { return {httpClient_, *serializers_}; }
FilesApi KapletClient::getFilesApi() const { return {httpClient_, *serializers_}; }
LogsApi KapletClient::getLogsApi() const { return {httpClient_, *serializers_}; }
MeApi KapletClient::getMeApi() const { return {httpClient_, *serializers_}; }
S3ManagementApi KapletClient::getS3ManagementApi() const { return {httpClient_, *serializers_}; }
SchemasApi KapletClient::getSchemasApi() const { return {httpClient_, *serializers_}; }
ScopeApi KapletClient::getScopeApi() const { return {httpClient_, *serializers_}; }
ScopesApi KapletClient::getScopesApi() const { return {httpClient_, *serializers_}; }
TokenApi KapletClient::getTokenApi() const { return {httpClient_, *serializers_}; }
UserApi KapletClient::getUserApi() const { return {httpClient_, *serializers_}; }
UserGroupsApi KapletClient::getUserGroupsApi() const { return {httpClient_, *serializers_}; }
UsersApi KapletClient::getUsersApi() const { return {httpClient_, *serializers_}; }

}  // namespace kaplet_client
