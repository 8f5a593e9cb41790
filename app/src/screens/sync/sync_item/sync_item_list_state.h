#pragma once

// The sync item table's data and rules, without widgets: the polled reload with its limit,
// paging in and trimming, the debounced search, the filters and the sort, and the row
// actions. Every answer is dropped once the state is gone or shows another source.

#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "rest/future.h"
#include "rest/request.h"
#include "screens/sync/shared/agent_binding.h"
#include "screens/sync/shared/pass_loop.h"
#include "sync_client/records.hpp"
#include "ui_common/snack_bar.h"

namespace sync_client {
class SyncMgr;
}

namespace vardelo {

class SyncItemListState : public QObject {
    Q_OBJECT
  public:
    using Rows = std::shared_ptr<const std::vector<sync_client::SyncItemReadSummaryV1>>;

    static constexpr int kPageSize = 50;
    // The largest page a reload asks for; more loaded rows are read again in several pages.
    static constexpr int kMaxReloadPage = 1000;
    static constexpr int kTrimAbove = 200;
    static constexpr int kTrimTo = 100;
    static constexpr int kPollMs = static_cast<int>(PassLoop::kPassInterval.count());
    static constexpr int kUnreachablePollMs =
        static_cast<int>(PassLoop::kUnreachableInterval.count());
    static constexpr int kSearchDebounceMs = 300;
    static constexpr int kLastUpdateColumn = 6;

    enum class StatusChip { all, synchronized, notSynchronized };
    enum class PriorityChip { all, prioritized };

    // The not-running text of an agent that cannot be reached.
    static QString notRunningText();

    // Starts polling at once.
    SyncItemListState(sync_client::SyncMgr& sync, std::int64_t sourceId, QObject* parent = nullptr);
    ~SyncItemListState() override;

    std::int64_t sourceId() const { return sourceId_; }
    const Rows& rows() const { return rows_; }
    int loadedCount() const { return static_cast<int>(rows_->size()); }
    const QString& searchText() const { return searchText_; }
    const QString& appliedSearchText() const { return appliedSearch_; }
    std::optional<bool> statusFilter() const { return statusFilter_; }
    std::optional<bool> priorityFilter() const { return priorityFilter_; }
    int sortColumn() const { return sortColumn_; }
    sync_client::SyncItemSortKey sortKey() const { return sortKey_; }
    bool ascending() const { return ascending_; }
    bool moreAvailable() const { return moreAvailable_; }
    bool loadingMore() const { return loadingMore_; }
    bool loading() const { return loading_; }
    const std::optional<QString>& errorText() const { return errorText_; }
    bool agentUnreachable() const { return agentUnreachable_; }
    // A polling pass has heard nothing from the agent for PassLoop::kSilentAfter; false again
    // once bytes arrive or it ends.
    bool agentSilent() const { return loop_.silent(); }
    // The pending polling pass, if any, and the interval it was armed with.
    bool refreshPending() const { return loop_.pendingInterval().has_value(); }
    int refreshIntervalMs() const { return static_cast<int>(loop_.armedInterval().count()); }
    bool isDisposed() const { return loop_.disposed(); }

    bool statusChipSelected(StatusChip chip) const;
    bool priorityChipSelected(PriorityChip chip) const;

    // Another source while alive: back to the first page.
    void setSourceId(std::int64_t sourceId);

    rest::Future<rest::Unit> loadSyncItems();
    rest::Future<rest::Unit> loadMoreItems();
    void onScrollNearTop();
    void resetPagination();
    void handleSort(int column, std::optional<sync_client::SyncItemSortKey> key, bool ascending);
    void onSearchChanged(const QString& text);
    void setStatusChip(StatusChip chip, bool selected);
    void setPriorityChip(PriorityChip chip, bool selected);

    // The full item for the detail dialog; a failure goes to the uncaught-error handler.
    rest::Future<rest::Unit> showItemDetail(std::int64_t itemId);
    // The agent the shown rows came from (the active one before any came). A row's actions
    // go to the agent it was shown for, or nowhere: "The active sync agent changed; nothing
    // was sent."
    AgentBinding rowsAgent() const { return rowsAgent_.value_or(AgentBinding(sync_)); }
    rest::Future<rest::Unit> prioritizeItem(const sync_client::SyncItemReadSummaryV1& row);
    rest::Future<rest::Unit> resetItem(const sync_client::SyncItemReadSummaryV1& row);
    rest::Future<rest::Unit> prioritizeItem(const sync_client::SyncItemReadSummaryV1& row,
                                            const AgentBinding& shownFrom);
    rest::Future<rest::Unit> resetItem(const sync_client::SyncItemReadSummaryV1& row,
                                       const AgentBinding& shownFrom);

    // Where the state's outcomes go: the dialog to open and the snack bars to show.
    std::function<void(const sync_client::SyncItemReadV1&)> onItemReady;
    std::function<void(const QString& text, ui::SnackTone tone, std::chrono::milliseconds duration)>
        onMessage;

  signals:
    void changed();

  private:
    void refreshLoop();
    void applyAndReload();
    rest::Future<std::vector<sync_client::SyncItemReadSummaryV1>> request(std::int64_t offset,
                                                                          std::int64_t limit);
    // Rows [0, limit) in pages of at most kMaxReloadPage, one after the other; stops at a
    // short page.
    rest::Future<std::vector<sync_client::SyncItemReadSummaryV1>> requestPaged(std::int64_t limit);
    rest::Future<rest::Unit> rowAction(const sync_client::SyncItemReadSummaryV1& row,
                                       bool prioritize, const AgentBinding& agent);
    void message(const QString& text, ui::SnackTone tone, std::chrono::milliseconds duration);

    sync_client::SyncMgr& sync_;
    // The agent the shown rows came from: their actions go there or nowhere.
    std::optional<AgentBinding> rowsAgent_;
    // An item's detail is being read: another click waits for it.
    bool detailPending_ = false;
    std::int64_t sourceId_;
    Rows rows_ = std::make_shared<const std::vector<sync_client::SyncItemReadSummaryV1>>();
    // Counts the changes of the rows other than a reload's: a page added, a trim, a new query.
    std::uint64_t rowsVersion_ = 0;
    QString searchText_;
    QString appliedSearch_;
    std::optional<bool> statusFilter_;
    std::optional<bool> priorityFilter_;
    int sortColumn_ = kLastUpdateColumn;
    sync_client::SyncItemSortKey sortKey_ = sync_client::SyncItemSortKey::lastUpdate;
    bool ascending_ = false;
    bool moreAvailable_ = true;
    bool loadingMore_ = false;
    bool loading_ = true;
    bool showIndicatorOnNextLoad_ = true;
    std::optional<QString> errorText_;
    bool agentUnreachable_ = false;
    QTimer searchTimer_;
    PassLoop loop_{this, QStringLiteral("SyncItemList disposed"), [this] { refreshLoop(); }};
};

}  // namespace vardelo
