/*
 * Reduces the meshes of a heatmap to column edges, row edges and one colour per cell, or gives
 * null once they prove not to be a plain grid. Cheap count checks come first, then the edges are
 * read from the first row and first column of cells, and last the cells are compared with those
 * edges while their colours are stored. Threads in that last pass share a mesh counter and a stop
 * flag; each mesh fills its own range of the colours, so the writes need no lock.
 */
#include "netcdf4_agent/streams/cell_raster.h"

#include <algorithm>
#include <atomic>

#include "netcdf4_agent/streams/triangle_mesh.h"
#include "netcdf4_agent/utility/helper_threads.h"

namespace netcdf4_agent {

namespace {

// Rising and falling edges both pass, also with equal neighbours; 0, 2, 1 fails both ways.
bool monotonic(const std::vector<float>& edges) {
    return std::is_sorted(edges.begin(), edges.end()) || std::is_sorted(edges.rbegin(), edges.rend());
}

}  // namespace

std::shared_ptr<const CellRaster> cellRasterOf(const std::vector<std::shared_ptr<TriangleMesh>>& meshes,
                                               std::size_t columns, std::size_t rows) {
    if (columns == 0 || rows == 0 || meshes.empty()) return nullptr;
    // Where each mesh's cells start in the grid's row-major order.
    std::vector<std::size_t> firstCell;
    firstCell.reserve(meshes.size() + 1);
    std::size_t cells = 0;
    for (const auto& mesh : meshes) {
        if (!mesh || mesh->isReleased()) return nullptr;
        // A cell is two triangles over four vertices of its own, so 12 indices must come with 8
        // vertices.
        const std::size_t n = mesh->indices().size() / 6;
        if (mesh->indices().size() % 6 != 0 || mesh->vertexCount() != 4 * n) return nullptr;
        firstCell.push_back(cells);
        cells += n;
    }
    firstCell.push_back(cells);
    if (cells != columns * rows) return nullptr;

    // With firstCell 0, 10, 25, cell 10 finds entry 2, minus one is mesh 1, at its first float. An
    // empty mesh repeats a start and is skipped the same way.
    auto positionsOf = [&](std::size_t cell) {
        const auto m = static_cast<std::size_t>(std::upper_bound(firstCell.begin(), firstCell.end(), cell) -
                                                firstCell.begin()) -
                       1;
        return meshes[m]->positions().data() + 8 * (cell - firstCell[m]);
    };
    auto raster = std::make_shared<CellRaster>();
    raster->columns = columns;
    raster->rows = rows;
    raster->xs.resize(columns + 1);
    raster->ys.resize(rows + 1);
    // The next cell's left edge overwrites this cell's right edge; a gap between them is caught by
    // the full check below.
    for (std::size_t j = 0; j < columns; ++j) {  // the first row gives the column edges
        const float* p = positionsOf(j);
        raster->xs[j] = p[0];
        raster->xs[j + 1] = p[2];
    }
    for (std::size_t i = 0; i < rows; ++i) {  // the first column gives the row edges
        const float* p = positionsOf(i * columns);
        raster->ys[i] = p[1];
        raster->ys[i + 1] = p[5];
    }
    if (!monotonic(raster->xs) || !monotonic(raster->ys)) return nullptr;
    raster->colors.resize(cells);

    // Every cell is checked against the edges, and its colour taken; meshes in parallel.
    std::atomic<bool> grid{true};
    std::atomic<std::size_t> nextMesh{0};
    auto work = [&] {
        const float* xs = raster->xs.data();
        const float* ys = raster->ys.data();
        std::uint32_t* out = raster->colors.data();
        for (std::size_t m = nextMesh++; m < meshes.size() && grid.load(std::memory_order_relaxed); m = nextMesh++) {
            const TriangleMesh& mesh = *meshes[m];
            const float* p = mesh.positions().data();
            const std::uint32_t* c = mesh.colors().data();
            const std::uint16_t* idx = mesh.indices().data();
            const std::size_t first = firstCell[m], n = firstCell[m + 1] - first;
            // A mesh may start in mid-row: first cell 25 in a grid of 10 columns is row 2, column
            // 5.
            std::size_t i = first / columns, j = first % columns;
            bool ok = true;
            for (std::size_t w = 0; w < n && ok; ++w, p += 8, c += 4, idx += 6) {
                const auto b = static_cast<std::uint32_t>(4 * w);
                // The triangles must be 0 1 2 and 1 2 3, counted from the cell's first vertex.
                // Floats are compared exactly, so an edge off by a rounding step, or a NaN,
                // rejects the whole grid.
                ok = idx[0] == b && idx[1] == b + 1 && idx[2] == b + 2 && idx[3] == b + 1 && idx[4] == b + 2 &&
                     idx[5] == b + 3 && p[0] == xs[j] && p[2] == xs[j + 1] && p[4] == xs[j] && p[6] == xs[j + 1] &&
                     p[1] == ys[i] && p[3] == ys[i] && p[5] == ys[i + 1] && p[7] == ys[i + 1] && c[0] == c[1] &&
                     c[1] == c[2] && c[2] == c[3];
                out[first + w] = premultipliedArgb(c[0]);
                if (++j == columns) {
                    j = 0;
                    ++i;
                }
            }
            if (!ok) grid = false;
        }
    };
    runOnHelperThreads(meshes.size(), work);
    if (!grid) return nullptr;
    return raster;
}

}  // namespace netcdf4_agent
