// A heatmap whose grid the worker reduced to its cell budget is made finer again where the
// user zooms in: the part of the grid in view is asked for at the finer reduction it now
// needs (within the same budget) off the UI thread, and shown over the whole grid's coarse
// raster once it arrives. One finer raster at a time: a new one replaces the last, and zooming
// back out to the whole grid drops it. Without widgets.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "netcdf4_agent/engine/heatmap_data.h"
#include "netcdf4_agent/engine/plot_data.h"

namespace netcdf4_agent {
template <class T>
class ReceivePort;
}

namespace vardelo::plot {

class RasterRefiner {
  public:
    using RasterRef = std::shared_ptr<const netcdf4_agent::CellRaster>;

    RasterRefiner();
    ~RasterRefiner();
    RasterRefiner(const RasterRefiner&) = delete;
    RasterRefiner& operator=(const RasterRefiner&) = delete;

    // Called on the UI thread when a finer raster arrived.
    void setArrived(std::function<void()> arrived) { arrived_ = std::move(arrived); }
    // A new result: its item is the grid refined from now on (owner keeps it alive). Drops the
    // finer raster of the last one; an answer still on its way for it is not shown.
    void setSource(std::shared_ptr<const void> owner, const netcdf4_agent::HeatMapItem* item);
    // The part of the unit square the view shows now.
    void viewChanged(netcdf4_agent::UnitRegion visible);

    // The finer raster to lay over the coarse one, or null.
    const RasterRef& finer() const { return finer_; }
    bool isWaiting() const { return running_; }
    int requestsSent() const { return requests_; }

  private:
    struct Answer {
        std::uint64_t generation = 0;
        netcdf4_agent::UnitRegion region;
        RasterRef raster;
    };
    void start(netcdf4_agent::UnitRegion region);
    void receive(Answer answer);

    std::function<void()> arrived_;
    std::shared_ptr<const void> owner_;
    const netcdf4_agent::HeatMapItem* item_ = nullptr;
    std::uint64_t generation_ = 0;
    RasterRef finer_;
    bool running_ = false;
    std::optional<netcdf4_agent::UnitRegion> asked_;   // what the job on its way makes
    std::optional<netcdf4_agent::UnitRegion> wanted_;  // what the view needs next
    int requests_ = 0;
    std::unique_ptr<netcdf4_agent::ReceivePort<Answer>> port_;
};

}  // namespace vardelo::plot
