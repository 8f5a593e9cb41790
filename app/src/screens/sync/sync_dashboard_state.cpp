/*
 * Turns the agent's answers into page state and announces each change through signals. Two chains
 * set off together: one reads the source list for a default selection, the other runs passes that
 * re-read the selected source, then the status, then report their end to the loop, which calls
 * back for the next pass. Answers arrive later, so their handlers hold a Live handle and check it
 * before they touch a member. The returned futures resolve on failure as well as on success, so a
 * caller learns the result from the members and signals.
 */
#include "screens/sync/sync_dashboard_state.h"

#include "rest/no_answer.h"
#include "screens/sync/agent_reachability.h"
#include "screens/sync/shared/pass_loop.h"
#include "services/onboarding/sync_tour.h"
#include "settings/settings_manager.h"
#include "sync_client/sync_mgr.hpp"
#include "utils/error_texts.h"

namespace vardelo {

using onboarding::SyncTour;
using sync_client::SyncAgentStatus;
using sync_client::SyncMgr;

SyncDashboardState::SyncDashboardState(SyncMgr& sync, QStringList tourAnchors, QObject* parent)
    : QObject(parent), sync_(sync), tourAnchors_(std::move(tourAnchors)) {
    // Silence is one of the conditions shownStatus() checks, so a change in it must redraw the
    // page even when no answer has come.
    loop_.onSilenceChanged([this] { emit changed(); });
}

SyncDashboardState::~SyncDashboardState() {
    // Requests cancelled below may report at once: they find the state disposed.
    blockSignals(true);
    loop_.dispose();
}

void SyncDashboardState::start() {
    // When the loop declines to start, the default selection is skipped as well and no second
    // chain of passes begins.
    if (!loop_.start()) return;
    _initializeDefaultSelection();
    _refreshLoop();
}

std::optional<std::int64_t> SyncDashboardState::selectedId() const {
    if (!selected_) return std::nullopt;
    return selected_->id();
}

std::optional<std::chrono::milliseconds> SyncDashboardState::pendingPassInterval() const {
    return loop_.pendingInterval();
}

// Emits even when the new record equals the one held, so a caller that wants no needless redraw
// compares first, as _refreshSelectedSource() does.
void SyncDashboardState::select(const std::optional<Source>& source) {
    selected_ = source;
    emit selectionChanged();
}

void SyncDashboardState::_onSourceSelected(const std::optional<Source>& source) {
    select(source);
}

void SyncDashboardState::_initializeDefaultSelection() {
    Live<SyncDashboardState> self(this);
    sync_.getSyncSources(loop_.token()).onFinished([self](const auto& done) {
        if (!self) return;
        // The default is the last source of the list: ids 3, 5, 9 select 9. An empty list or a
        // failed read leaves the selection as it is.
        if (done.hasValue() && !done.value().empty()) self->select(done.value().back());
        // Cleared after a failed read too, or the page would stay in its loading state and no pass
        // would offer the tour.
        self->loading_ = false;
        emit self->changed();
    });
}

void SyncDashboardState::_refreshLoop() {
    Live<SyncDashboardState> self(this);
    loop_.passBegan();
    _refreshSelectedSource().onFinished([self](const auto&) {
        if (!self) return;
        self->_loadSyncStatus().onFinished([self](const auto&) {
            if (!self) return;
            if (!self->loading_) self->_maybeStartPageTour(false);
            // The status read comes last in the pass, so the flag handed over here is this pass's
            // finding and not the previous one's.
            self->loop_.passEnded(self->agentUnreachable_);
            emit self->passFinished();
        });
    });
}

rest::Future<rest::Unit> SyncDashboardState::_refreshSelectedSource() {
    if (!selected_) return rest::Future<rest::Unit>::ready({});
    // Copied because the selection may move before the answer: if 5 was asked for and the user
    // picks 8 meanwhile, the answer for 5 changes nothing.
    const std::int64_t id = selected_->id();
    rest::Promise<rest::Unit> done;
    Live<SyncDashboardState> self(this);
    // Applied only while the selection is still the source the request was made for.
    auto stillSelected = [self, id] {
        return self && self->selected_ && self->selected_->id() == id;
    };
    sync_.getSyncSource(id, loop_.token())
        .onFinished([self, done, stillSelected](const auto& answer) {
            if (answer.hasValue()) {
                // An equal record is not selected again, so an unchanged source causes no redraw
                // on every pass. A successful answer without a record keeps the selection.
                if (stillSelected() && answer.value() && !(*answer.value() == *self->selected_))
                    self->select(*answer.value());
                return done.resolve({});
            }
            if (!stillSelected()) return done.resolve({});
            // Gone or unreadable: fall back to the agent's first source, if it answers at all.
            self->sync_.getSyncSources(self->loop_.token())
                .onFinished([self, done, stillSelected](const auto& list) {
                    // The list is a second round trip, so the selection is checked again. A failed
                    // list read keeps the old source on the page; only an empty list clears it.
                    if (list.hasValue() && stillSelected()) {
                        if (list.value().empty())
                            self->select(std::nullopt);
                        else
                            self->select(list.value().front());
                    }
                    done.resolve({});
                });
        });
    return done.future();
}

rest::Future<rest::Unit> SyncDashboardState::_loadSyncStatus() {
    rest::Promise<rest::Unit> done;
    Live<SyncDashboardState> self(this);
    sync_.getSyncStatus(loop_.token()).onFinished([self, done](const auto& answer) {
        if (self) {
            if (answer.hasValue()) {
                self->agentUnreachable_ = false;
                self->agentAway_ = false;
                self->statusReadFailed_ = false;
                // A successful answer without a record keeps the previous status, although the
                // failure flags above are cleared.
                if (answer.value()) self->status_ = *answer.value();
                emit self->changed();
            } else {
                // The old flags are kept for comparison, so an agent that fails the same way pass
                // after pass emits once. status_ itself stays; shownStatus() hides it.
                const bool was = self->agentUnreachable_;
                const bool wasAway = self->agentAway_;
                const bool wasFailed = self->statusReadFailed_;
                self->agentUnreachable_ = isAgentUnreachable(answer.error());
                self->agentAway_ = isAgentAway(answer.error());
                // A cancelled pass says nothing of the agent.
                if (rest::classifyNoAnswer(answer.error()) != rest::NoAnswer::cancelled)
                    self->statusReadFailed_ = true;
                // The top bar stops showing a status it can no longer confirm.
                if (was != self->agentUnreachable_ || wasAway != self->agentAway_ ||
                    wasFailed != self->statusReadFailed_)
                    emit self->changed();
            }
        }
        done.resolve({});
    });
    return done.future();
}

rest::Future<rest::Unit> SyncDashboardState::_toggleSyncStatus() {
    // Without a known status there is no telling whether to start or stop, and a second click
    // during a request is ignored.
    if (!status_ || toggling_) return rest::Future<rest::Unit>::ready({});
    toggling_ = true;
    emit changed();
    // Remembered now because the answer replaces status_ before the message is chosen. Any status
    // other than running leads to a start.
    const bool stopping = status_->syncAgentStatus() == SyncAgentStatus::running;
    auto request = stopping ? sync_.stopSyncAgent() : sync_.startSyncAgent();
    rest::Promise<rest::Unit> done;
    Live<SyncDashboardState> self(this);
    request.onFinished([self, done, stopping](const auto& answer) {
        if (self) {
            self->toggling_ = false;
            if (answer.hasValue()) {
                if (answer.value()) self->status_ = *answer.value();
                emit self->changed();
                if (answer.value()) {
                    if (stopping)
                        emit self->message(QStringLiteral("Sync stopped"), ui::SnackTone::warning,
                                           std::chrono::seconds(4));
                    else
                        emit self->message(QStringLiteral("Sync started"), ui::SnackTone::success,
                                           std::chrono::seconds(4));
                }
            } else {
                emit self->changed();
                emit self->message(QStringLiteral("Error updating sync status: ") +
                                       extractApiErrorMessage(answer.error()),
                                   ui::SnackTone::failure, std::chrono::seconds(5));
            }
        }
        done.resolve({});
    });
    return done.future();
}

void SyncDashboardState::_tourStarter() {
    pageOpened_ = true;
    _maybeStartPageTour(false);
}

void SyncDashboardState::_replayTour() {
    pageOpened_ = true;
    SettingsManager::resetSyncTours();
    _maybeStartPageTour(true);
}

void SyncDashboardState::_maybeStartPageTour(bool force) {
    if (!pageOpened_ || (!force && pageTourStarted_)) return;
    const auto seen = SettingsManager::getSyncPageTourSeenVersion();
    const QStringList versions = SyncTour::pageStepVersions();
    QStringList steps;
    // Until a status is known only the first two anchors are offered.
    const int offered = status_ ? 4 : 2;
    for (int i = 0; i < offered && i < tourAnchors_.size(); ++i)
        if (force || SyncTour::_isNewer(versions.value(i, SyncTour::stepContentVersion), seen))
            steps.append(tourAnchors_[i]);
    // Leaves pageTourStarted_ false, so a later pass looks again, for instance once a status
    // raises the offer from two steps to four.
    if (steps.isEmpty()) return;
    pageTourStarted_ = true;
    emit tourRequested(steps);
}

}  // namespace vardelo
