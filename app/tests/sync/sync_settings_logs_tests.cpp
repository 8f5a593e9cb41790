// The Logs tab against the loopback agent: the two services and four line counts, the
// controls while a load runs, "Copy all", the empty answer, a failure with "Retry", and a
// newer load cancelling the one before it.

#include <QComboBox>
#include <QFileInfo>
#include <QProcess>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolButton>

#include "screens/sync/sync_top_bar/sync_settings/sync_logs_tab.h"
#include "sync_agent_support.h"
#include "ui_common/plain_text.h"
#include "sync_client/client.hpp"
#include "startup/session_wiring.h"
#include "startup/shell_objects.h"
#include "test_program.h"

namespace vardelo::sync_settings {
namespace {

using testing::AgentsFixture;
using Json = testing::json;

class LogsTabTest : public AgentsFixture {
protected:
    SyncLogsTab* open() {
        auto* tab = new SyncLogsTab(testProgram().services().sync, window());
        tab->resize(900, 600);
        tab->show();
        waitIdle(tab);
        return tab;
    }
    static void waitIdle(SyncLogsTab* tab) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !tab->state().isLoading(); }, 30000));
    }
    static std::string lastQuery() {
        const auto r = agent().lastRequest();
        std::string out = r.path;
        for (const auto& [k, v] : r.query) out += "?" + k + "=" + v;
        return out;
    }
};

TEST_F(LogsTabTest, ServicesAndLineCountsAskTheAgentAndCopyAllTakesTheLines) {
    auto* tab = open();
    EXPECT_EQ(lastQuery(), "/api/v1/admin/logs/sync_agent?n=100");
    EXPECT_EQ(tab->currentBody(), tab->logView());
    EXPECT_EQ(tab->logView()->toPlainText(), "sync line 1\nsync line 2\nsync line 3\nsync line 4\nsync line 5");
    EXPECT_EQ(tab->lineCountBox()->count(), 4);
    EXPECT_EQ(tab->lineCountBox()->itemText(3), "Last 2000");

    click(tab->apiSegment());
    waitIdle(tab);
    EXPECT_EQ(lastQuery(), "/api/v1/admin/logs/api?n=100");
    EXPECT_TRUE(tab->logView()->toPlainText().startsWith("api line 1"));

    // Choosing "Last 2000" through the drop-down's keys.
    tab->lineCountBox()->setFocus();
    QTest::keyClick(tab->lineCountBox(), Qt::Key_End);
    waitIdle(tab);
    EXPECT_EQ(lastQuery(), "/api/v1/admin/logs/api?n=2000");

    click(tab->copyButton());
    EXPECT_EQ(clipboard_.texts, QStringList{"api line 1\napi line 2\napi line 3\napi line 4\napi line 5"});
    EXPECT_TRUE(ui::SnackBarManager::instance().visibleTexts().contains("Logs copied to clipboard"));
}

// One line of 1.6 MB: the view lays out a bounded prefix of it, the lines around it whole, and
// "Copy all" still takes every character.
TEST_F(LogsTabTest, AMegabyteLineIsLaidOutAsABoundedPrefixAndCopiedWhole) {
    const std::string huge = "huge " + std::string(1600000, 'x') + "\u202Eend";
    agent().seed({{"logs", {{"api", Json::array()}, {"sync_agent", Json::array({"before", huge, "after"})}}}});
    auto* tab = open();
    ASSERT_EQ(tab->currentBody(), tab->logView());
    QTextDocument* document = tab->logView()->document();
    ASSERT_EQ(document->blockCount(), 3);
    EXPECT_EQ(document->firstBlock().text(), "before");
    EXPECT_EQ(document->lastBlock().text(), "after");
    const QString shown = document->firstBlock().next().text();
    EXPECT_TRUE(shown.startsWith("huge xxx"));
    EXPECT_LE(shown.size(), ui::kShownTextLimit + 1);
    EXPECT_LT(document->characterCount(), 3 * ui::kShownTextLimit);
    click(tab->copyButton());
    ASSERT_EQ(clipboard_.texts.size(), 1);
    EXPECT_EQ(clipboard_.texts[0], "before\n" + QString::fromStdString(huge) + "\nafter");
}

