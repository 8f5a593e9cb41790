#pragma once

// The state and rules of the JSON viewer, without widgets: the prepared tree, the delayed
// search, the hit counter, the two buttons and the copies.

#include "json_data_explorer/data_explorer_store.h"

#include <QObject>
#include <QTimer>

#include <chrono>

namespace vardelo::json_explorer {

class JsonExplorerModel : public QObject {
    Q_OBJECT
public:
    static constexpr int kExpandOnOpenLimit = 50;
    static constexpr int kExpandAllLimit = 1000;
    static constexpr std::chrono::milliseconds kSearchDelay{300};

    // Copies the value with text keys and its non-finite reals as texts, and builds the tree.
    explicit JsonExplorerModel(Json jsonData, QObject* parent = nullptr);

    DataExplorerStore* store() { return &store_; }
    const DataExplorerStore* store() const { return &store_; }
    int nodeCount() const { return static_cast<int>(store_.allNodes().size()); }

    // Small trees open fully expanded once the first frame is drawn.
    void firstFrameShown();

    bool expandAllOffered() const { return nodeCount() <= kExpandAllLimit; }
    bool expandAllEnabled() const { return !store_.areAllExpanded(); }
    bool collapseAllEnabled() const { return !store_.areAllCollapsed(); }
    void expandAll() { store_.expandAll(); }
    void collapseAll() { store_.collapseAll(); }

    // Every change restarts the wait; the search runs with the text of the last change.
    void setSearchText(const QString& text);
    bool searchPending() const { return searchDebounce_.isActive(); }
    // Runs the search now: search, collapse everything, expand the hits' ancestors.
    void runSearch(const QString& text);
    bool hasHits() const { return !store_.searchResults().empty(); }
    // "2 of 7"; empty without hits.
    QString searchFocusText() const;
    void focusNextHit();
    void focusPreviousHit();

    // The node the context menu belongs to: the first visible node under the pointer.
    NodeViewModelState* contextMenuNode() const;
    void copyPathValue(const NodeViewModelState& node) const;
    void copyPath(const NodeViewModelState& node) const;
    void copyValue(const NodeViewModelState& node) const;
    // Opens a link value through the URL launcher; other addresses are refused and logged.
    bool openLink(const QString& text) const;

signals:
    void changed();
    // The list should bring this display row to its top.
    void scrollToRowRequested(int row);
    // A copy was refused (nested too deeply or too large); the clipboard is unchanged.
    void copyRefused(const QString& text) const;

private:
    void scrollToSearchMatch();

    DataExplorerStore store_;
    QTimer searchDebounce_;
    QString pendingText_;
};

}  // namespace vardelo::json_explorer
