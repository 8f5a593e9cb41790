/*
 * Keeps a process-wide tree of named loggers and passes their records to listeners. log checks the
 * effective level, stamps the time and offers the record to the calling thread's worker
 * forwarding; if that does not take it, publish calls the listeners of this logger and then of
 * each ancestor up to the root. The registry's one mutex guards the tree, levels, clock and
 * listener lists, but is released before listeners run.
 */
#include "vardelo_logger/logger.h"

#include <atomic>
#include <map>
#include <mutex>

#include "vardelo_logger/log2file.h"

namespace vardelo::log {

class LoggerRegistry {
public:
    static LoggerRegistry& instance() {
        // Never destroyed: loggers are used until the very end of the process.
        static auto* registry = new LoggerRegistry();
        return *registry;
    }

    // Recursive because get calls itself for the parent while holding the lock.
    std::recursive_mutex mutex;
    // Holding the loggers by pointer, with no removal, keeps the references handed out by get
    // valid.
    std::map<std::string, std::unique_ptr<Logger>> loggers;
    Logger* root = nullptr;
    bool hierarchical = false;
    Clock clock = systemClock();
    // Starts at 1, so 0, which Log2File holds before it subscribes, is not a first id.
    std::atomic<Logger::SubscriptionId> nextId{1};

    Logger& get(const std::string& name) {
        std::lock_guard lock(mutex);
        if (name.empty()) return rootLocked();
        auto it = loggers.find(name);
        if (it != loggers.end()) return *it->second;
        auto dot = name.rfind('.');
        // Creates missing ancestors first: "a.b.c" makes "a", then "a.b". A name such as ".a" has
        // an empty prefix and hangs directly under the root.
        Logger& parent = dot == std::string::npos ? rootLocked() : get(name.substr(0, dot));
        auto logger = std::unique_ptr<Logger>(new Logger(name, &parent));
        Logger& ref = *logger;
        loggers.emplace(name, std::move(logger));
        return ref;
    }

private:
    Logger& rootLocked() {
        if (!root) {
            auto logger = std::unique_ptr<Logger>(new Logger("", nullptr));
            logger->level_ = Level::INFO;
            root = logger.get();
            loggers.emplace("", std::move(logger));
        }
        return *root;
    }
};

Logger::Logger(std::string name, Logger* parent) : name_(std::move(name)), parent_(parent) {}

Logger& Logger::root() { return LoggerRegistry::instance().get(""); }
Logger& Logger::get(const std::string& name) { return LoggerRegistry::instance().get(name); }

void Logger::setHierarchicalLoggingEnabled(bool enabled) {
    auto& r = LoggerRegistry::instance();
    std::lock_guard lock(r.mutex);
    r.hierarchical = enabled;
}

bool Logger::hierarchicalLoggingEnabled() {
    auto& r = LoggerRegistry::instance();
    std::lock_guard lock(r.mutex);
    return r.hierarchical;
}

void Logger::setClock(Clock clock) {
    auto& r = LoggerRegistry::instance();
    std::lock_guard lock(r.mutex);
    // An empty function would throw when log calls it, so it selects the system clock instead.
    r.clock = clock ? std::move(clock) : systemClock();
}

void Logger::setLevel(std::optional<Level> level) {
    auto& r = LoggerRegistry::instance();
    std::lock_guard lock(r.mutex);
    // level() dereferences the root's level without a check, so it must never be cleared.
    if (!parent_ && !level) return;  // the root always has a level
    level_ = std::move(level);
}

std::optional<Level> Logger::ownLevel() const {
    std::lock_guard lock(LoggerRegistry::instance().mutex);
    return level_;
}

Level Logger::level() const {
    auto& r = LoggerRegistry::instance();
    std::lock_guard lock(r.mutex);
    // Levels set on other loggers are stored but have no effect until hierarchical logging is on.
    if (!r.hierarchical) return r.root ? *r.root->level_ : Level::INFO;
    const Logger* l = this;
    while (l && !l->level_) l = l->parent_;
    return l ? *l->level_ : Level::INFO;
}

bool Logger::isLoggable(const Level& level) const { return level.value >= this->level().value; }

void Logger::log(const Level& level, const std::string& message, std::optional<std::string> error,
                 std::optional<std::string> stackTrace) {
    // The only level check on the way to listeners; ancestors do not filter again. It also comes
    // before forwarding, so with the root at WARNING a worker that asked for FINE still gets no
    // INFO records.
    if (!isLoggable(level)) return;
    TimePoint now;
    {
        auto& r = LoggerRegistry::instance();
        std::lock_guard lock(r.mutex);
        now = r.clock();
    }
    LogRecord record{level, message, name_, now, std::move(error), std::move(stackTrace)};
    if (WorkerLogForwarding::forward(record)) return;
    publish(record);
}

void Logger::publish(const LogRecord& record) {
    for (Logger* l = this; l; l = l->parent_) {
        // Calling from a copy, without the lock, lets a listener log, subscribe or cancel; the
        // shared pointers keep one alive if it is cancelled during the round.
        std::vector<std::shared_ptr<Listener>> listeners;
        {
            std::lock_guard lock(LoggerRegistry::instance().mutex);
            for (auto& [id, listener] : l->listeners_) listeners.push_back(listener);
        }
        for (auto& listener : listeners) (*listener)(record);
    }
}

Logger::SubscriptionId Logger::onRecord(Listener listener) {
    auto& r = LoggerRegistry::instance();
    std::lock_guard lock(r.mutex);
    auto id = r.nextId++;
    listeners_.emplace_back(id, std::make_shared<Listener>(std::move(listener)));
    return id;
}

void Logger::cancel(SubscriptionId id) {
    std::lock_guard lock(LoggerRegistry::instance().mutex);
    // Searches this logger's list only, so cancel must be called on the logger that gave the id;
    // an unknown id changes nothing.
    std::erase_if(listeners_, [id](const auto& entry) { return entry.first == id; });
}

Logger& recordLogger() { return Logger::get("vardelo"); }

}  // namespace vardelo::log
