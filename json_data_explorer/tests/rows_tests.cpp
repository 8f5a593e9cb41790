/*
 * Checks the viewer's theme, the runs of highlighted text, the layout and painting of a single
 * row, and the list widget that shows the rows. The row tests call JsonAttribute's static
 * functions with a context pointing to a theme, hooks and store that live in the test. The widget
 * tests put a JsonDataExplorer over a store, send it mouse events and read the outcome from the
 * store, the model and the scroll bars. Rows are built some time after the view is shown, so
 * clicks and measurements wait for isRowBuilt. Tests that lay out text or open a view call app()
 * first, because fonts and widgets need it.
 */
#include "json_data_explorer/data_explorer_theme.h"
#include "json_data_explorer/json_data_explorer.h"
#include "json_data_explorer/json_values.h"

#include "explorer_test_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QSet>
#include <QTest>

using namespace vardelo::json_explorer;
using json_explorer_test::app;
using json_explorer_test::findNode;

namespace {

DataExplorerTheme lightTheme() {
    // Sets the colours explicitly so that the expected values below do not depend on the desktop's
    // palette. The ToolTipText role supplies the hover colour, which is why it is white here and
    // why the tests compare hoverColor with white.
    QPalette palette;
    palette.setColor(QPalette::WindowText, Qt::black);
    palette.setColor(QPalette::Window, QColor(0xF3, 0xF2, 0xF1));
    palette.setColor(QPalette::ToolTipText, Qt::white);
    return DataExplorerTheme::forPalette(palette);
}

JsonRowHooks badgeHooks() {
    JsonRowHooks hooks;
    // An object's count is put in braces and a list's in square brackets, so one member gives {1}
    // and an empty list [0].
    hooks.countBadgeText = [](const NodeViewModelState& node) {
        const QString n = QString::number(node.childrenCount());
        return node.isClass() ? "{" + n + "}" : "[" + n + "]";
    };
    hooks.countBadgeStyle.color = QColor::fromRgba(0xFF6F6F6F);
    hooks.countBadgeStyle.pixelSize = 12;
    return hooks;
}

}  // namespace

TEST(DataExplorerTheme, ViewerValuesAndValueEquality) {
    const DataExplorerTheme theme = lightTheme();
    EXPECT_EQ(theme.objectKeyStyle.family, "Inconsolata");
    EXPECT_EQ(theme.objectKeyStyle.pixelSize, 14);
    EXPECT_EQ(theme.objectKeyStyle.weight, 700);
    // The tolerance leaves room for an alpha rounded to 8 bits: 0.7 may come back as 179/255,
    // about 0.702, and the guide line's 0.5 as 128/255, about 0.502.
    EXPECT_NEAR(theme.leafKeyStyle.color.alphaF(), 0.7, 0.005);
    EXPECT_EQ(theme.valueStyle.weight, 400);
    EXPECT_EQ(theme.keyMatchStyle.background.rgba(), 0xFFFFEDADu);
    EXPECT_EQ(theme.valueMatchStyle.color.rgba(), 0xFFCA442Cu);
    EXPECT_EQ(theme.focusedKeyMatchStyle.background.rgba(), 0xFFF29D0Bu);
    EXPECT_EQ(theme.focusedValueMatchStyle.color.rgba(), QColor(Qt::black).rgba());
    EXPECT_EQ(theme.indentStep, 8);
    EXPECT_EQ(theme.leafIndentFactor, 4);
    EXPECT_EQ(theme.hoverColor, QColor(Qt::white));
    EXPECT_NEAR(theme.guideLineColor.alphaF(), 0.5, 0.005);

    DataExplorerTheme other = theme;
    EXPECT_EQ(other, theme);
    EXPECT_EQ(qHash(other), qHash(theme));
    // One changed field must alter both equality and hash, or a theme used as a key would be taken
    // for another.
    other.indentStep = 9;
    EXPECT_NE(other, theme);
    EXPECT_NE(qHash(other), qHash(theme));

    // With an invalid ToolTipText colour the hover colour falls back to the palette's Window
    // colour.
    QPalette noInverse;
    noInverse.setColor(QPalette::ToolTipText, QColor());
    noInverse.setColor(QPalette::Window, Qt::gray);
    EXPECT_EQ(DataExplorerTheme::forPalette(noInverse).hoverColor, QColor(Qt::gray));
}

