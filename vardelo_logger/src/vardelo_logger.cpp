/*
 * Owns the optional file writer and gives workers a port into it with the root level of that
 * moment; without a writer there is no request.
 */
#include "vardelo_logger/vardelo_logger.h"

namespace vardelo::log {

VardeloLogger::VardeloLogger() { Logger::root().setLevel(Level::WARNING); }

void VardeloLogger::initLog2File(const QDir& folder, Clock clock) {
    writer_ = std::make_unique<Log2File>(folder, std::move(clock));
}

std::optional<WorkerLogsRequest> VardeloLogger::addWorkerLogger() {
    if (!writer_) return std::nullopt;
    return WorkerLogsRequest{Logger::root().level(), writer_->addWorkerLogger()};
}

void VardeloLogger::shutdown() { writer_.reset(); }

}  // namespace vardelo::log
