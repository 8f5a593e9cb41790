// The grid view offscreen: cells placed by the sizing rules, "No space" boxes, and the drag
// handle's gestures.
#include "data_explorer/grid/flex_grid.h"

#include <gtest/gtest.h>

#include <set>

#include <QLabel>
#include <QCoreApplication>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include "plot_lib/tests/plot_test_support.h"

using namespace vardelo::explorer;

namespace {

class FlexGridTest : public ::testing::Test {
  protected:
    void SetUp() override { plot_test::app(); }

    std::unique_ptr<FlexGrid> makeGrid(int cells, int viewportWidth) {
        std::vector<QWidget*> children;
        for (int i = 0; i < cells; ++i) children.push_back(new QWidget);
        auto grid = std::make_unique<FlexGrid>(children);
        grid->resize(viewportWidth + grid->verticalScrollBar()->sizeHint().width(), 900);
        grid->show();
        // The viewport takes what the always-shown scroll bar leaves.
        grid->resize(grid->width() + viewportWidth - grid->viewport()->width(), 900);
        return grid;
    }
};

}  // namespace

TEST_F(FlexGridTest, CellsFillTheGridAndGrowWithIt) {
    auto grid = makeGrid(3, 1600);
    ASSERT_EQ(grid->viewport()->width(), 1600);
    const int H = grid->viewport()->height();
    ASSERT_GT(H, 600);
    // Two columns of half the row, two rows of half the height.
    ASSERT_EQ(grid->lastLayout().size(), 2u);
    EXPECT_EQ(grid->cellGeometry(0), QRect(0, 0, 795, H / 2));
    EXPECT_EQ(grid->cellGeometry(1), QRect(795, 0, 795, H / 2));
    EXPECT_EQ(grid->cellGeometry(2), QRect(0, H / 2, 795, H / 2));
    // The child leaves the 10 px gaps; the handle sits in its bottom-right corner.
    auto* handle = grid->handle(0);
    EXPECT_EQ(handle->button()->toolTip(), "Drag to resize");
    EXPECT_EQ(handle->geometry().bottomRight(), QPoint(784, H / 2 - 11));
    // The list ends with the 200 px spacer.
    EXPECT_EQ(grid->widget()->height(), 2 * (H / 2) + 200);

    // A real resize to a larger window: the cells follow.
    grid->resize(grid->width() + 800, 1400);
    const int tall = grid->viewport()->height();
    EXPECT_EQ(grid->viewport()->width(), 2400);
    EXPECT_EQ(grid->cellGeometry(0).width(), 1195);
    EXPECT_EQ(grid->cellGeometry(0).height(), tall / 2);
    EXPECT_EQ(grid->cellGeometry(2).topLeft(), QPoint(0, tall / 2));
}

TEST_F(FlexGridTest, NothingIsSizedBeforeTheGridIsShown) {
    std::vector<QWidget*> children{new QWidget, new QWidget};
    FlexGrid grid(children);
    grid.resize(120, 100);
    EXPECT_DOUBLE_EQ(grid.model().item(0).layoutWidth, 0);
    grid.resize(1220, 900);
    grid.show();
    // Sized for the row width the shown grid has.
    EXPECT_DOUBLE_EQ(grid.model().item(0).layoutWidth, grid.viewport()->width() - kCellGap);
}

TEST_F(FlexGridTest, ANarrowGridShowsNoSpaceBoxes) {
    auto grid = makeGrid(2, 305);
    EXPECT_EQ(grid->noSpaceBoxCount(), 2);
    const auto boxes = grid->widget()->findChildren<QLabel*>();
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.front()->text(), "No space");
    EXPECT_EQ(boxes.front()->height(), 300);
    EXPECT_EQ(grid->widget()->height(), 800);
}

TEST_F(FlexGridTest, DraggingTheHandleDownMakesTheCellTaller) {
    auto grid = makeGrid(2, 1200);
    const int before = grid->cellGeometry(0).height();
    ASSERT_GE(before, 300);
    QToolButton* button = grid->handle(0)->button();
    const QPoint start = button->rect().center();
    const QPoint globalStart = button->mapToGlobal(start);
    QTest::mousePress(button, Qt::LeftButton, Qt::NoModifier, start);
    // The pointer moves on the screen; the handle follows the growing cell.
    for (int dy = 10; dy <= 50; dy += 10) {
        const QPoint global = globalStart + QPoint(0, dy);
        QMouseEvent move(QEvent::MouseMove, QPointF(button->mapFromGlobal(global)), QPointF(global), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(button, &move);
    }
    QTest::mouseRelease(button, Qt::LeftButton, Qt::NoModifier, start + QPoint(0, 50));
    EXPECT_EQ(grid->cellGeometry(0).height(), before + 50);
    EXPECT_EQ(grid->cellGeometry(1).height(), before + 50);  // the row takes its tallest cell
    EXPECT_TRUE(grid->model().item(0).status.startItems.empty());
}

TEST_F(FlexGridTest, ResizingTheGridKeepsTheUsersSizes) {
    auto grid = makeGrid(2, 1200);
    auto& first = grid->model().item(0);
    first._updateSizeStart();
    first._updateSize(100, 0);
    first._updateSizeEnd();
    const QRect widened = grid->cellGeometry(0);
    EXPECT_GT(widened.width(), grid->cellGeometry(1).width());
    grid->resize(grid->width() - 400, 900);
    grid->resize(grid->width() + 400, 900);
    EXPECT_EQ(grid->cellGeometry(0), widened);
}

// A grid of thousands of cells makes the children of the cells in view only, a few in each
// turn of the event loop, and those that come into view as the list scrolls; a cell out of
// view is never made.
TEST_F(FlexGridTest, ChildrenAreMadeForTheCellsInViewAFewPerTurn) {
    std::vector<std::size_t> made;
    FlexGrid grid(5000, [&](std::size_t i) {
        made.push_back(i);
        return new QLabel(QString::number(i));
    });
    grid.resize(1600, 1000);
    grid.show();
    EXPECT_EQ(grid.cellCount(), 5000u);
    EXPECT_LE(grid.builtCount(), FlexGrid::kCellsPerTurn);  // the first turn
    const auto inView = [&] {
        for (std::size_t i : grid.cellsInView())
            if (!grid.isBuilt(i)) return false;
        return !grid.cellsInView().empty();
    };
    std::size_t turns = 0;
    while (!inView() && turns < 1000) {
        const std::size_t before = grid.builtCount();
        QCoreApplication::processEvents();
        EXPECT_LE(grid.builtCount() - before, FlexGrid::kCellsPerTurn);
        ++turns;
    }
    ASSERT_TRUE(inView());
    const std::vector<std::size_t> first = grid.cellsInView();
    EXPECT_GT(first.size(), FlexGrid::kCellsPerTurn);  // it took more than one turn
    EXPECT_EQ(grid.builtCount(), first.size());
    EXPECT_EQ(std::set<std::size_t>(made.begin(), made.end()), std::set<std::size_t>(first.begin(), first.end()));

    // To the end of the list by the scroll bar: the last cells, and nothing between.
    grid.verticalScrollBar()->setValue(grid.verticalScrollBar()->maximum());
    ASSERT_TRUE(QTest::qWaitFor(inView, 10000));
    const std::vector<std::size_t> last = grid.cellsInView();
    EXPECT_EQ(grid.builtCount(), first.size() + last.size());
    EXPECT_TRUE(grid.isBuilt(4999));
    EXPECT_FALSE(grid.isBuilt(2500));
    EXPECT_EQ(made.size(), grid.builtCount());  // each child made once
}
