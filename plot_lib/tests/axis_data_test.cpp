/*
 * Checks how an axis turns a range of values into tick positions, label texts and a zoom
 * transform, for linear, logarithmic and categorical axes. The free functions give bare tick
 * values, strides and number texts; AxisData combines such results with a length in pixels, a unit
 * and its prefix. An AxisData works on a LimitSelection owned by the test: updateLimits and
 * resetZoom write to that variable, so it has to outlive the axis. The unit label has no value
 * until generateTicks has run, so the tests call that first and read the unit and offset texts
 * after it. Many cases sit near the largest double, where a plain sum or difference of the two
 * ends is infinite.
 */
#include <cmath>
#include <limits>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include <cstring>

#include "plot_lib/plots/axis/axis_data.h"
#include "plot_lib/utility/number_text.h"

using namespace vardelo::plot;

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stand in the namespace of
// QString, which these macros open when Qt is built with one. Outside it, a failed comparison
// would not use this readable text.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Keeps the order of the map, which runs from the lowest value to the highest on both
// orientations, even where the pixel positions fall. Minor ticks come through as empty strings.
std::vector<QString> labels(const TickMap& map) {
    std::vector<QString> out;
    for (const auto& [pos, label] : map) out.push_back(label);
    return out;
}

// An empty label marks a minor tick. A log axis from 1 to 10000 has 37 entries, of which this
// keeps the 5 powers of ten.
std::vector<QString> majorLabels(const TickMap& map) {
    std::vector<QString> out;
    for (const auto& [pos, label] : map)
        if (!label.isEmpty()) out.push_back(label);
    return out;
}

// Each comparison adds 0 or 1, so this count and the size of majorLabels together give the size of
// the map.
std::size_t minorCount(const TickMap& map) {
    std::size_t n = 0;
    for (const auto& [pos, label] : map) n += label.isEmpty();
    return n;
}

AxisInfo info(double lo, double hi, const char* unit = "", const char* label = "a") {
    return AxisInfo(lo, hi, 0, label, unit);
}

// The ends are decades, not values: logInfo(0, 4) spans 1 to 10000. The limits of a log axis are
// given in decades too.
AxisInfo logInfo(double lo, double hi) {
    AxisInfo i(lo, hi, 0, "I", "A");
    i.scaleMode = AxisScaleMode::log10;
    return i;
}

}  // namespace

TEST(GetTicks, NiceStepsWithoutOffset) {
    struct Case {
        double lo, hi;
        std::vector<double> ticks;
    };
    // The first argument of getTicks is a target, not a limit. Ten over five is 2, yet the step is
    // 2.5; seven over five is 1.4, and the step 1 gives eight ticks.
    const std::vector<Case> cases{
        {0, 10, {0, 2.5, 5, 7.5, 10}},
        {0, 1, {0, 0.25, 0.5, 0.75, 1}},
        {-1, 1, {-1, -0.5, 0, 0.5, 1}},
        {0, 100, {0, 25, 50, 75, 100}},
        {0, 7, {0, 1, 2, 3, 4, 5, 6, 7}},
    };
    for (const auto& c : cases) {
        const TickValues result = getTicks(5, true, c.lo, c.hi);
        EXPECT_EQ(result.offset, 0.0) << c.lo << ".." << c.hi;
        // Stops the test on a wrong count, because the loop below indexes both vectors and would
        // read past the end of the shorter one.
        ASSERT_EQ(result.ticks.size(), c.ticks.size()) << c.lo << ".." << c.hi;
        for (std::size_t i = 0; i < c.ticks.size(); ++i) EXPECT_DOUBLE_EQ(result.ticks[i], c.ticks[i]);
    }
}

