// Lines: axis ranges, the thinning step, the even-spacing test, thinning to a window and the
// conversion of raw data into line plot content.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>

#include "netcdf4_agent/engine/float64_view.h"
#include "netcdf4_agent/engine/line_data.h"
#include "netcdf4_agent/utility/errors.h"
#include "plot_computation_test_support.h"

namespace netcdf4_agent {
namespace {

using testing::array;
using testing::dim;
using testing::variable;

// NaN has two meanings in these tests: a missing value inside data and, in a LimitSelection, an
// end that is not set. It never equals itself, so EXPECT_EQ cannot check for it.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// With the default start and step each value equals its own index exactly, so a thinned result
// shows directly which samples were kept. Values come from a multiplication rather than a running
// sum, so rounding does not build up along the line.
std::vector<double> ramp(std::int64_t n, double start = 0.0, double step = 1.0) {
    std::vector<double> v(static_cast<std::size_t>(n));
    for (std::int64_t i = 0; i < n; ++i)
        v[static_cast<std::size_t>(i)] = start + step * static_cast<double>(i);
    return v;
}

TEST(GetLimits, TableOfRanges) {
    struct Case {
        const char* name;
        std::vector<double> values;
        std::optional<std::vector<double>> errors;
        double lo, hi;
    };
    // A constant c becomes c - 1 to c + 1, as 4 gives 3 to 5. At 1.7e308 adding 1 changes nothing,
    // so the margin there is the value times 2^-20. For the largest negative double the lower end
    // would overflow to minus infinity, so it stays at the value and only the upper end moves.
    // With no finite value at all the range is 0 to 1.
    const std::vector<Case> cases = {
        {"plain", {3.0, -1.0, 2.0}, std::nullopt, -1.0, 3.0},
        {"NaN skipped", {kNaN, 2.0, 5.0, kNaN}, std::nullopt, 2.0, 5.0},
        {"all NaN", {kNaN, kNaN}, std::nullopt, 0.0, 1.0},
        {"infinite left out", {1.0, 2.0, kInf, 3.0}, std::nullopt, 1.0, 3.0},
        {"only infinite", {kInf, -kInf}, std::nullopt, 0.0, 1.0},
        {"infinite error bars left out", {1.0, 2.0}, std::vector<double>{kInf, 0.5}, 1.5, 2.5},
        {"huge constant", {1.7e308, 1.7e308}, std::nullopt, 1.7e308 - 1.7e308 * 0x1p-20, 1.7e308 + 1.7e308 * 0x1p-20},
        {"largest constant", {-std::numeric_limits<double>::max()}, std::nullopt,
         -std::numeric_limits<double>::max(), -std::numeric_limits<double>::max() * (1 - 0x1p-20)},
        {"constant", {4.0, 4.0, 4.0}, std::nullopt, 3.0, 5.0},
        {"with errors", {1.0, 2.0, 3.0}, std::vector<double>{0.5, 0.5, 1.0}, 0.5, 4.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<quvo::ndarray> errors;
        // An empty optional and a list of errors take different paths in the range: with errors,
        // value minus error and value plus error count. For 1, 2, 3 with 0.5, 0.5, 1 that gives 1
        // - 0.5 = 0.5 and 3 + 1 = 4.
        if (c.errors) errors = array(*c.errors);
        const auto [lo, hi] = getLimits(array(c.values), errors);
        // The comparison is exact on purpose: the margins at the huge values are a tiny part of
        // the value, and the expected ends are written with the same arithmetic.
        EXPECT_EQ(lo, c.lo);
        EXPECT_EQ(hi, c.hi);
    }
}

// EXPECT_EQ would take 0.0 and -0.0 as equal and two NaN as different. Here two NaN match whatever
// their payload, and zeros match only with the same sign.
void expectSameBits(double got, double want) {
    EXPECT_TRUE((std::isnan(got) && std::isnan(want)) ||
                (got == want && std::signbit(got) == std::signbit(want)))
        << got << " against " << want;
}

// The expected range is not written by hand but taken from nanRangeInOrder on the same values, so
// the cases may overlap in odd ways and still have a well-defined answer.
TEST(NanRange, TheRangeOfOnePassInOrderAtEveryLength) {
    // Lengths around the blocks of values taken together, NaN at either end and inside, the
    // extremes in every position, infinities, and of two zeros the first one kept.
    std::vector<std::vector<double>> cases = {{}, {kNaN}, {kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN}};
    for (std::size_t n = 1; n <= 37; ++n) {
        for (std::size_t at = 0; at < n; ++at) {
            std::vector<double> v(n);
            // The cosine keeps the filler between -10 and 10, so -100 and 200 are the extremes
            // wherever they are placed.
            for (std::size_t i = 0; i < n; ++i) v[i] = std::cos(1.3 * static_cast<double>(i)) * 10.0;
            v[at] = -100.0;
            // In the middle of an odd length both positions coincide and 200 replaces -100, which
            // leaves the minimum to the filler values.
            v[n - 1 - at] = 200.0;
            // The NaN follows two places after the minimum and wraps round to the front. It can
            // land on the 200: with n = 5 and at = 1 both are index 3, and the maximum then comes
            // from the filler.
            if (n > 3) v[(at + 2) % n] = kNaN;
            cases.push_back(v);
        }
    }
    for (const double first : {0.0, -0.0}) {
        std::vector<double> v(19, 3.0);
        // The two zeros have opposite signs and sit at indices 4 and 11, so a search that combines
        // blocks in the wrong order would return the sign of the later one.
        v[4] = first;
        v[11] = -first;
        v[15] = kNaN;
        cases.push_back(v);  // both zeros are the minimum
        // Only the filler is turned negative. NaN compares unequal to 3.0 and stays, and so do
        // both zeros, which now lie above the rest.
        for (double& x : v) x = x == 3.0 ? -3.0 : x;
        cases.push_back(v);  // both zeros are the maximum
    }
    // Eleven values put both the minus infinity and the NaN near the end, past the first eight.
    cases.push_back({kInf, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, -kInf, kNaN});
    cases.push_back(std::vector<double>(17, kInf));
    for (const std::vector<double>& v : cases) {
        SCOPED_TRACE(v.size());
        const auto [lo, hi] = nanRange(v);
        // The range the way one pass over the values in order finds it.
        const auto [wantLo, wantHi] = netcdf4_agent::detail::nanRangeInOrder(v);
        expectSameBits(lo, wantLo);
        expectSameBits(hi, wantHi);
    }
}

// The block count is m / 4000 rounded up. 12000 gives 3 blocks and step 2, 12001 gives 4 blocks
// and step 4, and 10,000,000 gives 2500 blocks and step 2048. An empty line still has step 1, so
// the step can be used as a divisor.
TEST(SubSampleStep, LargestPowerOfTwoNotAboveTheBlockCount) {
    const std::vector<std::pair<std::int64_t, std::int64_t>> cases = {
        {0, 1},     {1, 1},     {4000, 1},  {4001, 2},  {12000, 2},  {12001, 4},
        {20000, 4}, {28000, 4}, {28001, 8}, {60000, 8}, {60001, 16}, {10'000'000, 2048},
    };
    for (const auto& [m, step] : cases) EXPECT_EQ(subSampleStep(m), step) << "m = " << m;
}

TEST(IsLinScale, EvenUnevenAndTrailingNaN) {
    EXPECT_TRUE(isLinScale(array(ramp(10, 5.0, 0.25))));
    EXPECT_TRUE(isLinScale(array({0.0, -1.0, -2.0, -3.0})));  // decreasing
    EXPECT_FALSE(isLinScale(array({0.0, 1.0, 3.0, 4.0})));
    // Trailing NaN values: the part before them decides.
    EXPECT_TRUE(isLinScale(array({1.0, 2.0, 3.0, 4.0, kNaN, kNaN})));
    // The differences before the NaN are 1, 1.5 and 1.5, so dropping the NaN does not make the
    // line even.
    EXPECT_FALSE(isLinScale(array({1.0, 2.0, 3.5, 5.0, kNaN})));
    EXPECT_FALSE(isLinScale(array({1.0, 2.0, kNaN})));  // fewer than three values before the NaN
    // Constant or non-finite spacing is not a scale to index by.
    EXPECT_FALSE(isLinScale(array({2.0, 2.0, 2.0, 2.0})));
    EXPECT_FALSE(isLinScale(array({kNaN, kNaN, kNaN})));
    // Equal infinities differ by NaN, not by zero, so this is a separate case from the constant
    // one above.
    EXPECT_FALSE(isLinScale(array({kInf, kInf, kInf})));
}

// The window 10 to 20 is ignored: up to 4000 points the whole line is returned, errors too, so
// zooming such a line does not change its data.
TEST(SubSampleXY, ShortLinesAreSentWhole) {
    const auto x = ramp(4000);
    const auto y = ramp(4000, 1.0, 2.0);
    const SubSampleData s = subSampleXY(array(x), array(y), array(y), 10.0, 20.0);
    EXPECT_EQ(s.step, 1);
    EXPECT_EQ(s.x, x);
    EXPECT_EQ(s.y, y);
    ASSERT_TRUE(s.yErr);
    EXPECT_EQ(*s.yErr, y);
}

// A window is widened by 20 % of its width on each side, cut to the line and then thinned. As x
// equals the index, the first x is also the first index kept.
TEST(SubSampleXY, EvenlySpacedWindows) {
    struct Case {
        const char* name;
        std::int64_t n;
        double xMin, xMax;
        std::int64_t step, first, count;
    };
    // The narrow windows show the cut at the ends: near index 0 only samples 0 and 1 remain, and
    // at the far end 99997 to 99999. A window past the line still gives its last two samples. The
    // huge one comes down to the whole line: 100000 points are 25 blocks, so the step is 16 and
    // 100000 / 16 = 6250 samples remain.
    const std::vector<Case> cases = {
        {"4001 points, no zoom", 4001, 0.0, 4000.0, 2, 0, 2001},
        {"20000 points, no zoom", 20000, 0.0, 19999.0, 4, 0, 5000},
        // 100 points widened by 20 on each side.
        {"window of 100 points", 100000, 50000.0, 50100.0, 1, 49980, 140},
        // m = 11665 gives step 2; the start moves down to a multiple of it.
        {"start on a multiple of the step", 1000000, 100001.0, 108334.0, 2, 98334, 5833},
        // Fewer than five steps: two more on each side.
        {"narrow window grows", 100000, 50000.5, 50000.5, 1, 49998, 4},
        {"narrow window at the start", 100000, 0.0, 0.0, 1, 0, 2},
        {"narrow window at the end", 100000, 99999.0, 99999.0, 1, 99997, 3},
        {"window beyond the line", 100000, 2e5, 3e5, 1, 99998, 2},
        {"huge window", 100000, -1e300, 1e300, 16, 0, 6250},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto x = ramp(c.n);
        const SubSampleData s = subSampleXY(array(x), array(x), std::nullopt, c.xMin, c.xMax);
        EXPECT_EQ(s.step, c.step);
        EXPECT_EQ(static_cast<std::int64_t>(s.x.size()), c.count);
        ASSERT_FALSE(s.x.empty());
        EXPECT_EQ(s.x.front(), static_cast<double>(c.first));
        // The same array is passed as x and y, so any difference would mean that the two were cut
        // or thinned differently.
        EXPECT_EQ(s.x, s.y);
        EXPECT_FALSE(s.yErr);
        for (std::size_t i = 1; i < s.x.size(); ++i)
            ASSERT_EQ(s.x[i] - s.x[i - 1], static_cast<double>(c.step));
    }
}

// Both windows are 8333 wide and get step 2, but they start two apart. Because samples lie on
// multiples of the step counted from the start of the line, moving a window does not swap the
// samples shown for their neighbours.
TEST(SubSampleXY, SameStepKeepsSameSamplesInEveryWindow) {
    const auto x = ramp(1000000);
    const SubSampleData a = subSampleXY(array(x), array(x), std::nullopt, 100001.0, 108334.0);
    const SubSampleData b = subSampleXY(array(x), array(x), std::nullopt, 100003.0, 108336.0);
    ASSERT_EQ(a.step, b.step);
    for (double v : a.x) EXPECT_EQ(std::fmod(v, static_cast<double>(a.step)), 0.0);
    for (double v : b.x) EXPECT_EQ(std::fmod(v, static_cast<double>(b.step)), 0.0);
}

// For uneven x the step comes from the number of points kept plus one: 3999 points count as 4000
// and keep step 1, while 4000 count as 4001 and get step 2.
TEST(SubSampleXY, UnevenlySpacedCountsThePointsInTheWidenedWindow) {
    // x = j^2: uneven. The window 0..X widened by 20 % reaches 1.2 X.
    std::vector<double> x(10000);
    for (std::size_t j = 0; j < x.size(); ++j) x[j] = static_cast<double>(j * j);
    const std::vector<double> y = ramp(10000, 0.0, -1.0);
    for (const auto& [inWindow, step] :
         std::vector<std::pair<std::int64_t, std::int64_t>>{{3999, 1}, {4000, 2}}) {
        SCOPED_TRACE(inWindow);
        const double last = static_cast<double>((inWindow - 1) * (inWindow - 1));
        // After widening, the upper end is 1.2 times xMax, that is last + 0.5. This lies between
        // the last wanted square and the next one, and the half absorbs the rounding of the
        // division.
        const double xMax = (last + 0.5) / 1.2;
        const SubSampleData s = subSampleXY(array(x), array(y), array(y), 0.0, xMax);
        EXPECT_EQ(s.step, step);
        // The count is inWindow / step rounded up, since the first point is always taken: 3999
        // points at step 1, and 4000 / 2 = 2000 at step 2.
        EXPECT_EQ(static_cast<std::int64_t>(s.x.size()), (inWindow + step - 1) / step);
        EXPECT_EQ(s.x.front(), 0.0);
        // The second sample is index step, so x is its square and y is minus the index.
        EXPECT_EQ(s.x[1], static_cast<double>(step * step));
        EXPECT_EQ(s.y[1], -static_cast<double>(step));
        ASSERT_TRUE(s.yErr);
        EXPECT_EQ(*s.yErr, s.y);
    }
}

TEST(SubSampleXY, UnevenWindowSkipsNaNAndPointsOutside) {
    // More than 4000 points are needed here, or the line would be returned whole without a look at
    // the window. Adding 0.5 at even indices makes the spacing alternate between 0.5 and 1.5,
    // which keeps it off the evenly spaced path.
    std::vector<double> x(5000);
    for (std::size_t j = 0; j < x.size(); ++j)
        x[j] = j % 2 ? static_cast<double>(j) : static_cast<double>(j) + 0.5;
    x[101] = kNaN;
    const SubSampleData s = subSampleXY(array(x), array(x), std::nullopt, 100.0, 110.0);
    // Window 98..112: 98.5, 99, 100.5, (NaN), 102.5, ... 111, 112.5 is outside.
    EXPECT_EQ(s.step, 1);
    EXPECT_EQ(s.x, (std::vector<double>{98.5, 99, 100.5, 102.5, 103, 104.5, 105, 106.5, 107, 108.5,
                                        109, 110.5, 111}));
}

// A spacing of zero gives no way to compute an index from x, so the points are tested one by one.
// The value 3 lies inside 2 to 4, and all 5000 points stay.
TEST(SubSampleXY, ConstantXIsThinnedAsUneven) {
    const std::vector<double> x(5000, 3.0);
    const auto y = ramp(5000);
    const SubSampleData s = subSampleXY(array(x), array(y), std::nullopt, 2.0, 4.0);
    EXPECT_EQ(s.step, 2);  // 5000 points kept: k = ceil(5001 / 4000) = 2
    EXPECT_EQ(s.x.size(), 2500u);
    EXPECT_EQ(s.y[1], 2.0);
}

// NaN lies in no window, so nothing is kept. The result is empty arrays with step 1 rather than an
// error.
TEST(SubSampleXY, AllNaNXKeepsNothing) {
    const std::vector<double> x(5000, kNaN);
    const SubSampleData s = subSampleXY(array(x), array(ramp(5000)), std::nullopt, 0.0, 1.0);
    EXPECT_TRUE(s.x.empty());
    EXPECT_TRUE(s.y.empty());
    EXPECT_EQ(s.step, 1);
}

// The window holds all the edges, so both arrays are thinned from index 0 with step 2. Edges 0 to
// 5000 leave 2501 values and counts 0 to 4999 leave 2500, the last at index 4998. The one extra
// edge that closes the last bin survives the thinning.
TEST(SubSampleXY, CountsBesideTheirEdgesStayOneShorter) {
    // Histogram bins on a logarithmic x: 5001 uneven edges beside 5000 counts.
    std::vector<double> edges(5001);
    for (std::size_t i = 0; i < edges.size(); ++i)
        edges[i] = std::log10(1.0 + static_cast<double>(i));
    const auto counts = ramp(5000);
    const SubSampleData s = subSampleXY(array(edges), array(counts), std::nullopt, -1.0, 10.0);
    EXPECT_EQ(s.step, 2);
    EXPECT_EQ(s.x.size(), 2501u);
    EXPECT_EQ(s.y.size(), 2500u);
    EXPECT_EQ(s.y.back(), 4998.0);
}

// The items share one variable label and unit and one x dimension. The units are mV and ms, so
// that tests can see how the axis units come out.
PlotState lineState(int items) {
    std::vector<PlotItem> plotItems;
    for (int i = 0; i < items; ++i) {
        plotItems.push_back(testing::item("f.nc", "v" + std::to_string(i),
                                          variable("v", "Voltage", "mV"),
                                          {dim("/time", "Time", "ms", AxisSelectionType::xAxis)}));
    }
    return PlotState(std::move(plotItems), PlotSettings{});
}

// The lengths of x and y are not compared here, which lets the histogram test pass one more edge
// than counts. Without errors the field stays unset.
RawData line(std::vector<double> x, std::vector<double> y,
             std::optional<std::vector<double>> errors = std::nullopt) {
    RawData r;
    r.x = array(x);
    r.values = array(y);
    if (errors) r.errors = array(*errors);
    return r;
}

// The y range joins 5 to 7 from the first line with -1 - 0.5 = -1.5 to 1 + 0.5 = 1.5 from the
// second, giving -1.5 to 7. The units ms and mV come out as s and V while the numbers pass through
// unscaled.
TEST(ConvertRawData2LinePlots, LabelsRangesAndUnits) {
    const PlotState state = lineState(2);
    const LinePlotData data = convertRawData2LinePlots(
        {line({0, 1, 2}, {5, 6, 7}), line({1, 2, 4}, {-1, 0, 1}, {{0.5, 0.5, 0.5}})}, state);
    ASSERT_EQ(data.items.size(), 2u);
    EXPECT_EQ(data.items[0].label, "Voltage");
    EXPECT_EQ(data.items[0].x, (std::vector<double>{0, 1, 2}));
    EXPECT_EQ(data.items[0].subSampleStep, 1);
    EXPECT_FALSE(data.items[0].yErr);
    ASSERT_TRUE(data.items[1].yErr);
    EXPECT_EQ(*data.items[1].yErr, (std::vector<double>{0.5, 0.5, 0.5}));
    EXPECT_FALSE(data.isSubSampled);
    // The union of the items' ranges, the errors included.
    EXPECT_EQ(data.xInfo.minVal, 0.0);
    EXPECT_EQ(data.xInfo.maxVal, 4.0);
    EXPECT_EQ(data.yInfo.minVal, -1.5);
    EXPECT_EQ(data.yInfo.maxVal, 7.0);
    EXPECT_EQ(data.xInfo.label, "Time");
    EXPECT_EQ(data.xInfo.unit, "s");
    EXPECT_EQ(data.yInfo.label, "Voltage");
    EXPECT_EQ(data.yInfo.unit, "V");
    EXPECT_EQ(data.xInfo.nValues, 0);
    EXPECT_EQ(data.xInfo.scaleMode, AxisScaleMode::linear);
}

// The state has three plot items but only two lines come in, so the labels fall back to a number
// counted from 0.
TEST(ConvertRawData2LinePlots, ItemsWithoutTheirOwnGraphLabelAreNumbered) {
    const PlotState state = lineState(3);
    const LinePlotData data =
        convertRawData2LinePlots({line({0, 1}, {1, 2}), line({0, 1}, {3, 4})}, state);
    EXPECT_EQ(data.items[0].label, "label 0");
    EXPECT_EQ(data.items[1].label, "label 1");
}

TEST(ConvertRawData2LinePlots, AllNaNAndConstantLines) {
    const PlotState state = lineState(1);
    const LinePlotData nan = convertRawData2LinePlots({line({0, 1}, {kNaN, kNaN})}, state);
    EXPECT_EQ(nan.yInfo.minVal, 0.0);
    EXPECT_EQ(nan.yInfo.maxVal, 1.0);
    const LinePlotData constant = convertRawData2LinePlots({line({0, 1}, {2.5, 2.5})}, state);
    EXPECT_EQ(constant.yInfo.minVal, 1.5);
    EXPECT_EQ(constant.yInfo.maxVal, 3.5);
}

// The finite values 1, 2 and 3 set the range, while the infinity shows only in the infiniteValues
// flag and in the data.
TEST(ConvertRawData2LinePlots, InfiniteValuesAreLeftOutOfTheRangeAndNoted) {
    const PlotState state = lineState(1);
    const LinePlotData data = convertRawData2LinePlots({line({0, 1, 2, 3}, {1, 2, kInf, 3})}, state);
    EXPECT_EQ(data.yInfo.minVal, 1.0);
    EXPECT_EQ(data.yInfo.maxVal, 3.0);
    EXPECT_TRUE(data.yInfo.infiniteValues);
    EXPECT_EQ(data.items[0].y, (std::vector<double>{1, 2, kInf, 3}));  // the value itself is kept
    // A cached range that holds the infinity is not taken as it is.
    const KnownRange known = [](const quvo::ndarray&) { return std::optional(std::make_pair(-kInf, 3.0)); };
    // The lookup gives the same answer for the x array too, so neither axis can rely on it and
    // both are read from their values.
    const LinePlotData cached = convertRawData2LinePlots({line({0, 1, 2, 3}, {1, 2, -kInf, 3})}, state, known);
    EXPECT_EQ(cached.yInfo.minVal, 1.0);
    EXPECT_EQ(cached.yInfo.maxVal, 3.0);
    const LinePlotData plain = convertRawData2LinePlots({line({0, 1}, {1, 2})}, state);
    EXPECT_FALSE(plain.yInfo.infiniteValues);
}

// Arrays are recognised by their handle, so the lookup works only as long as the copies of the raw
// data passed to the conversion keep the handles of the originals.
TEST(ConvertRawData2LinePlots, KnownRangesStandInForAPassWithTheSameRules) {
    const PlotState state = lineState(2);
    const RawData first = line({0, 1, 2}, {5, 6, 7});
    const RawData second = line({1, 2, 4}, {-1, 0, 1}, {{0.5, 0.5, 0.5}});
    // Ranges that differ from the values, so that the result shows which were used.
    auto known = [&](const quvo::ndarray& a) -> std::optional<std::pair<double, double>> {
        // Had the x values been read, the range would be 0 to 4, the union of 0 to 2 and 1 to 4.
        if (a.handle() == first.x->handle()) return std::pair{-10.0, 10.0};
        if (a.handle() == first.values->handle()) return std::pair{kNaN, kNaN};
        // If this were used, the constant 100 would widen to 99 to 101. It cannot stand in,
        // because a range of the bare values says nothing about the error bars.
        if (a.handle() == second.values->handle()) return std::pair{100.0, 100.0};  // has errors
        return std::nullopt;
    };
    const LinePlotData data = convertRawData2LinePlots({first, second}, state, known);
    EXPECT_EQ(data.xInfo.minVal, -10.0);
    EXPECT_EQ(data.xInfo.maxVal, 10.0);
    // An unknown (NaN) range is 0..1 as a pass would make it; values with errors are looked at.
    EXPECT_EQ(data.yInfo.minVal, -1.5);
    // The maximum is the second line's 1 + 0.5. Reading the first line's values instead of its NaN
    // range would have given 7.
    EXPECT_EQ(data.yInfo.maxVal, 1.5);
    // The window of the whole line follows the known x range too.
    EXPECT_EQ(data.items[0].x, (std::vector<double>{0, 1, 2}));

    // A known constant range is widened like a computed one, so 3 to 3 becomes 2 to 4.
    const LinePlotData single =
        convertRawData2LinePlots({first}, lineState(1), [&](const quvo::ndarray& a) {
            return a.handle() == first.values->handle() ? std::optional(std::pair{3.0, 3.0}) : std::nullopt;
        });
    EXPECT_EQ(single.yInfo.minVal, 2.0);
    EXPECT_EQ(single.yInfo.maxVal, 4.0);
    EXPECT_EQ(single.xInfo.minVal, 0.0);  // not known: looked at
    EXPECT_EQ(single.xInfo.maxVal, 2.0);
}

// Zooming changes which samples are sent but not the reported axis range, which stays that of the
// whole line.
TEST(ConvertRawData2LinePlots, ThinsToTheStatesZoomWindow) {
    PlotState state = lineState(1);
    const auto x = ramp(100000);
    const LinePlotData whole = convertRawData2LinePlots({line(x, x)}, state);
    EXPECT_TRUE(whole.isSubSampled);
    EXPECT_EQ(whole.items[0].subSampleStep, 16);
    EXPECT_EQ(whole.xInfo.maxVal, 99999.0);  // the range is the whole line's

    state.axisLimits().xLimits = LimitSelection{50000.0, 50100.0};
    const LinePlotData zoomed = convertRawData2LinePlots({line(x, x)}, state);
    // The flag is set although the step is 1, because it tells that points were left out: 140 of
    // 100000 are sent.
    EXPECT_TRUE(zoomed.isSubSampled);
    EXPECT_EQ(zoomed.items[0].subSampleStep, 1);
    EXPECT_EQ(zoomed.items[0].x.size(), 140u);
    EXPECT_EQ(zoomed.items[0].x.front(), 49980.0);
    EXPECT_EQ(zoomed.xInfo.maxVal, 99999.0);

    // Only the min set: the max comes from the data.
    state.axisLimits().xLimits = LimitSelection{90000.0, kNaN};
    const LinePlotData half = convertRawData2LinePlots({line(x, x)}, state);
    // The window runs from 90000 to 99999, and 20 % of its width is 1999.8. The widened start
    // 88000.2 leads to sample 88000, a multiple of step 2. The widened end lies past the line, so
    // the last sample is 99998.
    EXPECT_EQ(half.items[0].x.front(), 88000.0);
    EXPECT_EQ(half.items[0].subSampleStep, 2);
    EXPECT_EQ(half.items[0].x.back(), 99998.0);
}

// 4000 points are one full block and 4001 begin a second, which gives step 2.
TEST(ConvertRawData2LinePlots, ExactlyFourThousandIsNotSubsampled) {
    const PlotState state = lineState(1);
    const LinePlotData four = convertRawData2LinePlots({line(ramp(4000), ramp(4000))}, state);
    EXPECT_FALSE(four.isSubSampled);
    EXPECT_EQ(four.items[0].subSampleStep, 1);
    const LinePlotData more = convertRawData2LinePlots({line(ramp(4001), ramp(4001))}, state);
    EXPECT_TRUE(more.isSubSampled);
    EXPECT_EQ(more.items[0].subSampleStep, 2);
}

// The second line is shorter and has no categories, yet the x axis keeps all three names of the
// first.
TEST(ConvertRawData2LinePlots, CategoriesOfTheFirstItem) {
    const PlotState state = lineState(2);
    RawData a = line({0, 1, 2}, {1, 2, 3});
    a.xCategories = std::vector<std::string>{"red", "green", "blue"};
    const LinePlotData data = convertRawData2LinePlots({a, line({0, 1}, {1, 2})}, state);
    ASSERT_TRUE(data.xInfo.categories);
    EXPECT_EQ(*data.xInfo.categories, (std::vector<std::string>{"red", "green", "blue"}));
    EXPECT_FALSE(data.yInfo.categories);
}

// Four edges enclose three counts, and both lengths are kept. The counts alone would give a range
// of 4 to 6; the lower end is put at 0 instead.
TEST(ConvertRawData2Histogram, YAxisStartsAtZero) {
    const PlotState state = lineState(1);
    const LinePlotData data = convertRawData2histogram({line({0, 1, 2, 3}, {4, 5, 6})}, state);
    EXPECT_EQ(data.yInfo.minVal, 0.0);
    EXPECT_EQ(data.yInfo.maxVal, 6.0);
    EXPECT_EQ(data.items[0].x.size(), 4u);
    EXPECT_EQ(data.items[0].y.size(), 3u);
}

TEST(ConvertRawData2LinePlots, MissingArraysFail) {
    const PlotState state = lineState(1);
    // Only the values are set, so x is the array that is missing and the conversion must throw
    // instead of plotting without it.
    RawData noX;
    noX.values = array({1.0});
    EXPECT_THROW(convertRawData2LinePlots({noX}, state), EngineError);
}

}  // namespace
}  // namespace netcdf4_agent
