// The sortable data table offscreen: its sort and scroll rules, and the same through real
// clicks, keys and paints.

#include <gtest/gtest.h>

#include <numeric>

#include <QApplication>
#include <QAbstractItemModelTester>
#include <QLabel>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QHelpEvent>
#include <QToolTip>

#include "settings/theme_notifier.h"
#include "test_support.h"
#include "ui_common/contrast.h"
#include "ui_common/icons.h"
#include "ui_common/plain_text.h"
#include "widgets/custom_table/custom_data_table.h"

using namespace vardelo;

namespace {

struct Row {
    int id;
    QString name;
};
enum class Key { id, name };
using Table = CustomDataTable<Row, Key>;

struct Calls {
    std::vector<std::tuple<int, std::optional<Key>, bool>> sorts;
    std::vector<int> taps;
    std::vector<std::pair<int, QPoint>> secondary;
    int loadMore = 0;
    int nearTop = 0;
};

std::shared_ptr<const std::vector<Row>> rowsOf(int n) {
    auto rows = std::make_shared<std::vector<Row>>();
    for (int i = 0; i < n; ++i) rows->push_back({i, QStringLiteral("row %1").arg(i)});
    return rows;
}

TableColumnConfig<Row, Key> column(const char* title, int flex, std::optional<Key> key, ColumnAlignment a = ColumnAlignment::left) {
    TableColumnConfig<Row, Key> c;
    c.title = QString::fromLatin1(title);
    c.flex = flex;
    c.sortable = key.has_value();
    c.sortKey = key;
    c.alignment = a;
    c.valueGetter = [](const Row& r) { return r.name; };
    return c;
}

Table::Inputs inputsFor(Calls& calls, std::shared_ptr<const std::vector<Row>> rows, int sortColumn = 0, bool ascending = true,
                        bool withLoadMore = true) {
    Table::Inputs in;
    in.columns = {column("Id", 1, Key::id, ColumnAlignment::right), column("Name", 3, Key::name), column("Note", 2, std::nullopt)};
    in.data = std::move(rows);
    in.sortColumnIndex = sortColumn;
    in.sortAscending = ascending;
    in.onSort = [&calls](int c, std::optional<Key> k, bool asc) { calls.sorts.emplace_back(c, k, asc); };
    in.onRowTap = [&calls](const Row& r) { calls.taps.push_back(r.id); };
    in.onRowSecondaryTap = [&calls](QWidget*, const Row& r, const QPoint& p) { calls.secondary.emplace_back(r.id, p); };
    if (withLoadMore) in.onLoadMore = [&calls] { ++calls.loadMore; };
    in.onScrollNearTop = [&calls] { ++calls.nearTop; };
    return in;
}

// A shown table of the size, its inputs set.
std::unique_ptr<Table> shownTable(Table::Inputs in, QSize size = {600, 400}) {
    vardelo::testing::ensureApp();
    auto table = std::make_unique<Table>();
    table->resize(size);
    table->setInputs(std::move(in));
    table->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(table.get()));
    return table;
}

QPoint headerCentre(Table& t, int column) { return t.header()->cellRect(column).center(); }

QPoint rowCentre(Table& t, int row, int column = 1) { return t.body()->visualRect(t.model()->index(row, column)).center(); }

}  // namespace

TEST(TableRules, SortDirectionOfAClick) {
    struct Case {
        int column;
        bool sortable;
        int current;
        bool ascending;
        std::optional<bool> expected;
    };
    const Case cases[] = {
        {2, true, 2, true, false},   // the current column flips
        {2, true, 2, false, true},
        {1, true, 2, false, true},   // another column starts ascending
        {1, true, 2, true, true},
        {0, false, 0, true, std::nullopt},  // not sortable: nothing
    };
    for (const auto& c : cases)
        EXPECT_EQ(table_rules::sortDirectionFor(c.column, c.sortable, c.current, c.ascending), c.expected) << c.column;
}

TEST(TableRules, FlexWidthsShareTheRowAndFillIt) {
    EXPECT_EQ(table_rules::flexWidths({1, 3}, 400), (std::vector<int>{100, 300}));
    EXPECT_EQ(table_rules::flexWidths({3, 3, 2, 1, 1, 1, 2}, 1300), (std::vector<int>{300, 300, 200, 100, 100, 100, 200}));
    const auto odd = table_rules::flexWidths({1, 1, 1}, 100);
    EXPECT_EQ(odd[0] + odd[1] + odd[2], 100);
    EXPECT_EQ(table_rules::flexWidths({1, 1}, 0), (std::vector<int>{0, 0}));
}

