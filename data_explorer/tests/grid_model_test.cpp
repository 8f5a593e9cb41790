// The sizing rules of the plot grid: first widths, row filling, built widths and drags.
#include "data_explorer/grid/grid_model.h"

#include <gtest/gtest.h>

using namespace vardelo::explorer;

namespace {

// Stands in for the view: the drag tests hand the model a callback that bumps this count, so a
// test can tell how often a gesture reported a change.
struct Counter {
    int updates = 0;
};

}  // namespace

// The grid width is split into equal shares: 900 gives two of 450, while 800 stays whole. A share
// below the minimum is raised, so 250 still yields 300 and the cell is then wider than its grid.
TEST(LoadInitialSizesTest, NewCellsGetTheWidthOfTheirShareOfTheGrid) {
    struct Case {
        double gridWidth;
        double expected;
    };
    for (const Case c : {Case{800, 800}, Case{900, 450}, Case{1200, 600}, Case{1600, 1600.0 / 3}, Case{400, 400},
                         Case{250, 300}, Case{1000, 500}, Case{2600, 2600.0 / 5}}) {
        GridItem item({});
        loadInitialSizes({&item}, c.gridWidth);
        EXPECT_DOUBLE_EQ(item.preferredWidth, c.expected) << "grid width " << c.gridWidth;
        // The grid width is kept next to the preferred width as the reference that later layouts
        // scale by.
        EXPECT_DOUBLE_EQ(item.layoutWidth, c.gridWidth);
    }
}

// The second call must skip a cell that already has a layout width. Otherwise each resize of the
// window would wipe out the sizes the user dragged.
TEST(LoadInitialSizesTest, ACellLaidOutOnceKeepsItsWidth) {
    GridItem item({});
    loadInitialSizes({&item}, 900);
    item.preferredWidth = 700;
    loadInitialSizes({&item}, 1600);
    EXPECT_DOUBLE_EQ(item.preferredWidth, 700);
    EXPECT_DOUBLE_EQ(item.layoutWidth, 900);
}

// The factor is held between 0.7 and 1.2 before it multiplies the preferred width: 500 x 0.7 = 350
// and 500 x 1.2 = 600. A result under 300 is returned as 300 but not recorded in the status, which
// still describes the request before it.
TEST(RequestWidthTest, FactorIsClampedAndNarrowWidthsLeaveTheStatus) {
    GridItem item({});
    item.preferredWidth = 500;
    EXPECT_DOUBLE_EQ(item.requestWidth(0.5, 700), 350);  // raised to 0.7
    EXPECT_DOUBLE_EQ(item.status.availableWidth, 700);
    EXPECT_DOUBLE_EQ(item.requestWidth(2.0, 800), 600);  // lowered to 1.2
    EXPECT_DOUBLE_EQ(item.status.size.width, 600);
    item.preferredWidth = 350;
    // 350 x 0.8 = 280, which is below the minimum.
    EXPECT_DOUBLE_EQ(item.requestWidth(0.8, 900), 300);
    EXPECT_DOUBLE_EQ(item.status.size.width, 600);  // unchanged
    EXPECT_DOUBLE_EQ(item.status.availableWidth, 800);
}

// The preferred width comes from the full 1600, but the cells are shown in what the 10 px gap
// leaves: 1590 / 3 = 530. With no height passed to layout(), the row is 400 high.
TEST(FlexGridModelTest, ThreeNewCellsShareARowOf1600) {
    FlexGridModel grid(3, {});
    const auto rows = grid.layout(1600);
    ASSERT_EQ(rows.size(), 1u);
    ASSERT_EQ(rows[0].view.widths.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(grid.item(i).preferredWidth, 533.33, 0.01);
        EXPECT_NEAR(rows[0].view.widths[i], 530, 1e-9);
    }
    EXPECT_DOUBLE_EQ(rows[0].view.height, 400);
    // Layout also links each cell to its neighbours in the row; the drags below walk these lists
    // to find who gives or takes width.
    EXPECT_EQ(grid.item(0).rightItems.size(), 2u);
    EXPECT_EQ(grid.item(2).leftItems.size(), 2u);
}

