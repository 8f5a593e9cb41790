// Heatmaps: cell edges, colour stops and colours, the patch layout and the conversion of 2-D
// data into a heatmap item; the axes of a 3-D scatter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "netcdf4_agent/engine/heatmap_data.h"
#include "netcdf4_agent/utility/errors.h"
#include "plot_computation_test_support.h"

namespace netcdf4_agent {
namespace {

using testing::array;
using testing::array2;
using testing::dim;
using testing::variable;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(ComputeCellEdges, HalfwayAndHalfASpacingOutside) {
    const std::vector<std::pair<std::vector<double>, std::vector<double>>> cases = {
        {{0, 1, 2}, {-0.5, 0.5, 1.5, 2.5}},
        {{7}, {6.5, 7.5}},
        {{0, 1, 3}, {-0.5, 0.5, 2, 4}},
        {{3, 2, 1}, {3.5, 2.5, 1.5, 0.5}},
    };
    for (const auto& [coords, edges] : cases) EXPECT_EQ(computeCellEdges(coords), edges);
    EXPECT_EQ(computeCellEdges(array({0, 1, 2})).asTypedList(),
              (std::vector<double>{-0.5, 0.5, 1.5, 2.5}));
    EXPECT_THROW(computeCellEdges(std::vector<double>{}), EngineError);
}

TEST(GetAxisLimits, ColourRangeRules) {
    EXPECT_EQ(getAxisLimits(array2({1, kNaN, 3, 2}, 2, 2)), std::make_pair(1.0, 3.0));
    EXPECT_EQ(getAxisLimits(array({kNaN, kNaN})), std::make_pair(0.0, 1.0));
    EXPECT_EQ(getAxisLimits(array({-kInf, 1})), std::make_pair(0.0, 1.0));
    EXPECT_EQ(getAxisLimits(array({4, 4})), std::make_pair(3.0, 5.0));
    // Edges are taken as they are.
    EXPECT_EQ(getAxisLimitsReg(std::vector<double>{2, kNaN, -1}), std::make_pair(-1.0, 2.0));
}

TEST(GenerateColorMaping, StopsMovedOntoTheRangeAndSorted) {
    LimitSelectionWithColorInfo info;
    info.heatmapColors = {{1.0, 0xFF0000FFu}, {0.0, 0xFFFF0000u}, {0.5, 0xFF00FF00u}};
    const std::vector<ValueColorStop> stops = generateColorMaping(info, {20.0, 10.0});
    EXPECT_EQ(stops, (std::vector<ValueColorStop>{
                         {10.0, 0xFFFF0000u}, {15.0, 0xFF00FF00u}, {20.0, 0xFF0000FFu}}));
}

TEST(Data2Color, OutsideInsideAndNotFinite) {
    const std::vector<ValueColorStop> stops = {
        {10.0, 0xFF000000u}, {15.0, 0xFFC86432u}, {20.0, 0x00FFFFFFu}};
    EXPECT_EQ(data2color(stops, kNaN), kOpaqueBlack);
    EXPECT_EQ(data2color(stops, kInf), kOpaqueBlack);
    EXPECT_EQ(data2color(stops, -kInf), kOpaqueBlack);
    EXPECT_EQ(data2color(stops, 5.0), 0xFF000000u);
    EXPECT_EQ(data2color(stops, 10.0), 0xFF000000u);
    EXPECT_EQ(data2color(stops, 15.0), 0xFFC86432u);
    EXPECT_EQ(data2color(stops, 20.0), 0x00FFFFFFu);
    EXPECT_EQ(data2color(stops, 25.0), 0x00FFFFFFu);
    // 12.5: the even blend of 00,00,00 and C8,64,32 (100, 50, 25).
    EXPECT_EQ(data2color(stops, 12.5), 0xFF643219u);
    // 17.5: alpha 255 -> 0 gives 127.5, rounded up to 128 (0x80); 0x32 -> 0xFF gives 152.5 -> 153.
    EXPECT_EQ(data2color(stops, 17.5), 0x80E4B299u);
    EXPECT_EQ(data2color({}, 1.0), kOpaqueBlack);
}

TEST(VertexPatchManager, FullPatchesAndAnExactLastOne) {
    const std::vector<std::pair<std::int64_t, std::vector<std::int64_t>>> cases = {
        {1, {1}},
        {16384, {16384}},
        {129 * 128, {16384, 128}},
        {3 * 16384, {16384, 16384, 16384}},
    };
    for (const auto& [total, sizes] : cases) {
        SCOPED_TRACE(total);
        VertexPatchManager m(total);
        std::int64_t left = total;
        while (left > 0) {
            const std::int64_t n = std::min(left, kMaxCellsPerPatch - m.cellsInPatch);
            m.cellsInPatch += n;
            left -= n;
            if (m.cellsInPatch == kMaxCellsPerPatch) m._allocateNextPatch();
        }
        std::vector<std::int64_t> got;
        for (const auto& p : m.patches) got.push_back(p.cellCount());
        EXPECT_EQ(got, sizes);
    }
}

PlotState heatmapState() {
    std::vector<PlotItem> items;
    items.push_back(testing::item("f.nc", "spectrum", variable("spectrum", "Power", "mV"),
                                  {dim("/time", "Time", "s", AxisSelectionType::yAxis),
                                   dim("/freq", "Frequency", "kHz", AxisSelectionType::xAxis)}));
    return PlotState(std::move(items), PlotSettings{});
}

RawData grid(std::vector<double> x, std::vector<double> y, std::vector<double> values) {
    RawData r;
    const auto nx = static_cast<std::int64_t>(x.size());
    const auto ny = static_cast<std::int64_t>(y.size());
    r.x = array(x);
    r.y = array(y);
    r.values = array2(values, ny, nx);
    return r;
}

TEST(ConvertRawData2Heatmap, CellsPositionsColoursAndAxes) {
    PlotState state = heatmapState();
    state.axisLimits().zLimits.heatmapColors = {{0.0, 0xFF000000u}, {1.0, 0xFFFF0000u}};
    // Two y rows of three x values, y increasing.
    const HeatMapItemRaw h =
        convertRawData2Heatmap(grid({0, 1, 2}, {10, 20}, {0, 1, 2, 3, 4, 5}), state);
    EXPECT_EQ(h.xEdges, (std::vector<double>{-0.5, 0.5, 1.5, 2.5}));
    EXPECT_EQ(h.yEdges, (std::vector<double>{5, 15, 25}));
    EXPECT_EQ(h.xInfo.minVal, -0.5);
    EXPECT_EQ(h.xInfo.maxVal, 2.5);
    EXPECT_EQ(h.xInfo.nValues, 3);
    EXPECT_EQ(h.yInfo.minVal, 5.0);
    EXPECT_EQ(h.yInfo.maxVal, 25.0);
    EXPECT_EQ(h.yInfo.nValues, 2);
    EXPECT_EQ(h.zInfo.minVal, 0.0);
    EXPECT_EQ(h.zInfo.maxVal, 5.0);
    EXPECT_EQ(h.zInfo.nValues, 1000);
    EXPECT_EQ(h.xInfo.label, "Frequency");
    EXPECT_EQ(h.xInfo.unit, "Hz");
    EXPECT_EQ(h.yInfo.label, "Time");
    EXPECT_EQ(h.zInfo.label, "Power");
    EXPECT_EQ(h.zInfo.unit, "V");
    EXPECT_EQ(h.size, (PlotSize{3.0, 2.0}));
    EXPECT_EQ(h.offset, (PlotOffset{0.0, 0.0}));
    EXPECT_EQ(h.zValues, (std::vector<double>{0, 1, 2, 3, 4, 5}));

    ASSERT_EQ(h.patches.size(), 1u);
    const VertexPatchDataRaw& p = h.patches[0];
    ASSERT_EQ(p.cellCount(), 6);
    // The first y row is on top: between yn[1] = 0.5 and yn[0] = 1.
    const std::vector<float> cell0 = {0.0f, 1.0f, 1.0f / 3.0f, 1.0f, 0.0f, 0.5f, 1.0f / 3.0f, 0.5f};
    const std::vector<float> cell5 = {2.0f / 3.0f, 0.5f, 1.0f, 0.5f, 2.0f / 3.0f, 0.0f, 1.0f, 0.0f};
    for (std::size_t k = 0; k < 8; ++k) {
        EXPECT_NEAR(p.positions[k], cell0[k], 1e-7) << k;
        EXPECT_NEAR(p.positions[40 + k], cell5[k], 1e-7) << k;
    }
    // Colours: value v of 0..5 is red = 255 v / 5.
    for (std::size_t cell = 0; cell < 6; ++cell) {
        const std::uint32_t expected = 0xFF000000u | static_cast<std::uint32_t>(51 * cell) << 16;
        for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(p.colors[4 * cell + k], expected) << cell;
    }
    EXPECT_EQ(std::vector<std::uint16_t>(p.indices.begin() + 6, p.indices.begin() + 12),
              (std::vector<std::uint16_t>{4, 5, 6, 5, 6, 7}));

    // The histogram of the colour bar: 1000 bins over 0..5, rescaled by the counts.
    ASSERT_EQ(h.zHistogram.size(), 1000u);
    EXPECT_EQ(*std::max_element(h.zHistogram.begin(), h.zHistogram.end()), 1.0);
    EXPECT_EQ(*std::min_element(h.zHistogram.begin(), h.zHistogram.end()), 0.0);
    EXPECT_EQ(h.zHistogram[0], 1.0);
    EXPECT_EQ(h.zHistogram[200], 1.0);
    EXPECT_EQ(h.zHistogram[999], 1.0);
    EXPECT_EQ(std::count(h.zHistogram.begin(), h.zHistogram.end(), 1.0), 6);
}

TEST(ConvertRawData2Heatmap, PatchesOfAtMost16384Cells) {
    const PlotState state = heatmapState();
    for (const auto& [nx, sizes] : std::vector<std::pair<std::int64_t, std::vector<std::int64_t>>>{
             {128, {16384}}, {129, {16384, 128}}}) {
        SCOPED_TRACE(nx);
        std::vector<double> x(static_cast<std::size_t>(nx));
        std::vector<double> y(128);
        for (std::size_t i = 0; i < x.size(); ++i) x[i] = static_cast<double>(i);
        for (std::size_t i = 0; i < y.size(); ++i) y[i] = static_cast<double>(i);
        std::vector<double> values(x.size() * y.size(), 1.0);
        const HeatMapItemRaw h = convertRawData2Heatmap(grid(x, y, values), state);
        std::vector<std::int64_t> got;
        for (const auto& p : h.patches) got.push_back(p.cellCount());
        EXPECT_EQ(got, sizes);
        const VertexPatchDataRaw& full = h.patches.front();
        EXPECT_EQ(full.indices.back(), 65535);
        EXPECT_EQ(full.positions.size(), 8u * 16384u);
        EXPECT_EQ(h.patches.back().indices.size(), 6u * static_cast<std::size_t>(sizes.back()));
        // The last cell of the last patch is the right end of the bottom row.
        const auto& last = h.patches.back().positions;
        EXPECT_EQ(last[last.size() - 2], 1.0f);
        EXPECT_EQ(last[last.size() - 1], 0.0f);
    }
}

TEST(ConvertRawData2Heatmap, ColourLimitsMoveTheStopsNotTheZAxis) {
    PlotState state = heatmapState();
    auto& z = state.axisLimits().zLimits;
    z.min = 10.0;
    z.max = 20.0;
    z.heatmapColors = {{0.0, 0xFF000000u}, {0.5, 0xFFC86432u}, {1.0, 0xFFFFFFFFu}};
    const HeatMapItemRaw h =
        convertRawData2Heatmap(grid({0, 1, 2, 3}, {0}, {5, 12.5, 15, 30}), state);
    const auto& c = h.patches[0].colors;
    EXPECT_EQ(c[0], 0xFF000000u);   // below the lowest stop
    EXPECT_EQ(c[4], 0xFF643219u);   // the even blend of the first two
    EXPECT_EQ(c[8], 0xFFC86432u);   // on the middle stop
    EXPECT_EQ(c[12], 0xFFFFFFFFu);  // above the highest stop
    EXPECT_EQ(h.zInfo.minVal, 5.0);
    EXPECT_EQ(h.zInfo.maxVal, 30.0);
}

TEST(ConvertRawData2Heatmap, InfiniteColourLimitsAreAutomatic) {
    PlotState state = heatmapState();
    auto& z = state.axisLimits().zLimits;
    z.min = -kInf;
    z.max = kNaN;
    z.heatmapColors = {{0.0, 0xFF000000u}, {1.0, 0xFFFFFFFFu}};
    const HeatMapItemRaw h = convertRawData2Heatmap(grid({0, 1}, {0}, {2, 4}), state);
    EXPECT_EQ(h.patches[0].colors[0], 0xFF000000u);
    EXPECT_EQ(h.patches[0].colors[4], 0xFFFFFFFFu);
}

TEST(ConvertRawData2Heatmap, AllNaNIsBlackOverTheUnitRange) {
    const PlotState state = heatmapState();
    const HeatMapItemRaw h =
        convertRawData2Heatmap(grid({0, 1}, {0, 1}, {kNaN, kNaN, kNaN, kNaN}), state);
    EXPECT_EQ(h.zInfo.minVal, 0.0);
    EXPECT_EQ(h.zInfo.maxVal, 1.0);
    for (std::uint32_t c : h.patches[0].colors) EXPECT_EQ(c, kOpaqueBlack);
    for (double v : h.zHistogram) EXPECT_TRUE(v == 0.0 || std::isnan(v));
}

TEST(ConvertRawData2Heatmap, ConstantValuesWidenByOne) {
    const PlotState state = heatmapState();
    const HeatMapItemRaw h = convertRawData2Heatmap(grid({0, 1}, {0}, {3, 3}), state);
    EXPECT_EQ(h.zInfo.minVal, 2.0);
    EXPECT_EQ(h.zInfo.maxVal, 4.0);
    // The middle of the default stops.
    EXPECT_EQ(h.patches[0].colors[0], 0xFFBC3754u);
    EXPECT_EQ(h.zHistogram[500], 1.0);
}

TEST(ConvertRawData2Heatmap, SingleCoordinatesAndCategories) {
    const PlotState state = heatmapState();
    RawData r = grid({4}, {9}, {1});
    r.xCategories = std::vector<std::string>{"only"};
    const HeatMapItemRaw h = convertRawData2Heatmap(r, state);
    EXPECT_EQ(h.xEdges, (std::vector<double>{3.5, 4.5}));
    EXPECT_EQ(h.yEdges, (std::vector<double>{8.5, 9.5}));
    ASSERT_TRUE(h.xInfo.categories);
    EXPECT_EQ(*h.xInfo.categories, std::vector<std::string>{"only"});
    EXPECT_FALSE(h.yInfo.categories);
    EXPECT_EQ(std::vector<float>(h.patches[0].positions.begin(), h.patches[0].positions.end()),
              (std::vector<float>{0, 1, 1, 1, 0, 0, 1, 0}));
}

TEST(ConvertRawData2Heatmap, ValuesThatDoNotFitFail) {
    const PlotState state = heatmapState();
    RawData flat;
    flat.x = array({0, 1});
    flat.y = array({0, 1});
    flat.values = array({1, 2, 3, 4});
    EXPECT_THROW(convertRawData2Heatmap(flat, state), EngineError);
    RawData wide = grid({0, 1, 2}, {0}, {1, 2, 3});
    wide.x = array({0, 1});
    EXPECT_THROW(convertRawData2Heatmap(wide, state), EngineError);
    RawData noY = grid({0, 1}, {0}, {1, 2});
    noY.y.reset();
    EXPECT_THROW(convertRawData2Heatmap(noY, state), EngineError);
}

TEST(ConvertRawData2Heatmap, RowsBeyondTheYCoordinatesAreNotDrawn) {
    const PlotState state = heatmapState();
    RawData r = grid({0, 1}, {0, 1, 2}, {1, 2, 3, 4, 5, 6});
    r.y = array({0, 1});  // a 2-D spectrum: half the rows have a non-negative frequency
    const HeatMapItemRaw h = convertRawData2Heatmap(r, state);
    EXPECT_EQ(h.patches[0].cellCount(), 4);
    EXPECT_EQ(h.zValues.size(), 6u);
}

TEST(ConvertRawData2Scatter3D, RangesOfTheFirstItem) {
    const PlotState state = heatmapState();
    RawData a;
    a.x = array({1, 2, 3});
    a.y = array({-1, 0, 5});
    a.values = array({7, 7, 7});
    RawData b = a;
    b.x = array({100, 200});
    const Scatter3D s = convertRawData2scatter3D({a, b}, state);
    EXPECT_EQ(s.xInfo.minVal, 1.0);
    EXPECT_EQ(s.xInfo.maxVal, 3.0);
    EXPECT_EQ(s.yInfo.minVal, -1.0);
    EXPECT_EQ(s.yInfo.maxVal, 5.0);
    EXPECT_EQ(s.zInfo.minVal, 6.0);
    EXPECT_EQ(s.zInfo.maxVal, 8.0);
    EXPECT_EQ(s.xInfo.nValues, 0);
    EXPECT_EQ(s.zInfo.nValues, 0);
    EXPECT_THROW(convertRawData2scatter3D({}, state), EngineError);
}

}  // namespace
}  // namespace netcdf4_agent
