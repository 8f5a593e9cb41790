#pragma once

// The version check's rules and timers without widgets: the judgement of a released-versions
// document, the countdown of a required update and the shut-down at its end.

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

#include "rest/future.h"
#include "screens/periphery/version_info.h"
#include "session/connectivity.h"
#include "utils/poll_failures.h"

class QTimer;

namespace vardelo::applog {
class AppLogger;
}

namespace vardelo {

struct VersionVerdict {
    // The running version is lower than the latest one.
    bool older = false;
    // Listed: its "force_update" or "deprecated" is set; not listed: it is lower than the
    // minimum supported version.
    bool required = false;
};

// Throws VersionTextError when a text it needs cannot be compared.
VersionVerdict judgeVersion(const QString& running, const VardeloVersionInfo& info);

// Whole minutes and the remaining seconds, two digits each at least: 300 gives "05:00".
QString formatCountdown(int seconds);
// "The app will shut down in 05:00 minutes."
QString countdownText(int seconds);

// How the program ends itself after a required update's countdown.
class AppShutdownService {
  public:
    virtual ~AppShutdownService() = default;
    // Asks the window manager to close the main window; throws when it cannot.
    virtual void closeMainWindow() = 0;
    // Asks the platform to end the application.
    virtual void endApplication() = 0;
};

// The main window through the desktop window service, then the application's event loop.
class WindowAppShutdown : public AppShutdownService {
  public:
    void closeMainWindow() override;
    void endApplication() override;
};

// nullptr: back to WindowAppShutdown. The caller keeps the service alive while set.
void setAppShutdownService(AppShutdownService* service);
AppShutdownService& appShutdownService();

// Whether the updates dialog was already offered by a check in this run.
bool& updatesDialogOfferedThisRun();

// What a check uses. The model fills the empty functions with the process's connectivity
// checker, fetchVardeloVersionInfo and vardeloVersion when it is made; empty pointers take
// appShutdownService() and the application logger.
struct VersionCheckDeps {
    std::function<rest::Future<rest::Unit>()> probe;
    std::function<std::optional<ConnectionStatus>()> status;
    std::function<rest::Future<VardeloVersionInfo>()> fetch;
    std::function<QString()> runningVersion;
    AppShutdownService* shutdown = nullptr;
    applog::AppLogger* log = nullptr;
};

class VersionCheckerModel : public QObject {
    Q_OBJECT
  public:
    static constexpr int kCheckIntervalMs = 60000;
    static constexpr int kCountdownStart = 300;
    static constexpr int kCountdownTickMs = 1000;

    using Deps = VersionCheckDeps;

    explicit VersionCheckerModel(Deps deps = {}, QObject* parent = nullptr);
    ~VersionCheckerModel() override;

    // A check at once, then one per interval while the model lives.
    void start();
    // One check; completes when it has acted (failures are logged, never passed on: the first
    // of a run of failed reads, and the first of a run of documents that could not be judged,
    // one line each). While a check runs, a new one starts nothing and completes with the
    // running one.
    rest::Future<rest::Unit> checkVersion();
    bool checkRunning() const { return running_.has_value(); }

    QString runningVersion() const;
    // The document of the latest check that read one.
    const std::optional<VardeloVersionInfo>& lastInfo() const { return lastInfo_; }

    int countdownValue() const { return countdown_; }
    bool countdownRunning() const { return countdownTimer_ != nullptr; }
    bool requiredDialogShowing() const { return requiredShowing_; }
    // The required-update dialog went away (OK or otherwise); the countdown goes on.
    void requiredDialogClosed();

    // One tick of the countdown: below 1 it stops and shuts down, otherwise it counts down.
    void countdownTick();
    void shutdownApp();

    // Tests shorten the periods.
    void setCheckInterval(int ms);
    void setCountdownInterval(int ms) { countdownIntervalMs_ = ms; }

  signals:
    // Show the required-update dialog (the model now counts it as showing).
    void requiredUpdateFound();
    // Offer the updates dialog (at most once per run).
    void updatesOffered();
    void countdownChanged(int value);

  private:
    void act(const VardeloVersionInfo& info);
    void startCountdown();
    applog::AppLogger& log() const;

    Deps deps_;
    std::optional<rest::Future<rest::Unit>> running_;
    QTimer* checkTimer_;
    QTimer* countdownTimer_ = nullptr;
    int countdownIntervalMs_ = kCountdownTickMs;
    int countdown_ = kCountdownStart;
    bool requiredShowing_ = false;
    std::optional<VardeloVersionInfo> lastInfo_;
    PollFailures readFailures_{QStringLiteral("Error checking version: ")};
    PollFailures judgeFailures_{QStringLiteral("Error checking version: ")};
};

}  // namespace vardelo
