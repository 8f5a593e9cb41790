// The plot engine's named logger "netcdf4_agent", made on first use.
#pragma once

#include <memory>

#include <spdlog/spdlog.h>

namespace netcdf4_agent {

inline constexpr const char* kEngineLoggerName = "netcdf4_agent";

// The registered logger of that name; a console logger when nobody registered one first.
std::shared_ptr<spdlog::logger> engineLogger();

}  // namespace netcdf4_agent
