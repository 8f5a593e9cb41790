/*
 * Checks the small views around a plot: the toolbar for complex data, the cursor read-out, the
 * warning about refused log axes, and the empty and error views. For the read-out, a CursorValue
 * holds the position, a CursorTracker listens to it, and cursorTrackerLines turns the position
 * into one text each for x, y and the heat map value. The heat map value is looked up through the
 * cell edges, and findBin is tested on such edges by itself. A ZReadout holds only pointers, so
 * the axis, values and edges it names have to outlive it. Tests that build views or lay out names
 * call plot_test::theme() first, which also provides the application.
 */
#include <cmath>

#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>
#include <optional>

#include "plot_lib/plots/generic/overlays.h"
#include "plot_test_support.h"

using namespace vardelo::plot;
using netcdf4_agent::ComplexMappingMode;

namespace {
// As a cursor coordinate this means that the pointer has no position on that axis.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
}

TEST(Overlays, ToolbarTakesNoSpaceWithoutComplexData) {
    const auto theme = plot_test::theme();
    ComplexMappingToolbar toolbar(ComplexMapping{}, false, {}, theme);
    EXPECT_EQ(toolbar.sizeHint(), QSize(0, 0));
    EXPECT_EQ(toolbar.size(), QSize(0, 0));
    // There is no chip to tap while the toolbar is hidden, so the tap is refused and no mode is
    // sent.
    EXPECT_FALSE(toolbar.tapChip("Re"));
}

TEST(Overlays, ToolbarSendsModesAndTheCustomAngle) {
    const auto theme = plot_test::theme();
    std::vector<ComplexMapping> sent;
    // The callback writes to sent by reference, so the vector is declared before the toolbar and
    // outlives it.
    ComplexMappingToolbar toolbar(ComplexMapping{ComplexMappingMode::customAngle, 0.25}, true,
                                  [&](ComplexMapping m) { sent.push_back(m); }, theme);
    EXPECT_TRUE(toolbar.angleRowShown());
    ASSERT_TRUE(toolbar.tapChip("∠"));
    ASSERT_TRUE(toolbar.tapChip("Re"));
    ASSERT_TRUE(toolbar.tapChip("∠"));
    // Three taps give exactly three messages: building the toolbar sends nothing, and tapping the
    // mode that is already chosen sends it again.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].mode, ComplexMappingMode::customAngle);
    EXPECT_DOUBLE_EQ(sent[0].rotationAngle, 0.25);
    EXPECT_EQ(sent[1].mode, ComplexMappingMode::real);
    // A mode without an angle is sent with angle 0, while the toolbar keeps the 0.25 for the next
    // tap on the angle chip.
    EXPECT_DOUBLE_EQ(sent[1].rotationAngle, 0);
    EXPECT_DOUBLE_EQ(sent[2].rotationAngle, 0.25);  // still held

    toolbar.setSliderValue(0.5);
    // The angle is counted in half turns: 0.5 * 180 = 90 degrees, and -1 is -180. Moving the
    // slider also sends the custom angle at once.
    EXPECT_EQ(toolbar.angleText(), "90°");
    EXPECT_EQ(sent.back().mode, ComplexMappingMode::customAngle);
    EXPECT_DOUBLE_EQ(sent.back().rotationAngle, 0.5);
    toolbar.setSliderValue(-1);
    EXPECT_EQ(toolbar.angleText(), "-180°");

    // Chip texts and order.
    QStringList texts;
    for (const auto& [mode, text] : complexMappingChips()) texts << text;
    EXPECT_EQ(texts, (QStringList{"Re", "Im", "|z|", "dB", "φ", "∠"}));

    // Other modes hide the angle row; a differing given angle is followed.
    ComplexMappingToolbar plain(ComplexMapping{ComplexMappingMode::magnitude, 0}, true, {}, theme);
    EXPECT_FALSE(plain.angleRowShown());
    plain.state().follow(ComplexMapping{ComplexMappingMode::magnitude, 0.75});
    EXPECT_DOUBLE_EQ(plain.state().customAngle(), 0.75);
}

