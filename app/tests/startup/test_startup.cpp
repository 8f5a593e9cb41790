/*
 * Checks startup at two levels: the order in which runStartup() calls its steps, using a recording
 * implementation, and the real steps with their folders, log files and main window. A run that
 * gets through yields nullopt, while a store that cannot be opened yields an exit code after a
 * message and a pause. Further tests throw from a timer, an event handler and guarded work, then
 * read the application log to see how each error was labelled. The last one takes the launch
 * screen through a failure and a retry. Tests that touch widgets or the log call ensureApp()
 * first.
 */
#include <gtest/gtest.h>

#include <QMessageBox>
#include <QTest>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "session/local_db_manager.h"
#include "session/session_hooks.h"
#include "models/query_selection.h"
#include "settings/globals.h"
#include "licences/licence_registry.h"
#include "logging/app_logger.h"
#include "logging/uncaught_errors.h"
#include "screens/launch_screen.h"
#include "screens/home/home_page.h"
#include "settings/settings_manager.h"
#include "startup/app_startup.h"
#include "startup/session_wiring.h"
#include "test_support.h"
#include "test_program.h"

using namespace vardelo;
using vardelo::testing::appLogText;

namespace {

// Records the order of the steps; the plot-state store fails when asked to.
class RecordingSteps : public StartupSteps {
public:
    explicit RecordingSteps(bool storeFails) : storeFails_(storeFails) {}
    QStringList calls;
    void configureLogging() override { calls << "logging"; }
    void registerLicences() override { calls << "licences"; }
    void openPlotStateStore() override {
        calls << "plotStateStore";
        // The call is recorded before the throw, so the failed attempt still shows in the list.
        // The exception's text is what comes back as the reason in showStartFailure().
        if (storeFails_) throw std::runtime_error("store is locked");
    }
    // The reason is part of the entry, so one list comparison checks both the position of the
    // window and its text.
    void showStartFailure(const QString& reason) override { calls << "failure window: " + reason; }
    void startThumbnailPrune() override { calls << "thumbnailPrune"; }
    void initWindowService() override { calls << "windowService"; }
    void configureWindow() override { calls << "configureWindow"; }
    void registerUrlScheme() override { calls << "urlScheme"; }
    void installErrorHandlers() override { calls << "errorHandlers"; }
    void runApp() override { calls << "runApp"; }
    // Notes the length instead of sleeping: a pause of five seconds becomes "wait 5000" and costs
    // the test no time.
    void wait(std::chrono::milliseconds d) override {
        calls << QStringLiteral("wait %1").arg(d.count());
    }
    void closeApplication() override { calls << "close"; }

private:
    bool storeFails_;
};

// Counts its closes in an int of the test. The connection is handed over as a unique_ptr, so the
// count has to live outside it, and that int must outlive the connection.
class FakeConnection : public LocalDbConnection {
public:
    explicit FakeConnection(int* closed) : closed_(closed) {}
    void close() override { ++*closed_; }

private:
    int* closed_;
};

// Throws out of an event handler, so the exception surfaces inside Qt's event delivery and not in
// a call made by the test.
class ThrowingWidget : public QWidget {
protected:
    void mousePressEvent(QMouseEvent*) override { throw std::runtime_error("click went wrong"); }
};

class Navigations : public Navigator {
public:
    QStringList routes;
    void pushReplacementNamed(const QString& route) override { routes << route; }
    // last() must not be called on an empty list, hence the empty route before the first
    // navigation.
    QString currentRoute() const override { return routes.isEmpty() ? QString() : routes.last(); }
};

}  // namespace

TEST(StartupOrder, StepsRunInTheirOrder) {
    RecordingSteps steps(false);
    EXPECT_EQ(runStartup(steps), std::nullopt);
    // Comparing the whole list also catches extra calls: a failure window, a wait or a close would
    // make it differ.
    EXPECT_EQ(steps.calls, QStringList({"logging", "licences", "plotStateStore", "thumbnailPrune",
                                        "windowService", "configureWindow", "urlScheme",
                                        "errorHandlers", "runApp"}));
}

