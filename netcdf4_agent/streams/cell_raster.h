// A heatmap's meshes kept a second way for drawing: when they are the cells of a rectilinear
// grid (every cell one single-colour axis-aligned quad between shared column and row edges),
// one colour per cell and the edges (CellRaster, engine/plot_data.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "netcdf4_agent/engine/plot_data.h"

namespace netcdf4_agent {

class TriangleMesh;

// The raster of meshes that hold columns x rows cells in row-major order (the engine's order),
// or null when they are not such a grid: a cell off the shared edges, a cell of several
// colours, other triangles, edges that turn back (cells would overlap, and the meshes draw the
// later one on top), a released mesh or another number of cells.
std::shared_ptr<const CellRaster> cellRasterOf(const std::vector<std::shared_ptr<TriangleMesh>>& meshes,
                                               std::size_t columns, std::size_t rows);

}  // namespace netcdf4_agent
