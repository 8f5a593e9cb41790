// The home page in a real window the size of a 2560 x 1440 screen, under a virtual X server:
// a dataset whose netCDF-4 file is plotted by the real viewer and plot worker, its plots
// filling the page; then the window made 1024 x 700 with six tabs open, the current one in
// view and the arrows of the strip reaching the others. Pictures at the three window sizes.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "data_explorer/data_explorer.h"
#include "data_explorer/grid/flex_grid.h"
#include "platform/folders.h"
#include "models/opened_datasets.h"
#include "plot_environment/plot_environment.h"
#include "utils/plot_state_store.h"
#include "platform/window_service.h"
#include "screens/home/browser_app.h"
#include "screens/home/home_page.h"
#include "screens/main_window.h"
#include "screens/tabs/multi_tab.h"
#include "services/onboarding/sync_tour.h"
#include "services/onboarding/tour_overlay.h"
#include "settings/theme_notifier.h"
#include "home_window_support.h"
#include "test_support.h"
#include "test_program.h"
#include "startup/session_wiring.h"
#include "startup/shell_objects.h"

namespace vardelo {
namespace {

// A netCDF-4 file with `plots` line variables over one time axis, written by netCDF4.
QString writeLines(const QString& folder, const QString& name, int plots) {
    const QString path = folder + QStringLiteral("/") + name;
    const QString script = QStringLiteral(
        "import sys, numpy as np, netCDF4\n"
        "with netCDF4.Dataset(sys.argv[1], 'w', format='NETCDF4') as nc:\n"
        "    nc.createDimension('t', 400)\n"
        "    t = nc.createVariable('t', 'f8', ('t',)); t[:] = np.linspace(0, 4, 400); t.units = 's'\n"
        "    for i in range(int(sys.argv[2])):\n"
        "        v = nc.createVariable('signal%d' % i, 'f8', ('t',))\n"
        "        v[:] = np.sin(np.linspace(0, 8 + i, 400)); v.units = 'V'\n");
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, path, QString::number(plots)});
    if (!python.waitForFinished(60000) || python.exitCode() != 0) return {};
    return path;
}

DatasetDBPtr datasetWith(const std::string& uuid, const std::string& name, const QString& path) {
    return testing::datasetWithFile(uuid, name, path, FileDBType::HDF5_NETCDF);
}

bool allPlotted(const explorer::DataExplorer* explorer) {
    if (!explorer || explorer->panels().empty()) return false;
    for (auto* p : explorer->panels())
        if (!plotenv::isPlotViewKind(p->viewKind())) return false;
    return true;
}

QString shotPath(const QString& name) {
    QDir().mkpath(QStringLiteral(VARDELO_SCREENSHOT_DIR));
    return QStringLiteral(VARDELO_SCREENSHOT_DIR "/") + name;
}

