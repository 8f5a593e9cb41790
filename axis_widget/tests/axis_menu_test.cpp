// The axis menu: role rules in both selection modes, the slider texts and the menu's rows.
#include "axis_widget/axis_menu.h"

#include <gtest/gtest.h>

#include <QLabel>

#include <QSignalSpy>
#include <QSlider>

#include "axis_widget/elements/range_slider.h"
#include "plot_lib/tests/plot_test_support.h"

using namespace vardelo::axis;
using netcdf4_agent::AxisSelection;
using netcdf4_agent::AxisValues;
using netcdf4_agent::DimInfo;
using netcdf4_agent::PlotItem;
using T = netcdf4_agent::AxisSelectionType;

namespace {

// Builds a state with one plot item and one dimension per role, named d0, d1 and so on in the
// order given. The variable itself is v and takes notApplicable, so it does not show up among the
// roles. The histogram flag is what the tests use to move from xyMode to isMode.
PlotState stateWith(const std::vector<T>& roles, bool histogram = false) {
    std::vector<DimInfo> dims;
    for (std::size_t i = 0; i < roles.size(); ++i) {
        const std::string name = "d" + std::to_string(i);
        dims.emplace_back("/" + name, name, "s", AxisSelection(roles[i]));
    }
    PlotItem item("/f.nc", "/v", DimInfo("v", "v", "V", AxisSelection(T::notApplicable)), dims);
    PlotState state({item}, {});
    state.plotSettings.returnHistogram = histogram;
    return state;
}

std::vector<T> roles(const PlotState& state) {
    std::vector<T> out;
    for (const auto& s : state.axisSelection()) out.push_back(s.type);
    return out;
}

}  // namespace

// Goes through AxisMenuItems instead of calling applyAxisSelection, so each case checks the rule
// and the callback together.
TEST(AxisSelectionRulesTest, RoleChangesWithTheirSwapAndDemoteSteps) {
    struct Case {
        const char* what;
        std::vector<T> before;
        std::size_t position;
        T role;
        std::vector<T> after;
        bool histogram = false;
    };
    // In the fourth case y is chosen at position 2 of {x, y, slice}: the former y is at index 1
    // and the chosen row was not x, so index 1 becomes average and index 2 becomes y. In the
    // seventh there is no y to promote, and the plot is left without an x.
    const std::vector<Case> cases{
        {"x on the y dimension swaps x and y", {T::xAxis, T::yAxis}, 1, T::xAxis, {T::yAxis, T::xAxis}},
        {"y on the x dimension swaps them", {T::xAxis, T::yAxis}, 0, T::yAxis, {T::yAxis, T::xAxis}},
        {"x on a sliced dimension averages the former x", {T::xAxis, T::slice}, 1, T::xAxis, {T::average, T::xAxis}},
        {"y on a sliced dimension averages the former y",
         {T::xAxis, T::yAxis, T::slice}, 2, T::yAxis, {T::xAxis, T::average, T::yAxis}},
        {"slicing x promotes the first y", {T::xAxis, T::yAxis, T::average}, 0, T::slice,
         {T::slice, T::xAxis, T::average}},
        {"averaging x promotes the first y", {T::xAxis, T::yAxis}, 0, T::average, {T::average, T::xAxis}},
        {"slicing x without a y leaves no x", {T::xAxis, T::average}, 0, T::slice, {T::slice, T::average}},
        {"y on a sliced dimension without a former y", {T::xAxis, T::slice}, 1, T::yAxis, {T::xAxis, T::yAxis}},
        {"show turns the dimension shown before into an included one",
         {T::show, T::include, T::include}, 2, T::show, {T::include, T::include, T::show}, true},
        {"include takes nothing from others", {T::show, T::slice}, 1, T::include, {T::show, T::include}, true},
    };
    for (const Case& c : cases) {
        PlotState state = stateWith(c.before, c.histogram);
        int changes = 0;
        AxisMenuItems items(state, [&] { ++changes; });
        items.updateAxisSelection(std::int64_t(c.position), c.role);
        EXPECT_EQ(roles(state), c.after) << c.what;
        EXPECT_EQ(changes, 1) << c.what;
    }
}

