#pragma once

#include <QDir>
#include <memory>
#include <optional>

#include "vardelo_logger/log2file.h"

namespace vardelo::log {

// The program's logging facility (the start-up makes it, a test its own): the record log's
// writer and the port handed to worker threads. Making it sets the root level to WARNING.
class VardeloLogger {
public:
    VardeloLogger();
    VardeloLogger(const VardeloLogger&) = delete;
    VardeloLogger& operator=(const VardeloLogger&) = delete;

    // Starts the record log in the given folder.
    void initLog2File(const QDir& folder, Clock clock = systemClock());
    // None until initLog2File has run.
    std::optional<WorkerLogsRequest> addWorkerLogger();
    Log2File* writer() const { return writer_.get(); }
    // Writes what is still buffered and stops the writer (at the end of the run).
    void shutdown();

private:
    std::unique_ptr<Log2File> writer_;
};

}  // namespace vardelo::log