// The preferred 800 is shown as 790. Starting a drag first copies the shown width into the cell,
// so that the pointer's movement is added to what is on screen and the cell does not jump by the
// gap.
TEST(FlexGridModelTest, OneCellIn800IsShownAtTheAvailableWidthAndADragStartsThere) {
    FlexGridModel grid(1, {});
    const auto rows = grid.layout(800);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_DOUBLE_EQ(grid.item(0).preferredWidth, 800);
    EXPECT_DOUBLE_EQ(rows[0].view.widths[0], 790);
    grid.item(0)._updateSizeStart();
    EXPECT_DOUBLE_EQ(grid.item(0).preferredWidth, 790);
    EXPECT_DOUBLE_EQ(grid.item(0).layoutWidth, 790);
}

// Cells go into a row in order until the next one no longer fits. At 1600 each prefers a third, so
// the fourth starts a new row; at 800 each takes a row of its own.
TEST(FlexGridModelTest, RowsFillByWidthAtSeveralGridWidths) {
    struct Case {
        double width;
        std::vector<std::size_t> cellsPerRow;
    };
    for (const Case& c : {Case{800, {1, 1, 1, 1}}, Case{900, {2, 2}}, Case{1200, {2, 2}}, Case{1600, {3, 1}}}) {
        FlexGridModel grid(4, {});
        const auto rows = grid.layout(c.width);
        std::vector<std::size_t> counts;
        for (const auto& r : rows) counts.push_back(r.items.size());
        EXPECT_EQ(counts, c.cellsPerRow) << "width " << c.width;
    }
}

// 305 less the 10 px gap is 295, under the 300 a cell needs.
TEST(FlexGridModelTest, BelowTheMinimumEveryCellIsANoSpaceRow) {
    FlexGridModel grid(3, {});
    const auto rows = grid.layout(305);
    ASSERT_EQ(rows.size(), 3u);
    for (const auto& r : rows) {
        EXPECT_TRUE(r.view.noSpace);
        EXPECT_DOUBLE_EQ(r.view.height, kNoSpaceRowHeight);
        EXPECT_EQ(r.items.size(), 1u);
    }
    // Wide again: the cells keep the 300 px they were given and share one row.
    const auto wide = grid.layout(1600);
    ASSERT_EQ(wide.size(), 1u);
    EXPECT_FALSE(wide[0].view.noSpace);
    EXPECT_EQ(wide[0].items.size(), 3u);
}

// Each cell scales to 500 x 790 / 800 = 493.75, and two of them exceed 790. A refused add must
// leave the row and the neighbour lists as they were, since the same cell can then be put in
// another row.
TEST(GridRowTest, AddFailsWithRowIsFull) {
    GridItem a({}), b({});
    a.layoutWidth = b.layoutWidth = 800;
    a.preferredWidth = b.preferredWidth = 500;
    GridRow row;
    row.add(&a, 790);
    try {
        row.add(&b, 790);
        FAIL() << "the second cell fit";
    } catch (const RowFullError& e) {
        EXPECT_STREQ(e.what(), "Row is full");
    }
    EXPECT_EQ(row.items.size(), 1u);
    EXPECT_TRUE(a.rightItems.empty());
}

// The layout width is the grid width for which the preferred width was chosen. Unscaled, the two
// cells would need 1200 and the second would be refused.
TEST(GridRowTest, ANarrowerGridScalesTheRowByTheReferenceWidth) {
    GridItem a({}), b({});
    a.layoutWidth = b.layoutWidth = 1200;
    a.preferredWidth = b.preferredWidth = 600;
    GridRow row;
    row.add(&a, 1000);
    row.add(&b, 1000);  // 2 x 600 x 1000/1200 = 1000 fits
    EXPECT_EQ(row.items.size(), 2u);
    const auto view = row.build(1000);
    ASSERT_EQ(view.widths.size(), 2u);
    EXPECT_NEAR(view.widths[0] + view.widths[1], 1000, 1e-9);
}

