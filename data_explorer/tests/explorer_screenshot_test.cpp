// The data explorer in a real window under a virtual X server: a grid with a line plot and
// a heatmap from the real plot worker, one panel with its axis menu open; and a large file
// (a 4000 x 4000 image, a float32 line of 10^7 points, a sliced cube) zoomed with the wheel,
// its sliders dragged end to end and its grid scrolled. Writes PNGs.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include "axis_widget/axis_menu.h"
#include "axis_widget/elements/range_slider.h"
#include "plot_lib/gestures/zoom_pan_area.h"
#include "plot_lib/plots/2D/plot_2d.h"
#include "plot_lib/plots/heatmap/heatmap.h"

#include "data_explorer/data_explorer.h"
#include "data_explorer/grid/flex_grid.h"
#include "explorer_test_support.h"
#include "plot_environment/plot_environment.h"
#include "plot_lib/tests/plot_test_support.h"

using namespace vardelo::explorer;
using netcdf4_agent::PlotType;

namespace {

// The data explorer of the file at `path` (its store key made from `key`) in a window of
// `size` of its own, once the window is on screen.
void showExplorer(std::unique_ptr<DataExplorer>& explorer, const std::string& path, const std::string& key,
                  QSize size) {
    explorer = std::make_unique<DataExplorer>(
        explorer_test::argsFor(path, explorer_test::uniqueKey(key), "vardelo-explorer-shot"));
    explorer->resize(size);
    explorer->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(explorer.get()));
}

// How many panels the explorer has once every one shows a plot; 0 before.
std::size_t plottedPanels(DataExplorer& explorer) {
    for (auto* p : explorer.panels())
        if (!vardelo::plotenv::isPlotViewKind(p->viewKind())) return 0;
    return explorer.panels().size();
}

}  // namespace

TEST(ExplorerScreenshots, GridWithLinePlotHeatmapAndAnOpenAxisMenu) {
    plot_test::app();
    explorer_test::Engine engine;
    std::unique_ptr<DataExplorer> explorer;
    ASSERT_NO_FATAL_FAILURE(showExplorer(explorer, explorer_test::fixture("mixed.nc"), "shot", {1240, 760}));
    ASSERT_TRUE(explorer_test::waitUntil([&] { return explorer->shown() == DataExplorer::Shown::grid; }));
    // Both panels made (the grid makes them as they come into view) and plotted.
    ASSERT_TRUE(explorer_test::waitUntil([&] {
        return plottedPanels(*explorer) == 2;
    }));
    vardelo::plotenv::PlotEnvironment* heat = nullptr;
    for (auto* p : explorer->panels())
        if (p->viewKind() == PlotType::heatMap) heat = p;
    ASSERT_NE(heat, nullptr);
    heat->toolbarButton("Plot settings")->click();
    QTest::qWait(400);
    ASSERT_NE(heat->axisMenu(), nullptr);
    EXPECT_EQ(heat->viewGeometry().left(), 160);
    // Both panels in one row, inside the window.
    ASSERT_EQ(explorer->grid()->lastLayout().size(), 1u);
    for (std::size_t i = 0; i < 2; ++i)
        EXPECT_TRUE(explorer->grid()->viewport()->rect().contains(explorer->grid()->cellGeometry(i)));

    QDir().mkpath(VARDELO_SCREENSHOT_DIR);
    const QImage shot = explorer->grab().toImage();
    EXPECT_TRUE(shot.save(QStringLiteral(VARDELO_SCREENSHOT_DIR) + "/data_explorer_grid.png"));
    EXPECT_GT(plot_test::countNot(shot, shot.pixel(2, 2)), 10000);
    explorer.reset();
}

