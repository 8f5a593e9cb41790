// The data explorer screen on netCDF-4 and HDF5 files with the real plot worker: the lock
// wait, the grid of panels, the no-items message and the disposal of its streams.
#include "data_explorer/data_explorer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QIcon>
#include <QLabel>
#include <QScrollBar>
#include <QSlider>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <QTemporaryDir>
#include <fstream>
#include <algorithm>
#include <map>
#include <set>
#include <mutex>

#include "axis_widget/axis_menu.h"
#include "axis_widget/elements/range_slider.h"
#include "data_explorer/grid/flex_grid.h"
#include "explorer_test_support.h"
#include "netcdf4_agent/streams/plot_managers.h"
#include "plot_environment/plot_environment.h"
#include "plot_lib/plots/2D/plot_2d.h"
#include "plot_lib/plots/generic/overlays.h"
#include "plot_lib/plots/heatmap/heatmap.h"
#include "plot_lib/tests/plot_test_support.h"

using namespace vardelo::explorer;
namespace fs = std::filesystem;

namespace {

class ExplorerEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        plot_test::app();
        engine = std::make_unique<explorer_test::Engine>();
        explorer_test::fixture("mixed.nc");
    }
    void TearDown() override {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        engine.reset();
    }
    std::unique_ptr<explorer_test::Engine> engine;
};
const auto* const environment = ::testing::AddGlobalTestEnvironment(new ExplorerEnvironment);

// The screen's log lines.
class LogLines {
  public:
    LogLines() {
        id_ = vardelo::log::Logger::root().onRecord([this](const vardelo::log::LogRecord& r) {
            if (r.loggerName != "data_explorer") return;
            std::lock_guard lock(mutex_);
            lines_.push_back(r.message);
        });
    }
    ~LogLines() { vardelo::log::Logger::root().cancel(id_); }
    int count(const std::string& message) {
        std::lock_guard lock(mutex_);
        return int(std::count(lines_.begin(), lines_.end(), message));
    }
    int countStartingWith(const std::string& prefix) {
        std::lock_guard lock(mutex_);
        return int(std::count_if(lines_.begin(), lines_.end(),
                                 [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
    }

  private:
    vardelo::log::Logger::SubscriptionId id_;
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

// 10,000 one-dimensional variables written by netCDF-C, and another dataset's HDF5 file.
std::string thousandsFixture(const std::string& name) {
    static const fs::path dir = netcdf4_agent::testing::keyedFixtureDir(
        std::string(VARDELO_SOURCE_DIR) + "/data_explorer/tests/fixtures/thousands_fixtures.py", "explorer-thousands");
    return (dir / name).string();
}

// The plots the worker started, in its order.
class ProcessedPlots {
  public:
    ProcessedPlots() {
        id_ = vardelo::log::Logger::root().onRecord([this](const vardelo::log::LogRecord& r) {
            static const std::string prefix = "Processing plot ";
            if (r.loggerName != "netcdf4_agent" || r.message.rfind(prefix, 0) != 0) return;
            std::lock_guard lock(mutex_);
            ids_.push_back(std::stoll(r.message.substr(prefix.size())));
        });
    }
    ~ProcessedPlots() { vardelo::log::Logger::root().cancel(id_); }
    std::vector<std::int64_t> ids() {
        std::lock_guard lock(mutex_);
        return ids_;
    }

  private:
    vardelo::log::Logger::SubscriptionId id_;
    std::mutex mutex_;
    std::vector<std::int64_t> ids_;
};

std::set<std::int64_t> plotIdsOf(DataExplorer& explorer) {
    std::set<std::int64_t> ids;
    for (const auto& stream : explorer.loader().streams()) ids.insert(stream->plotId());
    return ids;
}

bool inViewBuilt(DataExplorer& explorer) {
    FlexGrid* grid = explorer.grid();
    if (explorer.shown() != DataExplorer::Shown::grid || grid == nullptr || grid->cellsInView().empty()) return false;
    for (std::size_t i : grid->cellsInView())
        if (!grid->isBuilt(i)) return false;
    return true;
}

using explorer_test::argsFor;

}  // namespace

TEST(DataExplorerTest, ALockFileHoldsTheScreenUntilItGoes) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const fs::path data = fs::path(dir.path().toStdString()) / "mixed.nc";
    fs::copy_file(explorer_test::fixture("mixed.nc"), data);
    const fs::path lock = data.parent_path() / ".lock";
    std::ofstream(lock) << "writer";
    EXPECT_EQ(DataExplorerLoader::lockPath(data.string()), lock.string());

    LogLines log;
    DataExplorer explorer(argsFor(data.string(), explorer_test::uniqueKey("lock")));
    explorer.resize(1200, 800);
    explorer.show();
    EXPECT_EQ(explorer.shown(), DataExplorer::Shown::nothing);
    ASSERT_TRUE(explorer_test::waitUntil([&] { return explorer.shown() == DataExplorer::Shown::waiting; }));
    auto* text = explorer.findChild<QLabel*>("waitingText");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), waitingText());
    EXPECT_TRUE(text->isVisible());
    // The loader keeps looking while the lock is there: a line per look, and no load.
    ASSERT_TRUE(explorer_test::waitUntil(
        [&] { return log.count("waiting for file lock to be released...") >= 8; }, std::chrono::seconds(30)));
    EXPECT_FALSE(explorer.loader().finished());
    EXPECT_EQ(explorer.shown(), DataExplorer::Shown::waiting);
    EXPECT_TRUE(fs::exists(lock));  // observed, never touched

