#pragma once

// The model of one JSON tree: its nodes, the visible ones, expand and collapse, the
// search with its hits and focus.

#include "json_data_explorer/node_view_model_state.h"

#include <QObject>

#include <atomic>
#include <deque>
#include <vector>

namespace vardelo::json_explorer {

enum class SearchMatchLocation { key, value };
QString searchMatchLocationText(SearchMatchLocation location);

struct SearchResult {
    NodeViewModelState* node = nullptr;
    SearchMatchLocation matchLocation = SearchMatchLocation::key;
    int matchIndex = 0;

    bool operator==(const SearchResult&) const = default;
};

using NodeList = std::vector<NodeViewModelState*>;

// A search keeps at most this many hits; past it the counter says there are more.
inline constexpr std::size_t kMostSearchHits = 100'000;

struct FoundHits {
    std::vector<SearchResult> results;
    bool more = false;  // hits beyond kMostSearchHits were not kept
};

// The hits of a lower-case term among the nodes, in document order (a key before its value),
// at most kMostSearchHits. It reads only what a node never changes after it was built (its
// search texts and kind), so it may run on a worker while the tree is expanded and collapsed;
// it ends early, with what it found, once *stop turns true.
FoundHits findSearchHits(const NodeList& nodes, const QString& lowerTerm,
                         const std::atomic<bool>* stop = nullptr);

// Start offsets of the non-overlapping occurrences of a lower-case term in a lower-case text.
std::vector<int> searchTermMatchIndexes(const QString& lowerText, const QString& lowerTerm);

class DataExplorerStore : public QObject {
    Q_OBJECT
public:
    explicit DataExplorerStore(QObject* parent = nullptr);
    ~DataExplorerStore() override;

    // Builds the tree once, fully collapsed. Keys are texts throughout.
    void buildNodes(Json value);

    const NodeList& allNodes() const { return allNodes_; }
    const NodeList& displayNodes() const { return displayNodes_; }
    const std::vector<SearchResult>& searchResults() const { return searchResults_; }
    // Whether the last search found more hits than it kept.
    bool hasMoreHits() const { return moreHits_; }
    const QString& searchTerm() const { return searchTerm_; }
    int focusedResultIndex() const { return focusedResultIndex_; }
    // The focused hit, or null without hits.
    const SearchResult* focusedResult() const;

    void expandAll();
    void collapseAll();
    void expandNode(NodeViewModelState* node);
    void collapseNode(NodeViewModelState* node);
    void expandSearchResults();
    bool areAllExpanded() const;
    bool areAllCollapsed() const;

    void search(const QString& term);
    // The hits of a search made elsewhere (findSearchHits on a worker) for the term.
    void setSearchResults(const QString& term, FoundHits found);
    void focusNextSearchResult();
    void focusPreviousSearchResult();

    // Position of a node in displayNodes, -1 when hidden.
    int displayIndexOf(const NodeViewModelState* node) const;

signals:
    void changed();

private:
    static int visibleChildrenCount(const NodeViewModelState* node);
    void rebuildDisplayNodes();

    std::deque<NodeViewModelState> storage_;
    NodeList topLevel_;
    NodeList allNodes_;
    NodeList displayNodes_;
    std::vector<SearchResult> searchResults_;
    QString searchTerm_;
    bool moreHits_ = false;
    int focusedResultIndex_ = 0;
};

// The visible descendants of the given nodes, in order.
NodeList flatten(const NodeList& nodes);

}  // namespace vardelo::json_explorer
