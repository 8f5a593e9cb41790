/*
 * Turns a JSON value into a flat pre-order list of nodes and keeps a second list, displayNodes_,
 * of the nodes not hidden under a collapsed ancestor. Expanding and collapsing change that list
 * and the nodes' collapsed flags together, then emit changed(). Searches match lower-case text
 * against the full list, so hits can lie in hidden nodes until expandSearchResults opens their
 * ancestors. The lists and the search results hold raw pointers into storage_, so buildNodes
 * clears or replaces all of them in one go.
 */
#include "json_data_explorer/data_explorer_store.h"

#include <algorithm>
#include <unordered_set>

namespace vardelo::json_explorer {

QString searchMatchLocationText(SearchMatchLocation location) {
    return location == SearchMatchLocation::key ? QStringLiteral("SearchMatchLocation.key")
                                                : QStringLiteral("SearchMatchLocation.value");
}

// Both texts must already be in lower case, since the comparison is case-sensitive. Hits do not
// overlap: "aa" in "aaaa" gives 0 and 2.
std::vector<int> searchTermMatchIndexes(const QString& lowerText, const QString& lowerTerm) {
    std::vector<int> offsets;
    // An empty term would match without moving from forward, and the loop below would never end.
    if (lowerTerm.isEmpty())
        return offsets;
    qsizetype from = 0;
    while (true) {
        const qsizetype at = lowerText.indexOf(lowerTerm, from, Qt::CaseSensitive);
        if (at < 0)
            break;
        offsets.push_back(static_cast<int>(at));
        from = at + lowerTerm.size();
    }
    return offsets;
}

NodeList flatten(const NodeList& nodes) {
    NodeList out;
    // Iterative pre-order: deep documents must not exhaust the stack.
    std::vector<NodeViewModelState*> pending(nodes.rbegin(), nodes.rend());
    while (!pending.empty()) {
        NodeViewModelState* node = pending.back();
        pending.pop_back();
        out.push_back(node);
        // A collapsed container is listed but not entered. Children are pushed in reverse so that
        // the first one is popped next.
        if (!node->isLeaf() && !node->isCollapsed())
            pending.insert(pending.end(), node->children().rbegin(), node->children().rend());
    }
    return out;
}

DataExplorerStore::DataExplorerStore(QObject* parent) : QObject(parent) {}
DataExplorerStore::~DataExplorerStore() = default;

void DataExplorerStore::buildNodes(Json value) {
    // Pointers to the previous nodes dangle from here on. displayNodes_ still holds them until it
    // is overwritten below, so changed() must not be emitted before that.
    storage_.clear();
    topLevel_.clear();
    allNodes_.clear();
    searchResults_.clear();
    searchTerm_.clear();
    moreHits_ = false;
    focusedResultIndex_ = 0;

    // The tree needs named members at its top: [1, 2] becomes {"data": [1, 2]}, giving a node data
    // at depth 0 with children 0 and 1 at depth 1.
    if (!value.is_object()) {
        Json wrapped = Json::object();
        wrapped["data"] = std::move(value);
        value = std::move(wrapped);
    }

    struct Pending {
        Json* value;
        QString key;
        NodeViewModelState* parent;
        int depth;
        bool inArray;
    };
    std::vector<Pending> pending;
    auto pushMembers = [&pending](Json& object, NodeViewModelState* parent, int depth) {
        // Reversed onto the stack, so members come off it in order.
        for (auto it = object.rbegin(); it != object.rend(); ++it)
            pending.push_back({&it.value(), QString::fromStdString(it.key()), parent, depth, false});
    };
    pushMembers(value, nullptr, 0);

    // Pre-order, so storage order is document order.
    while (!pending.empty()) {
        // Moved out before the pop, because the pushes below may reallocate pending and invalidate
        // a reference into it.
        Pending item = std::move(pending.back());
        pending.pop_back();
        NodeViewModelState* node = nullptr;
        if (item.value->is_object()) {
            // Parents, children and the lists keep this address, so storage_ must not relocate its
            // elements as it grows.
            node = &storage_.emplace_back(
                NodeViewModelState::fromClass(std::move(item.key), item.parent, item.depth));
            pushMembers(*item.value, node, item.depth + 1);
        } else if (item.value->is_array() && !item.inArray) {
            // For {"a": [1, [2, 3]]} this branch takes a; its elements become leaves 0 and 1, the
            // second holding [2, 3] whole.
            node = &storage_.emplace_back(
                NodeViewModelState::fromArray(std::move(item.key), item.parent, item.depth));
            Json& array = *item.value;
            for (size_t i = array.size(); i-- > 0;)
                pending.push_back({&array[i], QString::number(i), node, item.depth + 1, true});
        } else {
            // An inner array of an array stays a plain list in its leaf.
            node = &storage_.emplace_back(NodeViewModelState::fromProperty(
                std::move(item.key), std::move(*item.value), item.parent, item.depth));
        }
        node->prepareSearchTexts();
        if (item.parent)
            item.parent->addChild(node);
        else
            topLevel_.push_back(node);
        allNodes_.push_back(node);
    }
    // New nodes start uncollapsed, so the full list is the matching display list. collapseAll then
    // filters the depth-0 nodes out of it and emits the build's only changed().
    displayNodes_ = allNodes_;
    collapseAll();
}

// The index stays in range because replacing the results resets it to 0 and the focus methods stop
// at both ends. The pointer lasts only until the results are next replaced.
const SearchResult* DataExplorerStore::focusedResult() const {
    if (searchResults_.empty())
        return nullptr;
    return &searchResults_[static_cast<size_t>(focusedResultIndex_)];
}

void DataExplorerStore::expandAll() {
    for (NodeViewModelState* node : allNodes_)
        node->expand();
    displayNodes_ = allNodes_;
    emit changed();
}

// Filtering the visible list is enough, since collapsing removes only descendants and top-level
// nodes always stay in it.
void DataExplorerStore::collapseAll() {
    NodeList reduced;
    reduced.reserve(topLevel_.size());
    for (NodeViewModelState* node : displayNodes_)
        if (node->treeDepth() == 0)
            reduced.push_back(node);
    for (NodeViewModelState* node : allNodes_)
        node->collapse();
    displayNodes_ = std::move(reduced);
    emit changed();
}

int DataExplorerStore::displayIndexOf(const NodeViewModelState* node) const {
    const auto it = std::find(displayNodes_.begin(), displayNodes_.end(), node);
    return it == displayNodes_.end() ? -1 : static_cast<int>(it - displayNodes_.begin());
}

void DataExplorerStore::expandNode(NodeViewModelState* node) {
    if (!node || node->isLeaf() || !node->isCollapsed())
        return;
    const int at = displayIndexOf(node);
    // A node under a collapsed ancestor has no row; only its flag changes, and flatten honours it
    // once the ancestor opens.
    if (at >= 0) {
        // Flattens the children, not the node, which is still collapsed and would yield only
        // itself. Descendants keep their own flags, so nested containers reappear as they were
        // left.
        const NodeList shown = flatten(node->children());
        displayNodes_.insert(displayNodes_.begin() + at + 1, shown.begin(), shown.end());
    }
    node->expand();
    emit changed();
}

void DataExplorerStore::collapseNode(NodeViewModelState* node) {
    if (!node || node->isLeaf() || node->isCollapsed())
        return;
    const int at = displayIndexOf(node);
    if (at >= 0) {
        // The count includes the node itself, whose row stays. In pre-order its visible
        // descendants follow it directly, so one range covers them.
        const int hidden = visibleChildrenCount(node) - 1;
        const auto first = displayNodes_.begin() + at + 1;
        displayNodes_.erase(first, first + hidden);
    }
    node->collapse();
    emit changed();
}

// Counts the node plus its visible descendants, whatever the node's own flag: an open child with
// two leaves and a collapsed child give 1 + 3 + 1 = 5.
int DataExplorerStore::visibleChildrenCount(const NodeViewModelState* node) {
    int count = 1;
    std::vector<const NodeViewModelState*> pending(node->children().begin(),
                                                   node->children().end());
    while (!pending.empty()) {
        const NodeViewModelState* child = pending.back();
        pending.pop_back();
        ++count;
        if (!child->isLeaf() && !child->isCollapsed())
            pending.insert(pending.end(), child->children().begin(), child->children().end());
    }
    return count;
}

void DataExplorerStore::rebuildDisplayNodes() { displayNodes_ = flatten(topLevel_); }

void DataExplorerStore::expandSearchResults() {
    // Expanding each ancestor on its own would search and splice the visible list once per
    // ancestor; setting the flags and flattening once gives the same list.
    // Each ancestor chain is walked only up to the first node an earlier hit reached, so
    // the work is linear in the tree however deep it is.
    bool expandedAny = false;
    std::unordered_set<const NodeViewModelState*> reached;
    for (const SearchResult& result : searchResults_) {
        for (NodeViewModelState* up = result.node->parent(); up; up = up->parent()) {
            // A node already reached had its whole ancestor chain walked then, so the rest can be
            // skipped.
            if (!reached.insert(up).second)
                break;
            if (up->isCollapsed()) {
                up->expand();
                expandedAny = true;
            }
        }
    }
    if (!expandedAny)
        return;
    rebuildDisplayNodes();
    emit changed();
}

bool DataExplorerStore::areAllExpanded() const {
    return displayNodes_.size() == allNodes_.size();
}

// Looks at visible nodes only: an open container under a collapsed ancestor does not count.
bool DataExplorerStore::areAllCollapsed() const {
    return std::none_of(displayNodes_.begin(), displayNodes_.end(), [](const auto* node) {
        return node->childrenCount() > 0 && !node->isCollapsed();
    });
}

FoundHits findSearchHits(const NodeList& nodes, const QString& lowerTerm, const std::atomic<bool>* stop) {
    FoundHits found;
    if (lowerTerm.isEmpty())
        return found;
    auto keep = [&found](NodeViewModelState* node, SearchMatchLocation where, int at) {
        // more is set only by a hit beyond the limit; exactly kMostSearchHits hits leave it false.
        if (found.results.size() >= kMostSearchHits) {
            found.more = true;
            return false;
        }
        found.results.push_back({node, where, at});
        return true;
    };
    std::size_t seen = 0;
    for (NodeViewModelState* node : nodes) {
        // The flag is polled once per 4096 nodes. A stopped run returns the hits so far with more
        // unset, so the result does not show that it is partial.
        if (stop && (++seen & 0xFFF) == 0 && stop->load(std::memory_order_relaxed))
            break;
        for (int at : searchTermMatchIndexes(node->searchKey(), lowerTerm))
            if (!keep(node, SearchMatchLocation::key, at))
                return found;
        if (node->isLeaf())
            for (int at : searchTermMatchIndexes(node->searchValue(), lowerTerm))
                if (!keep(node, SearchMatchLocation::value, at))
                    return found;
    }
    return found;
}

// Emits changed() twice for a non-empty term: first with the old hits gone, then with the new
// ones. Ancestors are not expanded here.
void DataExplorerStore::search(const QString& term) {
    searchTerm_ = term.toLower();
    searchResults_.clear();
    moreHits_ = false;
    focusedResultIndex_ = 0;
    emit changed();
    if (searchTerm_.isEmpty())
        return;
    FoundHits found = findSearchHits(allNodes_, searchTerm_);
    searchResults_ = std::move(found.results);
    moreHits_ = found.more;
    emit changed();
}

// Takes hits matched elsewhere, which must point into the current tree and belong to the same
// term.
void DataExplorerStore::setSearchResults(const QString& term, FoundHits found) {
    searchTerm_ = term.toLower();
    searchResults_ = std::move(found.results);
    moreHits_ = found.more;
    focusedResultIndex_ = 0;
    emit changed();
}

// Stops at the last hit without wrapping round, and emits nothing when the focus does not move.
void DataExplorerStore::focusNextSearchResult() {
    if (searchResults_.empty() || focusedResultIndex_ >= static_cast<int>(searchResults_.size()) - 1)
        return;
    ++focusedResultIndex_;
    emit changed();
}

void DataExplorerStore::focusPreviousSearchResult() {
    if (searchResults_.empty() || focusedResultIndex_ <= 0)
        return;
    --focusedResultIndex_;
    emit changed();
}

}  // namespace vardelo::json_explorer