TEST(HomeLayoutScreenshot, PlotsFillThePageAt2560AndTheCurrentTabStaysReachableAt1024) {
    testing::ensureApp();
    QTemporaryDir store;
    ASSERT_TRUE(store.isValid());
    FolderPlotStateStore().initStorage(store.path() + QStringLiteral("/user_data'hive_store/"));
    const QString folder = getDataDir() + QStringLiteral("/layout-screenshot");
    QDir().mkpath(folder);
    const QString one = writeLines(folder, QStringLiteral("one_signal.nc"), 1);
    const QString two = writeLines(folder, QStringLiteral("two_signals.nc"), 2);
    ASSERT_FALSE(one.isEmpty());
    ASSERT_FALSE(two.isEmpty());

    platform::WindowService windowService;
    RouteTable routes = testing::homePageRoutes(false);
    MainWindow window(windowService, testProgram().services(), std::move(routes), [](Navigator*) { return new QWidget; });
    window.resize(2560, 1440);
    window.pushReplacementNamed(kRouteHomepage);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_EQ(window.size(), QSize(2560, 1440));
    testProgram().services().tour.dismiss(onboarding::SyncTour::navTourName);
    auto* page = testing::homeScopeOf(window);
    ASSERT_NE(page, nullptr);
    auto& opened = page->notifier();
    opened.setShowLivePlotSource([] { return false; });
    auto* tabs = window.findChild<MultiTab*>();
    ASSERT_NE(tabs, nullptr);

    auto shownExplorer = [&]() -> explorer::DataExplorer* {
        QWidget* current = tabs->currentPage();
        if (!current) return nullptr;
        // By name and type: the screen has no meta-object of its own to find it by.
        for (QWidget* w : current->findChildren<QWidget*>(QStringLiteral("DataExplorer")))
            if (auto* e = dynamic_cast<explorer::DataExplorer*>(w); e && e->isVisible()) return e;
        return nullptr;
    };
    // The viewer may build its plot screen afresh on a redraw: held by a guarded pointer. Waited
    // for with its count of plots: the tab shown before the new one, or the new one's first plot
    // alone, is all plotted too.
    auto plottedExplorer = [&](std::size_t plots) {
        QPointer<explorer::DataExplorer> e;
        EXPECT_TRUE(QTest::qWaitFor([&] {
            e = shownExplorer();
            return allPlotted(e) && e->panels().size() == plots;
        }, 60000)) << (e ? e->panels().size() : 0) << " plots";
        QCoreApplication::processEvents();
        return e;
    };

    // One plot: wider than 1500 pixels on the large screen, and wholly in view.
    opened.addNewDataset(opened.makeOpenedDataset(datasetWith("lay-1", "One signal", one)));
    explorer::DataExplorer* explorer = plottedExplorer(1);
    ASSERT_NE(explorer, nullptr);
    ASSERT_EQ(explorer->panels().size(), 1u);
    QWidget* plot = explorer->panels()[0];
    EXPECT_GT(plot->width(), 1500);
    EXPECT_GT(plot->height(), 700);
    const QRect inWindow(plot->mapTo(&window, QPoint(0, 0)), plot->size());
    EXPECT_TRUE(window.rect().contains(inWindow));
    QTest::qWait(300);  // lets the screen paint before its picture
    EXPECT_TRUE(window.grab().save(shotPath(QStringLiteral("home_layout_one_plot_2560x1440.png"))));

    // Two plots share the page; at 1600 x 1000 they still fill it.
    opened.addNewDataset(opened.makeOpenedDataset(datasetWith("lay-2", "Two signals", two)));
    explorer = plottedExplorer(2);
    ASSERT_NE(explorer, nullptr);
    ASSERT_EQ(explorer->panels().size(), 2u);
    auto coveredShare = [&] {
        const QSize area = explorer->grid()->viewport()->size();
        double sum = 0;
        for (const QWidget* p : explorer->panels()) sum += double(p->width()) * p->height();
        return sum / (double(area.width()) * area.height());
    };
    EXPECT_GT(coveredShare(), 0.9);
    for (const QWidget* p : explorer->panels()) EXPECT_GT(p->width(), 1000);
    QTest::qWait(300);  // lets the screen paint before its picture
    EXPECT_TRUE(window.grab().save(shotPath(QStringLiteral("home_layout_two_plots_2560x1440.png"))));
    window.resize(1600, 1000);
    EXPECT_TRUE(QTest::qWaitFor([&] { return explorer->panels()[0]->width() < 800; }, 30000));
    EXPECT_GT(coveredShare(), 0.9);
    QTest::qWait(300);  // lets the screen paint before its picture
    EXPECT_TRUE(window.grab().save(shotPath(QStringLiteral("home_layout_two_plots_1600x1000.png"))));

    // Six tabs at 1024 x 700, the last one current: in view, the others behind the arrows.
    for (int i = 3; i <= 6; ++i)
        opened.addNewDataset(opened.makeOpenedDataset(
            datasetWith("lay-" + std::to_string(i), "Measurement series " + std::to_string(i), one)));
    ASSERT_EQ(opened.currentViewDataset(), opened.openedDatasets().back());
    auto* area = tabs->findChild<QScrollArea*>();
    ASSERT_NE(area, nullptr);
    auto fullyShown = [&](int k) { return testing::tabFullyShown(*tabs, k); };
    EXPECT_TRUE(QTest::qWaitFor([&] { return fullyShown(5); }, 30000));
    window.resize(1024, 700);
    EXPECT_TRUE(QTest::qWaitFor([&] { return fullyShown(5); }, 30000)) << "the current tab is cut";
    EXPECT_TRUE(QTest::qWaitFor([&] { return tabs->scrollLeftButton()->isVisible(); }, 30000));
    QTest::qWait(300);  // lets the screen paint before its picture
    EXPECT_TRUE(window.grab().save(shotPath(QStringLiteral("home_layout_six_tabs_1024x700.png"))));
    for (int clicks = 0; clicks < 12 && !fullyShown(0); ++clicks)
        QTest::mouseClick(tabs->scrollLeftButton(), Qt::LeftButton);
    EXPECT_TRUE(fullyShown(0));
    EXPECT_EQ(opened.currentViewDataset(), opened.openedDatasets().back());
    QTest::qWait(300);  // lets the screen paint before its picture
    EXPECT_TRUE(window.grab().save(shotPath(QStringLiteral("home_layout_six_tabs_scrolled_1024x700.png"))));
    opened.removeAllDatasets();
}

}  // namespace
}  // namespace vardelo