TEST(AxisSelectionRulesTest, LimitsWriteSliceIndexAndRange) {
    PlotState state = stateWith({T::xAxis, T::slice, T::average});
    int changes = 0;
    AxisMenuItems items(state, [&] { ++changes; });
    // For a slice only the first number counts; the 0 after it is ignored.
    items.updateAxisLimits(1, T::slice, 3, 0);
    items.updateAxisLimits(2, T::average, 1, 4);
    items.updateAxisLimits(0, T::xAxis, 7, 8);  // nothing to write for x
    const auto s = state.axisSelection();
    EXPECT_EQ(s[1].sliceIndex, 3);
    EXPECT_EQ(s[2].range[0], 1);
    EXPECT_EQ(s[2].range[1], 4);
    EXPECT_EQ(s[0].sliceIndex, 0);
    // The x call writes no value but still reports, so the count is three and not two.
    EXPECT_EQ(changes, 3);
}

// Slice and average keep slots 1 and 3 in both modes; only slots 0 and 2 change, which is why
// roleButtonEnabled looks those two up by index.
TEST(RoleButtonsTest, PositionsPerSelectionMode) {
    const std::array<T, 4> xy{T::xAxis, T::slice, T::yAxis, T::average};
    const std::array<T, 4> is{T::include, T::slice, T::show, T::average};
    EXPECT_EQ(roleButtons(SelectionMode::xyMode), xy);
    EXPECT_EQ(roleButtons(SelectionMode::isMode), is);
}

TEST(RoleButtonsTest, EnablingRulesInBothModes) {
    struct Case {
        const char* what;
        std::vector<T> rolesOfDims;
        bool histogram;
        std::size_t row;
        std::array<bool, 4> enabled;  // in the order of roleButtons
    };
    // Traced for {include, x} in xyMode, row 0: one dimension is included and it is this row, so
    // slice and average are off, while y stays on because xyMode returns before the include count
    // is asked. With nothing included in isMode, show fails on includes >= 1, but slice and
    // average pass, as there are two rows.
    const std::vector<Case> cases{
        {"one dimension: slice and average off", {T::xAxis}, false, 0, {true, false, true, false}},
        {"two dimensions in xy mode: all on", {T::xAxis, T::yAxis}, false, 1, {true, true, true, true}},
        {"xy mode, the only included dimension keeps y", {T::include, T::xAxis}, false, 0,
         {true, false, true, false}},
        {"is mode, the only included dimension", {T::include, T::show}, true, 0, {true, false, false, false}},
        {"is mode, another dimension of one included", {T::include, T::slice}, true, 1, {true, true, true, true}},
        {"is mode, two included", {T::include, T::include}, true, 0, {true, true, true, true}},
        {"is mode, nothing included: show off", {T::show, T::slice}, true, 0, {true, true, false, true}},
    };
    for (const Case& c : cases) {
        PlotState state = stateWith(c.rolesOfDims, c.histogram);
        const auto data = netcdf4_agent::returnAxisWidgetData(state, {});
        const auto buttons = roleButtons(data.selectionMode);
        for (std::size_t k = 0; k < 4; ++k)
            EXPECT_EQ(roleButtonEnabled(data, data.items[c.row], buttons[k]), c.enabled[k]) << c.what << ", button " << k;
    }
}

TEST(SliderDataTest, LabelAtForCategoricalAndNumericDimensions) {
    AxisWidgetDataItem categorical;
    categorical.values = {0, 1, 2};
    categorical.categories = std::vector<std::string>{"red", "green", "blue"};
    const SliderData cat(categorical);
    EXPECT_TRUE(cat.isCategorical());
    EXPECT_EQ(cat.labelAt(1), "green");
    EXPECT_EQ(cat.labelAt(-4), "red");
    EXPECT_EQ(cat.labelAt(10), "blue");

    // An empty list of names still counts as categorical, since isCategorical asks only whether a
    // list is present, so this reaches the early return for empty names.
    AxisWidgetDataItem noNames;
    noNames.categories = std::vector<std::string>{};
    EXPECT_EQ(SliderData(noNames).labelAt(0), "");

    AxisWidgetDataItem numeric;
    numeric.unit = "s";
    // The last gap is 0.0005 while the others are 0.001. Position 99 clamps to 3 and its label is
    // still made with 0.001, the distance between the first two values.
    numeric.values = {0.0, 0.001, 0.002, 0.0025};
    const SliderData num(numeric);
    EXPECT_FALSE(num.isCategorical());
    EXPECT_EQ(num.nVal(), 4);
    EXPECT_EQ(num.labelAt(1), netcdf4_agent::valueToLabel("s", 0.001, 0.001));
    EXPECT_EQ(num.labelAt(1), "1 ms");
    EXPECT_EQ(num.labelAt(99), netcdf4_agent::valueToLabel("s", 0.0025, 0.001));

    AxisWidgetDataItem single;
    single.unit = "V";
    single.values = {2.0};
    EXPECT_EQ(SliderData(single).labelAt(0), netcdf4_agent::valueToLabel("V", 2.0, 0.0));
    EXPECT_EQ(SliderData(AxisWidgetDataItem{}).labelAt(0), "");
}

