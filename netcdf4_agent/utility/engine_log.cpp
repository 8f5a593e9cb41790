#include "netcdf4_agent/utility/engine_log.h"

#include <spdlog/sinks/stdout_color_sinks.h>

namespace netcdf4_agent {

std::shared_ptr<spdlog::logger> engineLogger() {
    if (auto existing = spdlog::get(kEngineLoggerName)) return existing;
    try {
        return spdlog::stdout_color_mt(kEngineLoggerName);
    } catch (const spdlog::spdlog_ex&) {
        // Another thread registered it in between.
        return spdlog::get(kEngineLoggerName);
    }
}

}  // namespace netcdf4_agent
