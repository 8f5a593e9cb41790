// The worker's real services: the data cache, the plot computation and variable discovery.
#pragma once

#include "netcdf4_agent/engine/communicator.h"

namespace netcdf4_agent {

// Made on the worker thread; the cache it creates lives there for the worker's life.
PlotEngineServices makePlotEngineServices();

// Loads and opens the HDF5 library, once for the process (through the calling thread's
// binding); a call while another thread does it waits for that one.
void openTheHdf5Library();

// The process-wide communicator; the first use starts the worker, whose records go to the
// logging facility in use then (see useLoggingFacility).
NetCDF4EngineCommunicator& netCDF4EngineCommunicator();

// The process's worker, started after this call, first does its warm-up (PlotEngineWarmUp):
// asked by the program's start-up, which starts the worker before the first file.
void warmUpTheProcessWorker();

// The program's logging facility, put in place by its start-up before any plot (none: the
// worker's records stay on its own stream); it outlives its use or is replaced first.
void useLoggingFacility(vardelo::log::VardeloLogger* logging);

}  // namespace netcdf4_agent
