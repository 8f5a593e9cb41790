/*
 * Decides which role buttons a row offers, turns a chosen role or slider position into a changed
 * plot state, and supplies the texts and stops for the sliders. Both write paths run the same way:
 * AxisMenuItems passes the row's position on, the apply function edits a local list of axis
 * selections and hands the whole list back to the PlotState, and onChanged runs last so that it
 * sees the new state. A position outside the list leaves the state alone, yet onChanged still
 * runs.
 */
#include "axis_widget/axis_menu_model.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace vardelo::axis {

using T = AxisSelectionType;

std::array<AxisSelectionType, 4> roleButtons(SelectionMode mode) {
    if (mode == SelectionMode::xyMode) return {T::xAxis, T::slice, T::yAxis, T::average};
    return {T::include, T::slice, T::show, T::average};
}

bool roleButtonEnabled(const AxisWidgetData& data, const AxisWidgetDataItem& item, AxisSelectionType role) {
    const auto buttons = roleButtons(data.selectionMode);
    if (role == buttons[0]) return true;
    const auto includes = std::count_if(data.items.begin(), data.items.end(),
                                        [](const AxisWidgetDataItem& i) { return i.axisSelection.type == T::include; });
    // The only included dimension must stay included.
    const bool onlyInclude = includes == 1 && item.axisSelection.type == T::include;
    if (role == T::slice || role == T::average) return data.items.size() >= 2 && !onlyInclude;
    if (role == buttons[2]) {
        if (data.selectionMode == SelectionMode::xyMode) return true;
        return includes >= 1 && !onlyInclude;
    }
    return false;
}

void applyAxisSelection(PlotState& state, std::int64_t i, AxisSelectionType t) {
    auto S = state.axisSelection();
    if (i < 0 || std::size_t(i) >= S.size()) return;
    // R keeps the roles as they were, since S changes while the steps below still ask who held x
    // or y.
    std::vector<AxisSelectionType> R;
    for (const auto& s : S) R.push_back(s.type);
    std::optional<std::size_t> h;
    for (std::size_t k = 0; k < R.size(); ++k)
        if (R[k] == t) {
            h = k;
            break;
        }
    const auto at = std::size_t(i);
    if (t == T::xAxis && h) S[*h].type = R[at] == T::yAxis ? T::yAxis : T::average;
    if (t == T::yAxis && h) S[*h].type = R[at] == T::xAxis ? T::xAxis : T::average;
    if (t == T::show && h) S[*h].type = T::include;
    if ((t == T::average || t == T::slice) && R[at] == T::xAxis) {
        for (std::size_t k = 0; k < R.size(); ++k)
            if (R[k] == T::yAxis) {
                S[k].type = T::xAxis;
                break;
            }
    }
    // Comes last so that it wins when the row already held the role: x chosen on the x row is
    // first set to average above and becomes x again here.
    S[at].type = t;
    state.updateAxisSelection(S);
}

void applyAxisLimits(PlotState& state, std::int64_t i, AxisSelectionType t, std::int64_t a, std::int64_t b) {
    auto S = state.axisSelection();
    if (i < 0 || std::size_t(i) >= S.size()) return;
    if (t == T::slice) S[std::size_t(i)].sliceIndex = a;
    if (t == T::average) S[std::size_t(i)].setRange(a, b);
    state.updateAxisSelection(S);
}

// Keeps a reference to the state, which must therefore outlive this object.
AxisMenuItems::AxisMenuItems(PlotState& state, std::function<void()> onChanged)
    : state_(state), onChanged_(std::move(onChanged)) {}

void AxisMenuItems::updateAxisSelection(std::int64_t position, AxisSelectionType role) {
    applyAxisSelection(state_, position, role);
    if (onChanged_) onChanged_();
}

void AxisMenuItems::updateAxisLimits(std::int64_t position, AxisSelectionType role, std::int64_t a, std::int64_t b) {
    applyAxisLimits(state_, position, role, a, b);
    if (onChanged_) onChanged_();
}

std::int64_t SliderData::nVal() const {
    return std::int64_t(item_.values.size());
}

std::string SliderData::labelAt(std::int64_t k) const {
    if (isCategorical()) {
        const auto& names = *item_.categories;
        // An empty list must return before the clamp, whose upper bound would be -1, below its
        // lower bound.
        if (names.empty()) return {};
        return names[std::size_t(std::clamp<std::int64_t>(k, 0, std::int64_t(names.size()) - 1))];
    }
    const auto& v = item_.values;
    if (v.empty()) return {};
    const auto at = std::size_t(std::clamp<std::int64_t>(k, 0, std::int64_t(v.size()) - 1));
    // The step comes from the first two values and serves the whole axis; a single value gives 0.
    const double step = v.size() > 1 ? std::abs(v[1] - v[0]) : 0.0;
    return netcdf4_agent::valueToLabel(item_.unit, v[at], step);
}

std::pair<std::int64_t, std::int64_t> AverageSliderData::selectedValues() const {
    const auto& range = item_.axisSelection.range;
    return {range[0].value_or(0), range[1].value_or(nVal() - 1)};
}

}  // namespace vardelo::axis
