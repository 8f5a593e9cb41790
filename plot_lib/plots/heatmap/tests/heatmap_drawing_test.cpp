// What the heatmap view draws, for a grid the plot engine coloured and patched: wheel zoom and
// drag keep the cell under the pointer both drawn and read out there, the maximum's cell is the
// colour bar's top colour exactly where its edges put it, and cells that are no rectilinear
// grid are still drawn from their meshes.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QTest>
#include <QWheelEvent>

#include <quvo/ndarray.h>

#include "netcdf4_agent/engine/heatmap_data.h"
#include "netcdf4_agent/engine/plot_computation.h"
#include "netcdf4_agent/streams/cell_raster.h"
#include "netcdf4_agent/streams/plot_data_mapper.h"
#include "netcdf4_agent/streams/triangle_mesh.h"
#include "plot_lib/gestures/zoom_pan_area.h"
#include "plot_lib/plots/generic/overlays.h"
#include "plot_lib/plots/heatmap/heatmap.h"
#include "plot_lib/plots/heatmap/vertex_heatmap.h"
#include "plot_test_support.h"

using namespace vardelo::plot;
using namespace netcdf4_agent;

namespace {

quvo::ndarray array(const std::vector<double>& v, std::vector<std::int64_t> shape) {
    return quvo::ndarray::fromBuffer<double>(v, shape);
}

PlotState heatmapState() {
    std::vector<PlotItem> items;
    items.emplace_back("grid.nc", "/image", DimInfo("image", "Image", "V", AxisSelection(AxisSelectionType::notApplicable)),
                       std::vector<DimInfo>{DimInfo("/row", "Row", "m", AxisSelection(AxisSelectionType::yAxis)),
                                            DimInfo("/col", "Column", "m", AxisSelection(AxisSelectionType::xAxis))});
    return PlotState(std::move(items), PlotSettings{});
}

// The engine's result for values over x and y, mapped as the plot stream maps it.
struct Shown {
    Shown(std::vector<double> x, std::vector<double> y, std::vector<double> values,
          std::int64_t cellBudget = kHeatmapCellBudget)
        : state(heatmapState()) {
        plot_test::app();
        RawData raw;
        const auto nx = static_cast<std::int64_t>(x.size()), ny = static_cast<std::int64_t>(y.size());
        raw.x = array(x, {nx});
        raw.y = array(y, {ny});
        raw.values = array(values, {ny, nx});
        HeatMapItemRaw item = convertRawData2Heatmap(raw, state, HeatmapCells::automatic, cellBudget);
        data = std::make_shared<PlotData>(
            plotDataMapper(PlotData(PlotType::heatMap, HeatMapDataRaw{{std::move(item)}}, {}, state.stateCode(), false)));
        view = std::make_unique<HeatMap>(state, *data, [this] { ++requests; }, plot_test::theme());
        view->resize(900, 600);
        view->show();
        view->ensureBuilt();
        QApplication::processEvents();
    }
    ~Shown() {
        view.reset();
        data->releaseNativeResources();
    }
    const HeatMapItem& item() const { return std::get<HeatMapData>(data->plotData).items.front(); }
    ZoomPanArea* area() const { return view->zoomArea(); }
    QImage shot() const { return view->grab().toImage(); }
    QRgb drawnAt(QPointF inArea) const {
        const QPoint p = area()->mapTo(view.get(), inArea.toPoint());
        return shot().pixel(p) | 0xFF000000u;
    }
    // The cursor read-out's z line at a point of the zoom area, after a pointer move there.
    QString zAt(QPointF inArea) const {
        QMouseEvent move(QEvent::MouseMove, inArea, area()->mapToGlobal(inArea), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(area(), &move);
        const QStringList lines = view->cursorTracker()->lines();
        return lines.size() == 3 ? lines[2] : QString();
    }
    // The colour the engine gave the cell (row i, column j); opaque, so premultiplying kept it.
    QRgb cellColor(std::size_t i, std::size_t j) const {
        const std::size_t cell = i * static_cast<std::size_t>(item().size.width) + j;
        return item().cellRaster->colors.at(cell);
    }

    PlotState state;
    std::shared_ptr<PlotData> data;
    std::unique_ptr<HeatMap> view;
    int requests = 0;
};

void wheel(QWidget* w, QPointF pos, int angle) {
    QWheelEvent event(pos, w->mapToGlobal(pos), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &event);
}

std::vector<double> range(int n, double (*f)(int)) {
    std::vector<double> v;
    for (int k = 0; k < n; ++k) v.push_back(f(k));
    return v;
}

}  // namespace

TEST(HeatMapDrawing, WheelAndDragKeepTheCellUnderThePointer) {
    // Uneven x spacing; every cell its own value.
    const int nx = 60, ny = 40;
    std::vector<double> values;
    for (int i = 0; i < ny; ++i)
        for (int j = 0; j < nx; ++j) values.push_back(i * nx + j);
    Shown s(range(nx, [](int k) { return std::pow(k, 1.3); }), range(ny, [](int k) { return 2.0 * k; }), values);
    ASSERT_TRUE(s.view->image()->rasterInUse()) << "a rectilinear grid is drawn from its raster";

    // The centre of cell (row 25, column 41), found from the engine's edges.
    const auto& xe = s.item().xEdges;
    const auto& ye = s.item().yEdges;
    const double W = s.area()->width(), H = s.area()->height();
    const double xc = (xe[41] + xe[42]) / 2, yc = (ye[25] + ye[26]) / 2;
    const QPointF p(W * (xc - xe.front()) / (xe.back() - xe.front()),
                    H * (1 - (yc - ye.front()) / (ye.back() - ye.front())));
    const QString z = s.zAt(p);
    // The read-out names the value by the colour bar's title.
    ASSERT_TRUE(z.startsWith(" Image : ") && z != " Image : n/a") << z.toStdString();
    const QRgb color = s.cellColor(25, 41);
    EXPECT_EQ(s.drawnAt(p), color);

    const int rendersBefore = s.view->image()->cellRenders();
    for (int step = 0; step < 6; ++step) {
        wheel(s.area(), p, 120);
        EXPECT_EQ(s.zAt(p), z) << "wheel step " << step;
        EXPECT_EQ(s.drawnAt(p), color) << "wheel step " << step;
    }
    EXPECT_GT(s.view->image()->cellRenders(), rendersBefore);
    // zoomed in: the cell now spans many pixels around the pointer
    EXPECT_EQ(s.drawnAt(p + QPointF(4, 3)), color);

    // A drag carries the cell with the pointer.
    const QPoint from = p.toPoint(), to = from + QPoint(-120, 70);
    QTest::mousePress(s.area(), Qt::LeftButton, Qt::NoModifier, from);
    for (int k = 1; k <= 6; ++k) QTest::mouseMove(s.area(), from + (to - from) * k / 6);
    QTest::mouseRelease(s.area(), Qt::LeftButton, Qt::NoModifier, to);
    EXPECT_EQ(s.zAt(QPointF(to)), z);
    EXPECT_EQ(s.drawnAt(QPointF(to)), color);
    EXPECT_EQ(s.requests, 0) << "zoom and pan never reach the worker";

    // A repaint over an unchanged view takes the frame drawn last.
    const int renders = s.view->image()->cellRenders();
    s.zAt(QPointF(to) + QPointF(5, 5));
    s.shot();
    EXPECT_EQ(s.view->image()->cellRenders(), renders);
}

TEST(HeatMapDrawing, TheMaximumsCellIsTheColourBarsTopColourWhereItsEdgesPutIt) {
    const int nx = 50, ny = 30;
    std::vector<double> values(nx * ny);
    for (std::size_t k = 0; k < values.size(); ++k) values[k] = double(k % 7) / 10;  // 0 .. 0.6
    const int mi = 22, mj = 9;  // y index and x index of the one maximum
    values[std::size_t(mi * nx + mj)] = 5.0;
    Shown s(range(nx, [](int k) { return 0.5 * k; }), range(ny, [](int k) { return 100.0 + k * k; }), values);
    ASSERT_TRUE(s.view->image()->rasterInUse());
    const QRgb top = s.state.axisLimits().zLimits.heatmapColors.back().color | 0xFF000000u;
    EXPECT_EQ(s.item().zInfo.maxVal, 5.0) << "the colour bar spans the data's range";

    // Where the edges put the cell, in view pixels.
    const auto& xe = s.item().xEdges;
    const auto& ye = s.item().yEdges;
    const QRect a = s.area()->geometry();
    const double left = a.left() + a.width() * (xe[mj] - xe.front()) / (xe.back() - xe.front());
    const double right = a.left() + a.width() * (xe[mj + 1] - xe.front()) / (xe.back() - xe.front());
    const double bottom = a.top() + a.height() * (1 - (ye[mi] - ye.front()) / (ye.back() - ye.front()));
    const double topEdge = a.top() + a.height() * (1 - (ye[mi + 1] - ye.front()) / (ye.back() - ye.front()));

    const QImage shot = s.shot();
    QRect found;
    for (int y = a.top(); y <= a.bottom(); ++y)
        for (int x = a.left(); x <= a.right(); ++x)
            if ((shot.pixel(x, y) | 0xFF000000u) == top) found |= QRect(x, y, 1, 1);
    ASSERT_FALSE(found.isNull()) << "the maximum is drawn in the top colour";
    EXPECT_NEAR(found.left(), left, 1.0);
    EXPECT_NEAR(found.right() + 1, right, 1.0);
    EXPECT_NEAR(found.top(), topEdge, 1.0);
    EXPECT_NEAR(found.bottom() + 1, bottom, 1.0);
    const QString z = s.zAt(QPointF((left + right) / 2 - a.left(), (topEdge + bottom) / 2 - a.top()));
    EXPECT_TRUE(z.startsWith(" Image : 5")) << z.toStdString();
}

// One hot cell among 4000 x 40 cells, about five columns to a pixel: it is drawn at every zoom
// from all the way out to far in, and a cold one beside it too.
TEST(HeatMapDrawing, ASingleHotCellShowsAtEveryZoom) {
    const int nx = 4000, ny = 40;
    std::vector<double> values(std::size_t(nx) * ny, 0.0);
    const int hi = 17, hj = 2345;
    values[std::size_t(hi) * nx + hj] = 1.0;
    values[std::size_t(30) * nx + 1000] = -1.0;
    Shown s(range(nx, [](int k) { return double(k); }), range(ny, [](int k) { return double(k); }), values);
    ASSERT_TRUE(s.view->image()->rasterInUse());
    const auto& stops = s.state.axisLimits().zLimits.heatmapColors;
    const QRgb top = stops.back().color | 0xFF000000u, bottom = stops.front().color | 0xFF000000u;
    auto count = [&](QRgb colour) {
        const QImage shot = s.shot();
        const QRect a = s.area()->geometry();
        int n = 0;
        for (int y = a.top(); y <= a.bottom(); ++y)
            for (int x = a.left(); x <= a.right(); ++x) n += (shot.pixel(x, y) | 0xFF000000u) == top ? (colour == top) : 0;
        if (colour == top) return n;
        for (int y = a.top(); y <= a.bottom(); ++y)
            for (int x = a.left(); x <= a.right(); ++x) n += (shot.pixel(x, y) | 0xFF000000u) == bottom;
        return n;
    };
    ASSERT_LT(s.area()->width() * 2, nx) << "several cells to a pixel";
    EXPECT_GT(count(top), 0) << "zoomed out";
    EXPECT_GT(count(bottom), 0) << "zoomed out";
    // Wheel in over the hot cell, step by step.
    const auto& xe = s.item().xEdges;
    const auto& ye = s.item().yEdges;
    const QPointF over(s.area()->width() * (hj + 0.5 - xe.front()) / (xe.back() - xe.front()),
                       s.area()->height() * (1 - (hi + 0.5 - ye.front()) / (ye.back() - ye.front())));
    for (int step = 0; step < 12; ++step) {
        SCOPED_TRACE(step);
        wheel(s.area(), over, 120);
        EXPECT_GT(count(top), 0);
    }
}

// Cells without a value (NaN, and fill values read as NaN) are not drawn in the lowest colour,
// which the usual colour maps make black: the view's background shows there. Where a pixel
// holds cells with values too, it shows them, so missing columns do not punch holes into a
// zoomed-out map.
TEST(HeatMapDrawing, CellsWithoutAValueShowTheBackgroundNotTheLowestColour) {
    const int nx = 4000, ny = 40;
    const double nan = std::nan("");
    std::vector<double> values(std::size_t(nx) * ny);
    for (int i = 0; i < ny; ++i)
        for (int j = 0; j < nx; ++j) {
            double v = j % 2 ? nan : (i < ny / 2 ? 0.0 : 1.0);  // every other column missing
            if (j >= nx / 2) v = nan;                         // and the right half altogether
            if (j == nx / 4 && i == 5) v = -1.0;              // the lowest value, once
            values[std::size_t(i) * nx + std::size_t(j)] = v;
        }
    Shown s(range(nx, [](int k) { return double(k); }), range(ny, [](int k) { return double(k); }), values);
    ASSERT_TRUE(s.view->image()->rasterInUse());
    ASSERT_LT(s.area()->width() * 2, nx) << "several cells to a pixel";
    const QRgb lowest = s.state.axisLimits().zLimits.heatmapColors.front().color | 0xFF000000u;
    const QRgb background = s.drawnAt(QPointF(s.area()->width() * 0.9, s.area()->height() * 0.5));
    EXPECT_NE(background, lowest) << "the missing half is not drawn as the lowest value";
    // The background behind the map, as a view without cells there shows it.
    const QImage shot = s.shot();
    const QRect a = s.area()->geometry();
    EXPECT_EQ(background, shot.pixel(a.right() + 2 < shot.width() ? a.right() + 2 : a.left() - 2, a.center().y()) |
                              0xFF000000u);
    // The left half: every pixel shows the values, none the background.
    int holes = 0;
    for (int x = a.left() + 2; x < a.left() + a.width() * 2 / 5; ++x)
        for (const int y : {a.top() + a.height() / 4, a.top() + a.height() * 3 / 4})
            holes += (shot.pixel(x, y) | 0xFF000000u) == background;
    EXPECT_EQ(holes, 0);
    // The one lowest cell is still drawn in the lowest colour, zoomed out.
    int low = 0;
    for (int y = a.top(); y <= a.bottom(); ++y)
        for (int x = a.left(); x <= a.right(); ++x) low += (shot.pixel(x, y) | 0xFF000000u) == lowest;
    EXPECT_GT(low, 0);
}

// Colour changes along the middle row of the zoom area: the raster cells across the view.
int cellsAcross(const Shown& s) {
    const QImage shot = s.shot();
    const QRect a = s.area()->geometry();
    const int y = a.center().y();
    int changes = 0;
    for (int x = a.left() + 3; x < a.right() - 2; ++x) changes += shot.pixel(x, y) != shot.pixel(x - 1, y);
    return changes;
}

// The view drawn until the refiner has answered what the last frame asked for.
void settle(const Shown& s) {
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            s.shot();
            return !s.view->state().refiner().isWaiting();
        },
        60000));
    s.shot();
}

