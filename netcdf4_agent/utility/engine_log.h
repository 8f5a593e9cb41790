// The plot engine's named logger "netcdf4_agent", one for both threads. It is a logger of the
// record log, so the worker's records reach the record log once its forwarding is set up.
#pragma once

#include "vardelo_logger/logger.h"

namespace netcdf4_agent {

inline constexpr const char* kEngineLoggerName = "netcdf4_agent";

vardelo::log::Logger& engineLogger();

// Short form for the engine's own units.
inline vardelo::log::Logger& log() { return engineLogger(); }

}  // namespace netcdf4_agent