    fs::remove(lock);
    ASSERT_TRUE(explorer_test::waitUntil([&] { return explorer.shown() == DataExplorer::Shown::grid; }));
    EXPECT_EQ(explorer.panels().size(), 2u);
    EXPECT_EQ(log.countStartingWith("Finished init of plotData for dataset with uuid "), 1);
}

// A long load without a lock says it reads the file; it does not claim to wait for a lock.
TEST(DataExplorerTest, TheWaitingTextNamesALockOnlyWhileOneIsThere) {
    DataExplorerArgs args = argsFor(explorer_test::fixture("wide.h5"), explorer_test::uniqueKey("wide"));
    args.waitingTextAfterMs = 1;
    DataExplorer explorer(args);
    explorer.show();
    ASSERT_TRUE(explorer_test::waitUntil(
        [&] { return explorer.shown() == DataExplorer::Shown::waiting || explorer.loader().finished(); }));
    ASSERT_EQ(explorer.shown(), DataExplorer::Shown::waiting) << "the listing ended within a millisecond";
    EXPECT_FALSE(explorer.loader().waitingForLock());
    auto* text = explorer.findChild<QLabel*>("waitingText");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), readingText());
    EXPECT_FALSE(text->text().contains("lock"));
    ASSERT_TRUE(explorer_test::waitUntil([&] { return explorer.loader().finished(); }, std::chrono::seconds(120)));
    EXPECT_EQ(explorer.shown(), DataExplorer::Shown::noItems);
}

// A file cut short says so, with the library's reason, not that it holds nothing to plot.
TEST(DataExplorerTest, AFileCutShortSaysItIsDamagedWithTheLibrarysReason) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const fs::path data = fs::path(dir.path().toStdString()) / "cut.nc";
    fs::copy_file(explorer_test::fixture("cube.nc"), data);
    const auto length = fs::file_size(data) / 2;
    fs::resize_file(data, length);
    DataExplorer explorer(argsFor(data.string(), explorer_test::uniqueKey("cut-short")));
    explorer.show();
    ASSERT_TRUE(explorer_test::waitUntil([&] { return explorer.loader().finished(); }));
    EXPECT_EQ(explorer.shown(), DataExplorer::Shown::noItems);
    EXPECT_TRUE(explorer.messageText().startsWith(
        QString::fromStdString("The file (cut.nc) cannot be read. The file is damaged or cut short: truncated file: "
                               "eof = " + std::to_string(length))))
        << explorer.messageText().toStdString();
}

