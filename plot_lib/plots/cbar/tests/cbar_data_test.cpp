// The colour bar model and its texts: limits as fractions, drags that never invert, the band
// that narrows at an end and widens back, histogram zoom about the pointer, "Reset", the stops,
// and the value, offset and title texts.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "plot_lib/plots/cbar/cbar_data.h"
#include "plot_lib/plots/cbar/cbar_text.h"

using namespace vardelo::plot;
using netcdf4_agent::LimitSelectionWithColorInfo;

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stand in the namespace of
// QString, which these macros open when Qt is built with one.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A bar model with the limits it edits. The model works on the limits member itself: tests write
// to it directly and read back what the model stored. It must be declared before data, which is
// constructed from it, and a Bar must stay where it was built, because the listener holds its
// address.
struct Bar {
    explicit Bar(double lo = 0, double hi = 1, AxisScaleMode mode = AxisScaleMode::linear)
        : limits(LimitSelectionWithColorInfo::withInitialValues()),
          data(AxisInfo(lo, hi, 1000, "Intensity", "V"), std::vector<double>(1000, 0.5), limits, mode) {
        data.setListener([this] { ++notified; });
    }
    LimitSelectionWithColorInfo limits;
    CBarData data;
    int notified = 0;
};

}  // namespace

// A fraction is (limit - 10) / 10 here, so 12.5 reads as 0.25, and 25 would be 1.5 but is lowered
// to 1.
TEST(CBarData, AutomaticLimitsShowTheDataRangeAndSetOnesAreFractionsOfIt) {
    Bar bar(10, 20);
    EXPECT_EQ(bar.data.zMin(), 10);
    EXPECT_EQ(bar.data.zMax(), 20);
    EXPECT_EQ(bar.data.limits(), std::make_pair(0.0, 1.0));
    bar.limits.min = 12.5;
    bar.limits.max = 25;  // outside the data range: kept, its fraction lowered to 1
    EXPECT_EQ(bar.data.zMax(), 25);
    EXPECT_DOUBLE_EQ(bar.data.limits().first, 0.25);
    EXPECT_EQ(bar.data.limits().second, 1.0);
    // Fractions are held within 0 to 1 before they become values: -0.5 is stored as the data
    // minimum 10, and 0.5 as 15.
    bar.data.setLimits(-0.5, 0.5);
    EXPECT_EQ(bar.limits.min, 10);
    EXPECT_EQ(bar.limits.max, 15);
    EXPECT_EQ(bar.notified, 0);  // the plain setter does not notify
}

// Deltas are fractions of the bar length counted downwards, so a negative one raises a limit.
// Index 0 is the lower limit and index 1 the upper.
TEST(CBarData, LimitDragsNeverInvertAndNotifyOncePerMove) {
    Bar bar;
    bar.limits.min = 0.4;
    bar.limits.max = 0.6;
    bar.data.limitHandleDragStart();
    // The lower limit would reach 0.4 + 0.5 = 0.9 and is stopped at the upper one, 0.6.
    bar.data.limitHandleDragUpdate(0, -0.5);  // lower line dragged up past the upper one
    EXPECT_DOUBLE_EQ(bar.limits.min, 0.6);
    EXPECT_DOUBLE_EQ(bar.limits.max, 0.6);
    EXPECT_EQ(bar.notified, 1);

    bar.limits.min = 0.4;
    bar.limits.max = 0.6;
    // The two limits do not act alike: 0.6 - 0.5 = 0.1 lies under the lower limit, which is taken
    // along instead of stopping the drag.
    bar.data.limitHandleDragUpdate(1, 0.5);  // upper line dragged below the lower one: both go down
    EXPECT_NEAR(bar.limits.min, 0.1, 1e-12);
    EXPECT_NEAR(bar.limits.max, 0.1, 1e-12);
    bar.data.limitHandleDragUpdate(1, 5);  // never below the data range
    EXPECT_EQ(bar.limits.min, 0);
    EXPECT_EQ(bar.limits.max, 0);
    EXPECT_EQ(bar.notified, 3);
}

