#pragma once

// The state and rules of the JSON viewer, without widgets: the prepared tree, the delayed
// search, the hit counter, the two buttons and the copies.

#include "json_data_explorer/data_explorer_store.h"

#include <QFuture>
#include <QObject>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

class QThread;

namespace vardelo::json_explorer {

class JsonExplorerModel : public QObject {
    Q_OBJECT
public:
    static constexpr int kExpandOnOpenLimit = 50;
    static constexpr int kExpandAllLimit = 1000;
    static constexpr std::chrono::milliseconds kSearchDelay{300};

    // Copies the value with text keys and its non-finite reals as texts, and builds the tree.
    // A large tree may be built on a worker and then moved to the thread that shows it
    // (moveToThread takes the store and the search timer along).
    explicit JsonExplorerModel(Json jsonData, QObject* parent = nullptr);
    // The thread the tree was built on.
    QThread* builtOnThread() const { return builtOn_; }
    // Stops a search still matching on its worker and waits for it: it reads the nodes.
    ~JsonExplorerModel() override;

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
    // While the wait runs or the hits are being matched.
    bool searchPending() const { return searchDebounce_.isActive() || matching_; }
    // Starts the search now: the hits are matched on a worker (a large document takes that
    // long); then, back on this thread, the tree is collapsed and the hits' ancestors
    // expanded. A newer search stops an older one, whose hits are dropped.
    void runSearch(const QString& text);
    // The thread the last finished search matched on.
    QThread* lastMatchingThread() const { return lastMatchingThread_; }
    // Searches of all models handed to a worker and not yet ended there (waiting for a
    // worker or matching).
    static int searchesOnWorkers();
    bool hasHits() const { return !store_.searchResults().empty(); }
    // "2 of 7", "1 of more than 100,000"; empty without hits.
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
    // The list should bring this display row into view if it is out of it (the first hit of
    // a search whose count just arrived).
    void revealRowRequested(int row);
    // A copy was refused (nested too deeply or too large); the clipboard is unchanged.
    void copyRefused(const QString& text) const;

private:
    void scrollToSearchMatch();

    struct SearchJob {
        std::atomic<bool> stop{false};
        QThread* thread = nullptr;  // set by the worker before it answers
    };
    void applySearch(const QString& term, FoundHits found);

    DataExplorerStore store_;
    QTimer searchDebounce_;
    QString pendingText_;
    bool matching_ = false;
    int searchGeneration_ = 0;
    std::shared_ptr<SearchJob> job_;
    std::vector<QFuture<void>> running_;
    QThread* lastMatchingThread_ = nullptr;
    QThread* builtOn_ = nullptr;
};

}  // namespace vardelo::json_explorer