TEST(HighlightedText, RunsFollowTheStoresOccurrences) {
    JsonTextStyle base, focused, other;
    base.weight = 400;
    focused.weight = 700;
    focused.background = Qt::red;
    other.weight = 700;
    other.background = Qt::yellow;

    // The last argument is the offset at which the focused occurrence starts, not its number. In
    // cabab the hits begin at 1 and 3, so 3 picks the second one. The runs cover the text without
    // gaps, and no empty run appears between the two adjoining hits.
    const auto runs = highlightedRuns("cabab", "ab", base, focused, other, 3);
    const std::vector<HighlightRun> expected{{0, 1, base}, {1, 2, other}, {3, 2, focused}};
    EXPECT_EQ(runs, expected);

    // Matching ignores letter case, and without a focused offset each hit gets the style for other
    // hits.
    const auto unfocused = highlightedRuns("cabab", "AB", base, focused, other, std::nullopt);
    EXPECT_EQ(unfocused[2].style, other);

    const auto caseKept = highlightedRuns("xABy", "ab", base, focused, other, 1);
    ASSERT_EQ(caseKept.size(), 3u);
    EXPECT_EQ(caseKept[1], (HighlightRun{1, 2, focused}));
    EXPECT_EQ(caseKept[2], (HighlightRun{3, 1, base}));

    // A term that is not found and an empty term both give one base run over the whole text, even
    // though a focused offset is passed.
    EXPECT_EQ(highlightedRuns("plain", "zz", base, focused, other, 0),
              (std::vector<HighlightRun>{{0, 5, base}}));
    EXPECT_EQ(highlightedRuns("plain", "", base, focused, other, 0),
              (std::vector<HighlightRun>{{0, 5, base}}));
}

TEST(JsonAttribute, IndentationOfLeavesAndContainers) {
    app();
    DataExplorerStore store;
    store.buildNodes(Json::parse(R"({"top": 1, "o": {"p": {"leaf": 2}}, "arr": []})"));
    const DataExplorerTheme theme = lightTheme();
    const JsonRowHooks hooks = badgeHooks();
    JsonAttribute::Context c{&theme, &hooks, &store, 0};

    const auto top = JsonAttribute::layout(*findNode(store, "top"), c, 400);
    EXPECT_TRUE(top.guideXs.empty());
    // A leaf at the top level is indented by one indentStep of 8 and not by the factor of 4 that
    // applies to deeper leaves.
    EXPECT_DOUBLE_EQ(top.keyX, 8);

    const auto deep = JsonAttribute::layout(*findNode(store, "leaf"), c, 400);
    // The node leaf has two ancestors, o and p, so there are two guide lines, 9 pixels apart. They
    // take up 18 pixels, and the leaf's own indent adds indentStep 8 times leafIndentFactor 4,
    // which is 32. The node can be laid out although its parents are still collapsed.
    EXPECT_EQ(deep.guideXs, (std::vector<double>{0, 9}));
    EXPECT_DOUBLE_EQ(deep.keyX, 18 + 32);

    // Collapsed containers: a 4-pixel gap and no connector, then the 24-pixel slot.
    const auto o = JsonAttribute::layout(*findNode(store, "o"), c, 400);
    EXPECT_FALSE(o.connectorX);
    EXPECT_DOUBLE_EQ(o.keyX, 4 + 24);
    store.expandNode(findNode(store, "o"));
    EXPECT_TRUE(JsonAttribute::layout(*findNode(store, "o"), c, 400).connectorX);

    EXPECT_EQ(JsonAttribute::keyName(*findNode(store, "top"), hooks), "top:");
    EXPECT_EQ(JsonAttribute::keyName(*findNode(store, "o"), hooks), "o");
    EXPECT_EQ(hooks.countBadgeText(*findNode(store, "o")), "{1}");
    EXPECT_EQ(hooks.countBadgeText(*findNode(store, "arr")), "[0]");
}