// A grid reduced beyond its cell budget (here 600 x 400 cells within 6000, 7 x 7 to a raster
// cell) is asked for again where the wheel zooms in: the finer raster arrives, the view shows
// more cells across than the coarse one did at the same zoom, never more than one finer raster
// is kept, and zooming back out returns to the whole grid's raster alone.
TEST(HeatMapDrawing, AReducedGridIsMadeFinerWhereTheViewZoomsIn) {
    const int nx = 600, ny = 400;
    std::vector<double> values;
    for (int i = 0; i < ny; ++i)
        for (int j = 0; j < nx; ++j) values.push_back(j);  // a ramp: each block shows its last column
    Shown s(range(nx, [](int k) { return double(k); }), range(ny, [](int k) { return double(k); }), values, 6000);
    const CellRaster* whole = s.view->image()->rasterInUse();
    ASSERT_TRUE(whole);
    ASSERT_EQ(whole->reduction, 7);
    settle(s);
    EXPECT_FALSE(s.view->image()->finerInUse()) << "the whole grid in view: the coarse raster is enough";
    EXPECT_EQ(s.view->state().refiner().requestsSent(), 0);

    std::vector<std::weak_ptr<const CellRaster>> seen;
    const QPointF centre(s.area()->width() / 2.0, s.area()->height() / 2.0);
    int steps = 0;
    for (; steps < 40 && visibleUnitRegion(s.view->state().viewTransform(), s.area()->size()).right -
                                 visibleUnitRegion(s.view->state().viewTransform(), s.area()->size()).left >
                             0.25;
         ++steps) {
        wheel(s.area(), centre, 120);
        settle(s);
        const auto& f = s.view->state().refiner().finer();
        if (f && (seen.empty() || seen.back().lock() != f)) seen.push_back(f);
    }
    ASSERT_LT(steps, 40);
    // What the coarse raster alone shows at this zoom, drawn the same way.
    const QImage coarse = VertexHeatMapPainter(s.item().vertices, s.view->state().viewTransform(),
                                               &s.item().cellRaster)
                              .cells(s.area()->size(), 1.0);
    int coarseAcross = 0;
    for (int x = 4; x < coarse.width() - 3; ++x)
        coarseAcross += coarse.pixel(x, coarse.height() / 2) != coarse.pixel(x - 1, coarse.height() / 2);

    const CellRaster* finer = s.view->image()->finerInUse();
    ASSERT_TRUE(finer) << "zoomed in on a reduced grid";
    EXPECT_LT(finer->reduction, whole->reduction);
    EXPECT_LE(static_cast<std::int64_t>(finer->columns * finer->rows), std::int64_t{6000});
    const int across = cellsAcross(s);
    EXPECT_GT(across, coarseAcross * 3 / 2) << "fewer data cells to a screen pixel than the coarse raster gives";
    // Finer rasters replace each other: only the one shown is alive.
    int alive = 0;
    for (const auto& w : seen) alive += !w.expired();
    EXPECT_EQ(alive, 1);
    EXPECT_GE(seen.size(), 2u) << "the finer raster was made again as the zoom went on";
    EXPECT_GE(s.view->state().refiner().requestsSent(), 1);

    // Back out to the whole grid: the finer raster is let go.
    const std::weak_ptr<const CellRaster> last = s.view->state().refiner().finer();
    for (int k = 0; k < steps + 4; ++k) {
        wheel(s.area(), centre, -120);
        settle(s);
    }
    s.view->resetZoom();
    settle(s);
    EXPECT_FALSE(s.view->image()->finerInUse());
    EXPECT_TRUE(last.expired());
    EXPECT_EQ(cellsAcross(s), [&] {
        const QImage whole = VertexHeatMapPainter(s.item().vertices, s.view->state().viewTransform(),
                                                  &s.item().cellRaster)
                                 .cells(s.area()->size(), 1.0);
        int n = 0;
        for (int x = 4; x < whole.width() - 3; ++x)
            n += whole.pixel(x, whole.height() / 2) != whole.pixel(x - 1, whole.height() / 2);
        return n;
    }());
}

