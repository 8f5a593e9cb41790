/*
 * Checks the tree store and the text form of values without any widget. Most cases parse a small
 * JSON text, let the store build its nodes, act on it and compare two flat lists: all nodes in
 * document order, and the displayed ones, which leave out whatever lies under a collapsed node.
 * Searches work on the full list, so hits may lie in hidden nodes until their ancestors are
 * opened. Signal spies and node listeners count notifications, since a call that changes nothing
 * must stay silent.
 */
#include "json_data_explorer/data_explorer_store.h"

#include "explorer_test_support.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

using namespace vardelo::json_explorer;
using json_explorer_test::findNode;

namespace {

// Reduces a node list to its keys in order, so a whole tree shape can be compared in one
// expectation. List elements appear under their index, such as "0".
QStringList keysOf(const NodeList& nodes) {
    QStringList keys;
    for (const auto* node : nodes)
        keys << node->key();
    return keys;
}

// A search hit without its node pointer, so expected hits can be written as constants. The index
// is the position of the match within the key or the value text.
struct Hit {
    QString key;
    SearchMatchLocation location;
    int index;
};

std::vector<Hit> hitsOf(const DataExplorerStore& store) {
    std::vector<Hit> hits;
    for (const auto& r : store.searchResults())
        hits.push_back({r.node->key(), r.matchLocation, r.matchIndex});
    return hits;
}

}  // namespace

// A list directly inside a list is not opened up: it becomes one leaf that shows its elements as
// text.
TEST(DataExplorerStore, BuildsNodesInPreOrderWithDepthsAndKinds) {
    DataExplorerStore store;
    store.buildNodes(Json::parse(R"({"a": {"b": 1}, "c": [1, {"d": null}, [2, 3]]})"));

    // Seven nodes: the elements 2 and 3 of the inner list get none of their own.
    EXPECT_EQ(keysOf(store.allNodes()), (QStringList{"a", "b", "c", "0", "1", "d", "2"}));
    auto* a = findNode(store, "a");
    auto* b = findNode(store, "b");
    auto* c = findNode(store, "c");
    auto* one = findNode(store, "1");
    auto* d = findNode(store, "d");
    auto* two = findNode(store, "2");
    EXPECT_TRUE(a->isClass());
    EXPECT_EQ(a->treeDepth(), 0);
    EXPECT_TRUE(b->isLeaf());
    EXPECT_EQ(b->treeDepth(), 1);
    EXPECT_EQ(b->parent(), a);
    EXPECT_TRUE(c->isArray());
    EXPECT_EQ(c->treeDepth(), 0);
    EXPECT_EQ(c->childrenCount(), 3);
    EXPECT_TRUE(one->isClass());
    EXPECT_EQ(one->treeDepth(), 1);
    EXPECT_EQ(one->parent(), c);
    EXPECT_EQ(d->treeDepth(), 2);
    EXPECT_TRUE(d->value().is_null());
    EXPECT_TRUE(two->isLeaf());
    // The count is the size of the inner list, although the node is a leaf and has no child nodes.
    EXPECT_EQ(two->childrenCount(), 2);
    EXPECT_EQ(two->valueText(), "[2, 3]");
    // The element 1 of "c", a plain number.
    EXPECT_EQ(findNode(store, "0")->childrenCount(), 0);
}

// A document whose root has no keys is put under one made-up key, "data", so that the tree always
// has a named top node.
TEST(DataExplorerStore, NonObjectDocumentsAreHeldByData) {
    DataExplorerStore array;
    array.buildNodes(Json::parse("[1, 2]"));
    ASSERT_EQ(array.displayNodes().size(), 1u);
    EXPECT_EQ(array.displayNodes()[0]->key(), "data");
    EXPECT_TRUE(array.displayNodes()[0]->isArray());
    // "data" and its two elements; the elements are hidden while "data" is collapsed.
    EXPECT_EQ(array.allNodes().size(), 3u);

    DataExplorerStore scalar;
    scalar.buildNodes(Json(5));
    ASSERT_EQ(scalar.allNodes().size(), 1u);
    EXPECT_EQ(scalar.allNodes()[0]->key(), "data");
    EXPECT_TRUE(scalar.allNodes()[0]->isLeaf());
    // With no container in the tree there is nothing to open or close, so both questions are
    // answered with yes. Code that asks one must not take it as the opposite of the other.
    EXPECT_TRUE(scalar.areAllExpanded());
    EXPECT_TRUE(scalar.areAllCollapsed());
}