TEST_F(LogsTabTest, WhileLoadingTheControlsAreOffAndTheOldLinesStay) {
    auto* tab = open();
    agent().addFault({{"path", "/api/v1/admin/logs/sync_agent"}, {"action", "delay"}, {"seconds", 0.5}, {"times", 1}});
    agent().seed({{"logs", {{"api", Json::array()}, {"sync_agent", Json::array()}}}});
    click(tab->refreshButton());
    EXPECT_FALSE(tab->refreshButton()->isEnabled());
    EXPECT_FALSE(tab->apiSegment()->isEnabled());
    EXPECT_FALSE(tab->lineCountBox()->isEnabled());
    EXPECT_EQ(tab->currentBody(), tab->logView());
    EXPECT_TRUE(tab->logView()->toPlainText().startsWith("sync line 1"));
    waitIdle(tab);
    EXPECT_EQ(tab->currentBody(), tab->emptyText());
    EXPECT_EQ(tab->emptyText()->text(), "No log lines returned.");
    EXPECT_FALSE(tab->copyButton()->isEnabled());
}

TEST_F(LogsTabTest, UnreachableAgentShowsTheTextAndRetryLoadsAgain) {
    agent().addFault({{"path", "/api/v1/admin/logs/sync_agent"}, {"action", "drop"}});
    auto* tab = open();
    agent().clearFaults();
    EXPECT_EQ(tab->currentBody()->findChild<QLabel*>("errorText"), tab->errorText());
    EXPECT_FALSE(tab->errorText()->text().isEmpty());
    EXPECT_FALSE(tab->copyButton()->isEnabled());
    click(tab->currentBody()->findChild<QPushButton*>("retry"));
    waitIdle(tab);
    EXPECT_EQ(tab->currentBody(), tab->logView());
}

TEST_F(LogsTabTest, NewerLoadCancelsTheOlderWhoseEndStaysSilent) {
    auto* tab = open();
    agent().addFault({{"path", "/api/v1/admin/logs/sync_agent"}, {"action", "hang"}, {"seconds", 3}, {"times", 1}});
    tab->state().load();  // the refresh button is off while it runs
    ASSERT_TRUE(QTest::qWaitFor([&] { return agent().requests().size() >= 2; }, 30000));
    tab->state().setService(sync_client::LogService::api);
    waitIdle(tab);
    EXPECT_FALSE(tab->state().error().has_value());
    EXPECT_TRUE(tab->logView()->toPlainText().startsWith("api line 1"));
    // The cancelled request's end has been handed on (the client holds no request any more).
    ASSERT_TRUE(QTest::qWaitFor([] { return testProgram().services().sync.client().httpClient().callsInFlight() == 0; }, 30000));
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(tab->state().error().has_value());
    EXPECT_EQ(tab->currentBody(), tab->logView());
    // The agent still holds the cancelled request: the program's end ends the HTTP clients
    // (the tests' environment; TheProgramEndsCleanlyWhileARequestIsHeld shows it).
}

// Run by the next test in a program of its own: it ends while the agent still holds its
// request, so the program's end finds a request in Qt's network thread.
TEST_F(LogsTabTest, DISABLED_EndsWhileTheAgentHoldsTheRequest) {
    auto* tab = open();
    agent().addFault({{"path", "/api/v1/admin/logs/sync_agent"}, {"action", "hang"}, {"seconds", 3}, {"times", 1}});
    tab->state().load();
    ASSERT_TRUE(QTest::qWaitFor([&] { return agent().requests().size() >= 2; }, 30000));
    tab->state().setService(sync_client::LogService::api);
    waitIdle(tab);
}

TEST(LogsTabExit, TheProgramEndsCleanlyWhileARequestIsHeld) {
    QProcess child;
    child.start(QFileInfo("/proc/self/exe").symLinkTarget(),
                {"--gtest_also_run_disabled_tests",
                 "--gtest_filter=LogsTabTest.DISABLED_EndsWhileTheAgentHoldsTheRequest"});
    ASSERT_TRUE(child.waitForFinished(120000));
    const QString out = QString::fromLocal8Bit(child.readAllStandardOutput());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << out.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test.")) << out.toStdString();
}

}  // namespace
}  // namespace vardelo::sync_settings
