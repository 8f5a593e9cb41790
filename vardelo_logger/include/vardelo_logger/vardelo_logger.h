#pragma once

#include <QDir>
#include <memory>
#include <optional>

#include "vardelo_logger/log2file.h"

namespace vardelo::log {

// The process's one logging facility. Reaching it sets the root level to WARNING.
class VardeloLogger {
public:
    static VardeloLogger& instance();

    // Starts the record log in the given folder.
    void initLog2File(const QDir& folder, Clock clock = systemClock());
    // None until initLog2File has run.
    std::optional<WorkerLogsRequest> addWorkerLogger();
    Log2File* writer() const { return writer_.get(); }
    // Writes what is still buffered and stops the writer (at the end of the run).
    void shutdown();

private:
    VardeloLogger() = default;
    std::unique_ptr<Log2File> writer_;
};

}  // namespace vardelo::log