TEST(Overlays, FindBinOnRisingAndFallingEdges) {
    const std::vector<double> rising{0, 1, 2, 3};
    const std::vector<double> falling{3, 2, 1, 0};
    // Four edges bound three cells, and the result is the index of the cell, not of an edge. A
    // cell includes its lower edge and excludes its upper one, so 2.5 is in cell 2, and 3 is in
    // none.
    EXPECT_EQ(findBin(rising, 0), 0u);
    EXPECT_EQ(findBin(rising, 2.5), 2u);
    EXPECT_FALSE(findBin(rising, 3));
    EXPECT_FALSE(findBin(rising, -0.1));
    EXPECT_FALSE(findBin(rising, kNaN));
    EXPECT_EQ(findBin(falling, 2), 0u);  // the lower edge belongs to its cell
    // On falling edges the index still follows storage order: cell 0 is 3 to 2 and cell 2 is 1 to
    // 0, so the lowest value belongs to the last cell.
    EXPECT_EQ(findBin(falling, 0), 2u);
    EXPECT_FALSE(findBin(falling, 3));  // the highest edge to none
    // A single edge bounds no cell, even for a value that equals it.
    EXPECT_FALSE(findBin({1}, 1));
}

// Each line names the axis it reads by the axis's own title: a horizontal axis titled "y (mm)"
// reads " y : 8.4 mm" (it said " x : 8.4 mm"); an untitled axis keeps its letter.
TEST(Overlays, TheReadOutNamesTheAxisItReads) {
    const auto theme = plot_test::theme();
    struct Case {
        const char* xName;
        const char* yName;
        const char* xLine;
        const char* yLine;
    };
    // Blanks around a title are trimmed. U+202E is the control that reverses the direction of
    // text; it is written out as visible characters, because left in the name it would reorder the
    // rest of the line.
    const Case cases[] = {
        {"y", "x", " y : 8.4 mm", " x : 2 V"},
        {"", "", " x : 8.4 mm", " y : 2 V"},
        {"  depth ", "current", " depth : 8.4 mm", " current : 2 V"},
        {"a\u202Eb", "y", " a<U+202E>b : 8.4 mm", " y : 2 V"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xName);
        LimitSelection xl{0, 10}, yl{0, 10};
        AxisData x(xl, AxisInfo(0, 10, 0, c.xName, "mm"), true, 0);
        AxisData y(yl, AxisInfo(0, 10, 0, c.yName, "V"), false, 0);
        const QStringList lines = cursorTrackerLines({8.4, 2}, x, y, std::nullopt);
        EXPECT_EQ(lines[0], QString::fromUtf8(c.xLine));
        EXPECT_EQ(lines[1], QString::fromUtf8(c.yLine));
    }
    // A name of a megabyte is cut before it is laid out.
    LimitSelection xl{0, 10}, yl{0, 10};
    AxisData x(xl, AxisInfo(0, 10, 0, std::string(1 << 20, 'n'), "mm"), true, 0);
    AxisData y(yl, AxisInfo(0, 10, 0, "y", "V"), false, 0);
    // The name has 1 << 20 = 1048576 characters, and the limit of 100 covers the whole line with
    // the value and unit.
    EXPECT_LT(cursorTrackerLines({8.4, 2}, x, y, std::nullopt)[0].size(), 100);
}