TEST(GridRowTest, FixedCellsLeaveTheRestToTheFlexibleOnes) {
    GridItem a({}), b({}), c({});
    for (GridItem* i : {&a, &b, &c}) i->layoutWidth = 1000;
    a.preferredWidth = 320;
    b.preferredWidth = 800;
    c.preferredWidth = 800;
    GridRow row;
    // Set directly because add() would refuse cells this wide. The expected widths total 1420,
    // more than the 1000 given: the 0.7 floor wins over fitting the row.
    row.items = {&a, &b, &c};
    // F / P = 1000 / 1920, raised to 0.7: a's 224 is shown as a fixed 300; 1344 > 1000, so the
    // two others share 700 at 700 / 1600, raised to 0.7 again: 560 each.
    const auto w = row._calculateAbsoluteWidths(990, 1000);
    ASSERT_EQ(w.size(), 3u);
    EXPECT_DOUBLE_EQ(w[0], 300);
    EXPECT_DOUBLE_EQ(w[1], 560);
    EXPECT_DOUBLE_EQ(w[2], 560);
}

// 700 / 1200 is raised to 0.7, which gives 210, 280 and 350; the first two become fixed at 300.
// The 100 left for the third is again raised to 0.7 x 500 = 350, so another pass gains nothing and
// the loop has to stop there.
TEST(GridRowTest, ARowThatCannotShrinkEnoughEndsItsDistribution) {
    // Each pass leaves the one flexible cell as wide as before; the widths stay as they are.
    GridItem a({}), b({}), c({});
    a.preferredWidth = 300;
    b.preferredWidth = 400;
    c.preferredWidth = 500;
    GridRow row;
    row.items = {&a, &b, &c};
    const auto w = row._calculateAbsoluteWidths(990, 700);
    ASSERT_EQ(w.size(), 3u);
    EXPECT_DOUBLE_EQ(w[0], 300);
    EXPECT_DOUBLE_EQ(w[1], 300);
    EXPECT_DOUBLE_EQ(w[2], 350);
}

// Layout leaves three cells preferring 533.33 and shown at 530; after _updateSizeStart the
// preferred widths are the shown ones, 1590 in total.
class DragTest : public ::testing::Test {
  protected:
    // Three cells sized by a layout at 1600, as on screen.
    void SetUp() override { grid.layout(1600); }
    double pref(std::size_t i) { return grid.item(i).preferredWidth; }
    double sum() { return pref(0) + pref(1) + pref(2); }
    // Declared before the grid, so it is built before and destroyed after the model whose callback
    // writes to it.
    Counter counter;
    FlexGridModel grid{3, [this] { ++counter.updates; }};
};

// Growing changes the dragged cell alone: its neighbours keep a height of 400 and the row is drawn
// at the tallest, 450. The whole gesture calls the callback once.
TEST_F(DragTest, DraggingDownMakesTheCellTallerAndTheRowTakesTheTallest) {
    auto& cell = grid.item(1);
    cell._updateSizeStart();
    cell._updateSize(0, 50);
    cell._updateSizeEnd();
    EXPECT_DOUBLE_EQ(cell.height, 450);
    EXPECT_EQ(counter.updates, 1);
    const auto rows = grid.layout(1600);
    EXPECT_DOUBLE_EQ(rows[0].view.height, 450);
    EXPECT_DOUBLE_EQ(grid.item(0).height, 400);
}

// Lowering must reach the whole row, because the row takes its tallest cell and one lower cell
// would change nothing on screen.
TEST_F(DragTest, HeightStopsAt300AndALowerCellLowersTheWholeRow) {
    auto& cell = grid.item(0);
    cell._updateSizeStart();
    cell._updateSize(0, -60);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(grid.item(i).height, 340);
    cell._updateSize(0, -500);
    EXPECT_DOUBLE_EQ(cell.height, 300);
}

