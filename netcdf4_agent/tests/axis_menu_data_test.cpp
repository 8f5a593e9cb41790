/*
 * Checks the text and table data behind an axis selection menu: slider labels, the slider step,
 * the plot's name, and one row per free dimension. Small helpers build dimensions and plot items,
 * from which the state tests assemble a PlotState. Switches such as Fourier or histogram are set
 * on that state first, because returnGraphName and returnAxisWidgetData take them from there.
 */
#include "netcdf4_agent/ui_data/axis_menu_data.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace netcdf4_agent {
namespace {

using T = AxisSelectionType;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// One call of valueToLabel. The unit is given without prefix because the prefix is part of the
// result: 0.0025 with unit s gives 2.5 ms.
struct LabelCase {
    const char* unit;
    double value;
    double step;
    const char* expected;
};

void PrintTo(const LabelCase& c, std::ostream* os) {
    *os << "\"" << c.unit << "\" " << c.value << " step " << c.step;
}

class ValueToLabelTest : public ::testing::TestWithParam<LabelCase> {};

TEST_P(ValueToLabelTest, Text) {
    const LabelCase& c = GetParam();
    EXPECT_EQ(valueToLabel(c.unit, c.value, c.step), c.expected)
        << "value " << c.value << ", step " << c.step;
}

// The step decides how many digits survive, counted in the unprefixed unit: 1234.5678 Hz keeps
// four decimals of a kHz at step 1, but one at step 1000. A negative value that rounds to zero
// loses its sign, as -0.001 V does at step 1. An empty unit still leaves the separating space.
INSTANTIATE_TEST_SUITE_P(
    SliderTexts, ValueToLabelTest,
    ::testing::Values(
        // Values that are no number.
        LabelCase{"V", kNaN, 1.0, "NaN V"}, LabelCase{"V", kInf, 1.0, "NaN V"},
        LabelCase{"s", -kInf, 0.0, "NaN s"},
        // No usable step: six decimals stay.
        LabelCase{"V", 2.0, 0.0, "2.000000 V"}, LabelCase{"V", 2.0, kNaN, "2.000000 V"},
        LabelCase{"V", 2.0, kInf, "2.000000 V"}, LabelCase{"V", 1500.0, 0.0, "1.500000 kV"},
        LabelCase{"s", 0.0, 0.0, "0.000000 s"},
        // Rounded to the power of ten of step / 100, trailing zeros dropped.
        LabelCase{"s", 1.23456, 0.5, "1.23 s"}, LabelCase{"V", 2.0, 1.0, "2 V"},
        LabelCase{"V", 100.0, 10.0, "100 V"}, LabelCase{"s", 0.0025, 0.001, "2.5 ms"},
        LabelCase{"Hz", 1234.5678, 1.0, "1.2346 kHz"},
        LabelCase{"Hz", 1234.5678, 1000.0, "1.2 kHz"},
        LabelCase{"m", -0.75, 0.25, "-750 mm"}, LabelCase{"V", -0.001, 1.0, "0 V"},
        LabelCase{"", 3.0, 1.0, "3 "}, LabelCase{"a.u.", 2.5e-7, 1e-7, "2.5e-07 a.u."},
        // Arbitrary units take no prefix.
        LabelCase{"a.u.", 1500.0, 100.0, "1500 a.u."}));

// Fewer than two values have no distance, so the step is 0, which valueToLabel treats as no usable
// step. The falling pair 3.0, 1.5 gives the positive 1.5, and the third value has no influence.
TEST(SliderStepTest, DistanceOfTheFirstTwoValues) {
    EXPECT_EQ(sliderStep({}), 0.0);
    EXPECT_EQ(sliderStep({4.0}), 0.0);
    EXPECT_EQ(sliderStep({3.0, 1.5, 100.0}), 1.5);
}

DimInfo dim(const std::string& label, const std::string& unit, T type) {
    return DimInfo("/" + label, label, unit, AxisSelection(type));
}

// The numbers in locked are zero-based positions in dims; those dimensions are not free and get no
// row.
PlotItem item(const std::string& name, std::vector<DimInfo> dims,
              std::vector<std::int64_t> locked = {}) {
    return PlotItem("/f.nc", "/" + name, DimInfo(name, name, "V", AxisSelection(T::notApplicable)),
                    std::move(dims), std::move(locked));
}

TEST(GraphNameTest, LabelsJoinedWithFourierMarks) {
    PlotState state({item("I", {dim("t", "s", T::xAxis)}), item("Q", {dim("t", "s", T::xAxis)})},
                    PlotSettings{});
    EXPECT_EQ(returnGraphName(state), "I, Q");
    state.setReturnFFT(true);
    // The mark goes around each label separately, not around the joined text.
    EXPECT_EQ(returnGraphName(state), "\u2131(I), \u2131(Q)");
    EXPECT_EQ(returnGraphName(PlotState()), "");
}

TEST(AxisWidgetDataTest, OneRowPerFreeDimensionWithItsValues) {
    PlotState state({item("I", {dim("time", "ms", T::xAxis), dim("freq", "kHz", T::slice),
                                dim("rep", "", T::average)})},
                    PlotSettings{});
    state.plotItems[0].allDimensions[1].axisSelection.sliceIndex = 3;
    const std::vector<AxisValues> values{{{0.0, 0.001}, std::nullopt},
                                         {{1e3, 2e3, 3e3, 4e3}, std::nullopt},
                                         {{0.0, 1.0}, std::vector<std::string>{"a", "b"}}};

    const AxisWidgetData data = returnAxisWidgetData(state, values);
    EXPECT_EQ(data.graphName, "I");
    EXPECT_EQ(data.selectionMode, SelectionMode::xyMode);
    ASSERT_EQ(data.items.size(), 3u);
    const std::vector<std::string> labels{"time", "freq", "rep"};
    // Units appear without their prefix, ms as s and kHz as Hz, and an empty unit as a.u.; the
    // values are passed on unscaled.
    const std::vector<std::string> units{"s", "Hz", "a.u."};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(data.items[i].index, static_cast<std::int64_t>(i));
        EXPECT_EQ(data.items[i].label, labels[i]);
        EXPECT_EQ(data.items[i].unit, units[i]);
        EXPECT_EQ(data.items[i].values, values[i].values);
        EXPECT_EQ(data.items[i].categories, values[i].categories);
    }
    EXPECT_EQ(data.items[1].axisSelection.type, T::slice);
    EXPECT_EQ(data.items[1].axisSelection.sliceIndex, 3);
    EXPECT_EQ(data.items[2].axisSelection.type, T::average);
}

