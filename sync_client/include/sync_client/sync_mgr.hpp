#pragma once
// The application's gateway to the sync agent: one object over a SyncAgentClient on an
// HTTP client of its own (and the shared customSerializers); the start-up makes the
// program's, a test as many as it needs. Its methods
// return plain values instead of typed answers: a record or nothing when the answer had
// no body, a plain list (empty without a body), a count (0 without a body), a text or
// nothing, or rest::Unit where nothing is read. No method catches anything: every
// rest::RequestError reaches the caller unchanged.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include <QString>
#include <QStringList>

#include "sync_client/client.hpp"
#include "sync_client/sync_agent_config.hpp"

namespace sync_client {

enum class PackageType { connector, converter };
enum class PackageOperation { install, update, uninstall };

// Another operation on a package that the agent is still working on.
class PackageBusyError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class SyncMgr {
  public:
    // Makes its HTTP client (defaultSyncClientOptions: the built-in agent) and the client
    // object; the operation groups follow at their first use. Made on the thread whose event
    // loop runs the requests (the UI thread).
    SyncMgr();

    SyncMgr(const SyncMgr&) = delete;
    SyncMgr& operator=(const SyncMgr&) = delete;

    const SyncAgentClient& client() const { return client_; }

    // Points this gateway's HTTP client at the agent: its address as base address, then the
    // connect time-out (4 s on loopback, 10 s otherwise). An address that is neither
    // empty nor parses with a host throws std::invalid_argument and changes nothing.
    // Requests under way keep the address and time-out they started with.
    void applyAgentConfig(const SyncAgentConfig& agent);

    // Asks a candidate agent for its status once, on an HTTP client of its own with the
    // candidate's address and connect time-out, so the client that polls the active agent
    // is never re-pointed.
    static rest::Future<std::optional<SyncStatusReadV1>> testAgentConnection(const SyncAgentConfig& candidate);

    // ---- agent
    rest::Future<std::optional<SyncStatusReadV1>> getSyncStatus(
        std::optional<rest::CancelToken> cancelToken = std::nullopt);
    rest::Future<std::optional<SyncStatusReadV1>> startSyncAgent();
    rest::Future<std::optional<SyncStatusReadV1>> stopSyncAgent();
    rest::Future<std::vector<SyncStatusErrors>> getSyncAgentErrors();
    rest::Future<rest::Unit> reportSyncAgentError(const QString& message);
    rest::Future<std::optional<QString>> getSyncAgentErrorReport(const QString& message);

    // ---- sync items
    rest::Future<std::vector<SyncItemReadSummaryV1>> getSyncItems(
        std::int64_t sourceId, std::int64_t offset, std::int64_t limit, SyncItemSortKey orderBy,
        OrderDirection orderDirection, std::optional<QString> query = std::nullopt,
        std::optional<bool> isSynchronized = std::nullopt, std::optional<bool> hasPriority = std::nullopt,
        std::optional<rest::CancelToken> cancelToken = std::nullopt);
    rest::Future<std::optional<SyncItemReadV1>> getSyncItem(std::int64_t syncItemId);
    rest::Future<rest::Unit> resetSyncItem(std::int64_t syncItemId);
    rest::Future<rest::Unit> prioritizeSyncItem(std::int64_t syncItemId);
    rest::Future<rest::Unit> reportSyncItemError(std::int64_t syncItemId, const QString& message);
    rest::Future<std::optional<QString>> getSyncItemErrorReport(std::int64_t syncItemId, const QString& message);

    // ---- sync sources
    rest::Future<std::vector<SyncSourceReadV1>> getSyncSources(
        std::optional<rest::CancelToken> cancelToken = std::nullopt);
    rest::Future<std::optional<SyncSourceReadV1>> getSyncSource(
        std::int64_t sourceId, std::optional<rest::CancelToken> cancelToken = std::nullopt);
    rest::Future<std::optional<SyncSourceReadV1>> addSyncSource(const SyncSourceCreateV1& source);
    rest::Future<std::optional<SyncSourceReadV1>> updateSyncSource(std::int64_t sourceId,
                                                                   const SyncSourceUpdateV1& change);
    rest::Future<rest::Unit> deleteSyncSource(std::int64_t sourceId);
    rest::Future<std::vector<ConnectorDefinition>> getConnectorDefinitions();
    rest::Future<std::optional<SyncSourceReadV1>> takeOwnershipOfSyncSource(std::int64_t sourceId);
    rest::Future<std::optional<SyncSourceReadV1>> startSyncSource(std::int64_t sourceId);
    rest::Future<std::optional<SyncSourceReadV1>> stopSyncSource(std::int64_t sourceId);
    // false: only the failed items are queued again; true: every item.
    rest::Future<std::int64_t> resetSyncSourceItems(std::int64_t sourceId, bool includeSuccessful);
    // The first ten errors the agent lists for the source.
    rest::Future<std::vector<SyncSourceError>> getSyncSourceErrors(std::int64_t sourceId);
    rest::Future<rest::Unit> reportSyncSourceError(std::int64_t sourceId, const QString& message);
    rest::Future<std::optional<QString>> getSyncSourceErrorReport(std::int64_t sourceId, const QString& message);
    rest::Future<QStringList> getUnmappedScopeIdentifiers(std::int64_t sourceId);
    rest::Future<std::optional<SyncSourceScopeMappingRead>> createScopeMapping(std::int64_t sourceId,
                                                                               const SyncSourceScopeMappingCreate& mapping);
    rest::Future<std::optional<SyncSourceScopeMappingRead>> updateScopeMapping(std::int64_t sourceId,
                                                                               const QString& scopeIdentifier,
                                                                               const SyncSourceScopeMappingUpdate& change);
    rest::Future<rest::Unit> deleteScopeMapping(std::int64_t sourceId, const QString& scopeIdentifier);
    rest::Future<std::int64_t> autoassignScopeMappings(std::int64_t sourceId);

