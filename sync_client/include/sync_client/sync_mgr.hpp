#pragma once
// The application's only gateway to the sync agent: one process-wide object over the
// one SyncAgentClient of the run (syncHttpClient and customSerializers). Its methods
// return plain values instead of typed answers: a record or nothing when the answer had
// no body, a plain list (empty without a body), a count (0 without a body), a text or
// nothing, or rest::Unit where nothing is read. No method catches anything: every
// rest::RequestError reaches the caller unchanged.

#include <cstdint>
#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

#include "sync_client/client.hpp"
#include "sync_client/sync_agent_config.hpp"

namespace sync_client {

class SyncMgr {
  public:
    // The single gateway, made on first access together with syncHttpClient, the codec
    // registries and the client object; the operation groups follow at their first use.
    static SyncMgr& instance();

    SyncMgr(const SyncMgr&) = delete;
    SyncMgr& operator=(const SyncMgr&) = delete;

    const SyncAgentClient& client() const { return client_; }

    // Points the shared HTTP client at the agent: its address as base address, then the
    // connect time-out (4 s on loopback, 10 s otherwise). An address that is neither
    // empty nor parses with a host throws std::invalid_argument and changes nothing.
    // Requests under way keep the address and time-out they started with.
    void applyAgentConfig(const SyncAgentConfig& agent);

    // Asks a candidate agent for its status once, on an HTTP client of its own with the
    // candidate's address and connect time-out, so the shared client that polls the
    // active agent is never re-pointed.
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

    // How many of the seven operation groups have been made so far.
    int groupsMade() const;

  private:
    SyncMgr();

    SyncAgentApi& syncAgentApi();
    SyncItemsApi& syncItemApi();

    SyncAgentClient client_;
    std::optional<SyncAgentApi> syncAgentApi_;
    std::optional<SyncItemsApi> syncItemApi_;
};

}  // namespace sync_client
