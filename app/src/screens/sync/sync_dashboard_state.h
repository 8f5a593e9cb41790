#pragma once

// The state and rules of one sync agent page: the selected source, the agent's status,
// the polling loop, start and stop, and which page-tour steps to offer. No widgets: the
// page draws what this holds and shows the messages it emits.

#include <QObject>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <optional>

#include "rest/future.h"
#include "rest/request.h"
#include "screens/sync/shared/pass_loop.h"
#include "sync_client/records.hpp"
#include "ui_common/snack_bar.h"

namespace sync_client {
class SyncMgr;
}

namespace vardelo {

class SyncDashboardState : public QObject {
    Q_OBJECT
  public:
    using Source = sync_client::SyncSourceReadV1;
    using Status = sync_client::SyncStatusReadV1;

    static constexpr std::chrono::milliseconds kPassInterval = PassLoop::kPassInterval;
    static constexpr std::chrono::milliseconds kUnreachableInterval =
        PassLoop::kUnreachableInterval;
    static inline const QString kDisposedReason = QStringLiteral("SyncDashboard disposed");

    // The anchors of the four page-tour steps: title, status badge, create button, settings.
    SyncDashboardState(sync_client::SyncMgr& sync, QStringList tourAnchors,
                       QObject* parent = nullptr);
    // Cancels the pending pass and every request in flight; their outcomes are dropped.
    ~SyncDashboardState() override;

    // The default selection and the polling loop, side by side.
    void start();

    const std::optional<Source>& selectedSource() const { return selected_; }
    std::optional<std::int64_t> selectedId() const;
    const std::optional<Status>& status() const { return status_; }
    bool loading() const { return loading_; }
    bool toggling() const { return toggling_; }
    bool agentUnreachable() const { return agentUnreachable_; }
    // What the top bar shows: the last status, none while the agent cannot be reached, while its
    // last status answer could not be read (too slow, refused) and while a pass waits on a silent
    // or dripping agent, so no stale "Running" stands beside "The agent is not answering".
    std::optional<Status> shownStatus() const {
        return agentUnreachable_ || statusReadFailed_ || loop_.silent() ? std::nullopt : status_;
    }
    // What the bar says without a status: that the agent is away (no connection to it), or that
    // its status is not known (a read that connected and then timed out, or could not be read).
    static inline const QString kAgentUnreachable = QStringLiteral("Agent unreachable");
    static inline const QString kStatusUnknown = QStringLiteral("Status unknown");
    QString unknownStatusText() const { return agentAway_ ? kAgentUnreachable : kStatusUnknown; }
    // A pass has heard nothing from the agent for PassLoop::kSilentAfter; false again once bytes
    // arrive or the pass ends.
    static inline const QString kNotAnswering = PassLoop::kNotAnswering;
    bool agentSilent() const { return loop_.silent(); }
    // The interval of the armed next pass; none while a pass runs or after disposal.
    std::optional<std::chrono::milliseconds> pendingPassInterval() const;
    int passesCompleted() const { return loop_.passesCompleted(); }
    const rest::CancelToken& cancelToken() const { return loop_.token(); }
    bool pageTourStarted() const { return pageTourStarted_; }

    void _onSourceSelected(const std::optional<Source>& source);
    rest::Future<rest::Unit> _refreshSelectedSource();
    rest::Future<rest::Unit> _loadSyncStatus();
    rest::Future<rest::Unit> _toggleSyncStatus();
    // The user opened the page (published through SyncPageTourLauncher).
    void _tourStarter();
    void _replayTour();
    void _maybeStartPageTour(bool force = false);

    bool isDisposed() const { return loop_.disposed(); }

  signals:
    // Status, toggling or loading changed: the top bar and the right side redraw.
    void changed();
    // Another source, a changed record of the same one, or none.
    void selectionChanged();
    void message(const QString& text, vardelo::ui::SnackTone tone,
                 std::chrono::milliseconds duration);
    // Start the page tour on these anchors after the next frame.
    void tourRequested(const QStringList& anchors);
    void passFinished();

  private:
    void _initializeDefaultSelection();
    void _refreshLoop();
    void select(const std::optional<Source>& source);

    sync_client::SyncMgr& sync_;
    QStringList tourAnchors_;
    std::optional<Source> selected_;
    std::optional<Status> status_;
    bool loading_ = true;
    bool toggling_ = false;
    bool agentUnreachable_ = false;
    bool agentAway_ = false;  // the last status read found no agent to connect to
    bool statusReadFailed_ = false;
    bool pageOpened_ = false;
    bool pageTourStarted_ = false;
    PassLoop loop_{this, kDisposedReason, [this] { _refreshLoop(); }};
};

}  // namespace vardelo
