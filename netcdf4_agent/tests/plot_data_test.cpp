/*
 * Pins the behaviour of plot results as plain values: which content a plot kind accepts, how
 * failures and placeholders become results, and when a shown result outlasts a failed read. The
 * constructor and contentFitsType are run over the same table, so the two cannot drift apart.
 * compute() stands in for the worker's catch path, and heatmapResult() builds an equal value on
 * each call, which lets the thread tests compare against a fresh one. Those tests join their
 * thread before looking at what it touched, and that join is their synchronisation.
 */
#include "netcdf4_agent/engine/plot_data.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <type_traits>

#include "netcdf4_agent/utility/errors.h"

namespace netcdf4_agent {
namespace {

static_assert(std::is_copy_constructible_v<PlotData> && std::is_copy_assignable_v<PlotData>);
// std::vector moves its elements when it grows only if the move cannot throw; otherwise it copies
// them, which for a result means its whole buffers.
static_assert(std::is_nothrow_move_constructible_v<PlotData>);

TEST(PlotType, IndicesAndTextForms) {
    // The numbers are spelled out, so an enumerator inserted in the middle of PlotType fails here
    // instead of silently shifting the ones after it.
    const std::vector<std::tuple<PlotType, int, std::string>> cases{
        {PlotType::linePlot, 0, "PlotType.linePlot"},
        {PlotType::heatMap, 1, "PlotType.heatMap"},
        {PlotType::scatterPlot, 2, "PlotType.scatterPlot"},
        {PlotType::scatter3D, 3, "PlotType.scatter3D"},
        {PlotType::histogram, 4, "PlotType.histogram"},
        {PlotType::error, 5, "PlotType.error"},
        {PlotType::empty, 6, "PlotType.empty"}};
    for (const auto& [type, index, text] : cases) {
        EXPECT_EQ(static_cast<int>(type), index);
        EXPECT_EQ(toString(type), text);
    }
    EXPECT_EQ(toString(AxisScaleMode::linear), "AxisScaleMode.linear");
    EXPECT_EQ(toString(AxisScaleMode::log10), "AxisScaleMode.log10");
    EXPECT_EQ(static_cast<int>(AxisScaleMode::log10), 1);
}

TEST(PlotData, EachKindTakesItsOwnContent) {
    const std::vector<PlotContent> contents{LinePlotData{}, HeatMapDataRaw{}, Scatter3D{},
                                            PlotError{"x"}};
    // Which of the four contents (by index) each kind accepts.
    const std::vector<std::pair<PlotType, std::size_t>> fits{
        {PlotType::linePlot, 0},  {PlotType::heatMap, 1},   {PlotType::scatterPlot, 0},
        {PlotType::scatter3D, 2}, {PlotType::histogram, 0}, {PlotType::error, 3},
        {PlotType::empty, 3}};
    // Line, scatter and histogram share the first content, and error and empty share the last.
    // Seven kinds against four contents give 28 pairs, of which 7 construct and 21 throw.
    for (const auto& [type, fitting] : fits) {
        for (std::size_t i = 0; i < contents.size(); ++i) {
            EXPECT_EQ(contentFitsType(type, contents[i]), i == fitting)
                << toString(type) << " with " << i;
            if (i == fitting) {
                EXPECT_NO_THROW(PlotData(type, contents[i], {}, 7, false));
            } else {
                EXPECT_THROW(PlotData(type, contents[i], {}, 7, false), std::invalid_argument);
            }
        }
    }
}

// A read that met the file being written leaves a shown line, histogram or heat map in place;
// nothing else does, and it replaces nothing else.
TEST(PlotData, OnlyAFileBeingWrittenKeepsTheLastCompleteRead) {
    const PlotData line(PlotType::linePlot, LinePlotData{}, {}, 7, false);
    const PlotData histogram(PlotType::histogram, LinePlotData{}, {}, 7, false);
    const PlotData heat(PlotType::heatMap, HeatMapDataRaw{}, {}, 7, false);
    const PlotData scatter(PlotType::scatterPlot, LinePlotData{}, {}, 7, false);
    const PlotData writing = PlotData::errorResult(EngineError(kFileBeingWritten));
    const PlotData changed = PlotData::errorResult(EngineError("The file changed on disk; reopen it"));
    const PlotData rendering = PlotData::placeholder(kRenderingData);
    struct Case {
        const char* name;
        const PlotData& shown;
        const PlotData& incoming;
        bool kept;
    };
    // With the same incoming read, a shown scatter plot, placeholder or error gives way. The last
    // two cases hold the shown line fixed and vary what arrives.
    for (const Case& c : {Case{"line", line, writing, true}, Case{"histogram", histogram, writing, true},
                          Case{"heat map", heat, writing, true}, Case{"scatter", scatter, writing, false},
                          Case{"placeholder", rendering, writing, false}, Case{"an error", changed, writing, false},
                          Case{"another failure", line, changed, false}, Case{"a new line", line, histogram, false}}) {
        EXPECT_EQ(keepsLastCompleteRead(c.shown, c.incoming), c.kept) << c.name;
    }
}

TEST(PlotData, Placeholders) {
    for (const char* message : {kRenderingData, kPlotDisposed}) {
        const PlotData p = PlotData::placeholder(message);
        EXPECT_EQ(p.plotType, PlotType::empty);
        ASSERT_TRUE(std::holds_alternative<PlotError>(p.plotData));
        EXPECT_EQ(std::get<PlotError>(p.plotData).message, message);
        EXPECT_TRUE(p.axisValues.empty());
        EXPECT_EQ(p.stateCode, -1);
        EXPECT_FALSE(p.hasComplexData);
    }
    EXPECT_STREQ(kRenderingData, "Rendering data");
    EXPECT_STREQ(kPlotDisposed, "Plot disposed");
}

// Runs a computation the way the worker does: any failure becomes the error result.
PlotData compute(const std::function<void(std::vector<AxisValues>&)>& steps) {
    // Declared outside the try block so that whatever the steps stored before throwing is still in
    // reach of the handler.
    std::vector<AxisValues> axisValues;
    try {
        steps(axisValues);
        return PlotData(PlotType::linePlot, LinePlotData{}, axisValues, 42, false);
    } catch (...) {
        // current_exception() refers to the failure only while the handler is running, and catch
        // (...) also takes in thrown values that are no std::exception, such as the 17 below.
        return PlotData::errorResult(std::current_exception(), axisValues);
    }
}

TEST(ErrorResult, CarriesTheFailureTextAndTheAxisValuesReadSoFar) {
    const AxisValues time{{0, 1, 2}, std::nullopt};
    const AxisValues names{{0, 1}, std::vector<std::string>{"a", "b"}};
    struct Case {
        const char* name;
        std::function<void()> fail;
        std::string message;
    };
    // The exception type decides the prefix: an argument error and an engine error get different
    // ones, a foreign std::exception gets the engine error's, and a TextError shows its text bare.
    // A thrown int has no text to show and yields a fixed message.
    const std::vector<Case> cases{
        {"argument",
         [] { throw ArgumentError("Histogram can only be calculated for 1D and 2D data!"); },
         "Invalid argument(s): Histogram can only be calculated for 1D and 2D data!"},
        {"general",
         [] { throw EngineError("The dataset exceeds the maximum size of 50 million elements"); },
         "Exception: The dataset exceeds the maximum size of 50 million elements"},
        {"bareText", [] { throw TextError("Cannot process the request. No dimensions to plot."); },
         "Cannot process the request. No dimensions to plot."},
        {"unimplemented", [] { throw UnimplementedError(); }, "UnimplementedError"},
        {"otherLayer", [] { throw std::runtime_error("Failed to open file"); },
         "Exception: Failed to open file"},
        {"notAnException", [] { throw 17; }, "Exception: unknown failure"},
    };
    for (const Case& c : cases) {
        const PlotData result = compute([&](std::vector<AxisValues>& read) {
            // Filled before the failure; the other way round the throw would leave the list empty,
            // as in the early case below.
            read = {time, names};
            c.fail();
        });
        EXPECT_EQ(result.plotType, PlotType::error) << c.name;
        ASSERT_TRUE(std::holds_alternative<PlotError>(result.plotData)) << c.name;
        EXPECT_EQ(std::get<PlotError>(result.plotData).message, c.message) << c.name;
        EXPECT_EQ(result.axisValues, (std::vector<AxisValues>{time, names})) << c.name;
        EXPECT_EQ(result.stateCode, -1) << c.name;
        EXPECT_FALSE(result.hasComplexData) << c.name;
    }
    // A failure before anything was read leaves the axis values empty.
    const PlotData early =
        compute([](std::vector<AxisValues>&) { throw EngineError("Failed to open file"); });
    EXPECT_TRUE(early.axisValues.empty());
    EXPECT_EQ(PlotData::errorResult(EngineError("x")).stateCode, -1);
}

TEST(AxisInfo, DefaultsAndTextForm) {
    // Doubles print with a decimal even when whole (2.0) while the count prints as an integer, and
    // absent categories print as null.
    AxisInfo info(-1.5, 2.0, 3, "time", "s");
    EXPECT_EQ(info.scaleMode, AxisScaleMode::linear);
    EXPECT_FALSE(info.categories.has_value());
    EXPECT_EQ(info.toString(),
              "AxisInfo :: minVal: -1.5, maxVal: 2.0, nValues: 3, label: time, unit: s, "
              "scaleMode: AxisScaleMode.linear, categories: null");
    AxisInfo text(0, 2, 3, "site", "a.u.", std::vector<std::string>{"a", "b", "c"});
    text.scaleMode = AxisScaleMode::log10;
    EXPECT_EQ(text.toString(),
              "AxisInfo :: minVal: 0.0, maxVal: 2.0, nValues: 3, label: site, unit: a.u., "
              "scaleMode: AxisScaleMode.log10, categories: [a, b, c]");
}

TEST(VertexPatch, IsSizedForItsCells) {
    const std::vector<std::int64_t> counts{0, 1, 128, kMaxCellsPerPatch};
    for (std::int64_t cells : counts) {
        const VertexPatchDataRaw p = VertexPatchDataRaw::forCells(cells);
        // A cell has four vertices with two coordinates and one colour each, and six indices,
        // enough for two triangles: 128 cells take 1024 positions, 512 colours and 768 indices.
        EXPECT_EQ(p.positions.size(), static_cast<std::size_t>(8 * cells));
        EXPECT_EQ(p.colors.size(), static_cast<std::size_t>(4 * cells));
        EXPECT_EQ(p.indices.size(), static_cast<std::size_t>(6 * cells));
        EXPECT_EQ(p.cellCount(), cells);
    }
    // The vertices of a full patch are all addressable by 16-bit indices.
    EXPECT_EQ(4 * kMaxCellsPerPatch - 1, std::numeric_limits<std::uint16_t>::max());
    // Indices 0 to 65535 address 65536 vertices, so a patch holds at most 65536 / 4 = 16384 cells;
    // one more is refused, as is a negative count, which would otherwise turn into a huge unsigned
    // size.
    EXPECT_THROW(VertexPatchDataRaw::forCells(kMaxCellsPerPatch + 1), std::invalid_argument);
    EXPECT_THROW(VertexPatchDataRaw::forCells(-1), std::invalid_argument);
}

PlotData heatmapResult() {
    HeatMapItemRaw item;
    item.xInfo = AxisInfo(-0.5, 2.5, 3, "x", "m", std::vector<std::string>{"a", "b", "c"});
    item.yInfo = AxisInfo(-0.5, 1.5, 2, "y", "s");
    item.zInfo = AxisInfo(0, 5, kZHistogramBins, "z", "V");
    item.zHistogram.assign(kZHistogramBins, 0.5);
    item.patches.push_back(VertexPatchDataRaw::forCells(6));
    // One value is set in each buffer so that the equality checks compare contents and not just
    // lengths. These are the last colour, index and coordinate of the first cell.
    item.patches[0].colors[3] = 0xFF112233u;
    item.patches[0].indices[5] = 3;
    item.patches[0].positions[7] = 0.25f;
    item.size = {3, 2};
    item.zValues = {0, 1, 2, 3, 4, 5};
    // Cells are centred on whole numbers, so cell i spans i - 0.5 to i + 0.5. Three columns need
    // four edges and two rows need three, and the outer edges equal the axis ranges above.
    item.xEdges = {-0.5, 0.5, 1.5, 2.5};
    item.yEdges = {-0.5, 0.5, 1.5};
    return PlotData(PlotType::heatMap, HeatMapDataRaw{{item}},
                    {AxisValues{{0, 1}, std::nullopt},
                     AxisValues{{0, 1, 2}, std::vector<std::string>{"a", "b", "c"}}},
                    1234, true);
}

TEST(CrossingThreads, AResultMadeOnAWorkerArrivesWhole) {
    std::promise<PlotData> port;
    std::future<PlotData> received = port.get_future();
    std::thread worker([&port] {
        PlotData local = heatmapResult();
        port.set_value(local);  // a copy: the worker's own object goes when the thread ends
        // Overwriting the local object after the hand-over would show up in the received result if
        // the two shared storage; the last check expects the original 5, not -1.
        std::get<HeatMapDataRaw>(local.plotData).items[0].zValues = std::vector<double>(6, -1.0);
    });
    // Joining first means the worker's edit is done and its object destroyed before the result is
    // read.
    worker.join();
    const PlotData result = received.get();
    EXPECT_EQ(result, heatmapResult());
    EXPECT_EQ(std::get<HeatMapDataRaw>(result.plotData).items[0].zValues[5], 5.0);
}

TEST(CrossingThreads, ACopyEditedOnOneThreadLeavesTheOtherAlone) {
    const PlotData original = heatmapResult();
    PlotData copy = original;
    std::thread ui([&copy] {
        auto& item = std::get<HeatMapDataRaw>(copy.plotData).items[0];
        item.patches[0].colors.assign(item.patches[0].colors.size(), 0u);
        item.xInfo.categories->push_back("d");
        copy.axisValues.clear();
    });
    ui.join();
    EXPECT_EQ(original, heatmapResult());
    EXPECT_NE(copy, original);
}

TEST(LinePlotData, HoldsLinesWithOptionalErrors) {
    // Errors, when present, run parallel to the points: three values for three points.
    LinePlotItem line{"I", {0, 1, 2}, {3, 4, 5}, std::vector<double>{0.1, 0.1, 0.1}, 1};
    LinePlotItem bare{"Q", {0, 1}, {1, 1}, std::nullopt, 2};
    const PlotData result(
        PlotType::linePlot,
        LinePlotData{
            AxisInfo(0, 2, 0, "time", "s"), AxisInfo(1, 5, 0, "V", "V"), {line, bare}, true},
        {}, 9, false);
    const auto& content = std::get<LinePlotData>(result.plotData);
    ASSERT_EQ(content.items.size(), 2u);
    EXPECT_TRUE(content.items[0].yErr.has_value());
    EXPECT_FALSE(content.items[1].yErr.has_value());
    EXPECT_EQ(content.items[1].subSampleStep, 2);
    EXPECT_TRUE(content.isSubSampled);
    EXPECT_EQ(result.stateCode, 9);
}

}  // namespace
}  // namespace netcdf4_agent