TEST(DataExplorerTest, AFileWithoutPlottableItemsShowsItsNameOnly) {
    const std::string path = explorer_test::fixture("nothing.h5");
    LogLines log;
    DataExplorer explorer(argsFor(path, explorer_test::uniqueKey("nothing")));
    explorer.show();
    ASSERT_TRUE(explorer_test::waitUntil([&] { return explorer.loader().finished(); }));
    EXPECT_EQ(explorer.shown(), DataExplorer::Shown::noItems);
    EXPECT_EQ(explorer.messageText(), "The HDF5 file (nothing.h5) does not contain items that can be plotted.");
    EXPECT_FALSE(explorer.messageText().contains(QString::fromStdString(fs::path(path).parent_path().string())));
    EXPECT_TRUE(explorer.panels().empty());
    EXPECT_EQ(log.countStartingWith("DataExplorer: started for dataset uuid 0a1b2c3d-0000-4000-8000-00000000abcd "
                                    "with filename " + path + " (uuid: nothing_"),
              1);
}

TEST(DataExplorerTest, ANetCDFClassicFileSaysItsFormatCannotBeOpened) {
    DataExplorer explorer(argsFor(explorer_test::fixture("classic.nc"), explorer_test::uniqueKey("classic")));
    explorer.show();
    ASSERT_TRUE(explorer_test::waitUntil([&] { return explorer.loader().finished(); }));
    EXPECT_EQ(explorer.shown(), DataExplorer::Shown::noItems);
    EXPECT_EQ(explorer.messageText(),
              "The file (classic.nc) is in the netCDF classic format: it is not HDF5-based and cannot be opened.");
    EXPECT_TRUE(explorer.loader().isNetCDFClassic());
    // An HDF5 file keeps the usual text.
    DataExplorer other(argsFor(explorer_test::fixture("nothing.h5"), explorer_test::uniqueKey("nothing")));
    other.show();
    ASSERT_TRUE(explorer_test::waitUntil([&] { return other.loader().finished(); }));
    EXPECT_FALSE(other.loader().isNetCDFClassic());
}

TEST(DataExplorerTest, LoadingThatFailsCountsAsFinished) {
    const std::string path = explorer_test::fixture("bad_join.nc");
    LogLines log;
    DataExplorer explorer(argsFor(path, explorer_test::uniqueKey("bad")));
    explorer.show();
    ASSERT_TRUE(explorer_test::waitUntil([&] { return explorer.loader().finished(); }));
    ASSERT_TRUE(explorer.loader().error().has_value());
    EXPECT_EQ(*explorer.loader().error(), "Invalid merge of PlotStateItem instances");
    EXPECT_EQ(explorer.shown(), DataExplorer::Shown::noItems);
    EXPECT_EQ(explorer.messageText(), "The HDF5 file (bad_join.nc) does not contain items that can be plotted.");
    EXPECT_EQ(log.countStartingWith("Finished init of plotData"), 0);
}

TEST(DataExplorerTest, LoadingThatEndsBeforeTheDelayNeverShowsTheWaitingText) {
    auto args = argsFor(explorer_test::fixture("mixed.nc"), explorer_test::uniqueKey("quick"));
    // A delay no load outlasts, even on a loaded machine; the lock test sees the text come.
    args.waitingTextAfterMs = 120000;
    DataExplorer explorer(args);
    explorer.show();
    bool sawWaiting = false;
    ASSERT_TRUE(explorer_test::waitUntil([&] {
        sawWaiting = sawWaiting || explorer.shown() == DataExplorer::Shown::waiting;
        return explorer.loader().finished();
    }));
    explorer_test::waitUntil([&] {
        sawWaiting = sawWaiting || explorer.shown() == DataExplorer::Shown::waiting;
        return false;
    }, std::chrono::milliseconds(600));
    EXPECT_FALSE(sawWaiting);
    EXPECT_EQ(explorer.shown(), DataExplorer::Shown::grid);
}

TEST(DataExplorerTest, PanelsShowTheWorkersResultsInTheGrid) {
    DataExplorer explorer(argsFor(explorer_test::fixture("mixed.nc"), explorer_test::uniqueKey("grid")));
    explorer.resize(1400, 900);
    explorer.show();
    ASSERT_TRUE(explorer_test::waitUntil([&] { return explorer.shown() == DataExplorer::Shown::grid; }));
    ASSERT_EQ(explorer.panels().size(), 2u);
    ASSERT_TRUE(explorer_test::waitUntil([&] {
        for (auto* p : explorer.panels())
            if (!vardelo::plotenv::isPlotViewKind(p->viewKind())) return false;
        return true;
    }));
    std::multiset<netcdf4_agent::PlotType> kinds;
    for (auto* p : explorer.panels()) kinds.insert(p->viewKind());
    EXPECT_EQ(kinds, (std::multiset{netcdf4_agent::PlotType::linePlot, netcdf4_agent::PlotType::heatMap}));
    ASSERT_NE(explorer.grid(), nullptr);
    EXPECT_EQ(explorer.grid()->lastLayout().size(), 1u);  // two cells share one row
}