namespace {

QString shotPath(const QString& name) {
    QDir().mkpath(VARDELO_SCREENSHOT_DIR);
    return QStringLiteral(VARDELO_SCREENSHOT_DIR) + "/" + name;
}

// Press, move a pixel at a time, release: a user's drag.
void dragAcross(QWidget* widget, QPoint from, QPoint to) {
    QTest::mousePress(widget, Qt::LeftButton, Qt::NoModifier, from);
    const int steps = std::abs(to.x() - from.x());
    for (int i = 1; i <= steps; ++i) {
        QTest::mouseMove(widget, QPoint(from.x() + (to.x() > from.x() ? i : -i), from.y()));
        QCoreApplication::processEvents();
    }
    QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, to);
}

}  // namespace

TEST(ExplorerScreenshots, ALargeFileZoomedSlicedAndScrolled) {
    plot_test::app();
    explorer_test::Engine engine;
    const auto dir = netcdf4_agent::testing::keyedFixtureDir(
        std::string(VARDELO_SOURCE_DIR) + "/data_explorer/tests/fixtures/large_fixtures.py", "explorer-large");
    std::unique_ptr<DataExplorer> explorer;
    ASSERT_NO_FATAL_FAILURE(showExplorer(explorer, (dir / "large.nc").string(), "large", {1240, 760}));
    ASSERT_TRUE(explorer_test::waitUntil([&] { return explorer->shown() == DataExplorer::Shown::grid; },
                                         std::chrono::seconds(60)));
    ASSERT_TRUE(explorer_test::waitUntil(
        [&] {
            return plottedPanels(*explorer) > 0;
        },
        std::chrono::seconds(90)));
    // Rows of plots that fill the window, and more below: the grid scrolls.
    ASSERT_GE(explorer->grid()->lastLayout().size(), 3u);
    ASSERT_GT(explorer->grid()->verticalScrollBar()->maximum(), 0);
    EXPECT_TRUE(explorer->grab().save(shotPath("data_explorer_large.png")));

    // A wheel step on the float32 line and on the 4000 x 4000 image.
    for (auto* p : explorer->panels()) {
        vardelo::plot::ZoomPanArea* area = nullptr;
        if (auto* lines = dynamic_cast<vardelo::plot::Plot2DAbstract*>(p->view())) area = lines->zoomArea();
        if (auto* map = dynamic_cast<vardelo::plot::HeatMap*>(p->view())) area = map->zoomArea();
        if (!area) continue;
        const QPointF at(area->width() / 2.0, area->height() / 2.0);
        QWheelEvent wheel(at, area->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(area, &wheel);
    }
    explorer_test::waitUntil([] { return false; }, std::chrono::seconds(3));
    EXPECT_TRUE(explorer->grab().save(shotPath("data_explorer_large_zoomed.png")));

    // The cube: its averaged frame range and then its slice, each dragged end to end.
    vardelo::plotenv::PlotEnvironment* cube = nullptr;
    for (auto* p : explorer->panels())
        if (p->state().stream().plotState().axisSelection().size() == 3) cube = p;
    ASSERT_NE(cube, nullptr);
    explorer->grid()->ensureWidgetVisible(cube);
    cube->toolbarButton("Plot settings")->click();
    QTest::qWait(200);
    ASSERT_NE(cube->axisMenu(), nullptr);
    vardelo::axis::AxisMenuItem* row = nullptr;
    for (auto* r : cube->axisMenu()->items())
        if (r->averageSlider() || r->sliceSlider()) row = r;
    ASSERT_NE(row, nullptr);
    if (auto* average = row->averageSlider()) {
        auto* s = average->slider();
        dragAcross(s, QPoint(10, s->height() / 2), QPoint(s->width() + 10, s->height() / 2));
        EXPECT_EQ(s->values().first, s->maximum());
        row->dropDown()->buttons()[1]->click();  // slice
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    auto* menuRow = cube->axisMenu()->items()[std::size_t(0)];
    for (auto* r : cube->axisMenu()->items())
        if (r->sliceSlider()) menuRow = r;
    ASSERT_NE(menuRow->sliceSlider(), nullptr);
    QSlider* slice = menuRow->sliceSlider()->slider();
    dragAcross(slice, QPoint(16, slice->height() / 2), QPoint(slice->width() + 10, slice->height() / 2));
    EXPECT_EQ(slice->value(), slice->maximum());
    explorer_test::waitUntil([] { return false; }, std::chrono::seconds(1));
    EXPECT_TRUE(explorer->grab().save(shotPath("data_explorer_large_sliced.png")));

    // The grid scrolled to its end with its scroll bar.
    QScrollBar* bar = explorer->grid()->verticalScrollBar();
    const int before = bar->value();
    for (int i = 0; i < 30; ++i) QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, QPoint(bar->width() / 2, bar->height() - 4));
    EXPECT_GT(bar->value(), before);
    // The plots that came into view are made as they come.
    EXPECT_TRUE(explorer_test::waitUntil([&] {
        for (std::size_t i : explorer->grid()->cellsInView())
            if (!explorer->grid()->isBuilt(i)) return false;
        for (auto* p : explorer->panels())
            if (!vardelo::plotenv::isPlotViewKind(p->viewKind())) return false;
        return true;
    }, std::chrono::seconds(90)));
    EXPECT_TRUE(explorer->grab().save(shotPath("data_explorer_large_scrolled.png")));
    explorer.reset();
}

// Files as other programs write them, in a real window: a model output whose fill values are
// missing points (the colour bar spans 270 to 277 K, not 1e20), and a file whose group links
// back to its parent, listed once.
TEST(ExplorerScreenshots, FilesFromOtherPrograms) {
    plot_test::app();
    explorer_test::Engine engine;
    for (const char* name : {"fills.nc", "cycle.h5", "packed.nc"}) {
        SCOPED_TRACE(name);
        std::unique_ptr<DataExplorer> explorer;
        ASSERT_NO_FATAL_FAILURE(showExplorer(explorer, explorer_test::fixture(name), "other", {1240, 560}));
        ASSERT_TRUE(explorer_test::waitUntil([&] { return explorer->shown() == DataExplorer::Shown::grid; },
                                             std::chrono::seconds(60)));
        const std::size_t plots = std::string(name) == "fills.nc" ? 2u : 1u;
        ASSERT_TRUE(explorer_test::waitUntil([&] {
            return plottedPanels(*explorer) == plots;
        })) << explorer->panels().size() << " plots";
        if (std::string(name) == "packed.nc") {
            // The physical values, 253 to 293 K, not the stored integers.
            const auto& data = explorer->panels().front()->state().stream().lastPlotData();
            const auto* heatmap = std::get_if<netcdf4_agent::HeatMapData>(&data->plotData);
            ASSERT_NE(heatmap, nullptr);
            EXPECT_NEAR(heatmap->items.at(0).zInfo.minVal, 253.0, 1e-9);
            EXPECT_NEAR(heatmap->items.at(0).zInfo.maxVal, 293.0, 1e-9);
        }
        QTest::qWait(300);  // lets the views paint before the picture
        QDir().mkpath(VARDELO_SCREENSHOT_DIR);
        EXPECT_TRUE(explorer->grab().save(shotPath(QStringLiteral("data_explorer_other_") + name + ".png")));
        explorer.reset();
    }
}

// Units written as netCDF strings by netCDF4-python ("°C", "µm", "°N") in a real window: the
// axis titles read them as written, not "(a.u.)".
TEST(ExplorerScreenshots, UnitsWrittenAsNetCDFStringsTitleTheAxes) {
    plot_test::app();
    explorer_test::Engine engine;
    const QString path = QDir::tempPath() + QStringLiteral("/vardelo-explorer-units-%1.nc").arg(::getpid());
    QProcess python;
    python.start(QStringLiteral(VARDELO_PYTHON),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sys, netCDF4, numpy as np\n"
                                 "with netCDF4.Dataset(sys.argv[1], 'w') as d:\n"
                                 "    d.createDimension('lat', 40)\n"
                                 "    lat = d.createVariable('lat', 'f8', ('lat',)); lat[:] = np.linspace(-60, 60, 40)\n"
                                 "    lat.units = '\u00b0N'\n"
                                 "    t = d.createVariable('t2m', 'f4', ('lat',)); t[:] = 20 * np.cos(np.linspace(-1, 1, 40))\n"
                                 "    t.units = '\u00b0C'\n"
                                 "    g = d.createVariable('grain', 'f4', ('lat',)); g[:] = np.linspace(20, 400, 40)\n"
                                 "    g.long_name = 'grain size'; g.units = '\u00b5m'\n"),
                  path});
    ASSERT_TRUE(python.waitForFinished(60000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    std::unique_ptr<DataExplorer> explorer;
    ASSERT_NO_FATAL_FAILURE(showExplorer(explorer, path.toStdString(), "units", {1240, 560}));
    ASSERT_TRUE(explorer_test::waitUntil([&] { return explorer->shown() == DataExplorer::Shown::grid; },
                                         std::chrono::seconds(60)));
    ASSERT_TRUE(explorer_test::waitUntil([&] {
        for (auto* p : explorer->panels())
            if (p->viewKind() != PlotType::linePlot) return false;
        return !explorer->panels().empty();
    }));
    std::vector<std::string> titles;
    for (auto* p : explorer->panels()) {
        auto* line = dynamic_cast<vardelo::plot::Plot2DAbstract*>(p->view());
        ASSERT_NE(line, nullptr);
        for (auto* axis : {&line->state().yAxisData(), &line->state().xAxisData()})
            titles.push_back((axis->label() + QStringLiteral(" (") + axis->shownUnit() + QStringLiteral(")")).toStdString());
    }
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles, (std::vector<std::string>{"grain size (\u00b5m)", "lat (\u00b0N)", "lat (\u00b0N)", "t2m (\u00b0C)"}));
    QTest::qWait(300);  // lets the views paint before the picture
    QDir().mkpath(VARDELO_SCREENSHOT_DIR);
    EXPECT_TRUE(explorer->grab().save(shotPath("data_explorer_units.png")));
    explorer.reset();
    QFile::remove(path);
}