// The read-out shows the value under the cursor with its own precision, not rounded to the
// tick labels' step: a large count is never a rounded full integer that looks exact.
TEST(Overlays, TheReadOutShowsTheValueWithItsOwnPrecision) {
    const auto theme = plot_test::theme();  // the application the names are laid out with
    struct Case {
        double lo, hi;
        const char* unit;
        double value;
        const char* shown;
    };
    // Values show up to seven significant digits without trailing zeros: 2876543210 reads 2.876543
    // G. The prefix comes from the range of the axis and not from the value, so 123456789 on an
    // axis to 4e9 reads 0.1234568 G. Without a unit the prefix stands alone.
    const Case cases[] = {
        {1000, 2.876e9, "", 2876000000, "2.876 G"},
        {1000, 2.876e9, "", 2876543210, "2.876543 G"},
        {0, 4e9, "", 123456789, "0.1234568 G"},
        {0, 2e6, "", 1234567, "1.234567 M"},
        {0, 10, "mm", 8.4, "8.4 mm"},
        {0, 10, "V", 3.14159265, "3.141593 V"},
        {0, 0.01, "V", 0.0012345678, "1.234568 mV"},
        {-1e-12, 1e-12, "", -3.5e-13, "-0.35 p"},
        {0, 10, "s", 0, "0 s"},
        // A unit that takes no prefix: the exponent form past seven digits.
        {1000, 2.876e9, "kg m-2 s-1", 2876543210, "2.876543e9 kg m-2 s-1"},
        {1000, 2.876e9, "kg m-2 s-1", 2876000000, "2.876e9 kg m-2 s-1"},
        {0, 1e6, "kg m-2 s-1", 123456.75, "123456.8 kg m-2 s-1"},
    };
    LimitSelection xl{0, 10};
    AxisData x(xl, AxisInfo(0, 10, 0, "x", "s"), true, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        LimitSelection yl{c.lo, c.hi};
        AxisData y(yl, AxisInfo(c.lo, c.hi, 0, "counts", c.unit), false, 0);
        EXPECT_EQ(cursorTrackerLines({1, c.value}, x, y, std::nullopt)[1], QStringLiteral(" counts : ") + c.shown);
    }
    // A heat map's value reads the same way.
    LimitSelection yl{0, 10}, zl{1000, 2.876e9};
    AxisData y(yl, AxisInfo(0, 10, 0, "y", "m"), false, 0);
    AxisData z = AxisData::withOwnLimits(zl, AxisInfo(1000, 2.876e9, 1000, "counts", ""), false, 0);
    // One value needs two edges per axis, and (5, 5) lies inside that single cell.
    const netcdf4_agent::SharedValues values{2876000000.0};
    const std::vector<double> xEdges{0, 10}, yEdges{10, 0};
    EXPECT_EQ(cursorTrackerLines({5, 5}, x, y, ZReadout{&z, &values, &xEdges, &yEdges})[2],
              QStringLiteral(" counts : 2.876 G"));
}

TEST(Overlays, CursorReadOut) {
    const auto theme = plot_test::theme();
    LimitSelection xl{0, 10}, yl{0, 10};
    AxisData x(xl, AxisInfo(0, 10, 0, "x", "s"), true, 0);
    AxisData y(yl, AxisInfo(0, 10, 0, "y", "V"), false, 0);
    CursorValue cursor;
    CursorTracker tracker(cursor, x, y, theme);
    // Until a position is set there are three empty lines, so the number of lines stays the same
    // as the cursor comes and goes.
    EXPECT_EQ(tracker.lines(), (QStringList{"", "", ""}));
    cursor.set({2.5, kNaN});  // over the x axis
    EXPECT_EQ(tracker.lines(), (QStringList{" x : 2.5 s", "", ""}));
    cursor.set({2.5, 4});
    EXPECT_EQ(tracker.lines()[1], " y : 4 V");

    // A heatmap: 2 x 2 cells, y stored from high to low.
    LimitSelection zl{0, 4};
    AxisData z = AxisData::withOwnLimits(zl, AxisInfo(0, 4, 1000, "z", "A"), false, 0);
    // The values are stored row by row. The point (7, 2) is in column 1 and, with y falling from
    // 10, in row 1, so its index is 1 * 2 + 1 = 3 and the value 4.
    const netcdf4_agent::SharedValues values{1, 2, 3, 4};
    const std::vector<double> xEdges{0, 5, 10}, yEdges{10, 5, 0};
    ZReadout readout{&z, &values, &xEdges, &yEdges};
    // With a heat map present, a position outside it reads "n/a", whereas without one the third
    // line stays empty.
    EXPECT_EQ(cursorTrackerLines({kNaN, kNaN}, x, y, readout)[2], " z : n/a");
    EXPECT_EQ(cursorTrackerLines({7, 7}, x, y, readout)[2], " z : 2 A");  // row 0 is y 5..10
    EXPECT_EQ(cursorTrackerLines({7, 2}, x, y, readout)[2], " z : 4 A");

    AxisInfo logZ(0, 4, 1000, "z", "A");
    logZ.scaleMode = AxisScaleMode::log10;
    AxisData zLog = AxisData::withOwnLimits(LimitSelection{0, 4}, logZ, false, 0);
    ZReadout logReadout{&zLog, &values, &xEdges, &yEdges};
    EXPECT_EQ(cursorTrackerLines({2, 7}, x, y, logReadout)[2], " z : 1e1 A");  // 10 to the 1

    // The tracker stops listening when it goes.
    const std::size_t listeners = cursor.listenerCount();
    { CursorTracker another(cursor, x, y, theme); EXPECT_EQ(cursor.listenerCount(), listeners + 1); }
    EXPECT_EQ(cursor.listenerCount(), listeners);
}

