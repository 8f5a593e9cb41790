#pragma once

// The state and rules of the source column: polling the agent's sources, what the area
// shows (spinner, empty, tiles, error), retry, and start or stop from a tile's menu.

#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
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

class SyncSourceListState : public QObject {
    Q_OBJECT
  public:
    using Source = sync_client::SyncSourceReadV1;

    static constexpr std::chrono::milliseconds kPassInterval = PassLoop::kPassInterval;
    static constexpr std::chrono::milliseconds kUnreachableInterval =
        PassLoop::kUnreachableInterval;
    static inline const QString kDisposedReason = QStringLiteral("SyncSourceList disposed");

    enum class View { loading, empty, tiles, error };

    explicit SyncSourceListState(sync_client::SyncMgr& sync, QObject* parent = nullptr);
    ~SyncSourceListState() override;

    // The first pass at once, then one pass an interval after the previous one ended.
    void start();

    const std::vector<Source>& sources() const { return sources_; }
    bool loading() const { return loading_; }
    const std::optional<QString>& errorMessage() const { return errorMessage_; }
    bool agentUnreachable() const { return agentUnreachable_; }
    // No connection to the agent could be made: the page says it is not running.
    bool agentAway() const { return agentAway_; }
    // A pass has heard nothing from the agent for PassLoop::kSilentAfter; false again once
    // bytes arrive or it ends.
    bool agentSilent() const { return loop_.silent(); }
    // The line over the kept tiles: the agent is not answering while a pass hears nothing,
    // it answers too slowly once a read of the tiles ended so; none otherwise.
    std::optional<QString> passNotice() const;
    const std::optional<QString>& errorDetails() const { return errorDetails_; }
    bool detailsShown() const { return detailsShown_; }
    View view() const;
    std::optional<std::chrono::milliseconds> pendingPassInterval() const;
    int passesCompleted() const { return loop_.passesCompleted(); }

    // One pass; neither arms nor cancels the timer.
    rest::Future<rest::Unit> _loadSyncSources();
    void _retry();
    void toggleDetails();
    // "Stop" for a syncing or scanning source, else "Start".
    static bool offersStop(const Source& source);
    // Start or stop from the tile's menu, its snack bar, then one extra pass; at the agent
    // the source was shown from, or nowhere.
    rest::Future<rest::Unit> startOrStop(const Source& source);
    rest::Future<rest::Unit> startOrStop(const Source& source, const AgentBinding& shownFrom);
    // The agent the shown sources came from (the active one before any came).
    AgentBinding sourcesAgent() const { return sourcesAgent_.value_or(AgentBinding(sync_)); }

    bool isDisposed() const { return loop_.disposed(); }

  signals:
    void changed();
    void message(const QString& text, vardelo::ui::SnackTone tone,
                 std::chrono::milliseconds duration);

  private:
    void _refreshLoop();

    sync_client::SyncMgr& sync_;
    std::vector<Source> sources_;
    // The agent the shown sources came from: their actions go there or nowhere.
    std::optional<AgentBinding> sourcesAgent_;
    bool loading_ = true;
    std::optional<QString> errorMessage_;
    bool agentUnreachable_ = false;
    bool agentAway_ = false;
    bool agentTooSlow_ = false;
    std::optional<QString> errorDetails_;
    bool detailsShown_ = false;
    PassLoop loop_{this, kDisposedReason, [this] { _refreshLoop(); }};
};

}  // namespace vardelo
