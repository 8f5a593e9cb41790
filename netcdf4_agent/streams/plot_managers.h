// The plot managers of the UI thread: what the plots of one opened file share
// (NetCDF4PlotManager), the process-wide registry of live plot states with the cache of each
// file version's plot items (NetCDF4PlotStateManager), and the one-shot metadata request.
//
// The asynchronous operations answer through QFuture; the answers arrive through the event
// loop of the calling (UI) thread, so do not block that thread waiting for them.
#pragma once

#include <QFuture>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "netcdf4_agent/data_structures/plot_state.h"
#include "netcdf4_agent/engine/communicator.h"
#include "netcdf4_agent/engine/hdf5_metadata.h"
#include "netcdf4_agent/store/plot_state_storage.h"
#include "netcdf4_agent/streams/plot_stream.h"

namespace netcdf4_agent {

// The recommended plots of a file that is HDF5 but cannot be read (cut short, damaged): the
// text says so, with the library's reason.
class UnreadableFileError : public std::runtime_error {
  public:
    explicit UnreadableFileError(const std::string& text) : std::runtime_error(text) {}
};

class NetCDF4PlotStateManager {
  public:
    // fileKey -> collection id -> plot id -> the state a live stream holds.
    using PlotStates = std::map<std::string, std::map<std::int64_t, std::map<std::int64_t, PlotState*>>>;

    // Writes to the process's plot-state store; the communicator must outlive the manager.
    explicit NetCDF4PlotStateManager(NetCDF4EngineCommunicator& communicator);
    NetCDF4PlotStateManager(NetCDF4EngineCommunicator& communicator, PlotStateStore& store);
    NetCDF4PlotStateManager(const NetCDF4PlotStateManager&) = delete;
    NetCDF4PlotStateManager& operator=(const NetCDF4PlotStateManager&) = delete;

    // The plottable variables of one file version, asked of the worker once and then kept
    // for the run. A scan that failed (the file could not be read this time, for example
    // while its writer held it) answers an empty list and is not kept: the next call scans
    // again. Calls for a key whose scan is on its way share that scan.
    QFuture<std::vector<PlotItem>> getPlotItems(const std::string& fileKey, const std::string& localPath);
    // One new state per group of the file's plot items; empty when nothing is plottable.
    // Fails with what building the states throws.
    QFuture<std::vector<PlotState>> getRecommendedPlotStates(const std::string& fileKey,
                                                             const std::string& localPath);

    // Registers the state object (not a copy), replacing one already there.
    void addState(const std::string& fileKey, std::int64_t collId, std::int64_t plotId, PlotState& state);
    // Writes the state to the plot-state store.
    void saveState(const std::string& fileKey, std::int64_t collId, std::int64_t plotId, const PlotState& state);
    // Forgets the plot's state, then empty collection and file entries; unknown ones are no error.
    void _dropInMemoryState(const std::string& fileKey, std::int64_t collId, std::int64_t plotId);

    const PlotStates& plotStates() const { return plotStates_; }
    const std::map<std::string, std::vector<PlotItem>>& plotItemCache() const { return plotItemCache_; }
    PlotStateStorageManager& storageManager() { return storageManager_; }
    NetCDF4EngineCommunicator& communicator() { return communicator_; }

  private:
    // failure: why a file could not be scanned, when the user should be told (empty otherwise).
    using ItemsCallback = std::function<void(const std::vector<PlotItem>&, const std::string& failure)>;
    void requestPlotItems(const std::string& fileKey, const std::string& localPath, ItemsCallback done);
    void answerPlotItems(const std::string& fileKey, const PlotItemsAnswer& answer);

    NetCDF4EngineCommunicator& communicator_;
    PlotStates plotStates_;
    std::map<std::string, std::vector<PlotItem>> plotItemCache_;
    // Scans on their way: who waits for them, and the port each answer comes back on.
    std::map<std::string, std::vector<ItemsCallback>> pendingScans_;
    std::map<std::string, std::unique_ptr<ReceivePort<PlotItemsAnswer>>> pendingPorts_;
    PlotStateStorageManager storageManager_;
};

// The process's manager over the process's communicator; made on first use.
NetCDF4PlotStateManager& netCDF4PlotStateManager();

// What the plots of one opened file share.
class NetCDF4PlotManager {
  public:
    // Draws the collection id from the plot-state store (throws PlotStoreError when the store
    // is not open or its counter is unreadable).
    NetCDF4PlotManager(std::string datasetUuid, std::string fileKey, std::string localPath, std::string htmlCaption);
    NetCDF4PlotManager(std::string datasetUuid, std::string fileKey, std::string localPath, std::string htmlCaption,
                       NetCDF4PlotStateManager& stateManager, PlotStateStore& store);

    std::int64_t plotCollId() const { return plotCollId_; }
    const std::string& datasetUuid() const { return datasetUuid_; }
    const std::string& fileKey() const { return fileKey_; }
    const std::string& localPath() const { return localPath_; }
    const std::string& htmlCaption() const { return htmlCaption_; }
    // Filled by the file screen, by plot id.
    std::map<std::int64_t, std::shared_ptr<PlotStream>>& plotStreams() { return plotStreams_; }

    QFuture<std::vector<PlotState>> getRecommendedPlotStates();

  private:
    NetCDF4PlotStateManager& stateManager_;
    std::string datasetUuid_;
    std::string fileKey_;
    std::string localPath_;
    std::string htmlCaption_;
    std::int64_t plotCollId_;
    std::map<std::int64_t, std::shared_ptr<PlotStream>> plotStreams_;
};

// The file's metadata summary from the worker (empty maps when the file cannot be read).
QFuture<HDF5MetaData> loadHDF5MetaData(const std::string& localPath, NetCDF4EngineCommunicator& communicator);
QFuture<HDF5MetaData> loadHDF5MetaData(const std::string& localPath);

}  // namespace netcdf4_agent
