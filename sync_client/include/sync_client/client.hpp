#pragma once
// The sync agent's REST client: the one HTTP client of all agent traffic, the client
// object and its seven operation groups. Every operation is asynchronous and completes
// with the typed answer (or the raw answer where nothing is read), or fails with the
// HTTP client's rest::RequestError, unchanged: the client never retries, logs or
// translates a failure. The agent's interface carries no credentials: no operation
// declares a security scheme, so the four authentication interceptors add nothing.

#include <cstdint>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include <QString>

#include "rest/rest.h"
#include "sync_client/records.hpp"
#include "wire/serializers.hpp"

namespace sync_client {

// The built-in agent's address and the connect time-outs of a loopback and a remote agent.
inline const QString kDefaultAgentUrl = QStringLiteral("http://127.0.0.1:10410/");
inline constexpr rest::Milliseconds kLoopbackConnectTimeout{4000};
inline constexpr rest::Milliseconds kRemoteConnectTimeout{10000};

// The settings of a fresh agent HTTP client: the built-in agent's address, a 4 s connect
// time-out, no send or receive time-out (each request gets its own, see AgentWaits),
// answers of at most kAgentMaxAnswerBytes, statuses 200 to 299 accepted.
rest::ClientOptions defaultSyncClientOptions();

// The agent's pages are a few megabytes; a larger answer is refused early, before reading
// it holds the UI thread for seconds.
inline constexpr qint64 kAgentMaxAnswerBytes = 16ll * 1024 * 1024;

// How long the agent may stay silent on one request, and the least it must send in each
// window once its answer began. A poll or a list whose agent goes quiet or drips comes back by
// the next pass; a steady answer takes as long as it takes as a whole (a large source list over
// a slow link). Start and Stop wait longer; installs and updates may take any time and get no
// idle wait.
struct AgentWaits {
    std::optional<rest::Milliseconds> read = rest::Milliseconds(10000);     // every GET
    std::optional<rest::Milliseconds> control = rest::Milliseconds(30000);  // agent start, stop
    std::optional<rest::RateFloor> floor = rest::kDefaultRateFloor;         // every request
};
// The waits every agent request reads when it is sent (tests shorten them).
AgentWaits agentWaits();
void setAgentWaits(const AgentWaits& waits);
// The receive time-out of a request to the agent: a read, a control or none.
std::optional<rest::Milliseconds> agentReceiveTimeout(const QString& method, const QString& path,
                                                      const AgentWaits& waits);

template <class T>
using Answer = rest::Future<rest::TypedResponse<T>>;
using RawAnswer = rest::Future<rest::Response>;

// The operation rows of all seven groups (group, name, method, path, query, body).
const std::vector<rest::OperationSpec>& syncOperations();

// What every group holds: the HTTP client and the codec registry, nothing else.
class OperationGroup {
  public:
    OperationGroup(rest::HttpClient& http, const wire::Serializers& registry)
        : http_(&http), registry_(&registry) {}
    rest::HttpClient& httpClient() const { return *http_; }
    const wire::Serializers& registry() const { return *registry_; }

