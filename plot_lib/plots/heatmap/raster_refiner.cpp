#include "plot_lib/plots/heatmap/raster_refiner.h"

#include <malloc.h>

#include <algorithm>

#include <QThreadPool>

#include "netcdf4_agent/streams/message_port.h"

namespace vardelo::plot {

using netcdf4_agent::CellRaster;
using netcdf4_agent::HeatmapBlock;
using netcdf4_agent::UnitRegion;

namespace {

// Asked for around what is in view, so that a short pan still finds finer cells there.
constexpr double kMargin = 0.25;

UnitRegion widened(UnitRegion r) {
    const double w = (r.right - r.left) * kMargin, h = (r.bottom - r.top) * kMargin;
    return {std::max(0.0, r.left - w), std::max(0.0, r.top - h), std::min(1.0, r.right + w),
            std::min(1.0, r.bottom + h)};
}

// Whether the raster holds every data cell of the block.
bool covers(const CellRaster& r, const HeatmapBlock& b, std::int64_t nx, std::int64_t ny) {
    const auto f = static_cast<std::int64_t>(r.reduction);
    const auto row0 = static_cast<std::int64_t>(r.firstRow), col0 = static_cast<std::int64_t>(r.firstColumn);
    const std::int64_t row1 = std::min(ny, row0 + static_cast<std::int64_t>(r.rows) * f);
    const std::int64_t col1 = std::min(nx, col0 + static_cast<std::int64_t>(r.columns) * f);
    return row0 <= b.rowBegin && row1 >= b.rowEnd && col0 <= b.columnBegin && col1 >= b.columnEnd;
}

// Finer rasters are made on one thread of their own. On the shared pool each one was made on
// whichever thread was free, and glibc kept its tens of megabytes in that thread's arena after
// the view let it go: resident memory grew by a raster per pool thread over zoom cycles (386 MB
// over 16 cycles of the 7000 x 7000 image). One thread reuses the same arena's memory.
// A finer raster's memory goes back to the system once its last holder lets it go: glibc keeps
// freed blocks of that size in its heap otherwise, and the next raster is seldom the same size.
RasterRefiner::RasterRef trimmedWhenReleased(RasterRefiner::RasterRef raster) {
    if (!raster) return raster;
    const netcdf4_agent::CellRaster* cells = raster.get();
    return RasterRefiner::RasterRef(cells, [held = std::move(raster)](const netcdf4_agent::CellRaster*) mutable {
        held.reset();
        ::malloc_trim(0);
    });
}

QThreadPool& refinePool() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;  // lives as long as the program; its thread ends when idle
        p->setMaxThreadCount(1);
        return p;
    }();
    return *pool;
}

}  // namespace

RasterRefiner::RasterRefiner()
    : port_(std::make_unique<netcdf4_agent::ReceivePort<Answer>>([this](Answer a) { receive(std::move(a)); })) {}

RasterRefiner::~RasterRefiner() = default;

void RasterRefiner::setSource(std::shared_ptr<const void> owner, const netcdf4_agent::HeatMapItem* item) {
    if (item == item_ && owner == owner_) return;
    owner_ = std::move(owner);
    item_ = item;
    ++generation_;
    finer_.reset();
    running_ = false;
    asked_.reset();
    wanted_.reset();
}

void RasterRefiner::viewChanged(UnitRegion visible) {
    const CellRaster* whole = item_ ? item_->cellRaster.get() : nullptr;
    if (!whole || whole->reduction <= 1 || whole->cellBudget <= 0) {
        finer_.reset();
        wanted_.reset();
        return;
    }
    const HeatmapBlock block = netcdf4_agent::heatmapRegionBlock(*item_, visible, whole->cellBudget);
    if (block.empty()) return;
    if (block.reduction >= whole->reduction) {
        // The view shows as much of the grid as the whole raster holds: it is fine enough.
        finer_.reset();
        wanted_.reset();
        return;
    }
    // What is asked for reaches around the view, so it may be a little coarser than the view
    // alone would be: a finer raster as fine as that, holding every cell in view, serves.
    const UnitRegion region = widened(visible);
    const std::int64_t askedReduction =
        netcdf4_agent::heatmapRegionBlock(*item_, region, whole->cellBudget).reduction;
    const auto nx = static_cast<std::int64_t>(item_->size.width), ny = static_cast<std::int64_t>(item_->size.height);
    if (finer_ && finer_->reduction <= askedReduction && covers(*finer_, block, nx, ny)) {
        wanted_.reset();
        return;
    }
    if (running_) {
        if (asked_ != region) wanted_ = region;
        return;
    }
    start(region);
}

void RasterRefiner::start(UnitRegion region) {
    running_ = true;
    asked_ = region;
    wanted_.reset();
    ++requests_;
    auto send = port_->sendPort();
    const std::int64_t budget = item_->cellRaster->cellBudget;
    refinePool().start(
        [owner = owner_, item = item_, region, budget, generation = generation_, send] {
            RasterRef raster;
            try {
                raster = trimmedWhenReleased(netcdf4_agent::heatmapRegionRaster(*item, region, budget));
            } catch (...) {
                // Without memory for it the coarse raster stays.
            }
            send(Answer{generation, region, std::move(raster)});
        });
}

void RasterRefiner::receive(Answer answer) {
    if (answer.generation != generation_) return;  // made for a result no longer shown
    running_ = false;
    asked_.reset();
    if (answer.raster) finer_ = std::move(answer.raster);  // the last one goes
    if (wanted_ && *wanted_ != answer.region) {
        const UnitRegion next = *wanted_;
        start(next);
    }
    if (arrived_) arrived_();
}

}  // namespace vardelo::plot