// At zoom 2 the same pointer distance covers half the data range, so 0.2 upwards raises the limit
// by only 0.1.
TEST(CBarData, LimitDragIsScaledByTheHistogramZoom) {
    Bar bar;
    bar.limits.min = 0.2;
    bar.limits.max = 0.8;
    bar.data.histogramZoom = 2;
    bar.data.limitHandleDragUpdate(0, -0.2);
    EXPECT_NEAR(bar.limits.min, 0.3, 1e-12);
}

// The band is 0.3 wide when the drag starts, and that width survives the squeeze at an end: the
// free limit moves with the pointer while the other one waits until the full width fits again.
TEST(CBarData, BandDragNarrowsAgainstAnEndAndWidensBack) {
    Bar bar;
    bar.limits.min = 0.6;
    bar.limits.max = 0.9;
    bar.data.limitHandleDragStart();
    // Moved up by 0.2 the band would be 0.8 to 1.1, so its top is held at 1 and 0.2 of its width
    // is left.
    bar.data.limitRegionDragUpdate(-0.2);
    EXPECT_NEAR(bar.limits.min, 0.8, 1e-12);
    EXPECT_EQ(bar.limits.max, 1.0);
    // The lower limit goes back to 0.7, where 0.7 + 0.3 just reaches 1, so the upper limit has not
    // left the end yet.
    bar.data.limitRegionDragUpdate(0.1);
    EXPECT_NEAR(bar.limits.min, 0.7, 1e-12);
    EXPECT_NEAR(bar.limits.max, 1.0, 1e-12);
    bar.data.limitRegionDragUpdate(0.1);
    EXPECT_NEAR(bar.limits.min, 0.6, 1e-12);
    EXPECT_NEAR(bar.limits.max, 0.9, 1e-12);
    // From the other end: held at 0, the upper limit moves on, then the band regains its width.
    bar.limits.min = 0.1;
    bar.limits.max = 0.4;
    // The limits were set anew, so a new drag is started before the band moves; its width is again
    // 0.3.
    bar.data.limitHandleDragStart();
    bar.data.limitRegionDragUpdate(0.2);
    EXPECT_EQ(bar.limits.min, 0.0);
    EXPECT_NEAR(bar.limits.max, 0.2, 1e-12);
    bar.data.limitRegionDragUpdate(-0.1);
    EXPECT_EQ(bar.limits.min, 0.0);
    EXPECT_NEAR(bar.limits.max, 0.3, 1e-12);
    bar.data.limitRegionDragUpdate(-0.1);
    EXPECT_NEAR(bar.limits.min, 0.1, 1e-12);
    EXPECT_NEAR(bar.limits.max, 0.4, 1e-12);
}

// Limits outside the data are drawn at the ends of the bar, and even a drag of zero length stores
// those drawn positions: -3 and 7 become 0 and 1.
TEST(CBarData, LimitsOutsideTheDataRangeAreRewrittenByTheFirstDrag) {
    Bar bar;
    bar.limits.min = -3;
    bar.limits.max = 7;
    EXPECT_EQ(bar.data.limitHandleRenderPositions(), std::make_pair(0.0, 1.0));
    bar.data.limitHandleDragStart();
    bar.data.limitRegionDragUpdate(0);
    EXPECT_EQ(bar.limits.min, 0);
    EXPECT_EQ(bar.limits.max, 1);
}

