// Plot states over real netCDF-4 and HDF5 files turned into every kind of result: lines,
// heatmaps, histograms, correlations, FFTs, complex mappings, logarithmic axes and errors.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <chrono>
#include <filesystem>
#include <functional>
#include <numbers>
#include <tuple>
#include <vector>

#include <unistd.h>

#include <quvo/operations.h>

#include "netcdf4_agent/engine/plot_computation.h"
#include "netcdf4_agent/engine/processing/variable_discovery.h"
#include "netcdf4_agent/engine/slice_reading.h"
#include "engine_test_support.h"
#include "h5_reader.h"
#include "plot_computation_test_support.h"

namespace netcdf4_agent {
namespace {

using testing::computationFixture;
using testing::dim;
using testing::variable;
using Type = AxisSelectionType;

// Builds plot states by hand from small named variables and runs them through generatePlotData,
// then checks the plot type, the numbers, the units and the axis metadata of each result. The
// helpers go from dimension to item to state, and a fixture's compute passes that state on with
// its own CacheManager, so repeated computations in one test meet what earlier ones left there.
// Expected values are literals or short formulas derived from the fixture data in SI base units. A
// second fixture takes its items from file discovery, and the last tests call generateHistogram
// directly with no file. This id is the one under which the cache records the plot as a user of a
// dataset.
constexpr std::int64_t kPlotId = 7;

std::string ncFile() {
    return computationFixture("computation.nc");
}

// The name serves as both the dataset name and the variable's name, so the two cannot drift apart.
// The dimensions must come in the order the array is stored, because tests reach them by index
// through allDimensions.
PlotItem ncItem(const std::string& name, const std::string& label, const std::string& unit,
                std::vector<DimInfo> dims, DataType dType = DataType::double_,
                std::optional<std::string> errors = std::nullopt) {
    return testing::item(ncFile(), name, variable(name, label, unit, dType, std::move(errors)),
                         std::move(dims));
}

// The unit is milliseconds, so results show the coordinate scaled by 0.001: a stored 4 comes out
// as 0.004 s.
DimInfo timeDim(Type type) {
    return dim("/time", "Time", "ms", type);
}

// The type has to be spelled out here only to reach the last parameter, which names the variable
// holding the errors. Both the values and their errors are in mV and come out in V.
PlotItem volts(Type type = Type::xAxis) {
    return ncItem("volts", "Volts", "mV", {timeDim(type)}, DataType::double_, "volts_err");
}

// The unit V has no prefix, so the stored numbers reach the result unscaled and can be compared
// directly.
PlotItem overTime(const std::string& name, Type type = Type::xAxis) {
    return ncItem(name, name, "V", {timeDim(type)});
}

// Stored as 3 run times by 4 frequencies holding 0 to 11 row by row, so the value at time i and
// frequency j is 4i + j.
PlotItem spectrum(Type tt, Type freq) {
    return ncItem("spectrum", "Spectrum", "V",
                  {dim("/tt", "Run time", "s", tt), dim("/freq", "Frequency", "Hz", freq)});
}

// Four n4 positions by two channels. The expected results below rest on the value being n4 + 10 *
// chan: channel 0 holds 0 to 3 and channel 1 holds 10 to 13, with channel coordinates of 5 and 6
// mm.
PlotItem grid(const std::string& name, Type n4, Type chan) {
    return ncItem(name, name, "V",
                  {dim("/n4", "Index", "s", n4), dim("/chan", "Channel", "mm", chan)});
}

// The same kind of data with the channel stored first. The parameters are swapped too, since they
// follow the storage order and not that of grid.
PlotItem gridT(Type chan, Type n4) {
    return ncItem("grid_t", "grid_t", "V",
                  {dim("/chan", "Channel", "mm", chan), dim("/n4", "Index", "s", n4)});
}

// Starts from default settings and lets the caller change only what the test is about, so that a
// test's lambda shows its full difference from the defaults.
PlotSettings settings(const std::function<void(PlotSettings&)>& change) {
    PlotSettings s;
    change(s);
    return s;
}

// Runs validateState before the state is used. Tests that construct PlotState directly skip this
// step, which is how a state without items can reach generatePlotData.
PlotState state(std::vector<PlotItem> items, PlotSettings settings = {}) {
    PlotState s(std::move(items), settings);
    s.validateState();
    return s;
}

// GoogleTest makes a new fixture object for each test, so the cache starts empty every time and
// nothing read by one test can help or disturb another.
class PlotComputation : public ::testing::Test {
  protected:
    // Passes the fixture's cache, so a second call within a test can reuse what the first one
    // read. Tests that need an independent reading call generatePlotData with a cache of their
    // own.
    PlotData compute(const PlotState& s) { return generatePlotData(kPlotId, s, cache); }

    // Line plots, histograms and 1-D scatter plots all carry LinePlotData. std::get throws for
    // another alternative, so tests assert the plot type first. The reference points into d, which
    // must outlive it.
    static const LinePlotData& lines(const PlotData& d) {
        return std::get<LinePlotData>(d.plotData);
    }
    // Returns a reference into d, so a caller that passes a temporary result has to copy the item
    // within the same statement.
    static const HeatMapItemRaw& heatmap(const PlotData& d) {
        const auto& h = std::get<HeatMapDataRaw>(d.plotData);
        EXPECT_EQ(h.items.size(), 1u);
        return h.items.front();
    }
    // Also checks what an error result must look like: state code -1 and no complex flag. After <<
    // in an ASSERT it is evaluated only when that assertion fails, so these expectations do not
    // fire for good results.
    static std::string message(const PlotData& d) {
        EXPECT_EQ(d.plotType, PlotType::error);
        EXPECT_EQ(d.stateCode, -1);
        EXPECT_FALSE(d.hasComplexData);
        const auto* e = std::get_if<PlotError>(&d.plotData);
        return e ? e->message : std::string("(no error)");
    }

    CacheManager cache;
};

// The tolerance is absolute, not relative. The ASSERT on the sizes leaves only this helper, not
// the calling test; it is there so that the loop cannot index past the end of the shorter vector.
void expectNear(const std::vector<double>& got, const std::vector<double>& want,
                double tolerance = 1e-12) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], want[i], tolerance) << "at " << i;
}