// Columns marked first keep their least width on a row too narrow for all; the others are cut
// among themselves. With room for all, or not even for the marked ones, the usual rule holds.
TEST(TableRules, MarkedColumnsKeepTheirLeastWidthBeforeTheOthersAreCut) {
    struct Case {
        std::vector<int> flex, least;
        std::vector<bool> first;
        int total;
        std::vector<int> expected;
    };
    const Case cases[] = {
        // 600 of least widths in 400: the marked 184 stays, the other three share 216.
        {{3, 3, 2, 1}, {184, 140, 140, 136}, {true, false, false, false}, 400, {184, 72, 72, 72}},
        // Two marked columns, the rest cut to one width.
        {{3, 1, 1, 2}, {184, 120, 120, 150}, {true, false, false, true}, 500, {184, 83, 83, 150}},
        // Room for all: marks change nothing.
        {{1, 3}, {160, 0}, {true, false}, 400, {160, 240}},
        // Not even room for the marked ones: all cut alike.
        {{1, 1}, {300, 300}, {true, false}, 200, {100, 100}},
    };
    for (const auto& c : cases) {
        const auto out = table_rules::flexWidths(c.flex, c.least, c.first, c.total);
        EXPECT_EQ(out, c.expected) << c.total;
        EXPECT_EQ(std::accumulate(out.begin(), out.end(), 0), c.total);
    }
}

// Least widths: a short column takes its least width, the others share the rest by flex; a
// least width that a share already covers changes nothing; least widths beyond the row cut
// the widest columns to one width, so no short column loses its title to the flex of others.
TEST(TableRules, FlexWidthsKeepLeastWidthsWhereTheRowHasRoom) {
    struct Case {
        std::vector<int> flex, least;
        int total;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {{1, 3}, {0, 0}, 400, {100, 300}},
        {{1, 3}, {160, 0}, 400, {160, 240}},
        {{1, 3}, {90, 0}, 400, {100, 300}},
        // Fixing the first column shrinks the others' shares below the second's least width.
        {{1, 1, 2}, {150, 110, 0}, 400, {150, 110, 140}},
        // The fourth column is fixed only in the second round.
        {{3, 3, 2, 1, 1, 1, 2}, {0, 0, 0, 100, 110, 145, 0}, 1300, {283, 283, 189, 100, 110, 145, 190}},
        {{1, 1}, {300, 300}, 400, {200, 200}},
        // The item table in a 1024 pixel window: the short columns keep their least width,
        // the wide ones share the rest (plain flex would give those of flex 1 only 52 each).
        {{3, 3, 2, 1, 1, 1, 2}, {140, 120, 70, 100, 100, 110, 120}, 684, {103, 103, 70, 100, 100, 103, 105}},
        {{1, 1, 1}, {400, 400, 400}, 301, {100, 100, 101}},
        {{1, 1}, {10, 10}, 0, {0, 0}},
    };
    for (const auto& c : cases) {
        const auto widths = table_rules::flexWidths(c.flex, c.least, c.total);
        EXPECT_EQ(widths, c.expected) << c.total;
        int sum = 0;
        for (int w : widths) sum += w;
        EXPECT_EQ(sum, c.total);
    }
}

