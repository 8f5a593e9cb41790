/*
 * Builds the rows of the axis menu from a plot state and formats the values its sliders show.
 * returnAxisWidgetData merges the free dimensions of the plot items position by position, then
 * adds the role and, where they fit, the coordinates of each. sliderStep and valueToLabel belong
 * together: the spacing of a row's values decides how finely a value is rounded before it is
 * scaled and written. No state is kept between calls.
 */
#include "netcdf4_agent/ui_data/axis_menu_data.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "netcdf4_agent/data_structures/axis_labels.h"
#include "netcdf4_agent/utility/units.h"

namespace netcdf4_agent {

namespace {

std::string sixDecimals(double v) {
    v += 0.0;  // -0 is written as 0
    char buffer[400];  // %.6f of the largest double has 309 digits before the point
    std::snprintf(buffer, sizeof buffer, "%.6f", v);
    return buffer;
}

// Drops the trailing zeros of a number text and the point before them: "1.230000" is
// "1.23", "2.000000" is "2"; zeros before the point stay ("100.000000" is "100").
std::string withoutTrailingZeros(std::string text) {
    std::size_t end = text.size();
    while (end > 0 && text[end - 1] == '0') --end;
    if (end == text.size()) return text;
    while (end > 0 && text[end - 1] == '.') --end;
    text.erase(end);
    return text;
}

}  // namespace

std::string returnGraphName(const PlotState& state) {
    const std::vector<std::string> labels = state.returnGraphLabels();
    std::string name;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        if (i > 0) name += ", ";
        name += labels[i];
    }
    return name;
}

AxisWidgetData returnAxisWidgetData(const PlotState& state,
                                    const std::vector<AxisValues>& axisValues) {
    AxisWidgetData data;
    data.graphName = returnGraphName(state);
    data.selectionMode = state.selectionMode();
    if (state.plotItems.empty()) return data;

    // The lower bound of 0 matters because a negative count would turn into a huge size in the
    // cast.
    const auto n = static_cast<std::size_t>(std::max<std::int64_t>(state.getNdim(), 0));
    std::vector<WidgetLabel> labels(n);
    for (const PlotItem& item : state.plotItems) {
        const auto itemDims = static_cast<std::size_t>(item.nFreeDimensions());
        // Items may have more or fewer free dimensions than the state; those past n are left out
        // of the menu.
        for (std::size_t i = 0; i < itemDims && i < n; ++i)
            labels[i].addDimInfo(item.freeDimension(i));
    }

    const std::vector<AxisSelection> selections = state.axisSelection();
    // All or nothing: with a different count, values could not be matched to rows by position.
    const bool haveValues = axisValues.size() == n;
    for (std::size_t i = 0; i < n; ++i) {
        AxisWidgetDataItem row;
        row.index = static_cast<std::int64_t>(i);
        // at() throws std::out_of_range if the state gives fewer selections than free dimensions.
        row.axisSelection = selections.at(i);
        row.label = labels[i].label();
        row.unit = labels[i].unit();
        if (haveValues) {
            row.values = axisValues[i].values;
            row.categories = axisValues[i].categories;
        }
        data.items.push_back(std::move(row));
    }
    return data;
}

double sliderStep(const SharedValues& values) {
    if (values.size() < 2) return 0.0;
    // The absolute value keeps the step positive for descending coordinates. Only the first pair
    // counts: 0, 1, 3 gives 1.
    return std::abs(values[1] - values[0]);
}

std::string valueToLabel(std::string_view unit, double value, double step) {
    if (!std::isfinite(value)) return "NaN " + std::string(unit);
    // getOrderOfMagnitude answers 1 for a zero or non-finite number, so without this branch 3.7
    // would be rounded to tens and shown as 0.
    if (step == 0.0 || !std::isfinite(step)) {
        const ScaledNumber scaled = formatNumber(unit, value);
        return sixDecimals(scaled.value) + " " + scaled.unit;
    }
    // A step of 0.0005 gives 0.000005 here and c = -5. The value 0.0012345 "V" is then rounded to
    // 0.00123 and shown as "1.23 mV". Rounding comes before scaling because c is a power of ten in
    // the unprefixed unit.
    const int c = getOrderOfMagnitude(step / 100.0);
    const double rounded = std::round(value * std::pow(10.0, -c)) * std::pow(10.0, c);
    const ScaledNumber scaled = formatNumber(unit, rounded);
    // Without a prefix (arbitrary units) six decimals can lose a small value: the short form.
    if (scaled.value != 0 && std::fabs(scaled.value) < 1e-3) {
        char text[32];
        // 1.2e-7 in "a.u." is written "1.2e-07"; six decimals would leave just "0".
        std::snprintf(text, sizeof text, "%g", scaled.value);
        return std::string(text) + " " + scaled.unit;
    }
    return withoutTrailingZeros(sixDecimals(scaled.value)) + " " + scaled.unit;
}

}  // namespace netcdf4_agent