// One hot cell in a reduced grid stays drawn at every zoom, before and after each finer
// raster arrives.
TEST(HeatMapDrawing, AHotCellOfAReducedGridShowsAtEveryZoomAsItIsMadeFiner) {
    const int nx = 900, ny = 700;
    std::vector<double> values(std::size_t(nx) * ny, 0.0);
    const int hi = 333, hj = 611;
    values[std::size_t(hi) * nx + hj] = 1.0;
    Shown s(range(nx, [](int k) { return double(k); }), range(ny, [](int k) { return double(k); }), values, 5000);
    ASSERT_GT(s.view->image()->rasterInUse()->reduction, 5);
    const QRgb top = s.state.axisLimits().zLimits.heatmapColors.back().color | 0xFF000000u;
    auto hot = [&] {
        const QImage shot = s.shot();
        const QRect a = s.area()->geometry();
        int n = 0;
        for (int y = a.top(); y <= a.bottom(); ++y)
            for (int x = a.left(); x <= a.right(); ++x) n += (shot.pixel(x, y) | 0xFF000000u) == top;
        return n;
    };
    EXPECT_GT(hot(), 0) << "zoomed out";
    const auto& xe = s.item().xEdges;
    const auto& ye = s.item().yEdges;
    const QPointF over(s.area()->width() * (hj + 0.5 - xe.front()) / (xe.back() - xe.front()),
                       s.area()->height() * (1 - (hi + 0.5 - ye.front()) / (ye.back() - ye.front())));
    bool refined = false;
    for (int step = 0; step < 14; ++step) {
        SCOPED_TRACE(step);
        wheel(s.area(), over, 120);
        EXPECT_GT(hot(), 0) << "before the finer raster";
        settle(s);
        EXPECT_GT(hot(), 0) << "after it";
        refined = refined || s.view->image()->finerInUse();
    }
    EXPECT_TRUE(refined);
}

