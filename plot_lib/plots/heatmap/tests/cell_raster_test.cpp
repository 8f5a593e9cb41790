// The cell raster beside a heatmap's meshes: made only for meshes that are a rectilinear grid
// in the engine's order, and drawn pixel for pixel as the meshes themselves are drawn, for
// uneven and reversed edges, see-through colours, zoomed and shifted transforms.
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <QPainter>

#include <quvo/ndarray.h>

#include "netcdf4_agent/engine/heatmap_data.h"
#include "netcdf4_agent/streams/cell_raster.h"
#include "netcdf4_agent/streams/plot_data_mapper.h"
#include "netcdf4_agent/streams/triangle_mesh.h"
#include "plot_lib/plots/heatmap/mesh_rasterizer.h"
#include "plot_lib/plots/heatmap/vertex_heatmap.h"
#include "plot_test_support.h"

using namespace vardelo::plot;
using netcdf4_agent::CellRaster;
using netcdf4_agent::cellRasterOf;
using netcdf4_agent::TriangleMesh;

namespace {

// Red follows the column and green the row. 17 and 29 share no factor with 256, so cells stay
// distinct up to 256 columns and 256 rows, and a raster that picks a neighbouring cell shows up as
// a differing pixel. Cell (2, 5) gives red 85 and green 58, so 0xFF553A40.
std::uint32_t cellColor(std::size_t i, std::size_t j, std::uint32_t alpha = 0xFF) {
    return (alpha << 24) | (static_cast<std::uint32_t>(17 * j % 256) << 16) |
           (static_cast<std::uint32_t>(29 * i % 256) << 8) | 0x40u;
}

// Holds edges, not centres: n cells along an axis need n + 1 values. Neither list may be empty,
// since gridMeshes takes one from its unsigned size.
struct Grid {
    std::vector<float> xs, ys;
    std::uint32_t alpha = 0xFF;
    std::size_t perMesh = 10;  // cells per mesh, so a row runs over meshes
};

// The cells row-major over the shared edges, as the engine makes them.
MeshList gridMeshes(const Grid& g) {
    const std::size_t nx = g.xs.size() - 1, ny = g.ys.size() - 1;
    MeshList meshes;
    std::vector<float> pos;
    std::vector<std::uint32_t> col;
    std::vector<std::uint16_t> idx;
    // Does nothing when no cell is pending, so the last call adds no empty mesh when the cell
    // count is a multiple of perMesh.
    auto flush = [&] {
        if (!col.empty()) meshes.push_back(std::make_shared<TriangleMesh>(pos, col, idx));
        pos.clear(), col.clear(), idx.clear();
    };
    for (std::size_t i = 0; i < ny; ++i) {
        for (std::size_t j = 0; j < nx; ++j) {
            // Read before the cell's colours are added, so it is the index of the cell's first
            // vertex within the current mesh. Indices have 16 bits, so perMesh may be at most
            // 16384 cells of four vertices.
            const auto b = static_cast<std::uint16_t>(col.size());
            pos.insert(pos.end(), {g.xs[j], g.ys[i], g.xs[j + 1], g.ys[i], g.xs[j], g.ys[i + 1], g.xs[j + 1], g.ys[i + 1]});
            col.insert(col.end(), 4, cellColor(i, j, g.alpha));
            // Both triangles share the diagonal between vertices 1 and 2, and the order 0 1 2, 1 2
            // 3 is part of what cellRasterOf accepts: the winding case below swaps two of these
            // indices and must be refused.
            idx.insert(idx.end(), {b, std::uint16_t(b + 1), std::uint16_t(b + 2), std::uint16_t(b + 1),
                                   std::uint16_t(b + 2), std::uint16_t(b + 3)});
            if (col.size() / 4 == g.perMesh) flush();
        }
    }
    // Sends out the partly filled last mesh: 24 cells at 10 a mesh become meshes of 10, 10 and 4.
    flush();
    return meshes;
}

std::vector<float> even(int n, bool reversed = false) {
    std::vector<float> e;
    for (int k = 0; k <= n; ++k) e.push_back(reversed ? 1 - float(k) / n : float(k) / n);
    return e;
}

// The shape of the engine's edges over uneven coordinates.
std::vector<float> uneven(int n) {
    std::vector<float> e;
    // Squares make each cell wider than the one before: uneven(4) gives 0, 0.0625, 0.25, 0.5625
    // and 1.
    for (int k = 0; k <= n; ++k) e.push_back(float(k * k) / float(n * n));
    return e;
}

// A null raster makes the painter draw from the meshes, which gives the reference picture. Both
// pictures start from the same opaque white, so a difference in how see-through colours are
// blended shows too.
QImage paintWith(const MeshList& meshes, const CellRasterRef* raster, const ViewTransform& t, QSize size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    VertexHeatMapPainter(meshes, t, raster).paint(painter, QSizeF(size));
    return image;
}

ViewTransform zoomed(double s0, double s5, double t12, double t13) {
    ViewTransform t = ViewTransform::identity();
    // Elements 0 and 5 scale x and y, and 12 and 13 shift them: 0.5 with a shift of 0.25 puts the
    // range 0 to 1 at 0.25 to 0.75.
    t[0] = s0, t[5] = s5, t[12] = t12, t[13] = t13;
    return t;
}

}  // namespace