TEST(Overlays, LogScaleWarningNamesTheRefusedAxes) {
    const auto theme = plot_test::theme();
    netcdf4_agent::PlotSettings settings;
    settings.xLog = true;
    settings.yLog = true;
    // The settings say which log axes were asked for, and the modes say what each axis really
    // uses. An axis is named when the two differ; z was not asked for, so its linear mode is no
    // error.
    EXPECT_EQ(logScaleWarningText(settings, AxisScaleMode::linear, AxisScaleMode::linear, AxisScaleMode::linear),
              "log(x, y): error (non-positive data)");
    EXPECT_EQ(logScaleWarningText(settings, AxisScaleMode::log10, AxisScaleMode::linear, AxisScaleMode::linear),
              "log(y): error (non-positive data)");
    EXPECT_EQ(logScaleWarningText(settings, AxisScaleMode::log10, AxisScaleMode::log10, AxisScaleMode::linear), "");
    LogScaleWarning none(settings, AxisScaleMode::log10, AxisScaleMode::log10, AxisScaleMode::linear, theme);
    // With nothing refused the warning takes no space in the layout.
    EXPECT_EQ(none.sizeHint(), QSize(0, 0));
    LogScaleWarning shown(settings, AxisScaleMode::linear, AxisScaleMode::linear, AxisScaleMode::linear, theme);
    EXPECT_GT(shown.sizeHint().width(), 100);
}

TEST(Overlays, EmptyAndErrorViews) {
    const auto theme = plot_test::theme();
    const auto placeholder = netcdf4_agent::PlotData::placeholder("Rendering data");
    // A timer started before the view's own, at half its delay, runs before it.
    std::optional<bool> shownHalfway;
    EmptyPlot* shownOne = nullptr;
    QObject scope;
    // The callback uses shownOne, which is still null at this point. That works because a timer
    // fires only from the event loop, which first runs in qWaitFor, after the pointer has been
    // set.
    QTimer::singleShot(EmptyPlot::kTextDelayMs / 2, &scope, [&] { shownHalfway = shownOne->textShown(); });
    EmptyPlot empty(placeholder, "Rendering data", theme);
    shownOne = &empty;
    EXPECT_FALSE(empty.textShown());
    ASSERT_TRUE(QTest::qWaitFor([&] { return empty.textShown(); }, 30000));
    // The optional also catches a callback that never ran: an empty one does not equal false. The
    // 30 seconds above are only an upper bound for a slow machine.
    EXPECT_EQ(shownHalfway, false);

    const auto error = netcdf4_agent::PlotData::errorResult(std::runtime_error("bad slice"));
    ErrorPlot view(error, theme);
    // The view puts a fixed heading before the message, and the exception's own text has to remain
    // at the end.
    EXPECT_TRUE(view.text().startsWith("An error occurred while processing the plot :: \n"));
    EXPECT_TRUE(view.text().endsWith("bad slice"));
    EmptyCursorTracker corner;
    EXPECT_EQ(corner.size(), QSize(70, 40));
}