// A plain h5py program (no SWMR, no marks, the library's own file locking) appending 20 times a
// second under an open plot, in a real window: the plot follows it, and between its reads the
// panel keeps the last complete one with the note that the file is being written.
TEST(ExplorerScreenshots, AFileAppendedTwentyTimesASecondIsFollowed) {
    plot_test::app();
    explorer_test::Engine engine;
    const QString path = QDir::tempPath() + QStringLiteral("/vardelo-explorer-appended-%1.h5").arg(::getpid());
    QProcess writer;
    writer.start(QStringLiteral(VARDELO_PYTHON),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sys, time, threading, h5py, numpy as np\n"
                                 "p = sys.argv[1]\n"
                                 "with h5py.File(p, 'w') as f:\n"
                                 "    t = f.create_dataset('t', data=np.arange(3.0), maxshape=(None,), chunks=(64,))\n"
                                 "    t.make_scale('t')\n"
                                 "    v = f.create_dataset('v', data=np.sin(np.arange(3.0) / 5), maxshape=(None,), chunks=(64,))\n"
                                 "    v.dims[0].attach_scale(t)\n"
                                 "print('ready', flush=True)\n"
                                 "stop = threading.Event()\n"
                                 "threading.Thread(target=lambda: (sys.stdin.read(), stop.set()), daemon=True).start()\n"
                                 "n = 3\n"
                                 "while not stop.is_set() and n < 3000:\n"
                                 "    n += 1\n"
                                 "    with h5py.File(p, 'a') as f:\n"
                                 "        for d, x in ((f['v'], np.sin((n - 1) / 5)), (f['t'], n - 1.0)):\n"
                                 "            d.resize(n, axis=0)\n"
                                 "            d[n - 1] = x\n"
                                 "    time.sleep(0.05)\n"),
                  path});
    ASSERT_TRUE(writer.waitForReadyRead(60000));
    std::unique_ptr<DataExplorer> explorer;
    ASSERT_NO_FATAL_FAILURE(showExplorer(explorer, path.toStdString(), "appended", {900, 500}));
    ASSERT_TRUE(explorer_test::waitUntil([&] { return explorer->shown() == DataExplorer::Shown::grid; },
                                         std::chrono::seconds(60)));
    auto points = [&]() -> std::size_t {
        if (explorer->panels().empty()) return 0;
        auto* line = dynamic_cast<vardelo::plot::Plot2DAbstract*>(explorer->panels().front()->view());
        return line && !line->state().lineData().empty() ? line->state().lineData().front().y.size() : 0;
    };
    ASSERT_TRUE(explorer_test::waitUntil([&] { return points() > 0; }, std::chrono::seconds(60)));
    const std::size_t first = points();
    QDir().mkpath(VARDELO_SCREENSHOT_DIR);
    bool noteShot = false;
    bool sawError = false;
    ASSERT_TRUE(explorer_test::waitUntil(
        [&] {
            auto* panel = explorer->panels().front();
            sawError = sawError || panel->viewKind() == PlotType::error;
            if (!noteShot && panel->writingNote()->isVisible()) {
                noteShot = explorer->grab().save(shotPath("data_explorer_appending_note.png"));
            }
            return points() >= first + 40;
        },
        std::chrono::seconds(60)));
    QTest::qWait(300);
    EXPECT_TRUE(explorer->grab().save(shotPath("data_explorer_appending.png")));
    EXPECT_FALSE(sawError);
    writer.closeWriteChannel();
    ASSERT_TRUE(writer.waitForFinished(60000));
    explorer.reset();
    QFile::remove(path);
}