// The plot area of a 2560 x 1440 window (the dataset list, the header and the file strip
// take the rest), and of a 1600 x 1000 one.
constexpr QSize kLargePanel{2200, 1240};
constexpr QSize kMediumPanel{1240, 760};

bool allPlotted(DataExplorer& explorer) {
    for (auto* p : explorer.panels())
        if (!vardelo::plotenv::isPlotViewKind(p->viewKind())) return false;
    return !explorer.panels().empty();
}

TEST(DataExplorerTest, OnALargeScreenOnePlotTakesThePanelsWidthAndHeight) {
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    auto* explorer = new DataExplorer(argsFor(explorer_test::fixture("single.nc"), explorer_test::uniqueKey("one")));
    column->addWidget(explorer);
    window.resize(kLargePanel);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(explorer_test::waitUntil([&] { return explorer->shown() == DataExplorer::Shown::grid; }));
    ASSERT_EQ(explorer->panels().size(), 1u);
    ASSERT_TRUE(explorer_test::waitUntil([&] { return allPlotted(*explorer); }));
    const QWidget* panel = explorer->panels()[0];
    EXPECT_GT(panel->width(), 1500);
    EXPECT_GT(panel->height(), 1000);
    // Within the visible part of the grid, not beyond its right edge.
    const QRect shown(panel->mapTo(explorer->grid()->viewport(), QPoint(0, 0)), panel->size());
    EXPECT_TRUE(explorer->grid()->viewport()->rect().contains(shown));
}

TEST(DataExplorerTest, TwoPlotsFillThePanelAndFollowARealResize) {
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    auto* explorer = new DataExplorer(argsFor(explorer_test::fixture("mixed.nc"), explorer_test::uniqueKey("fill")));
    column->addWidget(explorer);
    window.resize(kMediumPanel);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(explorer_test::waitUntil([&] { return explorer->shown() == DataExplorer::Shown::grid; }));
    ASSERT_EQ(explorer->panels().size(), 2u);
    ASSERT_TRUE(explorer_test::waitUntil([&] { return allPlotted(*explorer); }));
    // Most of the visible grid is plot: the two panels side by side, the full height.
    auto covered = [&] {
        const QSize area = explorer->grid()->viewport()->size();
        double sum = 0;
        for (const QWidget* p : explorer->panels()) sum += double(p->width()) * p->height();
        return sum / (double(area.width()) * area.height());
    };
    EXPECT_GT(covered(), 0.9);
    const int mediumWidth = explorer->panels()[0]->width();
    window.resize(kLargePanel);
    EXPECT_TRUE(explorer_test::waitUntil([&] { return explorer->panels()[0]->width() > mediumWidth + 400; }))
        << explorer->panels()[0]->width();
    EXPECT_GT(covered(), 0.9);
    for (const QWidget* p : explorer->panels()) {
        EXPECT_GT(p->width(), 1000);
        EXPECT_GT(p->height(), 1000);
    }
    // And back: nothing is left beyond the window's edge.
    window.resize(kMediumPanel);
    EXPECT_TRUE(explorer_test::waitUntil([&] { return explorer->panels()[0]->width() == mediumWidth; }));
}