TEST(JsonAttribute, PaintsHoverBackgroundAndMarkedHits) {
    app();
    DataExplorerStore store;
    store.buildNodes(Json::parse(R"({"cabab": "value"})"));
    const DataExplorerTheme theme = lightTheme();
    const JsonRowHooks hooks = badgeHooks();
    JsonAttribute::Context c{&theme, &hooks, &store, 0};
    NodeViewModelState* node = store.allNodes()[0];

    auto render = [&] {
        QImage image(300, 20, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        JsonAttribute::paint(painter, image.rect(), *node, c);
        return image;
    };
    auto colours = [](const QImage& image) {
        QSet<QRgb> set;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                set.insert(image.pixel(x, y));
        return set;
    };
    // The pixel at 295 lies near the right edge, beyond the short text, so it shows the background
    // alone: fully transparent without the highlight, the hover colour with it.
    EXPECT_EQ(render().pixel(295, 1), 0u);
    node->highlight();
    EXPECT_EQ(render().pixel(295, 1), theme.hoverColor.rgba());
    node->highlight(false);

    store.search("ab");
    // The term occurs twice in cabab, and a search focuses its first hit, so both background
    // colours must appear. Looking for exact colours anywhere in the image keeps the check free of
    // font metrics.
    const auto marked = colours(render());
    EXPECT_TRUE(marked.contains(0xFFF29D0B));  // the focused hit
    EXPECT_TRUE(marked.contains(0xFFFFEDAD));  // the other hit
}

TEST(JsonAttribute, TappableRowsAreContainersAndLinks) {
    app();
    DataExplorerStore store;
    store.buildNodes(Json::parse(R"({"a": [], "l": "https://x.org/p", "t": "run1"})"));
    const DataExplorerTheme theme = lightTheme();
    JsonRowHooks hooks = badgeHooks();
    // A leaf becomes tappable when this hook returns an onTap for its value, even one that does
    // nothing. A container is tappable without it, and also when empty, as a is.
    hooks.valueOverrides = [](const Json& value, const JsonTextStyle& style) {
        PropertyOverrides o{style, {}};
        if (value == "https://x.org/p")
            o.onTap = [] {};
        return o;
    };
    JsonAttribute::Context c{&theme, &hooks, &store, 0};
    EXPECT_TRUE(JsonAttribute::isTappable(*findNode(store, "a"), c));
    EXPECT_TRUE(JsonAttribute::isTappable(*findNode(store, "l"), c));
    EXPECT_FALSE(JsonAttribute::isTappable(*findNode(store, "t"), c));
}

TEST(JsonDataExplorer, RowsAreEmptyBoxesForTheFirstHundredMilliseconds) {
    app();
    DataExplorerStore store;
    store.buildNodes(Json::parse(R"({"a": 1, "b": 2, "c": 3})"));
    JsonDataExplorer view(&store, lightTheme(), badgeHooks());
    view.resize(300, 200);
    view.show();
    // Nothing is built before the build's delay has run.
    EXPECT_FALSE(view.isRowBuilt(0));
    // The row already has its single-line height while it is still an empty box, so positions can
    // be asked for before anything is built.
    EXPECT_EQ(view.visualRect(view.listModel()->index(0)).height(), 20);
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.isRowBuilt(0) && view.isRowBuilt(2); }, 30000));
}

TEST(JsonDataExplorer, RowsFollowTheStoreAndATapTogglesContainers) {
    app();
    DataExplorerStore store;
    store.buildNodes(Json::parse(R"({"arr": [1, 2], "leaf": "x"})"));
    JsonDataExplorer view(&store, lightTheme(), badgeHooks());
    view.resize(300, 200);
    view.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.isRowBuilt(1); }, 30000));
    EXPECT_EQ(view.model()->rowCount(), 2);

    const QPoint arrRow = view.visualRect(view.listModel()->index(0)).center();
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, arrRow);
    // Opening arr puts its two elements between the old rows, which makes four and moves leaf from
    // row 1 to row 3. Row 0 stays in place, so arrRow can be used again for the closing click.
    EXPECT_EQ(view.model()->rowCount(), 4);
    EXPECT_FALSE(findNode(store, "arr")->isCollapsed());

    const QPoint leafRow = view.visualRect(view.listModel()->index(3)).center();
    // The click should meet a built row and not an empty box; otherwise an unchanged row count
    // would say little about leaves.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.isRowBuilt(3); }, 30000));
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, leafRow);
    EXPECT_EQ(view.model()->rowCount(), 4);

    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, arrRow);
    EXPECT_EQ(view.model()->rowCount(), 2);
}

TEST(JsonDataExplorer, HoverHighlightsTheSubtreeAndFocusesTheRow) {
    app();
    DataExplorerStore store;
    store.buildNodes(Json::parse(R"({"o": {"x": 1, "y": 2}, "z": 3})"));
    store.expandAll();
    JsonDataExplorer view(&store, lightTheme(), badgeHooks());
    view.resize(300, 200);
    view.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.isRowBuilt(3); }, 30000));

    QTest::mouseMove(view.viewport(), view.visualRect(view.listModel()->index(0)).center());
    // Only the wait for the focus runs the event loop; the other flags are read right after it, so
    // the subtree's highlights must be set by the time the focus is seen.
    EXPECT_TRUE(QTest::qWaitFor([&] { return findNode(store, "o")->isFocused(); }, 30000));
    EXPECT_TRUE(findNode(store, "x")->isHighlighted());
    EXPECT_TRUE(findNode(store, "y")->isHighlighted());
    EXPECT_FALSE(findNode(store, "x")->isFocused());
    EXPECT_FALSE(findNode(store, "z")->isHighlighted());

    QTest::mouseMove(view.viewport(), view.visualRect(view.listModel()->index(3)).center());
    EXPECT_TRUE(QTest::qWaitFor([&] { return findNode(store, "z")->isFocused(); }, 30000));
    EXPECT_FALSE(findNode(store, "o")->isFocused());
    EXPECT_FALSE(findNode(store, "x")->isHighlighted());
}