TEST(GetTicks, OffsetForNarrowRangeFarFromZero) {
    // With the offset allowed, the ticks are relative to it: the second one stands for 1000 +
    // 0.025. The span of 0.1 is a ten-thousandth of the values, so full labels would differ only
    // in their last digits.
    const TickValues withOffset = getTicks(5, true, 1000, 1000.1);
    EXPECT_EQ(withOffset.offset, 1000.0);
    const std::vector<double> expected{0, 0.025, 0.05, 0.075, 0.1};
    ASSERT_EQ(withOffset.ticks.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_DOUBLE_EQ(withOffset.ticks[i], expected[i]);

    // The same range with the offset refused: the ticks are now absolute values and the offset
    // stays 0, so adding the two is right in both modes.
    const TickValues without = getTicks(5, false, 1000, 1000.1);
    EXPECT_EQ(without.offset, 0.0);
    ASSERT_EQ(without.ticks.size(), 5u);
    EXPECT_DOUBLE_EQ(without.ticks.front(), 1000.0);
    EXPECT_DOUBLE_EQ(without.ticks[1], 1000.025);
    EXPECT_DOUBLE_EQ(without.ticks.back(), 1000.1);
}

TEST(GetTicks, DegenerateRangesGiveNoTicksAndNoCrash) {
    struct Case {
        int n;
        double lo, hi;
    };
    // Equal ends leave no span to divide, NaN makes every ordered comparison false, and an
    // infinite end leaves no finite step. Each gives an empty list and offset 0, so a caller can
    // use the result without a check of its own.
    const std::vector<Case> cases{{5, 3, 3}, {5, kNaN, 1}, {5, 0, kNaN}, {5, -kInf, 1}, {5, 0, kInf}};
    for (const auto& c : cases) {
        const TickValues result = getTicks(c.n, true, c.lo, c.hi);
        EXPECT_TRUE(result.ticks.empty()) << c.lo << ".." << c.hi;
        EXPECT_EQ(result.offset, 0.0);
    }
    // A target of zero ticks (an axis shorter than 120 px) still gives finite ticks.
    const TickValues zero = getTicks(0, true, 0, 10);
    // A range divided by a target of zero is no finite step, so both the presence of ticks and the
    // finiteness of each are checked.
    EXPECT_FALSE(zero.ticks.empty());
    for (double t : zero.ticks) EXPECT_TRUE(std::isfinite(t));
}

TEST(AxisDataTicks, OffsetLabelsInMillivolts) {
    LimitSelection limits{1000, 1000.1};
    // The limits win over the data range 0 to 2000, and given limits take no padding: despite the
    // 0.015 the end ticks land on exactly 0 and 600 px below.
    AxisData axis(limits, info(0, 2000, "V"), true, 0.015);
    const TickMap ticks = axis.generateTicks(600);  // 5 ticks
    EXPECT_EQ(axis.nTicks(), 5);
    // At 120 px per tick, 600 px ask for five. The ticks 0, 0.025 ... 0.1 V above the offset are
    // shown in millivolts, while the offset takes a prefix of its own, 1000 V being 1 kV.
    EXPECT_EQ(labels(ticks), (std::vector<QString>{"0", "25", "50", "75", "100"}));
    EXPECT_EQ(axis.unitLabel().value_or("none"), "mV");
    EXPECT_EQ(axis.offsetLabel(), "Offset: +1 kV");
    // Positions run from the left on x, from the top on y.
    EXPECT_NEAR(ticks.entries().front().first, 0, 1e-6);
    EXPECT_NEAR(ticks.entries().back().first, 600, 1e-6);

    AxisData vertical(limits, info(0, 2000, "V"), false, 0.015);
    const TickMap yTicks = vertical.generateTicks(600);
    EXPECT_NEAR(yTicks.entries().front().first, 600, 1e-6);
    EXPECT_NEAR(yTicks.entries().back().first, 0, 1e-6);
}

TEST(AxisDataTicks, PaddedAutomaticRangeAndLabels) {
    LimitSelection limits;  // automatic
    AxisData axis(limits, info(0, 10, "s"), true, 0.015);
    // Automatic limits are padded by the given fraction of the span on each side: 10 * 0.015 =
    // 0.15. The ticks stay on round values inside the padded ends.
    EXPECT_DOUBLE_EQ(axis.min(), -0.15);
    EXPECT_DOUBLE_EQ(axis.max(), 10.15);
    // Before the first generateTicks no prefix has been chosen, so there is no unit label, and
    // shownUnit gives the plain unit.
    EXPECT_FALSE(axis.unitLabel().has_value());
    EXPECT_EQ(axis.shownUnit(), "s");
    const TickMap ticks = axis.generateTicks(600);
    EXPECT_EQ(labels(ticks), (std::vector<QString>{"0", "2.5", "5", "7.5", "10"}));
    EXPECT_EQ(axis.offsetLabel(), "");
    EXPECT_EQ(axis.unitLabel().value_or("none"), "s");
}

TEST(AxisDataTicks, ShortAndEmptyAxes) {
    LimitSelection limits;
    AxisData shortAxis(limits, info(0, 10), true, 0.015);
    const TickMap ticks = shortAxis.generateTicks(50);
    // 50 px hold no whole 120 px, so the target is raised to 1 instead of staying at 0.
    EXPECT_EQ(shortAxis.nTicks(), 1);
    EXPECT_FALSE(ticks.empty());

    LimitSelection flat;
    // Padding is a fraction of the span, and the span of 4 to 4 is zero, so the ends stay equal
    // and there is nothing to step through.
    AxisData flatAxis(flat, info(4, 4), true, 0.015);
    EXPECT_TRUE(flatAxis.generateTicks(600).empty());
    AxisData noLength(limits, info(0, 10), true, 0.015);
    // An empty map passes here as well. What a NaN length must not do is put a NaN position into
    // the map.
    for (const auto& [pos, label] : noLength.generateTicks(kNaN)) EXPECT_TRUE(std::isfinite(pos));
}

TEST(AxisDataTicks, EveryAxisWithARangeShowsAtLeastTwoLabels) {
    // A y axis about 285 px tall over -2 ... 2: two target ticks would give the step 2.5 and
    // only "0"; the largest round step with two labels is 2.
    LimitSelection automatic;
    AxisData y(automatic, info(-2, 2, "V"), false, 0.015);
    EXPECT_EQ(majorLabels(y.generateTicks(285)), (std::vector<QString>{"-2", "0", "2"}));
    // The tick count remains the target, 285 / 120 rounded down to 2, although three labels are
    // shown. It is not the number of ticks in the map.
    EXPECT_EQ(y.nTicks(), 2);

    struct Case {
        double lo, hi, length;
    };
    for (const Case& c : {Case{-2, 2, 285}, Case{-2, 2, 130}, Case{0.2, 0.9, 50}, Case{1000.01, 1000.09, 130},
                          Case{-7e-9, 3e-9, 240}, Case{0, 1, 300}}) {
        LimitSelection limits{c.lo, c.hi};
        AxisData axis(limits, info(c.lo, c.hi, "m"), false, 0.015);
        const TickMap ticks = axis.generateTicks(c.length);
        EXPECT_GE(majorLabels(ticks).size(), 2u) << c.lo << " " << c.hi << " " << c.length;
        for (const auto& [pos, label] : ticks) {
            // The tolerance of a millionth of a pixel takes up rounding in the conversion to
            // pixels, for a tick that lies right on an end of the range.
            EXPECT_GE(pos, -1e-6);
            EXPECT_LE(pos, c.length + 1e-6);
        }
    }
    // Where the rule gives two already, it stands.
    const TickValues plenty = getTicks(5, true, 0, 10);
    // Exact comparison works because the multiples of 2.5 are exact in binary. Steps such as 0.025
    // are not, so those are compared with EXPECT_DOUBLE_EQ.
    EXPECT_EQ(plenty.ticks, (std::vector<double>{0, 2.5, 5, 7.5, 10}));
}

TEST(AxisDataTicks, ArbitraryUnitsKeepTheirNumbersWithoutAPrefix) {
    LimitSelection limits{0, 3000};
    AxisData axis(limits, info(0, 3000, "a.u."), false, 0.015);
    // The target step 3000 / 5 = 600 becomes 500, which gives seven labels. With a prefix the
    // upper ones would read 1 to 3 in thousands, and the unit would carry a "k" that means nothing
    // on "a.u.".
    EXPECT_EQ(labels(axis.generateTicks(600)), (std::vector<QString>{"0", "500", "1000", "1500", "2000", "2500", "3000"}));
    EXPECT_EQ(axis.unitLabel().value_or("none"), "a.u.");
    EXPECT_EQ(axis.valueToLabel(2000), "2000 a.u.");
    LimitSelection large{0, 4e12};
    AxisData big(large, info(0, 4e12, "a.u."), true, 0.015);
    big.generateTicks(600);
    EXPECT_EQ(big.unitLabel().value_or("none"), "a.u.");
    // Steps far below six decimals still give labels that tell the ticks apart.
    LimitSelection tiny{0, 4e-7};
    AxisData small(tiny, info(0, 4e-7, "a.u."), true, 0.015);
    const auto smallLabels = labels(small.generateTicks(600));
    ASSERT_GE(smallLabels.size(), 2u);
    // Six fixed decimals would turn 1e-7 into "0", as the number text cases at the end show, and
    // the ticks would look alike. The exponent form is used instead.
    EXPECT_EQ(smallLabels[1], "1e-07");
    for (std::size_t i = 1; i < smallLabels.size(); ++i) EXPECT_NE(smallLabels[i], smallLabels[i - 1]);
    // A real unit still takes its prefix.
    AxisData volts(large, info(0, 4e12, "V"), true, 0.015);
    volts.generateTicks(600);
    EXPECT_EQ(volts.unitLabel().value_or("none"), "TV");
}

TEST(AxisDataTicks, ExtremeValuesClampToTheLargestPrefix) {
    LimitSelection limits{0, 1e30};
    AxisData axis(limits, info(0, 1e30, "V"), true, 0.0);
    const TickMap ticks = axis.generateTicks(600);
    // Y stands for 1e24 and is the largest prefix used, so the number takes up the rest: 1e30 /
    // 1e24 = 1000000. In the same way 5e29 V reads 500000 YV.
    EXPECT_EQ(axis.unitLabel().value_or("none"), "YV");
    EXPECT_EQ(majorLabels(ticks).back(), "1000000");
    EXPECT_EQ(axis.valueToLabel(5e29), "500000 YV");

    LimitSelection tiny{0, 1e-30};
    AxisData small(tiny, info(0, 1e-30, "V"), true, 0.0);
    small.generateTicks(600);
    // The lower end is clamped likewise: y is 1e-24, and 1e-30 V is a millionth of that.
    EXPECT_EQ(small.unitLabel().value_or("none"), "yV");
}

TEST(AxisDataTicks, ValuesNearTheLargestDoublesShowTicks) {
    struct Case {
        double lo, hi;
    };
    for (const Case& c : {Case{-1.7e308, 1.7e308}, Case{-1.79e308, 1.79e308}, Case{1.6e308, 1.7e308},
                          Case{-1.7e308, -1.6e308}, Case{0, 1.7e308}}) {
        SCOPED_TRACE(std::to_string(c.lo) + " .. " + std::to_string(c.hi));
        for (const double padding : {0.0, 0.015}) {
            LimitSelection limits;  // automatic, padded
            AxisData axis(limits, info(c.lo, c.hi, "a.u."), false, padding);
            // Padding can pass the largest double, about 1.797e308: for +-1.79e308 it adds 0.015 *
            // 3.58e308, which would put the end near 1.84e308. The ends have to stay finite and
            // still enclose the data.
            EXPECT_TRUE(std::isfinite(axis.min()));
            EXPECT_TRUE(std::isfinite(axis.max()));
            EXPECT_LE(axis.min(), c.lo);
            EXPECT_GE(axis.max(), c.hi);
            // Short axes ask for one or two ticks, whose step over +-1.7e308 (2.5e308 and more)
            // is no double.
            for (const double length : {600.0, 359.0, 250.0, 130.0, 60.0}) {
                SCOPED_TRACE(length);
                const TickMap ticks = axis.generateTicks(length);
                const std::vector<QString> shown = labels(ticks);
                EXPECT_GE(shown.size(), 2u);
                // A set drops repeated labels, so equal sizes mean that no two ticks read the
                // same.
                EXPECT_EQ(std::set<QString>(shown.begin(), shown.end()).size(), shown.size());
                for (const auto& [position, label] : ticks) {
                    EXPECT_TRUE(std::isfinite(position));
                    EXPECT_GE(position, -0.5);
                    EXPECT_LE(position, length + 0.5);
                }
            }
        }
    }
}

TEST(GetTicks, StepsBeyondTheLargestDoubleAreWorkedInHalves) {
    for (const int n : {1, 2, 3}) {
        SCOPED_TRACE(n);
        // The span 3.4e308 is infinite as a double, whereas half of each end, 0.85e308, leaves
        // room for the difference.
        const TickValues t = getTicks(n, true, -1.7e308, 1.7e308);
        ASSERT_GE(t.ticks.size(), 2u);
        EXPECT_EQ(t.offset, 0);
        for (std::size_t i = 0; i < t.ticks.size(); ++i) {
            EXPECT_TRUE(std::isfinite(t.ticks[i]));
            EXPECT_GE(t.ticks[i], -1.7e308);
            EXPECT_LE(t.ticks[i], 1.7e308);
            if (i > 0) {
                // Strict growth rules out a step that was lost to zero or to rounding, which the
                // range checks alone would let pass.
                EXPECT_GT(t.ticks[i], t.ticks[i - 1]);
            }
        }
    }
    // With the step 1e308 the next ticks would be +-2e308, outside the range and no doubles
    // either.
    EXPECT_EQ(getTicks(2, true, -1.7e308, 1.7e308).ticks, (std::vector<double>{-1e308, 0, 1e308}));
}

TEST(AxisDataLog, WideDecadeSteppedAndNarrow) {
    {
        LimitSelection limits{0, 4};
        AxisData axis(limits, logInfo(0, 4), true, 0.015);
        const TickMap ticks = axis.generateTicks(600);
        EXPECT_EQ(majorLabels(ticks), (std::vector<QString>{"1e0", "1e1", "1e2", "1e3", "1e4"}));
        EXPECT_EQ(minorCount(ticks), 4u * 8u);  // 2..9 in each decade below 10000
        EXPECT_EQ(axis.offsetLabel(), "");
        EXPECT_EQ(axis.unitLabel().value_or("none"), "A");
        EXPECT_EQ(axis.label(), "I [log]");
    }
    {
        LimitSelection limits{0, 2};
        AxisData axis(limits, logInfo(0, 2), true, 0.015);
        // Two decades hold only three powers of ten, too few for a target of five, so 2 and 5 are
        // labelled within each decade as well.
        EXPECT_EQ(majorLabels(axis.generateTicks(600)),
                  (std::vector<QString>{"1e0", "2e0", "5e0", "1e1", "2e1", "5e1", "1e2"}));
    }
    {
        LimitSelection limits{0, 20};
        AxisData axis(limits, logInfo(0, 20), true, 0.015);
        const TickMap ticks = axis.generateTicks(600);
        // Over twenty decades the labels step by three. The next one, 1e21, is past the end at
        // 1e20, and with decades skipped no minor ticks are drawn.
        EXPECT_EQ(majorLabels(ticks), (std::vector<QString>{"1e0", "1e3", "1e6", "1e9", "1e12", "1e15", "1e18"}));
        EXPECT_EQ(minorCount(ticks), 0u);
    }
    {
        // logTickValues takes values rather than decades: 100 to about 112.2. Within so small a
        // part of a decade the ticks are linear with step 2.5, and the next, 112.5, is already
        // outside.
        const LogTickValues narrow = logTickValues(5, 100, std::pow(10.0, 2.05));
        const std::vector<double> expected{100, 102.5, 105, 107.5, 110};
        ASSERT_EQ(narrow.majors.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_DOUBLE_EQ(narrow.majors[i], expected[i]);
        EXPECT_TRUE(narrow.minors.empty());
        LimitSelection limits{2, 2.05};
        AxisData axis(limits, logInfo(2, 2.05), true, 0.015);
        // The same range given in decades. Three digits are shown, so 102.5 reads 1.02e2 and 107.5
        // reads 1.07e2, and the labels still differ.
        EXPECT_EQ(majorLabels(axis.generateTicks(600)),
                  (std::vector<QString>{"1e2", "1.02e2", "1.05e2", "1.07e2", "1.1e2"}));
    }
    {
        LimitSelection limits{kInf, 3};
        AxisData axis(limits, logInfo(0, 3), true, 0.015);
        EXPECT_TRUE(axis.generateTicks(600).empty());
    }
}

// Whether a log axis takes linear ticks is judged on its middle value: also for ends whose sum
// is no double, which the same range a power of ten lower is judged like.
TEST(AxisDataLog, NarrowOrWideIsJudgedAlikeNearTheLargestDoubles) {
    struct Case {
        double low, high;
        std::vector<double> majors, minors;  // empty majors: linear ticks, at least two
    };
    // The rows come in pairs a factor of 1e300 apart. In the upper rows both 0.9e308 + 1.7e308 and
    // 1.2e308 + 1.5e308 are infinite, so a middle taken as the sum over two would be too. The
    // range from 1.2 to 1.5 holds no power of ten and needs linear ticks.
    const Case cases[] = {
        {0.9e8, 1.7e8, {1e8}, {9e7}},
        {0.9e308, 1.7e308, {1e308}, {9e307}},
        {1.2e8, 1.5e8, {}, {}},
        {1.2e308, 1.5e308, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.low);
        const LogTickValues values = logTickValues(5, c.low, c.high);
        if (c.majors.empty()) {
            EXPECT_GE(values.majors.size(), 2u);
            EXPECT_TRUE(values.minors.empty());
            for (double v : values.majors) {
                EXPECT_GE(v, 0.999 * c.low);
                EXPECT_LE(v, 1.001 * c.high);
            }
            // Linear ticks are held only to the range and the minimum count, so the exact lists
            // below do not apply to them.
            continue;
        }
        ASSERT_EQ(values.majors.size(), c.majors.size());
        for (std::size_t i = 0; i < c.majors.size(); ++i) EXPECT_DOUBLE_EQ(values.majors[i], c.majors[i]);
        ASSERT_EQ(values.minors.size(), c.minors.size());
        for (std::size_t i = 0; i < c.minors.size(); ++i) EXPECT_DOUBLE_EQ(values.minors[i], c.minors[i]);
    }
}

TEST(AxisDataLog, FormatLogLabel) {
    struct Case {
        int digits;
        double x;
        const char* text;
    };
    // The digits are significant digits, with trailing zeros dropped: 1000 at two digits reads
    // 1e3, and 1500 at three reads 1.5e3. A value with no finite logarithm of its size, that is
    // zero, NaN or infinity, reads "0", while a negative number keeps its sign.
    const std::vector<Case> cases{{2, 1000, "1e3"}, {2, 200, "2e2"},     {2, 0.05, "5e-2"}, {3, 1500, "1.5e3"},
                                  {2, 0, "0"},      {2, kNaN, "0"},      {2, kInf, "0"},    {2, -300, "-3e2"},
                                  {2, 1, "1e0"},    {2, 0.001, "1e-3"}};
    for (const auto& c : cases) EXPECT_EQ(formatLogLabel(c.digits, c.x), c.text) << c.x;
}

TEST(AxisDataCategories, StrideAndLabels) {
    // The first argument is the pixels per category, and the result says that every n-th name is
    // labelled: at 5 px every fourth, which puts labels 20 px apart. NaN and zero widths give 1,
    // so a loop that advances by the stride still ends.
    EXPECT_EQ(categoryStride(5, true), 4);
    EXPECT_EQ(categoryStride(30, true), 1);
    EXPECT_EQ(categoryStride(10, false), 2);
    EXPECT_EQ(categoryStride(16, false), 1);
    EXPECT_EQ(categoryStride(kNaN, true), 1);
    EXPECT_EQ(categoryStride(0, false), 1);

    std::vector<std::string> names;
    for (int i = 0; i < 100; ++i) names.push_back(QStringLiteral("c%1").arg(i).toStdString());
    LimitSelection limits{0, 99};
    AxisData axis(limits, AxisInfo(0, 99, 0, "kind", "", names), true, 0.015);
    const TickMap ticks = axis.generateTicks(495);  // 5 px per category: every fourth
    const auto shown = labels(ticks);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown[0], "c0");
    // A skipped category has no entry at all, not even one with an empty label, or index 1 would
    // hold an empty string.
    EXPECT_EQ(shown[1], "c4");
    // The fallback "none" tells a missing unit label from an empty one; here the label is present
    // and empty.
    EXPECT_EQ(axis.unitLabel().value_or("none"), "");
    EXPECT_EQ(axis.offsetLabel(), "");

    LimitSelection three;
    AxisData small(three, AxisInfo(0, 2, 0, "kind", "", std::vector<std::string>{"a", "b", "c"}), true, 0.015);
    // The value is rounded to the nearest index, 1.4 to 1, and then held within the names: 7 gives
    // the last and -3 the first. NaN has no index and gives an empty text.
    EXPECT_EQ(small.valueToLabel(1.4), "b");
    EXPECT_EQ(small.valueToLabel(7), "c");
    EXPECT_EQ(small.valueToLabel(-3), "a");
    EXPECT_EQ(small.valueToLabel(kNaN), "");
    EXPECT_TRUE(small.isCategorical());

    LimitSelection none;
    // With an empty list there is no first or last name to clamp to, so both the ticks and the
    // label have to come out empty.
    AxisData empty(none, AxisInfo(0, 2, 0, "kind", "", std::vector<std::string>{}), true, 0.015);
    EXPECT_TRUE(empty.generateTicks(600).empty());
    EXPECT_EQ(empty.valueToLabel(1), "");
}

TEST(AxisDataValue, LinearAndLogLabels) {
    LimitSelection limits{0, 0.01};
    AxisData axis(limits, info(0, 1, "V"), true, 0.015);
    EXPECT_EQ(axis.valueToLabel(0.0012345), "1.2 mV");  // rounded near a thousandth of the span
    LimitSelection logLimits{0, 2};
    AxisData logAxis(logLimits, logInfo(0, 2), true, 0.015);
    // valueToLabel takes the value itself on a log axis, here 50, although the limits of that axis
    // are the decades 0 and 2.
    EXPECT_EQ(logAxis.valueToLabel(50), "5e1 A");
}

// A narrow log axis labels as many digits as its step needs, near the largest doubles (whose
// sum is no double) as a hundred decades further down.
TEST(AxisDataValue, NarrowLogLabelsKeepTheirDigitsNearTheLargestDoubles) {
    struct Case {
        double lo, hi;  // in decades
        double value;
        const char* label;
        const char* exponent;
    };
    // 0.004 of a decade is less than one percent, from 1e8 to about 1.009e8. With two digits every
    // tick would read 1e8, so the digits have to follow the step.
    const Case cases[] = {
        {8.0, 8.004, 1.005e8, "1.005e8 A", "e8"},
        {308.0, 308.004, 1.005e308, "1.005e308 A", "e308"},
    };
    std::vector<std::vector<QString>> tickLabels;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lo);
        LimitSelection limits{c.lo, c.hi};
        AxisData axis(limits, logInfo(c.lo, c.hi), true, 0.015);
        EXPECT_EQ(axis.valueToLabel(c.value), c.label);
        std::vector<QString> labels = majorLabels(axis.generateTicks(600));
        ASSERT_GE(labels.size(), 2u);
        for (QString& label : labels) {
            EXPECT_TRUE(label.endsWith(QLatin1String(c.exponent))) << label.toStdString();
            // With the exponent cut off, the mantissas of both ranges can be compared with each
            // other below.
            label.chop(static_cast<int>(std::strlen(c.exponent)));
        }
        tickLabels.push_back(labels);
    }
    EXPECT_EQ(tickLabels[0], tickLabels[1]);
    // A mantissa with two digits, such as 1.2, has three characters. Index 1 is used because a
    // first tick at the power of ten itself would read just 1.
    EXPECT_GT(tickLabels[0][1].size(), 3) << "more than two digits: " << tickLabels[0][1].toStdString();
}