// Eight steps of 1.2 give about 4.30 and the ninth would give 5.16, so it is cut to 5.
TEST(CBarData, HistogramZoomStaysWithinHalfAndFiveAboutThePointer) {
    Bar bar;
    std::vector<double> zooms;
    for (int i = 0; i < 11; ++i) {
        bar.data.histogramUpdateZoom(1.2, 0.5);
        zooms.push_back(bar.data.histogramZoom);
    }
    EXPECT_NEAR(zooms[0], 1.2, 1e-12);
    EXPECT_NEAR(zooms[1], 1.44, 1e-12);
    EXPECT_NEAR(zooms[2], 1.728, 1e-12);
    EXPECT_LT(zooms[7], 5);
    EXPECT_EQ(zooms[8], 5.0);  // the ninth step lands exactly on the bound
    const double offset = bar.data.histogramOffset;
    EXPECT_EQ(zooms[10], 5.0);
    // At the bound the offset must hold still as well, or turning the wheel further would shift
    // the histogram without enlarging it. The listener is still told, which makes 11 + 1 = 12
    // calls.
    bar.data.histogramUpdateZoom(1.2, 0.9);
    EXPECT_EQ(bar.data.histogramOffset, offset);
    EXPECT_EQ(bar.notified, 12);

    Bar down;
    // Four steps down would give 1 / 1.2^4, about 0.48, which is raised to the lower bound of 0.5.
    for (int i = 0; i < 4; ++i) down.data.histogramUpdateZoom(1 / 1.2, 0.5);
    EXPECT_EQ(down.data.histogramZoom, 0.5);

    struct Case {
        double anchor, offset;
    } cases[] = {{0, 0}, {1, 0.2}};
    // Anchor 0 is the top of the bar, which zooming leaves in place, so no offset is needed. At
    // anchor 1, the foot, the content has grown by 1.2 - 1 = 0.2, and the offset takes that up.
    for (const Case& c : cases) {
        Bar b;
        b.data.histogramUpdateZoom(1.2, c.anchor);
        EXPECT_NEAR(b.data.histogramZoom, 1.2, 1e-12);
        EXPECT_NEAR(b.data.histogramOffset, c.offset, 1e-12) << "anchor " << c.anchor;
    }
}

// Positions are stretched about the top of the bar: 1 - (1 - 0.8) * 2 gives 0.6 for the upper
// limit, and 1 - (1 - 0.2) * 2 gives -0.6 for the lower.
TEST(CBarData, RenderPositionsFollowZoomAndOffset) {
    Bar bar;
    bar.limits.min = 0.2;
    bar.limits.max = 0.8;
    bar.data.histogramZoom = 2;
    const auto [lo, hi] = bar.data.limitHandleRenderPositions();
    EXPECT_EQ(lo, 0.0);  // clamped from -0.6
    EXPECT_NEAR(hi, 0.6, 1e-12);
}

// A limit is automatic when it is NaN, which is why the check uses isnan and no comparison. Zoom
// and offset return to 1 and 0 with a single notification.
TEST(CBarData, ResetMakesLimitsAutomaticAndKeepsTheStops) {
    Bar bar;
    bar.limits.min = 0.3;
    bar.limits.max = 0.5;
    bar.limits.heatmapColors = {{0.2, 0xFF00FF00u}, {0.7, 0xFFFF0000u}};
    bar.data.histogramZoom = 3;
    bar.data.histogramOffset = 0.4;
    bar.data.resetLimits();
    EXPECT_TRUE(std::isnan(bar.limits.min));
    EXPECT_TRUE(std::isnan(bar.limits.max));
    EXPECT_EQ(bar.data.histogramZoom, 1);
    EXPECT_EQ(bar.data.histogramOffset, 0);
    EXPECT_EQ(bar.limits.heatmapColors.size(), 2u);
    EXPECT_EQ(bar.notified, 1);
}