TEST(JsonAttribute, SingleLineRowsKeepTwentyPixelsAndLongValuesWrap) {
    app();
    DataExplorerStore store;
    store.buildNodes(Json{{"short", "x"},
                          {"long", std::string(400, 'w')},
                          {"obj", Json::object()}});
    const DataExplorerTheme theme = lightTheme();
    const JsonRowHooks hooks = badgeHooks();
    JsonAttribute::Context c{&theme, &hooks, &store, 0};
    EXPECT_EQ(JsonAttribute::layout(*findNode(store, "short"), c, 300).height, 20);
    EXPECT_EQ(JsonAttribute::layout(*findNode(store, "obj"), c, 300).height, 20);
    // The value has no blank to break at, so the wrap has to split between letters to stay within
    // the 300 pixels.
    const auto wrapped = JsonAttribute::layout(*findNode(store, "long"), c, 300);
    EXPECT_GT(wrapped.height, 60);
    EXPECT_LE(wrapped.valueRect.right(), 300.0);
}

TEST(JsonDataExplorer, ExpandingKeepsTheScrollPosition) {
    app();
    Json doc = Json::object();
    for (int i = 0; i < 100; ++i)
        doc[QStringLiteral("o%1").arg(i).toStdString()] = Json{{"a", 1}, {"b", 2}};
    DataExplorerStore store;
    store.buildNodes(doc);
    JsonDataExplorer view(&store, lightTheme(), badgeHooks());
    view.resize(300, 200);
    view.show();
    // Gives the view time to lay out its rows. A scroll bar clamps setValue to its range, so 600
    // would not hold before the range is known.
    QTest::qWait(20);
    view.verticalScrollBar()->setValue(600);
    const int row = view.indexAt(QPoint(10, 5)).row();
    // The bar counts pixels: 600 divided by 20 pixels a row puts row 30 at the top of the
    // viewport.
    ASSERT_EQ(row, 30);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.isRowBuilt(row); }, 30000));
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(view.listModel()->index(row)).center());
    EXPECT_FALSE(store.displayNodes()[30]->isCollapsed());
    EXPECT_EQ(view.model()->rowCount(), 102);
    EXPECT_EQ(view.verticalScrollBar()->value(), 600);
    EXPECT_EQ(view.indexAt(QPoint(10, 5)).row(), 30);
}

TEST(JsonDataExplorer, DeepDocumentsScrollSidewaysToTheirDeepestRow) {
    app();
    constexpr int kDepth = 150;
    Json doc = Json{{"bottom", "deepest value"}};
    // Wraps from the inside out, so k0 ends up outermost. That makes 150 containers and the leaf
    // bottom, 151 rows, with 150 as the last index.
    for (int level = kDepth - 1; level >= 0; --level)
        doc = Json{{"k" + std::to_string(level), doc}};
    DataExplorerStore store;
    store.buildNodes(doc);
    store.expandAll();
    JsonDataExplorer view(&store, lightTheme(), badgeHooks());
    view.resize(400, 300);
    view.show();
    const int last = view.model()->rowCount() - 1;
    ASSERT_EQ(last, kDepth);
    NodeViewModelState* bottom = findNode(store, "bottom");
    ASSERT_EQ(view.listModel()->nodeAt(last), bottom);
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.isRowBuilt(last); }, 20000));

    QScrollBar* bar = view.horizontalScrollBar();
    ASSERT_TRUE(bar->isVisible());
    ASSERT_GT(bar->maximum(), 0);
    // The context keeps pointers, so the theme and hooks are copied into locals that live as long
    // as it does.
    const DataExplorerTheme theme = view.theme();
    const JsonRowHooks hooks = view.hooks();
    JsonAttribute::Context c{&theme, &hooks, &store, 0};
    auto valueOnScreen = [&] {
        const QRect row = view.visualRect(view.listModel()->index(last));
        const auto l = JsonAttribute::layout(*bottom, c, row.width());
        const QRectF value = l.valueRect.translated(row.topLeft());
        // Tests a square at the start of the value, as wide as the value is high, because the
        // start is what has to be readable. The layout is asked for anew on each call, since
        // scrolling moves the row.
        return QRectF(view.viewport()->rect()).contains(QRectF(value.topLeft(), QSizeF(value.height(), value.height())));
    };
    // At 9 pixels a level, 150 ancestors indent the row by 1,350 pixels before its own indent.
    EXPECT_FALSE(valueOnScreen());  // far right of its indent, past the 400 pixels
    EXPECT_EQ(view.visualRect(view.listModel()->index(last)).width(), view.rowWidth());

    // Clicks on the bar's track right of its handle scroll the rows sideways.
    for (int i = 0; i < 100 && bar->value() < bar->maximum(); ++i)
        QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() - 20, bar->height() / 2));
    // The loop gives up after 100 clicks, so a bar that does not move fails here and does not hang
    // the test.
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_TRUE(valueOnScreen());
}

