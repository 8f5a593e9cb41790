#include "sync_client/sync_mgr.hpp"

#include <memory>
#include <stdexcept>

#include <QTimer>
#include <QUrl>

#include "sync_client/serializers.hpp"

namespace sync_client {

namespace {

template <class T>
std::optional<T> valueOf(const rest::TypedResponse<T>& answer) {
    return answer.data;
}

template <class R>
std::vector<R> listOf(const rest::TypedResponse<wire::ListOf<R>>& answer) {
    if (!answer.data) return {};
    return answer.data->toVector();
}

rest::Unit dropped(const rest::Response&) { return {}; }

template <class T>
rest::Unit droppedValue(const rest::TypedResponse<T>&) {
    return {};
}

}  // namespace

SyncMgr& SyncMgr::instance() {
    static SyncMgr mgr;
    return mgr;
}

SyncMgr::SyncMgr() : client_(syncHttpClient(), customSerializers()) {}

int SyncMgr::groupsMade() const { return int(syncAgentApi_.has_value()) + int(syncItemApi_.has_value()); }

SyncAgentApi& SyncMgr::syncAgentApi() {
    if (!syncAgentApi_) syncAgentApi_.emplace(client_.getSyncAgentApi());
    return *syncAgentApi_;
}

SyncItemsApi& SyncMgr::syncItemApi() {
    if (!syncItemApi_) syncItemApi_.emplace(client_.getSyncItemsApi());
    return *syncItemApi_;
}

void SyncMgr::applyAgentConfig(const SyncAgentConfig& agent) {
    const QString& url = agent.url();
    if (!url.isEmpty()) {
        const QUrl parsed(url, QUrl::StrictMode);
        if (!parsed.isValid())
            throw std::invalid_argument("Not an address: " + url.toStdString() + " (" +
                                        parsed.errorString().toStdString() + ")");
        if (parsed.host().isEmpty()) throw std::invalid_argument("The address has no host: " + url.toStdString());
    }
    rest::HttpClient& http = client_.httpClient();
    http.setBaseUrl(url);
    http.options().connectTimeout = agent.isLoopback() ? kLoopbackConnectTimeout : kRemoteConnectTimeout;
}

rest::Future<std::optional<SyncStatusReadV1>> SyncMgr::testAgentConnection(const SyncAgentConfig& candidate) {
    rest::ClientOptions options = defaultSyncClientOptions();
    options.baseUrl = candidate.url();
    options.connectTimeout = candidate.isLoopback() ? kLoopbackConnectTimeout : kRemoteConnectTimeout;
    auto http = std::make_shared<rest::HttpClient>(options);
    auto client = std::make_shared<SyncAgentClient>(*http, customSerializers());
    auto answer = client->getSyncAgentApi().getSyncAgentStatusApiV1SyncAgentStatusGet();
    // The private client lives until its one request is over, and is let go on a later
    // turn of the event loop, not inside its own completion.
    answer.onFinished([http, client](const auto&) { QTimer::singleShot(0, [http, client]() {}); });
    return answer.then(valueOf<SyncStatusReadV1>);
}

// ---- agent -------------------------------------------------------------------------

rest::Future<std::optional<SyncStatusReadV1>> SyncMgr::getSyncStatus(std::optional<rest::CancelToken> cancelToken) {
    return syncAgentApi().getSyncAgentStatusApiV1SyncAgentStatusGet(std::move(cancelToken)).then(valueOf<SyncStatusReadV1>);
}

rest::Future<std::optional<SyncStatusReadV1>> SyncMgr::startSyncAgent() {
    return syncAgentApi().startSyncAgentApiV1SyncAgentStartPost().then(valueOf<SyncStatusReadV1>);
}

rest::Future<std::optional<SyncStatusReadV1>> SyncMgr::stopSyncAgent() {
    return syncAgentApi().stopSyncAgentApiV1SyncAgentStopPost().then(valueOf<SyncStatusReadV1>);
}

rest::Future<std::vector<SyncStatusErrors>> SyncMgr::getSyncAgentErrors() {
    return syncAgentApi().getSyncAgentErrorsApiV1SyncAgentErrorsGet().then(listOf<SyncStatusErrors>);
}

rest::Future<rest::Unit> SyncMgr::reportSyncAgentError(const QString& message) {
    auto body = BodyReportSyncAgentApiV1SyncAgentReportErrorPost::make(
        [&](BodyReportSyncAgentApiV1SyncAgentReportErrorPostBuilder& b) { b.message(message.toStdString()); });
    return syncAgentApi().reportSyncAgentApiV1SyncAgentReportErrorPost(body).then(droppedValue<nlohmann::ordered_json>);
}

rest::Future<std::optional<QString>> SyncMgr::getSyncAgentErrorReport(const QString& message) {
    return syncAgentApi().getSyncAgentErrorReportApiV1SyncAgentErrorReportGet(message).then(valueOf<QString>);
}

// ---- sync items --------------------------------------------------------------------

rest::Future<std::vector<SyncItemReadSummaryV1>> SyncMgr::getSyncItems(
    std::int64_t sourceId, std::int64_t offset, std::int64_t limit, SyncItemSortKey orderBy,
    OrderDirection orderDirection, std::optional<QString> query, std::optional<bool> isSynchronized,
    std::optional<bool> hasPriority, std::optional<rest::CancelToken> cancelToken) {
    SyncItemsQuery q;
    q.sourceId = sourceId;
    q.offset = offset;
    q.limit = limit;
    q.orderBy = orderBy;
    q.orderDirection = orderDirection;
    q.query = std::move(query);
    q.isSynchronized = isSynchronized;
    q.hasPriority = hasPriority;
    return syncItemApi().getSyncItemsApiV1SyncItemsGet(q, std::move(cancelToken)).then(listOf<SyncItemReadSummaryV1>);
}

rest::Future<std::optional<SyncItemReadV1>> SyncMgr::getSyncItem(std::int64_t syncItemId) {
    return syncItemApi().getSyncItemApiV1SyncItemsSyncItemIdGet(syncItemId).then(valueOf<SyncItemReadV1>);
}

rest::Future<rest::Unit> SyncMgr::resetSyncItem(std::int64_t syncItemId) {
    return syncItemApi().resetSyncItemApiV1SyncItemsSyncItemIdResetPatch(syncItemId).then(dropped);
}

rest::Future<rest::Unit> SyncMgr::prioritizeSyncItem(std::int64_t syncItemId) {
    return syncItemApi().prioritizeSyncItemApiV1SyncItemsSyncItemIdPrioritizePatch(syncItemId).then(dropped);
}

rest::Future<rest::Unit> SyncMgr::reportSyncItemError(std::int64_t syncItemId, const QString& message) {
    auto body = BodyReportSyncItemApiV1SyncItemsSyncItemIdReportErrorPost::make(
        [&](BodyReportSyncItemApiV1SyncItemsSyncItemIdReportErrorPostBuilder& b) { b.message(message.toStdString()); });
    return syncItemApi()
        .reportSyncItemApiV1SyncItemsSyncItemIdReportErrorPost(syncItemId, body)
        .then(droppedValue<nlohmann::ordered_json>);
}

rest::Future<std::optional<QString>> SyncMgr::getSyncItemErrorReport(std::int64_t syncItemId, const QString& message) {
    return syncItemApi()
        .getSyncItemErrorReportApiV1SyncItemsSyncItemIdErrorReportGet(syncItemId, message)
        .then(valueOf<QString>);
}

}  // namespace sync_client