TEST(CellRaster, DrawsWhatTheMeshesDrawPixelForPixel) {
    plot_test::app();
    const std::vector<Grid> grids{
        {even(7), even(5, true)},     // the engine's rising y: edges from the top go down
        {uneven(13), even(9, true)},  // uneven columns
        {even(6, true), uneven(4)},   // both axes reversed
        {even(9), even(9, true), 0x80},  // see-through colours blend over the background
        {even(160), even(120, true)},    // more cells than pixels
    };
    // The fourth reaches past every side of the image (x from -0.4 to 1.6), so clipping is
    // covered. The last shrinks the grid to less than a pixel, about 0.4 of one at width 101,
    // where rounding decides whether any pixel centre is hit.
    const std::vector<ViewTransform> transforms{ViewTransform::identity(), zoomed(0.5, 0.5, 0.25, 0.25),
                                                zoomed(0.13, 0.31, 0.61, 0.07), zoomed(2, 1.5, -0.4, -0.2),
                                                zoomed(0.004, 0.003, 0.5001, 0.4999)};
    int compared = 0;
    for (std::size_t g = 0; g < grids.size(); ++g) {
        const MeshList meshes = gridMeshes(grids[g]);
        const CellRasterRef raster =
            cellRasterOf(meshes, grids[g].xs.size() - 1, grids[g].ys.size() - 1);
        ASSERT_TRUE(raster) << "grid " << g;
        // Without this the painter could fall back to the meshes, and the comparison below would
        // hold without the raster being drawn at all.
        ASSERT_TRUE(VertexHeatMapPainter(meshes, ViewTransform::identity(), &raster).rasterInUse());
        for (std::size_t k = 0; k < transforms.size(); ++k) {
            for (QSize size : {QSize(101, 67), QSize(64, 48)}) {
                const QImage fromMeshes = paintWith(meshes, nullptr, transforms[k], size);
                const QImage fromRaster = paintWith(meshes, &raster, transforms[k], size);
                ASSERT_EQ(fromMeshes, fromRaster) << "grid " << g << ", transform " << k << ", " << size.width();
                ++compared;
            }
        }
    }
    // Five grids, five transforms and two sizes.
    EXPECT_EQ(compared, 50);
}

