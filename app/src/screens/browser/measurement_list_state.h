#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "fenlow/encodings.h"
#include "models/dataset_db.h"
#include "rest/future.h"
#include "utils/poll_failures.h"

namespace vardelo {

class DsListNotifier;
class LocalDbManager;
class QuerySelectionNotifier;
class ServerGateway;

// Where the list's pages come from. local and remote are required (listSourcesOf gives
// those of a local database and a gateway); the other empty members take the selection's
// scope and its scope record, and the process's connectivity checker.
struct MeasurementListSources {
    std::function<rest::Future<std::vector<DatasetDBPtr>>(std::optional<fenlow::DateTime> from,
                                                          std::int64_t limit, std::int64_t offset)>
        local;
    std::function<rest::Future<std::vector<DatasetDBPtr>>(std::optional<fenlow::DateTime> from,
                                                          std::optional<qint64> limit,
                                                          std::optional<qint64> offset)>
        remote;
    // A scope identifier is selected and its record is known.
    std::function<bool()> scopeReady;
    std::function<bool()> connected;
    // Runs `work` after `ms` milliseconds (default: a single-shot timer of the state); tests
    // run it on a clock of their own.
    std::function<void(int ms, std::function<void()> work)> schedule;
};

// The pages of the local database and of the gateway (both outlive the lists that ask).
MeasurementListSources listSourcesOf(ServerGateway& gateway, LocalDbManager& localDb);

// The dataset list's paging and polling, without widgets: pages of 20 from both sources
// under one page number, one pending retry of a failed step (its wait growing from 2 s to
// 8 s), a restart on every selection change that supersedes the running step, the 2 s
// newer-datasets poll and the 5 s live refresh (not in picker mode).
class MeasurementListState : public QObject {
    Q_OBJECT
  public:
    static constexpr int kPageSize = 20;
    static constexpr int kLatestPollMs = 2000;
    static constexpr int kLivePollMs = 5000;
    // After a failed page step: one retry, first after kRetryMs, each further wait twice the
    // last, at most kRetryCapMs: a server that is back shows its datasets within seconds.
    static constexpr int kRetryMs = 2000;
    static constexpr int kRetryCapMs = 8000;
    // Said above the list when the last page step failed on the server, by what happened: no
    // answer, one too slow, one refused for its size, an error status, an answer that could not
    // be read. kLocalShown follows only while datasets of this computer are in the list.
    static inline const QString kServerUnreachable = QStringLiteral("The server cannot be reached.");
    static inline const QString kServerTooSlow = QStringLiteral("The server answers too slowly.");
    static inline const QString kAnswerTooLarge =
        QStringLiteral("The server's answer was refused as too large.");
    // %1: the status.
    static inline const QString kServerError = QStringLiteral("The server answered with an error (HTTP %1).");
    static inline const QString kAnswerUnreadable = QStringLiteral("The server's answer could not be read.");
    static inline const QString kLocalShown = QStringLiteral("The datasets stored on this computer are shown.");
    // The first sentence of the notice for a failed page step of the server.
    static QString remoteFailureText(std::exception_ptr failure);

    MeasurementListState(DsListNotifier& model, QuerySelectionNotifier& selection, bool pickerMode,
                         MeasurementListSources sources, QObject* parent = nullptr);
    ~MeasurementListState() override;

    int page() const { return page_; }
    bool isAllLocalRetrived() const { return isAllLocalRetrived_; }
    bool isAllRemoteRetrived() const { return isAllRemoteRetrived_; }
    bool isAllRetrieved() const { return isAllLocalRetrived_ && isAllRemoteRetrived_; }
    bool initialized() const { return initialized_; }
    bool pickerMode() const { return pickerMode_; }
    bool pollingActive() const { return latestTimer_.isActive() && liveTimer_.isActive(); }
    // The last page step could not reach the server (cleared by the next one that does).
    bool serverUnreachable() const { return serverUnreachable_; }
    // The text above the list while serverUnreachable() holds.
    QString serverNotice() const;
    // A retry of a failed page step is waiting; how many steps in a row failed.
    bool retryPending() const { return retryPending_; }
    int failureStreak() const { return failureStreak_; }
    // The wait before the retry after `failures` failed steps in a row.
    static int retryWaitMs(int failures);

    // What the list shows now: at most page x 20 records until both sources are exhausted.
    std::vector<DatasetDBPtr> shownDatasets() const;
    // Called when the row at index is built: loads the next page near the end.
    void rowBuilt(int index);

    rest::Future<rest::Unit> fetch();
    rest::Future<rest::Unit> refresh();
    rest::Future<rest::Unit> fetchLatestDatasets();
    rest::Future<rest::Unit> refreshLastPage();
    rest::Future<rest::Unit> refreshLiveDatasets();

    // The running page step, probe and live refresh (tests wait for them).
    std::optional<rest::Future<rest::Unit>> runningStep() const { return runningStep_; }
    std::optional<rest::Future<rest::Unit>> runningProbe() const { return runningProbe_; }
    std::optional<rest::Future<rest::Unit>> runningLive() const { return runningLive_; }
    // Reloads of the last page a probe started and did not wait for, still under way.
    int lastPageReloadsRunning() const { return lastPageReloads_; }

  signals:
    // The shown part changed (page, flags or records).
    void changed();
    // The list should scroll to its top.
    void scrollToTopRequested();

  private:
    rest::Future<rest::Unit> _fetch(std::uint64_t generation);
    rest::Future<rest::Unit> startStep();
    void scheduleRetry();
    // Logs the first failure of a streak only.
    void logStepFailure(const QString& prefix, std::exception_ptr failure);
    rest::Future<rest::Unit> probe();
    rest::Future<rest::Unit> live();
    void logFailure(const QString& prefix, std::exception_ptr failure) const;

    DsListNotifier& model_;
    QuerySelectionNotifier& selection_;
    bool pickerMode_;
    MeasurementListSources sources_;
    int page_ = 0;
    bool isAllLocalRetrived_ = false;
    bool isAllRemoteRetrived_ = false;
    bool initialized_ = false;
    bool serverUnreachable_ = false;
    QString remoteFailure_ = kServerUnreachable;  // what the last failed server step met
    bool retryPending_ = false;
    int failureStreak_ = 0;
    bool streakLogged_ = false;
    PollFailures probeFailures_;
    PollFailures liveFailures_{QStringLiteral("failed refreshing datasets that are still being written: ")};
    PollFailures lastPageFailures_{QStringLiteral("error refreshing last page of ds list: ")};
    // Raised by every restart: a step or retry of an older generation changes nothing.
    std::uint64_t generation_ = 0;
    std::optional<rest::Future<rest::Unit>> runningStep_;
    std::optional<rest::Future<rest::Unit>> runningProbe_;
    std::optional<rest::Future<rest::Unit>> runningLive_;
    int lastPageReloads_ = 0;
    QTimer latestTimer_;
    QTimer liveTimer_;
    int selectionListener_ = 0;
    int modelListener_ = 0;
    // Cleared on destruction: running steps check it before touching this object.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vardelo
