#pragma once

#include <chrono>
#include <functional>

namespace vardelo::log {

using TimePoint = std::chrono::system_clock::time_point;

// Source of "now" for the log writers; tests hand in a clock they move themselves.
using Clock = std::function<TimePoint()>;

inline Clock systemClock() {
    return [] { return std::chrono::system_clock::now(); };
}

}  // namespace vardelo::log