TEST(DataExplorerTest, ARoleChangeInTheAxisMenuBringsAFreshResult) {
    DataExplorer explorer(argsFor(explorer_test::fixture("mixed.nc"), explorer_test::uniqueKey("menu")));
    explorer.resize(1400, 900);
    explorer.show();
    ASSERT_TRUE(explorer_test::waitUntil([&] {
        if (explorer.shown() != DataExplorer::Shown::grid) return false;
        for (auto* p : explorer.panels())
            if (!vardelo::plotenv::isPlotViewKind(p->viewKind())) return false;
        return !explorer.panels().empty();  // none made yet is not all plotted
    }));
    vardelo::plotenv::PlotEnvironment* heat = nullptr;
    for (auto* p : explorer.panels())
        if (p->viewKind() == netcdf4_agent::PlotType::heatMap) heat = p;
    ASSERT_NE(heat, nullptr);
    const std::int64_t before = heat->state().lastCode();
    QWidget* view = heat->view();
    heat->toolbarButton("Plot settings")->click();
    ASSERT_NE(heat->axisMenu(), nullptr);
    // x for the dimension that is y: the two swap.
    heat->axisMenu()->items()[0]->dropDown()->buttons()[0]->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(explorer_test::waitUntil([&] { return heat->state().lastCode() != before; }));
    EXPECT_EQ(heat->viewKind(), netcdf4_agent::PlotType::heatMap);
    EXPECT_NE(heat->view(), view);
    const auto roles = heat->state().stream().plotState().axisSelection();
    EXPECT_EQ(roles[0].type, netcdf4_agent::AxisSelectionType::xAxis);
    EXPECT_EQ(roles[1].type, netcdf4_agent::AxisSelectionType::yAxis);
}

TEST(DataExplorerTest, ClosingTheScreenDisposesEachStreamOnce) {
    const std::string key = explorer_test::uniqueKey("close");
    LogLines log;
    std::vector<std::shared_ptr<netcdf4_agent::PlotStream>> streams;
    {
        DataExplorer explorer(argsFor(explorer_test::fixture("mixed.nc"), key));
        explorer.resize(1400, 900);  // both plots in view: each makes its stream as it comes into view
        explorer.show();
        ASSERT_TRUE(explorer_test::waitUntil([&] {
            return explorer.shown() == DataExplorer::Shown::grid && explorer.loader().streams().size() == 2;
        }));
        streams = explorer.loader().streams();
        ASSERT_EQ(streams.size(), 2u);
        EXPECT_TRUE(netcdf4_agent::netCDF4PlotStateManager().plotStates().count(key));
        for (const auto& s : streams) EXPECT_FALSE(s->isDisposed());
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const auto& s : streams) {
        EXPECT_TRUE(s->isDisposed());
        EXPECT_EQ(log.count("disposing plot stream, with plotId " + std::to_string(s->plotId())), 1);
    }
    EXPECT_FALSE(netcdf4_agent::netCDF4PlotStateManager().plotStates().count(key));
}

TEST(DataExplorerTest, LabelsNestedDeepInAFileOpenAndPaint) {
    DataExplorer explorer(argsFor(explorer_test::fixture("deep_label.h5"), explorer_test::uniqueKey("deep")));
    explorer.resize(1400, 900);
    explorer.show();
    ASSERT_TRUE(explorer_test::waitUntil([&] {
        if (explorer.shown() != DataExplorer::Shown::grid) return false;
        for (auto* p : explorer.panels())
            if (!vardelo::plotenv::isPlotViewKind(p->viewKind())) return false;
        return !explorer.panels().empty();
    }));
    std::multiset<netcdf4_agent::PlotType> kinds;
    for (auto* p : explorer.panels()) {
        kinds.insert(p->viewKind());
        // Painting the titles and the open axis menu with its labels.
        p->toolbarButton("Plot settings")->click();
        ASSERT_NE(p->axisMenu(), nullptr);
        // The name is shown cut, not laid out whole.
        EXPECT_LE(p->axisMenu()->title().size(), 1001);
        EXPECT_TRUE(p->axisMenu()->title().startsWith("${{{"));
        const QImage shot = p->grab().toImage();
        EXPECT_FALSE(shot.isNull());
    }
    EXPECT_EQ(kinds, (std::multiset{netcdf4_agent::PlotType::linePlot, netcdf4_agent::PlotType::heatMap}));
}

namespace {

// The colour of an icon's opaque pixels.
QColor iconInk(const QIcon& icon) {
    const QImage image = icon.pixmap(vardelo::plotenv::kToolbarIconSize).toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) == 255) return QColor(image.pixel(x, y));
    return {};
}

}  // namespace