TEST(DataExplorerStore, OpensCollapsedAndExpandAllShowsEverything) {
    DataExplorerStore store;
    store.buildNodes(Json::parse(R"({"a": {"b": 1}, "c": [1, [2]], "e": 3})"));
    EXPECT_EQ(keysOf(store.displayNodes()), (QStringList{"a", "c", "e"}));
    EXPECT_TRUE(store.areAllCollapsed());
    EXPECT_FALSE(store.areAllExpanded());

    QSignalSpy spy(&store, &DataExplorerStore::changed);
    store.expandAll();
    // One signal for the whole tree and not one for each opened node.
    EXPECT_EQ(spy.count(), 1);
    // Compares node pointers: fully expanded, the displayed list is the full list in the same
    // order.
    EXPECT_EQ(store.displayNodes(), store.allNodes());
    EXPECT_TRUE(store.areAllExpanded());
    EXPECT_FALSE(store.areAllCollapsed());

    store.collapseAll();
    EXPECT_EQ(keysOf(store.displayNodes()), (QStringList{"a", "c", "e"}));
    EXPECT_TRUE(store.areAllCollapsed());
    // Goes through the full list, so nodes that are hidden again are checked as well, and leaves,
    // which count as collapsed.
    for (auto* node : store.allNodes())
        EXPECT_TRUE(node->isCollapsed());
}

// Collapsing a node hides its subtree but leaves the flags inside it alone, so opening it again
// brings back the same rows.
TEST(DataExplorerStore, ExpandAndCollapseKeepTheSubtreeState) {
    DataExplorerStore store;
    store.buildNodes(Json::parse(R"({"o": {"x": {"y": 1}, "z": 2}, "t": 0})"));
    auto* o = findNode(store, "o");
    auto* x = findNode(store, "x");
    store.expandNode(o);
    EXPECT_EQ(keysOf(store.displayNodes()), (QStringList{"o", "x", "z", "t"}));
    store.expandNode(x);
    EXPECT_EQ(keysOf(store.displayNodes()), (QStringList{"o", "x", "y", "z", "t"}));
    store.collapseNode(o);
    EXPECT_EQ(keysOf(store.displayNodes()), (QStringList{"o", "t"}));
    // "x" is out of the displayed list here, yet still marked as open; this is what lets the next
    // call show "y" at once.
    EXPECT_FALSE(x->isCollapsed());
    store.expandNode(o);
    EXPECT_EQ(keysOf(store.displayNodes()), (QStringList{"o", "x", "y", "z", "t"}));

    // Leaves and nodes already in the wanted state change nothing.
    QSignalSpy spy(&store, &DataExplorerStore::changed);
    store.expandNode(o);
    store.expandNode(findNode(store, "y"));
    store.collapseNode(findNode(store, "t"));
    EXPECT_EQ(spy.count(), 0);
}

// Highlighting passes down to all descendants, even hidden ones, while focus stays on the node
// itself. A listener hears only changes of its own node.
TEST(DataExplorerStore, NodesNotifyTheirListeners) {
    DataExplorerStore store;
    store.buildNodes(Json::parse(R"({"o": {"x": {"y": 1}}})"));
    auto* o = findNode(store, "o");
    auto* y = findNode(store, "y");
    int oCalls = 0, yCalls = 0;
    o->addListener([&] { ++oCalls; });
    const auto yId = y->addListener([&] { ++yCalls; });

    store.expandNode(o);
    EXPECT_EQ(oCalls, 1);
    o->highlight();
    EXPECT_TRUE(y->isHighlighted());
    EXPECT_TRUE(findNode(store, "x")->isHighlighted());
    // "x" is still collapsed, so "y" was told although it is not displayed.
    EXPECT_EQ(yCalls, 1);
    o->focus();
    EXPECT_TRUE(o->isFocused());
    EXPECT_FALSE(y->isFocused());
    EXPECT_EQ(yCalls, 1);
    o->highlight(false);
    EXPECT_FALSE(y->isHighlighted());
    y->removeListener(yId);
    o->highlight();
    // One call for the highlight and one for its removal. The last highlight comes after the
    // listener was taken off and is not counted.
    EXPECT_EQ(yCalls, 2);
}