// Widths by content: each text whole, then each title, then the spare to the columns with
// text; an empty column asks only for its title and gives it up first; short of room the
// shortest texts stay whole and the longest are cut to one width.
TEST(TableRules, ContentWidthsGiveTheRoomToWhatHoldsText) {
    using Need = table_rules::ColumnNeed;
    // flex, title, content, least content, keeps its least width, title least
    const Need text{1, 50, 100, 0, false};
    const Need empty{1, 76, 0, 0, false};
    const Need other{1, 60, 80, 0, false};
    // The item table of a 1024 pixel window: identifier, UUID, an empty Owner, Priority,
    // Attempts, Status (its widest badge as least content), Last Update.
    const std::vector<Need> items{{3, 129, 474, 160, true}, {3, 124, 304, 0, false}, {2, 76, 0, 0, false},
                                  {1, 102, 42, 0, false},   {1, 109, 32, 0, false},  {1, 72, 131, 155, false},
                                  {2, 129, 139, 0, false}};
    struct Case {
        const char* label;
        std::vector<Need> columns;
        int total;
        int emptyLeast;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {"room for all: the spare to the text", {text, empty, other}, 400, 40, {172, 76, 152}},
        {"the empty title cut first", {text, empty, other}, 240, 40, {100, 60, 80}},
        {"the empty column at its least, texts whole", {text, empty, other}, 220, 40, {100, 40, 80}},
        // The status and the time whole; the cut texts and the short columns' titles share
        // the rest.
        {"short texts whole, the long ones cut", items, 684, 45, {160, 58, 58, 57, 57, 155, 139}},
        // A wider row: the UUID whole too, the titles whole, the identifier cut.
        {"the longest text cut alone", items, 1185, 45, {300, 304, 76, 102, 109, 155, 139}},
        {"wide enough for every text", items, 1191, 45, {474, 304, 45, 42, 32, 155, 139}},
        {"and every title, the spare by flex", items, 1400, 45, {485, 315, 76, 105, 112, 158, 149}},
        // With their titles' first letters: the empty column and the one of short content
        // keep them; the long text and the titles share the rest.
        {"the titles' first letters kept", {text, {1, 76, 0, 0, false, 60}, {1, 60, 20, 0, false, 50}}, 200, 40, {70, 70, 60}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto out = table_rules::contentWidths(c.columns, c.total, c.emptyLeast);
        EXPECT_EQ(out, c.expected);
        EXPECT_EQ(std::accumulate(out.begin(), out.end(), 0), c.total);
    }
    // Over every width the row is filled, and the status and the time are whole as soon as
    // the row holds them with every other column at its least.
    for (int total = 50; total <= 2000; total += 7) {
        SCOPED_TRACE(total);
        const auto out = table_rules::contentWidths(items, total, 45);
        EXPECT_EQ(std::accumulate(out.begin(), out.end(), 0), total);
        if (total >= 160 + 45 + 45 + 42 + 32 + 155 + 139) {
            EXPECT_GE(out[5], 155);
            EXPECT_GE(out[6], 139);
            EXPECT_GE(out[0], 160);
            EXPECT_LE(out[2], std::min(out[5], out[6]));
        }
    }
    // No room even for the least widths: the flex rule with least widths.
    std::vector<int> flex, least;
    std::vector<bool> first;
    for (const auto& c : items) {
        flex.push_back(c.flex);
        least.push_back(std::max(c.title, c.leastContent));
        first.push_back(c.keepsLeastWidth);
    }
    EXPECT_EQ(table_rules::contentWidths(items, 300, 45), table_rules::flexWidths(flex, least, first, 300));
    EXPECT_EQ(table_rules::contentWidths({}, 300, 45), std::vector<int>{});
    EXPECT_EQ(table_rules::contentWidths(items, 0, 45), std::vector<int>(items.size(), 0));
}

TEST(TableRules, ScrollHooksBandAndTransition) {
    // Down to 500 and back: near top fires once when crossing under 200, not again at 0.
    table_rules::ScrollHooks hooks;
    EXPECT_FALSE(hooks.onScroll(500, 2000, true).nearTop);
    EXPECT_TRUE(hooks.onScroll(150, 2000, true).nearTop);
    EXPECT_FALSE(hooks.onScroll(0, 2000, true).nearTop);
    // Starting near the top never fires.
    table_rules::ScrollHooks fresh;
    EXPECT_FALSE(fresh.onScroll(150, 2000, true).nearTop);
    EXPECT_FALSE(fresh.onScroll(0, 2000, true).nearTop);
    // Load more on every change inside the band, never without the handler.
    table_rules::ScrollHooks end;
    EXPECT_FALSE(end.onScroll(1799, 2000, true).loadMore);
    EXPECT_TRUE(end.onScroll(1800, 2000, true).loadMore);
    EXPECT_TRUE(end.onScroll(1900, 2000, true).loadMore);
    EXPECT_FALSE(end.onScroll(2000, 2000, false).loadMore);
}

TEST(CustomDataTable, HeaderClicksAskTheOwnerForTheDirection) {
    Calls calls;
    auto table = shownTable(inputsFor(calls, rowsOf(3), 1, true));
    QTest::mouseClick(table->header(), Qt::LeftButton, {}, headerCentre(*table, 1));  // the current column
    QTest::mouseClick(table->header(), Qt::LeftButton, {}, headerCentre(*table, 0));  // another sortable one
    QTest::mouseClick(table->header(), Qt::LeftButton, {}, headerCentre(*table, 2));  // not sortable
    ASSERT_EQ(calls.sorts.size(), 2u);
    EXPECT_EQ(calls.sorts[0], std::make_tuple(1, std::optional<Key>(Key::name), false));
    EXPECT_EQ(calls.sorts[1], std::make_tuple(0, std::optional<Key>(Key::id), true));
    // The table reorders nothing itself.
    EXPECT_EQ(table->displayData()[0].id, 0);
}

TEST(CustomDataTable, ArrowOnlyOnTheSortColumnWhenItSorts) {
    vardelo::testing::ensureApp();
    if (!ui::iconFontAvailable(ui::IconSet::MaterialIcons)) GTEST_SKIP() << "no icon font";
    const auto primaryPixels = [](Table& t, int column) {
        const QImage image = t.header()->grab(t.header()->cellRect(column)).toImage();
        const QColor primary = schemeFor(t.palette()).primary;
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (std::abs(c.red() - primary.red()) + std::abs(c.green() - primary.green()) + std::abs(c.blue() - primary.blue()) < 60) ++n;
            }
        return n;
    };
    Calls calls;
    auto table = shownTable(inputsFor(calls, rowsOf(3), 1, true));
    EXPECT_GT(primaryPixels(*table, 1), 3);
    EXPECT_EQ(primaryPixels(*table, 0), 0);
    // A sort column that does not sort shows no arrow anywhere.
    table->setInputs(inputsFor(calls, table->inputs().data, 2, true));
    QApplication::processEvents();
    EXPECT_EQ(primaryPixels(*table, 0), 0);
    EXPECT_EQ(primaryPixels(*table, 1), 0);
}