// The sorted list gets an extra stop at 0 and at 1 in the colour of its nearest neighbour, so two
// stops become four and the drawn gradient covers the whole bar.
TEST(CBarData, StopsAreEditedInPlaceAndSortedOnlyForDrawing) {
    Bar bar;
    bar.limits.heatmapColors = {{0.8, 0xFF0000FFu}, {0.3, 0xFFFF0000u}};
    const auto sorted = bar.data.colorHandleGetSorted();
    ASSERT_EQ(sorted.size(), 4u);
    EXPECT_EQ(sorted[0], (ColorStop{0, 0xFFFF0000u}));
    EXPECT_EQ(sorted[1], (ColorStop{0.3, 0xFFFF0000u}));
    EXPECT_EQ(sorted[2], (ColorStop{0.8, 0xFF0000FFu}));
    EXPECT_EQ(sorted[3], (ColorStop{1, 0xFF0000FFu}));
    EXPECT_EQ(bar.limits.heatmapColors[0].position, 0.8);  // stored order unchanged

    bar.data.colorHandleUpdateIdx(0, {0.1, 0xFF0000FFu});  // passes the other stop, keeps its index
    EXPECT_EQ(bar.limits.heatmapColors[0], (ColorStop{0.1, 0xFF0000FFu}));
    // Indices refer to the stored order, so this takes out the stop at 0.3.
    bar.data.colorHandlePop(1);
    EXPECT_EQ(bar.limits.heatmapColors.size(), 1u);
    EXPECT_EQ(bar.notified, 2);
}

// After the pop, index 0 of the copy is what was entry 1 of the map. The last check therefore
// looks at entry 1 of colorMaps()[4], the one a shared list would have changed.
TEST(CBarData, ChosenColourMapIsCopiedSoLaterEditsLeaveItAlone) {
    Bar bar;
    bar.data.colorHandleUpdateAll(colorMaps()[4]);
    EXPECT_EQ(bar.limits.heatmapColors.size(), 7u);
    bar.data.colorHandlePop(0);
    bar.data.colorHandleUpdateIdx(0, {0.9, 0xFF123456u});
    EXPECT_EQ(colorMaps()[4].size(), 7u);
    EXPECT_EQ(colorMaps()[4][1], (ColorStop{0.16, 0xFFBFBF00u}));
}

// 1000 and 1001 first differ in their fourth digit, hence 4. 1 and 1 + 1e-12 would need 13 digits
// and stop at 10. Equal values and NaN fall back to 3.
TEST(CBarText, SignificantDigits) {
    struct Case {
        double a, b;
        int digits;
    } cases[] = {{0, 100, 2}, {1000, 1001, 4}, {5, 5, 3}, {kNaN, 1, 3}, {0, 0, 3}, {1, 1 + 1e-12, 10},
                 // Ends whose sum or difference is no double read as those a power of ten down.
                 {-1, 1, 2}, {-1e308, 1e308, 2}, {1e308, 1.001e308, 4}};
    for (const Case& c : cases) EXPECT_EQ(_significantDigits(c.a, c.b), c.digits) << c.a << " " << c.b;
}

// Trailing zeros are dropped, so 9.996 at three digits rounds to 10.0 and reads "10". 0.125 is
// exact in binary, a true tie, and goes away from zero to 0.13. Digits before the point are not
// rounded off: 12345678 stays whole at three digits.
TEST(CBarText, LinearValues) {
    struct Case {
        int digits;
        double x;
        const char* text;
    } cases[] = {{2, 12.345, "12"},  {3, 0.0123456, "0.0123"},     {3, 9.996, "10"},
                 {3, 250, "250"},    {3, -0.5, "-0.5"},            {10, 1.0 / 3, "0.3333333333"},
                 {3, 0, "0"},        {3, kNaN, "---"},             {3, INFINITY, "---"},
                 {2, 0.125, "0.13"}, {3, -99.96, "-100"},
                 // Beyond eight digits before or after the point: the exponent form.
                 {3, 12345678, "12345678"}, {3, 123456789, "1.23e8"}, {3, 1.7e284, "1.7e284"},
                 {3, -1.7976931348623157e308, "-1.8e308"}, {10, 1.23456789e-9, "1.23e-9"},
                 {3, 4.9e-324, "4.94e-324"}};
    for (const Case& c : cases) EXPECT_EQ(_renderLinearValue(c.digits, c.x), QString(c.text)) << c.x;
}