TEST(StartupOrder, AFailedPlotStateStoreWaitsFiveSecondsAndEndsWithAFailureCode) {
    vardelo::testing::ensureApp();
    RecordingSteps steps(true);
    EXPECT_EQ(runStartup(steps), kPlotStoreFailureExitCode);
    // Zero would tell the calling process that the program ended well.
    EXPECT_NE(kPlotStoreFailureExitCode, 0);
    // The list stops at "close", which shows that none of the steps after the store, from
    // thumbnailPrune to runApp, was reached.
    EXPECT_EQ(steps.calls,
              QStringList({"logging", "licences", "plotStateStore", "failure window: store is locked", "wait 5000",
                           "close"}));
    const QString log = appLogText();
    EXPECT_TRUE(log.contains(QString::fromUtf8("\u26D4 store is locked")));
    EXPECT_TRUE(log.contains(QString::fromUtf8("\u26A0\uFE0F exiting the app.")));
    // indexOf() gives -1 for a missing text, which would count as earlier than any position; the
    // contains checks above report that case.
    EXPECT_LT(log.indexOf("store is locked"), log.indexOf("exiting the app."));
}

TEST(RealStartup, UnusablePlotStateStoreEndsTheProgramBeforeAnyScreen) {
    vardelo::testing::ensureApp();
    const QString folder = plotStateStoreFolder();
    // A directory left at this path would keep the blocking file from being opened for writing.
    QDir(folder).removeRecursively();
    // Dropping the last character relies on plotStateStoreFolder() ending in a separator: the
    // plain file then takes the folder's own name, and the folder cannot be created.
    QFile blocker(folder.chopped(1));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    std::vector<std::chrono::milliseconds> waits;
    QString said;
    StartupOptions options;
    // Runs in place of the real pause, while runStartup() is still on the stack and the failure
    // window is up, so this is where the test can read and dismiss it.
    options.wait = [&](std::chrono::milliseconds d) {
        waits.push_back(d);
        // The window that says why; the user closes it.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                // The text is copied before the click, because the click closes the box.
                said = box->text();
                QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
            }
    };
    // The hook holds waits and said by reference; both are declared before steps and so outlive
    // it.
    DefaultStartupSteps steps(std::move(options));
    EXPECT_EQ(runStartup(steps), kPlotStoreFailureExitCode);
    EXPECT_TRUE(said.startsWith(QStringLiteral("Vardelo could not open the store where it keeps the state of its plots")))
        << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("a file is in the way"))) << said.toStdString();
    // Fatal, because the next line indexes the vector.
    ASSERT_EQ(waits.size(), 1u);
    EXPECT_EQ(waits[0], std::chrono::milliseconds(5000));
    // The run ended before runApp() and initWindowService(), so there is no app object and no
    // initialised window service.
    EXPECT_EQ(steps.app(), nullptr);
    EXPECT_FALSE(steps.windowService().isInitialized());
    EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty());
    EXPECT_TRUE(appLogText().contains(QString::fromUtf8("\u26A0\uFE0F exiting the app.")));
    // Left in place, the file would block the store for any later real startup using the same
    // folder.
    QFile::remove(folder.chopped(1));
}

TEST(RealStartup, LaysOutFoldersLogsAndShowsTheMaximisedWindow) {
    vardelo::testing::ensureApp();
    // Declared before steps, because the connection attached below writes to it when the window
    // closes.
    int closed = 0;
    StartupOptions options;
    bool pruned = false;
    options.thumbnailPrune = [&] { pruned = true; };
    options.executablePath = "/usr/bin/vardelo";
    DefaultStartupSteps steps(std::move(options));
    ASSERT_EQ(runStartup(steps), std::nullopt);
    steps.objects().localDb().attachConnection(std::make_unique<FakeConnection>(&closed));

    const QString base = vardelo::testing::testRoot() + "/local/halvane/kaplet";
    EXPECT_TRUE(QDir(base + "/logs").exists());
    EXPECT_TRUE(QDir(base + "/user_data'hive_store").exists());
    EXPECT_GE(QDir(base + "/logs").entryList({"*_vardelo.txt"}).size(), 1);
    EXPECT_TRUE(QFile::exists(vardelo::testing::testRoot() +
                              "/data/applications/vardelo-url-handler.desktop"));
    EXPECT_GE(steps.shell().licences.sourceCount(), 1u);

    MainWindow* window = steps.app()->mainWindow();
    ASSERT_NE(window, nullptr);
    // The global navigator is the main window itself, so code that navigates through
    // navigatorKey() changes the pages of this window.
    EXPECT_EQ(navigatorKey(), window);
    EXPECT_EQ(window->windowTitle(), "Fenlow");
    // Showing and maximising are completed by the window system through events, so the test keeps
    // the event loop running until both hold, for 30 seconds at most.
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->isVisible() && window->isMaximized(); }, 30000));
    EXPECT_TRUE(pruned);
    // No server chosen yet: the launch chain goes on to server selection.
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->currentRoute() == kRouteServerSelection; }, 30000));
    EXPECT_EQ(window->currentPage()->objectName(), kRouteServerSelection);
    EXPECT_TRUE(QDir(base + "/nosql/prefs_store").exists());
    EXPECT_TRUE(SettingsManager::isInitialized());
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor("#31302F"));
    // The data managers read the program's search selection.
    steps.objects().selection().updateScope(QStringLiteral("scope-of-the-start"));
    EXPECT_EQ(steps.objects().localDb().searchSelection().scopeUuid, "scope-of-the-start");
    steps.objects().selection().clear();

    // Every route builds its page, named after the route.
    for (const QString& route : {kRouteLogin, kRouteHomepage}) {
        window->pushReplacementNamed(route);
        EXPECT_EQ(window->currentRoute(), route);
        // Fatal, because the next line dereferences the page.
        ASSERT_NE(window->currentPage(), nullptr);
        EXPECT_EQ(window->currentPage()->objectName(), route);
    }
    // The loop ended on kRouteHomepage, so this is the home page; its widget may be the page
    // itself or sit somewhere inside it.
    QWidget* page = window->currentPage();
    auto* home = qobject_cast<HomePageWidget*>(page) ? page : page->findChild<HomePageWidget*>();
    EXPECT_NE(home, nullptr);

    ::testing::internal::CaptureStdout();
    // Closing the window prints the message and closes the database, so the capture has to start
    // before this call.
    window->close();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("database disconnected\n"), std::string::npos);
    // Exactly one: a second close of the same connection would give 2.
    EXPECT_EQ(closed, 1);
}

