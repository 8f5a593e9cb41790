// The plots proposed for a file: one PlotState per group of variables that belong together.
#pragma once

#include <vector>

#include "netcdf4_agent/data_structures/plot_state.h"

namespace netcdf4_agent {

// One state per group, in the order of each group's first item. Variables with at most one
// free dimension that name each other through their join name share a state; every other
// variable gets its own. The states hold copies of the items, so editing a state never
// changes the list it came from. Throws ArgumentError "Invalid merge of PlotStateItem
// instances" when a join names a variable whose first dimension has another base unit.
std::vector<PlotState> loadRecommendedPlotStates(const std::vector<PlotItem>& plotItems);

// Whether item asks to join the state made of items.
bool recommendMerge(const std::vector<PlotItem>& items, const PlotItem& item);

// Whether item can share the axes of the state made of items.
bool validatePlotItemCompatiblity(const std::vector<PlotItem>& items, const PlotItem& item);

}  // namespace netcdf4_agent