TEST(CustomDataTable, OddRowsAreShaded) {
    Calls calls;
    auto table = shownTable(inputsFor(calls, rowsOf(3)));
    const QImage image = table->body()->viewport()->grab().toImage();
    const auto colourAt = [&](int row) {
        const QRect r = table->body()->visualRect(table->model()->index(row, 2));
        return image.pixelColor(r.right() - 4, r.top() + 4);
    };
    EXPECT_EQ(colourAt(0), colourAt(2));
    EXPECT_NE(colourAt(1), colourAt(0));
    for (int row : {0, 1, 2})
        EXPECT_EQ(table->model()->index(row, 0).data(DataTableModel::ShadedRole).toBool(), row == 1) << row;
}

TEST(CustomDataTable, EmptyRowsShowTheTextAndNoLoadingRow) {
    Calls calls;
    auto in = inputsFor(calls, rowsOf(0));
    in.isLoadingMore = true;
    auto table = shownTable(std::move(in));
    EXPECT_TRUE(table->showsEmptyText());
    EXPECT_TRUE(table->emptyText()->isVisible());
    EXPECT_EQ(table->emptyText()->text(), "No data available");
    EXPECT_EQ(table->model()->rowCount(), 0);
    // With rows, the loading row is one more.
    auto more = inputsFor(calls, rowsOf(2));
    more.isLoadingMore = true;
    table->setInputs(std::move(more));
    EXPECT_FALSE(table->showsEmptyText());
    EXPECT_EQ(table->model()->rowCount(), 3);
    EXPECT_TRUE(table->model()->index(2, 0).data(DataTableModel::LoadingRowRole).toBool());
}

// The empty table's text reads in the theme shown, after a switch too: it kept the dark
// theme's light grey on the light background (1.1 : 1).
TEST(CustomDataTable, TheEmptyTextReadsInBothThemesAfterASwitch) {
    const QPalette before = QApplication::palette();
    for (const bool startDark : {true, false}) {
        QApplication::setPalette(buildTheme(startDark).palette());
        Calls calls;
        auto table = shownTable(inputsFor(calls, rowsOf(0)));
        ASSERT_TRUE(table->showsEmptyText());
        for (const bool dark : {startDark, !startDark}) {
            QApplication::setPalette(buildTheme(dark).palette());
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
            const QColor background = schemeFor(QApplication::palette()).surface;
            const QColor ink = table->emptyText()->palette().color(QPalette::WindowText);
            const double ratio = ui::contrastRatio(ui::blended(ink, ink.alphaF(), background), background);
            EXPECT_GE(ratio, 4.5) << "started dark " << startDark << ", shown dark " << dark;
        }
    }
    QApplication::setPalette(before);
}