TEST(HeatMapDrawing, CellsThatAreNoRectilinearGridAreDrawnFromTheirMeshes) {
    plot_test::app();
    // A 2 x 1 grid whose right cell is a skewed quad with corner colours blended.
    HeatMapItemRaw raw;
    raw.xInfo = AxisInfo(0, 2, 2, "x", "m");
    raw.yInfo = AxisInfo(0, 1, 1, "y", "m");
    raw.zInfo = AxisInfo(0, 1, 1000, "z", "V");
    raw.zHistogram.assign(1000, 0.0);
    VertexPatchDataRaw patch = VertexPatchDataRaw::forCells(2);
    const std::vector<float> pos{0, 0, 0.5f, 0, 0, 1, 0.5f, 1,  0.5f, 0, 1, 0.2f, 0.5f, 1, 1, 0.8f};
    std::copy(pos.begin(), pos.end(), patch.positions.begin());
    const std::vector<std::uint32_t> col{0xFF2060A0u, 0xFF2060A0u, 0xFF2060A0u, 0xFF2060A0u,
                                         0xFFC03010u, 0xFFC03010u, 0xFFC03010u, 0xFFC03010u};
    std::copy(col.begin(), col.end(), patch.colors.begin());
    const std::vector<std::uint16_t> idx{0, 1, 2, 1, 2, 3, 4, 5, 6, 5, 6, 7};
    std::copy(idx.begin(), idx.end(), patch.indices.begin());
    raw.patches.push_back(std::move(patch));
    raw.size = {2, 1};
    raw.zValues = {0, 1};
    raw.xEdges = {0, 1, 2};
    raw.yEdges = {0, 1};
    PlotState state = heatmapState();
    auto data = std::make_shared<PlotData>(
        plotDataMapper(PlotData(PlotType::heatMap, HeatMapDataRaw{{std::move(raw)}}, {}, state.stateCode(), false)));
    EXPECT_FALSE(std::get<HeatMapData>(data->plotData).items.front().cellRaster);
    {
        HeatMap view(state, *data, [] {}, plot_test::theme());
        view.resize(800, 500);
        view.show();
        view.ensureBuilt();
        EXPECT_FALSE(view.image()->rasterInUse());
        const QImage shot = view.grab().toImage();
        const QRect a = view.zoomArea()->geometry();
        auto at = [&](double u, double v) {
            return shot.pixel(a.left() + int(u * a.width()), a.top() + int(v * a.height())) | 0xFF000000u;
        };
        EXPECT_EQ(at(0.25, 0.5), 0xFF2060A0u);
        EXPECT_EQ(at(0.75, 0.5), 0xFFC03010u);
        // above the skewed cell's upper edge (v 0.2 at the right) the background shows
        EXPECT_NE(at(0.95, 0.1), 0xFFC03010u);
        EXPECT_NE(at(0.95, 0.1), 0xFF2060A0u);
    }
    data->releaseNativeResources();
}