// A file cut short or replaced by another is not read as data; one written again in place at
// the same size (a measurement program filling frames it allocated) is read again.
TEST_F(PlotComputation, AFileCutShortOrReplacedIsNotReadAsDataAndOneWrittenInPlaceIsReadAgain) {
    namespace fs = std::filesystem;
    enum class Change { cutShort, replaced, writtenInPlace };
    for (const Change change : {Change::cutShort, Change::replaced, Change::writtenInPlace}) {
        const char* name = change == Change::cutShort ? "cut" : change == Change::replaced ? "replaced" : "in-place";
        SCOPED_TRACE(name);
        // Each kind of change gets its own cache, and both readings go through it, so the second
        // one meets whatever the first one kept about the file.
        CacheManager own;
        // The process id and the kind of change are part of the name, so test processes running
        // side by side do not overwrite each other's copies.
        const fs::path copy = fs::temp_directory_path() /
                              ("vardelo-changed-" + std::to_string(::getpid()) + "-" + name + ".nc");
        fs::copy_file(ncFile(), copy, fs::copy_options::overwrite_existing);
        PlotItem item = testing::item(copy.string(), "grid", variable("grid", "grid", "V"),
                                      {dim("/n4", "Index", "s", Type::slice), dim("/chan", "Channel", "mm", Type::xAxis)});
        // The slice index is still at its default here, and the expected values are those of index
        // 0: 0 for the first channel and 10 for the second.
        const PlotData first = generatePlotData(kPlotId, state({item}), own);
        ASSERT_EQ(first.plotType, PlotType::linePlot) << message(first);
        EXPECT_EQ(lines(first).items[0].y, (std::vector<double>{0.0, 10.0}));
        if (change == Change::cutShort) {
            // Half the length keeps the path but takes away part of the contents that the first
            // reading relied on.
            fs::resize_file(copy, fs::file_size(copy) / 2);
        } else if (change == Change::replaced) {
            const fs::path other = copy.string() + ".new";
            // The replacement has the same bytes and size as the file it displaces, so its values
            // would look right. The result must be an error all the same, because it is a
            // different file.
            fs::copy_file(ncFile(), other, fs::copy_options::overwrite_existing);
            fs::rename(other, copy);  // another file under the same name
        } else {
            // A separate Python process does the writing, through h5py in 'r+' mode, which changes
            // the existing dataset instead of creating a new file. Turning HDF5's file locking off
            // for that process keeps a lock held on the file here from blocking the open.
            const std::string cmd = std::string("HDF5_USE_FILE_LOCKING=FALSE ") + VARDELO_PYTHON +
                                    " -c \"import sys, h5py\n"
                                    "with h5py.File(sys.argv[1], 'r+') as f:\n"
                                    "    f['grid'][1, :] = [7.0, 8.0]\n\" '" +
                                    copy.string() + "'";
            // A non-zero status means the write did not happen, and the check for new values below
            // would then be meaningless.
            ASSERT_EQ(std::system(cmd.c_str()), 0);
            // Moves the modification time well past that of the first reading, so the change shows
            // even where the file system keeps coarse timestamps.
            fs::last_write_time(copy, fs::last_write_time(copy) + std::chrono::seconds(5));
        }
        // Index 1 held 1 and 11 before the write, so reading 7 and 8 afterwards can only come from
        // the new contents. The state is built again below because it takes its own copy of the
        // item.
        item.allDimensions[0].axisSelection.sliceIndex = 1;  // the slider moved
        const PlotData after = generatePlotData(kPlotId, state({item}), own);
        if (change == Change::writtenInPlace) {
            ASSERT_EQ(after.plotType, PlotType::linePlot) << message(after);
            EXPECT_EQ(lines(after).items[0].y, (std::vector<double>{7.0, 8.0}));
        } else {
            // Searches for the sentence instead of comparing the whole text, so anything placed
            // around it is accepted.
            EXPECT_NE(message(after).find("The file changed on disk; reopen it"), std::string::npos) << message(after);
        }
        fs::remove(copy);
    }
}

TEST_F(PlotComputation, LineOverItsCoordinateInBaseUnits) {
    const PlotState s = state({volts()});
    const PlotData d = compute(s);
    ASSERT_EQ(d.plotType, PlotType::linePlot) << toString(d.plotType);
    // A good result carries the code of the state it was computed from, while an error carries -1.
    EXPECT_EQ(d.stateCode, s.stateCode());
    EXPECT_FALSE(d.hasComplexData);
    const LinePlotData& l = lines(d);
    ASSERT_EQ(l.items.size(), 1u);
    // The stored times are 0 to 4 ms, and the result is in seconds, as its unit says further down.
    expectNear(l.items[0].x, {0.0, 0.001, 0.002, 0.003, 0.004});
    expectNear(l.items[0].y, {0.001, 0.002, 0.003, 0.004, 0.005});
    ASSERT_TRUE(l.items[0].yErr);
    // The errors take the same factor as the values: 0.5 mV becomes 0.0005 V at each of the five
    // points.
    expectNear(*l.items[0].yErr, std::vector<double>(5, 0.0005));
    EXPECT_EQ(l.items[0].label, "Volts");
    EXPECT_EQ(l.xInfo.label, "Time");
    EXPECT_EQ(l.xInfo.unit, "s");
    EXPECT_EQ(l.yInfo.unit, "V");
    // The y range includes the error bars: the lowest point gives 0.001 - 0.0005 = 0.0005 and the
    // highest gives 0.005 + 0.0005 = 0.0055.
    EXPECT_NEAR(l.yInfo.minVal, 0.0005, 1e-12);
    EXPECT_NEAR(l.yInfo.maxVal, 0.0055, 1e-12);
    ASSERT_EQ(d.axisValues.size(), 1u);
    // The coordinates are also returned apart from the line, already in base units.
    expectNear(d.axisValues[0].values.toVector(), {0.0, 0.001, 0.002, 0.003, 0.004});
    EXPECT_FALSE(d.axisValues[0].categories);
    // Computing a plot registers its id with the cache under the dataset's path.
    EXPECT_EQ(cache.users(ncFile(), "/volts"), std::vector<std::int64_t>{kPlotId});
}

TEST_F(PlotComputation, LineWhoseOnlyDimensionIsOnY) {
    const PlotData d = compute(state({overTime("with_zero", Type::yAxis)}));
    ASSERT_EQ(d.plotType, PlotType::linePlot);
    // With one dimension there is nothing to put across from it, so the coordinate still ends up
    // on x and the values on y, as if the dimension had been assigned to x.
    expectNear(lines(d).items[0].x, {0.0, 0.001, 0.002, 0.003, 0.004});
    expectNear(lines(d).items[0].y, {0, 1, 2, 3, 4});
}

TEST_F(PlotComputation, IntegerValuesWithAPrefixedUnit) {
    const PlotData d = compute(state({ncItem("counts", "Counts", "kV", {timeDim(Type::xAxis)})}));
    ASSERT_EQ(d.plotType, PlotType::linePlot);
    // The prefix is removed from the values as well as from the unit: 1 kV is reported as 1000.
    expectNear(lines(d).items[0].y, {1000, 2000, 3000, 4000, 5000});
}

