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
#include "sync_client/records.hpp"
#include "ui_common/snack_bar.h"

namespace vardelo {

class SyncSourceListState : public QObject {
    Q_OBJECT
public:
    using Source = sync_client::SyncSourceReadV1;

    static constexpr std::chrono::milliseconds kPassInterval{1000};
    static constexpr std::chrono::milliseconds kUnreachableInterval{10000};
    static inline const QString kDisposedReason = QStringLiteral("SyncSourceList disposed");

    enum class View { loading, empty, tiles, error };

    explicit SyncSourceListState(QObject* parent = nullptr);
    ~SyncSourceListState() override;

    // The first pass at once, then one pass an interval after the previous one ended.
    void start();

    const std::vector<Source>& sources() const { return sources_; }
    bool loading() const { return loading_; }
    const std::optional<QString>& errorMessage() const { return errorMessage_; }
    bool agentUnreachable() const { return agentUnreachable_; }
    const std::optional<QString>& errorDetails() const { return errorDetails_; }
    bool detailsShown() const { return detailsShown_; }
    View view() const;
    std::optional<std::chrono::milliseconds> pendingPassInterval() const;
    int passesCompleted() const { return passes_; }

    // One pass; neither arms nor cancels the timer.
    rest::Future<rest::Unit> _loadSyncSources();
    void _retry();
    void toggleDetails();
    // "Stop" for a syncing or scanning source, else "Start".
    static bool offersStop(const Source& source);
    // Start or stop from the tile's menu, its snack bar, then one extra pass.
    rest::Future<rest::Unit> startOrStop(const Source& source);

    bool isDisposed() const { return disposed_; }

signals:
    void changed();
    void message(const QString& text, vardelo::ui::SnackTone tone, std::chrono::milliseconds duration);

private:
    void _refreshLoop();

    std::vector<Source> sources_;
    bool loading_ = true;
    std::optional<QString> errorMessage_;
    bool agentUnreachable_ = false;
    std::optional<QString> errorDetails_;
    bool detailsShown_ = false;
    bool started_ = false;
    bool disposed_ = false;
    int passes_ = 0;
    QTimer timer_;
    rest::CancelToken token_;
};

}  // namespace vardelo