// Zoom over data from -1.7e308 to 1.7e308, whose range is no double: the transform, the value
// under the pointer and the limits it writes are worked in halves.
TEST(AxisDataTransform, ARangeWiderThanTheLargestDoubleZoomsAndReadsOut) {
    LimitSelection limits;
    AxisData axis(limits, info(-1.7e308, 1.7e308), true, 0.015);
    ViewTransform t;
    axis.updateImageTransform(t);
    // Element 0 is the shown part of the data range and element 12 its start: 1 + 2 * 0.015 =
    // 1.03, beginning 0.015 before the data. The pointer at 0.5 is then at 1.03 * 0.5 - 0.015 =
    // 0.5 of the data, which is the value 0.
    EXPECT_DOUBLE_EQ(t[0], 1.03);
    EXPECT_DOUBLE_EQ(t[12], -0.015);
    EXPECT_DOUBLE_EQ(axis.getCurrentVal(t, 0.5), 0.0);
    EXPECT_DOUBLE_EQ(axis.getCurrentVal(t, 1), axis.max());  // the padded end, 1.751e308
    // The middle half of the data.
    t[0] = 0.5;
    t[12] = 0.25;
    axis.updateLimits(t);
    // A quarter of the way from -1.7e308 to 1.7e308 is -0.85e308. Reading the transform back from
    // these limits has to give the same 0.5 and 0.25, or the view would drift with each zoom.
    EXPECT_DOUBLE_EQ(limits.min, -0.85e308);
    EXPECT_DOUBLE_EQ(limits.max, 0.85e308);
    EXPECT_DOUBLE_EQ(axis.getCurrentVal(t, 0), -0.85e308);
    ViewTransform back;
    axis.updateImageTransform(back);
    EXPECT_DOUBLE_EQ(back[0], 0.5);
    EXPECT_DOUBLE_EQ(back[12], 0.25);
    EXPECT_GE(labels(axis.generateTicks(250)).size(), 2u);
}