// A cell widens at the expense of those to its right. The last one has none, and the row has no
// spare width.
TEST_F(DragTest, WideningTheLastCellOfAFullRowChangesNothing) {
    auto& last = grid.item(2);
    last._updateSizeStart();
    const double before0 = pref(0), before1 = pref(1), before2 = pref(2);
    last._updateSize(40, 0);
    EXPECT_DOUBLE_EQ(pref(0), before0);
    EXPECT_DOUBLE_EQ(pref(1), before1);
    EXPECT_DOUBLE_EQ(pref(2), before2);
}

TEST_F(DragTest, WideningTheFirstCellTakesWidthFromTheNearestNeighbour) {
    auto& first = grid.item(0);
    first._updateSizeStart();
    const double row = sum();
    first._updateSize(40, 0);
    EXPECT_NEAR(pref(0), 570, 1e-9);
    EXPECT_NEAR(pref(1), 490, 1e-9);
    EXPECT_NEAR(pref(2), 530, 1e-9);
    EXPECT_NEAR(sum(), row, 1e-9);
}

// Each _updateSize takes the movement since the previous call, not since the start of the drag:
// 530 + 60 - 100 = 490.
TEST_F(DragTest, NarrowingTheFirstCellGivesTheWidthBackFarthestFirst) {
    auto& first = grid.item(0);
    first._updateSizeStart();
    const double row = sum();
    // Widen (the nearest neighbour pays), then narrow past the start.
    first._updateSize(60, 0);
    EXPECT_NEAR(pref(1), 470, 1e-9);
    first._updateSize(-100, 0);
    EXPECT_NEAR(pref(0), 490, 1e-9);
    // The farthest grows back up to its preferred width before the drag (1600 / 3), the
    // nearest takes the rest.
    EXPECT_NEAR(pref(2), 1600.0 / 3, 1e-9);
    EXPECT_NEAR(pref(1), 470 + 100 - (1600.0 / 3 - 530), 1e-9);
    EXPECT_NEAR(sum(), row, 1e-9);
}

// The last cell can give up 230 before it reaches 300, so the other 70 of the 300 comes from the
// cell to its left. Nothing to the right takes the freed width, and the row total falls to 1290.
TEST_F(DragTest, NarrowingTheLastCellWalksLeftAndStopsAt300) {
    auto& last = grid.item(2);
    last._updateSizeStart();
    last._updateSize(-300, 0);
    EXPECT_DOUBLE_EQ(pref(2), 300);
    EXPECT_NEAR(pref(1), 530 - 70, 1e-9);
    EXPECT_NEAR(pref(0), 530, 1e-9);
}

// Layouts at other widths scale what is shown but must not write back to the preferred widths, or
// the sizes would drift with each resize.
TEST_F(DragTest, TheUsersSizesSurviveLaterLayouts) {
    auto& first = grid.item(0);
    first._updateSizeStart();
    first._updateSize(40, 30);
    first._updateSizeEnd();
    grid.layout(1600);
    grid.layout(1200);
    grid.layout(1600);
    EXPECT_NEAR(pref(0), 570, 1e-9);
    EXPECT_DOUBLE_EQ(grid.item(0).height, 430);
    EXPECT_TRUE(first.status.startItems.empty());
}

// A column is added only while cells keep the 300 minimum: 670 / 2 = 335 allows two, 599 / 2 =
// 299.5 does not. No cells at all still gives one column.
TEST(FillColumnsTest, ColumnsFollowTheAreaAndTheNumberOfCells) {
    struct Case {
        std::size_t cells;
        double width, height;
        int columns;
    };
    for (const Case& c : {Case{1, 2190, 1240, 1}, Case{2, 2190, 1240, 2}, Case{2, 1250, 800, 2}, Case{2, 670, 450, 2},
                          Case{3, 1590, 900, 2}, Case{4, 2190, 1240, 2}, Case{6, 2190, 1240, 3}, Case{12, 1250, 800, 3},
                          Case{3, 300, 900, 1}, Case{5, 599, 900, 1}, Case{0, 1000, 800, 1}}) {
        EXPECT_EQ(fillColumns(c.cells, c.width, c.height), c.columns)
            << c.cells << " cells in " << c.width << " x " << c.height;
    }
}

