#include "netcdf4_agent/engine/plot_engine_services.h"

#include <atomic>
#include <memory>
#include <mutex>

#include "bindings/h5_bindings.h"
#include "netcdf4_agent/engine/cache_manager.h"
#include "netcdf4_agent/engine/engine_warm_up.h"
#include "netcdf4_agent/engine/plot_computation.h"

namespace netcdf4_agent {

PlotEngineServices makePlotEngineServices() {
    auto cache = std::make_shared<CacheManager>();
    PlotEngineServices services;
    services.generatePlotData = [cache](std::int64_t plotId, PlotState& state) {
        return generatePlotData(plotId, state, *cache);
    };
    services.getUpdatedDatasetPlotIds = [cache] { return cache->getUpdatedDatasetPlotIds(); };
    services.removePlotId = [cache](std::int64_t plotId) { cache->removePlotId(plotId); };
    // A second open of a file that the cache holds shares the library's view of it: one that
    // was written again since is opened afresh first, so the listing and the summary see it.
    services.getPlotItems = [cache](const std::string& filePath) {
        cache->reopenIfWrittenAgain(filePath);
        return readPlotItems(filePath);
    };
    services.getMetaData = [cache](const std::string& filePath) {
        cache->reopenIfWrittenAgain(filePath);
        return getHDF5MetaData(filePath);
    };
    return services;
}

void openTheHdf5Library() {
    // Once: the library's start-up is not safe beside other calls into it, and a second
    // caller waits for the first instead of starting it again.
    static std::once_flag opened;
    std::call_once(opened, [] {
        try {
            h5::HDF5Bindings::instance();
        } catch (...) {
            // No library: the worker reports that itself with every request.
        }
    });
}

namespace {

// The HDF5 library ends itself when the process exits, in the reverse order of start-ups.
// Started before the worker (here, or earlier by the start-up's load), it ends only after the
// worker has stopped and closed its files; started first by the worker, it would end under a
// worker still reading.
bool openHdf5BeforeTheWorker() {
    openTheHdf5Library();
    return true;
}

}  // namespace

namespace {
vardelo::log::VardeloLogger* loggingInUse = nullptr;
std::atomic<bool> warmUpAsked{false};

// The process's worker: its warm-up when start-up asked for one before the worker began.
PlotEngineServices makeProcessServices() {
    PlotEngineServices services = makePlotEngineServices();
    if (warmUpAsked.load()) services.warmUp = std::make_shared<PlotEngineWarmUp>();
    return services;
}
}  // namespace

void warmUpTheProcessWorker() { warmUpAsked.store(true); }

void useLoggingFacility(vardelo::log::VardeloLogger* logging) { loggingInUse = logging; }

NetCDF4EngineCommunicator& netCDF4EngineCommunicator() {
    [[maybe_unused]] static const bool hdf5Opened = openHdf5BeforeTheWorker();
    // Ended with the process, after main: a worker still inside a long read would otherwise
    // keep the program from ending, or run on while the HDF5 library shuts down under it. Its
    // files are only read; the program's own stores are written and closed before main ends.
    static NetCDF4EngineCommunicator communicator(makeProcessServices, endProcessWithExitStatus, loggingInUse);
    keepExitStatus();
    return communicator;
}

}  // namespace netcdf4_agent