TEST_F(PlotComputation, HeatmapRowsFollowTheYDimension) {
    // In the expected size the number of columns comes first and the number of rows second, so {4,
    // 3} is four x positions by three y positions.
    struct Case {
        const char* name;
        Type tt, freq;
        std::vector<double> zValues;
        PlotSize size;
    };
    // The values are listed row by row, one row for each y position. With time on x the first row
    // is frequency 0 at the three times, 0, 4 and 8, which are one stored row apart.
    const std::vector<Case> cases = {
        {"frequency on x",
         Type::yAxis,
         Type::xAxis,
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
         {4, 3}},
        {"time on x: transposed",
         Type::xAxis,
         Type::yAxis,
         {0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11},
         {3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PlotData d = compute(state({spectrum(c.tt, c.freq)}));
        ASSERT_EQ(d.plotType, PlotType::heatMap) << toString(d.plotType);
        const HeatMapItemRaw& h = heatmap(d);
        EXPECT_EQ(h.zValues, c.zValues);
        EXPECT_EQ(h.size, c.size);
        // The z range is that of the values and does not depend on which dimension is on which
        // axis.
        EXPECT_EQ(h.zInfo.minVal, 0.0);
        EXPECT_EQ(h.zInfo.maxVal, 11.0);
        EXPECT_EQ(d.axisValues.size(), 2u);
    }
    // Copies the item, because the temporary result that heatmap refers into is gone at the end of
    // this statement.
    const HeatMapItemRaw h = heatmap(compute(state({spectrum(Type::yAxis, Type::xAxis)})));
    // There is one edge more than there are cells. Inner edges lie halfway between neighbouring
    // coordinates and the outer ones half a step beyond: 1, 2, 3, 4 give 0.5 to 4.5, and 10, 20,
    // 30 give 5 to 35.
    EXPECT_EQ(h.xEdges, (std::vector<double>{0.5, 1.5, 2.5, 3.5, 4.5}));
    EXPECT_EQ(h.yEdges, (std::vector<double>{5, 15, 25, 35}));
    EXPECT_EQ(h.xInfo.label, "Frequency");
    EXPECT_EQ(h.yInfo.label, "Run time");
}

TEST_F(PlotComputation, AveragedAndSlicedDimensions) {
    PlotItem averaged = grid("grid", Type::average, Type::xAxis);
    const PlotData a = compute(state({averaged}));
    ASSERT_EQ(a.plotType, PlotType::linePlot);
    // The channel coordinate, 5 and 6 mm, becomes metres. The averaged dimension disappears,
    // leaving (0 + 1 + 2 + 3) / 4 = 1.5 for the first channel and 11.5 for the second.
    expectNear(lines(a).items[0].x, {0.005, 0.006});
    expectNear(lines(a).items[0].y, {1.5, 11.5});

    // The range's ends are both averaged; ends that meet average one value (the slider's two
    // handles on the last index once gave an empty selection and an error).
    for (const auto& [from, to, want] : std::vector<std::tuple<int, int, std::vector<double>>>{
             {2, 3, {2.5, 12.5}}, {3, 3, {3, 13}}, {0, 0, {0, 10}}}) {
        PlotItem ranged = grid("grid", Type::average, Type::xAxis);
        // Index 0 is the n4 dimension, in the order grid builds them. The range 2 to 3 gives (2 +
        // 3) / 2 = 2.5 for the first channel.
        ranged.allDimensions[0].axisSelection.setRange(from, to);
        const PlotData r = compute(state({ranged}));
        ASSERT_EQ(r.plotType, PlotType::linePlot) << from << ".." << to;
        expectNear(lines(r).items[0].y, want);
    }

    PlotItem sliced = grid("grid", Type::slice, Type::xAxis);
    // Slicing picks one index without averaging, so index 2 gives 2 and 2 + 10 = 12.
    sliced.allDimensions[0].axisSelection.sliceIndex = 2;
    const PlotData b = compute(state({sliced}));
    ASSERT_EQ(b.plotType, PlotType::linePlot);
    expectNear(lines(b).items[0].y, {2, 12});
}

TEST_F(PlotComputation, TextCoordinateOnX) {
    const PlotData d = compute(state(
        {ncItem("by_colour", "By colour", "V", {dim("/colour", "Colour", "", Type::xAxis)})}));
    ASSERT_EQ(d.plotType, PlotType::linePlot) << toString(d.plotType);
    const LinePlotData& l = lines(d);
    // Text has no numeric position, so the points sit at their indices 0, 1 and 2 and the words
    // travel separately as categories.
    expectNear(l.items[0].x, {0, 1, 2});
    ASSERT_TRUE(l.xInfo.categories);
    EXPECT_EQ(*l.xInfo.categories, (std::vector<std::string>{"red", "green", "blue"}));
    // The categories must be present on the returned coordinate as well as on the plot's x axis.
    ASSERT_TRUE(d.axisValues[0].categories);
    EXPECT_EQ(d.axisValues[0].values, (std::vector<double>{0, 1, 2}));
}

TEST_F(PlotComputation, LongLineThinnedToTheZoomWindow) {
    PlotState s =
        state({ncItem("long_values", "Long", "V", {dim("/long", "Position", "s", Type::xAxis)})});
    const PlotData whole = compute(s);
    ASSERT_EQ(whole.plotType, PlotType::linePlot);
    // With no zoom every second point is kept, which brings the line down to 5000 points.
    EXPECT_TRUE(lines(whole).isSubSampled);
    EXPECT_EQ(lines(whole).items[0].subSampleStep, 2);
    EXPECT_EQ(lines(whole).items[0].x.size(), 5000u);

    // The limits are set on the same state and computed with the same cache, so the second result
    // must not simply repeat the thinned line of the first.
    s.axisLimits().xLimits = LimitSelection{5000.0, 5100.0};
    const PlotData zoomed = compute(s);
    const LinePlotItem& line = lines(zoomed).items[0];
    EXPECT_EQ(line.subSampleStep, 1);
    // The line reaches beyond the window: it starts at 4980, which is 20 before the lower limit of
    // 5000. So few points need no thinning, hence a step of 1.
    EXPECT_EQ(line.x.size(), 140u);
    EXPECT_EQ(line.x.front(), 4980.0);
    // The data is sin(x / 100), so x = 4980 gives sin(49.8). This ties the y values to their own x
    // and would catch a window cut at different offsets in the two arrays.
    EXPECT_NEAR(line.y.front(), std::sin(49.8), 1e-12);
    // The state is asked for its code after the limits were set, so the zoomed result has to match
    // the state as it is now.
    EXPECT_EQ(zoomed.stateCode, s.stateCode());
}

TEST_F(PlotComputation, AFloat32LineEqualsNumpysFloat64OfItInEveryWindow) {
    // The two variables differ only in their name here, so a difference between the results comes
    // from how their data is stored and read.
    auto lineOf = [](const char* name) {
        return state({ncItem(name, "Long", "V", {dim("/long", "Position", "s", Type::xAxis)})});
    };
    PlotState single = lineOf("long_f4");
    PlotState reference = lineOf("long_f4_as_f8");
    // The reference has its own cache, so nothing worked out for one variable can leak into the
    // expected result of the other.
    CacheManager other;
    // A default selection, a window in the middle and one that begins at the start of the data,
    // where there may be nothing to the left to include.
    for (const LimitSelection window : {LimitSelection{}, LimitSelection{5000.0, 5100.0}, LimitSelection{0.0, 20.0}}) {
        SCOPED_TRACE(window.min);
        single.axisLimits().xLimits = window;
        reference.axisLimits().xLimits = window;
        // Twice each: the second result takes the ranges the cache found for the first.
        for (int pass = 0; pass < 2; ++pass) {
            const PlotData got = compute(single);
            const PlotData want = generatePlotData(kPlotId, reference, other);
            ASSERT_EQ(got.plotType, PlotType::linePlot) << message(got);
            const LinePlotData& g = lines(got);
            const LinePlotData& w = lines(want);
            // Compared exactly, without a tolerance: widening float to double loses nothing, so
            // the two must agree to the last bit.
            EXPECT_EQ(g.items[0].x, w.items[0].x);
            ASSERT_EQ(g.items[0].y.size(), w.items[0].y.size());
            for (std::size_t i = 0; i < g.items[0].y.size(); ++i) {
                const double a = g.items[0].y[i];
                const double b = w.items[0].y[i];
                // NaN is unequal to itself, so two NaNs at the same place have to be accepted
                // explicitly.
                EXPECT_TRUE(a == b || (std::isnan(a) && std::isnan(b))) << i << ": " << a << " " << b;
            }
            EXPECT_EQ(g.items[0].subSampleStep, w.items[0].subSampleStep);
            EXPECT_EQ(g.yInfo, w.yInfo);
            EXPECT_EQ(g.xInfo, w.xInfo);
        }
    }
    // The NaN is skipped by the range: about 1 - 3 .. 1 + 3.
    const PlotData got = compute(single);
    // The state still carries the last window set in the loop, 0 to 20.
    EXPECT_NEAR(lines(got).yInfo.minVal, -2.0, 1e-3);
    EXPECT_NEAR(lines(got).yInfo.maxVal, 4.0, 1e-3);
}

TEST_F(PlotComputation, HistogramOfOneDimensionalData) {
    PlotState s = state({volts(Type::include)}, settings([&](PlotSettings& s) {
                            s.returnHistogram = true;
                            // Zero is not taken literally as no bins; it gives the default of 50
                            // checked below.
                            s.histBins = 0;
                        }));
    const PlotData d = compute(s);
    ASSERT_EQ(d.plotType, PlotType::histogram) << toString(d.plotType);
    const LinePlotData& l = lines(d);
    // In a histogram x holds the bin edges, one more than the counts in y.
    ASSERT_EQ(l.items[0].x.size(), 51u);  // 50 bins
    ASSERT_EQ(l.items[0].y.size(), 50u);
    // The bins run exactly from the smallest value to the largest, in volts.
    EXPECT_NEAR(l.items[0].x.front(), 0.001, 1e-15);
    EXPECT_NEAR(l.items[0].x.back(), 0.005, 1e-15);
    double total = 0;
    for (double c : l.items[0].y) total += c;
    // The largest value lies on the last edge and still has to be counted, so the total is all
    // five values and the last bin is not empty.
    EXPECT_EQ(total, 5.0);
    EXPECT_EQ(l.items[0].y.front(), 1.0);
    EXPECT_EQ(l.items[0].y.back(), 1.0);
    EXPECT_FALSE(l.items[0].yErr);  // errors go with the values
    // The count axis starts at zero and not at the smallest count, so the heights of the bars can
    // be compared.
    EXPECT_EQ(l.yInfo.minVal, 0.0);
}

TEST_F(PlotComputation, HistogramPoolsIncludedDimensions) {
    const PlotData d =
        compute(state({grid("grid", Type::include, Type::include)}, settings([&](PlotSettings& s) {
                          s.returnHistogram = true;
                          s.histBins = 2;
                      })));
    ASSERT_EQ(d.plotType, PlotType::histogram) << toString(d.plotType);
    // Both dimensions are included, so the eight values form one set from 0 to 13. Two bins of 6.5
    // put 0 to 3 in the first and 10 to 13 in the second, four each.
    expectNear(lines(d).items[0].x, {0, 6.5, 13});
    EXPECT_EQ(lines(d).items[0].y, (std::vector<double>{4, 4}));
}

TEST_F(PlotComputation, HistogramsOfTwoItemsShareTheirRange) {
    const PlotData d =
        compute(state({overTime("with_zero", Type::include), overTime("positive", Type::include)},
                      settings([&](PlotSettings& s) {
                          s.returnHistogram = true;
                          s.histBins = 2;
                      })));
    ASSERT_EQ(d.plotType, PlotType::histogram);
    ASSERT_EQ(lines(d).items.size(), 2u);
    // The common range is 0 to 10000, although the first item only reaches 4. Its five values
    // therefore fall in the first bin, while of 1, 10, 100, 1000 and 10000 only the last reaches
    // the second.
    expectNear(lines(d).items[0].x, {0, 5000, 10000});
    EXPECT_EQ(lines(d).items[0].y, (std::vector<double>{5, 0}));
    EXPECT_EQ(lines(d).items[1].y, (std::vector<double>{4, 1}));
}

TEST_F(PlotComputation, TwoDimensionalHistogramPerShownValue) {
    // Here x holds the expected bin centres, zValues the counts row by row for each shown
    // position, and firstEdge the lower end of the x axis.
    struct Case {
        const char* name;
        PlotItem item;
        std::int64_t bins;
        std::vector<double> x;
        std::vector<double> zValues;
        double firstEdge;
    };
    // Channel 0 holds 0 to 3 and channel 1 holds 10 to 13, so with bins split at 6.5 the rows are
    // {4, 0} and {0, 4}. Storing the shown dimension first must give the same rows. A single
    // centre has no neighbour to set a width, so its cell runs half a unit either way, from 6.0 to
    // 7.0.
    const std::vector<Case> cases = {
        {"shown dimension last",
         grid("grid", Type::include, Type::show),
         2,
         {3.25, 9.75},
         {4, 0, 0, 4},
         0.0},
        {"shown dimension first",
         gridT(Type::show, Type::include),
         2,
         {3.25, 9.75},
         {4, 0, 0, 4},
         0.0},
        // One bin: its centre, not a division by zero.
        {"one bin", grid("grid", Type::include, Type::show), 1, {6.5}, {4, 4}, 6.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PlotData d = compute(state({c.item}, settings([&](PlotSettings& s) {
                                             s.returnHistogram = true;
                                             s.histBins = c.bins;
                                         })));
        ASSERT_EQ(d.plotType, PlotType::heatMap) << toString(d.plotType) << " " << message(d);
        const HeatMapItemRaw& h = heatmap(d);
        EXPECT_EQ(h.zValues, c.zValues);
        // The value bins are along x and the shown dimension along y, so y has two positions
        // however many bins there are.
        EXPECT_EQ(h.xInfo.nValues, c.bins);
        EXPECT_EQ(h.yInfo.nValues, 2);
        // The channels lie at 0.005 and 0.006 m, so the first edge is half a step below, at
        // 0.0045.
        EXPECT_NEAR(h.yEdges.front(), 0.0045, 1e-12);  // the channel coordinate in metres
        // The axis range starts at the edge of the first cell, not at its centre.
        EXPECT_EQ(h.xInfo.minVal, c.firstEdge);
        // The bin centres are the cell centres.
        for (std::size_t k = 0; k < c.x.size(); ++k)
            EXPECT_NEAR((h.xEdges[k] + h.xEdges[k + 1]) / 2, c.x[k], 1e-12);
    }
}

TEST_F(PlotComputation, CorrelationOfOneDimensionalData) {
    const PlotData d =
        compute(state({overTime("positive", Type::include), overTime("with_zero", Type::include)},
                      settings([&](PlotSettings& s) { s.returnCorrelation = true; })));
    ASSERT_EQ(d.plotType, PlotType::scatterPlot) << toString(d.plotType);
    const LinePlotData& l = lines(d);
    ASSERT_EQ(l.items.size(), 1u);
    // The second item goes on x and the first on y. The points are paired by index, not by time
    // value.
    EXPECT_EQ(l.items[0].x, (std::vector<double>{0, 1, 2, 3, 4}));
    EXPECT_EQ(l.items[0].y, (std::vector<double>{1, 10, 100, 1000, 10000}));
}

TEST_F(PlotComputation, CorrelationOfTwoDimensionalDataIsAScatter3D) {
    const PlotData d = compute(
        state({grid("grid", Type::include, Type::show), grid("grid2", Type::include, Type::show)},
              settings([&](PlotSettings& s) { s.returnCorrelation = true; })));
    ASSERT_EQ(d.plotType, PlotType::scatter3D) << toString(d.plotType);
    const auto& s = std::get<Scatter3D>(d.plotData);
    // In the 2-D case the first item is on x and the second on y, the other way round from the 1-D
    // scatter. The ranges show it, since grid ends at 13 and grid2 at 26.
    EXPECT_EQ(s.xInfo.minVal, 0.0);
    EXPECT_EQ(s.xInfo.maxVal, 13.0);
    EXPECT_EQ(s.yInfo.minVal, 0.0);
    EXPECT_EQ(s.yInfo.maxVal, 26.0);
    // Coloured by the shown coordinate.
    EXPECT_NEAR(s.zInfo.minVal, 0.005, 1e-15);
    EXPECT_NEAR(s.zInfo.maxVal, 0.006, 1e-15);
}

TEST_F(PlotComputation, FailuresBecomeErrorResults) {
    // The state is made by a function so that it is built inside the loop, under the trace that
    // names the case. The last field counts the coordinates that still accompany the error.
    struct Case {
        const char* name;
        std::function<PlotState()> make;
        std::string message;
        std::size_t axisValues;
    };
    // The lambda below captures this item by reference, so it has to live as long as the list of
    // cases.
    PlotItem sliced = volts(Type::slice);
    // The coordinates returned with an error are those of the first item. Volts against grid
    // therefore gives 1, although grid has two dimensions, and grid against spectrum gives 2.
    const std::vector<Case> cases = {
        {"no plot items", [] { return PlotState({}, PlotSettings{}); },
         "Exception: The plot has no plot items", 0},
        {"no dimensions to plot", [&] { return state({sliced}); },
         "Cannot process the request. No dimensions to plot.", 1},
        {"correlation of different sizes",
         [] {
             return state({ncItem("a100", "A", "", {dim("/n100", "N", "", Type::include)}),
                           ncItem("b101", "B", "", {dim("/n101", "N", "", Type::include)})},
                          settings([&](PlotSettings& s) { s.returnCorrelation = true; }));
         },
         "Invalid argument(s): A correlation plot can only be generated if two variables have the "
         "same size!",
         1},
        {"correlation of one item",
         [] {
             return state({volts(Type::include)},
                          settings([&](PlotSettings& s) { s.returnCorrelation = true; }));
         },
         "Invalid argument(s): Correlation can only be calculated for two variables!", 1},
        {"correlation of different dimensionality",
         [] {
             return state({volts(Type::include), grid("grid", Type::include, Type::show)},
                          settings([&](PlotSettings& s) { s.returnCorrelation = true; }));
         },
         "Invalid argument(s): Correlation can only be calculated for two variables of the same "
         "dimensionality!",
         1},
        {"correlation of different shapes",
         [] {
             // Both items are 2-D and pass the check on dimensionality; they fail on shape, 4 by 2
             // against 3 by 4.
             return state(
                 {grid("grid", Type::include, Type::show), spectrum(Type::include, Type::show)},
                 settings([&](PlotSettings& s) { s.returnCorrelation = true; }));
         },
         "Invalid argument(s): A correlation plot can only be generated if two variables have the "
         "same shape!",
         2},
        {"FFT along a text axis",
         [] {
             return state({ncItem("by_colour", "By colour", "V",
                                  {dim("/colour", "Colour", "", Type::xAxis)})},
                          settings([&](PlotSettings& s) { s.returnFFT = true; }));
         },
         "Invalid argument(s): Cannot compute an FFT along a text axis: it has no sample spacing. "
         "Slice that axis, or "
         "put a numeric axis on x.",
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PlotData d = compute(c.make());
        // The full text is compared, prefix included, and message also checks the error's state
        // code and complex flag.
        EXPECT_EQ(message(d), c.message);
        EXPECT_EQ(d.axisValues.size(), c.axisValues);
    }
}

TEST_F(PlotComputation, UnreadableInputsBecomeErrorResults) {
    PlotItem missing = volts();
    missing.filePath = computationFixture("missing.nc");
    const PlotData a = compute(state({missing}));
    // rfind with position 0 can match only at the start, so this tests for the prefix and leaves
    // the library's own wording open.
    EXPECT_EQ(message(a).rfind("Exception: ", 0), 0u) << message(a);
    // The coordinates are in the same missing file, so none could be read either.
    EXPECT_TRUE(a.axisValues.empty());

    PlotItem noDataset = ncItem("no_such_variable", "X", "", {timeDim(Type::xAxis)});
    const PlotData b = compute(state({noDataset}));
    EXPECT_EQ(message(b).rfind("Exception: ", 0), 0u) << message(b);
    EXPECT_EQ(b.axisValues.size(), 1u);  // the coordinates were read before

    // An FFT over a single x value has no spacing.
    const PlotData c =
        compute(state({ncItem("single", "Single", "V", {dim("/one", "One", "s", Type::xAxis)})},
                      settings([&](PlotSettings& s) { s.returnFFT = true; })));
    // Only the kind of result is fixed here, not the wording.
    EXPECT_EQ(c.plotType, PlotType::error);
}

TEST_F(PlotComputation, FFTIsTheUnscaledMagnitudeOverFrequency) {
    const PlotState s = state({ncItem("wave", "Wave", "V", {dim("/t8", "time", "s", Type::xAxis)})},
                              settings([&](PlotSettings& s) { s.returnFFT = true; }));
    const PlotData d = compute(s);
    ASSERT_EQ(d.plotType, PlotType::linePlot) << message(d);
    const LinePlotData& l = lines(d);
    // Eight samples 0.5 s apart give 8 / 2 + 1 = 5 frequencies, in steps of 1 / (8 * 0.5) = 0.25
    // Hz up to 1 / (2 * 0.5) = 1 Hz.
    expectNear(l.items[0].x, {0, 0.25, 0.5, 0.75, 1.0});
    expectNear(l.items[0].y, {0, 4, 0, 0, 0},
               1e-12);  // cos over 8 samples: n/2 at frequency 1/8 per sample
    // The transform is marked in the label by a script capital F around the variable's own label.
    EXPECT_EQ(l.items[0].label, "\u2131(Wave)");
    EXPECT_EQ(l.xInfo.label, "frequency");
    EXPECT_EQ(l.xInfo.unit, "Hz");
    EXPECT_EQ(d.axisValues[0].values.size(), 8u);  // the coordinates as read
}

TEST_F(PlotComputation, TwoDimensionalFFT) {
    const PlotData d = compute(state({spectrum(Type::yAxis, Type::xAxis)},
                                     settings([&](PlotSettings& s) { s.returnFFT = true; })));
    ASSERT_EQ(d.plotType, PlotType::heatMap) << message(d);
    const HeatMapItemRaw& h = heatmap(d);
    // x: 4 frequencies of spacing 1 -> 0, 0.25, 0.5; y: 3 of spacing 10 -> 0, 1/30.
    EXPECT_EQ(h.size, (PlotSize{3, 2}));
    ASSERT_EQ(h.zValues.size(), 9u);        // rfft2 of 3 x 4: 3 rows of 3
    EXPECT_NEAR(h.zValues[0], 66.0, 1e-9);  // the sum of 0 .. 11
    // Edges lie halfway between neighbouring frequencies: 0 and 0.25 give 0.125, and 0 and 1/30
    // give 1/60.
    EXPECT_NEAR(h.xEdges[1], 0.125, 1e-12);
    EXPECT_NEAR(h.yEdges[1], 1.0 / 60.0, 1e-12);
}

TEST_F(PlotComputation, ComplexMappings) {
    const std::string file = computationFixture("complex.h5");
    // One mapping and the real values it must produce from the three samples 3 + 4i, 10i and -6 -
    // 8i.
    struct Case {
        ComplexMapping mapping;
        std::vector<double> y;
    };
    const double db5 = 20.0 * std::log10(5.0);
    // The magnitudes are 5, 10 and 10, and a magnitude of 10 is 20 dB. The custom angle is given
    // in units of pi, so 0.5 multiplies by i: i(3 + 4i) = -4 + 3i, whose real part is -4.
    const std::vector<Case> cases = {
        {{ComplexMappingMode::magnitude, 0}, {5, 10, 10}},
        {{ComplexMappingMode::magnitudeDB, 0}, {db5, 20, 20}},
        {{ComplexMappingMode::real, 0}, {3, 0, -6}},
        {{ComplexMappingMode::imaginary, 0}, {4, 10, -8}},
        {{ComplexMappingMode::phase, 0},
         {std::atan2(4.0, 3.0), std::numbers::pi / 2, std::atan2(-8.0, -6.0)}},
        // Rotated by pi / 2: the real part of i z.
        {{ComplexMappingMode::customAngle, 0.5}, {-4, -10, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mapping.toString());
        PlotItem z = testing::item(file, "z", variable("z", "Z", "V", DataType::complex),
                                   {dim("/time", "Time", "s", Type::xAxis)});
        const PlotData d =
            compute(state({z}, settings([&](PlotSettings& s) { s.complexMapping = c.mapping; })));
        ASSERT_EQ(d.plotType, PlotType::linePlot) << message(d);
        // The flag tells that the source data is complex, and it stays set although the plotted
        // values are real after the mapping.
        EXPECT_TRUE(d.hasComplexData);
        expectNear(lines(d).items[0].y, c.y, 1e-9);
    }
}

TEST_F(PlotComputation, LogarithmicAxes) {
    // The scale mode reports whether the axis was really transformed, which can differ from what
    // the settings ask for. Only the first line's values are compared.
    struct Case {
        const char* name;
        std::vector<PlotItem> items;
        PlotSettings settings;
        AxisScaleMode x, y;
        std::vector<double> firstY;
    };
    // The first two cases expect the same numbers for different reasons: the logarithms of 1 to
    // 10000 are 0 to 4, and the untransformed values of with_zero are also 0 to 4. Only the scale
    // mode tells them apart. An axis is transformed as a whole or not at all, so one zero in one
    // line keeps the others linear.
    const std::vector<Case> cases = {
        {"positive values",
         {overTime("positive")},
         settings([](PlotSettings& s) { s.yLog = true; }),
         AxisScaleMode::linear,
         AxisScaleMode::log10,
         {0, 1, 2, 3, 4}},
        {"a zero keeps the axis linear",
         {overTime("with_zero")},
         settings([](PlotSettings& s) { s.yLog = true; }),
         AxisScaleMode::linear,
         AxisScaleMode::linear,
         {0, 1, 2, 3, 4}},
        {"one line not positive: neither is transformed",
         {overTime("positive"), overTime("with_zero")},
         settings([](PlotSettings& s) { s.yLog = true; }),
         AxisScaleMode::linear,
         AxisScaleMode::linear,
         {1, 10, 100, 1000, 10000}},
        {"x with a zero stays linear",
         {overTime("positive")},
         settings([](PlotSettings& s) { s.xLog = true; }),
         AxisScaleMode::linear,
         AxisScaleMode::linear,
         {1, 10, 100, 1000, 10000}},
        {"z on a line changes nothing",
         {overTime("positive")},
         settings([](PlotSettings& s) { s.zLog = true; }),
         AxisScaleMode::linear,
         AxisScaleMode::linear,
         {1, 10, 100, 1000, 10000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PlotData d = compute(state(c.items, c.settings));
        ASSERT_EQ(d.plotType, PlotType::linePlot) << message(d);
        EXPECT_EQ(lines(d).xInfo.scaleMode, c.x);
        EXPECT_EQ(lines(d).yInfo.scaleMode, c.y);
        expectNear(lines(d).items[0].y, c.firstY, 1e-12);
    }
}

TEST_F(PlotComputation, LogarithmicErrorBars) {
    const PlotData d = compute(state({volts()}, settings([&](PlotSettings& s) { s.yLog = true; })));
    ASSERT_EQ(d.plotType, PlotType::linePlot) << message(d);
    const LinePlotItem& l = lines(d).items[0];
    ASSERT_TRUE(l.yErr);
    for (std::size_t i = 0; i < 5; ++i) {
        // The stored values are 1 to 5 mV, written here in volts.
        const double v = 0.001 * static_cast<double>(i + 1);
        EXPECT_NEAR(l.y[i], std::log10(v), 1e-12);
        // An interval that is symmetric in volts is lopsided in logarithms, so the bar is half of
        // its full logarithmic length. For 0.001 with an error of 0.0005 that is (log10(0.0015) -
        // log10(0.0005)) / 2, about 0.239.
        EXPECT_NEAR((*l.yErr)[i], (std::log10(v + 0.0005) - std::log10(v - 0.0005)) * 0.5, 1e-12);
    }
}

TEST_F(PlotComputation, LogarithmicHeatmapAxes) {
    const PlotData d =
        compute(state({spectrum(Type::yAxis, Type::xAxis)}, settings([&](PlotSettings& s) {
                          s.xLog = true;
                          s.yLog = true;
                          s.zLog = true;
                      })));
    ASSERT_EQ(d.plotType, PlotType::heatMap) << message(d);
    const HeatMapItemRaw& h = heatmap(d);
    EXPECT_EQ(h.xInfo.scaleMode, AxisScaleMode::log10);
    EXPECT_EQ(h.yInfo.scaleMode, AxisScaleMode::log10);
    EXPECT_EQ(h.zInfo.scaleMode, AxisScaleMode::linear);  // the values include 0
    // The edges are halfway between the logarithms of the coordinates, not the logarithm of the
    // linear midpoint: for 1 and 2 that is 0.1505, where log10(1.5) would be 0.176.
    EXPECT_NEAR(h.xEdges[1], (std::log10(1.0) + std::log10(2.0)) / 2, 1e-12);
    EXPECT_NEAR(h.yEdges[1], (1.0 + std::log10(20.0)) / 2, 1e-12);
    // Each axis is decided by itself, so z stays linear beside two logarithmic axes. The stored 1
    // remains 1; transformed it would be 0.
    EXPECT_EQ(h.zValues[1], 1.0);
}

TEST_F(PlotComputation, ResultsShareTheirCoordinatesAndKeepThemWhenAnotherGoes) {
    const PlotState s = state({spectrum(Type::yAxis, Type::xAxis)});
    // Held through a pointer so that it can be destroyed in the middle of the test, before the
    // last check.
    auto earlier = std::make_unique<PlotData>(compute(s));
    const PlotData later = compute(s);
    ASSERT_EQ(later.plotType, PlotType::heatMap) << message(later);
    ASSERT_EQ(later.axisValues.size(), 2u);
    for (std::size_t i = 0; i < later.axisValues.size(); ++i)
        EXPECT_TRUE(later.axisValues[i].values.sharesWith(earlier->axisValues[i].values)) << i;
    const PlotData copy = later;  // a copy, as a message carries it, shares them too
    EXPECT_TRUE(copy.axisValues[0].values.sharesWith(later.axisValues[0].values));

    // Drops the other holder of the shared coordinates and the plot's entry in the cache. The
    // remaining result must keep the values alive by itself, and a fresh cache supplies the
    // comparison from the file.
    earlier.reset();
    cache.removePlotId(kPlotId);
    CacheManager fresh;
    EXPECT_EQ(later.axisValues, fetchAxisData(kPlotId, s.plotItems.front(), fresh));
}

TEST_F(PlotComputation, AxisValuesAreTheCoordinatesAsFetched) {
    // Covers a scaled numeric coordinate, a text one, two dimensions at once and the mm coordinate
    // that is checked by value at the end.
    const std::vector<PlotItem> items = {
        volts(),
        ncItem("by_colour", "By colour", "V", {dim("/colour", "Colour", "", Type::xAxis)}),
        grid("grid", Type::yAxis, Type::xAxis),
        ncItem("over_ints", "Over ints", "V", {dim("/ints", "Ints", "mm", Type::xAxis)}),
    };
    for (const PlotItem& item : items) {
        SCOPED_TRACE(item.datasetPath);
        const PlotData d = compute(state({item}));
        ASSERT_NE(d.plotType, PlotType::error) << message(d);
        CacheManager other;
        // Fetched through a separate cache, so the comparison is with a new reading and not with
        // the very object the plot returned.
        EXPECT_EQ(d.axisValues, fetchAxisData(kPlotId, item, other));
    }
    const PlotData ints = compute(
        state({ncItem("over_ints", "Over ints", "V", {dim("/ints", "Ints", "mm", Type::xAxis)})}));
    // Values of 1, 2 and 3 mm become fractions of a metre, which conversion in whole numbers would
    // turn into zeros.
    expectNear(lines(ints).items[0].x, {0.001, 0.002, 0.003});
}

TEST_F(PlotComputation, SettingsThatKeepTheStateCode) {
    PlotState s = state({overTime("positive")});
    // Taken before the settings change. The computed result must still match it, so changing the
    // logarithm or the bin count does not make a result look as if it belonged to another state.
    const std::int64_t code = s.stateCode();
    s.plotSettings.yLog = true;
    s.plotSettings.histBins = 10;
    const PlotData d = compute(s);
    EXPECT_EQ(d.stateCode, code);
}

// Degenerate files written by their own fixture script; items come from the real discovery.
class DegenerateData : public ::testing::Test {
  protected:
    static std::string script() {
        return std::string(VARDELO_SOURCE_DIR) + "/netcdf4_agent/tests/fixtures/degenerate_fixtures.py";
    }
    static std::string fixture(const std::string& name) {
        // A function-local static is initialised on the first call only, so the directory is
        // looked up once per process and shared by the tests that follow.
        static const std::filesystem::path dir = testing::keyedFixtureDir(script(), "degenerate-fixtures");
        return (dir / name).string();
    }
    // Opens the file, takes the items and closes it again before any plot is computed, so the
    // later reading goes through the cache's own access to the file.
    static PlotItem discovered(const std::string& path, const std::string& datasetPath) {
        auto file = h5::H5File::open(path);
        const std::vector<PlotItem> items = getPlotItemsFromH5(file);
        file->close();
        for (const PlotItem& item : items)
            if (item.datasetPath == datasetPath) return item;
        // Records the failure without leaving the function, which still has to return something.
        // The first item stands in, and at throws if nothing was discovered.
        ADD_FAILURE() << datasetPath << " not discovered in " << path;
        return items.at(0);
    }
    PlotData compute(const PlotState& s) { return generatePlotData(kPlotId, s, cache); }
    // Unlike the helper of the same name in the other fixture, this one makes no checks, so it may
    // be called on any result.
    static std::string message(const PlotData& d) {
        const auto* e = std::get_if<PlotError>(&d.plotData);
        return e ? e->message : std::string("(no error)");
    }
    CacheManager cache;
};

TEST_F(DegenerateData, AllNaNHistogramSaysThereAreNoFiniteValues) {
    PlotSettings settings;
    settings.returnHistogram = true;
    const PlotData d = compute(PlotState({discovered(fixture("all_nan.nc"), "/blank")}, settings));
    ASSERT_EQ(d.plotType, PlotType::error);
    EXPECT_EQ(message(d), kNoFiniteValues);
    // The line plot of the same data still draws (an empty range becomes 0..1).
    const PlotData line = compute(PlotState({discovered(fixture("all_nan.nc"), "/blank")}, PlotSettings{}));
    ASSERT_EQ(line.plotType, PlotType::linePlot) << message(line);
    // With no finite value there is no minimum to report, so the axis falls back to starting at 0.
    EXPECT_EQ(std::get<LinePlotData>(line.plotData).yInfo.minVal, 0.0);
}

TEST_F(DegenerateData, DimensionWithoutCoordinateVariableUsesItsIndices) {
    const PlotItem item = discovered(fixture("bare.nc"), "/level");
    ASSERT_EQ(item.allDimensions.size(), 1u);
    // With no coordinate to supply a label, the dimension's own name is used, and it also becomes
    // the x label of the plot below.
    EXPECT_EQ(item.allDimensions[0].label, "sample");
    const PlotData d = compute(PlotState({item}, PlotSettings{}));
    ASSERT_EQ(d.plotType, PlotType::linePlot) << message(d);
    const LinePlotData& l = std::get<LinePlotData>(d.plotData);
    EXPECT_EQ(l.items[0].x, (std::vector<double>{0, 1, 2, 3}));
    EXPECT_EQ(l.items[0].y, (std::vector<double>{10, 20, 30, 40}));
    EXPECT_EQ(l.xInfo.label, "sample");
    ASSERT_EQ(d.axisValues.size(), 1u);
    EXPECT_EQ(d.axisValues[0].values, (std::vector<double>{0, 1, 2, 3}));
}

TEST_F(DegenerateData, UnnamedScaleIsLabelledWithItsDatasetName) {
    const PlotItem item = discovered(fixture("unnamed.h5"), "/v");
    ASSERT_EQ(item.allDimensions.size(), 1u);
    EXPECT_EQ(item.allDimensions[0].label, "t");
    const PlotData d = compute(PlotState({item}, PlotSettings{}));
    ASSERT_EQ(d.plotType, PlotType::linePlot) << message(d);
    // A real scale keeps its values.
    EXPECT_EQ(std::get<LinePlotData>(d.plotData).items[0].x, (std::vector<double>{0.5, 1.5, 2.5}));
    EXPECT_EQ(std::get<LinePlotData>(d.plotData).xInfo.label, "t");
}

TEST_F(DegenerateData, LiveFileBeforeItsFirstRecordFillsOnceRecordsArrive) {
    // The process id keeps parallel runs apart, since the live file is created and written during
    // the test.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("vardelo-degenerate-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "live.h5").string();
    {
        // The inner block ends the writer's lifetime before the directory is removed.
        testing::LiveWriter writer(path, script());
        const PlotItem item = discovered(path, "/signal");
        // One state serves all three computations. Its item was discovered while the dataset was
        // still empty, so the length must come from the file each time and not from the item.
        const PlotState state({item}, PlotSettings{});
        const PlotData before = compute(state);
        ASSERT_EQ(before.plotType, PlotType::error);
        EXPECT_EQ(message(before), kNoRecordsYet);

        writer.step(3);
        const std::vector<std::int64_t> updated = cache.getUpdatedDatasetPlotIds();
        // The id is reported although the earlier computation ended in an error, so a plot that
        // failed for want of records must still be registered as a user of the dataset. Otherwise
        // it would never be told to draw.
        EXPECT_EQ(updated, (std::vector<std::int64_t>{kPlotId}));
        const PlotData after = compute(state);
        ASSERT_EQ(after.plotType, PlotType::linePlot) << message(after);
        const LinePlotData& l = std::get<LinePlotData>(after.plotData);
        EXPECT_EQ(l.items[0].x, (std::vector<double>{0, 0.25, 0.5}));
        EXPECT_EQ(l.items[0].y, (std::vector<double>{1, 3, 5}));

        // The argument is the total number of records, not an increment: after 3 and then 5 the
        // line has five points, not eight.
        writer.step(5);
        EXPECT_EQ(cache.getUpdatedDatasetPlotIds(), (std::vector<std::int64_t>{kPlotId}));
        const PlotData more = compute(state);
        ASSERT_EQ(more.plotType, PlotType::linePlot) << message(more);
        EXPECT_EQ(std::get<LinePlotData>(more.plotData).items[0].y.size(), 5u);
    }
    // Releases the plot's hold in the cache before the file it refers to is deleted.
    cache.removePlotId(kPlotId);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace netcdf4_agent

namespace netcdf4_agent {
namespace {

// The row histogram of 2-D values from -1.7e308 to 1.7e308: its bin centres, one bin width
// apart inside that range, are placed in halves (the width times the bins is no double).
TEST(GenerateHistogram, RowBinsOverTheWholeDoubleRangeAreFiniteAndInOrder) {
    // Filled by hand and passed straight to generateHistogram, so no file, unit or cache takes
    // part.
    RawData r;
    const std::int64_t rows = 40, columns = 3;
    std::vector<double> values(static_cast<std::size_t>(rows * columns));
    // Evenly spaced values are worked out at half size and then doubled. The full span of 3.4e308
    // exceeds the largest double, about 1.8e308, and would become infinite, whereas half of it,
    // 1.7e308, still fits.
    for (std::size_t k = 0; k < values.size(); ++k)
        values[k] = 2 * (-0.85e308 + static_cast<double>(k) * (1.7e308 / static_cast<double>(values.size() - 1)));
    // Sets the top of the range exactly, since the rounding in the steps above could leave it
    // slightly off.
    values.back() = 1.7e308;
    for (const double v : values) ASSERT_TRUE(std::isfinite(v));
    r.values = testing::array2(values, rows, columns);
    // One coordinate for each of the 40 rows, and below it one for each of the 3 columns.
    r.x = testing::array({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24,
                          25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39});
    r.y = testing::array({0, 1, 2});
    const std::vector<RawData> out = generateHistogram({r}, 10);
    ASSERT_EQ(out.size(), 1u);
    const std::vector<double> centres = out[0].x->asTypedList();
    ASSERT_EQ(centres.size(), 10u);
    // The bins are 3.4e308 / 10 = 0.34e308 wide, so the outer centres lie half of that, 0.17e308,
    // inside the ends. The tolerance of 1e296 is tiny beside numbers of this size.
    EXPECT_NEAR(centres.front(), -1.7e308 + 0.17e308, 1e296);
    EXPECT_NEAR(centres.back(), 1.7e308 - 0.17e308, 1e296);
    for (std::size_t k = 1; k < centres.size(); ++k) EXPECT_NEAR(centres[k] - centres[k - 1], 0.34e308, 1e296) << k;
    // Every value counted, spread over the bins rather than piled into one.
    const std::vector<double> counts = out[0].values->asTypedList();
    double total = 0;
    int used = 0;
    for (const double c : counts) {
        total += c;
        // The comparison adds 1 for each cell that holds at least one value, so used ends as the
        // number of non-empty cells.
        used += c > 0;
    }
    // All 40 * 3 = 120 values must be found again, including the smallest and the largest, which
    // lie on the outer edges.
    EXPECT_EQ(total, static_cast<double>(values.size()));
    EXPECT_GE(used, 25);
}

// The same for a line's histogram: its bin edges are its x.
TEST(GenerateHistogram, LineBinEdgesOverTheWholeDoubleRangeAreFinite) {
    RawData r;
    // The values span the same extreme range, with 0 placed exactly on the middle edge.
    r.values = testing::array({-1.7e308, -1e308, 0, 1, 1e308, 1.7e308});
    r.x = testing::array({0, 1, 2, 3, 4, 5});
    const std::vector<RawData> out = generateHistogram({r}, 4);
    const std::vector<double> edges = out.at(0).x->asTypedList();
    // Four bins over 3.4e308 are 0.85e308 wide each. EXPECT_DOUBLE_EQ below allows only a few
    // units in the last place, which scales with such large numbers as a small absolute tolerance
    // would not.
    const std::vector<double> want{-1.7e308, -0.85e308, 0, 0.85e308, 1.7e308};
    ASSERT_EQ(edges.size(), want.size());
    for (std::size_t k = 0; k < want.size(); ++k) EXPECT_DOUBLE_EQ(edges[k], want[k]) << k;
    // -1.7e308 and -1e308 in the first bin, 0 and 1 in the third, the two largest in the last.
    EXPECT_EQ(out[0].values->asTypedList(), (std::vector<double>{2, 0, 2, 2}));
}

}  // namespace
}  // namespace netcdf4_agent
