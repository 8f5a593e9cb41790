// Heatmaps: cell edges, colour stops and colours, the patch layout and the conversion of 2-D
// data into a heatmap item; the axes of a 3-D scatter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include <quvo/operations.h>

#include "netcdf4_agent/engine/float64_view.h"
#include "netcdf4_agent/engine/heatmap_data.h"
#include "netcdf4_agent/engine/line_data.h"
#include "netcdf4_agent/utility/errors.h"
#include "plot_computation_test_support.h"

namespace netcdf4_agent {
namespace {

using testing::array;
using testing::array2;
using testing::dim;
using testing::variable;

// NaN and the infinities take different paths through the code under test. Both are left out of a
// value range, but a NaN cell gets kNoValueColor and an infinite one kOpaqueBlack. A NaN compares
// unequal even to itself, so an expected NaN needs std::isnan and not EXPECT_EQ.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Inner edges are the midpoints of neighbouring coordinates, and each outer edge lies half of the
// nearest spacing outside. For {0, 1, 3} the midpoints are 0.5 and 2, and the ends are 0 - 0.5 =
// -0.5 and 3 + 1 = 4. A single coordinate has no spacing and is given a cell of width 1. Falling
// coordinates give falling edges.
TEST(ComputeCellEdges, HalfwayAndHalfASpacingOutside) {
    const std::vector<std::pair<std::vector<double>, std::vector<double>>> cases = {
        {{0, 1, 2}, {-0.5, 0.5, 1.5, 2.5}},
        {{7}, {6.5, 7.5}},
        {{0, 1, 3}, {-0.5, 0.5, 2, 4}},
        {{3, 2, 1}, {3.5, 2.5, 1.5, 0.5}},
    };
    // Exact comparison works here because the expected edges are whole numbers or halves, which a
    // double holds without rounding.
    for (const auto& [coords, edges] : cases) EXPECT_EQ(computeCellEdges(coords), edges);
    // The overload that takes an array has to agree with the one that takes a vector.
    EXPECT_EQ(computeCellEdges(array({0, 1, 2})).asTypedList(),
              (std::vector<double>{-0.5, 0.5, 1.5, 2.5}));
    // n coordinates give n + 1 edges, but with no coordinate there is no place to put even one, so
    // empty input is an error and not an empty result.
    EXPECT_THROW(computeCellEdges(std::vector<double>{}), EngineError);
}

// The finite coordinates get the edges they would have if the NaN were absent: {0, 2, 3} gives -1,
// 1, 2.5, 3.5. The NaN cell then starts and ends on one shared edge, here 1, so that edge appears
// twice. The count stays at n + 1, which keeps the edge index in step with the row or column index
// of the values.
TEST(ComputeCellEdges, ANaNCoordinateHasACellOfNoHeightAndLeavesItsNeighboursTheirs) {
    const std::vector<std::pair<std::vector<double>, std::vector<double>>> cases = {
        {{0, kNaN, 2, 3}, {-1, 1, 1, 2.5, 3.5}},  // the others as {0, 2, 3}
        {{kNaN, 1, 2}, {0.5, 0.5, 1.5, 2.5}},
        {{0, 1, kNaN}, {-0.5, 0.5, 1.5, 1.5}},
        {{5, kNaN, kNaN}, {4.5, 5.5, 5.5, 5.5}},
        {{3, kNaN, 2, 1}, {3.5, 2.5, 2.5, 1.5, 0.5}},
    };
    for (const auto& [coords, edges] : cases) EXPECT_EQ(computeCellEdges(coords), edges);
}

TEST(ComputeCellEdges, CoordinatesNearTheLargestDoublesGiveFiniteEdges) {
    constexpr double kMax = std::numeric_limits<double>::max();
    const std::vector<double> e = computeCellEdges(std::vector<double>{-1.7e308, 0, 1.7e308});
    ASSERT_EQ(e.size(), 4u);
    // The midpoint of -1.7e308 and 0. The outer edge would be -1.7e308 - 0.85e308 = -2.55e308,
    // which no double can hold.
    EXPECT_EQ(e[1], -0.85e308);
    EXPECT_EQ(e[2], 0.85e308);
    // Half a spacing beyond the outer ones is beyond the doubles: the outer edges stop at them.
    EXPECT_EQ(e[0], -kMax);
    EXPECT_EQ(e[3], kMax);
    // Both coordinates are finite, but their sum, 3.3e308, is not. A midpoint taken as (a + b) / 2
    // would be infinite, so the halves have to be formed before they are added.
    const std::vector<double> close = computeCellEdges(std::vector<double>{1.6e308, 1.7e308});
    EXPECT_TRUE(std::isfinite(close[0]) && std::isfinite(close[1]) && std::isfinite(close[2]));
    // Halving and adding may round in the last digits, so this check allows a few units in the
    // last place.
    EXPECT_DOUBLE_EQ(close[1], 1.65e308);
}

TEST(GetAxisLimits, ColourRangeRules) {
    // The NaN is skipped, and the result is ordered minimum first, whatever the order of the
    // values.
    EXPECT_EQ(getAxisLimits(array2({1, kNaN, 3, 2}, 2, 2)), std::make_pair(1.0, 3.0));
    EXPECT_EQ(getAxisLimits(array({kNaN, kNaN})), std::make_pair(0.0, 1.0));
    // Infinite values are left out of the range; only when nothing finite is left is it 0 to 1.
    EXPECT_EQ(getAxisLimits(array({-kInf, 1, 3})), std::make_pair(1.0, 3.0));
    EXPECT_EQ(getAxisLimits(array({-kInf, kInf, kNaN})), std::make_pair(0.0, 1.0));
    // Equal values are widened by one on both sides, so the range has a width and a value can be
    // placed within it: 4 lies in the middle of 3 to 5.
    EXPECT_EQ(getAxisLimits(array({4, 4})), std::make_pair(3.0, 5.0));
    // Edges are taken as they are.
    EXPECT_EQ(getAxisLimitsReg(std::vector<double>{2, kNaN, -1}), std::make_pair(-1.0, 2.0));
}

// A stop's position is a fraction of the range: 0.5 over 10 to 20 lands on 15. The pair is passed
// with the upper limit first, as plainMesh passes it too, and fraction 0 still belongs to the
// lower limit. The stops go in unsorted and must come out ascending, since colours are looked up
// between neighbouring stops.
TEST(GenerateColorMaping, StopsMovedOntoTheRangeAndSorted) {
    LimitSelectionWithColorInfo info;
    info.heatmapColors = {{1.0, 0xFF0000FFu}, {0.0, 0xFFFF0000u}, {0.5, 0xFF00FF00u}};
    const std::vector<ValueColorStop> stops = generateColorMaping(info, {20.0, 10.0});
    EXPECT_EQ(stops, (std::vector<ValueColorStop>{
                         {10.0, 0xFFFF0000u}, {15.0, 0xFF00FF00u}, {20.0, 0xFF0000FFu}}));
}

// A finite value outside the stops takes the colour of the nearest end, and one between two stops
// is blended channel by channel, alpha included, with halves rounded up. In the 17.5 case the
// green channel goes from 0x64 to 0xFF, which gives 177.5, then 178 or 0xB2.
TEST(Data2Color, OutsideInsideAndNotFinite) {
    const std::vector<ValueColorStop> stops = {
        {10.0, 0xFF000000u}, {15.0, 0xFFC86432u}, {20.0, 0x00FFFFFFu}};
    EXPECT_EQ(data2color(stops, kNaN), kNoValueColor);
    // Infinity is not treated as a very large value: it gets black and not the colour of the last
    // stop, which 25.0 gets below.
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
    // With no stops there is no end colour to fall back on, so even an ordinary finite value
    // becomes black.
    EXPECT_EQ(data2color({}, 1.0), kOpaqueBlack);
}

// A patch holds up to 16384 cells. 129 x 128 is 16512 cells, so 128 of them go to a second patch
// that is sized for exactly those. The manager is told the total at the start, which lets it size
// the last patch without trimming it afterwards.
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
            // Take what is left, but no more than the room in the current patch, so that
            // cellsInPatch lands exactly on the limit and never jumps over it.
            const std::int64_t n = std::min(left, kMaxCellsPerPatch - m.cellsInPatch);
            m.cellsInPatch += n;
            left -= n;
            // The caller asks for the next patch as soon as one is full, even when no cells are
            // left. For 3 * 16384 cells the last call comes with nothing to place, and the
            // expected sizes show that it must not add an empty fourth patch.
            if (m.cellsInPatch == kMaxCellsPerPatch) m._allocateNextPatch();
        }
        std::vector<std::int64_t> got;
        for (const auto& p : m.patches) got.push_back(p.cellCount());
        EXPECT_EQ(got, sizes);
    }
}