TEST(DataExplorerTest, ASwitchToTheDarkPaletteRebuildsThePlotsInTheDarkTheme) {
    DataExplorer explorer(argsFor(explorer_test::fixture("mixed.nc"), explorer_test::uniqueKey("theme")));
    explorer.resize(1400, 900);
    explorer.show();
    ASSERT_TRUE(explorer_test::waitUntil([&] {
        if (explorer.shown() != DataExplorer::Shown::grid) return false;
        for (auto* p : explorer.panels())
            if (!vardelo::plotenv::isPlotViewKind(p->viewKind())) return false;
        return !explorer.panels().empty();  // none made yet is not all plotted
    }));
    const auto light = vardelo::plot::PlotTheme::light();
    const auto dark = vardelo::plot::PlotTheme::dark();
    auto* panel = explorer.panels().front();
    EXPECT_EQ(iconInk(panel->toolbarButton("Plot settings")->icon()), light.onSurface);
    std::vector<QWidget*> before;
    for (auto* p : explorer.panels()) before.push_back(p->view());

    // The application's theme switch sets its palette, which reaches every widget as a
    // palette change (without a running event loop only a widget's own palette does).
    QPalette night = QApplication::palette();
    night.setColor(QPalette::Window, QColor(0x31, 0x30, 0x2F));
    night.setColor(QPalette::WindowText, QColor(0xE6, 0xE0, 0xE9));
    explorer.setPalette(night);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(explorer.theme().isDark);
    for (std::size_t i = 0; i < explorer.panels().size(); ++i) {
        auto* p = explorer.panels()[i];
        EXPECT_TRUE(p->theme().isDark);
        EXPECT_NE(p->view(), before[i]);  // a view made with the new theme
        if (auto* v = dynamic_cast<vardelo::plot::Plot2DAbstract*>(p->view())) {
            EXPECT_TRUE(v->theme().isDark);
        } else if (auto* h = dynamic_cast<vardelo::plot::HeatMap*>(p->view())) {
            EXPECT_TRUE(h->theme().isDark);
        } else {
            ADD_FAILURE() << "no plot view";
        }
    }
    EXPECT_EQ(iconInk(panel->toolbarButton("Plot settings")->icon()), dark.onSurface);

    explorer.setPalette(QPalette());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(explorer.theme().isDark);
    EXPECT_EQ(iconInk(panel->toolbarButton("Plot settings")->icon()), light.onSurface);
}

TEST(DataExplorerTest, AFileCutShortUnderAnOpenPlotSaysSoWhenTheSliderMoves) {
    const fs::path data = fs::temp_directory_path() / (explorer_test::uniqueKey("cut") + ".nc");
    fs::copy_file(explorer_test::fixture("cube.nc"), data, fs::copy_options::overwrite_existing);
    DataExplorer explorer(argsFor(data.string(), explorer_test::uniqueKey("cut")));
    explorer.resize(1400, 900);
    explorer.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&explorer));
    ASSERT_TRUE(explorer_test::waitUntil(
        [&] {
            if (explorer.shown() != DataExplorer::Shown::grid || explorer.panels().empty()) return false;
            for (auto* p : explorer.panels())
                if (!vardelo::plotenv::isPlotViewKind(p->viewKind())) return false;
            return true;
        },
        std::chrono::seconds(60)));
    vardelo::plotenv::PlotEnvironment* cube = nullptr;
    for (auto* p : explorer.panels())
        if (p->state().stream().plotState().axisSelection().size() == 3) cube = p;
    ASSERT_NE(cube, nullptr);
    cube->toolbarButton("Plot settings")->click();
    ASSERT_NE(cube->axisMenu(), nullptr);
    auto sliceRow = [&]() -> vardelo::axis::AxisMenuItem* {
        for (auto* r : cube->axisMenu()->items())
            if (r->sliceSlider()) return r;
        return nullptr;
    };
    if (!sliceRow()) {
        // The frame axis starts averaged: make it a slice first, while the file is whole.
        vardelo::axis::AxisMenuItem* averaged = nullptr;
        for (auto* r : cube->axisMenu()->items())
            if (r->averageSlider()) averaged = r;
        ASSERT_NE(averaged, nullptr);
        const std::int64_t before = cube->state().lastCode();
        averaged->dropDown()->buttons()[1]->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_TRUE(explorer_test::waitUntil([&] { return cube->state().lastCode() != before && sliceRow(); }));
    }
    ASSERT_TRUE(explorer_test::waitUntil([&] { return vardelo::plotenv::isPlotViewKind(cube->viewKind()); }));
    ASSERT_EQ(dynamic_cast<vardelo::plot::ErrorPlot*>(cube->view()), nullptr);

    fs::resize_file(data, fs::file_size(data) / 2);

    // The user moves the slice slider to its last frame with the keyboard.
    QSlider* slider = sliceRow()->sliceSlider()->slider();
    ASSERT_TRUE(slider->isVisible());
    ASSERT_EQ(slider->value(), slider->minimum());
    QTest::keyClick(slider, Qt::Key_End);
    EXPECT_EQ(slider->value(), slider->maximum());

    auto errorShown = [&] {
        auto* error = dynamic_cast<vardelo::plot::ErrorPlot*>(cube->view());
        // It says the file changed, and then, read again as it is now, that it is cut short.
        return error && error->isVisible() &&
               (error->text().contains("The file changed on disk; reopen it") ||
                error->text().contains("The file is damaged or cut short: "));
    };
    EXPECT_TRUE(explorer_test::waitUntil(errorShown, std::chrono::seconds(60)));
    fs::remove(data);
}

