// Two-dimensional results as heatmaps: cell edges, the colour of every cell from the plot's
// colour stops, the cells as triangle patches with 16-bit indices, and the value histogram of
// the colour bar. Correlations of 2-D data only describe their three axes.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include <quvo/ndarray.h>

#include "netcdf4_agent/data_structures/plot_state.h"
#include "netcdf4_agent/engine/plot_data.h"
#include "netcdf4_agent/engine/raw_data.h"

namespace netcdf4_agent {

inline constexpr std::uint32_t kOpaqueBlack = 0xFF000000u;
// NaN and masked (fill) values: no colour, so the view's background shows. Black would read
// as the lowest value of the usual colour maps, which start at black.
inline constexpr std::uint32_t kNoValueColor = 0x00000000u;

// n + 1 edges halfway between the coordinates, the outer ones half a spacing outside;
// c - 0.5 and c + 0.5 for a single coordinate. A NaN coordinate's cell has no height: the
// others are laid out without it. Throws EngineError for no coordinate.
std::vector<double> computeCellEdges(std::span<const double> coords);
quvo::ndarray computeCellEdges(const quvo::ndarray& coords);

// The colour range of the values: (0, 1) when it is not finite, lo - 1 .. hi + 1 for a
// single value.
std::pair<double, double> getAxisLimits(const quvo::ndarray& values);
// The NaN-ignoring range of cell edges, unadjusted.
std::pair<double, double> getAxisLimitsReg(std::span<const double> edges);

// The stops of colorInfo moved from 0..1 onto min..max, sorted by value.
std::vector<ValueColorStop> generateColorMaping(const LimitSelectionWithColorInfo& colorInfo,
                                                std::pair<double, double> maxMin);

// The colour of a value: kNoValueColor for NaN, black for infinity, the outer stops' colours
// outside them,
// the per-channel linear blend between neighbouring stops. Black without stops.
std::uint32_t data2color(std::span<const ValueColorStop> stops, double value);

// The patches of one conversion. Each patch is allocated at its final size: full patches of
// 16384 cells, the last one exactly as large as the cells that remain.
class VertexPatchManager {
  public:
    explicit VertexPatchManager(std::int64_t totalCells);

    // Appends the next patch unless every cell already has its place.
    void _allocateNextPatch();

    std::int64_t totalCells;
    std::vector<VertexPatchDataRaw> patches;
    std::int64_t cellsInPatch = 0;  // cells written into the last patch
};

// Cells a heatmap's raster holds at most, about the pixels of a large screen: finer data is
// reduced to it while the raster is made (4 bytes a cell, 32 MiB).
inline constexpr std::int64_t kHeatmapCellBudget = std::int64_t{1} << 23;
// Cells of a grid that only triangles can draw (its edges turn back), 60 bytes each.
inline constexpr std::int64_t kHeatmapPatchCellLimit = std::int64_t{1} << 22;

// How the cells of a heatmap are carried: as a raster for every grid whose edges run one way
// (patches only for the others), or always as vertex patches.
enum class HeatmapCells { automatic, vertexPatches };

// One heatmap of x (nx), y (ny) and values with ny rows of nx values (rows beyond ny are not
// drawn: the y half of a 2-D spectrum). Throws for missing or ill-fitting arrays, and with a
// message saying why for a grid beyond what can be drawn.
HeatMapItemRaw convertRawData2Heatmap(const RawData& rawData, const PlotState& plotState,
                                      HeatmapCells cells = HeatmapCells::automatic,
                                      std::int64_t cellBudget = kHeatmapCellBudget);

// The side of the square blocks of cells that one raster cell covers when nx x ny cells are
// drawn within cellBudget cells: 1 when they fit.
std::int64_t heatmapReduction(std::int64_t nx, std::int64_t ny, std::int64_t cellBudget);

// An area of the unit square the cells are drawn in: u from the left, v from the top.
struct UnitRegion {
    double left = 0.0;
    double top = 0.0;
    double right = 1.0;
    double bottom = 1.0;
    friend bool operator==(const UnitRegion&, const UnitRegion&) = default;
};

// The data cells of a heatmap item that reach into a region: rows [rowBegin, rowEnd) and
// columns [columnBegin, columnEnd), widened to whole blocks of the reduction that keeps them
// within cellBudget. Empty (no rows) when no cell reaches into it.
struct HeatmapBlock {
    std::int64_t rowBegin = 0, rowEnd = 0, columnBegin = 0, columnEnd = 0;
    std::int64_t reduction = 1;
    bool empty() const { return rowEnd <= rowBegin || columnEnd <= columnBegin; }
};
HeatmapBlock heatmapRegionBlock(const HeatMapItem& item, UnitRegion region, std::int64_t cellBudget);

// The raster of the item's cells that reach into region, made as the whole grid's raster is
// (blocks aligned to the grid, each keeping its most extreme value, the item's colours), so
// that a zoomed-in view can show them finer than the whole grid's reduced raster. Null when no
// cell reaches into it or the item carries no colouring (patches only). Reads the item's
// edges, values and colouring, never its meshes or raster, so it may run beside the UI thread.
std::shared_ptr<const CellRaster> heatmapRegionRaster(const HeatMapItem& item, UnitRegion region,
                                                      std::int64_t cellBudget);

// The three axes of the first item of a 2-D correlation.
Scatter3D convertRawData2scatter3D(const std::vector<RawData>& rawData, const PlotState& plotState);

}  // namespace netcdf4_agent