// The argument is an exponent: 10^2.5 is about 316, shown as 3.16e2. 10^1.99999 is about 99.998,
// whose mantissa rounds up to 10 and has to carry into the exponent, giving 1e2. 10^400 overflows
// and 10^-400 underflows to 0, so neither is shown.
TEST(CBarText, LogValues) {
    struct Case {
        int digits;
        double x;
        const char* text;
    } cases[] = {{3, 2.5, "3.16e2"}, {2, -3, "1e-3"},       {2, 0, "1e0"},   {3, 1.99999, "1e2"},
                 {4, -2.3, "5.012e-3"}, {3, INFINITY, "---"}, {3, 400, "---"}, {3, -400, "---"}};
    for (const Case& c : cases) EXPECT_EQ(_renderLogValue(c.digits, c.x), QString(c.text)) << c.x;
}

// The two values share 1000 V, which moves into the offset text as 1 kV and leaves 0.2 and 0.9 V
// for the labels.
TEST(CBarText, OffsetText) {
    EXPECT_EQ(getTicksCBar("V", 1000.2, 1000.9).offsetText, QString("Offset : 1 kV"));
    EXPECT_EQ(getTicksCBar("V", 0, 10).offsetText, QString());
    const CBarTicks t = getTicksCBar("V", 1000.2, 1000.9);
    EXPECT_NEAR(t.scaledMin, 0.2, 1e-9);  // after the offset
    EXPECT_NEAR(t.scaledMax, 0.9, 1e-9);
    EXPECT_EQ(t.unit, QString("V"));
    // Extreme values take the clamped prefixes and still label.
    EXPECT_EQ(getTicksCBar("V", 1e30, 1e30 + 1e26).offsetText, QString("Offset : 1000000 YV"));
}

TEST(CBarText, ValueTextsAndTitleFollowTheScale) {
    Bar linear(1000, 3000);
    CBarValueTexts t = colorBarValueTexts(linear.data);
    EXPECT_EQ(t.maxText, QString("3"));
    EXPECT_EQ(t.minText, QString("1"));
    EXPECT_EQ(t.unit, QString("kV"));
    EXPECT_EQ(colorBarTitle(linear.data), QString("Intensity (kV)"));

    // On the log scale the model holds exponents, so the range -3 to 2.5 stands for 0.001 to about
    // 316. The unit takes no prefix, since the exponent form already carries the magnitude.
    Bar log(-3, 2.5, AxisScaleMode::log10);
    t = colorBarValueTexts(log.data);
    EXPECT_EQ(t.maxText, QString("3.2e2"));  // two digits: the values lie far apart
    EXPECT_EQ(t.minText, QString("1e-3"));
    EXPECT_EQ(colorBarTitle(log.data), QString("Intensity [log] (V)"));

    // Extreme data: the prefixes stop at 10^24 and 10^-24 and the texts still read.
    Bar huge(1e29, 3e30);
    t = colorBarValueTexts(huge.data);
    EXPECT_EQ(t.unit, QString("YV"));
    EXPECT_EQ(t.maxText, QString("3000000"));
    EXPECT_EQ(t.minText, QString("100000"));
    Bar tiny(1e-30, 3e-30);
    t = colorBarValueTexts(tiny.data);
    EXPECT_EQ(t.unit, QString("yV"));
    EXPECT_EQ(t.maxText, QString("0.000003"));

    // The ends near the largest doubles: short texts, not the hundreds of digits of 1.7e284 YV.
    Bar widest(-1.7e308, 1.7e308);
    t = colorBarValueTexts(widest.data);
    EXPECT_EQ(t.unit, QString("YV"));
    EXPECT_EQ(t.maxText, QString("1.7e284"));
    EXPECT_EQ(t.minText, QString("-1.7e284"));
}
