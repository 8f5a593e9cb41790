#include "netcdf4_agent/client/recommended_plots.h"

#include "netcdf4_agent/utility/errors.h"

#include <algorithm>
#include <string>
#include <unordered_map>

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
    // Only items of at most one free dimension join, and only by a name match in one
    // direction; instead of asking every state (quadratic in a file of thousands of
    // variables), each state is found through the names its items carry. The first state in
    // order that an item names, or that names it, is the one recommendMerge would accept.
    struct Names {
        std::unordered_map<std::string, std::vector<std::size_t>> byJoinName;  // states whose items join to the text
        std::unordered_map<std::string, std::vector<std::size_t>> byName;      // states whose items are named so
    };
    Names names[2];  // by number of free dimensions, 0 or 1
    const auto remember = [&](std::size_t state, const PlotItem& item, Names& in) {
        const auto add = [&](std::unordered_map<std::string, std::vector<std::size_t>>& map, const std::string& key) {
            auto& list = map[key];
            if (list.empty() || list.back() != state) list.push_back(state);
        };
        if (item.joinPlotDatasetName) add(in.byJoinName, *item.joinPlotDatasetName);
        add(in.byName, item.datasetPath);
        add(in.byName, item.mainVariable.label);
    };
    const auto firstOf = [](const std::unordered_map<std::string, std::vector<std::size_t>>& map,
                            const std::string& key, std::size_t& best) {
        auto it = map.find(key);
        if (it != map.end() && !it->second.empty()) best = std::min(best, it->second.front());
    };

    std::vector<PlotState> states;
    for (const PlotItem& item : plotItems) {
        const std::size_t free = static_cast<std::size_t>(item.nFreeDimensions());
        if (free <= 1) {
            Names& in = names[free];
            std::size_t best = states.size();
            firstOf(in.byJoinName, item.datasetPath, best);
            firstOf(in.byJoinName, item.mainVariable.label, best);
            if (item.joinPlotDatasetName) firstOf(in.byName, *item.joinPlotDatasetName, best);
            if (best < states.size()) {
                PlotState& state = states[best];
                if (!validatePlotItemCompatiblity(state.plotItems, item))
                    throw ArgumentError("Invalid merge of PlotStateItem instances");
                state.plotItems.push_back(PlotItem::from(item));
                remember(best, item, in);
                continue;
            }
            remember(states.size(), item, in);
        }
        PlotSettings settings;
        settings.histBins = 0;
        settings.complexMapping = ComplexMapping{ComplexMappingMode::magnitude, 0.0};
        states.emplace_back(std::vector<PlotItem>{PlotItem::from(item)}, settings);
    }
    return states;
}

}  // namespace netcdf4_agent
