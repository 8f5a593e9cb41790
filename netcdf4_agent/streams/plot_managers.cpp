/*
 * Sends requests for a file's plot items and metadata to the worker and turns the answers into
 * futures. Plot-item calls go through requestPlotItems, which answers from the cache, joins a scan
 * on its way or sends a new request; answerPlotItems then clears the pending entries, fills the
 * cache and calls those who wait. The registry of live states and the saves to the store stand
 * apart from that path. The maps have no lock, so the calls belong on the one thread whose event
 * loop delivers the answers.
 */
#include "netcdf4_agent/streams/plot_managers.h"

#include <QPromise>
#include <exception>
#include <utility>

#include "netcdf4_agent/client/recommended_plots.h"
#include "netcdf4_agent/engine/plot_engine_services.h"
#include "netcdf4_agent/utility/engine_log.h"
#include "vardelo_logger/logger.h"

namespace netcdf4_agent {

namespace {

// Shared because std::function needs callbacks that can be copied, while a QPromise can only be
// moved.
template <class T>
std::shared_ptr<QPromise<T>> startedPromise() {
    auto promise = std::make_shared<QPromise<T>>();
    promise->start();
    return promise;
}

}  // namespace

// ---- NetCDF4PlotStateManager ----

NetCDF4PlotStateManager::NetCDF4PlotStateManager(NetCDF4EngineCommunicator& communicator)
    : NetCDF4PlotStateManager(communicator, plotStateStore()) {}

NetCDF4PlotStateManager::NetCDF4PlotStateManager(NetCDF4EngineCommunicator& communicator, PlotStateStore& store)
    : communicator_(communicator), storageManager_(store) {}

QFuture<std::vector<PlotItem>> NetCDF4PlotStateManager::getPlotItems(const std::string& fileKey,
                                                                     const std::string& localPath) {
    auto promise = startedPromise<std::vector<PlotItem>>();
    QFuture<std::vector<PlotItem>> future = promise->future();
    // The failure text is dropped here, so a failed scan looks like a file without plottable
    // variables; getRecommendedPlotStates reports it instead.
    requestPlotItems(fileKey, localPath, [promise](const std::vector<PlotItem>& items, const std::string&) {
        promise->addResult(items);
        promise->finish();
    });
    return future;
}

QFuture<std::vector<PlotState>> NetCDF4PlotStateManager::getRecommendedPlotStates(const std::string& fileKey,
                                                                                  const std::string& localPath) {
    log().info("Getting recommended plot states for " + fileKey + " from " + localPath);
    auto promise = startedPromise<std::vector<PlotState>>();
    QFuture<std::vector<PlotState>> future = promise->future();
    requestPlotItems(fileKey, localPath, [promise](const std::vector<PlotItem>& items, const std::string& failure) {
        // An exception that left this callback would also end the loop in answerPlotItems and
        // leave the callers after this one without an answer, so it goes into the future.
        try {
            if (!failure.empty()) throw UnreadableFileError(failure);
            promise->addResult(loadRecommendedPlotStates(items));
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return future;
}

void NetCDF4PlotStateManager::requestPlotItems(const std::string& fileKey, const std::string& localPath,
                                               ItemsCallback done) {
    log().info("Getting plot items for " + fileKey + " from " + localPath);
    if (auto cached = plotItemCache_.find(fileKey); cached != plotItemCache_.end()) {
        // A copy, so that the list does not depend on the cache entry while the callback runs. On
        // this path the callback runs before requestPlotItems returns.
        const std::vector<PlotItem> items = cached->second;
        done(items, std::string());
        return;
    }
    // Two calls for one key before the answer: the first makes the list 1 long and sends the
    // request, the second makes it 2 long and returns, its own localPath unused.
    auto& waiting = pendingScans_[fileKey];
    waiting.push_back(std::move(done));
    if (waiting.size() > 1) return;  // the scan on its way answers this call too

    // Capturing this is sound because the manager owns the port: destroying the manager closes it,
    // and nothing is delivered after that.
    auto port = std::make_unique<ReceivePort<PlotItemsAnswer>>(
        [this, fileKey](PlotItemsAnswer answer) { answerPlotItems(fileKey, answer); });
    SendPort<PlotItemsAnswer> replyPort = port->sendPort();
    // The port must be kept until the answer; if it were destroyed on return, it would close and
    // the answer would be lost.
    pendingPorts_[fileKey] = std::move(port);
    communicator_.requestContent(GraphContentRequest{localPath, std::move(replyPort)});
}

void NetCDF4PlotStateManager::answerPlotItems(const std::string& fileKey, const PlotItemsAnswer& answer) {
    // Only the first answer counts; the port goes with it.
    std::unique_ptr<ReceivePort<PlotItemsAnswer>> port;
    if (auto it = pendingPorts_.find(fileKey); it != pendingPorts_.end()) {
        // fileKey belongs to the handler now running. It outlives the port because the port calls
        // a copy of its handler, and close() clears only the original.
        port = std::move(it->second);
        pendingPorts_.erase(it);
    }
    if (port) port->close();

    std::vector<ItemsCallback> waiting;
    if (auto it = pendingScans_.find(fileKey); it != pendingScans_.end()) {
        // Taken out before any callback runs, so a callback that asks again after a failure starts
        // a new scan and does not join the finished one.
        waiting = std::move(it->second);
        pendingScans_.erase(it);
    }
    std::vector<PlotItem> items;
    if (answer.scanFailed) {
        log().warning("The plot items of " + fileKey + " could not be read; they are read again next time");
    } else {
        items = answer.plotItems;
        // Stored before the callbacks run, so a repeated request from one of them is answered from
        // the cache.
        plotItemCache_.insert_or_assign(fileKey, answer.plotItems);
    }
    for (auto& done : waiting) done(items, answer.failure);
}

void NetCDF4PlotStateManager::addState(const std::string& fileKey, std::int64_t collId, std::int64_t plotId,
                                       PlotState& state) {
    // Only the address is kept, so the entry has to be dropped before the state is destroyed.
    plotStates_[fileKey][collId][plotId] = &state;
}

void NetCDF4PlotStateManager::saveState(const std::string& fileKey, std::int64_t collId, std::int64_t plotId,
                                        const PlotState& state) {
    storageManager_.savePlotState(fileKey, collId, plotId, state);
}

void NetCDF4PlotStateManager::_dropInMemoryState(const std::string& fileKey, std::int64_t collId,
                                                 std::int64_t plotId) {
    auto file = plotStates_.find(fileKey);
    if (file == plotStates_.end()) return;
    auto collection = file->second.find(collId);
    if (collection == file->second.end()) return;
    collection->second.erase(plotId);
    // Cleared from the inside out: if plot 0 was alone in collection 3 and that was the file's
    // only collection, all three levels go.
    if (collection->second.empty()) file->second.erase(collection);
    if (file->second.empty()) plotStates_.erase(file);
}

NetCDF4PlotStateManager& netCDF4PlotStateManager() {
    static NetCDF4PlotStateManager manager(netCDF4EngineCommunicator());
    return manager;
}

// ---- NetCDF4PlotManager ----

NetCDF4PlotManager::NetCDF4PlotManager(std::string datasetUuid, std::string fileKey, std::string localPath,
                                       std::string htmlCaption)
    : NetCDF4PlotManager(std::move(datasetUuid), std::move(fileKey), std::move(localPath), std::move(htmlCaption),
                         netCDF4PlotStateManager(), plotStateStore()) {}

// Each construction draws a new collection id, so a file opened twice has two collections under
// the same file key. If the draw throws, no manager comes into being.
NetCDF4PlotManager::NetCDF4PlotManager(std::string datasetUuid, std::string fileKey, std::string localPath,
                                       std::string htmlCaption, NetCDF4PlotStateManager& stateManager,
                                       PlotStateStore& store)
    : stateManager_(stateManager),
      datasetUuid_(std::move(datasetUuid)),
      fileKey_(std::move(fileKey)),
      localPath_(std::move(localPath)),
      htmlCaption_(std::move(htmlCaption)),
      plotCollId_(store.plotCollIdGenerator()) {}

QFuture<std::vector<PlotState>> NetCDF4PlotManager::getRecommendedPlotStates() {
    return stateManager_.getRecommendedPlotStates(fileKey_, localPath_);
}

// ---- metadata ----

QFuture<HDF5MetaData> loadHDF5MetaData(const std::string& localPath, NetCDF4EngineCommunicator& communicator) {
    auto promise = startedPromise<HDF5MetaData>();
    QFuture<HDF5MetaData> future = promise->future();
    // The port keeps itself until the first answer (no time-out: the worker answers every
    // request, with empty maps when the file cannot be read).
    auto holder = std::make_shared<std::unique_ptr<ReceivePort<HDF5MetaData>>>();
    *holder = std::make_unique<ReceivePort<HDF5MetaData>>([promise, holder](HDF5MetaData metadata) {
        // The handler owns the holder, the holder the port, and the port the handler. Moving the
        // port out breaks that circle, and the port is destroyed when this handler returns.
        auto port = std::move(*holder);
        if (port) port->close();
        promise->addResult(std::move(metadata));
        promise->finish();
    });
    // Nothing is cached or shared here: each call sends a request of its own.
    communicator.requestMetadata(GraphMetadataRequest{localPath, (*holder)->sendPort()});
    return future;
}

QFuture<HDF5MetaData> loadHDF5MetaData(const std::string& localPath) {
    return loadHDF5MetaData(localPath, netCDF4EngineCommunicator());
}

}  // namespace netcdf4_agent
