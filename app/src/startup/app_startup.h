#pragma once

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "platform/window_service.h"
#include "screens/main_window.h"
#include "settings/theme_notifier.h"
#include "startup/shell_objects.h"
#include "sync/active_sync_agent_notifier.h"
#include "utils/plot_state_store.h"

namespace vardelo {

class LocalDbManager;
class ProgramObjects;

// Name of the logger the OpenID sign-in client writes to; silenced at start-up.
inline constexpr const char* kOpenIdLoggerName = "openid_client";

// Waiting time between the plot-state store's failure and the end of the program.
inline constexpr std::chrono::milliseconds kPlotStoreFailureWait{5000};
// Exit code after the plot-state store could not be opened.
inline constexpr int kPlotStoreFailureExitCode = 1;

// The text of the window shown when the plot-state store cannot be opened.
QString startFailureText(const QString& reason);
inline constexpr const char* kStartFailureTitle = "Vardelo cannot start";

// The steps of start-up, in the order runStartup calls them.
class StartupSteps {
  public:
    virtual ~StartupSteps() = default;
    virtual void configureLogging() = 0;     // per-logger levels, both logs, first records
    virtual void registerLicences() = 0;     // the native libraries' licence texts
    virtual void openPlotStateStore() = 0;   // throws when the store cannot be opened
    // A window that says why the program cannot start and what to do (the reason as the
    // store gave it); the program ends once it is closed.
    virtual void showStartFailure(const QString& reason) = 0;
    virtual void startThumbnailPrune() = 0;  // not awaited
    virtual void initWindowService() = 0;
    virtual void configureWindow() = 0;  // maximise once the window is ready
    virtual void registerUrlScheme() = 0;
    virtual void installErrorHandlers() = 0;
    virtual void runApp() = 0;  // the root with its models and the main window
    virtual void wait(std::chrono::milliseconds duration) = 0;
    virtual void closeApplication() = 0;
};

// Runs start-up. Answers none when the program runs on (enter the event loop), or the
// exit code when it must end.
std::optional<int> runStartup(StartupSteps& steps);

// The last step of every way out of a started program: closes the program's local database
// and says so on the console. Runs once however often it is asked.
void closeLocalDatabaseForExit(LocalDbManager& localDb);

// The root of the program: the theme and active-agent models and the main window, whose
// pages are handed the services of objects (which outlive the root).
class VardeloApp : public QObject {
    Q_OBJECT
  public:
    VardeloApp(ProgramObjects& objects, platform::WindowService& windowService,
               bool maximiseWhenReady, MainWindow::PageBuilder firstScreen = {},
               QObject* parent = nullptr);
    ~VardeloApp() override;

    ThemeNotifier& themeNotifier() { return *theme_; }
    ActiveSyncAgentNotifier& activeSyncAgentNotifier() { return *activeAgent_; }
    MainWindow* mainWindow() const { return window_; }

    // Answers the request to end: closes the local database first; always allows the exit.
    void handleExitRequest();

  private:
    void applyTheme();

    ProgramObjects& objects_;
    ThemeNotifier* theme_;
    ActiveSyncAgentNotifier* activeAgent_;
    MainWindow* window_;
};

struct StartupOptions {
    std::unique_ptr<PlotStateStore> plotStateStore;       // default: FolderPlotStateStore
    std::function<void(std::chrono::milliseconds)> wait;  // default: waits in the event loop
    std::function<void()> thumbnailPrune;                 // started, not awaited
    // Made on the UI thread when start-up gets there, then run on a worker, not awaited.
    std::function<std::function<void()>()> leftoverCleanup;
    QString executablePath;               // default: this program
    QString applicationsDir;              // default: XDG applications
    MainWindow::PageBuilder firstScreen;  // default: the launch screen
    // The program's objects (a test's own set); default: made by the steps when first
    // needed and kept until the process ends, as requests may complete during shutdown.
    ProgramObjects* objects = nullptr;
};

// Makes the shell's objects first, then (when first needed) the program's over them.
class DefaultStartupSteps : public StartupSteps {
  public:
    explicit DefaultStartupSteps(StartupOptions options = {});
    ~DefaultStartupSteps() override;

    void configureLogging() override;
    void registerLicences() override;
    void openPlotStateStore() override;
    void showStartFailure(const QString& reason) override;
    void startThumbnailPrune() override;
    void initWindowService() override;
    void configureWindow() override;
    void registerUrlScheme() override;
    void installErrorHandlers() override;
    void runApp() override;
    void wait(std::chrono::milliseconds duration) override;
    void closeApplication() override;

    VardeloApp* app() const { return app_.get(); }
    ProgramObjects& objects();
    platform::WindowService& windowService() { return windowService_; }
    PlotStateStore& plotStateStore() { return *options_.plotStateStore; }
    ShellObjects& shell() { return *shell_; }

  private:
    std::unique_ptr<ShellObjects> shell_;
    StartupOptions options_;
    platform::WindowService windowService_;
    bool maximiseWhenReady_ = false;
    std::unique_ptr<VardeloApp> app_;
    QPointer<QMessageBox> failure_;
    // The plot engine made ready while the window shows (built with the plot engine only).
    std::shared_ptr<void> plotEngineStart_;
};

}  // namespace vardelo
