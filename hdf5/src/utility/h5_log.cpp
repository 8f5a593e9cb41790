/*
 * Drops records below a shared threshold and hands the rest to the application's sink, or to a
 * spdlog logger when none is set. The state sits in function-local statics built on first use, so
 * static initialisers elsewhere may log already. A mutex guards the sink and the threshold is
 * atomic, so both may change while other threads write.
 */
#include "utility/h5_log.h"

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace h5::log {
namespace {

std::mutex& sinkMutex() {
    static std::mutex m;
    return m;
}

std::shared_ptr<Sink>& sinkSlot() {
    static std::shared_ptr<Sink> slot;
    return slot;
}

std::atomic<int>& thresholdValue() {
    static std::atomic<int> value{static_cast<int>(Level::warning)};
    return value;
}

std::shared_ptr<spdlog::logger> defaultLogger() {
    static std::shared_ptr<spdlog::logger> logger = [] {
        auto existing = spdlog::get(kLoggerName);
        if (existing) return existing;
        auto made = spdlog::stderr_color_mt(kLoggerName);
        // Lets everything through, as write has already applied the threshold. A logger registered
        // earlier under this name keeps its own level.
        made->set_level(spdlog::level::trace);
        return made;
    }();
    return logger;
}

spdlog::level::level_enum toSpdlog(Level level) {
    switch (level) {
    case Level::fine: return spdlog::level::debug;
    case Level::info: return spdlog::level::info;
    case Level::warning: return spdlog::level::warn;
    case Level::severe: return spdlog::level::err;
    }
    return spdlog::level::err;
}

}  // namespace

void setSink(Sink sink) {
    std::lock_guard lock(sinkMutex());
    sinkSlot() = sink ? std::make_shared<Sink>(std::move(sink)) : nullptr;
}

void setThreshold(Level level) { thresholdValue().store(static_cast<int>(level)); }

Level threshold() { return static_cast<Level>(thresholdValue().load()); }

bool enabled(Level level) { return static_cast<int>(level) >= thresholdValue().load(); }

void write(Level level, const std::string& message) {
    if (!enabled(level)) return;
    std::shared_ptr<Sink> sink;
    {
        std::lock_guard lock(sinkMutex());
        // Copies the pointer so that the sink runs outside the lock: it may call setSink without
        // deadlock, and a replaced sink lives until its running calls return.
        sink = sinkSlot();
    }
    if (sink) {
        (*sink)(level, message);
        return;
    }
    // The "{}" keeps braces in the message from being read as format fields.
    defaultLogger()->log(toSpdlog(level), "{}", message);
}

}  // namespace h5::log
