// The axis menu's rules without widgets: which role buttons a dimension shows and which are
// enabled, what choosing a role or a slider position writes into the plot state, and the
// slider texts. The menu keeps no state: the PlotState is the only truth.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "netcdf4_agent/data_structures/plot_state.h"
#include "netcdf4_agent/ui_data/axis_menu_data.h"

namespace vardelo::axis {

using netcdf4_agent::AxisSelectionType;
using netcdf4_agent::AxisWidgetData;
using netcdf4_agent::AxisWidgetDataItem;
using netcdf4_agent::PlotState;
using netcdf4_agent::SelectionMode;

// The four buttons in order: left column top, left column bottom, right column top, right
// column bottom.
std::array<AxisSelectionType, 4> roleButtons(SelectionMode mode);

// Whether the button for role is enabled on the row of item.
bool roleButtonEnabled(const AxisWidgetData& data, const AxisWidgetDataItem& item, AxisSelectionType role);

// The role and limits steps, writing into the state (the callers then send it).
void applyAxisSelection(PlotState& state, std::int64_t position, AxisSelectionType role);
void applyAxisLimits(PlotState& state, std::int64_t position, AxisSelectionType role, std::int64_t a, std::int64_t b);

// The two callbacks of the menu rows over one plot state; each change ends with onChanged
// (the panel's axisUpdate).
class AxisMenuItems {
  public:
    AxisMenuItems(PlotState& state, std::function<void()> onChanged);
    void updateAxisSelection(std::int64_t position, AxisSelectionType role);
    void updateAxisLimits(std::int64_t position, AxisSelectionType role, std::int64_t a, std::int64_t b);

  private:
    PlotState& state_;
    std::function<void()> onChanged_;
};

class SliderData {
  public:
    explicit SliderData(AxisWidgetDataItem item) : item_(std::move(item)) {}
    bool isCategorical() const { return item_.categories.has_value(); }
    std::int64_t nVal() const;
    std::string labelAt(std::int64_t k) const;
    const AxisWidgetDataItem& item() const { return item_; }

  protected:
    AxisWidgetDataItem item_;
};

class SliceSliderData : public SliderData {
  public:
    using SliderData::SliderData;
    std::int64_t selectedValue() const { return item_.axisSelection.sliceIndex; }
    std::string label() const { return labelAt(selectedValue()); }
};

class AverageSliderData : public SliderData {
  public:
    using SliderData::SliderData;
    // Start (0 when absent) and end (n - 1 when absent: an open end).
    std::pair<std::int64_t, std::int64_t> selectedValues() const;
    std::string labelMin() const { return labelAt(selectedValues().first); }
    std::string labelMax() const { return labelAt(selectedValues().second); }
};

}  // namespace vardelo::axis