TEST(CellRaster, IsMadeOnlyForARectilinearGridInRowMajorOrder) {
    plot_test::app();
    const Grid grid{uneven(6), even(4, true)};
    {
        const MeshList meshes = gridMeshes(grid);
        const auto raster = cellRasterOf(meshes, 6, 4);
        ASSERT_TRUE(raster);
        EXPECT_EQ(raster->xs, grid.xs);
        EXPECT_EQ(raster->ys, grid.ys);
        ASSERT_EQ(raster->colors.size(), 24u);
        // Colours are row-major with six columns, so row 2, column 5 is entry 17. It lies in the
        // second mesh, which shows that cells are gathered across mesh borders.
        EXPECT_EQ(raster->colors[6 * 2 + 5], cellColor(2, 5));
        // see-through colours are kept premultiplied, as they are drawn
        Grid faint = grid;
        faint.alpha = 0x80;
        const auto premultiplied = cellRasterOf(gridMeshes(faint), 6, 4);
        ASSERT_TRUE(premultiplied);
        EXPECT_EQ(premultiplied->colors[0], netcdf4_agent::premultipliedArgb(cellColor(0, 0, 0x80)));
    }
    struct Case {
        const char* what;
        std::function<void(std::vector<float>&, std::vector<std::uint32_t>&, std::vector<std::uint16_t>&)> spoil;
        std::size_t columns = 6, rows = 4;
    };
    // Offsets count eight floats, four colours and six indices per cell. p[8 * 3 + 2] is the x of
    // cell 3's second corner. p[8 * 2 + 4] is the x of cell 2's third corner, which slants its
    // left side. The first case leaves the mesh intact but asks for 20 cells where there are 24.
    const std::vector<Case> cases{
        {"another cell count", nullptr, 5, 4},
        {"a cell off the shared column edges", [](auto& p, auto&, auto&) { p[8 * 3 + 2] += 0.01f; }},
        {"a sheared cell", [](auto& p, auto&, auto&) { p[8 * 2 + 4] += 0.01f; }},
        {"a cell of two colours", [](auto&, auto& c, auto&) { c[4 * 5 + 3] ^= 0xFFu; }},
        {"triangles wound another way",
         [](auto&, auto&, auto& i) { std::swap(i[0], i[2]); }},
    };
    for (const Case& c : cases) {
        std::vector<float> pos;
        std::vector<std::uint32_t> col;
        std::vector<std::uint16_t> idx;
        // At 100 cells a mesh the 24 cells fit in one, so this loop runs once and the offsets
        // above count from the start of the grid. With more meshes each assign would overwrite the
        // one before.
        for (const auto& mesh : gridMeshes({grid.xs, grid.ys, 0xFF, 100})) {
            pos.assign(mesh->positions().begin(), mesh->positions().end());
            col.assign(mesh->colors().begin(), mesh->colors().end());
            idx.assign(mesh->indices().begin(), mesh->indices().end());
        }
        // The first case has no function, and calling an empty std::function throws.
        if (c.spoil) c.spoil(pos, col, idx);
        const MeshList meshes{std::make_shared<TriangleMesh>(pos, col, idx)};
        EXPECT_FALSE(cellRasterOf(meshes, c.columns, c.rows)) << c.what;
    }
    // Edges that turn back make cells overlap, where the meshes draw the later one on top.
    EXPECT_FALSE(cellRasterOf(gridMeshes({{0.0f, 0.5f, 0.25f, 1.0f}, even(2, true)}), 3, 2));
    // Row 0 spans 1.0 to 0.2 and row 1 turns back from 0.2 to 0.6, so it lies wholly inside row 0.
    EXPECT_FALSE(cellRasterOf(gridMeshes({even(3), {1.0f, 0.2f, 0.6f}}), 3, 2));
    // Released meshes: no raster is made, and one made before is no longer drawn from.
    MeshList meshes = gridMeshes(grid);
    // Made while every mesh is still alive; the release that follows must put this finished raster
    // out of use.
    const CellRasterRef raster = cellRasterOf(meshes, 6, 4);
    meshes[1]->release();
    EXPECT_FALSE(cellRasterOf(meshes, 6, 4));
    EXPECT_FALSE(VertexHeatMapPainter(meshes, ViewTransform::identity(), &raster).rasterInUse());
    const QImage image = paintWith(meshes, &raster, ViewTransform::identity(), {60, 40});
    // the second mesh held cells 10 to 19: row 2 from the bottom, column 5 is one of them
    EXPECT_EQ(image.pixel(45, 15), qRgb(255, 255, 255));
}

