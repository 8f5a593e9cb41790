// Files as other programs write them: link cycles, odd attributes, text variables, fill values,
// values near the largest doubles and names in UTF-8. Each bad item costs only itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "h5_reader.h"
#include "netcdf4_agent/engine/hdf5_metadata.h"
#include "netcdf4_agent/engine/plot_computation.h"
#include "netcdf4_agent/engine/processing/variable_discovery.h"
#include "python_support.h"

namespace netcdf4_agent {
namespace {

std::string fixture(const std::string& name) {
    static const std::filesystem::path dir = testing::keyedFixtureDir(
        std::string(VARDELO_SOURCE_DIR) + "/netcdf4_agent/tests/fixtures/foreign_fixtures.py", "foreign-fixtures");
    return (dir / name).string();
}

std::vector<PlotItem> scan(const std::string& name) {
    auto file = h5::H5File::open(fixture(name));
    std::vector<PlotItem> items = getPlotItemsFromH5(file);
    for (const auto& object : file->objects()) EXPECT_TRUE(object->isClosed()) << name;
    file->close();
    return items;
}

std::vector<std::string> pathsOf(const std::vector<PlotItem>& items) {
    std::vector<std::string> paths;
    for (const PlotItem& item : items) paths.push_back(item.datasetPath);
    return paths;
}

PlotItem discovered(const std::string& name, const std::string& path) {
    for (PlotItem& item : scan(name))
        if (item.datasetPath == path) return item;
    throw std::runtime_error(path + " not discovered in " + name);
}

// The variable as netCDF4-python reads it, masked points as NaN, in flat order.
std::vector<double> netCDF4Read(const std::string& name, const std::string& variable) {
    testing::PythonChild python(
        "import sys, netCDF4, numpy as np\n"
        "v = netCDF4.Dataset(sys.argv[1])[sys.argv[2]][...]\n"
        "a = np.ma.filled(np.ma.asarray(v).astype('f8'), np.nan).ravel()\n"
        "print(' '.join(repr(float(x)) for x in a))\n",
        {fixture(name), variable});
    std::istringstream in(python.readAll());
    std::vector<double> values;
    std::string word;
    while (in >> word) values.push_back(std::strtod(word.c_str(), nullptr));
    return values;
}

// numpy's histogram of the finite values in 50 bins.
std::vector<double> numpyHistogram(const std::vector<double>& values) {
    std::ostringstream text;
    text.precision(17);
    for (double v : values) text << v << ' ';
    testing::PythonChild python(
        "import sys, numpy as np\n"
        "a = np.array([float(x) for x in sys.argv[1].split()])\n"
        "a = a[np.isfinite(a)]\n"
        "print(' '.join(str(int(c)) for c in np.histogram(a, 50)[0]))\n",
        {text.str()});
    std::istringstream in(python.readAll());
    std::vector<double> counts;
    double c = 0;
    while (in >> c) counts.push_back(c);
    return counts;
}

void expectSameValues(const std::vector<double>& got, const std::vector<double>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        if (std::isnan(want[i])) {
            EXPECT_TRUE(std::isnan(got[i])) << "at " << i << ": " << got[i];
        } else {
            EXPECT_DOUBLE_EQ(got[i], want[i]) << "at " << i;
        }
    }
}

class ForeignFiles : public ::testing::Test {
  protected:
    PlotData compute(const PlotState& s) { return generatePlotData(1, s, cache); }
    static std::string message(const PlotData& d) {
        const auto* e = std::get_if<PlotError>(&d.plotData);
        return e ? e->message : std::string("(no error)");
    }
    static PlotSettings histogram() {
        PlotSettings s;
        s.returnHistogram = true;
        s.histBins = 50;
        return s;
    }
    CacheManager cache;
};

TEST_F(ForeignFiles, LinkCyclesAreWalkedOnce) {
    for (const char* name : {"cycle_hard.h5", "cycle_soft.h5", "cycle_external.h5"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(pathsOf(scan(name)), std::vector<std::string>{"/signal"});
        const HDF5MetaData meta = getHDF5MetaData(fixture(name));
        EXPECT_TRUE(meta.h5Info.contains("signal"));
        // The group the cycle starts from is listed once, with nothing below it repeated.
        EXPECT_LT(meta.attributes.dump().size(), 2000u) << meta.attributes.dump();
    }
    // The same cache then reads the variable of one of them.
    const PlotData d = compute(PlotState({discovered("cycle_hard.h5", "/signal")}, PlotSettings{}));
    ASSERT_EQ(d.plotType, PlotType::linePlot) << message(d);
    EXPECT_EQ(std::get<LinePlotData>(d.plotData).items.at(0).y, (std::vector<double>{1, 2, 3}));
}

TEST_F(ForeignFiles, GroupsNestedDeeperThanTheWalkGoesCostOnlyThemselves) {
    std::vector<std::string> warnings;
    h5::log::setSink([&](h5::log::Level level, const std::string& message) {
        if (level == h5::log::Level::warning) warnings.push_back(message);
    });
    EXPECT_EQ(pathsOf(scan("deep_groups.h5")), std::vector<std::string>{"/signal"});
    EXPECT_TRUE(getHDF5MetaData(fixture("deep_groups.h5")).h5Info.contains("signal"));
    h5::log::setSink(nullptr);
    // Once by the scan, once by the summary: 1000 levels entered, the rest left out.
    std::size_t deep = 0;
    for (const std::string& w : warnings) deep += w.find("deeper than 1000 levels") != std::string::npos;
    EXPECT_EQ(deep, 2u);
}

// An odd attribute costs only the attribute: units = 5 reads as its text, units = [b"V"] (a
// list, not a text) as no unit; both variables are listed beside the one with units "V", and plot.
TEST_F(ForeignFiles, AVariableWithAnOddUnitIsListedAndPlots) {
    const std::vector<PlotItem> items = scan("odd_units.h5");
    ASSERT_EQ(pathsOf(items), (std::vector<std::string>{"/good", "/odd_list", "/odd_number"}));
    EXPECT_EQ(items[0].mainVariable.baseUnit, "V");
    EXPECT_EQ(items[1].mainVariable.baseUnit, "");
    EXPECT_EQ(items[2].mainVariable.baseUnit, "5");
    for (const PlotItem& item : items) {
        SCOPED_TRACE(item.datasetPath);
        const PlotData d = compute(PlotState({item}, PlotSettings{}));
        ASSERT_EQ(d.plotType, PlotType::linePlot) << message(d);
        EXPECT_EQ(std::get<LinePlotData>(d.plotData).items.at(0).y.size(), 3u);
    }
}

TEST_F(ForeignFiles, UnreadableAttributesAndUnknownFiltersKeepTheRestOfThePanel) {
    EXPECT_EQ(pathsOf(scan("odd_attributes.h5")), std::vector<std::string>{"/good"});
    const HDF5MetaData meta = getHDF5MetaData(fixture("odd_attributes.h5"));
    const MetaMap& good = meta.attributes.at("good");
    EXPECT_EQ(good.at("instrument"), "probe");
    for (const char* odd : {"fixed_list", "opaque", "region", "text_table"}) {
        SCOPED_TRACE(odd);
        ASSERT_TRUE(good.contains(odd)) << good.dump();
        const std::string text = good.at(odd).get<std::string>();
        EXPECT_EQ(text.rfind("(unreadable: ", 0), 0u) << text;
        EXPECT_GT(text.size(), std::string("(unreadable: )").size());
        EXPECT_EQ(text.back(), ')');
    }
    EXPECT_EQ(meta.h5Info.at("NetCDF4 Attributes").at("title"), "odd attributes");
    EXPECT_EQ(meta.attributes.at("root_fixed_list").get<std::string>().rfind("(unreadable: ", 0), 0u);
    // Filters outside the library's table by their numbers; the datasets' other facts stay.
    EXPECT_EQ(meta.h5Info.at("packed").at("Filter"), "Filter 32000");
    EXPECT_EQ(meta.h5Info.at("blosc").at("Filter"), "Filter 32001");
    EXPECT_EQ(meta.h5Info.at("blosc").at("layout"), "Chunked");
    EXPECT_EQ(meta.h5Info.at("good").at("dataType"), "Float64");
    EXPECT_TRUE(meta.h5Info.contains("x"));
}

TEST_F(ForeignFiles, TextVariablesAreNotOffered) {
    EXPECT_EQ(pathsOf(scan("text_variable.nc")), std::vector<std::string>{"/level"});
}

TEST_F(ForeignFiles, ARankThatDiffersFromTheCoordinateCountIsRefused) {
    // field is 3 x 4 with one coordinate: not offered; row (3 values, 1 coordinate) is.
    EXPECT_EQ(pathsOf(scan("rank_mismatch.h5")), std::vector<std::string>{"/row"});
    // A state that names such a variable anyway (one stored before) says why.
    PlotItem row = discovered("rank_mismatch.h5", "/row");
    row.datasetPath = "/field";
    row.mainVariable.datasetName = "field";
    const PlotData d = compute(PlotState({row}, PlotSettings{}));
    ASSERT_EQ(d.plotType, PlotType::error);
    EXPECT_EQ(message(d), "Exception: /field has 2 dimensions but 1 coordinates");
}

TEST_F(ForeignFiles, FillAndMissingValuesAreMissingBeforeLinesHeatmapsMeansAndHistograms) {
    // Heatmap: one point of fill 1e20 among 270..281 K.
    PlotItem temperature = discovered("fills.nc", "/temperature");
    {
        const PlotData d = compute(PlotState({temperature}, PlotSettings{}));
        ASSERT_EQ(d.plotType, PlotType::heatMap) << message(d);
        const HeatMapItemRaw& h = std::get<HeatMapDataRaw>(d.plotData).items.at(0);
        const std::vector<double> z(h.zValues.begin(), h.zValues.end());
        expectSameValues(z, netCDF4Read("fills.nc", "temperature"));
        EXPECT_EQ(h.zInfo.minVal, 270.0);
        EXPECT_EQ(h.zInfo.maxVal, 281.0);
    }
    // The mean over longitude of the row with the masked point: (274 + 275 + 277) / 3.
    temperature.allDimensions[1].axisSelection = AxisSelection(AxisSelectionType::average);
    temperature.allDimensions[0].axisSelection = AxisSelection(AxisSelectionType::xAxis);
    {
        const PlotData d = compute(PlotState({temperature}, PlotSettings{}));
        ASSERT_EQ(d.plotType, PlotType::linePlot) << message(d);
        const std::vector<double>& y = std::get<LinePlotData>(d.plotData).items.at(0).y;
        ASSERT_EQ(y.size(), 3u);
        EXPECT_DOUBLE_EQ(y[1], (274.0 + 275.0 + 277.0) / 3);
    }
    // Lines with missing_value -999 (float) and _FillValue -999 (int), 64-bit integer fills
    // compared exactly, and netCDF's default fill.
    for (const auto& [file, name] : std::vector<std::pair<std::string, std::string>>{
             {"fills.nc", "wind"},
             {"fills.nc", "count"},
             {"fills.nc", "big_count"},
             {"fills.nc", "big_signed"},
             {"fills.nc", "odd_count"},
             {"default_fill.nc", "partial"}}) {
        SCOPED_TRACE(name);
        const PlotItem item = discovered(file, "/" + name);
        const std::vector<double> want = netCDF4Read(file, name);
        const PlotData line = compute(PlotState({item}, PlotSettings{}));
        ASSERT_EQ(line.plotType, PlotType::linePlot) << message(line);
        const LinePlotData& l = std::get<LinePlotData>(line.plotData);
        expectSameValues(l.items.at(0).y, want);
        EXPECT_GT(l.yInfo.minVal, 0.0);
        EXPECT_LT(l.yInfo.maxVal, 100.0);
        const PlotData bins = compute(PlotState({item}, histogram()));
        ASSERT_EQ(bins.plotType, PlotType::histogram) << message(bins);
        EXPECT_EQ(std::get<LinePlotData>(bins.plotData).items.at(0).y, numpyHistogram(want));
    }
}

TEST_F(ForeignFiles, AHistogramOfDataWithInfinitiesCountsTheFiniteValuesAndSaysSo) {
    const PlotItem item = discovered("big_values.nc", "/with_inf");
    const PlotData d = compute(PlotState({item}, histogram()));
    ASSERT_EQ(d.plotType, PlotType::histogram) << message(d);
    const LinePlotData& l = std::get<LinePlotData>(d.plotData);
    EXPECT_EQ(l.items.at(0).y, numpyHistogram({1, 2, INFINITY, 3}));
    double total = 0;
    for (double c : l.items.at(0).y) total += c;
    EXPECT_EQ(total, 3.0);
    EXPECT_TRUE(l.yInfo.infiniteValues);
    EXPECT_EQ(l.items.at(0).x.front(), 1.0);
    EXPECT_EQ(l.items.at(0).x.back(), 3.0);
    // Without infinities there is no note.
    const PlotData plain = compute(PlotState({discovered("big_values.nc", "/rising")}, histogram()));
    ASSERT_EQ(plain.plotType, PlotType::histogram) << message(plain);
    EXPECT_FALSE(std::get<LinePlotData>(plain.plotData).yInfo.infiniteValues);
}

}  // namespace
}  // namespace netcdf4_agent