// A netCDF-C file of 10,000 variables in a real window: the plots in view, then a page
// further down, each drawn; nothing is made for the thousands out of view.
TEST(ExplorerScreenshots, TenThousandVariablesShowThePlotsInView) {
    plot_test::app();
    explorer_test::Engine engine;
    const auto dir = netcdf4_agent::testing::keyedFixtureDir(
        std::string(VARDELO_SOURCE_DIR) + "/data_explorer/tests/fixtures/thousands_fixtures.py", "explorer-thousands");
    std::unique_ptr<DataExplorer> explorer;
    ASSERT_NO_FATAL_FAILURE(showExplorer(explorer, (dir / "thousands.nc").string(), "thousands", {1240, 760}));
    const auto drawnInView = [&] {
        FlexGrid* grid = explorer->grid();
        if (grid == nullptr || grid->cellsInView().empty()) return false;
        for (std::size_t i : grid->cellsInView())
            if (!grid->isBuilt(i)) return false;
        for (auto* p : explorer->panels())
            if (!vardelo::plotenv::isPlotViewKind(p->viewKind())) return false;
        return true;
    };
    ASSERT_TRUE(explorer_test::waitUntil(drawnInView, std::chrono::seconds(120)));
    EXPECT_EQ(explorer->grid()->cellCount(), 10000u);
    QTest::qWait(300);  // lets the views paint before the picture
    EXPECT_TRUE(explorer->grab().save(shotPath("data_explorer_thousands.png")));
    QTest::keyClick(explorer->grid(), Qt::Key_PageDown);
    ASSERT_TRUE(explorer_test::waitUntil(drawnInView, std::chrono::seconds(60)));
    EXPECT_LT(explorer->grid()->builtCount(), 40u);
    QTest::qWait(300);
    EXPECT_TRUE(explorer->grab().save(shotPath("data_explorer_thousands_page_down.png")));
    explorer.reset();
}
