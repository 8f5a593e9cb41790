// The UI-side end of the plot worker's channel.
#pragma once

#include <cstdint>

#include "netcdf4_agent/engine/plot_worker.h"

namespace vardelo::log {
class VardeloLogger;
}

namespace netcdf4_agent {

class NetCDF4EngineCommunicator {
public:
    // Starts the worker; sets the root log level to warning and, when logging is given and
    // its record log is set up, forwards the worker's records to it (the first message the
    // worker gets). onStuck: see PlotWorker.
    explicit NetCDF4EngineCommunicator(PlotEngineServicesFactory makeServices, std::function<void()> onStuck = {},
                                       vardelo::log::VardeloLogger* logging = nullptr);

    // None of these block; messages reach the worker in call order.
    void requestStream(GraphInitRequest request);
    void requestCompute(GraphUpdateStateRequest request);
    void requestContent(GraphContentRequest request);
    void requestMetadata(GraphMetadataRequest request);
    void disposeStream(std::int64_t plotId);
    // The plots of a screen that was left wait outside the queue; those of the screen in front
    // are computed first.
    void parkPlots(std::vector<std::int64_t> plotIds);
    void bringPlotsToFront(std::vector<std::int64_t> plotIds);

private:
    PlotWorker worker_;
};

}  // namespace netcdf4_agent