TEST(SliderDataTest, AnAverageNeverSetCoversTheWholeAxis) {
    AxisWidgetDataItem item;
    item.values = {1, 2, 3, 4, 5};
    item.axisSelection = AxisSelection(T::average);
    item.axisSelection.setRange(std::nullopt, std::nullopt);
    // The pair holds positions, not axis values: five values with both ends open give 0 and 5 - 1
    // = 4, although the values run from 1 to 5.
    EXPECT_EQ(AverageSliderData(item).selectedValues(), (std::pair<std::int64_t, std::int64_t>{0, 4}));
    item.axisSelection.setRange(1, 3);
    EXPECT_EQ(AverageSliderData(item).selectedValues(), (std::pair<std::int64_t, std::int64_t>{1, 3}));
}

TEST(AxisButtonTest, IconsAndColoursByRoleAndTheme) {
    EXPECT_EQ(axisRoleCodePoint(T::xAxis), 0xF0B05u);
    EXPECT_EQ(axisRoleCodePoint(T::yAxis), 0xF0B06u);
    EXPECT_EQ(axisRoleCodePoint(T::include), 0xF0AF6u);
    EXPECT_EQ(axisRoleCodePoint(T::show), 0xF0B00u);
    EXPECT_EQ(axisRoleIconName(T::slice), "linear_scale");
    EXPECT_EQ(axisRoleIconName(T::average), "functions");
    EXPECT_EQ(axisRoleIconName(T::notApplicable), "question_mark");

    const auto selectedLight = axisButtonColors(true, true, false);
    EXPECT_EQ(selectedLight.fill, QColor(0xAB, 0x47, 0xBC));
    EXPECT_EQ(selectedLight.outline, QColor(0x7B, 0x1F, 0xA2));
    EXPECT_EQ(selectedLight.icon, QColor(Qt::white));
    // In the dark theme the selected outline takes the colour that fills the selected button in
    // the light one.
    EXPECT_EQ(axisButtonColors(true, true, true).outline, QColor(0xAB, 0x47, 0xBC));
    const auto otherDark = axisButtonColors(false, true, true);
    EXPECT_EQ(otherDark.fill, QColor(0x42, 0x42, 0x42));
    EXPECT_EQ(otherDark.icon, QColor(0xFA, 0xFA, 0xFA));
    const auto disabled = axisButtonColors(false, false, false);
    EXPECT_EQ(disabled.fill, QColor(0xE0, 0xE0, 0xE0));
    EXPECT_EQ(disabled.icon, QColor(0x9E, 0x9E, 0x9E));
}

class AxisMenuWidgetTest : public ::testing::Test {
  protected:
    // Qt needs an application object before the first widget is made; SetUp runs ahead of each
    // test body.
    void SetUp() override { plot_test::app(); }
};