// A file of 10,000 plots makes the panels and streams of the cells in view, and more as the
// list scrolls; shown again after another file, it makes nothing anew, and opened again it
// makes what is in view. What it never showed is never asked of the worker.
TEST(DataExplorerTest, ThousandsOfPlotsBuildThePanelsInView) {
    const std::string path = thousandsFixture("thousands.nc");
    const std::string key = explorer_test::uniqueKey("thousands");
    LogLines log;
    QStackedWidget strip;  // the file viewers of one dataset, as the screen keeps them
    auto* other = new QLabel("another file");
    strip.addWidget(other);
    auto* explorer = new DataExplorer(argsFor(path, key));
    strip.addWidget(explorer);
    strip.setCurrentWidget(explorer);
    strip.resize(1400, 900);
    strip.show();
    ASSERT_TRUE(explorer_test::waitUntil([&] { return inViewBuilt(*explorer); }, std::chrono::seconds(120)));
    FlexGrid* grid = explorer->grid();
    EXPECT_EQ(grid->cellCount(), 10000u);
    const std::size_t inView = grid->cellsInView().size();
    EXPECT_EQ(grid->builtCount(), inView);
    EXPECT_LE(inView, 12u);
    EXPECT_EQ(explorer->panels().size(), inView);
    EXPECT_EQ(explorer->loader().streams().size(), inView);
    ASSERT_TRUE(explorer_test::waitUntil([&] { return allPlotted(*explorer); }, std::chrono::seconds(60)));

    // A page down: the cells that come into view are made, a few per turn of the event loop.
    const int top = grid->verticalScrollBar()->value();
    QTest::keyClick(grid, Qt::Key_PageDown);
    EXPECT_GT(grid->verticalScrollBar()->value(), top);
    ASSERT_TRUE(explorer_test::waitUntil([&] { return inViewBuilt(*explorer); }));
    const std::size_t afterScroll = grid->builtCount();
    EXPECT_GT(afterScroll, inView);
    EXPECT_LE(afterScroll, inView + grid->cellsInView().size());

    // Another file, then back: nothing is made again.
    strip.setCurrentWidget(other);
    strip.setCurrentWidget(explorer);
    ASSERT_TRUE(explorer_test::waitUntil([&] { return inViewBuilt(*explorer); }));
    EXPECT_EQ(grid->builtCount(), afterScroll);
    EXPECT_EQ(explorer->loader().streams().size(), afterScroll);

    // Closed, it disposes only what it made; opened again, it makes what is in view.
    delete explorer;
    EXPECT_EQ(log.countStartingWith("disposing plot stream, with plotId "), int(afterScroll));
    DataExplorer again(argsFor(path, key));
    again.resize(1400, 900);
    again.show();
    ASSERT_TRUE(explorer_test::waitUntil([&] { return inViewBuilt(again); }, std::chrono::seconds(60)));
    EXPECT_EQ(again.grid()->builtCount(), again.grid()->cellsInView().size());
    EXPECT_LE(again.grid()->builtCount(), 12u);
}

