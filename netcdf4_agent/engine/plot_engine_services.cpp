#include "netcdf4_agent/engine/plot_engine_services.h"

#include <memory>

#include "netcdf4_agent/engine/cache_manager.h"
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
    return services;
}

NetCDF4EngineCommunicator& netCDF4EngineCommunicator() {
    static NetCDF4EngineCommunicator communicator(makePlotEngineServices);
    return communicator;
}

}  // namespace netcdf4_agent
