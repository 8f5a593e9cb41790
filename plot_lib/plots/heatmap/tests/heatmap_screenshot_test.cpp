// A heatmap of a netCDF-4 file written at test time, computed by the plot engine, in a real
// window under a virtual X server: colour bar with histogram, handles and limit lines, and the
// colour-map menu open; a reduced grid zoomed in, before and after its finer raster arrives.
// Writes PNGs to the build's screenshots/.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QMouseEvent>
#include <QTest>
#include <QWheelEvent>

#include "netcdf4_agent/engine/heatmap_data.h"
#include "netcdf4_agent/engine/plot_computation.h"
#include "netcdf4_agent/streams/plot_data_mapper.h"
#include "plot_lib/gestures/zoom_pan_area.h"
#include "plot_lib/plots/cbar/cbar_gestures.h"
#include "plot_lib/plots/cbar/cmap_menu.h"
#include "plot_lib/plots/cbar/color_bar_widget.h"
#include "plot_lib/plots/heatmap/heatmap.h"
#include "plot_lib/plots/heatmap/vertex_heatmap.h"
#include "plot_test_support.h"

namespace fs = std::filesystem;
using namespace vardelo::plot;
using namespace netcdf4_agent;

namespace {

// Makes the folder on each call, because QPixmap::save does not create missing folders; mkpath
// also succeeds when the folder is already there, so the order in which the tests run does not
// matter.
QString shotPath(const QString& name) {
    QDir().mkpath(VARDELO_SCREENSHOT_DIR);
    return QStringLiteral(VARDELO_SCREENSHOT_DIR) + "/" + name;
}

// Two blobs over a tilted plane, 160 x 100, on coordinates in mm and ms.
std::string writeFixture() {
    // The process id keeps two runs of the tests at the same time from writing into each other's
    // folder.
    const fs::path folder = fs::temp_directory_path() / ("vardelo-heatmap-shot-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const std::string file = (folder / "scan.nc").string();
    const std::string script = (folder / "make.py").string();
    // The stream is a temporary, so it is flushed and closed at the end of this statement. Python
    // must find the whole script on disk when it is started below.
    std::ofstream(script) << R"(import sys
import netCDF4
import numpy as np
with netCDF4.Dataset(sys.argv[1], "w", format="NETCDF4") as nc:
    nc.createDimension("time", 100)
    nc.createDimension("position", 160)
    t = nc.createVariable("time", "f8", ("time",))
    t.units = "ms"
    t[:] = np.arange(100) * 0.5
    p = nc.createVariable("position", "f8", ("position",))
    p.units = "mm"
    p[:] = np.linspace(-4, 4, 160)
    x, y = np.meshgrid(np.linspace(-4, 4, 160), np.arange(100) * 0.5)
    v = nc.createVariable("signal", "f8", ("time", "position"))
    v.units = "mV"
    v.long_name = "Signal"
    v[:] = 40 * np.exp(-((x - 1.5) ** 2 + (y - 30) ** 2 / 60)) + 25 * np.exp(-((x + 2) ** 2 / 0.5 + (y - 15) ** 2 / 30)) + 2 * x
)";
    const std::string command = std::string(VARDELO_PYTHON) + " " + script + " " + file;
    // Any non-zero status, whether Python did not start or the script raised an error, gives an
    // empty path, which the caller has to check before it uses the file.
    if (std::system(command.c_str()) != 0) return {};
    return file;
}

// The dimensions stand in the order in which the file's variable has them, time first. Time goes
// to the y axis and position to the x axis, so each row of the stored array is one row of the map.
PlotState heatmapState(const std::string& file) {
    std::vector<PlotItem> items;
    items.emplace_back(file, "/signal", DimInfo("signal", "Signal", "mV", AxisSelection(AxisSelectionType::notApplicable)),
                       std::vector<DimInfo>{DimInfo("/time", "Time", "ms", AxisSelection(AxisSelectionType::yAxis)),
                                            DimInfo("/position", "Position", "mm", AxisSelection(AxisSelectionType::xAxis))});
    return PlotState(std::move(items), PlotSettings{});
}

}  // namespace