TEST(AxisDataTransform, RoundTripAndResetZoom) {
    LimitSelection limits;
    AxisData axis(limits, info(0, 10), true, 0.015);
    ViewTransform t;
    axis.updateImageTransform(t);
    EXPECT_DOUBLE_EQ(t[0], 1.03);
    EXPECT_DOUBLE_EQ(t[12], -0.015);
    EXPECT_NEAR(axis.getCurrentVal(t, 0), -0.15, 1e-12);
    EXPECT_NEAR(axis.getCurrentVal(t, 1), 10.15, 1e-12);

    t[0] = 0.5;
    t[12] = 0.25;
    axis.updateLimits(t);
    // The start is 0.25 * 10 and the end (0.25 + 0.5) * 10. updateLimits writes them to the
    // selection, and the ticks generated next follow them.
    EXPECT_DOUBLE_EQ(limits.min, 2.5);
    EXPECT_DOUBLE_EQ(limits.max, 7.5);
    EXPECT_EQ(axis.generateTicks(600).size(), 5u);

    axis.resetZoom();
    // NaN in both limits means automatic, so the padded transform and the full set of labels
    // return.
    EXPECT_TRUE(std::isnan(limits.min));
    EXPECT_TRUE(std::isnan(limits.max));
    axis.updateImageTransform(t);
    EXPECT_DOUBLE_EQ(t[0], 1.03);
    EXPECT_EQ(labels(axis.generateTicks(600)), (std::vector<QString>{"0", "2.5", "5", "7.5", "10"}));

    // The vertical axis counts from the bottom: the top of the area is its maximum.
    LimitSelection yLimits{2, 4};
    AxisData y(yLimits, info(0, 10), false, 0.015);
    ViewTransform ty;
    y.updateImageTransform(ty);
    // Limits 2 to 4 out of 0 to 10 give the scale 0.2 and, counted from the bottom, the start 0.2.
    // The top of the area is then 0.2 + 0.2 = 0.4 of the data, the value 4, and the bottom is 0.2,
    // the value 2.
    EXPECT_DOUBLE_EQ(ty[5], 0.2);
    EXPECT_DOUBLE_EQ(ty[13], 0.2);
    EXPECT_NEAR(y.getCurrentVal(ty, 0), 4, 1e-12);
    EXPECT_NEAR(y.getCurrentVal(ty, 1), 2, 1e-12);

    // Non-finite limits leave the transform as it was.
    LimitSelection bad{kInf, 3};
    AxisData badAxis(bad, info(0, 10), true, 0.015);
    ViewTransform untouched;
    // 7 is only a marker that shows whether the element was written.
    untouched[0] = 7;
    badAxis.updateImageTransform(untouched);
    EXPECT_EQ(untouched[0], 7);

    // A log axis gives values, not decades.
    LimitSelection logLimits;
    AxisData logAxis(logLimits, logInfo(0, 3), true, 0.0);
    ViewTransform tl;
    logAxis.updateImageTransform(tl);
    EXPECT_NEAR(logAxis.getCurrentVal(tl, 1), 1000, 1e-9);
}

TEST(NumberText, FixedAndShortest) {
    struct Case {
        double v;
        const char* fixed;
        const char* shortest;
    };
    // The fixed form rounds to six decimals and drops trailing zeros and the sign of a zero, so
    // -1e-9 becomes "0". The shortest form keeps what the fixed one loses: the sign of -0.0, the
    // small exponent, and a ".0" that marks a whole number as a double.
    const std::vector<Case> cases{
        {1.5, "1.5", "1.5"},       {2, "2", "2.0"},           {10, "10", "10.0"},
        {-0.0, "0", "-0.0"},       {-1e-9, "0", "-1e-9"},     {1e-7, "0", "1e-7"},
        {1e21, "1e+21", "1e+21"},  {2e30, "2e+30", "2e+30"},  {kNaN, "NaN", "NaN"},
        {0.1, "0.1", "0.1"},       {123456.25, "123456.25", "123456.25"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fixedSixTrimmed(c.v), c.fixed) << c.v;
        EXPECT_EQ(shortestDecimal(c.v), c.shortest) << c.v;
    }
}
