/*
 * Checks which variables of an HDF5 file are offered for plotting and what is recorded about each.
 * A test opens a fixture file through scan(), which keeps the handle in the test fixture and
 * returns the plot items; small helpers then pull out paths, axis roles and dimension names for
 * comparison. One group of tests covers the netCDF layout, another the layout with named
 * coordinates, and others a broken file, the closing of opened objects and the reading of a single
 * variable. The handle outlives scan() so that a test can inspect the objects opened during the
 * walk before TearDown closes the file.
 */
#include "netcdf4_agent/engine/processing/variable_discovery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "engine_test_support.h"
#include "h5_reader.h"

namespace netcdf4_agent {
namespace {

using T = AxisSelectionType;
using testing::fixture;

std::vector<std::string> pathsOf(const std::vector<PlotItem>& items) {
    std::vector<std::string> paths;
    for (const PlotItem& item : items) paths.push_back(item.datasetPath);
    return paths;
}

// Roles come back in the order of the dataset's dimensions, so index 0 is the first dimension and
// not the x axis.
std::vector<T> rolesOf(const PlotItem& item) {
    std::vector<T> roles;
    for (const DimInfo& d : item.allDimensions) roles.push_back(d.axisSelection.type);
    return roles;
}

std::vector<std::string> dimNames(const PlotItem& item) {
    std::vector<std::string> names;
    for (const DimInfo& d : item.allDimensions) names.push_back(d.datasetName);
    return names;
}

// Returns a reference into items, so the caller must keep the vector in a variable; a temporary
// from scan() would be gone by the next statement. A missing path throws with its name, which
// fails the test with a readable message.
const PlotItem& find(const std::vector<PlotItem>& items, const std::string& path) {
    auto it = std::find_if(items.begin(), items.end(),
                           [&](const PlotItem& i) { return i.datasetPath == path; });
    if (it == items.end()) throw std::runtime_error("no item " + path);
    return *it;
}

class Discovery : public ::testing::Test {
  protected:
    std::vector<PlotItem> scan(const std::string& name) {
        file = h5::H5File::open(fixture(name));
        return getPlotItemsFromH5(file);
    }
    void TearDown() override {
        // This runs after an early ASSERT exit as well. The handle is null when opening threw or
        // when the test released the file itself.
        if (file) file->close();
    }
    std::shared_ptr<h5::H5File> file;
};

TEST_F(Discovery, NetcdfFileListsItsVariablesWithSubgroupsFirst) {
    const auto items = scan("layout.nc");
    // Dimension scales (time, depth, z, w) have no DIMENSION_LIST; 1-D error variables are
    // not offered; the 2-D one ("spread") is.
    EXPECT_EQ(pathsOf(items), (std::vector<std::string>{"/inner/temperature", "/counts", "/four",
                                                        "/line_a", "/line_b", "/profile", "/signal",
                                                        "/spread", "/temperature"}));
}

TEST_F(Discovery, NetcdfVariableGetsDimensionsLabelsUnitsAndFirstRoles) {
    const auto items = scan("layout.nc");
    const PlotItem& t = find(items, "/temperature");
    EXPECT_EQ(t.filePath, fixture("layout.nc"));
    EXPECT_EQ(t.mainVariable.datasetName, "temperature");
    EXPECT_EQ(t.mainVariable.label, "Temperature");
    EXPECT_EQ(t.mainVariable.baseUnit, "V");
    // The unit is stored split: a number read from the file times factor gives the value in
    // baseUnit, so 5 in the file means 0.005 V.
    EXPECT_DOUBLE_EQ(t.mainVariable.factor, 1e-3);
    EXPECT_EQ(t.mainVariable.axisSelection.type, T::notApplicable);
    EXPECT_EQ(t.mainVariable.dType, DataType::double_);
    EXPECT_FALSE(t.mainVariable.datasetNameOfYErrVar);
    EXPECT_FALSE(t.joinPlotDatasetName);
    EXPECT_TRUE(t.lockedDimensions.empty());
    EXPECT_EQ(t.nFreeDimensions(), 2);

    EXPECT_EQ(dimNames(t), (std::vector<std::string>{"/time", "/depth"}));
    // The first of two dimensions goes on y and the second on x, the same rule that FirstAxisRole
    // checks directly.
    EXPECT_EQ(rolesOf(t), (std::vector<T>{T::yAxis, T::xAxis}));
    const DimInfo& time = t.allDimensions[0];
    EXPECT_EQ(time.label, "Time");
    EXPECT_EQ(time.baseUnit, "s");
    EXPECT_DOUBLE_EQ(time.factor, 1e-3);
    EXPECT_EQ(time.dType, DataType::double_);
    EXPECT_EQ(time.axisSelection.sliceIndex, 0);
    // The starting range runs from index 0 to an unset end, so the whole dimension is selected
    // without its length being written down.
    EXPECT_EQ(time.axisSelection.range[0], std::optional<std::int64_t>(0));
    EXPECT_FALSE(time.axisSelection.range[1]);
    const DimInfo& depth = t.allDimensions[1];
    EXPECT_EQ(depth.label, "depth");  // the dimension scale's NAME
    EXPECT_EQ(depth.baseUnit, "m");
    EXPECT_DOUBLE_EQ(depth.factor, 1e-3);
}

TEST_F(Discovery, NetcdfSpecialVariables) {
    const auto items = scan("layout.nc");

    const PlotItem& four = find(items, "/four");
    // Two dimensions can be drawn, so those from the third on are averaged at first.
    EXPECT_EQ(rolesOf(four), (std::vector<T>{T::yAxis, T::xAxis, T::average, T::average}));
    // A dimension without a coordinate variable is labelled with its own name, not with
    // netCDF's placeholder NAME text.
    EXPECT_EQ(four.allDimensions[2].datasetName, "/z");
    EXPECT_EQ(four.allDimensions[2].label, "z");

    const PlotItem& profile = find(items, "/profile");
    EXPECT_EQ(rolesOf(profile), (std::vector<T>{T::xAxis}));
    // The error variable is recorded by its bare name, while dimensions carry full paths such as
    // "/time". Code that opens it has to add the group.
    EXPECT_EQ(profile.mainVariable.datasetNameOfYErrVar, std::optional<std::string>("profile_err"));

    EXPECT_EQ(find(items, "/signal").mainVariable.dType, DataType::complex);
    // The join is recorded on the variable that asks for it. Grouping line_a and line_b into one
    // plot happens later, when the plot states are made.
    EXPECT_EQ(find(items, "/line_a").joinPlotDatasetName, std::optional<std::string>("/line_b"));
    EXPECT_EQ(find(items, "/line_b").mainVariable.label, "Line B");

    const PlotItem& counts = find(items, "/counts");
    EXPECT_EQ(counts.mainVariable.baseUnit, "V");
    // A factor above 1 shows that prefixes work upwards too: one unit in the file stands for 1000
    // V.
    EXPECT_DOUBLE_EQ(counts.mainVariable.factor, 1e3);

    // Neither long_name nor NAME: the dataset's name; neither units nor unit: no unit.
    const PlotItem& spread = find(items, "/spread");
    EXPECT_EQ(spread.mainVariable.label, "spread");
    EXPECT_EQ(spread.mainVariable.baseUnit, "");
    EXPECT_DOUBLE_EQ(spread.mainVariable.factor, 1.0);
}

TEST_F(Discovery, SubgroupVariableKeepsItsNameAndFullPath) {
    const auto items = scan("layout.nc");
    // Taking the front item relies on subgroups being listed before the variables of the root
    // group.
    const PlotItem& inner = items.front();
    EXPECT_EQ(inner.datasetPath, "/inner/temperature");
    EXPECT_EQ(inner.mainVariable.datasetName, "temperature");
    EXPECT_EQ(inner.mainVariable.datasetNameOfYErrVar,
              std::optional<std::string>("temperature_err"));
    EXPECT_EQ(dimNames(inner),
              (std::vector<std::string>{"/time"}));  // the parent group's dimension
    EXPECT_EQ(inner.mainVariable.baseUnit, "K");
}

TEST_F(Discovery, LabelledArrayLayout) {
    const auto items = scan("xarray.h5");
    // Subgroups first ("fallback" has dim_0 but no coordinates, so its dimension scales are
    // used); in the root group only the coordinates layout counts, so "scaled" is not listed;
    // the 1-D error variable is skipped, the 2-D one kept.
    EXPECT_EQ(pathsOf(items), (std::vector<std::string>{"/fallback/y", "/sub/values", "/values",
                                                        "/values_err", "/wave"}));

    const PlotItem& values = find(items, "/values");
    EXPECT_EQ(dimNames(values), (std::vector<std::string>{"/time", "/label"}));
    EXPECT_EQ(rolesOf(values), (std::vector<T>{T::yAxis, T::xAxis}));
    EXPECT_EQ(values.allDimensions[0].label, "Time");
    EXPECT_EQ(values.allDimensions[1].label, "Colour");
    // A dimension without a unit gets an empty text, not a missing value.
    EXPECT_EQ(values.allDimensions[1].baseUnit, "");
    EXPECT_EQ(values.mainVariable.label, "Values");
    EXPECT_EQ(values.mainVariable.baseUnit, "A");
    EXPECT_DOUBLE_EQ(values.mainVariable.factor, 1e-3);
    EXPECT_EQ(values.mainVariable.datasetNameOfYErrVar, std::optional<std::string>("values_err"));
    EXPECT_EQ(values.mainVariable.dType, DataType::double_);

    const PlotItem& wave = find(items, "/wave");
    EXPECT_EQ(wave.mainVariable.dType, DataType::complex);
    EXPECT_EQ(wave.mainVariable.baseUnit, "V");  // from "unit"
    EXPECT_EQ(rolesOf(wave), (std::vector<T>{T::xAxis}));

    const PlotItem& sub = find(items, "/sub/values");
    // The root group has a variable called "values" as well, so datasetName alone does not
    // identify an item; datasetPath does.
    EXPECT_EQ(sub.mainVariable.datasetName, "values");
    EXPECT_EQ(dimNames(sub), (std::vector<std::string>{"/sub/t"}));
    EXPECT_EQ(sub.allDimensions[0].baseUnit, "s");
    EXPECT_DOUBLE_EQ(sub.allDimensions[0].factor, 1e-6);

    const PlotItem& fallback = find(items, "/fallback/y");
    EXPECT_EQ(dimNames(fallback), (std::vector<std::string>{"/fallback/x"}));
    EXPECT_EQ(fallback.allDimensions[0].baseUnit, "m");
}

TEST_F(Discovery, WalkClosesEverythingItOpened) {
    for (const char* name : {"layout.nc", "xarray.h5"}) {
        SCOPED_TRACE(name);
        // The returned items are not needed here; the call is made for the objects that the walk
        // leaves recorded on the file.
        scan(name);
        // The loop below would pass without checking anything if no object had been recorded.
        ASSERT_FALSE(file->objects().empty());
        for (const auto& object : file->objects()) EXPECT_TRUE(object->isClosed());
        file->close();
        // Clears the handle so that TearDown does not close the last file a second time.
        file.reset();
    }
}

TEST_F(Discovery, MissingCoordinateCostsOnlyItsVariable) {
    // v names a coordinate that is not there; w beside it is offered, and nothing stays open.
    EXPECT_EQ(pathsOf(scan("broken.h5")), (std::vector<std::string>{"/group/w"}));
    // Checked while the file is still open, so the objects must have been closed by the walk
    // itself, including those opened before the coordinate turned out to be missing.
    for (const auto& object : file->objects()) EXPECT_TRUE(object->isClosed());
}

TEST_F(Discovery, OneVariableOfAGroup) {
    file = h5::H5File::open(fixture("xarray.h5"));
    auto group = file->openGroup("/sub/");
    auto dataset = file->openDataset("/sub/values");
    // The data type is an argument here, and the value handed in is what ends up on the main
    // variable.
    const PlotItem item =
        getPlotItemFromDataset(dataset, group, dataSourceType::xArray, DataType::complex);
    EXPECT_EQ(item.mainVariable.dType, DataType::complex);
    EXPECT_EQ(dimNames(item), (std::vector<std::string>{"/sub/t"}));
    // With no label or unit to be found, the pair falls back to the dataset's name without its
    // path and an empty unit.
    EXPECT_EQ(getLabelAndUnit(dataset), (std::pair<std::string, std::string>{"values", ""}));
    EXPECT_EQ(toString(dataSourceType::xArray), "dataSourceType.xArray");
    EXPECT_EQ(toString(dataSourceType::normal), "dataSourceType.normal");
}

// A single dimension goes on x. With two or more, position 0 takes y, position 1 takes x and later
// positions are averaged, so position 0 is the one whose role depends on the count.
TEST(FirstAxisRole, ByPositionAndCount) {
    struct Case {
        std::size_t position, count;
        T role;
    };
    for (const Case& c :
         {Case{0, 1, T::xAxis}, Case{0, 2, T::yAxis}, Case{1, 2, T::xAxis}, Case{0, 3, T::yAxis},
          Case{1, 3, T::xAxis}, Case{2, 3, T::average}, Case{3, 4, T::average}}) {
        EXPECT_EQ(firstAxisRole(c.position, c.count), c.role) << c.position << " of " << c.count;
    }
}

}  // namespace
}  // namespace netcdf4_agent
