/*
 * Turns calls from the UI side into messages for the plot worker and posts them through worker_.
 * The request methods log what is asked for and move the request on, while the two queue methods
 * wrap their plot ids in a GraphQueueRequest. No result comes back through these calls, which
 * return nothing.
 */
#include "netcdf4_agent/engine/communicator.h"

#include "netcdf4_agent/utility/engine_log.h"
#include "vardelo_logger/logger.h"
#include "vardelo_logger/vardelo_logger.h"

namespace netcdf4_agent {

// The comma expression in the initializer of worker_ writes the log line before the worker is
// constructed, which a statement in the body would be too late for.
NetCDF4EngineCommunicator::NetCDF4EngineCommunicator(PlotEngineServicesFactory makeServices,
                                                     std::function<void()> onStuck,
                                                     vardelo::log::VardeloLogger* logging)
    : worker_((log().info("The plot engine communicator starts on the UI thread"), std::move(makeServices)),
              std::move(onStuck)) {
    vardelo::log::Logger::root().setLevel(vardelo::log::Level::WARNING);
    if (!logging) return;
    if (auto request = logging->addWorkerLogger()) worker_.post(std::move(*request));
}

void NetCDF4EngineCommunicator::requestStream(GraphInitRequest request) {
    log().info("Requesting stream for plot " + std::to_string(request.plotId));
    worker_.post(std::move(request));
}

void NetCDF4EngineCommunicator::requestCompute(GraphUpdateStateRequest request) {
    log().info("Requesting compute for plot " + std::to_string(request.plotId));
    worker_.post(std::move(request));
}

void NetCDF4EngineCommunicator::requestContent(GraphContentRequest request) {
    // The path is read for the log before the move below, which may leave filePath empty.
    log().info("Requesting content for file " + request.filePath);
    worker_.post(std::move(request));
}

void NetCDF4EngineCommunicator::requestMetadata(GraphMetadataRequest request) {
    log().info("Requesting metadata for file " + request.filePath);
    worker_.post(std::move(request));
}

void NetCDF4EngineCommunicator::disposeStream(std::int64_t plotId) {
    log().info("Disposing plot " + std::to_string(plotId));
    worker_.post(GraphDisposeRequest{plotId});
}

void NetCDF4EngineCommunicator::parkPlots(std::vector<std::int64_t> plotIds) {
    // An empty list names no plot to park, so no message is posted.
    if (plotIds.empty()) return;
    worker_.post(GraphQueueRequest{GraphQueueRequest::Action::park, std::move(plotIds)});
}

void NetCDF4EngineCommunicator::bringPlotsToFront(std::vector<std::int64_t> plotIds) {
    if (plotIds.empty()) return;
    worker_.post(GraphQueueRequest{GraphQueueRequest::Action::front, std::move(plotIds)});
}

}  // namespace netcdf4_agent