// A table empty from the start shares its header among the columns: every title shows whole
// (the hidden body was never laid out, and its width made the columns a few pixels wide).
TEST(CustomDataTable, AnEmptyTableShowsItsTitles) {
    Calls calls;
    auto table = shownTable(inputsFor(calls, rowsOf(0)), {1200, 400});
    ASSERT_TRUE(table->showsEmptyText());
    QApplication::processEvents();
    int total = 0;
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(table->header()->shownTitle(c), (QStringList{"Id", "Name", "Note"}[c])) << c;
        total += table->header()->cellRect(c).width();
    }
    EXPECT_EQ(total, table->header()->width());
}

// Widths by content in a real table too narrow for all: the short texts whole, the empty
// column narrower than its title, the long text cut; a title cut in a narrow column drops its
// idle sort arrow first and shows whole in its tooltip; a real resize lays them out again.
TEST(CustomDataTable, WidthsByContentKeepShortTextsWholeAndTitlesReadable) {
    Calls calls;
    Table::Inputs in = inputsFor(calls, rowsOf(6), 0);
    const auto text = [](const char* title, int flex, std::optional<Key> key, std::function<QString(const Row&)> value) {
        auto c = column(title, flex, key);
        c.valueGetter = std::move(value);
        return c;
    };
    in.columns = {
        text("Identifier", 3, Key::name, [](const Row& r) { return QStringLiteral("run-%1/detector_frames_with_a_long_name.h5").arg(r.id); }),
        text("Owner", 2, std::nullopt, [](const Row&) { return QString(); }),
        text("Attempts", 1, Key::id, [](const Row& r) { return QString::number(r.id % 4); }),
        text("Status", 1, std::nullopt, [](const Row& r) { return r.id % 2 ? QStringLiteral("No credentials") : QStringLiteral("Synchronized"); }),
        text("Last Update", 2, std::nullopt, [](const Row&) { return QStringLiteral("2024-05-01 13:05"); }),
    };
    in.widthsByContent = true;
    auto table = shownTable(std::move(in), {480, 400});
    QApplication::processEvents();
    const auto check = [&](const char* label) {
        SCOPED_TRACE(label);
        const auto widths = table->columnWidths();
        ASSERT_EQ(widths.size(), 5u);
        EXPECT_EQ(std::accumulate(widths.begin(), widths.end(), 0), table->body()->viewport()->width());
        for (int row = 0; row < 6; ++row)
            for (int c : {2, 3, 4}) EXPECT_FALSE(table->cellIsCut(row, c)) << row << ", " << c << ": " << widths[std::size_t(c)];
        EXPECT_TRUE(table->cellIsCut(0, 0));
        EXPECT_LT(widths[1], table->leastColumnWidth(1));
        EXPECT_LT(widths[1], widths[3]);
    };
    check("480");
    // The Attempts column holds one digit: its title is cut, without the idle arrow.
    const auto attempts = table->header()->titleLayout(2);
    EXPECT_FALSE(attempts.arrow);
    EXPECT_NE(attempts.text, QStringLiteral("Attempts"));
    EXPECT_TRUE(attempts.text.endsWith(QChar(0x2026))) << attempts.text.toStdString();
    // The sorted column keeps its arrow however narrow.
    EXPECT_TRUE(table->header()->titleLayout(0).arrow);
    QHelpEvent help(QEvent::ToolTip, table->header()->cellRect(2).center(),
                    table->header()->mapToGlobal(table->header()->cellRect(2).center()));
    QApplication::sendEvent(table->header(), &help);
    EXPECT_TRUE(QTest::qWaitFor([] { return QToolTip::isVisible(); }, 30000));
    EXPECT_EQ(QToolTip::text(), ui::plainToolTip(QStringLiteral("Attempts")));
    QToolTip::hideText();
    // Wider: every text and title whole, and the spare goes to the columns with text.
    table->resize(1400, 400);
    QApplication::processEvents();
    const auto wide = table->columnWidths();
    EXPECT_FALSE(table->cellIsCut(0, 0));
    EXPECT_EQ(wide[1], table->leastColumnWidth(1));
    for (int c = 0; c < 5; ++c) EXPECT_EQ(table->header()->shownTitle(c), table->columnLayouts()[std::size_t(c)].title) << c;
    table->resize(480, 400);
    QApplication::processEvents();
    check("480 again");
}