TEST(UncaughtErrors, ATimerThatThrowsIsLoggedAndTheProgramGoesOn) {
    vardelo::testing::ensureApp();
    QTimer timer;
    int ticks = 0;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        // Counted before the throw; otherwise ticks would stay at 0 and the condition below would
        // never pick out the first tick.
        ++ticks;
        if (ticks == 1) throw std::runtime_error("refresh failed in a timer");
    });
    timer.start(10);
    // Only the first tick throws, so reaching three shows that the timer and the event loop
    // outlived the exception.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticks >= 3; }, 30000));
    const QString log = appLogText();
    EXPECT_TRUE(log.contains("refresh failed in a timer\n"));
    EXPECT_TRUE(log.contains(QString::fromUtf8("\u26D4 Uncaught error from the event loop")));
}

TEST(UncaughtErrors, ThreeSourcesAreToldApart) {
    vardelo::testing::ensureApp();
    // Has to come before qCritical() below, whose message is expected in the log under the
    // platform's heading.
    installPlatformErrorHandler();
    ThrowingWidget widget;
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    // sendEvent() delivers at once, so the handler has thrown and the error has been dealt with
    // when it returns.
    QApplication::sendEvent(&widget, &press);
    qCritical("the platform plugin broke");
    runGuarded([] { throw std::runtime_error("async work failed"); });
    const QString log = appLogText();
    EXPECT_TRUE(log.contains("click went wrong\n"));
    EXPECT_TRUE(log.contains(QString::fromUtf8("\u26D4 Uncaught error from the Qt Widgets framework")));
    EXPECT_TRUE(log.contains("the platform plugin broke\n"));
    EXPECT_TRUE(log.contains(QString::fromUtf8("\u26D4 Uncaught error from the Qt platform")));
    EXPECT_TRUE(log.contains("async work failed\n"));
    EXPECT_NE(uncaughtErrorText(UncaughtSource::framework), uncaughtErrorText(UncaughtSource::runtime));
    EXPECT_NE(uncaughtErrorText(UncaughtSource::platform), uncaughtErrorText(UncaughtSource::runtime));
}

TEST(LaunchScreenTest, AFailureShowsRetryAndARetryGoesOn) {
    vardelo::testing::ensureApp();
    Navigations nav;
    int attempts = 0;
    LaunchScreen screen(&nav, [&]() -> QString {
        // The first call raises attempts to 1 and throws; the retry raises it to 2 and returns the
        // login route.
        if (++attempts == 1) throw std::runtime_error("server list unreachable");
        return kRouteLogin;
    }, testProgram().services());
    EXPECT_TRUE(QTest::qWaitFor([&] { return attempts == 1; }, 30000));
    EXPECT_TRUE(screen.errorText().contains("server list unreachable"));
    EXPECT_TRUE(nav.routes.isEmpty());
    // click() emits its signal synchronously, and the route is expected right after it, without
    // another wait.
    screen.findChild<QPushButton*>()->click();
    EXPECT_EQ(nav.routes, QStringList({kRouteLogin}));
    EXPECT_TRUE(screen.errorText().isEmpty());
}