// One item with time on the y axis and frequency on the x axis, in the order of the rows and
// columns that grid() lays out. The units mV and kHz carry a prefix on purpose: the axis checks
// expect V and Hz.
PlotState heatmapState() {
    std::vector<PlotItem> items;
    items.push_back(testing::item("f.nc", "spectrum", variable("spectrum", "Power", "mV"),
                                  {dim("/time", "Time", "s", AxisSelectionType::yAxis),
                                   dim("/freq", "Frequency", "kHz", AxisSelectionType::xAxis)}));
    return PlotState(std::move(items), PlotSettings{});
}

// The values are given row by row: the one for y[i] and x[j] is at i * nx + j. The array's shape
// is therefore ny by nx, the y count first. Swapping the two would still hold the same number of
// values but assign them to the wrong cells.
RawData grid(std::vector<double> x, std::vector<double> y, std::vector<double> values) {
    RawData r;
    const auto nx = static_cast<std::int64_t>(x.size());
    const auto ny = static_cast<std::int64_t>(y.size());
    r.x = array(x);
    r.y = array(y);
    r.values = array2(values, ny, nx);
    return r;
}

// Follows one small grid through the whole conversion: edges, axis ranges, sizes, patch corners,
// colours, indices and the histogram. The grid is not square, with three columns and two rows, so
// that a mix-up of x and y shows.
TEST(ConvertRawData2Heatmap, CellsPositionsColoursAndAxes) {
    PlotState state = heatmapState();
    state.axisLimits().zLimits.heatmapColors = {{0.0, 0xFF000000u}, {1.0, 0xFFFF0000u}};
    // Two y rows of three x values, y increasing.
    const HeatMapItemRaw h =
        convertRawData2Heatmap(grid({0, 1, 2}, {10, 20}, {0, 1, 2, 3, 4, 5}), state, HeatmapCells::vertexPatches);
    EXPECT_EQ(h.xEdges, (std::vector<double>{-0.5, 0.5, 1.5, 2.5}));
    EXPECT_EQ(h.yEdges, (std::vector<double>{5, 15, 25}));
    // The axis ranges come from the cell edges and not from the coordinates, so the outer cells
    // are shown at full width: x runs from -0.5 to 2.5 although the coordinates run from 0 to 2.
    EXPECT_EQ(h.xInfo.minVal, -0.5);
    EXPECT_EQ(h.xInfo.maxVal, 2.5);
    EXPECT_EQ(h.xInfo.nValues, 3);
    EXPECT_EQ(h.yInfo.minVal, 5.0);
    EXPECT_EQ(h.yInfo.maxVal, 25.0);
    EXPECT_EQ(h.yInfo.nValues, 2);
    EXPECT_EQ(h.zInfo.minVal, 0.0);
    EXPECT_EQ(h.zInfo.maxVal, 5.0);
    // For x and y nValues is the number of cells, but for z it is the number of histogram bins,
    // whatever the number of values.
    EXPECT_EQ(h.zInfo.nValues, 1000);
    EXPECT_EQ(h.xInfo.label, "Frequency");
    // The prefix is dropped from the unit, while the edges checked above keep the numbers of the
    // coordinates as given.
    EXPECT_EQ(h.xInfo.unit, "Hz");
    EXPECT_EQ(h.yInfo.label, "Time");
    EXPECT_EQ(h.zInfo.label, "Power");
    EXPECT_EQ(h.zInfo.unit, "V");
    EXPECT_EQ(h.size, (PlotSize{3.0, 2.0}));
    EXPECT_EQ(h.offset, (PlotOffset{0.0, 0.0}));
    EXPECT_EQ(h.zValues, (std::vector<double>{0, 1, 2, 3, 4, 5}));
    EXPECT_FALSE(h.zInfo.infiniteValues);

    ASSERT_EQ(h.patches.size(), 1u);
    const VertexPatchDataRaw& p = h.patches[0];
    // A cell has eight floats, an x and a y for each corner in the order top left, top right,
    // bottom left, bottom right. Positions lie in the unit square with y pointing up, so the first
    // row has the largest y.
    ASSERT_EQ(p.cellCount(), 6);
    // The first y row is on top: between yn[1] = 0.5 and yn[0] = 1.
    const std::vector<float> cell0 = {0.0f, 1.0f, 1.0f / 3.0f, 1.0f, 0.0f, 0.5f, 1.0f / 3.0f, 0.5f};
    // Cell 5 is row 1, column 2: the last third of the width and the lower half of the height. Its
    // floats start at 8 * 5 = 40.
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
    // The second cell owns corners 4 to 7. Its two triangles share the diagonal from 5 to 6, so
    // four corners serve six indices.
    EXPECT_EQ(std::vector<std::uint16_t>(p.indices.begin() + 6, p.indices.begin() + 12),
              (std::vector<std::uint16_t>{4, 5, 6, 5, 6, 7}));

    // The histogram of the colour bar: 1000 bins over 0..5, rescaled by the counts.
    ASSERT_EQ(h.zHistogram.size(), 1000u);
    EXPECT_EQ(*std::max_element(h.zHistogram.begin(), h.zHistogram.end()), 1.0);
    EXPECT_EQ(*std::min_element(h.zHistogram.begin(), h.zHistogram.end()), 0.0);
    // Value v falls into bin 1000 * v / 5, so 0 goes to bin 0 and 1 to bin 200. The maximum would
    // come to bin 1000, one past the end, and is counted in bin 999.
    EXPECT_EQ(h.zHistogram[0], 1.0);
    EXPECT_EQ(h.zHistogram[200], 1.0);
    EXPECT_EQ(h.zHistogram[999], 1.0);
    // Six different values fill six bins with one count each, and rescaling by the largest count
    // makes each of them 1.
    EXPECT_EQ(std::count(h.zHistogram.begin(), h.zHistogram.end(), 1.0), 6);
}

// 128 x 128 cells fill one patch exactly, and one more column makes a second patch of 128 cells.
// The boundary matters because the indices are 16 bits wide.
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
        const HeatMapItemRaw h = convertRawData2Heatmap(grid(x, y, values), state, HeatmapCells::vertexPatches);
        std::vector<std::int64_t> got;
        for (const auto& p : h.patches) got.push_back(p.cellCount());
        EXPECT_EQ(got, sizes);
        const VertexPatchDataRaw& full = h.patches.front();
        // 16384 cells of four corners make 65536 corners, numbered 0 to 65535, which is the
        // highest number a 16-bit index can hold. One more cell in the patch would wrap around to
        // corner 0.
        EXPECT_EQ(full.indices.back(), 65535);
        EXPECT_EQ(full.positions.size(), 8u * 16384u);
        EXPECT_EQ(h.patches.back().indices.size(), 6u * static_cast<std::size_t>(sizes.back()));
        // The last cell of the last patch is the right end of the bottom row.
        const auto& last = h.patches.back().positions;
        // The last two floats are the x and y of the bottom right corner of the last cell, so they
        // must reach the unit square's corner at (1, 0) exactly.
        EXPECT_EQ(last[last.size() - 2], 1.0f);
        EXPECT_EQ(last[last.size() - 1], 0.0f);
    }
}