namespace {

// The process's peak resident memory in MB since the last resetPeakMemory.
double peakResidentMB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024;
    return -1;
}

void resetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace

// A small gzip file holding a 7000 x 7000 float64 image (392 MB of values) opens, computed by
// the engine, mapped and drawn, within a gigabyte resident; its one hot cell is drawn.
TEST(HeatMapDrawing, A7000SquareGzipImageOpensWithinAGigabyte) {
    namespace fs = std::filesystem;
    plot_test::app();
    const fs::path folder = fs::temp_directory_path() / ("vardelo-heatmap-7000-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const std::string file = (folder / "big.nc").string();
    const std::string script = (folder / "make.py").string();
    std::ofstream(script) << R"(import sys
import netCDF4
import numpy as np
N = 7000
with netCDF4.Dataset(sys.argv[1], "w", format="NETCDF4") as nc:
    nc.createDimension("row", N)
    nc.createDimension("col", N)
    r = nc.createVariable("row", "f8", ("row",))
    r.units = "m"
    r[:] = np.arange(N, dtype="f8")
    c = nc.createVariable("col", "f8", ("col",))
    c.units = "m"
    c[:] = np.arange(N, dtype="f8")
    v = nc.createVariable("image", "f8", ("row", "col"), zlib=True, complevel=6, chunksizes=(500, 500))
    v.units = "V"
    for k in range(0, N, 500):
        v[k:k + 500, :] = np.zeros((500, N))
    v[4321, 1234] = 1000.0
)";
    ASSERT_EQ(std::system((std::string(VARDELO_PYTHON) + " " + script + " " + file).c_str()), 0);
    EXPECT_LT(fs::file_size(file), 8u << 20) << "a small file";

    std::vector<PlotItem> items;
    items.emplace_back(file, "/image", DimInfo("image", "Image", "V", AxisSelection(AxisSelectionType::notApplicable)),
                       std::vector<DimInfo>{DimInfo("/row", "Row", "m", AxisSelection(AxisSelectionType::yAxis)),
                                            DimInfo("/col", "Column", "m", AxisSelection(AxisSelectionType::xAxis))});
    PlotState state(std::move(items), PlotSettings{});
    resetPeakMemory();
    {
        CacheManager cache;
        auto data = std::make_shared<PlotData>(plotDataMapper(generatePlotData(1, state, cache)));
        ASSERT_EQ(data->plotType, PlotType::heatMap);
        const HeatMapItem& item = std::get<HeatMapData>(data->plotData).items.front();
        ASSERT_TRUE(item.cellRaster);
        EXPECT_TRUE(item.vertices.empty());
        EXPECT_LE(item.cellRaster->columns * item.cellRaster->rows, std::size_t(kHeatmapCellBudget));
        EXPECT_EQ(item.zValues.size(), 7000u * 7000u);
        EXPECT_EQ(item.zValues[7000u * 4321u + 1234u], 1000.0);
        HeatMap view(state, *data, [] {}, plot_test::theme());
        view.resize(1600, 900);
        view.show();
        view.ensureBuilt();
        const QImage shot = view.grab().toImage();
        const QRgb top = state.axisLimits().zLimits.heatmapColors.back().color | 0xFF000000u;
        const QRect a = view.zoomArea()->geometry();
        int hot = 0;
        for (int py = a.top(); py <= a.bottom(); ++py)
            for (int px = a.left(); px <= a.right(); ++px) hot += (shot.pixel(px, py) | 0xFF000000u) == top;
        EXPECT_GT(hot, 0) << "the hot cell is drawn";
        const double peak = peakResidentMB();
        EXPECT_GT(peak, 0);
        EXPECT_LT(peak, 1024) << "peak resident MB";
        std::printf("7000 x 7000: peak resident %.0f MB\n", peak);
    }
    fs::remove_all(folder);
}
