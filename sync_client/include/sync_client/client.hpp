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
// time-out, no send or receive time-out, statuses 200 to 299 accepted.
rest::ClientOptions defaultSyncClientOptions();

// The one HTTP client of all agent traffic, made on first use and kept for the run.
// Must be first used on the thread whose event loop runs the requests (the UI thread).
rest::HttpClient& syncHttpClient();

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

  private:
    rest::HttpClient* http_;
    const wire::Serializers* registry_;
};

}  // namespace sync_client