// One view goes through both pictures: first the pointer read-out over the map, then the menu
// opened on the same colour bar. The request counter therefore covers everything done between
// them.
TEST(HeatMapScreenshots, NetCDFHeatmapWithColourBarAndColourMapMenu) {
    plot_test::app();
    const std::string file = writeFixture();
    ASSERT_FALSE(file.empty()) << "could not write the netCDF fixture";
    PlotState state = heatmapState(file);
    // Set before the computation, which is handed this state. The signal runs from 2 * -4 = -8 mV
    // at the left edge to about 40 + 2 * 1.5 = 43 mV at the higher blob's peak.
    state.axisLimits().zLimits.min = -0.002;  // colour limits inside the data range: lines and band show
    state.axisLimits().zLimits.max = 0.032;
    CacheManager cache;
    PlotData data = plotDataMapper(generatePlotData(1, state, cache));
    // The message is read only when the assertion fails. With a heatmap in the variant, std::get
    // for PlotError would throw, so this must not be moved out of the assertion.
    ASSERT_EQ(data.plotType, PlotType::heatMap) << std::get<PlotError>(data.plotData).message;

    int requests = 0;
    HeatMap view(state, data, [&] { ++requests; }, plot_test::theme());
    view.resize(1000, 620);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.state().cBarData().histogramUpdateZoom(1.2, 0.5);
    ZoomPanArea* area = view.zoomArea();
    // Close to the higher blob: 0.6 of the width is about -4 + 0.6 * 8 = 0.8 mm, and 0.4 down from
    // the top is about 0.6 * 50 = 30 ms, as y grows upwards.
    const QPointF pos(area->width() * 0.6, area->height() * 0.4);
    QMouseEvent hover(QEvent::MouseMove, pos, area->mapToGlobal(pos), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    // sendEvent delivers the move at once and needs no real cursor; the wait after it runs the
    // event loop, so that posted updates are handled before the picture is taken.
    QApplication::sendEvent(area, &hover);
    QTest::qWait(50);
    EXPECT_EQ(view.colorBar()->title(), QString("Signal (mV)"));
    EXPECT_TRUE(view.rect().contains(view.colorBar()->geometry()));
    EXPECT_TRUE(view.grab().save(shotPath("heatmap_view.png")));

    // The colour-map menu, opened by a secondary press on the bar away from the handles.
    CBarGesturesDetector* g = view.colorBar()->gestures();
    const QPoint onBar(27, g->height() / 2 + 30);
    QMouseEvent move(QEvent::MouseMove, onBar, g->mapToGlobal(QPointF(onBar)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(g, &move);
    // Checked before the press, so that a changed bar layout which puts a handle under this point
    // fails here and not later as a missing menu.
    ASSERT_EQ(g->hoveredColorHandle, -1);
    QTest::mousePress(g, Qt::RightButton, Qt::NoModifier, onBar);
    QTest::mouseRelease(g, Qt::RightButton, Qt::NoModifier, onBar);
    // The cast is unchecked but keeps a null pointer null, so the assertion below still catches a
    // menu that did not open.
    auto* menu = static_cast<CMapSelectionMenu*>(g->colorMapMenu());
    ASSERT_NE(menu, nullptr);
    menu->hover(8 + 2 * 20 + 10);
    QTest::qWait(50);
    // grab() paints the view and its children clipped to the view's rectangle, so a menu reaching
    // outside would be cut off in the picture.
    EXPECT_TRUE(view.rect().contains(menu->geometry()));
    EXPECT_TRUE(view.grab().save(shotPath("heatmap_colour_map_menu.png")));
    // Hovering over the map, opening the menu and hovering over its entries must not ask for new
    // data.
    EXPECT_EQ(requests, 1);  // the histogram zoom
}

// A grid of 0 to 2999 counts with one infinite value and a long label: the bar spans 0 to 2999
// (read as 0 to 3 kcounts), its title keeps "(kcounts)" whole and notes the infinity.
TEST(HeatMapScreenshots, InfiniteValueAndALongLabelWithItsUnit) {
    plot_test::app();
    const fs::path folder = fs::temp_directory_path() / ("vardelo-heatmap-inf-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const std::string file = (folder / "counts.nc").string();
    const std::string script = (folder / "make.py").string();
    // The 3000 values are 0, 1, 2 and so on, row by row. The infinity replaces 20 * 60 + 30 =
    // 1230, a value in the middle, so the finite minimum and maximum both stay in the file.
    std::ofstream(script) << R"(import sys
import netCDF4
import numpy as np
with netCDF4.Dataset(sys.argv[1], "w", format="NETCDF4") as nc:
    nc.createDimension("time", 50)
    nc.createDimension("position", 60)
    t = nc.createVariable("time", "f8", ("time",))
    t.units = "ms"
    t[:] = np.arange(50)
    p = nc.createVariable("position", "f8", ("position",))
    p.units = "mm"
    p[:] = np.arange(60)
    v = nc.createVariable("signal", "f8", ("time", "position"))
    v.units = "counts"
    values = np.linspace(0, 2999, 3000).reshape(50, 60)
    values[20, 30] = np.inf
    v[:] = values
)";
    ASSERT_EQ(std::system((std::string(VARDELO_PYTHON) + " " + script + " " + file).c_str()), 0);
    std::vector<PlotItem> items;
    items.emplace_back(file, "/signal",
                       DimInfo("signal", "Integrated detector counts after background subtraction", "counts",
                               AxisSelection(AxisSelectionType::notApplicable)),
                       std::vector<DimInfo>{DimInfo("/time", "Time", "ms", AxisSelection(AxisSelectionType::yAxis)),
                                            DimInfo("/position", "Position", "mm", AxisSelection(AxisSelectionType::xAxis))});
    PlotState state(std::move(items), PlotSettings{});
    CacheManager cache;
    PlotData data = plotDataMapper(generatePlotData(1, state, cache));
    ASSERT_EQ(data.plotType, PlotType::heatMap) << std::get<PlotError>(data.plotData).message;
    const HeatMapItem& item = std::get<HeatMapData>(data.plotData).items.front();
    // The range must come from the finite values alone: with the infinity counted, the maximum
    // would be infinite and the bar would have no usable scale.
    EXPECT_EQ(item.zInfo.minVal, 0.0);
    EXPECT_EQ(item.zInfo.maxVal, 2999.0);
    HeatMap view(state, data, [] {}, plot_test::theme());
    view.resize(1000, 520);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QTest::qWait(50);
    const QString title = view.colorBar()->shownTitle().shownText();
    EXPECT_TRUE(title.contains(QStringLiteral("(kcounts)"))) << title.toStdString();
    EXPECT_TRUE(title.endsWith(QStringLiteral("infinite values present"))) << title.toStdString();
    // 2999 counts are 2.999 kcounts, which the bar's label rounds to 3.
    EXPECT_EQ(view.colorBar()->maxText(), QStringLiteral("3"));
    EXPECT_TRUE(view.grab().save(shotPath("heatmap_infinite_value_long_label.png")));
    fs::remove_all(folder);
}

// Rings finer than a reduced raster can hold (800 x 600 cells within 4800, 10 x 10 to a raster
// cell), zoomed in four wheel steps: the coarse blocks right after the wheel, then the finer
// raster of the part in view once it arrived.
TEST(HeatMapScreenshots, AReducedGridZoomedInBeforeAndAfterItIsMadeFiner) {
    plot_test::app();
    const int nx = 800, ny = 600;
    std::vector<double> x(nx), y(ny), values;
    for (int j = 0; j < nx; ++j) x[std::size_t(j)] = j;
    for (int i = 0; i < ny; ++i) y[std::size_t(i)] = i;
    // Rows are the outer loop, so the values lie in the row-major order that the shape {ny, nx}
    // below expects.
    for (int i = 0; i < ny; ++i)
        for (int j = 0; j < nx; ++j) {
            // Squaring the radius makes the rings narrower outwards. One ring takes 2 * pi * 900,
            // about 5655, in r2, so its width near radius r is about 5655 / (2 * r): 28 cells at r
            // = 100, but only 7 at r = 400, less than one 10-cell block.
            const double r2 = (j - 400.0) * (j - 400.0) + (i - 300.0) * (i - 300.0);
            values.push_back(std::sin(r2 / 900.0));
        }
    // This test writes no file: the arrays go straight into RawData, which lets it pass its own
    // small cell budget to the conversion.
    RawData raw;
    raw.x = quvo::ndarray::fromBuffer<double>(x, {nx});
    raw.y = quvo::ndarray::fromBuffer<double>(y, {ny});
    raw.values = quvo::ndarray::fromBuffer<double>(values, {ny, nx});
    std::vector<PlotItem> items;
    items.emplace_back("rings.nc", "/rings", DimInfo("rings", "Rings", "V", AxisSelection(AxisSelectionType::notApplicable)),
                       std::vector<DimInfo>{DimInfo("/y", "Row", "px", AxisSelection(AxisSelectionType::yAxis)),
                                            DimInfo("/x", "Column", "px", AxisSelection(AxisSelectionType::xAxis))});
    PlotState state(std::move(items), PlotSettings{});
    HeatMapItemRaw reduced = convertRawData2Heatmap(raw, state, HeatmapCells::automatic, 4800);
    // 800 x 600 in blocks of 10 x 10 gives 80 x 60 = 4800 raster cells, exactly the budget; blocks
    // of 9 would need more. Read here because the item is moved away in the next statement.
    ASSERT_EQ(reduced.cellRaster->reduction, 10);
    PlotData data = plotDataMapper(
        PlotData(PlotType::heatMap, HeatMapDataRaw{{std::move(reduced)}}, {}, state.stateCode(), false));
    HeatMap view(state, data, [] {}, plot_test::theme());
    view.resize(1000, 620);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ZoomPanArea* area = view.zoomArea();
    const QPointF centre(area->width() * 0.6, area->height() * 0.4);
    for (int k = 0; k < 4; ++k) {
        // An angle of 120 is one notch of a usual mouse wheel. The pointer stays at the same place
        // for all four steps, so they zoom in around one point.
        QWheelEvent wheel(centre, area->mapToGlobal(centre), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        // Handled before sendEvent returns, so all four steps are done without going back to the
        // event loop.
        QApplication::sendEvent(area, &wheel);
    }
    // Drawn before the event loop could hand over an answer: the coarse raster alone.
    EXPECT_TRUE(view.grab().save(shotPath("heatmap_reduced_zoomed_coarse.png")));
    EXPECT_FALSE(view.image()->finerInUse());
    // qWaitFor runs the event loop between its checks, which lets the answer arrive. Both
    // conditions are needed: a finer raster may already be in use while a request for the latest
    // view is still open. The minute is only an upper limit, as the wait ends once the condition
    // holds.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            // The picture is thrown away; the painting is what counts, since drawing a frame is
            // what asks for the finer raster and takes up one that has arrived.
            view.grab();
            return view.image()->finerInUse() != nullptr && !view.state().refiner().isWaiting();
        },
        60000));
    // A smaller reduction means fewer data cells to a raster cell, so the second picture resolves
    // rings which the 10 x 10 blocks merged.
    EXPECT_LT(view.image()->finerInUse()->reduction, 10);
    EXPECT_TRUE(view.grab().save(shotPath("heatmap_reduced_zoomed_finer.png")));
    data.releaseNativeResources();
}