TEST(FlexGridModelTest, WithAHeightTheCellsFillTheAreaAndFollowItsChanges) {
    FlexGridModel grid(2, {});
    // The plot panel of a 2560 x 1440 window: two cells side by side, each half the width
    // and the whole height.
    auto rows = grid.layout(2200, 1240);
    ASSERT_EQ(rows.size(), 1u);
    ASSERT_EQ(rows[0].view.widths.size(), 2u);
    EXPECT_DOUBLE_EQ(rows[0].view.widths[0], 1095);
    EXPECT_DOUBLE_EQ(rows[0].view.widths[1], 1095);
    EXPECT_DOUBLE_EQ(rows[0].view.height, 1240);
    EXPECT_EQ(grid.item(1).leftItems.size(), 1u);
    // Smaller: the cells shrink with it, down to the minimum height.
    rows = grid.layout(1000, 200);
    // (1000 - 10) / 2 = 495 each; the height of 200 is raised to the minimum, so the row is taller
    // than the area.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_DOUBLE_EQ(rows[0].view.widths[0], 495);
    EXPECT_DOUBLE_EQ(rows[0].view.height, kMinCellHeight);
    // One cell takes the whole area.
    FlexGridModel one(1, {});
    rows = one.layout(2200, 1240);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_DOUBLE_EQ(rows[0].view.widths[0], 2190);
    EXPECT_DOUBLE_EQ(rows[0].view.height, 1240);
}

// The sum is compared without a tolerance, as even a rounding error over the row width could push
// the last cell out of its row. The sweep starts at 610, where two cells are exactly 300 wide.
TEST(FlexGridModelTest, AFilledRowNeverOverflowsItsWidth) {
    // Widths that do not divide evenly: the cells of a row still add up to at most the row.
    for (double width = 610; width < 4000; width += 37.3) {
        for (std::size_t cells : {2u, 3u, 5u, 7u}) {
            FlexGridModel grid(cells, {});
            const auto rows = grid.layout(width, 900);
            std::size_t placed = 0;
            for (const auto& row : rows) {
                ASSERT_FALSE(row.view.noSpace);
                double sum = 0;
                for (double w : row.view.widths) sum += w;
                EXPECT_LE(sum, width - kCellGap) << cells << " cells at " << width;
                EXPECT_GE(row.view.widths.front(), kMinCellWidth);
                placed += row.items.size();
            }
            // Guards against a cell being dropped or placed twice when rows break.
            EXPECT_EQ(placed, cells);
            // Rows hold the same number of cells but the last.
            for (std::size_t r = 0; r + 1 < rows.size(); ++r)
                EXPECT_EQ(rows[r].items.size(), rows[0].items.size()) << cells << " cells at " << width;
        }
    }
}

// Until a drag, layout with a height resizes the cells to fill the area. The drag switches that
// off for the whole grid; otherwise the next layout would put both cells back to 795 x 900.
TEST(FlexGridModelTest, AfterTheFirstDragTheGridKeepsTheUsersSizes) {
    FlexGridModel grid(2, {});
    grid.layout(1600, 900);
    GridItem& first = grid.item(0);
    first._updateSizeStart();
    first._updateSize(-100, -200);
    first._updateSizeEnd();
    EXPECT_TRUE(grid.sizedByUser());
    const auto dragged = grid.layout(1600, 900);
    ASSERT_EQ(dragged.size(), 1u);
    const double narrowed = dragged[0].view.widths[0];
    EXPECT_LT(narrowed, dragged[0].view.widths[1]);
    EXPECT_DOUBLE_EQ(dragged[0].view.height, 900 - 200);
    // A larger area no longer refills the cells: the user's sizes stand.
    const auto larger = grid.layout(1600, 1400);
    EXPECT_DOUBLE_EQ(larger[0].view.widths[0], narrowed);
    // Refilling would have made the row 1400 high.
    EXPECT_DOUBLE_EQ(larger[0].view.height, 900 - 200);
}
