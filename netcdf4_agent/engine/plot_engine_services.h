// The worker's real services: the data cache, the plot computation and variable discovery.
#pragma once

#include "netcdf4_agent/engine/communicator.h"

namespace netcdf4_agent {

// Made on the worker thread; the cache it creates lives there for the worker's life.
PlotEngineServices makePlotEngineServices();

// The process-wide communicator; the first use starts the worker.
NetCDF4EngineCommunicator& netCDF4EngineCommunicator();

}  // namespace netcdf4_agent
