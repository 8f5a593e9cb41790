// Start-up opens the plot engine's own store: its boxes in a user-only folder, the
// collection-id counter across runs, a locked store ending start-up, failed writes logged.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "platform/folders.h"
#include "logging/uncaught_errors.h"
#include "netcdf4_agent/store/plot_state_storage.h"
#include "utils/plot_state_store.h"
#include "startup/app_startup.h"
#include "test_support.h"

using namespace vardelo;

namespace {

QString appLog() {
    return vardelo::testing::readFile(getLogDir() + "/" + QDate::currentDate().toString("yyyy-MM-dd") +
                                      "_vardelo_APP.log");
}

// Each test starts with the process's store closed and its folder gone.
class PlotStoreStartup : public ::testing::Test {
protected:
    void SetUp() override {
        vardelo::testing::ensureApp();
        netcdf4_agent::plotStateStore().close();
        QDir(plotStateStoreFolder()).removeRecursively();
    }
    void TearDown() override { netcdf4_agent::plotStateStore().close(); }
};

TEST_F(PlotStoreStartup, TheDefaultStoreOpensTheEngineStoreInAUserOnlyFolder) {
    DefaultStartupSteps steps;
    steps.configureLogging();
    steps.openPlotStateStore();
    ASSERT_TRUE(netcdf4_agent::plotStateStore().isOpen());

    const QString folder = plotStateStoreFolder();
    ASSERT_TRUE(folder.endsWith("/user_data'hive_store/"));
    struct stat st {};
    ASSERT_EQ(::stat(folder.toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    for (const QString& box : plotStateBoxNames()) {
        EXPECT_TRUE(QFile::exists(folder + box.toLower() + ".box")) << box.toStdString();
        EXPECT_TRUE(QFile::exists(folder + box.toLower() + ".lock")) << box.toStdString();
    }

    // The collection ids go on where the last run stopped.
    EXPECT_EQ(netcdf4_agent::plotCollIdGenerator(), 0);
    EXPECT_EQ(netcdf4_agent::plotCollIdGenerator(), 1);
    netcdf4_agent::plotStateStore().close();
    FolderPlotStateStore nextRun;
    nextRun.initStorage(folder);
    EXPECT_EQ(nextRun.folder(), folder);
    EXPECT_EQ(netcdf4_agent::plotCollIdGenerator(), 2);
}

TEST_F(PlotStoreStartup, AStoreHeldByAnotherOpenerEndsStartUpBeforeAnyScreen) {
    const QString folder = plotStateStoreFolder();
    netcdf4_agent::PlotStateStore other;  // as another running copy of the program would
    other.initStorage(folder.toStdString());

    std::vector<std::chrono::milliseconds> waits;
    // While the program waits, a window says why it cannot start and what to do; the user
    // reads it and presses OK.
    QString windowTitle, windowText;
    bool windowShown = false;
    StartupOptions options;
    options.wait = [&](std::chrono::milliseconds d) {
        waits.push_back(d);
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                windowShown = QTest::qWaitForWindowExposed(box);
                windowTitle = box->windowTitle();
                windowText = box->text();
                QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
            }
    };
    DefaultStartupSteps steps(std::move(options));
    ::testing::internal::CaptureStderr();
    const auto code = runStartup(steps);
    const QString console = QString::fromStdString(::testing::internal::GetCapturedStderr());
    EXPECT_EQ(code, kPlotStoreFailureExitCode);
    EXPECT_EQ(waits, std::vector<std::chrono::milliseconds>{kPlotStoreFailureWait});
    EXPECT_EQ(steps.app(), nullptr);
    EXPECT_FALSE(netcdf4_agent::plotStateStore().isOpen());
    const QString log = appLog();
    EXPECT_TRUE(log.contains("Could not open the plot-state store in " + folder));
    EXPECT_TRUE(log.contains("exiting the app."));
    // The console says why in one line and that the program ends, without a stack trace.
    QStringList said;
    for (const QString& line : console.split('\n', Qt::SkipEmptyParts))
        // (The offscreen platform's own notes on the window are not the program's.)
        if (!line.startsWith("logging in ") && !line.startsWith("This plugin does not support")) said << line;
    ASSERT_EQ(said.size(), 2) << console.toStdString();
    EXPECT_TRUE(said[0].contains("Could not open the plot-state store in " + folder)) << said[0].toStdString();
    EXPECT_TRUE(said[0].contains("locked by another process")) << said[0].toStdString();
    EXPECT_TRUE(said[1].endsWith("exiting the app.")) << said[1].toStdString();
    EXPECT_TRUE(windowShown);
    EXPECT_EQ(windowTitle, QStringLiteral("Vardelo cannot start"));
    EXPECT_TRUE(windowText.contains("Could not open the plot-state store in " + folder)) << windowText.toStdString();
    EXPECT_TRUE(windowText.contains("locked by another process")) << windowText.toStdString();
    EXPECT_TRUE(windowText.contains("If another Vardelo is still running or ending with this profile, close it or "
                                    "end its process, then start Vardelo again."))
        << windowText.toStdString();
    // Closed by the user, the window is gone with the program's start.
    for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_EQ(qobject_cast<QMessageBox*>(w), nullptr);
}

TEST_F(PlotStoreStartup, AFailedWriteThatNobodyWaitsForIsLoggedAsUncaught) {
    DefaultStartupSteps steps;
    steps.configureLogging();
    steps.openPlotStateStore();
    netcdf4_agent::plotStateStore().reportFailure("the disk is full");
    const QString log = appLog();
    EXPECT_TRUE(log.contains(uncaughtErrorText(UncaughtSource::runtime)));
    EXPECT_TRUE(log.contains("the disk is full"));
}

}  // namespace