// A key of 16 MB is shown cut as values are: the row lays out its head and an ellipsis, at
// each size hint and paint, while the copies keep the whole key.
TEST(JsonDataExplorer, AKeyOfSixteenMegabytesIsShownCutAsValuesAre) {
    app();
    const std::string leafKey(16'000'000, 'k');
    const std::string objectKey(16'000'000, 'o');
    DataExplorerStore store;
    // (Widths are measured on a key of 200,000 letters: the whole 16 MB one is wider than the
    // layout's fixed-point numbers reach.)
    const std::string measuredKey(200'000, 'm');
    store.buildNodes(Json{{leafKey, "v"}, {objectKey, Json{{"inner", 1}}}, {"plain", 2}, {measuredKey, 3}});
    NodeViewModelState* leaf = findNode(store, QString::fromStdString(leafKey));
    NodeViewModelState* object = findNode(store, QString::fromStdString(objectKey));
    ASSERT_NE(leaf, nullptr);
    ASSERT_NE(object, nullptr);
    const QString ellipsis(QChar(0x2026));
    const JsonRowHooks hooks = badgeHooks();
    // The cut leaves 5,000 letters and the ellipsis, and the colon of a leaf is added after the
    // cut so that it is not lost. An object's key gets no colon.
    EXPECT_EQ(JsonAttribute::keyName(*leaf, hooks), QString(5000, QLatin1Char('k')) + ellipsis + QLatin1Char(':'));
    EXPECT_EQ(JsonAttribute::keyName(*object, hooks), QString(5000, QLatin1Char('o')) + ellipsis);
    EXPECT_EQ(JsonAttribute::keyName(*findNode(store, "plain"), hooks), QStringLiteral("plain:"));

    JsonDataExplorer view(&store, lightTheme(), hooks);
    view.resize(600, 300);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.isRowBuilt(0) && view.isRowBuilt(2); }, 60000));
    view.viewport()->repaint();
    // What the rows laid out: the shown key's width, not the whole key's.
    const DataExplorerTheme theme = lightTheme();
    JsonAttribute::Context c{&theme, &hooks, &store, 0};
    // The shown key is 5,000 letters, the ellipsis and the colon, 5,002 characters in all. The
    // whole key would be about 40 times as wide, and the lower bound of half this width rules out
    // a key cut much too short.
    const double most = QFontMetricsF(theme.objectKeyStyle.font()).horizontalAdvance(QString(5002, QLatin1Char('o')));
    NodeViewModelState* measured = findNode(store, QString::fromStdString(measuredKey));
    ASSERT_NE(measured, nullptr);
    const double width = JsonAttribute::layout(*measured, c, 600).keyRect.width();
    EXPECT_LE(width, most);
    EXPECT_GE(width, most / 2);
    EXPECT_LE(view.listModel()->data(view.listModel()->index(0), Qt::DisplayRole).toString().size(), 5000 + 4);
    // A search in the whole key still finds it (a hit every 6,000 letters), and its row marks
    // the part it shows.
    store.search(QString::fromStdString(std::string(6000, 'k')));
    // Hits do not overlap: 16,000,000 letters hold 2,666 whole runs of 6,000. The first hit
    // reaches past the 5,000 letters shown, so its mark has to end at the cut.
    ASSERT_EQ(store.searchResults().size(), 16'000'000u / 6000u);
    EXPECT_EQ(store.searchResults()[0].node, leaf);
    view.viewport()->repaint();
    // This row has no hit, so the search must leave its width exactly as it was.
    EXPECT_EQ(JsonAttribute::layout(*measured, c, 600).keyRect.width(), width);
    // The copies keep the whole key.
    EXPECT_GE(copyPathValueText(*leaf).size(), 16'000'000);
}