TEST_F(AxisMenuWidgetTest, RowsShowButtonsAndTheSliderOfTheirRole) {
    PlotState state = stateWith({T::xAxis, T::slice, T::average, T::slice});
    // Rows of 3, 5, 3 and 1 values. The last is a slice like row 1, but with a single stop there
    // is nothing to slide, so it must get a divider.
    const std::vector<AxisValues> values{{{0, 1, 2}, {}}, {{0, 1, 2, 3, 4}, {}}, {{10, 20, 30}, {}}, {{5}, {}}};
    int changes = 0;
    AxisMenu menu(state, values, [&] { ++changes; }, plot_test::theme());
    EXPECT_EQ(menu.title(), "v");
    ASSERT_EQ(menu.items().size(), 4u);
    EXPECT_TRUE(menu.items()[0]->showsDivider());
    ASSERT_NE(menu.items()[1]->sliceSlider(), nullptr);
    ASSERT_NE(menu.items()[2]->averageSlider(), nullptr);
    EXPECT_TRUE(menu.items()[3]->showsDivider());  // one value only, whatever its role

    auto* slider = menu.items()[1]->sliceSlider()->slider();
    EXPECT_EQ(slider->minimum(), 0);
    EXPECT_EQ(slider->maximum(), 4);
    // QSlider emits no valueChanged when the value stays the same, so the count must stay 0.
    slider->setValue(0);  // the current index: nothing sent
    EXPECT_EQ(changes, 0);
    slider->setValue(3);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(state.axisSelection()[1].sliceIndex, 3);

    auto* range = menu.items()[2]->averageSlider()->slider();
    EXPECT_EQ(range->values(), (std::pair<int, int>{0, 2}));
    // Moving the start alone sends both ends: {0, 2} becomes {1, 2}, and both land in the state.
    // The count goes on from the slice slider's one change.
    range->dragTo(0, 1);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(state.axisSelection()[2].range[0], 1);
    EXPECT_EQ(state.axisSelection()[2].range[1], 2);
}

TEST_F(AxisMenuWidgetTest, PressingTheCurrentRoleDoesNothingAndAnotherOneChangesTheState) {
    PlotState state = stateWith({T::xAxis, T::yAxis});
    int changes = 0;
    AxisMenu menu(state, {}, [&] { ++changes; }, plot_test::theme());
    const auto& buttons = menu.items()[0]->dropDown()->buttons();
    ASSERT_EQ(buttons.size(), 4u);
    EXPECT_TRUE(buttons[0]->isCurrentRole());
    // AxisMenuItems reports each call it gets, even for a role the row already has, so a count of
    // 0 means the press was stopped before reaching it.
    buttons[0]->click();
    EXPECT_EQ(changes, 0);
    buttons[2]->click();  // y on the x dimension: swap
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(roles(state), (std::vector<T>{T::yAxis, T::xAxis}));
}

TEST_F(AxisMenuWidgetTest, CategoricalSliderShowsCategoryNames) {
    PlotState state = stateWith({T::xAxis, T::slice});
    const std::vector<AxisValues> values{{{0, 1}, {}}, {{0, 1, 2}, std::vector<std::string>{"a", "b", "c"}}};
    AxisMenu menu(state, values, [] {}, plot_test::theme());
    ASSERT_NE(menu.items()[1]->sliceSlider(), nullptr);
    EXPECT_EQ(menu.items()[1]->sliceSlider()->labelText(), "a");
}

// U+202E makes the text after it run right to left and U+200B takes no width, so either can make a
// name read as something it is not. The test puts them in a dimension name, the variable name and
// the categories.
TEST_F(AxisMenuWidgetTest, NamesFromTheFileShowHiddenCharactersAsCodes) {
    std::vector<DimInfo> dims{DimInfo("/d0", "d0", "s", AxisSelection(T::xAxis)),
                              DimInfo("/d1", "site\u202Eb", "s", AxisSelection(T::slice))};
    PlotItem item("/f.nc", "/v", DimInfo("v", "volt\u202Eage", "V", AxisSelection(T::notApplicable)), dims);
    PlotState state({item}, {});
    const std::vector<AxisValues> values{{{0, 1}, {}}, {{0, 1}, std::vector<std::string>{"a\u202Eb", "c\u200Bd"}}};
    AxisMenu menu(state, values, [] {}, plot_test::theme());
    ASSERT_NE(menu.items()[1]->sliceSlider(), nullptr);
    EXPECT_EQ(menu.items()[1]->sliceSlider()->labelText(), "a<U+202E>b");
    // Moving the thumb replaces the label, so the new text must be converted too and not just the
    // one set at construction.
    menu.items()[1]->sliceSlider()->slider()->setValue(1);
    EXPECT_EQ(menu.items()[1]->sliceSlider()->labelText(), "c<U+200B>d");
    // findChildren searches the whole tree by default, so the title and the texts inside the rows
    // are covered without naming each label.
    for (const QLabel* label : menu.findChildren<QLabel*>()) {
        SCOPED_TRACE(label->text().toStdString());
        EXPECT_FALSE(label->text().contains(QChar(0x202E)));
        EXPECT_FALSE(label->text().contains(QChar(0x200B)));
    }
}
