#pragma once

#include <functional>
#include <string>

// The "hdf5" logger. Records go to a sink that the application may replace (the plot worker
// forwards them to its record log); by default they go to spdlog's logger "hdf5".
namespace h5::log {

enum class Level : int { fine = 500, info = 800, warning = 900, severe = 1000 };

inline constexpr const char* kLoggerName = "hdf5";

using Sink = std::function<void(Level level, const std::string& message)>;

// Replaces the sink for every thread; an empty sink restores the default one.
void setSink(Sink sink);

// Records below the threshold are dropped before they reach the sink (default: warning).
void setThreshold(Level level);
Level threshold();

bool enabled(Level level);
void write(Level level, const std::string& message);

inline void fine(const std::string& m) { write(Level::fine, m); }
inline void info(const std::string& m) { write(Level::info, m); }
inline void warning(const std::string& m) { write(Level::warning, m); }
inline void severe(const std::string& m) { write(Level::severe, m); }

}  // namespace h5::log
