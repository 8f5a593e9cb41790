/*
 * Pins down the behaviour of a plot configuration held in memory: which axis roles may stand
 * together, how roles are rewritten when the mode switches, what feeds the state code, and how
 * axis limits are filed under that code. The builders nest, from a dimension to an item to a whole
 * state, so a case is written as bare lists of roles; the readers turn the result back into role
 * lists or message text for comparison. Table-driven suites take a case struct whose name becomes
 * the test name, and plain tests cover sequences of calls where order matters. The tests share no
 * mutable state, because the objects are built afresh in each.
 */
#include "netcdf4_agent/data_structures/plot_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <future>
#include <thread>

#include "netcdf4_agent/utility/errors.h"
#include "netcdf4_agent/utility/text_form.h"

namespace netcdf4_agent {
namespace {

using T = AxisSelectionType;
using Types = std::vector<AxisSelectionType>;

// The dataset name is the label behind a slash, so "d0" is stored as "/d0" with label "d0".
DimInfo dim(const std::string& name, T type, const std::string& unit = "s") {
    return DimInfo(cat("/", name), name, unit, AxisSelection(type));
}

// Labels follow the position, so three types give d0, d1 and d2, and tests can tell by label which
// dimension they got back. No dimension is locked here; tests that need one set lockedDimensions
// afterwards.
PlotItem item(const Types& types, const std::string& name = "signal") {
    std::vector<DimInfo> dims;
    for (std::size_t i = 0; i < types.size(); ++i)
        dims.push_back(dim(cat("d", std::to_string(i)), types[i]));
    return PlotItem("/data/file.nc", cat("/", name),
                    DimInfo(name, name, "mV", AxisSelection(T::notApplicable)), dims);
}

// Items are named v0, v1 and so on, so two items with equal roles still differ in path and main
// variable. The itemOrder case of the state code table depends on this: swapping two identical
// items would change nothing.
PlotState state(const std::vector<Types>& items, PlotSettings settings = {}) {
    std::vector<PlotItem> plotItems;
    for (std::size_t i = 0; i < items.size(); ++i)
        plotItems.push_back(item(items[i], cat("v", std::to_string(i))));
    return PlotState(plotItems, settings);
}

// Reads the roles through the state's joint selection list. For two items with two dimensions each
// it still yields two roles, not four, so a check on a particular item needs the overload below.
Types typesOf(const PlotState& s) {
    Types types;
    for (const AxisSelection& a : s.axisSelection()) types.push_back(a.type);
    return types;
}

// Goes through the free dimensions, so the role of a locked dimension does not appear in the
// result. Tests with locked dimensions index allDimensions instead.
Types typesOf(const PlotItem& item) {
    Types types;
    for (const DimInfo& d : item.freeDimensions()) types.push_back(d.axisSelection.type);
    return types;
}

// Empty when the state validates, else the message of the argument error.
std::string validationMessage(const PlotState& s) {
    try {
        s.validateState();
        return "";
    } catch (const ArgumentError& e) {
        // An exception of another type is not caught here and fails the calling test, so it cannot
        // pass for a validation message.
        return e.what();
    }
}

// The messages are compared in full, so a change of wording in the validation has to be repeated
// here. "Pooled" in these names covers the show and include roles.
const std::string kXyInIs = "Cannot set a x or y axis selection in correlation or histogram mode";
const std::string kTwoShows =
    "Cannot set more than one show axis selection in correlation or histogram mode";
const std::string kPooledInXy = "Cannot set a show or include axis selection in normal mode";
const std::string kTwoX = "Cannot set more than one x axis selection in normal mode";
const std::string kTwoY = "Cannot set more than one y axis selection in normal mode";

// The outer list of items has one entry per plot item, the inner one a role per dimension. The
// name becomes part of the test name, so it must be unique within the table and hold only letters,
// digits or underscores.
struct ValidationCase {
    const char* name;
    std::vector<Types> items;
    bool histogram;
    bool correlation;
    std::string message;  // empty: valid
};

// GoogleTest finds this overload through the namespace of the struct, so it must stay beside it.
// Without it, a failing case would be printed as a dump of raw bytes.
void PrintTo(const ValidationCase& c, std::ostream* os) {
    *os << c.name;
}

class Validation : public testing::TestWithParam<ValidationCase> {};

// The mode flags go into the settings before the state is built. Going through setReturnHistogram
// instead would rewrite the very roles the case wants to validate.
TEST_P(Validation, GivesTheFirstViolation) {
    const ValidationCase& c = GetParam();
    PlotSettings settings;
    settings.returnHistogram = c.histogram;
    settings.returnCorrelation = c.correlation;
    EXPECT_EQ(validationMessage(state(c.items, settings)), c.message);
}

// Several rows break two rules at once to fix the order of the checks. Within an item, forbidden
// roles are looked for before axes are counted: {x, x, show} in normal mode reports the show, not
// the two x axes. Counting takes x before y. An item is finished before the next one starts: with
// {x, x} followed by {show}, the count error of the first item wins. A selection with no x axis at
// all is valid.
INSTANTIATE_TEST_SUITE_P(
    Table, Validation,
    testing::Values(
        ValidationCase{"line", {{T::xAxis}}, false, false, ""},
        ValidationCase{"heatmap", {{T::yAxis, T::xAxis, T::average}}, false, false, ""},
        ValidationCase{"noXAxisIsValid", {{T::slice, T::average}}, false, false, ""},
        ValidationCase{"noItems", {}, false, false, ""},
        ValidationCase{"twoX", {{T::xAxis, T::xAxis}}, false, false, kTwoX},
        ValidationCase{"twoY", {{T::yAxis, T::xAxis, T::yAxis}}, false, false, kTwoY},
        ValidationCase{
            "xCheckedBeforeY", {{T::yAxis, T::yAxis, T::xAxis, T::xAxis}}, false, false, kTwoX},
        ValidationCase{"showInXy", {{T::show}}, false, false, kPooledInXy},
        ValidationCase{"includeInXy", {{T::include, T::xAxis}}, false, false, kPooledInXy},
        ValidationCase{
            "walkBeforeCounts", {{T::xAxis, T::xAxis, T::show}}, false, false, kPooledInXy},
        ValidationCase{"histogramPooled", {{T::include, T::include, T::average}}, true, false, ""},
        ValidationCase{"histogramShow", {{T::show, T::include, T::include}}, true, false, ""},
        ValidationCase{"xInHistogram", {{T::xAxis}}, true, false, kXyInIs},
        ValidationCase{"yInHistogram", {{T::include, T::yAxis}}, true, false, kXyInIs},
        ValidationCase{"twoShows", {{T::show, T::show}}, true, false, kTwoShows},
        ValidationCase{"walkBeforeShows", {{T::show, T::show, T::xAxis}}, true, false, kXyInIs},
        ValidationCase{"correlationIsMode", {{T::xAxis}}, false, true, kXyInIs},
        ValidationCase{"correlationPooled", {{T::include}, {T::include}}, false, true, ""},
        ValidationCase{"secondItemFails", {{T::xAxis}, {T::show}}, false, false, kPooledInXy},
        ValidationCase{"firstItemFirst", {{T::xAxis, T::xAxis}, {T::show}}, false, false, kTwoX}),
    [](const testing::TestParamInfo<ValidationCase>& info) { return info.param.name; });

// This plain test can reuse the suite name because the table above is registered as
// Table/Validation, so the two fixtures never meet in one suite.
TEST(Validation, IsAnArgumentErrorWithItsTextForm) {
    PlotState s = state({{T::xAxis, T::xAxis}});
    try {
        s.validateState();
        FAIL() << "validation passed";
    } catch (const std::exception& e) {
        // The exception's own what() holds the bare message, as the table above shows; the
        // "Invalid argument(s): " prefix is added by failureText, which receives the error as its
        // base class.
        EXPECT_EQ(failureText(e), cat("Invalid argument(s): ", kTwoX));
    }
}

// The two "before" values and the correlation flag are set up directly; histogramAfter is the
// argument of the one call under test, and "after" is the expected role list of both items.
struct HistogramSwitchCase {
    const char* name;
    Types before;
    bool histogramBefore;
    bool correlation;
    bool histogramAfter;
    Types after;
};

void PrintTo(const HistogramSwitchCase& c, std::ostream* os) {
    *os << c.name;
}

class HistogramSwitch : public testing::TestWithParam<HistogramSwitchCase> {};

TEST_P(HistogramSwitch, RewritesRolesWhenTheModeChanges) {
    const HistogramSwitchCase& c = GetParam();
    PlotSettings settings;
    settings.returnHistogram = c.histogramBefore;
    settings.returnCorrelation = c.correlation;
    // Two items: every item gets the new roles.
    PlotState s = state({c.before, c.before}, settings);
    s.setReturnHistogram(c.histogramAfter);
    EXPECT_EQ(s.plotSettings.returnHistogram, c.histogramAfter);
    EXPECT_EQ(typesOf(s.plotItems[0]), c.after);
    EXPECT_EQ(typesOf(s.plotItems[1]), c.after);
}

// Roles are rewritten when the selection mode changes, not merely when the flag does. Switching on
// turns x and y into include and leaves slice and average alone. Switching off gives the last two
// pooled dimensions x and then y, and earlier pooled ones become average: {include, show, include,
// include} ends as {average, average, x, y}. A single pooled dimension becomes x. With correlation
// on, the mode stays isMode whatever the histogram flag says, so the roles stay. Setting the same
// value again also leaves them untouched, even a mixture such as {y, show} that would not
// validate.
INSTANTIATE_TEST_SUITE_P(
    Table, HistogramSwitch,
    testing::Values(
        HistogramSwitchCase{"heatmapOn",
                            {T::yAxis, T::xAxis, T::average},
                            false,
                            false,
                            true,
                            {T::include, T::include, T::average}},
        HistogramSwitchCase{"heatmapOff",
                            {T::include, T::include, T::average},
                            true,
                            false,
                            false,
                            {T::xAxis, T::yAxis, T::average}},
        HistogramSwitchCase{"showIncludeIncludeOff",
                            {T::show, T::include, T::include},
                            true,
                            false,
                            false,
                            {T::average, T::xAxis, T::yAxis}},
        HistogramSwitchCase{"fourPooledOff",
                            {T::include, T::show, T::include, T::include},
                            true,
                            false,
                            false,
                            {T::average, T::average, T::xAxis, T::yAxis}},
        HistogramSwitchCase{
            "includeSliceOff", {T::include, T::slice}, true, false, false, {T::xAxis, T::slice}},
        HistogramSwitchCase{
            "lineOn", {T::xAxis, T::slice}, false, false, true, {T::include, T::slice}},
        HistogramSwitchCase{
            "nothingPooledOff", {T::slice, T::average}, true, false, false, {T::slice, T::average}},
        HistogramSwitchCase{"correlationKeepsMode",
                            {T::include, T::show},
                            true,
                            true,
                            false,
                            {T::include, T::show}},
        HistogramSwitchCase{"correlationKeepsModeOn",
                            {T::include, T::show},
                            false,
                            true,
                            true,
                            {T::include, T::show}},
        HistogramSwitchCase{
            "sameValueOff", {T::yAxis, T::show}, false, false, false, {T::yAxis, T::show}},
        HistogramSwitchCase{
            "sameValueOn", {T::xAxis, T::show}, true, false, true, {T::xAxis, T::show}}),
    [](const testing::TestParamInfo<HistogramSwitchCase>& info) { return info.param.name; });

// The round trip gives a valid state but not the original one: {y, x, average} returns as {x, y,
// average}, because include does not remember which axis it came from.
TEST(HistogramSwitch, RoundTripOfAHeatmapValidatesBothWays) {
    PlotState s = state({{T::yAxis, T::xAxis, T::average}});
    s.setReturnHistogram(true);
    EXPECT_EQ(validationMessage(s), "");
    s.setReturnHistogram(false);
    EXPECT_EQ(typesOf(s), (Types{T::xAxis, T::yAxis, T::average}));
    EXPECT_EQ(validationMessage(s), "");
}

// The index is placed on a dimension whose role changes from y to include, and the range on one
// that stays average. Both must survive, so a rewrite may replace the type but not the whole
// selection.
TEST(HistogramSwitch, KeepsSliceIndexAndRange) {
    PlotState s = state({{T::yAxis, T::xAxis, T::average}});
    s.plotItems[0].allDimensions[2].axisSelection.setRange(3, 9);
    s.plotItems[0].allDimensions[0].axisSelection.sliceIndex = 4;
    s.setReturnHistogram(true);
    EXPECT_EQ(s.plotItems[0].allDimensions[0].axisSelection.sliceIndex, 4);
    EXPECT_EQ(s.plotItems[0].allDimensions[2].axisSelection.range,
              (std::array<std::optional<std::int64_t>, 2>{3, 9}));
}

// FFT does not take part in the selection mode, so no roles need rewriting and the state stays in
// xyMode.
TEST(FftSwitch, ChangesOnlyTheFlag) {
    PlotState s = state({{T::yAxis, T::xAxis}});
    s.setReturnFFT(true);
    EXPECT_TRUE(s.plotSettings.returnFFT);
    EXPECT_EQ(typesOf(s), (Types{T::yAxis, T::xAxis}));
    EXPECT_EQ(s.selectionMode(), SelectionMode::xyMode);
}

TEST(UpdateAxisSelection, CountMustMatchAndNothingChangesOnFailure) {
    PlotState s = state({{T::yAxis, T::xAxis}, {T::yAxis, T::xAxis}});
    try {
        s.updateAxisSelection({AxisSelection(T::xAxis)});
        FAIL() << "accepted a wrong count";
    } catch (const ArgumentError& e) {
        EXPECT_STREQ(e.what(),
                     "Number of dimensions in the plotItems does not match the number of "
                     "axisSelectionTypes");
    }
    // The failed call must leave the roles as they were, so a caller can catch the error and go on
    // with the same state.
    EXPECT_EQ(typesOf(s), (Types{T::yAxis, T::xAxis}));

    std::vector<AxisSelection> selections{AxisSelection(T::slice), AxisSelection(T::xAxis)};
    selections[0].sliceIndex = 7;
    s.updateAxisSelection(selections);
    selections[0].sliceIndex = 99;  // the state holds copies
    // The one list is applied to both items by position, so the first free dimension of either
    // item gets slice with index 7.
    for (const PlotItem& i : s.plotItems) {
        EXPECT_EQ(typesOf(i), (Types{T::slice, T::xAxis}));
        EXPECT_EQ(i.freeDimension(0).axisSelection.sliceIndex, 7);
    }
}

// Two selections serve three dimensions, because the list is matched to the free ones. With
// position 1 locked, the second selection lands on position 2, and the locked dimension keeps
// average.
TEST(UpdateAxisSelection, SkipsLockedDimensions) {
    PlotItem locked = item({T::yAxis, T::average, T::xAxis});
    locked.lockedDimensions = {1};
    PlotState s({locked}, {});
    s.updateAxisSelection({AxisSelection(T::xAxis), AxisSelection(T::slice)});
    EXPECT_EQ(s.plotItems[0].allDimensions[0].axisSelection.type, T::xAxis);
    EXPECT_EQ(s.plotItems[0].allDimensions[1].axisSelection.type, T::average);
    EXPECT_EQ(s.plotItems[0].allDimensions[2].axisSelection.type, T::slice);
}

// One selection fits the first item and is accepted although the second item has two free
// dimensions. There d0 takes slice, and d1, which has no counterpart in the list, keeps average.
TEST(UpdateAxisSelection, ItemWithMoreFreeDimensionsDoesNotOverrun) {
    PlotState s({item({T::xAxis}), item({T::xAxis, T::average})}, {});
    s.updateAxisSelection({AxisSelection(T::slice)});
    EXPECT_EQ(typesOf(s.plotItems[1]), (Types{T::slice, T::average}));
}

// With no items there is no first item to read from, so these calls must cope with an empty list.
// The count rule still holds: zero selections match zero dimensions, while one selection is an
// error. The histogram flag is set even though there are no roles to rewrite.
TEST(EmptyState, HasNoDimensionsAndValidates) {
    PlotState s;
    EXPECT_TRUE(s.axisSelection().empty());
    EXPECT_EQ(s.getNdim(), 0);
    EXPECT_NO_THROW(s.updateAxisSelection({}));
    EXPECT_THROW(s.updateAxisSelection({AxisSelection(T::xAxis)}), ArgumentError);
    EXPECT_NO_THROW(s.validateState());
    EXPECT_EQ(s.stateCode(), PlotState().stateCode());
    s.setReturnHistogram(true);
    EXPECT_TRUE(s.plotSettings.returnHistogram);
}

// Histogram or correlation alone is enough for isMode, and FFT has no say. The flags are assigned
// directly after construction, so the mode has to be worked out from the current flags on request.
TEST(SelectionMode, FollowsHistogramAndCorrelation) {
    const std::vector<std::tuple<bool, bool, bool, SelectionMode>> cases{
        {false, false, false, SelectionMode::xyMode},
        {true, false, false, SelectionMode::xyMode},
        {false, true, false, SelectionMode::isMode},
        {false, false, true, SelectionMode::isMode},
        {true, true, true, SelectionMode::isMode}};
    for (const auto& [fft, histogram, correlation, mode] : cases) {
        PlotState s = state({{T::xAxis}});
        s.plotSettings.returnFFT = fft;
        s.plotSettings.returnHistogram = histogram;
        s.plotSettings.returnCorrelation = correlation;
        EXPECT_EQ(s.selectionMode(), mode) << fft << histogram << correlation;
    }
}

// The change is applied to a finished state; changesCode says whether the code must differ
// afterwards or stay the same.
struct StateCodeCase {
    const char* name;
    std::function<void(PlotState&)> change;
    bool changesCode;
};

void PrintTo(const StateCodeCase& c, std::ostream* os) {
    *os << c.name;
}

class StateCode : public testing::TestWithParam<StateCodeCase> {};

TEST_P(StateCode, DependsOnItemsAndTransformSwitchesOnly) {
    PlotState s = state({{T::yAxis, T::xAxis, T::average}, {T::yAxis, T::xAxis, T::average}});
    const std::int64_t before = s.stateCode();
    EXPECT_EQ(before, s.stateCode());
    GetParam().change(s);
    if (GetParam().changesCode) {
        // Different content can in principle share a 64-bit code, so these rows show a difference
        // for the particular values used, not for all values.
        EXPECT_NE(s.stateCode(), before);
    } else {
        EXPECT_EQ(s.stateCode(), before);
    }
}

// Returns a reference into the state so that a case can edit it in place. The state needs at least
// one item with one dimension.
DimInfo& firstDim(PlotState& s) {
    return s.plotItems[0].allDimensions[0];
}

// The code is the key for axis limits, so the rows with false are edits after which the user's
// limits must still be found: logarithms, bin count, complex mapping and the like. The limits
// themselves must stay out of it too, or storing a limit would move the state away from the entry
// just written. The rows with true change the items or a transform. The histogram row sets the
// flag directly, so the roles stay the same and the flag alone has to change the code.
INSTANTIATE_TEST_SUITE_P(
    Table, StateCode,
    testing::Values(
        StateCodeCase{"xLog", [](PlotState& s) { s.plotSettings.xLog = true; }, false},
        StateCodeCase{"yLog", [](PlotState& s) { s.plotSettings.yLog = true; }, false},
        StateCodeCase{"zLog", [](PlotState& s) { s.plotSettings.zLog = true; }, false},
        StateCodeCase{"histBins", [](PlotState& s) { s.plotSettings.histBins = 80; }, false},
        StateCodeCase{"complexMapping",
                      [](PlotState& s) {
                          s.plotSettings.complexMapping = {ComplexMappingMode::customAngle, 0.5};
                      },
                      false},
        StateCodeCase{"limits", [](PlotState& s) { s.axisLimits().xLimits.min = 3; }, false},
        StateCodeCase{
            "yErrName",
            [](PlotState& s) { s.plotItems[0].mainVariable.datasetNameOfYErrVar = "err"; }, false},
        StateCodeCase{"extraName", [](PlotState& s) { firstDim(s).extraName = "x"; }, false},
        StateCodeCase{"dType",
                      [](PlotState& s) { s.plotItems[0].mainVariable.dType = DataType::complex; },
                      false},
        StateCodeCase{"joinName", [](PlotState& s) { s.plotItems[1].joinPlotDatasetName = "/v0"; },
                      false},
        StateCodeCase{"fft", [](PlotState& s) { s.setReturnFFT(true); }, true},
        StateCodeCase{"histogram", [](PlotState& s) { s.plotSettings.returnHistogram = true; },
                      true},
        StateCodeCase{"correlation", [](PlotState& s) { s.plotSettings.returnCorrelation = true; },
                      true},
        StateCodeCase{"role", [](PlotState& s) { firstDim(s).axisSelection.type = T::slice; },
                      true},
        StateCodeCase{"sliceIndex", [](PlotState& s) { firstDim(s).axisSelection.sliceIndex = 2; },
                      true},
        StateCodeCase{
            "rangeStop",
            [](PlotState& s) { s.plotItems[1].allDimensions[2].axisSelection.setRange(0, 4); },
            true},
        StateCodeCase{"label", [](PlotState& s) { firstDim(s).label = "other"; }, true},
        StateCodeCase{"baseUnit", [](PlotState& s) { firstDim(s).baseUnit = "V"; }, true},
        StateCodeCase{"factor", [](PlotState& s) { s.plotItems[0].mainVariable.factor = 1.0; },
                      true},
        StateCodeCase{"mainName",
                      [](PlotState& s) { s.plotItems[0].mainVariable.datasetName = "w"; }, true},
        StateCodeCase{"filePath", [](PlotState& s) { s.plotItems[1].filePath = "/other.nc"; },
                      true},
        StateCodeCase{"datasetPath", [](PlotState& s) { s.plotItems[1].datasetPath = "/g/v1"; },
                      true},
        StateCodeCase{"locked", [](PlotState& s) { s.plotItems[0].lockedDimensions = {2}; }, true},
        StateCodeCase{"itemOrder", [](PlotState& s) { std::swap(s.plotItems[0], s.plotItems[1]); },
                      true},
        StateCodeCase{"dropItem", [](PlotState& s) { s.plotItems.pop_back(); }, true}),
    [](const testing::TestParamInfo<StateCodeCase>& info) { return info.param.name; });

TEST(StateCode, EqualContentGivesEqualCodes) {
    PlotState a = state({{T::yAxis, T::xAxis}});
    PlotState b = state({{T::yAxis, T::xAxis}});
    b.plotSettings.xLog = true;
    EXPECT_EQ(a.stateCode(), b.stateCode());
    // A negative zero factor equals a zero factor.
    a.plotItems[0].mainVariable.factor = 0.0;
    // Zero and negative zero compare equal but have different bit patterns, so a code taken from
    // the raw bits would differ for items that count as equal.
    b.plotItems[0].mainVariable.factor = -0.0;
    EXPECT_EQ(a.stateCode(), b.stateCode());
}

// The code must depend on content alone, not on object addresses or a per-thread seed, or limits
// stored on one thread could not be found from another.
TEST(StateCode, IsTheSameOnAnotherThread) {
    PlotState s = state({{T::yAxis, T::xAxis, T::average}});
    PlotState copy = PlotState::from(s);
    std::int64_t onWorker = 0;
    std::thread worker(
        [&onWorker, copy = std::move(copy)]() mutable { onWorker = copy.stateCode(); });
    // The join orders the worker's write before the read below; without it, reading onWorker would
    // be a data race.
    worker.join();
    EXPECT_EQ(onWorker, s.stateCode());
}

// NaN marks an automatic limit. It never equals itself, so the checks need std::isnan and not a
// comparison.
TEST(AxisLimits, NewEntryIsAutomaticWithInitialStops) {
    PlotState s = state({{T::xAxis}});
    const AxisLimitSelection& limits = s.axisLimits();
    EXPECT_TRUE(std::isnan(limits.xLimits.min) && std::isnan(limits.xLimits.max));
    EXPECT_TRUE(std::isnan(limits.yLimits.min) && std::isnan(limits.yLimits.max));
    EXPECT_TRUE(std::isnan(limits.zLimits.min) && std::isnan(limits.zLimits.max));
    const std::vector<ColorStop> expected{{0.0, 0xFF000004u},
                                          {0.25, 0xFF57106Eu},
                                          {0.5, 0xFFBC3754u},
                                          {0.75, 0xFFF98E09u},
                                          {1.0, 0xFFFCFFA4u}};
    EXPECT_EQ(limits.zLimits.heatmapColors, expected);
    // Asking for the limits is what creates the entry, under the code of the state at that moment.
    // One call has left exactly one entry.
    EXPECT_EQ(s.limitsByStateCode.size(), 1u);
    EXPECT_EQ(s.limitsByStateCode.count(s.stateCode()), 1u);
}

// Two configurations take turns. The limits {1, 2} go under the code without FFT, and xLog keeps
// that code. Turning FFT on gives a new code with a fresh automatic entry, which gets 5. Turning
// it off restores the first code and with it 1 and 2, leaving two entries in total. axisLimits()
// is called anew after each switch, because the entry in force depends on the current code.
TEST(AxisLimits, AreKeptPerConfiguration) {
    PlotState s = state({{T::xAxis}});
    s.axisLimits().xLimits = {1.0, 2.0};
    s.plotSettings.xLog = true;
    EXPECT_EQ(s.axisLimits().xLimits.min, 1.0);  // logarithm keeps the entry
    s.setReturnFFT(true);
    EXPECT_TRUE(std::isnan(s.axisLimits().xLimits.min));  // FFT is another configuration
    s.axisLimits().xLimits.min = 5.0;
    s.setReturnFFT(false);
    EXPECT_EQ(s.axisLimits().xLimits.min, 1.0);
    EXPECT_EQ(s.axisLimits().xLimits.max, 2.0);
    EXPECT_EQ(s.limitsByStateCode.size(), 2u);
}

TEST(Copies, FromKeepsCodeAndLimitsAndSharesNothing) {
    PlotState s = state({{T::yAxis, T::xAxis}});
    s.plotSettings.complexMapping = {ComplexMappingMode::phase, 0.0};
    s.axisLimits().zLimits.min = -3.0;
    PlotState copy = PlotState::from(s);
    EXPECT_EQ(copy.stateCode(), s.stateCode());
    // The copy finds -3.0 only if it took the stored limits along and also computes the same code,
    // since the code is the lookup key.
    EXPECT_EQ(copy.axisLimits().zLimits.min, -3.0);
    EXPECT_EQ(copy.plotSettings.complexMapping.mode, ComplexMappingMode::phase);

    // Edits of the copy (as on the worker) never reach the original.
    copy.plotItems[0].freeDimension(0).axisSelection.type = T::slice;
    copy.plotSettings.complexMapping.mode = ComplexMappingMode::real;
    copy.axisLimits().zLimits.heatmapColors.clear();
    EXPECT_EQ(typesOf(s), (Types{T::yAxis, T::xAxis}));
    EXPECT_EQ(s.plotSettings.complexMapping.mode, ComplexMappingMode::phase);
    EXPECT_EQ(s.axisLimits().zLimits.heatmapColors.size(), 5u);
}

// Comparing whole objects is not enough here: DimInfo equality ignores dType, extraName and the
// error variable's name, so those fields are checked one by one.
TEST(Copies, ItemCopyKeepsEveryField) {
    PlotItem original("/f.nc", "/g/v",
                      DimInfo("v", "Voltage", "mV", AxisSelection(T::notApplicable),
                              DataType::complex, std::string("v_std")),
                      {dim("a", T::yAxis), dim("b", T::average), dim("c", T::xAxis)}, {1},
                      std::string("w"));
    original.allDimensions[0].extraName = "extra";
    const PlotItem copy = PlotItem::from(original);
    EXPECT_EQ(copy.filePath, "/f.nc");
    EXPECT_EQ(copy.datasetPath, "/g/v");
    EXPECT_EQ(copy.mainVariable, original.mainVariable);
    EXPECT_EQ(copy.mainVariable.dType, DataType::complex);
    EXPECT_EQ(copy.mainVariable.datasetNameOfYErrVar, "v_std");
    EXPECT_EQ(copy.allDimensions, original.allDimensions);
    EXPECT_EQ(copy.allDimensions[0].extraName, "extra");
    EXPECT_EQ(copy.lockedDimensions, (std::vector<std::int64_t>{1}));
    EXPECT_EQ(copy.joinPlotDatasetName, "w");
    EXPECT_EQ(copy.nFreeDimensions(), 2);
    EXPECT_EQ(copy.hash(), original.hash());
}

// An index into the free dimensions is not a position in allDimensions. With position 1 locked,
// free index 1 means position 2, and free index 2 is out of range although allDimensions has a
// third entry.
TEST(PlotItem, LockedDimensionsAreNotFree) {
    PlotItem i = item({T::yAxis, T::average, T::xAxis});
    i.lockedDimensions = {1};
    EXPECT_EQ(i.nFreeDimensions(), 2);
    EXPECT_EQ(i.freeDimensionPositions(), (std::vector<std::size_t>{0, 2}));
    EXPECT_EQ(i.freeDimension(0).label, "d0");
    EXPECT_EQ(i.freeDimension(1).label, "d2");
    EXPECT_THROW(i.freeDimension(2), std::out_of_range);
    // A free dimension is the entry of allDimensions itself.
    i.freeDimension(1).axisSelection.type = T::slice;
    EXPECT_EQ(i.allDimensions[2].axisSelection.type, T::slice);
}

// Positions are signed, so both 5 and -1 can occur; neither names one of the three dimensions, and
// all three stay free. A repeated position locks once: {1, 1} leaves two free dimensions, where
// subtracting the list sizes would give one.
TEST(PlotItem, InvalidLockedPositionsAreIgnored) {
    PlotItem i = item({T::yAxis, T::average, T::xAxis});
    i.lockedDimensions = {5, -1};
    EXPECT_EQ(i.nFreeDimensions(), 3);
    i.lockedDimensions = {1, 1};
    EXPECT_EQ(i.nFreeDimensions(), 2);
}

// A recognised prefix is split off into the factor, so "ms" becomes "s" with 1e-3. A unit that is
// not recognised, here "mbar", is kept whole with factor 1.
TEST(DimInfo, TakesBaseUnitAndFactorFromTheUnitText) {
    const DimInfo d("/t", "time", "ms", AxisSelection(T::xAxis));
    EXPECT_EQ(d.baseUnit, "s");
    EXPECT_DOUBLE_EQ(d.factor, 1e-3);
    EXPECT_EQ(d.dType, DataType::double_);
    EXPECT_FALSE(d.datasetNameOfYErrVar.has_value());
    EXPECT_FALSE(d.extraName.has_value());
    const DimInfo unknown("/t", "pressure", "mbar", AxisSelection(T::xAxis));
    EXPECT_EQ(unknown.baseUnit, "mbar");
    EXPECT_EQ(unknown.factor, 1.0);
}

// The first four rows name the fields that equality leaves out. The "factor" row is a real change
// because "ms" gives the base a factor of 1e-3.
TEST(DimInfo, EqualityAndHash) {
    const DimInfo base("/t", "time", "ms", AxisSelection(T::xAxis));
    struct Case {
        const char* name;
        std::function<void(DimInfo&)> change;
        bool equal;
    };
    const std::vector<Case> cases{
        {"same", [](DimInfo&) {}, true},
        {"yErr", [](DimInfo& d) { d.datasetNameOfYErrVar = "e"; }, true},
        {"extra", [](DimInfo& d) { d.extraName = "x"; }, true},
        {"dType", [](DimInfo& d) { d.dType = DataType::complex; }, true},
        {"name", [](DimInfo& d) { d.datasetName = "/u"; }, false},
        {"label", [](DimInfo& d) { d.label = "Time"; }, false},
        {"unit", [](DimInfo& d) { d.baseUnit = "Hz"; }, false},
        {"factor", [](DimInfo& d) { d.factor = 1.0; }, false},
        {"selection", [](DimInfo& d) { d.axisSelection.sliceIndex = 1; }, false},
    };
    for (const Case& c : cases) {
        DimInfo other = base;
        c.change(other);
        EXPECT_EQ(other == base, c.equal) << c.name;
        // Equal objects must have equal hashes. The reverse is not demanded, since unequal objects
        // may collide.
        if (c.equal) {
            EXPECT_EQ(other.hash(), base.hash()) << c.name;
        }
    }
    // The factor is compared as a floating-point number, so a NaN makes an object unequal even to
    // itself; comparing addresses first would break this.
    DimInfo nan = base;
    nan.factor = std::nan("");
    EXPECT_FALSE(nan == nan);
}

// By default the range starts at 0 and has no end, which stands for the rest of the dimension. An
// explicit end makes the selection differ even when the start stays 0.
TEST(AxisSelection, DefaultsAndEquality) {
    AxisSelection a(T::average);
    EXPECT_EQ(a.sliceIndex, 0);
    EXPECT_EQ(a.range[0], 0);
    EXPECT_FALSE(a.range[1].has_value());
    AxisSelection b = AxisSelection::from(a);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.hash(), b.hash());
    b.setRange(0, 10);
    EXPECT_NE(a, b);
    EXPECT_NE(a.hash(), b.hash());
    EXPECT_NE(AxisSelection(T::xAxis), AxisSelection(T::yAxis));
}

// A range includes both ends, while the stop of a slice is exclusive, so 2 to 6 becomes {2, 7, 1}
// and 6 to 6 still selects one element. A slice role with index 3 gives {3, 4, 1}. The remaining
// roles take the whole dimension and ignore a stored index.
TEST(AxisSelection, SliceByRole) {
    AxisSelection slice(T::slice);
    slice.sliceIndex = 3;
    EXPECT_EQ(slice.slice(), (AxisSlice{3, 4, 1}));
    AxisSelection average(T::average);
    EXPECT_EQ(average.slice(), (AxisSlice{0, std::nullopt, 1}));
    average.setRange(2, 6);
    EXPECT_EQ(average.slice(), (AxisSlice{2, 7, 1}));
    average.setRange(6, 6);
    EXPECT_EQ(average.slice(), (AxisSlice{6, 7, 1}));
    for (T whole : {T::xAxis, T::yAxis, T::show, T::include, T::notApplicable}) {
        AxisSelection s(whole);
        s.sliceIndex = 5;
        EXPECT_EQ(s.slice(), (AxisSlice{0, std::nullopt, 1}));
    }
    // A missing end means "to the last element", but a missing start is an error. It is raised by
    // slice(), not by setRange, so the bad range can be stored first.
    average.setRange(std::nullopt, 4);
    EXPECT_THROW(average.slice(), ArgumentError);
}

// The range is printed as it was set, "2 to 7", with no exclusive stop added, and a missing end
// prints as null. Whole doubles keep a decimal, as in 0.0, and DataType::double_ loses the
// underscore that C++ needs because double is a keyword.
TEST(TextForms, Table) {
    AxisSelection slice(T::slice);
    slice.sliceIndex = 3;
    AxisSelection average(T::average);
    AxisSelection bounded(T::average);
    bounded.setRange(2, 7);
    PlotSettings settings;
    settings.returnHistogram = true;
    settings.histBins = 20;
    settings.yLog = true;
    settings.complexMapping = {ComplexMappingMode::customAngle, 0.25};
    LimitSelectionWithColorInfo colors{1.5, std::nan(""), {{0.0, 0xFF000004u}, {1.0, 0xFFFCFFA4u}}};

    const std::vector<std::pair<std::string, std::string>> cases{
        {AxisSelection(T::xAxis).toString(), "AxisSelection with type: AxisSelectionType.xAxis"},
        {slice.toString(), "AxisSelection with type: AxisSelectionType.slice with slice: 3"},
        {average.toString(),
         "AxisSelection with type: AxisSelectionType.average with range: 0 to null"},
        {bounded.toString(),
         "AxisSelection with type: AxisSelectionType.average with range: 2 to 7"},
        {ComplexMapping{}.toString(),
         "ComplexMapping(mode: ComplexMappingMode.magnitude, rotationAngle: 0.0)"},
        {settings.toString(),
         "PlotSettings\n\treturnFFT: false, returnHistogram: true (histBins: 20), "
         "returnCorrelation: false"
         "\n\txLog: false, yLog: true, zLog: false"
         "\n\tcomplexMapping: ComplexMapping(mode: ComplexMappingMode.customAngle, rotationAngle: "
         "0.25)"},
        {colors.toString(),
         "LimitSelectionWithColorInfo\n\tmin: 1.5, max: NaN\n\theatmapColors: [(0.0, 0xFF000004), "
         "(1.0, 0xFFFCFFA4)]"},
        {item({T::yAxis, T::xAxis}).toString(),
         "PlotItem with main variable: signal. The dependent variables are:\n"
         "\td0 with axis selection: AxisSelectionType.yAxis\n"
         "\td1 with axis selection: AxisSelectionType.xAxis\n"},
        {toString(SelectionMode::isMode), "SelectionMode.isMode"},
        {toString(ComplexMappingMode::magnitudeDB), "ComplexMappingMode.magnitudeDB"},
        {toString(T::notApplicable), "AxisSelectionType.notApplicable"},
        {toString(DataType::double_), "DataType.double"},
        {toString(DataType::complex), "DataType.complex"},
    };
    for (const auto& [actual, expected] : cases) EXPECT_EQ(actual, expected);

    PlotState s({item({T::xAxis})}, {});
    // The item's text already ends in a newline, so the one in front of "PlotSettings" leaves an
    // empty line between them.
    EXPECT_EQ(s.toString(),
              cat("PlotState with the following plotItems:\n- ", item({T::xAxis}).toString(),
                  "\nPlotSettings: ", PlotSettings{}.toString(), "\n"));
}

// The numbers are fixed on purpose: inserting or reordering enumerators ahead of these would shift
// their values and fail here.
TEST(Enumerations, StoredPositions) {
    EXPECT_EQ(static_cast<int>(T::xAxis), 0);
    EXPECT_EQ(static_cast<int>(T::show), 5);
    EXPECT_EQ(static_cast<int>(T::notApplicable), 6);
    EXPECT_EQ(static_cast<int>(ComplexMappingMode::real), 0);
    EXPECT_EQ(static_cast<int>(ComplexMappingMode::magnitude), 2);
    EXPECT_EQ(static_cast<int>(ComplexMappingMode::customAngle), 5);
}

// The default mapping is magnitude, which has the value 2, so plain zero initialisation would
// wrongly give real. A new state has no limit entries until axisLimits() is first called.
TEST(Defaults, SettingsAndMapping) {
    const PlotSettings s;
    EXPECT_FALSE(s.returnFFT || s.returnHistogram || s.returnCorrelation || s.xLog || s.yLog ||
                 s.zLog);
    EXPECT_EQ(s.histBins, 0);
    EXPECT_EQ(s.complexMapping.mode, ComplexMappingMode::magnitude);
    EXPECT_EQ(s.complexMapping.rotationAngle, 0.0);
    EXPECT_TRUE(PlotState().limitsByStateCode.empty());
}

}  // namespace
}  // namespace netcdf4_agent
