#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>
#include <string>

#include "vardelo_logger/log_record.h"

namespace vardelo::log {

class LogSendPort;

// Named loggers whose records bubble up to the root logger ("" is the root). Names are
// dotted: "a.b" has the parent "a". Loggers live for the whole process.
class Logger {
public:
    using Listener = std::function<void(const LogRecord&)>;
    using SubscriptionId = std::uint64_t;

    static Logger& root();
    static Logger& get(const std::string& name);

    // With hierarchical logging off, only the root's level counts.
    static void setHierarchicalLoggingEnabled(bool enabled);
    static bool hierarchicalLoggingEnabled();

    // Clock for record times (tests only); the system clock otherwise.
    static void setClock(Clock clock);

    const std::string& name() const { return name_; }
    Logger* parent() const { return parent_; }

    // Own level; none means the parent's level applies.
    void setLevel(std::optional<Level> level);
    std::optional<Level> ownLevel() const;
    Level level() const;
    bool isLoggable(const Level& level) const;

    void log(const Level& level, const std::string& message,
             std::optional<std::string> error = std::nullopt,
             std::optional<std::string> stackTrace = std::nullopt);
    void fine(const std::string& message) { log(Level::FINE, message); }
    void info(const std::string& message) { log(Level::INFO, message); }
    void warning(const std::string& message, std::optional<std::string> error = std::nullopt,
                 std::optional<std::string> stackTrace = std::nullopt) {
        log(Level::WARNING, message, std::move(error), std::move(stackTrace));
    }
    void severe(const std::string& message, std::optional<std::string> error = std::nullopt,
                std::optional<std::string> stackTrace = std::nullopt) {
        log(Level::SEVERE, message, std::move(error), std::move(stackTrace));
    }

    // The record stream of this logger: its own records and those of its descendants.
    SubscriptionId onRecord(Listener listener);
    void cancel(SubscriptionId id);

    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

private:
    Logger(std::string name, Logger* parent);
    void publish(const LogRecord& record);

    friend class LoggerRegistry;
    friend class WorkerLogForwarding;

    std::string name_;
    Logger* parent_;
    std::optional<Level> level_;
    std::vector<std::pair<SubscriptionId, std::shared_ptr<Listener>>> listeners_;
};

// The application's own named logger "vardelo".
Logger& recordLogger();

}  // namespace vardelo::log