// The body's model keeps Qt's model rules while rows grow, shrink, gain and lose the
// loading row, and the columns change.
TEST(CustomDataTable, TheBodyModelKeepsTheModelRules) {
    Calls calls;
    auto table = shownTable(inputsFor(calls, rowsOf(0)));
    QAbstractItemModelTester tester(table->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    for (const auto& [count, loading] : std::vector<std::pair<int, bool>>{{5, false}, {5, true}, {8, true}, {3, false}, {0, true}, {4, false}}) {
        auto in = inputsFor(calls, rowsOf(count));
        in.isLoadingMore = loading;
        table->setInputs(std::move(in));
        EXPECT_EQ(table->model()->rowCount(), count + (loading && count > 0 ? 1 : 0)) << count;
    }
    auto fewer = inputsFor(calls, rowsOf(2));
    fewer.columns.pop_back();
    table->setInputs(std::move(fewer));
    EXPECT_EQ(table->model()->columnCount(), 2);
}

TEST(CustomDataTable, ScrollingByKeysCallsTheHooks) {
    Calls calls;
    auto table = shownTable(inputsFor(calls, rowsOf(60)));
    // Keys move from the current cell.
    table->body()->setCurrentIndex(table->model()->index(0, 0));
    table->body()->setFocus();
    QTest::keyClick(table->body(), Qt::Key_End, Qt::ControlModifier);
    EXPECT_GE(calls.loadMore, 1);
    EXPECT_EQ(calls.nearTop, 0);
    QTest::keyClick(table->body(), Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(calls.nearTop, 1);
    EXPECT_EQ(table->body()->verticalScrollBar()->value(), 0);

    // Without the handler the end calls nothing.
    Calls none;
    auto plain = shownTable(inputsFor(none, rowsOf(60), 0, true, false));
    plain->body()->setCurrentIndex(plain->model()->index(0, 0));
    plain->body()->setFocus();
    QTest::keyClick(plain->body(), Qt::Key_End, Qt::ControlModifier);
    EXPECT_GT(plain->body()->verticalScrollBar()->value(), 0);
    EXPECT_EQ(none.loadMore, 0);
}

TEST(CustomDataTable, RowClicksAndRightClicks) {
    Calls calls;
    auto table = shownTable(inputsFor(calls, rowsOf(5)));
    QTest::mouseClick(table->body()->viewport(), Qt::LeftButton, {}, rowCentre(*table, 3));
    EXPECT_EQ(calls.taps, std::vector<int>{3});
    const QPoint at = rowCentre(*table, 1);
    QTest::mousePress(table->body()->viewport(), Qt::RightButton, {}, at);
    QTest::mouseRelease(table->body()->viewport(), Qt::RightButton, {}, at);
    ASSERT_EQ(calls.secondary.size(), 1u);
    EXPECT_EQ(calls.secondary[0].first, 1);
    EXPECT_EQ(calls.secondary[0].second, table->body()->viewport()->mapToGlobal(at));
    EXPECT_EQ(calls.taps.size(), 1u);
}

TEST(CustomDataTable, RowCopyRemadeOnlyForAnotherList) {
    Calls calls;
    auto rows = std::make_shared<std::vector<Row>>(std::vector<Row>{{1, QStringLiteral("a")}});
    auto table = shownTable(inputsFor(calls, rows));
    rows->push_back({2, QStringLiteral("b")});  // the same list object changed in place
    table->setInputs(inputsFor(calls, rows));
    EXPECT_EQ(table->displayData().size(), 1u);
    table->setInputs(inputsFor(calls, std::make_shared<const std::vector<Row>>(*rows)));
    EXPECT_EQ(table->displayData().size(), 2u);
    EXPECT_EQ(table->model()->index(1, 1).data().toString(), "b");
}
