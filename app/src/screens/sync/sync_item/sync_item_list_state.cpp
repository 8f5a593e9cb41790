/*
 * Holds the loaded rows of one source together with search, filters, sort order and paging, and
 * fetches them from the agent. A polling pass reads again as many rows as are shown, scrolling
 * down appends a page, and scrolling back up trims the list; a changed filter, order or source
 * empties it and starts over. Answers arrive later, so each of the two row loads remembers the
 * source and rowsVersion_ it began with and drops an answer that no longer fits. Appending,
 * trimming and emptying raise that version. Listeners learn of changes by the changed signal and
 * read the state again.
 */
#include "screens/sync/sync_item/sync_item_list_state.h"

#include <QDebug>

#include "logging/stack_trace.h"
#include "logging/uncaught_errors.h"
#include "screens/sync/agent_reachability.h"
#include "sync_client/sync_mgr.hpp"
#include "utils/error_texts.h"

namespace vardelo {

using sync_client::SyncItemReadSummaryV1;
using sync_client::SyncMgr;
using Rows = SyncItemListState::Rows;
using namespace std::chrono_literals;

namespace {

// Diagnostics of the item table go to the debug output, not the application log.
void debugLog(const QString& prefix, std::exception_ptr failure) {
    qDebug().noquote() << prefix + exceptionText(failure);
}

// What the user hears of an item that cannot be opened.
QString itemFailureText(std::exception_ptr failure) {
    // The first test that fits decides the text. Too large and too slow come first, so they keep
    // their own wording; what no test knows ends with the message taken from the failure.
    if (isAgentAnswerTooLarge(failure) || isAgentTooSlow(failure)) return agentFailureText(failure);
    if (isAgentAway(failure)) return SyncItemListState::notRunningText();
    if (isAgentUnreachable(failure)) return agentSilentText();
    return QStringLiteral("Failed to load the sync item: ") + extractApiErrorMessage(failure);
}

}  // namespace

QString SyncItemListState::notRunningText() {
    return QStringLiteral(
        "Sync agent not running. Make sure it is installed and started, then retry.");
}

SyncItemListState::SyncItemListState(SyncMgr& sync, std::int64_t sourceId, QObject* parent)
    : QObject(parent), sync_(sync), sourceId_(sourceId) {
    searchTimer_.setSingleShot(true);
    searchTimer_.setInterval(kSearchDebounceMs);
    connect(&searchTimer_, &QTimer::timeout, this, [this] {
        // Typing on and then going back within the delay asks for nothing: with "ab" applied,
        // "abc" and then "ab" again leaves the rows alone.
        if (searchText_ == appliedSearch_) return;
        appliedSearch_ = searchText_;
        // Sent here because the reload may stay silent: if a first load is still running without
        // an error, loadSyncItems() does not signal before its answer.
        emit changed();
        applyAndReload();
    });
    loop_.onSilenceChanged([this] { emit changed(); });
    loop_.start();
    // The first pass is begun directly, so the rows are asked for at construction.
    refreshLoop();
}

// Requests may still be under way at this point. Their handlers hold a Live guard and do nothing
// to this object once it is gone.
SyncItemListState::~SyncItemListState() {
    searchTimer_.stop();
    loop_.dispose();
}

// An empty optional equals neither true nor false, so without a filter just "All" counts as
// selected, and with one exactly one of the other two.
bool SyncItemListState::statusChipSelected(StatusChip chip) const {
    switch (chip) {
        case StatusChip::all:
            return !statusFilter_.has_value();
        case StatusChip::synchronized:
            return statusFilter_ == true;
        case StatusChip::notSynchronized:
            return statusFilter_ == false;
    }
    return false;
}

bool SyncItemListState::priorityChipSelected(PriorityChip chip) const {
    return chip == PriorityChip::all ? !priorityFilter_.has_value() : priorityFilter_ == true;
}

// Answers still on their way for the former source are dropped, since their handlers compare the
// source they were sent for with sourceId_.
void SyncItemListState::setSourceId(std::int64_t sourceId) {
    if (sourceId == sourceId_) return;
    sourceId_ = sourceId;
    applyAndReload();
}

rest::Future<std::vector<SyncItemReadSummaryV1>> SyncItemListState::request(std::int64_t offset,
                                                                            std::int64_t limit) {
    // An empty search goes out as no query at all, not as a query for an empty text.
    std::optional<QString> query;
    if (!appliedSearch_.isEmpty()) query = appliedSearch_;
    return sync_.getSyncItems(
        sourceId_, offset, limit, sortKey_,
        ascending_ ? sync_client::OrderDirection::asc : sync_client::OrderDirection::desc, query,
        statusFilter_, priorityFilter_, loop_.token());
}

// Reads limit rows in steps of at most kMaxReloadPage and answers with all of them together. Were
// that page 100, a limit of 250 would be read as 100 from offset 0, 100 from 100 and 50 from 200.
rest::Future<std::vector<SyncItemReadSummaryV1>> SyncItemListState::requestPaged(
    std::int64_t limit) {
    using Page = std::vector<SyncItemReadSummaryV1>;
    auto rows = std::make_shared<Page>();
    Live<SyncItemListState> alive(this);
    // One step: the next page after what is gathered, then the step after it.
    auto step = std::make_shared<std::function<rest::Future<Page>()>>();
    *step = [this, alive, rows, limit,
             weak = std::weak_ptr<std::function<rest::Future<Page>()>>(step)]() {
        const auto offset = static_cast<std::int64_t>(rows->size());
        const std::int64_t size = std::min<std::int64_t>(limit - offset, kMaxReloadPage);
        return request(offset, size).then([this, alive, rows, limit, size, weak](const Page& page) {
            rows->insert(rows->end(), page.begin(), page.end());
            // A page shorter than asked for means the source has no further rows, so the chain can
            // end before the limit.
            const bool done = static_cast<std::int64_t>(page.size()) < size ||
                              static_cast<std::int64_t>(rows->size()) >= limit;
            // The step refers to itself weakly: a shared pointer inside its own closure would form
            // a cycle and keep it in memory for good.
            auto next = weak.lock();
            // When the state is gone the chain ends with what it has, as a further request would
            // use the dead object. The caller's own guard then drops the rows.
            if (done || !alive || !next) return rest::Future<Page>::ready(*rows);
            return (*next)();
        });
    };
    auto first = (*step)();
    // The chain holds its steps until the last page has come.
    first.onFinished([step](const rest::Future<Page>&) {});
    return first;
}

rest::Future<rest::Unit> SyncItemListState::loadSyncItems() {
    const std::int64_t source = sourceId_;
    // resetPagination() asks for the loading view; ordinary polling passes run without it and
    // replace the rows in place. The second condition spares a signal when the view is already
    // showing.
    if (showIndicatorOnNextLoad_ && (!loading_ || errorText_)) {
        loading_ = true;
        errorText_.reset();
        emit changed();
    }
    // Asks for as many rows as are shown, so a pass does not shorten a list the user has scrolled
    // down. Were kPageSize 50, 150 loaded rows would ask for 150 and an empty list for 50.
    const std::int64_t limit = std::max<std::int64_t>(loadedCount(), kPageSize);
    const std::uint64_t version = rowsVersion_;
    Live<SyncItemListState> alive(this);
    // Bound before the request goes out, so the rows are recorded with the agent that was asked,
    // even if another one is set meanwhile.
    const AgentBinding agent(sync_);
    return requestPaged(limit)
        .then([this, alive, source, limit, version,
               agent](const std::vector<SyncItemReadSummaryV1>& answer) {
            if (!alive || sourceId_ != source) return;
            // A page came in, the rows were trimmed or another query began while this pass ran:
            // its answer would undo that; the next pass reads the rows as they are now.
            if (version != rowsVersion_) return;
            // The rows are replaced as a whole and not edited, so whoever still holds the former
            // list keeps a consistent one.
            rows_ = std::make_shared<const std::vector<SyncItemReadSummaryV1>>(answer);
            rowsAgent_ = agent;
            loading_ = false;
            showIndicatorOnNextLoad_ = false;
            agentUnreachable_ = false;
            errorText_.reset();
            // A full answer means there may be more. If the source ends exactly at the limit, the
            // next page comes back empty and settles it.
            moreAvailable_ = static_cast<std::int64_t>(answer.size()) == limit;
            emit changed();
        })
        .catchError([this, alive, source](std::exception_ptr failure) {
            if (!alive || sourceId_ != source) return rest::Unit{};
            // Kept in a member because refreshLoop() hands it to the loop when the pass ends. The
            // rows are left as they are on a failure.
            agentUnreachable_ = isAgentUnreachable(failure);
            errorText_ = isAgentAway(failure)  ? notRunningText()
                         : agentUnreachable_ ? agentSilentText()
                         : isAgentAnswerTooLarge(failure) || isAgentTooSlow(failure)
                             ? agentFailureText(failure)
                             : QStringLiteral("Failed to load sync items: ") + extractApiErrorMessage(failure);
            loading_ = false;
            showIndicatorOnNextLoad_ = false;
            emit changed();
            debugLog(QStringLiteral("Error loading sync items: "), failure);
            return rest::Unit{};
        });
}

// passBegan() and passEnded() form a pair around one load. The failure handler of loadSyncItems()
// turns errors into a normal result, and onFinished runs after either outcome.
void SyncItemListState::refreshLoop() {
    Live<SyncItemListState> alive(this);
    loop_.passBegan();
    loadSyncItems().onFinished([this, alive](const rest::Future<rest::Unit>&) {
        if (!alive) return;
        loop_.passEnded(agentUnreachable_);
    });
}

rest::Future<rest::Unit> SyncItemListState::loadMoreItems() {
    // One page at a time, and none during a first load: two requests from the same offset would
    // append the same rows twice.
    if (loadingMore_ || !moreAvailable_ || loading_)
        return rest::Future<rest::Unit>::ready(rest::Unit{});
    loadingMore_ = true;
    emit changed();
    const std::int64_t source = sourceId_;
    const std::uint64_t version = rowsVersion_;
    Live<SyncItemListState> alive(this);
    const AgentBinding agent(sync_);
    return request(loadedCount(), kPageSize)
        .then([this, alive, source, version,
               agent](const std::vector<SyncItemReadSummaryV1>& page) {
            if (!alive || sourceId_ != source) return;
            // The rows were trimmed, another query began or the page is another agent's:
            // it belongs to none of the rows shown.
            if (version != rowsVersion_ || (rowsAgent_ && rowsAgent_->agent() != agent.agent())) {
                // Cleared even though the page is dropped, or the check at the top would refuse
                // all later pages.
                loadingMore_ = false;
                emit changed();
                return;
            }
            // The published list is const and may be in use by the table, so the page is added to
            // a copy that then takes its place.
            auto merged = std::make_shared<std::vector<SyncItemReadSummaryV1>>(*rows_);
            merged->insert(merged->end(), page.begin(), page.end());
            rows_ = std::move(merged);
            // A polling pass begun before this page asked for fewer rows. With the version raised
            // its answer is dropped and cannot cut the new page off again.
            ++rowsVersion_;
            loadingMore_ = false;
            moreAvailable_ = static_cast<int>(page.size()) == kPageSize;
            emit changed();
        })
        .catchError([this, alive, source](std::exception_ptr failure) {
            if (!alive || sourceId_ != source) return rest::Unit{};
            // moreAvailable_ stays as it was, so scrolling can ask for the same page again.
            loadingMore_ = false;
            emit changed();
            debugLog(QStringLiteral("Error loading more sync items: "), failure);
            return rest::Unit{};
        });
}

// Keeps the first kTrimTo rows of a long list, which also makes the following polling passes
// smaller. kTrimTo must not exceed kTrimAbove, or the copy would run past the end. The rows cut
// off still exist at the agent, hence moreAvailable_ is set.
void SyncItemListState::onScrollNearTop() {
    if (loadedCount() <= kTrimAbove) return;
    rows_ = std::make_shared<const std::vector<SyncItemReadSummaryV1>>(rows_->begin(),
                                                                       rows_->begin() + kTrimTo);
    ++rowsVersion_;
    moreAvailable_ = true;
    emit changed();
}

// Neither loads nor signals; that is left to the caller. The list becomes empty, not null, because
// other methods dereference rows_ without a check.
void SyncItemListState::resetPagination() {
    rows_ = std::make_shared<const std::vector<SyncItemReadSummaryV1>>();
    ++rowsVersion_;
    moreAvailable_ = true;
    showIndicatorOnNextLoad_ = true;
}

// The reset has to come first: it brings the limit down to one page, asks for the loading view and
// raises the version before the new load remembers it.
void SyncItemListState::applyAndReload() {
    resetPagination();
    loadSyncItems();
}

void SyncItemListState::handleSort(int column, std::optional<sync_client::SyncItemSortKey> key,
                                   bool ascending) {
    // A column without a key cannot be sorted, and the present order stays.
    if (!key) return;
    sortColumn_ = column;
    sortKey_ = *key;
    ascending_ = ascending;
    emit changed();
    applyAndReload();
}

// Each change of the text restarts the delay, so a query goes out after a pause in typing, not for
// every letter.
void SyncItemListState::onSearchChanged(const QString& text) {
    searchText_ = text;
    searchTimer_.stop();
    searchTimer_.start();
}

// Clicking a selected "Synchronized" arrives with selected false and removes the filter, which
// selects "All" again. Switching "All" itself off is ignored, since there would be no other choice
// to go to.
void SyncItemListState::setStatusChip(StatusChip chip, bool selected) {
    std::optional<bool> next = statusFilter_;
    if (chip == StatusChip::all) {
        if (!selected) return;
        next.reset();
    } else if (selected) {
        next = chip == StatusChip::synchronized;
    } else {
        next.reset();
    }
    statusFilter_ = next;
    emit changed();
    applyAndReload();
}

// The filter is either empty or true; "not prioritized" is not offered. Switching "Prioritized"
// off therefore means the same as choosing "All".
void SyncItemListState::setPriorityChip(PriorityChip chip, bool selected) {
    if (chip == PriorityChip::all && !selected) return;
    if (chip == PriorityChip::all || !selected)
        priorityFilter_.reset();
    else
        priorityFilter_ = true;
    emit changed();
    applyAndReload();
}

rest::Future<rest::Unit> SyncItemListState::showItemDetail(std::int64_t itemId) {
    // One item's detail at a time: clicks while it is read open nothing more.
    if (detailPending_) return rest::Future<rest::Unit>::ready({});
    detailPending_ = true;
    Live<SyncItemListState> alive(this);
    return sync_.getSyncItem(itemId)
        .then([this, alive](const std::optional<sync_client::SyncItemReadV1>& item) {
            if (!alive) return;
            // Cleared before the callback runs, so that the next item can be asked for from then
            // on.
            detailPending_ = false;
            if (item && onItemReady) onItemReady(*item);
        })
        .catchError([this, alive](std::exception_ptr failure) {
            // The guard covers what touches this object. The report below does not need it and is
            // also made when the list has been closed meanwhile.
            if (alive) {
                detailPending_ = false;
                // An item that cannot be shown says why, whatever the failure: refused as too
                // large, too slow, an agent away, or the agent's own words.
                message(itemFailureText(failure), ui::SnackTone::failure, 4s);
            }
            // Said to the user already: a request's failure is logged without a stack.
            reportRequestFailure(QStringLiteral("Error loading the sync item: "), failure);
            return rest::Unit{};
        });
}

void SyncItemListState::message(const QString& text, ui::SnackTone tone,
                                std::chrono::milliseconds duration) {
    if (onMessage) onMessage(text, tone, duration);
}

// Shared by both row actions, which differ in the call and the texts. Identifier and id are copied
// first, because the answer can come after the row reference has ended.
rest::Future<rest::Unit> SyncItemListState::rowAction(const SyncItemReadSummaryV1& row,
                                                      bool prioritize, const AgentBinding& agent) {
    Live<SyncItemListState> alive(this);
    const QString identifier = QString::fromStdString(row.dataIdentifier());
    const std::int64_t id = row.id();
    // The call is handed over as a function, not already started, so the binding can refuse it
    // when the agent has been switched.
    auto call = agent.send([prioritize, id, &sync = agent.sync()] {
        return prioritize ? sync.prioritizeSyncItem(id) : sync.resetSyncItem(id);
    });
    return call
        .then([this, alive, identifier, prioritize](const rest::Unit&) {
            if (!alive) return;
            if (prioritize)
                message(QStringLiteral("Prioritized: ") + identifier, ui::SnackTone::info, 2s);
            else
                message(QStringLiteral("Reset: ") + identifier, ui::SnackTone::warning, 2s);
            // Reads the rows again to show the effect of the action. Pagination is not reset, so
            // the list keeps its length.
            loadSyncItems();
        })
        .catchError([this, alive, prioritize](std::exception_ptr failure) {
            if (!alive) return rest::Unit{};
            // A refusal after a switch is no error of the agent, so it gets its own text and
            // returns before the general message and the debug output.
            if (AgentBinding::isSwitched(failure)) {
                message(AgentBinding::switchedText(), ui::SnackTone::failure, 3s);
                return rest::Unit{};
            }
            const QString text = extractApiErrorMessage(failure);
            message((prioritize ? QStringLiteral("Failed to prioritize item: ")
                                : QStringLiteral("Failed to reset item: ")) +
                        text,
                    ui::SnackTone::failure, 3s);
            debugLog(prioritize ? QStringLiteral("Error prioritizing item: ")
                                : QStringLiteral("Error resetting item: "),
                     failure);
            return rest::Unit{};
        });
}

// Without a binding from the caller, the action goes to the agent the current rows came from.
rest::Future<rest::Unit> SyncItemListState::prioritizeItem(const SyncItemReadSummaryV1& row) {
    return rowAction(row, true, rowsAgent());
}

rest::Future<rest::Unit> SyncItemListState::resetItem(const SyncItemReadSummaryV1& row) {
    return rowAction(row, false, rowsAgent());
}

// The caller passes the binding it took when it showed the row. Rows loaded since then from
// another agent do not redirect the action.
rest::Future<rest::Unit> SyncItemListState::prioritizeItem(const SyncItemReadSummaryV1& row,
                                                           const AgentBinding& shownFrom) {
    return rowAction(row, true, shownFrom);
}

rest::Future<rest::Unit> SyncItemListState::resetItem(const SyncItemReadSummaryV1& row,
                                                      const AgentBinding& shownFrom) {
    return rowAction(row, false, shownFrom);
}

}  // namespace vardelo
