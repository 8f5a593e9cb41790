// The plot-state store: three boxes in one folder.
//
//   "NetCDF4PlotStatesData"      "<file key>-<collection id>-<plot id>" -> PlotState
//   "NetCDF4PlotStatesOverview"  "<file key>" -> map collection id -> set of plot ids
//   "netCDF4Settings"            "PlotCollId" -> the next plot collection id
//
// Every state sent to the plot worker is written here. Only the collection-id counter is
// read back: it makes collection ids unique across runs, so data keys of different runs
// never collide. Start-up opens the store once:
//
//   netcdf4_agent::initStorage(netcdf4_agent::plotStateStoreFolder(userDataDir));
//
// and treats a PlotStoreError as fatal (log it, wait, end the program).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "netcdf4_agent/data_structures/adapters/plot_state_adapters.h"
#include "netcdf4_agent/data_structures/plot_state.h"
#include "netcdf4_agent/store/box_store.h"

namespace netcdf4_agent {

inline constexpr const char* kPlotStatesDataBox = "NetCDF4PlotStatesData";
inline constexpr const char* kPlotStatesOverviewBox = "NetCDF4PlotStatesOverview";
inline constexpr const char* kPlotSettingsBox = "netCDF4Settings";
inline constexpr const char* kPlotCollIdKey = "PlotCollId";
// Appended directly to the user-data folder path, which has no trailing separator: the
// store lives beside that folder, in "user_data'hive_store".
inline constexpr const char* kPlotStoreFolderSuffix = "'hive_store/";

// A failure to open or read the plot-state store. The message says what failed and where.
class PlotStoreError : public std::runtime_error {
  public:
    explicit PlotStoreError(const std::string& message) : std::runtime_error(message) {}
};

// The store's folder for the given user-data folder ("<base>/user_data"):
// "<base>/user_data'hive_store/".
std::string plotStateStoreFolder(const std::string& userDataDir);

// Failures of writes that nobody waits for (a save of a plot state, the counter's update).
// The application routes them to its handler of uncaught asynchronous errors.
using PlotStoreErrorHandler = std::function<void(const std::string& message)>;

class PlotStateStore {
  public:
    PlotStateStore();
    ~PlotStateStore();
    PlotStateStore(const PlotStateStore&) = delete;
    PlotStateStore& operator=(const PlotStateStore&) = delete;

    // Sets the folder, registers the plot-state adapters and opens the three boxes, each
    // completely before the next; creates the folder and the box files when missing and cuts
    // off a damaged tail. Throws PlotStoreError, with every box closed again, when the folder
    // cannot be made, a box is locked by another process or a stored value does not decode,
    // or when the store is already open.
    void initStorage(const std::string& folder);
    bool isOpen() const;
    // Closes the three boxes and releases their locks.
    void close();

    // Reads "PlotCollId" (0 when absent), stores that value plus one and returns the value
    // read. Throws PlotStoreError when the store is not open or the stored value is no
    // integer; a failure to store the new value goes to the error handler.
    std::int64_t plotCollIdGenerator();

    // The open boxes; each throws PlotStoreError when the store is not open.
    store::Box& dataBox();
    store::Box& overviewBox();
    store::Box& settingsBox();

    void setErrorHandler(PlotStoreErrorHandler handler);
    void reportFailure(const std::string& message) const;

    // The box layer's rewrite policy, for boxes opened after the call.
    void setCompactionPolicy(store::CompactionPolicy policy);

  private:
    store::Box& openBox(const char* name);

    mutable std::mutex mutex_;
    std::unique_ptr<store::BoxStore> boxes_;
    store::CompactionPolicy policy_;
    PlotStoreErrorHandler errorHandler_;
};

// The store of the process, which start-up opens.
PlotStateStore& plotStateStore();
// initStorage and plotCollIdGenerator of the process's store.
void initStorage(const std::string& folder);
std::int64_t plotCollIdGenerator();

// Writes plot states and the overview of the plots opened per file in this run.
class PlotStateStorageManager {
  public:
    // Collection id and its plot ids, in the order first saved.
    using CollectionPlots = std::vector<std::pair<std::int64_t, IntSet>>;
    using Overview = std::map<std::string, CollectionPlots>;

    // Writes to the process's store.
    PlotStateStorageManager();
    explicit PlotStateStorageManager(PlotStateStore& store);

    // Saves the state under "<fileKey>-<collId>-<plotId>"; the first save of a plot id in
    // this run also stores the run's overview of the file (all its collections seen in this
    // run), replacing what an earlier run stored. Never throws: a failed write goes to the
    // store's error handler. The state is encoded as it is at the call.
    void savePlotState(const std::string& fileKey, std::int64_t collId, std::int64_t plotId,
                       const PlotState& state);

    static std::string formatKey(const std::string& fileKey, std::int64_t collId,
                                 std::int64_t plotId);

    // The overview of this run; it starts empty and is never read from the store.
    const Overview& overview() const { return overview_; }

  private:
    PlotStateStore& store_;
    Overview overview_;
};

}  // namespace netcdf4_agent
