#include "netcdf4_agent/client/recommended_plots.h"

#include "netcdf4_agent/utility/errors.h"

namespace netcdf4_agent {

namespace {

bool joins(const PlotItem& from, const PlotItem& to) {
    return from.joinPlotDatasetName && (*from.joinPlotDatasetName == to.datasetPath ||
                                        *from.joinPlotDatasetName == to.mainVariable.label);
}

}  // namespace

bool recommendMerge(const std::vector<PlotItem>& items, const PlotItem& item) {
    if (items.empty() || item.nFreeDimensions() != items.front().nFreeDimensions()) return false;
    for (const PlotItem& existing : items) {
        if (existing.nFreeDimensions() > 1) return false;
        if (joins(existing, item) || joins(item, existing)) return true;
    }
    return false;
}

bool validatePlotItemCompatiblity(const std::vector<PlotItem>& items, const PlotItem& item) {
    for (const PlotItem& existing : items) {
        if (existing.nFreeDimensions() != item.nFreeDimensions()) return false;
        // Items with a free dimension have one in allDimensions; compare the first there.
        if (existing.nFreeDimensions() == 1 &&
            existing.allDimensions.front().baseUnit != item.allDimensions.front().baseUnit) {
            return false;
        }
    }
    return true;
}

std::vector<PlotState> loadRecommendedPlotStates(const std::vector<PlotItem>& plotItems) {
    std::vector<PlotState> states;
    for (const PlotItem& item : plotItems) {
        bool merged = false;
        for (PlotState& state : states) {
            if (!recommendMerge(state.plotItems, item)) continue;
            if (!validatePlotItemCompatiblity(state.plotItems, item))
                throw ArgumentError("Invalid merge of PlotStateItem instances");
            state.plotItems.push_back(PlotItem::from(item));
            merged = true;
            break;
        }
        if (merged) continue;
        PlotSettings settings;
        settings.histBins = 0;
        settings.complexMapping = ComplexMapping{ComplexMappingMode::magnitude, 0.0};
        states.emplace_back(std::vector<PlotItem>{PlotItem::from(item)}, settings);
    }
    return states;
}

}  // namespace netcdf4_agent