// The mesh built the plain way, one zero-filled patch after another and cell by cell, to
// hold the conversion's patches against byte for byte.
std::vector<VertexPatchDataRaw> plainMesh(const std::vector<double>& x, const std::vector<double>& y,
                                          const std::vector<double>& values, const PlotState& state) {
    // Scales the edges to the unit interval. The flip puts the first y edge at the top, and it is
    // done in double before narrowing to float: narrowing first could round differently and break
    // the comparison byte for byte.
    const auto normalized = [](const std::vector<double>& edges, bool flipped) {
        const std::vector<double> n = quvo::normalize(array(edges)).asTypedList();
        std::vector<float> out;
        for (const double e : n) out.push_back(static_cast<float>(flipped ? 1.0 - e : e));
        return out;
    };
    const std::vector<float> xn = normalized(computeCellEdges(std::span<const double>(x)), false);
    const std::vector<float> yn = normalized(computeCellEdges(std::span<const double>(y)), true);
    const auto [zMin, zMax] = getLimits(std::span<const double>(values));
    const LimitSelectionWithColorInfo z = currentAxisLimits(state).zLimits;
    // A limit that is not finite means automatic, and the data's own minimum or maximum takes its
    // place. The two ends are decided separately, so one may be fixed while the other follows the
    // data.
    const double colorMin = std::isfinite(z.min) ? z.min : zMin;
    const double colorMax = std::isfinite(z.max) ? z.max : zMax;
    const std::vector<ValueColorStop> stops = generateColorMaping(z, {colorMax, colorMin});
    const auto nx = static_cast<std::int64_t>(x.size());
    const auto ny = static_cast<std::int64_t>(y.size());
    VertexPatchManager manager(nx * ny);
    for (std::int64_t i = 0; i < ny; ++i) {
        for (std::int64_t j = 0; j < nx; ++j) {
            // The reference is taken again for each cell, since _allocateNextPatch may have added
            // a patch after the previous one and the current patch is the last in the list.
            VertexPatchDataRaw& patch = manager.patches.back();
            const auto w = static_cast<std::size_t>(manager.cellsInPatch);
            // There is one edge more than there are cells, so j + 1 and, below, i + 1 stay within
            // the edges even for the last column and row.
            const float l = xn[static_cast<std::size_t>(j)], r = xn[static_cast<std::size_t>(j + 1)];
            const float t = yn[static_cast<std::size_t>(i)], b = yn[static_cast<std::size_t>(i + 1)];
            const float corners[8] = {l, t, r, t, l, b, r, b};
            std::copy(std::begin(corners), std::end(corners), patch.positions.begin() + 8 * w);
            std::fill_n(patch.colors.begin() + 4 * w, 4,
                        data2color(stops, values[static_cast<std::size_t>(i * nx + j)]));
            for (std::size_t k = 0; k < 6; ++k) {
                static constexpr std::uint16_t kPattern[6] = {0, 1, 2, 1, 2, 3};
                // w counts cells within the patch and starts again at 0 in the next one. At the
                // largest w, 16383, the highest index is 4 * 16383 + 3 = 65535, so the cast loses
                // nothing.
                patch.indices[6 * w + k] = static_cast<std::uint16_t>(4 * w + kPattern[k]);
            }
            // The count goes up before the check, so a patch is closed right after its last cell
            // and the next cell starts in a new one at w = 0.
            if (++manager.cellsInPatch == kMaxCellsPerPatch) manager._allocateNextPatch();
        }
    }
    return manager.patches;
}

struct GridValues {
    std::vector<double> x, y, values;
};

// Unevenly spaced coordinates; NaN and infinities among the values.
GridValues testGrid(std::size_t nx, std::size_t ny) {
    GridValues g{std::vector<double>(nx), std::vector<double>(ny), std::vector<double>(nx * ny)};
    // The x spacing grows from cell to cell (0, 1.5, 4, 7.5), while y goes up from -3 in even
    // steps of a quarter. Both keep rising, so the edges are in order and the automatic choice can
    // use a raster.
    for (std::size_t i = 0; i < nx; ++i) g.x[i] = 0.5 * static_cast<double>(i * i) + static_cast<double>(i);
    for (std::size_t i = 0; i < ny; ++i) g.y[i] = -3.0 + 0.25 * static_cast<double>(i);
    for (std::size_t k = 0; k < g.values.size(); ++k) {
        // The sine gives neighbouring cells different values, and the remainder by 11 breaks up
        // its regularity, so that cells written to the wrong place change the colours.
        g.values[k] = std::sin(0.37 * static_cast<double>(k)) * 50.0 + static_cast<double>(k % 11);
        if (k % 97 == 5) g.values[k] = kNaN;
        // The sign follows the parity of k: k = 7 gives +infinity and k = 396 gives -infinity.
        // This line runs after the NaN one, so the infinity wins where both conditions hold.
        if (k % 389 == 7) g.values[k] = (k % 2) ? kInf : -kInf;
    }
    return g;
}

