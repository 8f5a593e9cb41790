// What the axis menu of a plot panel shows: one row per free dimension with its label,
// unit, role and coordinate values, and the texts of the row's slider.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "netcdf4_agent/data_structures/plot_state.h"
#include "netcdf4_agent/engine/plot_data.h"

namespace netcdf4_agent {

// One row of the menu.
struct AxisWidgetDataItem {
    std::int64_t index = 0;  // position among the free dimensions
    // A copy: the menu writes changes back through PlotState::updateAxisSelection.
    AxisSelection axisSelection{AxisSelectionType::xAxis};
    std::string label;  // "Multiple items" when the items' labels differ
    std::string unit;   // "a.u." when the items' units differ or are empty
    // Coordinates as the worker read them, shared with the result; empty when unknown.
    SharedValues values;
    std::optional<std::vector<std::string>> categories;  // labels of a text coordinate
};

// The menu of one plot, made anew for every build of the menu.
struct AxisWidgetData {
    std::string graphName;
    SelectionMode selectionMode = SelectionMode::xyMode;
    std::vector<AxisWidgetDataItem> items;  // one per free dimension of the first item
};

// The plot's name: its graph labels joined by ", "; empty without plot items.
std::string returnGraphName(const PlotState& state);

// The rows of the state's free dimensions. axisValues are those of the plot's newest result;
// unless there is one per free dimension, the rows carry no values.
AxisWidgetData returnAxisWidgetData(const PlotState& state,
                                    const std::vector<AxisValues>& axisValues);

// The slider step of a row: the distance of its first two values, 0 with fewer than two.
double sliderStep(const SharedValues& values);

// The text of a value at a slider position: the value scaled to an engineering prefix, " "
// and the prefixed unit. With a usable step the value is first rounded to the power of ten
// of step / 100 and written without trailing zeros; with a step of 0, NaN or infinity it
// keeps six decimals. "NaN <unit>" for a NaN or infinite value.
std::string valueToLabel(std::string_view unit, double value, double step);

}  // namespace netcdf4_agent