    // ---- connector packages
    rest::Future<std::vector<ConnectorRead>> getConnectors();
    rest::Future<rest::Unit> installConnectorFromPypi(const QString& packageName,
                                                      const std::optional<QString>& indexUrl = std::nullopt);
    rest::Future<rest::Unit> installConnectorFromLocalPath(const QString& packagePath, bool editable);
    rest::Future<rest::Unit> updateConnectorFromPypi(const QString& packageName,
                                                     const std::optional<QString>& indexUrl = std::nullopt);
    rest::Future<rest::Unit> updateConnectorFromLocalPath(const QString& packagePath);
    rest::Future<rest::Unit> uninstallConnector(const QString& packageName);

    // ---- converter packages
    rest::Future<std::vector<ConverterRead>> getConverters();
    rest::Future<rest::Unit> installConverterFromPypi(const QString& packageName,
                                                      const std::optional<QString>& indexUrl = std::nullopt);
    rest::Future<rest::Unit> installConverterFromLocalPath(const QString& packagePath);
    rest::Future<rest::Unit> updateConverterFromPypi(const QString& packageName,
                                                     const std::optional<QString>& indexUrl = std::nullopt);
    rest::Future<rest::Unit> updateConverterFromLocalPath(const QString& packagePath);
    rest::Future<rest::Unit> uninstallConverter(const QString& packageName);

    // An agent works on one package at a time: while an install, update or uninstall of a
    // package runs at the active agent, the same operation again is answered by the running
    // one (nothing more is sent) and another operation fails with PackageBusyError. The
    // running operation of a package at the active agent, none when there is none; local
    // paths count as the package's name.
    std::optional<std::pair<PackageOperation, rest::Future<rest::Unit>>> runningPackageOperation(
        PackageType type, const QString& packageName) const;

    // ---- local API tokens
    // The answer holds the new token's text, the only time the agent hands it out.
    rest::Future<std::optional<APITokenCreateResponse>> createApiToken(const std::optional<QString>& name = std::nullopt);
    rest::Future<std::vector<APITokenReadLocal>> listApiTokens();
    rest::Future<rest::Unit> deleteApiToken(const QString& apiKeyUid);
    rest::Future<std::optional<APITokenCheckResponse>> checkApiToken(const QString& apiKeyUid);

    // ---- service logs: the most recent lines, in the agent's order
    rest::Future<QStringList> getServiceLogs(LogService service, std::int64_t lines,
                                             std::optional<rest::CancelToken> cancelToken = std::nullopt);

    // How many of the seven operation groups have been made so far.
    int groupsMade() const;

  private:
    SyncAgentApi& syncAgentApi();
    SyncItemsApi& syncItemApi();
    SyncSourcesApi& syncSourceApi();
    SyncConnectorsApi& connectorsApi();
    SyncConvertersApi& convertersApi();
    AdminLogsApi& adminLogsApi();
    AuthAPITokensApi& authTokensApi();

    rest::Future<rest::Unit> onePackageOperation(
        PackageType type, const QString& packageName, PackageOperation operation,
        const std::function<rest::Future<rest::Unit>()>& send);
    QString packageKey(PackageType type, const QString& packageName) const;

    std::unique_ptr<rest::HttpClient> http_;
    SyncAgentClient client_;
    struct RunningPackage {
        PackageOperation operation;
        rest::Future<rest::Unit> answer;
        int serial = 0;
    };
    std::map<QString, RunningPackage> runningPackages_;
    int packageSerial_ = 0;
    std::optional<SyncAgentApi> syncAgentApi_;
    std::optional<SyncItemsApi> syncItemApi_;
    std::optional<SyncSourcesApi> syncSourceApi_;
    std::optional<SyncConnectorsApi> connectorsApi_;
    std::optional<SyncConvertersApi> convertersApi_;
    std::optional<AdminLogsApi> adminLogsApi_;
    std::optional<AuthAPITokensApi> authTokensApi_;
};

}  // namespace sync_client
