// The developer log of the array layer: one sink, standard error by default.
#include "quvo/bindings.h"

#include <iostream>
#include <mutex>

namespace quvo {
namespace {

// Passes each message to one process-wide sink, or to standard error while none is set. Mutex and
// sink are function-local statics, built on first use, so logging also works during static
// initialisation elsewhere.
std::mutex& sinkMutex() {
    static std::mutex m;
    return m;
}

DeveloperLogSink& sink() {
    static DeveloperLogSink s;
    return s;
}

}  // namespace

void setDeveloperLogSink(DeveloperLogSink s) {
    std::lock_guard lock(sinkMutex());
    sink() = std::move(s);
}

void developerLog(std::string_view text, std::string_view name, int level) {
    DeveloperLogSink current;
    {
        // The sink is copied under the lock and called after its release, so it may itself log or
        // replace the sink without deadlock.
        std::lock_guard lock(sinkMutex());
        current = sink();
    }
    if (current) {
        current(text, name, level);
        return;
    }
    std::cerr << '[' << name << ':' << level << "] " << text << std::endl;
}

void logError(std::string_view operation, std::string_view error) {
    developerLog("Error during " + std::string(operation) + ": " + std::string(error), "quvo",
                 1000);
}

}  // namespace quvo