// Each case gives a document, a term and the full list of hits in order. Terms are taken
// literally, so characters with a meaning in regular expressions match only themselves.
TEST(DataExplorerStore, SearchFindsKeysAndValuesWithoutOverlapOrCase) {
    struct Case {
        const char* name;
        const char* document;
        const char* term;
        std::vector<Hit> hits;
    };
    // In "overlap" the term "aa" is found in "aaaa" at 0 and 2 but not at 1, as the search goes on
    // after the end of a match. In "inner list" the text is "[true, null, x]", so the match starts
    // at 1, behind the bracket. An object is matched by its key alone: otherwise the outer "ab"
    // would hit a second time through its content.
    const Case cases[] = {
        {"case", R"({"b": "abc"})", "B",
         {{"b", SearchMatchLocation::key, 0}, {"b", SearchMatchLocation::value, 1}}},
        {"overlap", R"({"k": "aaaa"})", "aa",
         {{"k", SearchMatchLocation::value, 0}, {"k", SearchMatchLocation::value, 2}}},
        {"full stop", R"({"a.b": "axb", "c": "a.b"})", ".",
         {{"a.b", SearchMatchLocation::key, 1}, {"c", SearchMatchLocation::value, 1}}},
        {"parenthesis", R"j({"f(x)": "fx", "g": "("})j", "(",
         {{"f(x)", SearchMatchLocation::key, 1}, {"g", SearchMatchLocation::value, 0}}},
        {"asterisk", R"({"a*": "ab", "b": "aaa"})", "a*", {{"a*", SearchMatchLocation::key, 0}}},
        {"numbers", R"({"n": 1.0, "m": [true, null, "x"]})", "1.0",
         {{"n", SearchMatchLocation::value, 0}}},
        {"inner list", R"({"l": [[true, null, "x"]]})", "true, null",
         {{"0", SearchMatchLocation::value, 1}}},
        {"containers by key only", R"({"ab": {"ab": 1}})", "ab",
         {{"ab", SearchMatchLocation::key, 0}, {"ab", SearchMatchLocation::key, 0}}},
        {"hidden nodes", R"({"o": {"p": {"deep": "q"}}})", "deep",
         {{"deep", SearchMatchLocation::key, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DataExplorerStore store;
        store.buildNodes(Json::parse(c.document));
        store.search(QString::fromUtf8(c.term));
        // The store keeps the term in lower case, and this is what a caller reads back.
        EXPECT_EQ(store.searchTerm(), QString::fromUtf8(c.term).toLower());
        const auto hits = hitsOf(store);
        // Stops this test on a wrong count, as the loop below indexes both lists with the same i.
        ASSERT_EQ(hits.size(), c.hits.size());
        for (size_t i = 0; i < hits.size(); ++i) {
            EXPECT_EQ(hits[i].key, c.hits[i].key) << i;
            EXPECT_EQ(hits[i].location, c.hits[i].location) << i;
            EXPECT_EQ(hits[i].index, c.hits[i].index) << i;
        }
    }
}

// Four hits for "a": in the key "xa" at 1, in its value "axa" at 0 and 2, then in the nested key
// "ax".
TEST(DataExplorerStore, HitsAreInDocumentOrderKeyBeforeValue) {
    DataExplorerStore store;
    store.buildNodes(Json::parse(R"({"xa": "axa", "o": {"ax": 1}})"));
    store.search("a");
    const auto hits = hitsOf(store);
    ASSERT_EQ(hits.size(), 4u);
    EXPECT_EQ(hits[0].location, SearchMatchLocation::key);
    EXPECT_EQ(hits[1].location, SearchMatchLocation::value);
    EXPECT_EQ(hits[1].index, 0);
    EXPECT_EQ(hits[2].index, 2);
    EXPECT_EQ(hits[3].key, "ax");
}

// The focus index falls back to 0, which is also the index of a first hit. Whether anything has
// the focus is told by focusedResult(), which is null without hits.
TEST(DataExplorerStore, EmptySearchClearsHitsAndFocus) {
    DataExplorerStore store;
    store.buildNodes(Json::parse(R"({"a": "a", "b": "a"})"));
    store.search("a");
    store.focusNextSearchResult();
    EXPECT_EQ(store.focusedResultIndex(), 1);
    store.search("");
    EXPECT_TRUE(store.searchResults().empty());
    EXPECT_EQ(store.focusedResultIndex(), 0);
    EXPECT_EQ(store.focusedResult(), nullptr);
    EXPECT_TRUE(store.searchTerm().isEmpty());
}

// Moving past the first or last hit keeps the index and sends no signal, so listeners do not
// redraw for nothing.
TEST(DataExplorerStore, FocusMovesWithoutWrapAndIsSilentAtTheEnds) {
    DataExplorerStore store;
    store.buildNodes(Json::parse(R"({"k1": 1, "k2": 2, "k3": 3})"));
    store.search("k");
    ASSERT_EQ(store.searchResults().size(), 3u);
    QSignalSpy spy(&store, &DataExplorerStore::changed);

    store.focusPreviousSearchResult();
    EXPECT_EQ(store.focusedResultIndex(), 0);
    EXPECT_EQ(spy.count(), 0);

    store.focusNextSearchResult();
    store.focusNextSearchResult();
    EXPECT_EQ(store.focusedResultIndex(), 2);
    // Two steps, 0 to 1 to 2, and one signal for each.
    EXPECT_EQ(spy.count(), 2);
    store.focusNextSearchResult();
    EXPECT_EQ(store.focusedResultIndex(), 2);
    EXPECT_EQ(spy.count(), 2);
    EXPECT_EQ(store.focusedResult()->node->key(), "k3");

    store.focusPreviousSearchResult();
    EXPECT_EQ(store.focusedResultIndex(), 1);

    // With no search made there are no hits, and both moves must do nothing.
    DataExplorerStore empty;
    empty.buildNodes(Json::parse(R"({"a": 1})"));
    QSignalSpy emptySpy(&empty, &DataExplorerStore::changed);
    empty.focusNextSearchResult();
    empty.focusPreviousSearchResult();
    EXPECT_EQ(emptySpy.count(), 0);
}

TEST(DataExplorerStore, ExpandSearchResultsShowsExactlyTheHitsAncestors) {
    DataExplorerStore store;
    store.buildNodes(Json::parse(
        R"({"a": {"b": {"hit": 1, "c": {"d": 2}}, "e": {"f": 3}}, "g": [{"hit": 4}], "h": {"i": 5}})"));
    store.search("hit");
    // Everything is closed first, so that what is open afterwards was opened by the next call
    // alone.
    store.collapseAll();
    store.expandSearchResults();
    // The hits lie under a, b and under g, 0, so these four are opened. "c", "e" and "h" appear
    // because their parents show them, but stay closed.
    EXPECT_EQ(keysOf(store.displayNodes()),
              (QStringList{"a", "b", "hit", "c", "e", "g", "0", "hit", "h"}));
    EXPECT_TRUE(findNode(store, "c")->isCollapsed());
    EXPECT_TRUE(findNode(store, "h")->isCollapsed());
    // The list is the one expanding node by node would give.
    EXPECT_EQ(store.displayNodes(), flatten({store.allNodes()[0], findNode(store, "g"),
                                             findNode(store, "h")}));
}

TEST(DataExplorerStore, NodeToJsonRebuildsPlainValues) {
    DataExplorerStore store;
    store.buildNodes(Json::parse(R"({"arr": [1, {"z": 1, "a": [2, 3]}, [4]], "o": {}})"));
    const Json arr = findNode(store, "arr")->nodeToJson();
    // "z" stays before "a": the rebuilt object keeps the order of the document and does not sort
    // its keys.
    EXPECT_EQ(arr.dump(), R"([1,{"z":1,"a":[2,3]},[4]])");
    EXPECT_TRUE(arr[1].is_object());
    EXPECT_EQ(arr[1].begin().key(), "z");
    EXPECT_EQ(findNode(store, "o")->nodeToJson().dump(), "{}");
}

// The text shown for a value, which is also the text that is searched. Strings stand without
// quotes, in lists and objects too.
TEST(ValueText, FormsOfScalarsAndLists) {
    struct Case {
        Json value;
        const char* text;
    };
    // The largest unsigned 64-bit number must come out digit by digit and not pass through a
    // double. A whole double keeps ".0", so 1.0 can be told from the integer 1. Very large and
    // very small doubles take the exponent form without padding zeros: 1.5e-7 and not 1.5e-07.
    const Case cases[] = {
        {Json("plain"), "plain"},
        {Json(42), "42"},
        {Json(-7), "-7"},
        {Json(std::uint64_t{18446744073709551615u}), "18446744073709551615"},
        {Json(1.0), "1.0"},
        {Json(0.5), "0.5"},
        {Json(2.5), "2.5"},
        {Json(-0.001), "-0.001"},
        {Json(1e21), "1e+21"},
        {Json(1.5e-7), "1.5e-7"},
        {Json(123456789.0), "123456789.0"},
        {Json(true), "true"},
        {Json(nullptr), "null"},
        {Json::parse(R"([1, "a", null, [2], {"k": 1.5}])"), "[1, a, null, [2], {k: 1.5}]"},
        {Json::array(), "[]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(valueText(c.value), QString::fromUtf8(c.text)) << c.value.dump();
}
