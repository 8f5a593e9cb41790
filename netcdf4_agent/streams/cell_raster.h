// A heatmap's meshes kept a second way for drawing: when they are the cells of a rectilinear
// grid (every cell one single-colour axis-aligned quad between shared column and row edges, as
// the engine makes them), one colour per cell and the edges. That is 4 bytes a cell beside the
// meshes' 60, and drawing it costs what the shown pixels cost, not what the cells cost.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace netcdf4_agent {

class TriangleMesh;

struct CellRaster {
    std::size_t columns = 0;
    std::size_t rows = 0;
    std::vector<float> xs;  // columns + 1 edges in the unit square, from the left
    std::vector<float> ys;  // rows + 1 edges from the top: cell row i lies between ys[i] and ys[i + 1]
    std::vector<std::uint32_t> colors;  // premultiplied ARGB, row-major: columns * i + j
};

// Premultiplied from straight ARGB.
inline std::uint32_t premultipliedArgb(std::uint32_t argb) {
    const std::uint32_t a = argb >> 24;
    if (a == 255) return argb;
    if (a == 0) return 0;
    auto mul = [a](std::uint32_t c) { return (c * a + 127) / 255; };
    return (a << 24) | (mul((argb >> 16) & 0xFF) << 16) | (mul((argb >> 8) & 0xFF) << 8) | mul(argb & 0xFF);
}

// The raster of meshes that hold columns x rows cells in row-major order (the engine's order),
// or null when they are not such a grid: a cell off the shared edges, a cell of several
// colours, other triangles, edges that turn back (cells would overlap, and the meshes draw the
// later one on top), a released mesh or another number of cells.
std::shared_ptr<const CellRaster> cellRasterOf(const std::vector<std::shared_ptr<TriangleMesh>>& meshes,
                                               std::size_t columns, std::size_t rows);

}  // namespace netcdf4_agent
