/*
 * Checks how plot axes get their labels and units, mostly by running tables of inputs and expected
 * texts. The tests build up in layers: single label and unit pairs, the Fourier renaming of one
 * pair, the placing of dimensions and variable on x, y and z, and last the labels a whole
 * PlotState returns under its settings. Small helpers turn short dimension lists into the PlotItem
 * objects these layers need. The later tables rely on rules the earlier ones pin down, such as
 * prefix stripping and the a.u. fallback, so a break there tends to show up in several tests at
 * once.
 */
#include "netcdf4_agent/data_structures/axis_labels.h"

#include <gtest/gtest.h>

#include <functional>

#include "netcdf4_agent/utility/errors.h"
#include "netcdf4_agent/utility/text_form.h"

namespace netcdf4_agent {
namespace {

using T = AxisSelectionType;
using Entries = std::vector<std::pair<std::string, std::string>>;

// The parts of a dimension that matter for labels; item() derives the path from the label.
struct Dim {
    std::string label;
    std::string unit;
    T type;
};

// Builds a variable with its dimensions, in the order given. The variable itself takes no axis
// role (notApplicable), so only the entries of dims decide the layout. The default data type is
// real, which keeps complex mappings out of cases that don't ask for them.
PlotItem item(const std::string& label, const std::string& unit, const std::vector<Dim>& dims,
              DataType dType = DataType::double_) {
    std::vector<DimInfo> all;
    for (const Dim& d : dims)
        all.emplace_back(cat("/", d.label), d.label, d.unit, AxisSelection(d.type));
    return PlotItem("/f.nc", cat("/", label),
                    DimInfo(label, label, unit, AxisSelection(T::notApplicable), dType), all);
}

WidgetLabel widget(const Entries& entries) {
    WidgetLabel w;
    for (const auto& [label, unit] : entries) w.addLabelAndUnit(label, unit);
    return w;
}

struct WidgetCase {
    Entries entries;
    std::string label;
    std::string unit;
};

// One distinct label is shown as it is, several become "Multiple items", and no entries give an
// empty label. The unit is shown only if all entries agree on it after prefixes are stripped, so s
// with ms gives s, while V with A, or V with an empty unit, gives a.u. Label and unit are judged
// separately: two entries "a" in V and A keep the label "a" but lose the unit. The mbar case shows
// a unit that keeps its prefix.
TEST(WidgetLabel, LabelAndUnitTable) {
    const std::vector<WidgetCase> cases{
        {{}, "", "a.u."},
        {{{"time", "s"}}, "time", "s"},
        {{{"time", "s"}, {"time", "ms"}}, "time", "s"},  // units are kept without prefix
        {{{"a", "V"}, {"b", "V"}}, "Multiple items", "V"},
        {{{"a", "V"}, {"a", "A"}}, "a", "a.u."},
        {{{"a", "V"}, {"b", "A"}}, "Multiple items", "a.u."},
        {{{"a", ""}}, "a", "a.u."},
        {{{"a", ""}, {"a", ""}}, "a", "a.u."},
        {{{"a", "V"}, {"a", ""}}, "a", "a.u."},
        {{{"p", "mbar"}}, "p", "mbar"},
    };
    for (const WidgetCase& c : cases) {
        const WidgetLabel w = widget(c.entries);
        EXPECT_EQ(w.label(), c.label) << w.toString();
        EXPECT_EQ(w.unit(), c.unit) << w.toString();
    }
}

// Duplicates are judged after prefix stripping: V, kA, mV and A reduce to V and A. The entries
// themselves are not merged, so all four remain.
TEST(WidgetLabel, RawListsAreDistinctInFirstSeenOrder) {
    const WidgetLabel w = widget({{"b", "V"}, {"a", "kA"}, {"b", "mV"}, {"c", "A"}});
    EXPECT_EQ(w.rawLabels(), (std::vector<std::string>{"b", "a", "c"}));
    EXPECT_EQ(w.rawUnits(), (std::vector<std::string>{"V", "A"}));
    EXPECT_EQ(w.entries().size(), 4u);
}

// The entry takes the label "frequency" rather than the "/f" given before it, and kHz is stored as
// Hz.
TEST(WidgetLabel, AddDimInfoUsesTheBaseUnit) {
    WidgetLabel w;
    w.addDimInfo(DimInfo("/f", "frequency", "kHz", AxisSelection(T::xAxis)));
    // ASSERT rather than EXPECT, because the next line indexes the list and must not run when it
    // is empty.
    ASSERT_EQ(w.entries().size(), 1u);
    EXPECT_EQ(w.entries()[0], (WidgetLabel::Entry{"frequency", "Hz"}));
}

// Axes that received no entry still print, with an empty label and a.u., which is why two spaces
// stand before their unit.
TEST(WidgetLabel, TextForms) {
    EXPECT_EQ(widget({{"time", "s"}}).toString(), "WidgetLabel: time (s)");
    AxisLabel a;
    a.addLabelAndUnit("time", "s");
    EXPECT_EQ(a.toString(), "AxisLabel: time (s)");
    AxisLabels labels;
    labels.x = a;
    EXPECT_EQ(labels.toString(),
              "AxisLabels: x: AxisLabel: time (s), y: AxisLabel:  (a.u.), z: AxisLabel:  (a.u.)");
}

struct FftCase {
    std::string label;
    std::string unit;
    std::string newLabel;
    std::string newUnit;
};

// The unit selects the rule: s becomes Hz and Hz becomes s, while another unit is put under "1/",
// even an empty one. A label in s or Hz has its time or frequency word swapped, keeping its
// capital; without such a word it is wrapped in the transform sign instead. Only one occurrence
// changes, and the lower-case word goes first: "Time and time" becomes "Time and frequency". The
// full word "frequency" has to be matched before "freq", or the result would be "timeuency".
TEST(FftOfAxisLabelSingle, Table) {
    const std::vector<FftCase> cases{
        {"time", "s", "frequency", "Hz"},
        {"Time", "s", "Frequency", "Hz"},
        {"time of time", "s", "frequency of time", "Hz"},
        {"Time and time", "s", "Time and frequency", "Hz"},
        {"duration", "s", "\u2131(duration)", "Hz"},
        {"frequency", "Hz", "time", "s"},
        {"Frequency", "Hz", "Time", "s"},
        {"freq", "Hz", "time", "s"},
        {"Freq axis", "Hz", "Time axis", "s"},
        {"pitch", "Hz", "\u2131(pitch)", "s"},
        {"Voltage", "V", "\u2131(Voltage)", "1/V"},
        {"x", "", "\u2131(x)", "1/"},
    };
    for (const FftCase& c : cases) {
        const auto [label, unit] = fftOfAxisLabelSingle(c.label, c.unit);
        EXPECT_EQ(label, c.newLabel) << c.label << " in " << c.unit;
        EXPECT_EQ(unit, c.newUnit) << c.label << " in " << c.unit;
    }
}

// The ms entry is stored as s when added, so the conversion sees s and gives Hz.
TEST(AxisLabel, ConvertToFftLabelsRewritesEveryEntry) {
    AxisLabel a;
    a.addLabelAndUnit("time", "ms");
    a.addLabelAndUnit("Voltage", "V");
    const AxisLabel f = AxisLabel::convertToFFTLabels(a);
    ASSERT_EQ(f.entries().size(), 2u);
    EXPECT_EQ(f.entries()[0], (WidgetLabel::Entry{"frequency", "Hz"}));
    EXPECT_EQ(f.entries()[1], (WidgetLabel::Entry{"\u2131(Voltage)", "1/V"}));
    EXPECT_EQ(a.entries()[0].label, "time");  // the source is left alone
}

// types lists the roles of the dimensions in order; the test names them d0, d1 and so on, so the
// expected texts tell which dimension reached which axis.
struct AddCase {
    const char* name;
    std::vector<T> types;
    int nDims;
    std::string x, y, z;
};

// GoogleTest finds this through argument-dependent lookup and prints the case name on failure
// instead of the raw bytes of the struct.
void PrintTo(const AddCase& c, std::ostream* os) {
    *os << c.name;
}

class AxisLabelsAdd : public testing::TestWithParam<AddCase> {};

// Only the free dimensions are passed to add, so sliced and averaged ones neither count in nDims
// nor show up in a label.
TEST_P(AxisLabelsAdd, DimensionsByRoleThenTheVariable) {
    const AddCase& c = GetParam();
    std::vector<Dim> dims;
    for (std::size_t i = 0; i < c.types.size(); ++i)
        dims.push_back({cat("d", std::to_string(i)), "s", c.types[i]});
    const PlotItem i = item("Signal", "V", dims);
    AxisLabels labels;
    labels.add(i.mainVariable, i.freeDimensions());
    EXPECT_EQ(labels.nDims, c.nDims);
    EXPECT_EQ(labels.x.label(), c.x);
    EXPECT_EQ(labels.y.label(), c.y);
    EXPECT_EQ(labels.z.label(), c.z);
}

// The number of free dimensions picks the variable's axis: 0 puts it on x, 1 on y, 2 on z, and 3
// leaves it without one. A shown dimension goes to y, and included ones are pooled into a single
// "Item" entry on x that counts as one dimension. So "pooled", with two included dimensions, has
// nDims 1 and the variable on y. In "threeRoles" d1 and d2 share y, which gives "Multiple items",
// and z stays empty.
INSTANTIATE_TEST_SUITE_P(
    Table, AxisLabelsAdd,
    testing::Values(
        AddCase{"line", {T::xAxis}, 1, "d0", "Signal", ""},
        // The variable joins its only dimension on y; the worker later draws y as x.
        AddCase{"lineOverY", {T::yAxis}, 1, "", "Multiple items", ""},
        AddCase{"heatmap", {T::yAxis, T::xAxis}, 2, "d1", "d0", "Signal"},
        AddCase{
            "heatmapAveraged", {T::yAxis, T::xAxis, T::average, T::slice}, 2, "d1", "d0", "Signal"},
        AddCase{"noAxis", {T::slice, T::average}, 0, "Signal", "", ""},
        AddCase{"noDimensions", {}, 0, "Signal", "", ""},
        AddCase{"pooled", {T::include, T::include}, 1, "Item", "Signal", ""},
        AddCase{"shown", {T::show, T::include}, 2, "Item", "d0", "Signal"},
        AddCase{"threeRoles", {T::xAxis, T::yAxis, T::show}, 3, "d0", "Multiple items", ""}),
    [](const testing::TestParamInfo<AddCase>& info) { return info.param.name; });

// The included dimension's own label and unit, d0 and s, are replaced by a plain count. This can
// be a plain TEST beside the fixture of the same name because the parameterised suite is
// registered with the prefix "Table/".
TEST(AxisLabelsAdd, IncludeContributesItemCount) {
    const PlotItem i = item("Signal", "V", {{"d0", "s", T::include}});
    AxisLabels labels;
    labels.add(i.mainVariable, i.freeDimensions());
    EXPECT_EQ(labels.x.entries(), (std::vector<WidgetLabel::Entry>{{"Item", "#"}}));
    EXPECT_EQ(labels.x.unit(), "#");
}

struct AxisText {
    std::string label;
    std::string unit;
};

// settings edits a default PlotSettings, so a case states only what it changes. The texts are the
// final ones, after all relabelling.
struct ScenarioCase {
    const char* name;
    std::vector<PlotItem> items;
    std::function<void(PlotSettings&)> settings;
    int nDims;
    AxisText x, y, z;
};

void PrintTo(const ScenarioCase& c, std::ostream* os) {
    *os << c.name;
}

class ReturnAxisLabels : public testing::TestWithParam<ScenarioCase> {};

// The settings are edited before the state is built from them, and each label is checked together
// with its unit, since a transform may change one and not the other.
TEST_P(ReturnAxisLabels, RelabelsForTheTransforms) {
    const ScenarioCase& c = GetParam();
    PlotSettings settings;
    c.settings(settings);
    const PlotState s(c.items, settings);
    const AxisLabels labels = s.returnAxisLabels();
    EXPECT_EQ(labels.nDims, c.nDims);
    EXPECT_EQ(labels.x.label(), c.x.label);
    EXPECT_EQ(labels.x.unit(), c.x.unit);
    EXPECT_EQ(labels.y.label(), c.y.label);
    EXPECT_EQ(labels.y.unit(), c.y.unit);
    EXPECT_EQ(labels.z.label(), c.z.label);
    EXPECT_EQ(labels.z.unit(), c.z.unit);
}

// Given in ms so that an expected unit of s also proves the prefix was stripped.
const std::vector<Dim> kLine{{"time", "ms", T::xAxis}};
// The averaged "run" must not appear on any axis. The mixed capitals of "frequency" and "Time" let
// the Fourier case check that each keeps its own.
const std::vector<Dim> kHeat{
    {"frequency", "kHz", T::yAxis}, {"Time", "s", T::xAxis}, {"run", "", T::average}};
// What an axis without entries returns.
const AxisText kNone{"", "a.u."};

void none(PlotSettings&) {}

// A complex line plot in which only the mapping varies; x must stay time in s, so just the y text
// is passed in.
ScenarioCase complexCase(const char* name, ComplexMapping mapping, AxisText y) {
    return {name,
            {item("Signal", "mV", kLine, DataType::complex)},
            [mapping](PlotSettings& s) { s.complexMapping = mapping; },
            1,
            {"time", "s"},
            y,
            kNone};
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReturnAxisLabels,
    testing::Values(
        ScenarioCase{"line",
                     {item("Voltage", "mV", kLine)},
                     none,
                     1,
                     {"time", "s"},
                     {"Voltage", "V"},
                     kNone},
        ScenarioCase{"twoLines",
                     {item("I", "A", kLine), item("Q", "V", kLine)},
                     none,
                     1,
                     {"time", "s"},
                     {"Multiple items", "a.u."},
                     kNone},
        ScenarioCase{"heatmap",
                     {item("Power", "W", kHeat)},
                     none,
                     2,
                     {"Time", "s"},
                     {"frequency", "Hz"},
                     {"Power", "W"}},
        ScenarioCase{"lineFft",
                     {item("Voltage", "V", kLine)},
                     [](PlotSettings& s) { s.returnFFT = true; },
                     1,
                     {"frequency", "Hz"},
                     {"Voltage", "V"},
                     kNone},
        ScenarioCase{"heatmapFft",
                     {item("Power", "W", kHeat)},
                     [](PlotSettings& s) { s.returnFFT = true; },
                     2,
                     {"Frequency", "Hz"},
                     {"time", "s"},
                     {"Power", "W"}},
        ScenarioCase{"lineHistogram",
                     {item("Voltage", "V", {{"time", "s", T::include}})},
                     [](PlotSettings& s) { s.returnHistogram = true; },
                     2,
                     {"Voltage", "V"},
                     {"Frequency", "#"},
                     kNone},
        ScenarioCase{
            "heatmapHistogram",
            {item("Power", "W", {{"frequency", "Hz", T::show}, {"time", "s", T::include}})},
            [](PlotSettings& s) { s.returnHistogram = true; },
            3,
            {"Power", "W"},
            {"frequency", "Hz"},
            {"Frequency", "#"}},
        ScenarioCase{"correlation",
                     {item("I", "mA", {{"time", "s", T::include}}),
                      item("Q", "V", {{"time", "s", T::include}})},
                     [](PlotSettings& s) { s.returnCorrelation = true; },
                     1,
                     {"I", "A"},
                     {"Q", "V"},
                     kNone},
        ScenarioCase{"correlation2D",
                     {item("I", "A", {{"freq", "Hz", T::show}, {"time", "s", T::include}}),
                      item("Q", "V", {{"freq", "Hz", T::show}, {"time", "s", T::include}})},
                     [](PlotSettings& s) { s.returnCorrelation = true; },
                     2,
                     {"I", "A"},
                     {"Q", "V"},
                     {"freq", "Hz"}},
        ScenarioCase{"realDataIgnoresMapping",
                     {item("Signal", "V", kLine)},
                     [](PlotSettings& s) {
                         // The item holds real data, so the phase mapping has no effect and
                         // neither the label nor the unit V changes.
                         s.complexMapping = {ComplexMappingMode::phase, 0};
                     },
                     1,
                     {"time", "s"},
                     {"Signal", "V"},
                     kNone},
        complexCase("real", {ComplexMappingMode::real, 0}, {"Re(Signal)", "V"}),
        complexCase("imaginary", {ComplexMappingMode::imaginary, 0}, {"Im(Signal)", "V"}),
        complexCase("magnitude", {ComplexMappingMode::magnitude, 0}, {"|Signal|", "V"}),
        complexCase("magnitudeDB", {ComplexMappingMode::magnitudeDB, 0}, {"|Signal|", "dB"}),
        complexCase("phase", {ComplexMappingMode::phase, 0}, {"\u03C6(Signal)", "rad"}),
        complexCase("customAngle", {ComplexMappingMode::customAngle, 0.25},
                    {"\u2220"
                     "45\u00B0(Signal)",
                     "V"}),
        complexCase("customAngleNegative", {ComplexMappingMode::customAngle, -0.5},
                    {"\u2220-90\u00B0(Signal)", "V"}),
        complexCase("customAngleRounded", {ComplexMappingMode::customAngle, 1.0 / 3.0},
                    {"\u2220"
                     "60\u00B0(Signal)",
                     "V"}),
        ScenarioCase{"complexHeatmapMapsZ",
                     {item("Field", "T", kHeat, DataType::complex)},
                     [](PlotSettings& s) {
                         // With two free dimensions the variable sits on z, so the mapping has to
                         // rewrite z and leave x and y as they are.
                         s.complexMapping = {ComplexMappingMode::real, 0};
                     },
                     2,
                     {"Time", "s"},
                     {"frequency", "Hz"},
                     {"Re(Field)", "T"}},
        ScenarioCase{"complexFft",
                     {item("Signal", "V", kLine, DataType::complex)},
                     [](PlotSettings& s) {
                         // Both relabellings apply at once, on different axes: the transform
                         // changes x, the mapping changes y.
                         s.returnFFT = true;
                         s.complexMapping = {ComplexMappingMode::magnitudeDB, 0};
                     },
                     1,
                     {"frequency", "Hz"},
                     {"|Signal|", "dB"},
                     kNone}),
    [](const testing::TestParamInfo<ScenarioCase>& info) { return info.param.name; });

struct FailureCase {
    const char* name;
    std::vector<PlotItem> items;
    std::function<void(PlotSettings&)> settings;
    std::string text;
};

// Histograms are refused for 0 and 3 free dimensions, correlations for 3 or for fewer than two
// variables. Two variables without dimensions get that same message about too few variables. The
// comparison covers the whole text, including the "Exception: " prefix.
TEST(ReturnAxisLabels, FailuresTable) {
    const std::vector<FailureCase> cases{
        {"histogram0D",
         {item("V", "V", {{"t", "s", T::slice}})},
         [](PlotSettings& s) { s.returnHistogram = true; },
         "Exception: Histogram plot not implemented for 0D data"},
        {"histogram3D",
         {item("V", "V", {{"a", "s", T::include}, {"b", "s", T::show}, {"c", "s", T::xAxis}})},
         [](PlotSettings& s) { s.returnHistogram = true; },
         "Exception: Histogram plot not implemented for 3D data"},
        {"correlationOneVariable",
         {item("V", "V", {{"t", "s", T::include}})},
         [](PlotSettings& s) { s.returnCorrelation = true; },
         "Exception: Correlation plots cannot be made with less than 2 variables"},
        {"correlationNoDims",
         {item("V", "V", {}), item("W", "V", {})},
         [](PlotSettings& s) { s.returnCorrelation = true; },
         "Exception: Correlation plots cannot be made with less than 2 variables"},
        {"correlation3D",
         {item("V", "V", {{"a", "s", T::include}, {"b", "s", T::show}, {"c", "s", T::xAxis}}),
          item("W", "V", {{"a", "s", T::include}, {"b", "s", T::show}, {"c", "s", T::xAxis}})},
         [](PlotSettings& s) { s.returnCorrelation = true; },
         "Exception: Correlation plot not implemented for 3D data"},
    };
    for (const FailureCase& c : cases) {
        PlotSettings settings;
        c.settings(settings);
        // Built outside the try block, so the expected error can only come from returnAxisLabels
        // and not from creating the state.
        const PlotState s(c.items, settings);
        try {
            s.returnAxisLabels();
            // Records the failure and goes on, so the remaining cases still run. An exception of a
            // type other than EngineError is not caught here and would end the test.
            ADD_FAILURE() << c.name << " did not fail";
        } catch (const EngineError& e) {
            EXPECT_EQ(failureText(e), c.text) << c.name;
        }
    }
}

// Labels follow the order of the items. Switching the transform on wraps each name, and a state
// without items returns an empty list.
TEST(ReturnGraphLabels, OnePerItemInsideFourierWhileFftIsOn) {
    PlotState s({item("I", "V", kLine), item("Q", "V", kLine)}, {});
    EXPECT_EQ(s.returnGraphLabels(), (std::vector<std::string>{"I", "Q"}));
    s.setReturnFFT(true);
    EXPECT_EQ(s.returnGraphLabels(), (std::vector<std::string>{"\u2131(I)", "\u2131(Q)"}));
    EXPECT_TRUE(PlotState().returnGraphLabels().empty());
}

}  // namespace
}  // namespace netcdf4_agent
