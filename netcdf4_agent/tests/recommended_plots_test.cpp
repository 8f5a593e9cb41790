/*
 * Checks how a flat list of plot items becomes plot states, where items linked by a join name
 * share one state. Items are built in memory by item() and passed to loadRecommendedPlotStates;
 * grouping() then reduces the result to dataset paths, so one comparison covers membership, the
 * order of the states and the order inside each. A slow reference, pairwiseGrouping, supplies the
 * expected answer for a large mixed list. Other tests cover the failure on differing units, the
 * settings of new states and states built from real files.
 */
#include "netcdf4_agent/client/recommended_plots.h"

#include <gtest/gtest.h>

#include "engine_test_support.h"
#include "h5_reader.h"
#include "netcdf4_agent/engine/processing/variable_discovery.h"
#include "netcdf4_agent/utility/errors.h"

namespace netcdf4_agent {
namespace {

using T = AxisSelectionType;

// An item with one dimension per entry of units, the first on x (one) or y (several).
PlotItem item(const std::string& path, const std::vector<std::string>& units,
              std::optional<std::string> join = std::nullopt, const std::string& label = "") {
    // Dimension i is called "/di" in whatever item it occurs, so two test items can differ in
    // their dimensions by count and unit but not by name.
    std::vector<DimInfo> dims;
    for (std::size_t i = 0; i < units.size(); ++i) {
        dims.emplace_back("/d" + std::to_string(i), "d" + std::to_string(i), units[i],
                          AxisSelection(firstAxisRole(i, units.size())));
    }
    // The name is what follows the last slash, "/a" giving "a". A path without a slash is kept
    // whole, because npos + 1 wraps to 0.
    const std::string name = path.substr(path.rfind('/') + 1);
    // Each main variable has the base unit "V", so a unit conflict between two test items can come
    // from their dimensions alone.
    return PlotItem(
        "/data/f.nc", path,
        DimInfo(name, label.empty() ? name : label, "V", AxisSelection(T::notApplicable)), dims, {},
        std::move(join));
}

std::vector<std::vector<std::string>> grouping(const std::vector<PlotState>& states) {
    std::vector<std::vector<std::string>> groups;
    for (const PlotState& s : states) {
        std::vector<std::string> paths;
        for (const PlotItem& i : s.plotItems) paths.push_back(i.datasetPath);
        groups.push_back(paths);
    }
    return groups;
}

using Groups = std::vector<std::vector<std::string>>;

// With {a, b} the state already holds the item that names the newcomer; with {b, a} the newcomer
// names a member of the state. Both must merge, and the paths inside the group follow the input
// order.
TEST(RecommendedPlots, JoinWorksInBothDirections) {
    const PlotItem a = item("/a", {"s"}, "/b");
    const PlotItem b = item("/b", {"ms"});
    EXPECT_EQ(grouping(loadRecommendedPlotStates({a, b})), (Groups{{"/a", "/b"}}));
    EXPECT_EQ(grouping(loadRecommendedPlotStates({b, a})), (Groups{{"/b", "/a"}}));
}

// Item b arrives after c has opened the second state, yet it must go back to the first one. A
// search that looked at just the latest state would leave b on its own.
TEST(RecommendedPlots, GroupsKeepTheOrderOfTheirFirstItem) {
    const PlotItem a = item("/a", {"s"}, "/b");
    const PlotItem c = item("/c", {"s", "m"});
    const PlotItem b = item("/b", {"s"});
    EXPECT_EQ(grouping(loadRecommendedPlotStates({a, c, b})), (Groups{{"/a", "/b"}, {"/c"}}));
}

// The states as the pairwise rule makes them: each item asks every state so far, in order.
Groups pairwiseGrouping(const std::vector<PlotItem>& items) {
    std::vector<std::vector<PlotItem>> states;
    for (const PlotItem& i : items) {
        bool merged = false;
        // The reference matters: push_back below has to change the state stored in the list, not a
        // copy of it.
        for (auto& state : states) {
            if (!recommendMerge(state, i)) continue;
            state.push_back(i);
            merged = true;
            // An item belongs to the first state that accepts it. Without the break it would be
            // added to later matching states too and show up in several plots.
            break;
        }
        if (!merged) states.push_back({i});
    }
    Groups groups;
    for (const auto& state : states) {
        std::vector<std::string> paths;
        for (const PlotItem& i : state) paths.push_back(i.datasetPath);
        groups.push_back(paths);
    }
    return groups;
}

// Found by names rather than by asking every state: the same states, in the same order, as the
// pairwise rule, for joins by path and by label in both directions, chains, several items that
// name one, 0, 1 and 2 free dimensions mixed, and thousands of variables.
TEST(RecommendedPlots, StatesFoundByNameAreThoseOfThePairwiseRule) {
    std::vector<PlotItem> items;
    for (int i = 0; i < 3000; ++i) {
        const std::string path = "/v" + std::to_string(i);
        // In the first round v1 names "/v0" behind it, v2 names label "L4", which v4 carries two
        // items later, and v5 names "/v6" ahead of it. The list ends at i = 2999, where 2999 % 7
        // is 3, so v2998 asks for label "L3000", which no item has; that covers an unmatched name
        // as well.
        switch (i % 7) {
            case 0: items.push_back(item(path, {"s"})); break;
            case 1: items.push_back(item(path, {"s"}, "/v" + std::to_string(i - 1))); break;  // joins back
            case 2: items.push_back(item(path, {"s"}, "L" + std::to_string(i + 2))); break;  // by label, ahead
            case 3: items.push_back(item(path, {"s", "m"}, "/v" + std::to_string(i - 3))); break;  // 2-D: alone
            case 4: items.push_back(item(path, {"s"}, std::nullopt, "L" + std::to_string(i))); break;
            case 5: items.push_back(item(path, {}, "/v" + std::to_string(i + 1))); break;  // no free dimension
            default: items.push_back(item(path, {}, "/v" + std::to_string(i - 6))); break;  // a chain of three
        }
    }
    const Groups expected = pairwiseGrouping(items);
    EXPECT_EQ(grouping(loadRecommendedPlotStates(items)), expected);
    // Guards against an empty success: if neither side merged anything, both would hold 3000
    // single groups and still be equal.
    EXPECT_LT(expected.size(), items.size());  // some joined
}

TEST(RecommendedPlots, JoinCases) {
    struct Case {
        const char* name;
        std::vector<PlotItem> items;
        Groups groups;
    };
    // In the case of three items, c names b and not a, the item that opened the state, so a match
    // has to be looked for among the later members too.
    const std::vector<Case> cases{
        {"two 2-D items naming each other stay apart",
         {item("/a", {"s", "m"}, "/b"), item("/b", {"s", "m"}, "/a")},
         {{"/a"}, {"/b"}}},
        {"join by label",
         {item("/a", {"s"}, "Line B"), item("/b", {"s"}, std::nullopt, "Line B")},
         {{"/a", "/b"}}},
        {"join name matching nothing",
         {item("/a", {"s"}, "/zzz"), item("/b", {"s"})},
         {{"/a"}, {"/b"}}},
        {"different free dimension counts",
         {item("/a", {"s"}, "/b"), item("/b", {"s", "m"})},
         {{"/a"}, {"/b"}}},
        {"third item joins a state through any member",
         {item("/a", {"s"}, "/b"), item("/b", {"s"}), item("/c", {"s"}, "/b")},
         {{"/a", "/b", "/c"}}},
        {"no items", {}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(grouping(loadRecommendedPlotStates(c.items)), c.groups) << c.name;
    }
}

// The names match and both items have one free dimension, but "s" and "m" are different base
// units. This is reported as an error instead of quietly giving two states, unlike a differing
// dimension count, which keeps the items apart.
TEST(RecommendedPlots, JoinOverAnotherBaseUnitFailsTheRequest) {
    try {
        loadRecommendedPlotStates({item("/a", {"s"}, "/b"), item("/b", {"m"})});
        // Reached when nothing was thrown; without it the test would pass in that case.
        FAIL() << "expected a failure";
    } catch (const ArgumentError& e) {
        EXPECT_EQ(failureText(e), "Invalid argument(s): Invalid merge of PlotStateItem instances");
    }
}

TEST(RecommendedPlots, NewStatesStartWithEverythingOffAndCopiesOfTheItems) {
    std::vector<PlotItem> items{item("/a", {"s", "m"})};
    std::vector<PlotState> states = loadRecommendedPlotStates(items);
    // Stops the test here if the count is wrong, since the lines below index states[0].
    ASSERT_EQ(states.size(), 1u);
    const PlotSettings& s = states[0].plotSettings;
    EXPECT_FALSE(s.returnFFT || s.returnHistogram || s.returnCorrelation || s.xLog || s.yLog ||
                 s.zLog);
    EXPECT_EQ(s.histBins, 0);
    EXPECT_EQ(s.complexMapping.mode, ComplexMappingMode::magnitude);
    EXPECT_EQ(s.complexMapping.rotationAngle, 0.0);
    EXPECT_TRUE(states[0].limitsByStateCode.empty());
    EXPECT_EQ(states[0].plotItems[0].allDimensions[0].axisSelection.type, T::yAxis);

    // A plot that changes its roles (the histogram) leaves the list and later states alone.
    states[0].setReturnHistogram(true);
    // With two dimensions the first starts on y, as checked above. Turning the histogram on must
    // move it off y in this state, or the two checks that follow would prove nothing about
    // copying.
    EXPECT_NE(states[0].plotItems[0].allDimensions[0].axisSelection.type, T::yAxis);
    EXPECT_EQ(items[0].allDimensions[0].axisSelection.type, T::yAxis);
    const std::vector<PlotState> again = loadRecommendedPlotStates(items);
    EXPECT_EQ(again[0].plotItems[0].allDimensions[0].axisSelection.type, T::yAxis);
    EXPECT_NO_THROW(again[0].validateState());
}

// The first group of checks is about names: either side may name the other, while no join name at
// all, or an empty state, gives no merge. The second is about dimensions: the unit ("s" against
// "Hz") and the count (one against two) must both agree, and two items without dimensions count as
// compatible.
TEST(RecommendedPlots, MergeAndCompatibilityChecks) {
    const PlotItem one = item("/a", {"s"}, "/b");
    const PlotItem other = item("/b", {"s"});
    EXPECT_TRUE(recommendMerge({one}, other));
    EXPECT_TRUE(recommendMerge({other}, one));
    EXPECT_FALSE(recommendMerge({item("/c", {"s"})}, other));
    EXPECT_FALSE(recommendMerge({}, other));
    EXPECT_TRUE(validatePlotItemCompatiblity({one}, other));
    EXPECT_FALSE(validatePlotItemCompatiblity({one}, item("/b", {"Hz"})));
    EXPECT_FALSE(validatePlotItemCompatiblity({one}, item("/b", {"s", "s"})));
    PlotItem none = item("/n", {});
    EXPECT_TRUE(validatePlotItemCompatiblity({none}, item("/m", {})));
}

TEST(RecommendedPlots, FromRealFiles) {
    auto file = h5::H5File::open(testing::fixture("layout.nc"));
    const std::vector<PlotState> states = loadRecommendedPlotStates(getPlotItemsFromH5(file));
    // The file is closed before the states are read, so states must carry their own data and not
    // depend on open handles.
    file->close();
    // Nine variables are found in this file but eight states are expected, since line_a and line_b
    // share one. The order is that of the discovery, with the subgroup first.
    EXPECT_EQ(grouping(states), (Groups{{"/inner/temperature"},
                                        {"/counts"},
                                        {"/four"},
                                        {"/line_a", "/line_b"},
                                        {"/profile"},
                                        {"/signal"},
                                        {"/spread"},
                                        {"/temperature"}}));
    for (const PlotState& s : states) EXPECT_NO_THROW(s.validateState()) << s.toString();

    auto xr = h5::H5File::open(testing::fixture("xarray.h5"));
    const std::vector<PlotState> more = loadRecommendedPlotStates(getPlotItemsFromH5(xr));
    xr->close();
    // Five is also the number of variables discovered in this file, so none of them are joined.
    EXPECT_EQ(more.size(), 5u);
    for (const PlotState& s : more) EXPECT_NO_THROW(s.validateState()) << s.toString();
}

}  // namespace
}  // namespace netcdf4_agent