// A list of another length is dropped as a whole: with two free dimensions, a single entry does
// not even fill the first row.
TEST(AxisWidgetDataTest, RowsCarryNoValuesWhenTheCountDiffers) {
    PlotState state({item("I", {dim("a", "s", T::xAxis), dim("b", "s", T::slice)})}, PlotSettings{});
    for (const std::vector<AxisValues>& values :
         {std::vector<AxisValues>{}, std::vector<AxisValues>{{{1.0, 2.0}, std::vector<std::string>{"x"}}}}) {
        const AxisWidgetData data = returnAxisWidgetData(state, values);
        ASSERT_EQ(data.items.size(), 2u);
        for (const AxisWidgetDataItem& row : data.items) {
            EXPECT_TRUE(row.values.empty());
            EXPECT_FALSE(row.categories.has_value());
        }
    }
}

// Rows compare the items position by position. In the first, time and delay differ, hence the
// substitute label, while ms reduces to the shared unit s. In the second the labels agree but V
// and A do not, which gives a.u.
TEST(AxisWidgetDataTest, LabelsAndUnitsOverAllItems) {
    PlotState state({item("I", {dim("time", "s", T::xAxis), dim("rep", "V", T::slice)}),
                     item("Q", {dim("delay", "ms", T::xAxis), dim("rep", "A", T::slice)})},
                    PlotSettings{});
    const AxisWidgetData data = returnAxisWidgetData(state, {});
    ASSERT_EQ(data.items.size(), 2u);
    EXPECT_EQ(data.items[0].label, "Multiple items");
    EXPECT_EQ(data.items[0].unit, "s");
    EXPECT_EQ(data.items[1].label, "rep");
    EXPECT_EQ(data.items[1].unit, "a.u.");
    EXPECT_EQ(data.graphName, "I, Q");
}

// Locking position 1 removes b, so two value lists match the two remaining rows, and the second
// list belongs to c.
TEST(AxisWidgetDataTest, RowsFollowTheFreeDimensionsAndAreCopies) {
    PlotState state({item("I", {dim("a", "s", T::xAxis), dim("b", "s", T::slice), dim("c", "s", T::yAxis)},
                          {1})},
                    PlotSettings{});
    AxisWidgetData data = returnAxisWidgetData(state, {{{1.0}, std::nullopt}, {{2.0}, std::nullopt}});
    ASSERT_EQ(data.items.size(), 2u);
    EXPECT_EQ(data.items[0].label, "a");
    EXPECT_EQ(data.items[1].label, "c");
    EXPECT_EQ(data.items[1].values, std::vector<double>{2.0});

    data.items[0].axisSelection.type = T::average;
    EXPECT_EQ(state.plotItems[0].allDimensions[0].axisSelection.type, T::xAxis);
}

TEST(AxisWidgetDataTest, ModeAndEmptyState) {
    PlotState state({item("I", {dim("a", "s", T::xAxis)})}, PlotSettings{});
    // The switch changes the selection as well as the mode: the dimension built as xAxis comes out
    // as include.
    state.setReturnHistogram(true);
    const AxisWidgetData data = returnAxisWidgetData(state, {});
    EXPECT_EQ(data.selectionMode, SelectionMode::isMode);
    EXPECT_EQ(data.items.at(0).axisSelection.type, T::include);

    const AxisWidgetData empty = returnAxisWidgetData(PlotState(), {{{1.0}, std::nullopt}});
    EXPECT_TRUE(empty.items.empty());
    EXPECT_EQ(empty.graphName, "");
    EXPECT_EQ(empty.selectionMode, SelectionMode::xyMode);
}

// The first item sets the number of rows. Dimension b exists in the second item alone, so its
// position has no counterpart in the first.
TEST(AxisWidgetDataTest, ALaterItemWithMoreDimensionsDoesNotOverrun) {
    PlotState state({item("I", {dim("a", "s", T::xAxis)}),
                     item("Q", {dim("a", "s", T::xAxis), dim("b", "s", T::slice)})},
                    PlotSettings{});
    const AxisWidgetData data = returnAxisWidgetData(state, {});
    ASSERT_EQ(data.items.size(), 1u);
    EXPECT_EQ(data.items[0].label, "a");
}

}  // namespace
}  // namespace netcdf4_agent