// The raster the worker sends in place of patches draws what the patches of the same grid draw.
TEST(CellRaster, TheWorkersRasterDrawsWhatItsPatchesDraw) {
    using namespace netcdf4_agent;
    plot_test::app();
    std::vector<PlotItem> items;
    items.emplace_back("grid.nc", "/image", DimInfo("image", "Image", "V", AxisSelection(AxisSelectionType::notApplicable)),
                       std::vector<DimInfo>{DimInfo("/row", "Row", "m", AxisSelection(AxisSelectionType::yAxis)),
                                            DimInfo("/col", "Column", "m", AxisSelection(AxisSelectionType::xAxis))});
    PlotState state(std::move(items), PlotSettings{});
    state.axisLimits().zLimits.heatmapColors = {{0.0, 0xC0102030u}, {0.4, 0xFF30C060u}, {1.0, 0x80F0E010u}};
    const std::size_t nx = 37, ny = 23;
    std::vector<double> x(nx), y(ny), values(nx * ny);
    for (std::size_t j = 0; j < nx; ++j) x[j] = std::pow(double(j), 1.4);
    for (std::size_t i = 0; i < ny; ++i) y[i] = 50.0 - 2.0 * double(i);  // falling
    for (std::size_t k = 0; k < values.size(); ++k) values[k] = std::sin(double(k) * 0.37);
    // A missing value in row 0, column 5: both forms must treat such a cell alike.
    values[5] = std::numeric_limits<double>::quiet_NaN();
    RawData raw;
    raw.x = quvo::ndarray::fromBuffer<double>(x, {std::int64_t(nx)});
    raw.y = quvo::ndarray::fromBuffer<double>(y, {std::int64_t(ny)});
    raw.values = quvo::ndarray::fromBuffer<double>(values, {std::int64_t(ny), std::int64_t(nx)});
    // Both items come from the same raw data and state and differ only in the requested cell form,
    // so a differing pixel points to that form.
    auto mapped = [&](HeatmapCells cells) {
        return std::get<HeatMapData>(plotDataMapper(PlotData(PlotType::heatMap,
                                                             HeatMapDataRaw{{convertRawData2Heatmap(raw, state, cells)}},
                                                             {}, state.stateCode(), false))
                                         .plotData)
            .items.front();
    };
    const HeatMapItem fromWorker = mapped(HeatmapCells::automatic);
    const HeatMapItem withPatches = mapped(HeatmapCells::vertexPatches);
    // Shows that the automatic choice really took the raster here; with patches present the
    // comparison could pass without it.
    ASSERT_TRUE(fromWorker.vertices.empty());
    ASSERT_TRUE(fromWorker.cellRaster);
    ASSERT_FALSE(withPatches.vertices.empty());
    int compared = 0;
    for (const ViewTransform& t : {ViewTransform::identity(), zoomed(0.5, 0.5, 0.25, 0.25), zoomed(0.13, 0.31, 0.61, 0.07),
                                   zoomed(2, 1.5, -0.4, -0.2)}) {
        for (QSize size : {QSize(101, 67), QSize(300, 200)}) {
            const QImage fromMeshes = paintWith(withPatches.vertices, nullptr, t, size);
            // The vertex list is empty, so the cells can come only from the raster.
            const QImage fromRaster = paintWith(fromWorker.vertices, &fromWorker.cellRaster, t, size);
            ASSERT_EQ(fromMeshes, fromRaster) << compared;
            ++compared;
        }
    }
    EXPECT_EQ(compared, 8);
}
