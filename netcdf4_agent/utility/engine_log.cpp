/*
 * Fetches the plot engine's logger by its name on every call; no reference is cached here.
 */
#include "netcdf4_agent/utility/engine_log.h"

namespace netcdf4_agent {

vardelo::log::Logger& engineLogger() { return vardelo::log::Logger::get(kEngineLoggerName); }

}  // namespace netcdf4_agent
