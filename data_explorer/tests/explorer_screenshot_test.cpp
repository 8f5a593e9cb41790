// The data explorer in a real window under a virtual X server: a grid with a line plot and
// a heatmap from the real plot worker, one panel with its axis menu open. Writes a PNG.
#include <gtest/gtest.h>

#include <QDir>
#include <QTest>
#include <QToolButton>

#include "data_explorer/data_explorer.h"
#include "data_explorer/grid/flex_grid.h"
#include "explorer_test_support.h"
#include "plot_environment/plot_enviroment.h"
#include "plot_lib/tests/plot_test_support.h"

using namespace vardelo::explorer;
using netcdf4_agent::PlotType;

TEST(ExplorerScreenshots, GridWithLinePlotHeatmapAndAnOpenAxisMenu) {
    plot_test::app();
    explorer_test::Engine engine;
    DataExplorerArgs args{"0a1b2c3d-0000-4000-8000-00000000abcd",
                          QString::fromStdString(explorer_test::uniqueKey("shot")),
                          QString::fromStdString(explorer_test::fixture("mixed.nc")),
                          "<b>run</b>",
                          QDir::tempPath() + "/vardelo-explorer-shot",
                          "https://kaplet.example/dataset/"};
    auto explorer = std::make_unique<DataExplorer>(args);
    explorer->resize(1240, 760);
    explorer->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(explorer.get()));
    ASSERT_TRUE(explorer_test::waitUntil([&] { return explorer->shown() == DataExplorer::Shown::grid; }));
    ASSERT_TRUE(explorer_test::waitUntil([&] {
        for (auto* p : explorer->panels())
            if (!vardelo::plotenv::isPlotViewKind(p->viewKind())) return false;
        return true;
    }));
    vardelo::plotenv::PlotEnviroment* heat = nullptr;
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