namespace netcdf4_agent {
namespace {

TEST_F(ForeignFiles, LinesNearTheLargestDoublesKeepAFiniteRange) {
    for (const char* name : {"alternating", "rising"}) {
        SCOPED_TRACE(name);
        const PlotData d = compute(PlotState({discovered("big_values.nc", std::string("/") + name)}, PlotSettings{}));
        ASSERT_EQ(d.plotType, PlotType::linePlot) << message(d);
        const LinePlotData& l = std::get<LinePlotData>(d.plotData);
        expectSameValues(l.items.at(0).y, netCDF4Read("big_values.nc", name));
        EXPECT_TRUE(std::isfinite(l.yInfo.minVal));
        EXPECT_TRUE(std::isfinite(l.yInfo.maxVal));
        EXPECT_LE(l.yInfo.minVal, *std::min_element(l.items[0].y.begin(), l.items[0].y.end()));
        EXPECT_GE(l.yInfo.maxVal, *std::max_element(l.items[0].y.begin(), l.items[0].y.end()));
    }
}

}  // namespace
}  // namespace netcdf4_agent

namespace netcdf4_agent {
namespace {

TEST_F(ForeignFiles, NamesInUtf8ReachThePlotListTitlesAndPanelAsWritten) {
    const std::vector<PlotItem> items = scan("utf8_names.h5");
    EXPECT_EQ(pathsOf(items), (std::vector<std::string>{"/\u6e29\u5ea6/s", "/temp\u00e9rature"}));
    const PlotItem t = discovered("utf8_names.h5", "/temp\u00e9rature");
    EXPECT_EQ(t.mainVariable.datasetName, "temp\u00e9rature");
    EXPECT_EQ(t.mainVariable.label, "\u6e29\u5ea6");
    const PlotData d = compute(PlotState({t}, PlotSettings{}));
    ASSERT_EQ(d.plotType, PlotType::linePlot) << message(d);
    const LinePlotData& l = std::get<LinePlotData>(d.plotData);
    EXPECT_EQ(l.items.at(0).y, (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(l.yInfo.label, "\u6e29\u5ea6");
    const HDF5MetaData meta = getHDF5MetaData(fixture("utf8_names.h5"));
    EXPECT_EQ(meta.attributes.at("temp\u00e9rature").at("\u6ce8\u91c8"), "note");
    EXPECT_TRUE(meta.h5Info.contains("temp\u00e9rature"));
}

}  // namespace
}  // namespace netcdf4_agent

namespace netcdf4_agent {
namespace {

// A frame stack that an h5py program in single-writer/multiple-reader mode extends along its
// first axis, with its coordinate k extended too or left behind. Frame i has the coordinate
// start + step * i (arguments 2 and 3; 0 and 1 without them). It marks nothing: no
// "completed", no "__cursor".
const char* const kGrowingWriter = R"PY(
import sys, h5py, numpy as np
start, step = (float(v) for v in sys.argv[2:4]) if len(sys.argv) > 3 else (0.0, 1.0)
with h5py.File(sys.argv[1], "w", libver="latest") as f:
    k = f.create_dataset("k", data=start + step * np.arange(5.0), maxshape=(None,), chunks=(5,))
    k.make_scale("k")
    y = f.create_dataset("y", data=np.arange(4.0))
    y.make_scale("y")
    x = f.create_dataset("x", data=np.arange(3.0))
    x.make_scale("x")
    frames = np.arange(5.0)[:, None, None] + np.zeros((5, 4, 3)) + 0.1
    d = f.create_dataset("frames", data=frames, maxshape=(None, 4, 3), chunks=(1, 4, 3))
    for axis, scale in enumerate((k, y, x)):
        d.dims[axis].attach_scale(scale)
    f.swmr_mode = True
    print("ready", flush=True)
    for line in sys.stdin:
        n, extend_k = (int(v) for v in line.split())
        old = d.shape[0]
        d.resize(n, axis=0)
        d[old:n] = np.arange(old, n, dtype="f8")[:, None, None] + np.zeros((n - old, 4, 3)) + 0.1
        d.flush()
        if extend_k:
            behind = k.shape[0]
            k.resize(n, axis=0)
            k[behind:n] = start + step * np.arange(behind, n, dtype="f8")
            k.flush()
        print("ok", flush=True)
)PY";

TEST_F(ForeignFiles, AGrowingFileShowsItsNewFramesWithCoordinatesAndRangeOfWhatIsDrawn) {
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       ("vardelo-growing-" + std::to_string(::getpid()) + ".h5");
    testing::PythonChild writer(kGrowingWriter, {path.string()});
    ASSERT_EQ(writer.readLine(), "ready");
    std::vector<PlotItem> items;
    {
        auto file = h5::H5File::open(path.string());
        items = getPlotItemsFromH5(file);
        file->close();
    }
    ASSERT_EQ(pathsOf(items), std::vector<std::string>{"/frames"});
    PlotItem frames = items[0];
    ASSERT_EQ(frames.allDimensions.size(), 3u);
    PlotItem sliced = frames;
    sliced.allDimensions[0].axisSelection = AxisSelection(AxisSelectionType::slice);
    sliced.allDimensions[2].axisSelection = AxisSelection(AxisSelectionType::yAxis);
    struct Step {
        int frames;
        bool extendK;
    };
    for (const Step step : {Step{5, false}, Step{8, true}, Step{12, false}}) {
        SCOPED_TRACE(step.frames);
        if (step.frames != 5) {
            ASSERT_TRUE(writer.writeLine(std::to_string(step.frames) + (step.extendK ? " 1" : " 0")));
            ASSERT_EQ(writer.readLine(), "ok");
        }
        const PlotData d = compute(PlotState({frames}, PlotSettings{}));
        ASSERT_EQ(d.plotType, PlotType::heatMap) << message(d);
        const HeatMapItemRaw& h = std::get<HeatMapDataRaw>(d.plotData).items.at(0);
        // Every frame is a row with a coordinate: k as written, then on by its last step.
        ASSERT_EQ(d.axisValues.at(0).values.size(), static_cast<std::size_t>(step.frames));
        EXPECT_EQ(d.axisValues[0].values.toVector().back(), step.frames - 1.0);
        EXPECT_EQ(h.yEdges.size(), static_cast<std::size_t>(step.frames) + 1);
        EXPECT_EQ(h.zValues.size(), static_cast<std::size_t>(step.frames) * 4);
        // The colour bar spans the rows drawn: frame n holds n + 0.1.
        EXPECT_DOUBLE_EQ(h.zInfo.minVal, 0.1);
        EXPECT_DOUBLE_EQ(h.zInfo.maxVal, step.frames - 1 + 0.1);
        // The slider over k reaches the newest frame.
        sliced.allDimensions[0].axisSelection.sliceIndex = step.frames - 1;
        const PlotData s = compute(PlotState({sliced}, PlotSettings{}));
        ASSERT_EQ(s.plotType, PlotType::heatMap) << message(s);
        EXPECT_EQ(s.axisValues.at(0).values.toVector().back(), step.frames - 1.0);
        const AxisInfo& z = std::get<HeatMapDataRaw>(s.plotData).items.at(0).zInfo;
        EXPECT_LE(z.minVal, step.frames - 1 + 0.1);
        EXPECT_GE(z.maxVal, step.frames - 1 + 0.1);
        EXPECT_GE(z.minVal, step.frames - 2 + 0.1 - 1e-9);  // about the newest frame, not the first
    }
    writer.closeInput();
    std::filesystem::remove(path);
}

// Seconds since 1970 every 2 s: a writer that appends a frame's data before its time, or stops
// between the two. The frame without a time goes on by the last step, 2 s: the axis, the cells
// and the slider stay where the times are (by index it lay at 5 s, and its cell took most of
// the map). The idle passes see the file move on without any change of the plot.
TEST_F(ForeignFiles, ATimeCoordinateThatLagsItsDataGoesOnByItsLastStep) {
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       ("vardelo-lagging-" + std::to_string(::getpid()) + ".h5");
    constexpr double t0 = 1.7e9, dt = 2;
    testing::PythonChild writer(kGrowingWriter, {path.string(), "1.7e9", "2"});
    ASSERT_EQ(writer.readLine(), "ready");
    std::vector<PlotItem> items;
    {
        auto file = h5::H5File::open(path.string());
        items = getPlotItemsFromH5(file);
        file->close();
    }
    ASSERT_EQ(pathsOf(items), std::vector<std::string>{"/frames"});
    const PlotItem frames = items[0];  // k on y, x on x, y averaged
    PlotItem sliced = frames;
    sliced.allDimensions[0].axisSelection = AxisSelection(AxisSelectionType::slice);
    sliced.allDimensions[2].axisSelection = AxisSelection(AxisSelectionType::yAxis);
    const PlotState whole({frames}, PlotSettings{});
    const PlotData first = compute(whole);
    ASSERT_EQ(first.plotType, PlotType::heatMap) << message(first);
    EXPECT_TRUE(cache.getUpdatedDatasetPlotIds().empty()) << "nothing moved on yet";

    struct Step {
        int frames;
        bool extendK;
    };
    // One frame ahead of k, three, none (k caught up), one again.
    for (const Step step : {Step{6, false}, Step{8, false}, Step{8, true}, Step{9, false}}) {
        SCOPED_TRACE(step.frames);
        ASSERT_TRUE(writer.writeLine(std::to_string(step.frames) + (step.extendK ? " 1" : " 0")));
        ASSERT_EQ(writer.readLine(), "ok");
        // The worker's idle pass: the plot moved on, though nobody changed it.
        EXPECT_EQ(cache.getUpdatedDatasetPlotIds(), std::vector<std::int64_t>{1});
        EXPECT_TRUE(cache.getUpdatedDatasetPlotIds().empty()) << "reported once per move";

        const PlotData d = compute(whole);
        ASSERT_EQ(d.plotType, PlotType::heatMap) << message(d);
        const HeatMapItemRaw& h = std::get<HeatMapDataRaw>(d.plotData).items.at(0);
        const std::vector<double> k = d.axisValues.at(0).values.toVector();
        ASSERT_EQ(k.size(), static_cast<std::size_t>(step.frames));
        for (int i = 0; i < step.frames; ++i) EXPECT_EQ(k[static_cast<std::size_t>(i)], t0 + dt * i) << i;
        // The cells: one row each, 2 s high, within the times and half a step beyond them.
        ASSERT_EQ(h.yEdges.size(), static_cast<std::size_t>(step.frames) + 1);
        for (std::size_t i = 0; i + 1 < h.yEdges.size(); ++i) EXPECT_DOUBLE_EQ(h.yEdges[i + 1] - h.yEdges[i], dt);
        EXPECT_DOUBLE_EQ(h.yInfo.minVal, t0 - dt / 2);
        EXPECT_DOUBLE_EQ(h.yInfo.maxVal, t0 + dt * (step.frames - 1) + dt / 2);
        EXPECT_DOUBLE_EQ(h.zInfo.maxVal, step.frames - 1 + 0.1) << "the newest frame is drawn";

        // The slider over k ends at the newest frame's time, next to the times written.
        sliced.allDimensions[0].axisSelection.sliceIndex = step.frames - 1;
        const PlotData s = compute(PlotState({sliced}, PlotSettings{}));
        ASSERT_EQ(s.plotType, PlotType::heatMap) << message(s);
        const std::vector<double> slider = s.axisValues.at(0).values.toVector();
        ASSERT_EQ(slider.size(), static_cast<std::size_t>(step.frames));
        EXPECT_EQ(slider.front(), t0);
        EXPECT_EQ(slider.back(), t0 + dt * (step.frames - 1));
        const AxisInfo& z = std::get<HeatMapDataRaw>(s.plotData).items.at(0).zInfo;
        EXPECT_LE(z.minVal, step.frames - 1 + 0.1);
        EXPECT_GE(z.maxVal, step.frames - 1 + 0.1);
        EXPECT_GE(z.minVal, step.frames - 2 + 0.1 - 1e-9);  // the newest frame, not the first
    }
    writer.closeInput();
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace netcdf4_agent