// Compares raw bytes, which also tells 0.0 from -0.0, where a comparison of floats would not. The
// sizes are asserted first because memcmp reads the expected length from both arrays, and a
// shorter one would be read past its end.
void expectSameBytes(const VertexPatchDataRaw& got, const VertexPatchDataRaw& want) {
    ASSERT_EQ(got.positions.size(), want.positions.size());
    ASSERT_EQ(got.colors.size(), want.colors.size());
    ASSERT_EQ(got.indices.size(), want.indices.size());
    EXPECT_EQ(std::memcmp(got.positions.data(), want.positions.data(), want.positions.size() * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(got.colors.data(), want.colors.data(), want.colors.size() * sizeof(std::uint32_t)), 0);
    EXPECT_EQ(std::memcmp(got.indices.data(), want.indices.data(), want.indices.size() * sizeof(std::uint16_t)), 0);
}

// Builds the same grid in both ways and compares patch by patch. The number of patches is asserted
// first, so that the loop doesn't index beyond the converted ones.
void expectPlainBuild(const GridValues& g, const PlotState& state) {
    const std::vector<VertexPatchDataRaw> expected = plainMesh(g.x, g.y, g.values, state);
    const HeatMapItemRaw h = convertRawData2Heatmap(grid(g.x, g.y, g.values), state, HeatmapCells::vertexPatches);
    ASSERT_EQ(h.patches.size(), expected.size());
    for (std::size_t p = 0; p < expected.size(); ++p) {
        SCOPED_TRACE(p);
        expectSameBytes(h.patches[p], expected[p]);
    }
}

// The sizes are chosen around the patch limit: 256 x 128 is 2 * 16384 cells, 2048 x 64 is 8 *
// 16384, and 611 x 251 is 153361 cells, nine full patches and 5905 cells in the tenth. With
// testGrid the larger grids also carry NaN and infinities.
TEST(ConvertRawData2Heatmap, MeshesAreByteForByteThePlainBuild) {
    const PlotState state = heatmapState();
    // One cell, a row, a partial patch, exactly two patches, several patches with an uneven
    // last one, and meshes large enough to share one mapped block: exactly eight patches and
    // ten with an uneven last one; and 33 patches, written by several threads.
    for (const auto& [nx, ny] : std::vector<std::pair<std::size_t, std::size_t>>{
             {1, 1}, {7, 1}, {100, 30}, {256, 128}, {301, 133}, {2048, 64}, {611, 251}, {1031, 517}}) {
        SCOPED_TRACE(std::to_string(nx) + " x " + std::to_string(ny));
        expectPlainBuild(testGrid(nx, ny), state);
    }
}

TEST(ConvertRawData2Heatmap, MeshesAreByteForByteThePlainBuildUnderColourLimits) {
    // Limits inside the data (values below and above the stops), and limits so wide that the
    // stops' span overflows.
    for (const auto& [lo, hi] : std::vector<std::pair<double, double>>{
             {-10.0, 20.0}, {25.0, 25.5}, {-1e308, 1e308}, {-kInf, 5.0}}) {
        SCOPED_TRACE(std::to_string(lo) + " .. " + std::to_string(hi));
        PlotState state = heatmapState();
        auto& z = state.axisLimits().zLimits;
        z.min = lo;
        z.max = hi;
        // Two stops at the same 0.3 make a hard jump in colour and an interval of no width, which
        // a blend must not divide by. The alphas differ too, so a wrong blend of the top byte also
        // shows.
        z.heatmapColors = {{0.0, 0x10FF0000u}, {0.3, 0xFF00FF7Fu}, {0.3, 0x80808080u}, {1.0, 0xFF0000FFu}};
        expectPlainBuild(testGrid(301, 260), state);
    }
}

// A mesh of ten patches lies in one shared block. Copying a patch must take ordinary memory, while
// moving it must carry the block along. The test destroys the result between the two checks, so
// leftover pointers into it would show as wrong bytes.
TEST(ConvertRawData2Heatmap, PatchCopiesAreHeapCopiesThatOutliveTheResult) {
    const PlotState state = heatmapState();
    const GridValues g = testGrid(611, 251);
    const std::vector<VertexPatchDataRaw> expected = plainMesh(g.x, g.y, g.values, state);
    // Held through a pointer so that the whole result can be destroyed in the middle of the test
    // while the copy and the moved patch live on.
    auto h = std::make_unique<HeatMapItemRaw>(convertRawData2Heatmap(grid(g.x, g.y, g.values), state, HeatmapCells::vertexPatches));
    // The large mesh shares one block; a copy owns ordinary memory of its own.
    const std::weak_ptr<PatchStorage> storage = h->patches[0].positions.get_allocator().storage();
    // The handle is a weak one on purpose: a shared one would keep the block alive by itself, and
    // the expiry checks below would test nothing.
    ASSERT_FALSE(storage.expired());
    EXPECT_EQ(h->patches.back().indices.get_allocator().storage(), storage.lock());
    const std::vector<VertexPatchDataRaw> copy = h->patches;
    for (const VertexPatchDataRaw& patch : copy) {
        EXPECT_EQ(patch.positions.get_allocator().storage(), nullptr);
        EXPECT_EQ(patch.colors.get_allocator().storage(), nullptr);
        EXPECT_FALSE(storage.lock()->holds(patch.positions.data()));
    }
    // A patch moved out keeps the block after the rest of the result is gone; the last array
    // that uses the block gives it back.
    VertexPatchDataRaw moved = std::move(h->patches[3]);
    h.reset();
    EXPECT_FALSE(storage.expired());
    ASSERT_EQ(copy.size(), expected.size());
    for (std::size_t p = 0; p < expected.size(); ++p) {
        SCOPED_TRACE(p);
        expectSameBytes(copy[p], expected[p]);
    }
    expectSameBytes(moved, expected[3]);
    // Assigning an empty patch must replace the arrays' allocators as well as their memory. An
    // allocator left behind would still refer to the block and keep it from expiring.
    moved = VertexPatchDataRaw{};
    EXPECT_TRUE(moved.positions.empty());
    EXPECT_TRUE(storage.expired());
    // Copies grow like any array, new elements zero.
    VertexPatchDataRaw grown = copy[0];
    grown.colors.resize(grown.colors.size() + 3);
    EXPECT_EQ(grown.colors.back(), 0u);
    // Three colours were added, so the old last one now sits four from the end. It must have
    // survived the move to larger memory.
    EXPECT_EQ(grown.colors[grown.colors.size() - 4], expected[0].colors.back());
}

// The pages of PatchStorage::kPageBytes that the arrays of patches lie in.
template <class Array>
void addPages(std::set<std::uintptr_t>& pages, const Array& a) {
    // An array without memory lies on no page. Without this return, the end address minus one
    // could wrap around below zero for a null pointer and make the loop run over a huge range.
    if (a.capacity() == 0) return;
    // Measured by capacity and not by size, since an array holds on to its memory beyond the
    // elements in use. The end address is exclusive, so an array that ends exactly on a page
    // boundary does not count the next page.
    const auto from = reinterpret_cast<std::uintptr_t>(a.data());
    const std::uintptr_t to = from + a.capacity() * sizeof(typename Array::value_type);
    for (std::uintptr_t page = from / PatchStorage::kPageBytes; page <= (to - 1) / PatchStorage::kPageBytes; ++page)
        pages.insert(page);
}

// A set, because the end of one array and the start of the next can lie on the same page, which
// must count once to be comparable with livePages().
std::size_t pagesOf(std::span<const VertexPatchDataRaw> patches) {
    std::set<std::uintptr_t> pages;
    for (const VertexPatchDataRaw& p : patches) {
        addPages(pages, p.positions);
        addPages(pages, p.colors);
        addPages(pages, p.indices);
    }
    return pages.size();
}

// A cell takes 8 floats, 4 colours and 6 indices: 32 + 16 + 12 = 60 bytes. A full patch of 16384
// cells is thus 983040 bytes, or 960 KiB, and 64 of them are the 60 MiB named in the test below.
std::size_t patchBytes(const VertexPatchDataRaw& p) {
    return p.positions.size() * sizeof(float) + p.colors.size() * sizeof(std::uint32_t) +
           p.indices.size() * sizeof(std::uint16_t);
}

// Bytes of the storage's block in memory, as the kernel reports them (mincore).
std::size_t residentBytes(const PatchStorage& storage) {
    // This is the system's page size, which need not equal PatchStorage::kPageBytes. The length is
    // rounded up to whole system pages because mincore fills in one byte per page.
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t length = (storage.size() + page - 1) / page * page;
    std::vector<unsigned char> resident(length / page);
    // mincore fails if the address is not on a page boundary, so a result of 0 also shows that the
    // block starts on one. The call does not write to the block; the cast is there because its
    // parameter is not const.
    const int rc = mincore(const_cast<void*>(storage.data()), length, resident.data());
    EXPECT_EQ(rc, 0);
    if (rc != 0) return 0;
    // In each byte only the lowest bit says whether the page is in memory, so the other bits are
    // masked off.
    return page * static_cast<std::size_t>(
                      std::count_if(resident.begin(), resident.end(), [](unsigned char r) { return (r & 1) != 0; }));
}

// Memory has to go back to the system page by page while the block itself stays mapped. Two
// sources are compared after the releases: the storage's own count of live pages and the kernel's
// view of what is resident.
TEST(ConvertRawData2Heatmap, PatchesGiveTheirPagesBackAsTheyAreReleased) {
    const PlotState state = heatmapState();
    const GridValues g = testGrid(2048, 512);  // 64 full patches, 60 MiB in the shared block
    const std::vector<VertexPatchDataRaw> expected = plainMesh(g.x, g.y, g.values, state);
    HeatMapItemRaw h = convertRawData2Heatmap(grid(g.x, g.y, g.values), state, HeatmapCells::vertexPatches);
    ASSERT_EQ(h.patches.size(), 64u);
    // Held by a shared pointer here, so that the storage can still be asked for its pages after
    // the last patch has let go of it.
    const std::shared_ptr<PatchStorage> storage = h.patches[0].positions.get_allocator().storage();
    ASSERT_NE(storage, nullptr);
    const std::size_t all = pagesOf(h.patches);
    EXPECT_GE(all, 30u);
    EXPECT_EQ(storage->livePages(), all);
    std::size_t written = 0;
    for (const VertexPatchDataRaw& p : h.patches) written += patchBytes(p);
    // At least the bytes written must be resident. The count can be higher because it is made in
    // whole pages.
    EXPECT_GE(residentBytes(*storage), written);

    // Released front to back, as the mapper does once it has a patch's mesh, all but one.
    constexpr std::size_t kKept = 40;
    for (std::size_t i = 0; i < h.patches.size(); ++i) {
        if (i == kKept) continue;
        SCOPED_TRACE(i);
        // Replacing a patch by an empty one frees its three arrays. A page can go back only once
        // no array lies on it any more, and neighbouring patches may share one, so the expected
        // number is worked out again from the arrays still there.
        h.patches[i] = VertexPatchDataRaw{};
        EXPECT_EQ(storage->livePages(), pagesOf(h.patches));
    }
    // A span over a single element, so that pagesOf counts the kept patch alone.
    const std::size_t kept = pagesOf(std::span<const VertexPatchDataRaw>(&h.patches[kKept], 1));
    EXPECT_LE(kept, 2u);
    EXPECT_EQ(storage->livePages(), kept);
    const std::size_t resident = residentBytes(*storage);
    EXPECT_GE(resident, patchBytes(h.patches[kKept]));
    EXPECT_LE(resident, kept * PatchStorage::kPageBytes);
    // Giving back the pages around the kept patch must not touch its own: a page released too
    // early would read as zeros here.
    expectSameBytes(h.patches[kKept], expected[kKept]);

    const std::weak_ptr<PatchStorage> block = storage;
    h.patches[kKept] = VertexPatchDataRaw{};
    EXPECT_EQ(storage->livePages(), 0u);
    EXPECT_EQ(residentBytes(*storage), 0u);
    EXPECT_FALSE(block.expired());  // held here, not by a patch
}

// The two threads assign different elements of the vector, so the vector needs no lock. What they
// share is the storage's page count: an odd and an even patch next to each other can lie on one
// page, and whichever is released last must give it back.
TEST(ConvertRawData2Heatmap, PatchesReleasedOnOtherThreadsGiveTheirPagesBack) {
    const PlotState state = heatmapState();
    const GridValues g = testGrid(2048, 256);  // 32 full patches
    auto h = std::make_unique<HeatMapItemRaw>(convertRawData2Heatmap(grid(g.x, g.y, g.values), state, HeatmapCells::vertexPatches));
    ASSERT_EQ(h->patches.size(), 32u);
    const std::weak_ptr<PatchStorage> storage = h->patches[0].positions.get_allocator().storage();
    ASSERT_FALSE(storage.expired());
    // Two threads release the odd and the even patches at once; the first one stays.
    std::thread odd([&] {
        for (std::size_t i = 1; i < h->patches.size(); i += 2) h->patches[i] = VertexPatchDataRaw{};
    });
    std::thread even([&] {
        for (std::size_t i = 2; i < h->patches.size(); i += 2) h->patches[i] = VertexPatchDataRaw{};
    });
    odd.join();
    even.join();
    const std::size_t kept = pagesOf(std::span<const VertexPatchDataRaw>(h->patches.data(), 1));
    // Both threads have been joined, so the count is settled. A lost update would leave it too
    // high, with pages still resident that no array uses.
    EXPECT_EQ(storage.lock()->livePages(), kept);
    EXPECT_LE(residentBytes(*storage.lock()), kept * PatchStorage::kPageBytes);
    h.reset();
    EXPECT_TRUE(storage.expired());
}

// Fresh pages of a mapped block are zero, but memory that has been written and is used again is
// not. New elements must therefore be written as zeros and not taken for zeros because they lie in
// the block.
TEST(ConvertRawData2Heatmap, ArraysOfTheBlockThatGrowLaterGetZeros) {
    const PlotState state = heatmapState();
    const GridValues g = testGrid(611, 251);
    HeatMapItemRaw h = convertRawData2Heatmap(grid(g.x, g.y, g.values), state, HeatmapCells::vertexPatches);
    const std::shared_ptr<PatchStorage> storage = h.patches[0].positions.get_allocator().storage();
    ASSERT_NE(storage, nullptr);
    // Emptied and grown again within its own memory, which holds the colours written before.
    VertexPatchDataRaw& p = h.patches[2];
    const std::size_t n = p.colors.size();
    // Makes sure that some colours are not zero beforehand. Otherwise the final count would come
    // out right even if nothing had been cleared.
    ASSERT_NE(std::count(p.colors.begin(), p.colors.end(), 0u), static_cast<std::ptrdiff_t>(n));
    const std::uint32_t* before = p.colors.data();
    // Clearing keeps the capacity, so the resize goes back to the same address, as the pointer
    // check confirms, and meets the old colours there.
    p.colors.clear();
    p.colors.resize(n);
    EXPECT_EQ(p.colors.data(), before);
    EXPECT_TRUE(storage->holds(p.colors.data()));
    EXPECT_EQ(std::count(p.colors.begin(), p.colors.end(), 0u), static_cast<std::ptrdiff_t>(n));
    // An array taken from the block's spare room after the conversion.
    PatchArray<std::uint32_t> spare{PatchAllocator<std::uint32_t>(storage)};
    spare.resize(16);
    ASSERT_TRUE(storage->holds(spare.data()));
    // Fills the array with set bits, so that the zeros found after the second resize must have
    // been written by it.
    std::fill(spare.begin(), spare.end(), 0xFFFFFFFFu);
    spare.clear();
    spare.resize(16);
    EXPECT_EQ(std::count(spare.begin(), spare.end(), 0u), 16);
    // Grown beyond its memory, onto the heap.
    const std::size_t m = p.positions.size();
    // Eight more floats are a whole cell's worth and more than the capacity, so the array has to
    // move. The elements it adds must be zero in the new memory as well.
    p.positions.resize(m + 8);
    EXPECT_EQ(std::count(p.positions.begin() + static_cast<std::ptrdiff_t>(m), p.positions.end(), 0.0f), 8);
}

// A moved-from allocator must keep its value, as the standard asks of allocators, so a is
// deliberately read after the moves. If it lost its storage, a moved-from array would no longer
// compare equal to the one that took its memory.
TEST(ConvertRawData2Heatmap, MovedAllocatorsAndArraysKeepTheirStorage) {
    const PlotState state = heatmapState();
    const GridValues g = testGrid(611, 251);
    HeatMapItemRaw h = convertRawData2Heatmap(grid(g.x, g.y, g.values), state, HeatmapCells::vertexPatches);
    const std::shared_ptr<PatchStorage> storage = h.patches[0].positions.get_allocator().storage();
    ASSERT_NE(storage, nullptr);
    PatchAllocator<float> a(storage);
    const PatchAllocator<float> b(std::move(a));
    EXPECT_EQ(a.storage(), storage);
    EXPECT_TRUE(a == b);
    PatchAllocator<float> c;
    c = std::move(a);
    EXPECT_EQ(a.storage(), storage);
    EXPECT_TRUE(a == c);
    // An array moved out takes the memory; the emptied one still allocates from the block.
    const PatchArray<float> moved = std::move(h.patches[1].positions);
    EXPECT_TRUE(storage->holds(moved.data()));
    EXPECT_EQ(h.patches[1].positions.get_allocator().storage(), storage);
    // Equal allocators mean that memory taken through one may be given back through the other.
    EXPECT_TRUE(h.patches[1].positions.get_allocator() == moved.get_allocator());
}

// Copying to a new patch goes to the heap, but copying into an existing one must reuse its memory
// and keep its allocator. Patches 4 and 5 are both full, so the target's capacity is enough and
// its address must not change.
TEST(ConvertRawData2Heatmap, CopiesAssignedIntoTheBlockStayInIt) {
    const PlotState state = heatmapState();
    const GridValues g = testGrid(611, 251);
    HeatMapItemRaw h = convertRawData2Heatmap(grid(g.x, g.y, g.values), state, HeatmapCells::vertexPatches);
    const std::shared_ptr<PatchStorage> storage = h.patches[0].positions.get_allocator().storage();
    ASSERT_NE(storage, nullptr);
    const VertexPatchDataRaw source = h.patches[5];
    ASSERT_FALSE(storage->holds(source.positions.data()));
    VertexPatchDataRaw& target = h.patches[4];
    const float* before = target.positions.data();
    target = source;
    EXPECT_EQ(target.positions.data(), before);
    EXPECT_TRUE(storage->holds(target.colors.data()));
    EXPECT_EQ(target.positions.get_allocator().storage(), storage);
    expectSameBytes(target, source);
}

TEST(ConvertRawData2Heatmap, ColourLimitsMoveTheStopsNotTheZAxis) {
    PlotState state = heatmapState();
    auto& z = state.axisLimits().zLimits;
    // With limits of 10 and 20 the stops fall on 10, 15 and 20. The four values test both
    // outsides, a blend and an exact hit: 12.5 is halfway between the first two stops. The z axis
    // keeps the data's range of 5 to 30, so limits set for the colours do not cut it.
    z.min = 10.0;
    z.max = 20.0;
    z.heatmapColors = {{0.0, 0xFF000000u}, {0.5, 0xFFC86432u}, {1.0, 0xFFFFFFFFu}};
    const HeatMapItemRaw h =
        convertRawData2Heatmap(grid({0, 1, 2, 3}, {0}, {5, 12.5, 15, 30}), state, HeatmapCells::vertexPatches);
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
    // One limit is infinite and the other NaN, and both fall back to the data. The stops then span
    // 2 to 4, so the two values take exactly the first and the last colour.
    z.min = -kInf;
    z.max = kNaN;
    z.heatmapColors = {{0.0, 0xFF000000u}, {1.0, 0xFFFFFFFFu}};
    const HeatMapItemRaw h = convertRawData2Heatmap(grid({0, 1}, {0}, {2, 4}), state, HeatmapCells::vertexPatches);
    EXPECT_EQ(h.patches[0].colors[0], 0xFF000000u);
    EXPECT_EQ(h.patches[0].colors[4], 0xFFFFFFFFu);
}

TEST(ConvertRawData2Heatmap, AllNaNHasNoColourOverTheUnitRange) {
    const PlotState state = heatmapState();
    const HeatMapItemRaw h =
        convertRawData2Heatmap(grid({0, 1}, {0, 1}, {kNaN, kNaN, kNaN, kNaN}), state, HeatmapCells::vertexPatches);
    EXPECT_EQ(h.zInfo.minVal, 0.0);
    EXPECT_EQ(h.zInfo.maxVal, 1.0);
    for (std::uint32_t c : h.patches[0].colors) EXPECT_EQ(c, kNoValueColor);
    // No value is counted, so the bins are all empty. Rescaling by a largest count of zero may
    // give NaN, and either result is accepted.
    for (double v : h.zHistogram) EXPECT_TRUE(v == 0.0 || std::isnan(v));
}

// The usual colour maps start at black: a missing value drawn black reads as the lowest one.
TEST(ConvertRawData2Heatmap, NaNAndMaskedCellsAreDrawnApartFromTheLowestColour) {
    const PlotState state = heatmapState();  // the initial stops, from 0xFF000004
    const std::uint32_t lowest = initialColorStops().front().color;
    // 2 x 3: the minimum, NaN (a masked fill value reads as NaN), the maximum, and between.
    const RawData r = grid({0, 1, 2}, {0, 1}, {0, kNaN, 10, 5, 0, kNaN});
    // The same grid is drawn in both forms. A raster has one colour per cell and a patch has four
    // equal ones, one per corner, so every fourth is taken to get the same list of six.
    for (const HeatmapCells cells : {HeatmapCells::automatic, HeatmapCells::vertexPatches}) {
        const HeatMapItemRaw h = convertRawData2Heatmap(r, state, cells);
        std::vector<std::uint32_t> colors;
        if (h.cellRaster) {
            colors = h.cellRaster->colors;
            // The levels mirror the colours: a NaN has a level of its own, the minimum is on level
            // 0 and the maximum on kLevelTop. A missing value can thus be told from the lowest one
            // by its level alone.
            EXPECT_EQ(h.cellRaster->levels[1], CellRaster::kLevelNoValue);
            EXPECT_EQ(h.cellRaster->levels[0], 0);
            EXPECT_EQ(h.cellRaster->levels[2], CellRaster::kLevelTop);
        } else {
            for (const VertexPatchDataRaw& p : h.patches)
                for (std::size_t k = 0; k < p.colors.size(); k += 4) colors.push_back(p.colors[k]);
        }
        ASSERT_EQ(colors.size(), 6u);
        EXPECT_EQ(colors[0], lowest);
        EXPECT_EQ(colors[4], lowest);
        for (const std::size_t nan : {std::size_t{1}, std::size_t{5}}) {
            EXPECT_NE(colors[nan], lowest);
            // The top byte is alpha, and zero means fully transparent.
            EXPECT_EQ(colors[nan] >> 24, 0u) << "a cell without a value lets the background show";
        }
    }
}

// Values from -1.7e308 to 1.7e308 span more than the largest double: the stops, the colours
// and the levels are placed in halves, so the image keeps its colours.
TEST(ConvertRawData2Heatmap, ValuesOverTheWholeDoubleRangeTakeTheirColours) {
    const PlotState state = heatmapState();
    const std::size_t nx = 50, ny = 60;
    std::vector<double> x(nx), y(ny), values(nx * ny);
    for (std::size_t j = 0; j < nx; ++j) x[j] = static_cast<double>(j);
    for (std::size_t i = 0; i < ny; ++i) y[i] = static_cast<double>(i);
    // Denser towards the low end (t squared), so that the colour bar's histogram is no flat one.
    for (std::size_t k = 0; k < values.size(); ++k) {
        const double t = static_cast<double>(k) / static_cast<double>(values.size() - 1);
        // Computed at half size and then doubled, because the full span of 3.4e308 is not a
        // double. At t = 0 this gives 2 * -0.85e308 = -1.7e308, and at t = 1 it gives 2 * 0.85e308
        // = 1.7e308.
        values[k] = 2 * (-0.85e308 + t * t * 1.7e308);
    }
    // Sets the maximum exactly, since rounding in the formula could leave it slightly off and the
    // last stop is compared with 1.7e308 for equality.
    values.back() = 1.7e308;
    for (const double v : values) ASSERT_TRUE(std::isfinite(v));
    for (const HeatmapCells cells : {HeatmapCells::automatic, HeatmapCells::vertexPatches}) {
        const HeatMapItemRaw h = convertRawData2Heatmap(grid(x, y, values), state, cells);
        EXPECT_FALSE(h.zInfo.infiniteValues);
        for (const ValueColorStop& stop : h.cellColoring.stops) EXPECT_TRUE(std::isfinite(stop.value));
        EXPECT_EQ(h.cellColoring.stops.front().value, -1.7e308);
        EXPECT_EQ(h.cellColoring.stops.back().value, 1.7e308);
        std::set<std::uint32_t> distinct;
        if (h.cellRaster) {
            distinct.insert(h.cellRaster->colors.begin(), h.cellRaster->colors.end());
            const std::set<std::uint16_t> levels(h.cellRaster->levels.begin(), h.cellRaster->levels.end());
            // If the span overflowed, the levels would collapse onto a few values. At least 1500
            // different levels among the 3000 cells show that they are spread out.
            EXPECT_GE(levels.size(), nx * ny / 2);
        } else {
            for (const VertexPatchDataRaw& p : h.patches) distinct.insert(p.colors.begin(), p.colors.end());
        }
        EXPECT_GE(distinct.size(), 50u);
        // The colour bar's histogram is spread over its bins as well, densest at the low end.
        ASSERT_EQ(h.zHistogram.size(), 1000u);
        for (const double v : h.zHistogram) EXPECT_TRUE(std::isfinite(v));
        EXPECT_EQ(h.zHistogram.front(), 1.0);
        EXPECT_LT(h.zHistogram.back(), 0.5);
        EXPECT_GE(std::count_if(h.zHistogram.begin(), h.zHistogram.end(), [](double v) { return v > 0; }), 100);
    }
}

// {0, NaN, 2, 3} is treated as {0, 2, 3}, which gives the edges -1, 1, 1, 2.5, 3.5. The repeated
// edge still counts as in order, so the automatic choice makes a raster, and the axis runs from -1
// to 3.5.
TEST(ConvertRawData2Heatmap, ANaNInACoordinateHidesOnlyItsOwnRow) {
    const PlotState state = heatmapState();
    // Four rows, the second without a time: rows 0, 2 and 3 keep their cells.
    const HeatMapItemRaw h =
        convertRawData2Heatmap(grid({0, 1}, {0, kNaN, 2, 3}, {1, 2, 3, 4, 5, 6, 7, 8}), state);
    ASSERT_TRUE(h.cellRaster);
    const CellRaster& r = *h.cellRaster;
    ASSERT_EQ(r.rows, 4u);
    for (float edge : r.ys) EXPECT_TRUE(std::isfinite(edge));
    EXPECT_EQ(r.ys[1], r.ys[2]) << "the row without a coordinate has no height";
    for (const std::size_t row : {std::size_t{0}, std::size_t{2}, std::size_t{3}})
        EXPECT_NE(r.ys[row], r.ys[row + 1]) << row;
    EXPECT_EQ(h.yInfo.minVal, -1.0);
    EXPECT_EQ(h.yInfo.maxVal, 3.5);
    // The same for the x axis, drawn by patches.
    const HeatMapItemRaw p =
        convertRawData2Heatmap(grid({0, kNaN, 2}, {0}, {1, 2, 3}), state, HeatmapCells::vertexPatches);
    ASSERT_EQ(p.patches.size(), 1u);
    // A cell starts at 8 times its number, with its left x at +0 and its right x at +2. Column 1
    // has the NaN, so its two are equal, while columns 0 and 2 keep a width.
    const float* pos = p.patches[0].positions.data();
    EXPECT_EQ(pos[8 + 0], pos[8 + 2]) << "the column without a coordinate has no width";
    EXPECT_LT(pos[0], pos[2]);
    EXPECT_LT(pos[16 + 0], pos[16 + 2]);
    for (std::size_t k = 0; k < p.patches[0].positions.size(); ++k) EXPECT_TRUE(std::isfinite(p.patches[0].positions[k]));
}

// The range 3 to 3 becomes 2 to 4, so the value sits in the middle: the middle colour of the
// stops, and bin 1000 * (3 - 2) / 2 = 500 of the histogram.
TEST(ConvertRawData2Heatmap, ConstantValuesWidenByOne) {
    const PlotState state = heatmapState();
    const HeatMapItemRaw h = convertRawData2Heatmap(grid({0, 1}, {0}, {3, 3}), state, HeatmapCells::vertexPatches);
    EXPECT_EQ(h.zInfo.minVal, 2.0);
    EXPECT_EQ(h.zInfo.maxVal, 4.0);
    // The middle of the default stops.
    EXPECT_EQ(h.patches[0].colors[0], 0xFFBC3754u);
    EXPECT_EQ(h.zHistogram[500], 1.0);
}

// With one coordinate per axis the single cell has width 1 around it and fills the whole unit
// square. Categories given for x must appear on the x axis and leave y without any.
TEST(ConvertRawData2Heatmap, SingleCoordinatesAndCategories) {
    const PlotState state = heatmapState();
    RawData r = grid({4}, {9}, {1});
    r.xCategories = std::vector<std::string>{"only"};
    const HeatMapItemRaw h = convertRawData2Heatmap(r, state, HeatmapCells::vertexPatches);
    EXPECT_EQ(h.xEdges, (std::vector<double>{3.5, 4.5}));
    EXPECT_EQ(h.yEdges, (std::vector<double>{8.5, 9.5}));
    ASSERT_TRUE(h.xInfo.categories);
    EXPECT_EQ(*h.xInfo.categories, std::vector<std::string>{"only"});
    EXPECT_FALSE(h.yInfo.categories);
    EXPECT_EQ(std::vector<float>(h.patches[0].positions.begin(), h.patches[0].positions.end()),
              (std::vector<float>{0, 1, 1, 1, 0, 0, 1, 0}));
}

// Three inputs that cannot be laid out as cells: values with one dimension instead of two, fewer x
// coordinates than columns, and no y at all. Each must throw an EngineError instead of reading
// past an array.
TEST(ConvertRawData2Heatmap, ValuesThatDoNotFitFail) {
    const PlotState state = heatmapState();
    RawData flat;
    flat.x = array({0, 1});
    flat.y = array({0, 1});
    flat.values = array({1, 2, 3, 4});
    EXPECT_THROW(convertRawData2Heatmap(flat, state, HeatmapCells::vertexPatches), EngineError);
    RawData wide = grid({0, 1, 2}, {0}, {1, 2, 3});
    wide.x = array({0, 1});
    EXPECT_THROW(convertRawData2Heatmap(wide, state, HeatmapCells::vertexPatches), EngineError);
    RawData noY = grid({0, 1}, {0}, {1, 2});
    noY.y.reset();
    EXPECT_THROW(convertRawData2Heatmap(noY, state, HeatmapCells::vertexPatches), EngineError);
}

// Unlike a wrong number of columns, surplus rows are allowed: values are stored row by row, so the
// first rows can be used without moving anything. Two y coordinates give 2 x 2 cells, while
// zValues still holds the full six values.
TEST(ConvertRawData2Heatmap, RowsBeyondTheYCoordinatesAreNotDrawn) {
    const PlotState state = heatmapState();
    RawData r = grid({0, 1}, {0, 1, 2}, {1, 2, 3, 4, 5, 6});
    r.y = array({0, 1});  // a 2-D spectrum: half the rows have a non-negative frequency
    const HeatMapItemRaw h = convertRawData2Heatmap(r, state, HeatmapCells::vertexPatches);
    EXPECT_EQ(h.patches[0].cellCount(), 4);
    EXPECT_EQ(h.zValues.size(), 6u);
}

// The raster of an ordered grid holds what the patches of the same grid hold: the cell edges
// of the first row and column, and each cell's colour (premultiplied).
void expectRasterOfPatches(const CellRaster& r, const std::vector<VertexPatchDataRaw>& patches, std::size_t nx,
                           std::size_t ny) {
    // The sizes are asserted before the loop, since the indices into xs, ys and colors are worked
    // out from nx and ny.
    ASSERT_EQ(r.columns, nx);
    ASSERT_EQ(r.rows, ny);
    ASSERT_EQ(r.colors.size(), nx * ny);
    std::size_t cell = 0;
    for (const VertexPatchDataRaw& p : patches) {
        for (std::int64_t w = 0; w < p.cellCount(); ++w, ++cell) {
            // The cell number runs on across patches while w starts again in each, so row and
            // column come from cell and the position within the patch from w.
            const std::size_t i = cell / nx, j = cell % nx;
            const float* pos = p.positions.data() + 8 * w;
            EXPECT_EQ(r.xs[j], pos[0]) << cell;
            EXPECT_EQ(r.xs[j + 1], pos[2]) << cell;
            EXPECT_EQ(r.ys[i], pos[1]) << cell;
            EXPECT_EQ(r.ys[i + 1], pos[5]) << cell;
            EXPECT_EQ(r.colors[cell], premultipliedArgb(p.colors[4 * static_cast<std::size_t>(w)])) << cell;
        }
    }
    // Confirms that the patches held exactly one cell for each cell of the grid, so that no part
    // of the raster went unchecked.
    EXPECT_EQ(cell, nx * ny);
}

// An ordered grid needs just one list of x edges and one of y edges, so the raster replaces the
// patches and is not made in addition to them. The patches built from the same input serve as the
// reference.
TEST(HeatmapRaster, OrderedGridsCarryTheRasterAloneWithThePatchesCells) {
    PlotState state = heatmapState();
    // See-through stops, so that premultiplying is seen.
    state.axisLimits().zLimits.heatmapColors = {{0.0, 0x80FF0000u}, {0.5, 0xFF00FF00u}, {1.0, 0x400000FFu}};
    struct Case {
        const char* what;
        std::vector<double> x, y, values;
    };
    const std::vector<Case> cases = {
        {"even", {0, 1, 2}, {10, 20}, {0, 1, 2, 3, 4, 5}},
        {"uneven, y falling", {0, 1, 3, 7}, {5, 3, 2}, {1, 9, 2, 8, 3, 7, 4, 6, 5, 5, 6, 4}},
        {"NaN and infinity", {0, 1}, {0, 1}, {kNaN, 1, kInf, 2}},
        {"one cell", {4}, {2}, {3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RawData raw = grid(c.x, c.y, c.values);
        const HeatMapItemRaw h = convertRawData2Heatmap(raw, state);
        EXPECT_TRUE(h.patches.empty());
        ASSERT_TRUE(h.cellRaster);
        const HeatMapItemRaw meshes = convertRawData2Heatmap(raw, state, HeatmapCells::vertexPatches);
        EXPECT_FALSE(meshes.cellRaster);
        expectRasterOfPatches(*h.cellRaster, meshes.patches, c.x.size(), c.y.size());
        // Everything else is the same result; the values are the input's, not a copy.
        EXPECT_EQ(h.xEdges, meshes.xEdges);
        EXPECT_EQ(h.zInfo, meshes.zInfo);
        EXPECT_EQ(h.zHistogram, meshes.zHistogram);
        // The same address and not just the same values: the result refers to the input's memory,
        // so a large grid is not held twice.
        EXPECT_EQ(h.zValues.data(), Float64View(*raw.values).data());
    }
    // Edges that turn back (x 0, 3, 1) are drawn from patches, as before.
    const HeatMapItemRaw unordered = convertRawData2Heatmap(grid({0, 3, 1}, {0, 1}, {1, 2, 3, 4, 5, 6}), state);
    // The midpoints of 0, 3, 1 are 1.5 and 2, and the last edge is 1 - 1 = 0. The edges -1.5, 1.5,
    // 2, 0 thus turn back, and cells that overlap like this cannot be described by ordered edges.
    EXPECT_FALSE(unordered.cellRaster);
    ASSERT_EQ(unordered.patches.size(), 1u);
    EXPECT_EQ(unordered.patches[0].cellCount(), 6);
}

TEST(HeatmapRaster, ReductionFactorKeepsTheCellsWithinTheBudget) {
    struct Case {
        std::int64_t nx, ny, budget, factor;
    };
    // The factor joins blocks of f x f cells, with short blocks at the end counted as whole ones.
    // For 40 x 30 and a budget of 100, a factor of 3 gives 14 * 10 = 140 cells, too many, and 4
    // gives 10 * 8 = 80. A budget of 0 is treated as one cell.
    for (const Case& c : std::vector<Case>{{10, 10, 100, 1},
                                           {11, 10, 100, 2},
                                           {40, 30, 100, 4},
                                           {100000000, 1, kHeatmapCellBudget, 12},
                                           {4000, 4000, kHeatmapCellBudget, 2},
                                           {7000, 7000, kHeatmapCellBudget, 3},
                                           {5, 5, 0, 5}}) {
        SCOPED_TRACE(std::to_string(c.nx) + " x " + std::to_string(c.ny));
        const std::int64_t f = heatmapReduction(c.nx, c.ny, c.budget);
        EXPECT_EQ(f, c.factor);
        EXPECT_LE(((c.nx + f - 1) / f) * ((c.ny + f - 1) / f), std::max<std::int64_t>(c.budget, 1));
    }
}

// A block takes the colour of the value that stands out most and not of an average, in which a
// single hot cell would fade among fifteen zeros. The finite values run from -1000 to 1000, so the
// zeros lie on the middle stop and either extreme stands out against them.
TEST(HeatmapRaster, ReducedCellsShowTheirMostExtremeValue) {
    PlotState state = heatmapState();
    const std::uint32_t low = 0xFF0000FFu, mid = 0xFF00FF00u, high = 0xFFFF0000u;
    state.axisLimits().zLimits.heatmapColors = {{0.0, low}, {0.5, mid}, {1.0, high}};
    const std::size_t nx = 40, ny = 30;
    std::vector<double> x(nx), y(ny), values(nx * ny, 0.0);
    for (std::size_t j = 0; j < nx; ++j) x[j] = static_cast<double>(j);
    for (std::size_t i = 0; i < ny; ++i) y[i] = static_cast<double>(i);
    values[nx * 17 + 23] = 1000;   // one hot cell
    values[nx * 3 + 5] = -1000;    // one cold cell
    values[nx * 29 + 39] = kInf;   // the last cell, in the short last block
    values[nx * 9 + 0] = kNaN;     // NaN beside zeros counts for nothing
    // A budget of 100 leads to a factor of 4: ten columns, and eight rows of which the last joins
    // just two, since 30 = 7 * 4 + 2.
    const HeatMapItemRaw h = convertRawData2Heatmap(grid(x, y, values), state, HeatmapCells::automatic, 100);
    ASSERT_TRUE(h.cellRaster);
    const CellRaster& r = *h.cellRaster;
    ASSERT_EQ(r.columns, 10u);
    ASSERT_EQ(r.rows, 8u);
    EXPECT_EQ(h.size, (PlotSize{40.0, 30.0}));  // the data's own size, and its values whole
    EXPECT_EQ(h.zValues.size(), nx * ny);
    EXPECT_TRUE(h.zInfo.infiniteValues);
    for (std::size_t i = 0; i < r.rows; ++i) {
        for (std::size_t j = 0; j < r.columns; ++j) {
            std::uint32_t want = mid;
            // Row 17 and column 23 fall into block row 4 and block column 5 by integer division.
            if (i == 17 / 4 && j == 23 / 4) want = high;
            if (i == 3 / 4 && j == 5 / 4) want = low;
            if (i == 7 && j == 9) want = kOpaqueBlack;  // infinity
            EXPECT_EQ(r.colors[r.columns * i + j], want) << i << ", " << j;
        }
    }
    // The reduced edges are every fourth edge of the full grid, its outer edges kept.
    const HeatMapItemRaw full = convertRawData2Heatmap(grid(x, y, values), state);
    ASSERT_TRUE(full.cellRaster);
    for (std::size_t j = 0; j < r.columns; ++j) EXPECT_EQ(r.xs[j], full.cellRaster->xs[4 * j]);
    EXPECT_EQ(r.xs.back(), full.cellRaster->xs.back());
    for (std::size_t i = 0; i < r.rows; ++i) EXPECT_EQ(r.ys[i], full.cellRaster->ys[4 * i]);
    // 30 is not a multiple of 4, so the last reduced edge is not one of the every-fourth edges and
    // has to be taken from the end of the full grid. Without it the image would stop short.
    EXPECT_EQ(r.ys.back(), full.cellRaster->ys.back());
}

// The item as the view holds it, without its meshes.
HeatMapItem viewItem(const HeatMapItemRaw& raw) {
    // Copies what heatmapRegionRaster needs to work from the item alone: the whole values, the
    // edges and the colouring. The raster is copied into shared ownership, so the item does not
    // depend on raw for it.
    HeatMapItem item;
    item.size = raw.size;
    item.zValues = raw.zValues;
    item.xEdges = raw.xEdges;
    item.yEdges = raw.yEdges;
    item.cellColoring = raw.cellColoring;
    if (raw.cellRaster) item.cellRaster = std::make_shared<const CellRaster>(*raw.cellRaster);
    return item;
}

// A part of a reduced grid made again finer holds the very cells (blocks, extremes, colours,
// levels, edges) that the whole grid's raster holds at that reduction, and every cell that
// reaches into the part.
TEST(HeatmapRaster, APartOfAReducedGridIsMadeFinerWithTheWholeGridsBlocks) {
    const PlotState state = heatmapState();
    const std::size_t nx = 90, ny = 70;
    const GridValues g = testGrid(nx, ny);
    const HeatMapItemRaw coarse = convertRawData2Heatmap(grid(g.x, g.y, g.values), state, HeatmapCells::automatic, 200);
    ASSERT_TRUE(coarse.cellRaster);
    // 90 x 70 cells at a budget of 200: a factor of 5 would give 18 * 14 = 252 cells, and 6 gives
    // 15 * 12 = 180.
    ASSERT_EQ(coarse.cellRaster->reduction, 6);
    EXPECT_EQ(coarse.cellRaster->cellBudget, 200);
    const HeatMapItem item = viewItem(coarse);
    struct Case {
        UnitRegion region;
        std::int64_t budget;
    };
    const Case cases[] = {
        {{0.40, 0.50, 0.45, 0.55}, 200},    // a few cells: each its own
        {{0.10, 0.20, 0.70, 0.80}, 300},    // many: reduced, less than the whole
        {{0.80, 0.85, 1.00, 1.00}, 60},     // the far corner, its short blocks
        {{0.00, 0.00, 1.00, 1.00}, 200},    // all of it: the whole raster again
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.region.left);
        const auto part = heatmapRegionRaster(item, c.region, c.budget);
        ASSERT_TRUE(part);
        const std::int64_t f = part->reduction;
        EXPECT_LE(static_cast<std::int64_t>(part->columns * part->rows), c.budget);
        // A part has to start on a multiple of its factor. Otherwise its blocks would group other
        // cells than those of the whole grid, and the extremes, and so the colours, would change
        // as the part moves.
        EXPECT_EQ(part->firstRow % static_cast<std::size_t>(f), 0u);
        EXPECT_EQ(part->firstColumn % static_cast<std::size_t>(f), 0u);
        // The whole grid's raster at the same reduction.
        const std::int64_t wholeBudget = static_cast<std::int64_t>(((nx + f - 1) / f) * ((ny + f - 1) / f));
        // The budget is set to the number of cells that factor f leaves of the whole grid, so that
        // the conversion arrives at the same factor. The next assertion makes sure of it before
        // the blocks are compared.
        const HeatMapItemRaw whole =
            convertRawData2Heatmap(grid(g.x, g.y, g.values), state, HeatmapCells::automatic, wholeBudget);
        ASSERT_EQ(whole.cellRaster->reduction, f);
        const CellRaster& w = *whole.cellRaster;
        // firstRow and firstColumn count cells of the full grid. Dividing by the factor turns them
        // into block numbers of the whole raster.
        const std::size_t i0 = part->firstRow / static_cast<std::size_t>(f);
        const std::size_t j0 = part->firstColumn / static_cast<std::size_t>(f);
        ASSERT_LE(i0 + part->rows, w.rows);
        ASSERT_LE(j0 + part->columns, w.columns);
        for (std::size_t i = 0; i < part->rows; ++i)
            for (std::size_t j = 0; j < part->columns; ++j) {
                ASSERT_EQ(part->colors[part->columns * i + j], w.colors[w.columns * (i0 + i) + j0 + j]) << i << ", " << j;
                ASSERT_EQ(part->levels[part->columns * i + j], w.levels[w.columns * (i0 + i) + j0 + j]) << i << ", " << j;
            }
        for (std::size_t j = 0; j <= part->columns; ++j) EXPECT_EQ(part->xs[j], w.xs[j0 + j]);
        for (std::size_t i = 0; i <= part->rows; ++i) EXPECT_EQ(part->ys[i], w.ys[i0 + i]);
        // It reaches over the whole region (edges in the unit square; y runs top down).
        EXPECT_LE(part->xs.front(), c.region.left);
        EXPECT_GE(part->xs.back(), c.region.right);
        EXPECT_LE(std::min(part->ys.front(), part->ys.back()), c.region.top);
        EXPECT_GE(std::max(part->ys.front(), part->ys.back()), c.region.bottom);
        // The full unit square at the first budget must reproduce the first raster in every field.
        // The smaller regions have fewer cells to share out, so their factor must come out below
        // the 6 of the whole.
        if (c.region == UnitRegion{}) EXPECT_EQ(*part, *coarse.cellRaster);
        else EXPECT_LT(f, 6);
    }
    // A region outside the unit square touches no cell and yields no raster, which a caller has to
    // check for before using the result.
    EXPECT_FALSE(heatmapRegionRaster(item, {1.5, 1.5, 2.0, 2.0}, 200)) << "no cell there";
}

// Unordered edges rule out the raster, and 2049 * 2048 = 4196352 cells are more than the patches
// may hold, so neither form is possible. The error must name the order of the coordinates, the
// thing a user can change.
TEST(HeatmapRaster, UnorderedGridBeyondThePatchLimitSaysWhy) {
    const PlotState state = heatmapState();
    const std::size_t nx = 2049, ny = 2048;  // just over the limit
    ASSERT_GT(static_cast<std::int64_t>(nx * ny), kHeatmapPatchCellLimit);
    std::vector<double> x(nx), y(ny);
    for (std::size_t j = 0; j < nx; ++j) x[j] = static_cast<double>(j);
    for (std::size_t i = 0; i < ny; ++i) y[i] = static_cast<double>(i);
    // The x values now run 0, 5000, 2, so the edges go from 2501 back to 2.5.
    x[1] = 5000;  // the x edges turn back
    try {
        convertRawData2Heatmap(grid(x, y, std::vector<double>(nx * ny, 1.0)), state);
        // Reached only if the conversion returns normally, so a missing error fails the test too.
        FAIL() << "no error";
    } catch (const EngineError& e) {
        EXPECT_NE(std::string(e.what()).find("coordinates are not in order"), std::string::npos) << e.what();
    }
}

// The axes follow the first item alone: the x values 100 and 200 of the second do not widen them.
// The ranges are those of the coordinates themselves, without the half cell that a heatmap adds.
// The constant 7 is widened to 6 and 8.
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
    // With no item there is nothing to take the ranges from, so an empty list is an error.
    EXPECT_THROW(convertRawData2scatter3D({}, state), EngineError);
}

}  // namespace
}  // namespace netcdf4_agent