  protected:
    rest::HttpClient* http_;
    const wire::Serializers* registry_;
};

class SyncAgentApi : public OperationGroup {
  public:
    using OperationGroup::OperationGroup;
    Answer<SyncStatusReadV1> getSyncAgentStatusApiV1SyncAgentStatusGet(
        std::optional<rest::CancelToken> cancelToken = std::nullopt) const;
    Answer<SyncStatusReadV1> startSyncAgentApiV1SyncAgentStartPost() const;
    Answer<SyncStatusReadV1> stopSyncAgentApiV1SyncAgentStopPost() const;
    // Always with the query limit=50.
    Answer<wire::ListOf<SyncStatusErrors>> getSyncAgentErrorsApiV1SyncAgentErrorsGet() const;
    Answer<nlohmann::ordered_json> reportSyncAgentApiV1SyncAgentReportErrorPost(
        const BodyReportSyncAgentApiV1SyncAgentReportErrorPost& body) const;
    Answer<QString> getSyncAgentErrorReportApiV1SyncAgentErrorReportGet(const QString& message) const;
};

// The query of the item list. Source, sort key, direction, offset and limit are always
// sent; the search text and the two filters only when given.
struct SyncItemsQuery {
    std::int64_t sourceId = 0;
    SyncItemSortKey orderBy = SyncItemSortKey::id;
    OrderDirection orderDirection = OrderDirection::asc;
    std::int64_t offset = 0;
    std::int64_t limit = 0;
    std::optional<QString> query;
    std::optional<bool> isSynchronized;
    std::optional<bool> hasPriority;
};

class SyncItemsApi : public OperationGroup {
  public:
    using OperationGroup::OperationGroup;
    Answer<wire::ListOf<SyncItemReadSummaryV1>> getSyncItemsApiV1SyncItemsGet(
        const SyncItemsQuery& query, std::optional<rest::CancelToken> cancelToken = std::nullopt) const;
    Answer<SyncItemReadV1> getSyncItemApiV1SyncItemsSyncItemIdGet(std::int64_t syncItemId) const;
    RawAnswer resetSyncItemApiV1SyncItemsSyncItemIdResetPatch(std::int64_t syncItemId) const;
    RawAnswer prioritizeSyncItemApiV1SyncItemsSyncItemIdPrioritizePatch(std::int64_t syncItemId) const;
    Answer<nlohmann::ordered_json> reportSyncItemApiV1SyncItemsSyncItemIdReportErrorPost(
        std::int64_t syncItemId, const BodyReportSyncItemApiV1SyncItemsSyncItemIdReportErrorPost& body) const;
    Answer<QString> getSyncItemErrorReportApiV1SyncItemsSyncItemIdErrorReportGet(std::int64_t syncItemId,
                                                                               const QString& message) const;
};

class SyncSourcesApi : public OperationGroup {
  public:
    using OperationGroup::OperationGroup;
    Answer<wire::ListOf<SyncSourceReadV1>> getSyncSourcesApiV1SyncSourcesGet(
        std::optional<rest::CancelToken> cancelToken = std::nullopt) const;
    Answer<SyncSourceReadV1> getSyncSourceApiV1SyncSourcesSourceIdGet(
        std::int64_t sourceId, std::optional<rest::CancelToken> cancelToken = std::nullopt) const;
    Answer<SyncSourceReadV1> addSyncSourceApiV1SyncSourcesPost(const SyncSourceCreateV1& body) const;
    Answer<SyncSourceReadV1> updateSyncSourceApiV1SyncSourcesSourceIdPatch(std::int64_t sourceId,
                                                                         const SyncSourceUpdateV1& body) const;
    Answer<nlohmann::ordered_json> deleteSyncSourceApiV1SyncSourcesSourceIdDelete(std::int64_t sourceId) const;
    Answer<wire::ListOf<ConnectorDefinition>> getSyncSourceDefinitionsApiV1SyncSourcesConnectorsGet() const;
    Answer<SyncSourceReadV1> takeOwnershipApiV1SyncSourcesSourceIdTakeOwnershipPost(std::int64_t sourceId) const;
    Answer<SyncSourceReadV1> startSyncSourceApiV1SyncSourcesSourceIdStartPost(std::int64_t sourceId) const;
    Answer<SyncSourceReadV1> stopSyncSourceApiV1SyncSourcesSourceIdStopPost(std::int64_t sourceId) const;
    Answer<std::int64_t> resetSyncSourceSyncItemsApiV1SyncSourcesSourceIdResetSyncItemsPost(
        std::int64_t sourceId, bool includeSuccessful) const;
    // Always with the query limit=10&skip=0.
    Answer<wire::ListOf<SyncSourceError>> getSyncSourceErrorsApiV1SyncSourcesSourceIdErrorsGet(
        std::int64_t sourceId) const;
    // The body is the message itself, as a JSON string.
    Answer<nlohmann::ordered_json> reportSyncSourceApiV1SyncSourcesSourceIdReportErrorPost(std::int64_t sourceId,
                                                                                        const QString& message) const;
    Answer<QString> getSyncSourceErrorReportApiV1SyncSourcesSourceIdErrorReportGet(std::int64_t sourceId,
                                                                                 const QString& message) const;
    Answer<wire::ListOf<std::string>> getUnmappedScopeIdentifiersApiV1SyncSourcesSourceIdScopeMappingsUnmappedGet(
        std::int64_t sourceId) const;
    Answer<SyncSourceScopeMappingRead> createScopeMappingApiV1SyncSourcesSourceIdScopeMappingsPost(
        std::int64_t sourceId, const SyncSourceScopeMappingCreate& body) const;
    Answer<SyncSourceScopeMappingRead> updateScopeMappingApiV1SyncSourcesSourceIdScopeMappingsScopeIdentifierPatch(
        std::int64_t sourceId, const QString& scopeIdentifier, const SyncSourceScopeMappingUpdate& body) const;
    Answer<nlohmann::ordered_json> deleteScopeMappingApiV1SyncSourcesSourceIdScopeMappingsScopeIdentifierDelete(
        std::int64_t sourceId, const QString& scopeIdentifier) const;
    Answer<std::int64_t> autoassignScopeMappingsApiV1SyncSourcesSourceIdScopeMappingsAutoassignPost(
        std::int64_t sourceId) const;
};

class SyncConnectorsApi : public OperationGroup {
  public:
    using OperationGroup::OperationGroup;
    Answer<wire::ListOf<ConnectorRead>> getConnectorsApiV1SyncConnectorsGet() const;
    RawAnswer installConnectorFromPypiApiV1SyncConnectorsInstallPypiPost(
        const QString& packageName, const std::optional<QString>& indexUrl = std::nullopt) const;
    RawAnswer installConnectorFromLocalPathApiV1SyncConnectorsInstallLocalPost(const QString& packagePath,
                                                                             bool editable) const;
    RawAnswer updateConnectorFromPypiApiV1SyncConnectorsUpdatePypiPost(
        const QString& packageName, const std::optional<QString>& indexUrl = std::nullopt) const;
    RawAnswer updateConnectorFromLocalPathApiV1SyncConnectorsUpdateLocalPost(const QString& packagePath) const;
    RawAnswer uninstallConnectorApiV1SyncConnectorsPackageNameDelete(const QString& packageName) const;
};

class SyncConvertersApi : public OperationGroup {
  public:
    using OperationGroup::OperationGroup;
    Answer<wire::ListOf<ConverterRead>> getConvertersApiV1SyncConvertersGet() const;
    RawAnswer installConverterFromPypiApiV1SyncConvertersInstallPypiPost(
        const QString& packageName, const std::optional<QString>& indexUrl = std::nullopt) const;
    RawAnswer installConverterFromLocalPathApiV1SyncConvertersInstallLocalPost(const QString& packagePath) const;
    RawAnswer updateConverterFromPypiApiV1SyncConvertersUpdatePypiPost(
        const QString& packageName, const std::optional<QString>& indexUrl = std::nullopt) const;
    RawAnswer updateConverterFromLocalPathApiV1SyncConvertersUpdateLocalPost(const QString& packagePath) const;
    RawAnswer uninstallConverterApiV1SyncConvertersPackageNameDelete(const QString& packageName) const;
};

class AuthAPITokensApi : public OperationGroup {
  public:
    using OperationGroup::OperationGroup;
    // A creation answer that does not read fails with the token text replaced by
    // "<redacted>" in the answer the error keeps, so it cannot reach a log.
    Answer<APITokenCreateResponse> createTokenApiV1AuthLocalApiTokensPost(const APITokenCreateRequest& body) const;
    Answer<wire::ListOf<APITokenReadLocal>> listTokensApiV1AuthLocalApiTokensGet() const;
    RawAnswer deleteTokenApiV1AuthLocalApiTokensApiKeyUidDelete(const QString& apiKeyUid) const;
    Answer<APITokenCheckResponse> checkTokenApiV1AuthLocalApiTokensApiKeyUidCheckGet(const QString& apiKeyUid) const;
};

class AdminLogsApi : public OperationGroup {
  public:
    using OperationGroup::OperationGroup;
    Answer<wire::ListOf<std::string>> getRecentLogLinesApiV1AdminLogsServiceGet(
        LogService service, std::int64_t n, std::optional<rest::CancelToken> cancelToken = std::nullopt) const;
};

// The client object: the HTTP client and the codec registry given at construction.
class SyncAgentClient {
  public:
    // Appends the four authentication interceptors (OAuth, basic, bearer, API key), each
    // with an empty credential map, to the HTTP client's chain.
    SyncAgentClient(rest::HttpClient& http, const wire::Serializers& registry);

    rest::HttpClient& httpClient() const { return *http_; }
    const wire::Serializers& registry() const { return *registry_; }

    // Each returns a new group object over the same HTTP client and registry.
    SyncAgentApi getSyncAgentApi() const { return SyncAgentApi(*http_, *registry_); }
    SyncItemsApi getSyncItemsApi() const { return SyncItemsApi(*http_, *registry_); }
    SyncSourcesApi getSyncSourcesApi() const { return SyncSourcesApi(*http_, *registry_); }
    SyncConnectorsApi getSyncConnectorsApi() const { return SyncConnectorsApi(*http_, *registry_); }
    SyncConvertersApi getSyncConvertersApi() const { return SyncConvertersApi(*http_, *registry_); }
    AuthAPITokensApi getAuthAPITokensApi() const { return AuthAPITokensApi(*http_, *registry_); }
    AdminLogsApi getAdminLogsApi() const { return AdminLogsApi(*http_, *registry_); }

  private:
    rest::HttpClient* http_;
    const wire::Serializers* registry_;
};

}  // namespace sync_client
