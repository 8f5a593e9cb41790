#pragma once

#include <optional>
#include <string>

#include "vardelo_logger/clock.h"
#include "vardelo_logger/level.h"

namespace vardelo::log {

// One record of the hierarchical logger.
struct LogRecord {
    Level level;
    std::string message;
    std::string loggerName;
    TimePoint time;
    std::optional<std::string> error;
    std::optional<std::string> stackTrace;
};

}  // namespace vardelo::log