// The file of 10,000 plots with a request of each of its plots waiting, then another dataset's
// HDF5 file in front of it: by the worker's own order, the plots of the file in front are
// computed before those of the first one that still waited (but the one under way), which
// wait until their file is in front again.
TEST(DataExplorerTest, TheFileInFrontIsComputedBeforeTheRemainingPlotsOfTheOneLeft) {
    ProcessedPlots processed;
    QStackedWidget strip;
    strip.resize(2400, 1600);
    auto* first = new DataExplorer(argsFor(thousandsFixture("thousands.nc"), explorer_test::uniqueKey("first")));
    strip.addWidget(first);
    strip.setCurrentWidget(first);
    strip.show();
    ASSERT_TRUE(explorer_test::waitUntil([&] { return inViewBuilt(*first) && allPlotted(*first); },
                                         std::chrono::seconds(120)));
    DataExplorerArgs otherArgs = argsFor(thousandsFixture("other.h5"), explorer_test::uniqueKey("second"));
    otherArgs.datasetUuid = "0a1b2c3d-0000-4000-8000-00000000ef01";
    auto* second = new DataExplorer(otherArgs);
    strip.addWidget(second);
    ASSERT_TRUE(explorer_test::waitUntil([&] { return second->loader().finished(); }));
    EXPECT_TRUE(second->loader().streams().empty());  // not shown yet: nothing asked

    // Each plot of the first file asks again (as an axis change does), then the other file is chosen.
    const std::set<std::int64_t> firstIds = plotIdsOf(*first);
    ASSERT_GE(firstIds.size(), 8u);
    const std::size_t asked = processed.ids().size();
    for (const auto& stream : first->loader().streams()) stream->plotUpdateRequest();
    // The worker has begun on them: the rest wait in its queue.
    ASSERT_TRUE(explorer_test::waitUntil([&] { return processed.ids().size() > asked; }));
    const std::size_t atTheSwitch = processed.ids().size();
    strip.setCurrentWidget(second);
    ASSERT_TRUE(explorer_test::waitUntil([&] { return allPlotted(*second); }, std::chrono::seconds(60)));
    const std::set<std::int64_t> secondIds = plotIdsOf(*second);
    ASSERT_EQ(secondIds.size(), 2u);
    EXPECT_EQ(plotIdsOf(*first), firstIds);  // nothing made while it was left

    const std::vector<std::int64_t> order = processed.ids();
    std::size_t lastOfSecond = atTheSwitch;
    for (std::size_t i = atTheSwitch; i < order.size(); ++i)
        if (secondIds.count(order[i]) != 0) lastOfSecond = i;
    ASSERT_GT(lastOfSecond, atTheSwitch);
    const auto firstBefore = std::count_if(order.begin() + std::ptrdiff_t(atTheSwitch),
                                           order.begin() + std::ptrdiff_t(lastOfSecond),
                                           [&](std::int64_t id) { return firstIds.count(id) != 0; });
    EXPECT_LE(firstBefore, 1) << "plots of the file left were computed before the file in front";

    // Left, its waiting plots stay waiting (but the one under way): a request of the file in
    // front, queued last, is computed before any of them. In front again, they are computed.
    const std::size_t beforeMarker = processed.ids().size();
    const auto marker = second->loader().streams().front();
    marker->plotUpdateRequest();
    ASSERT_TRUE(explorer_test::waitUntil([&] {
        const auto now = processed.ids();
        return std::find(now.begin() + std::ptrdiff_t(beforeMarker), now.end(), marker->plotId()) != now.end();
    }));
    const std::vector<std::int64_t> away = processed.ids();
    const auto firstWhileAway = std::count_if(away.begin() + std::ptrdiff_t(atTheSwitch), away.end(),
                                              [&](std::int64_t id) { return firstIds.count(id) != 0; });
    EXPECT_LE(firstWhileAway, 1);
    strip.setCurrentWidget(first);
    EXPECT_TRUE(explorer_test::waitUntil([&] {
        const auto now = processed.ids();
        return std::count_if(now.begin() + std::ptrdiff_t(away.size()), now.end(),
                             [&](std::int64_t id) { return firstIds.count(id) != 0; }) >=
               std::ptrdiff_t(firstIds.size()) - 1 - firstWhileAway;
    }, std::chrono::seconds(60)));
}
