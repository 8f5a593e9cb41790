// The top bar: the status badge table, the errors button, local time, the unreachable
// badge, start/stop while toggling, and the agent switcher over the settings.

#include <QLabel>
#include <QApplication>
#include <QMenu>
#include <QTimer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <ctime>

#include "screens/sync/sync_source/sync_source_tiles.h"
#include "screens/sync/sync_top_bar/sync_top_bar.h"
#include "settings/settings_manager.h"
#include "sync/active_sync_agent_notifier.h"
#include "sync_client/serializers.hpp"
#include "test_support.h"
#include "startup/session_wiring.h"
#include "startup/shell_objects.h"
#include "test_program.h"
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vardelo {
namespace {

using json = nlohmann::ordered_json;
using sync_client::SyncAgentConfig;
using sync_client::SyncAgentStatus;
using sync_client::SyncStatusReadV1;

// Feeds status records straight into a SyncTopBarWidget and reads back its badges, labels, buttons
// and signals. The records come from status(), which decodes JSON where only the agent status and
// the time can vary; the iteration count is always 12. Cases about agents also create an
// ActiveSyncAgentNotifier, which the bar takes in its constructor and follows when agents are
// added or switched. The fixture gives each test empty settings in its own temporary folder, so
// agents saved by one test do not show up in the next.
SyncStatusReadV1 status(SyncAgentStatus s, const char* when = "2024-05-01T13:05:09Z") {
    const json j = {{"sync_api_service", "running"},    {"sync_agent_service", "running"},
                    {"sync_agent_status", wire::enumWireText(s)}, {"sync_iteration_count", 12},
                    {"last_update", when}};
    return sync_client::customSerializers().decodeAs<SyncStatusReadV1>(j);
}

class SyncTopBarTest : public ::testing::Test {
protected:
    // The order matters: the state of an earlier test is dropped, the configuration home is moved
    // to the temporary folder, and only then are the settings initialised.
    void SetUp() override {
        testing::ensureApp();
        SettingsManager::resetForTesting();
        testing::setEnv("XDG_CONFIG_HOME", tmp.path());
        SettingsManager::init();
    }
    void TearDown() override { SettingsManager::resetForTesting(); }
    QTemporaryDir tmp;
};

TEST_F(SyncTopBarTest, EachStatusHasItsBadgeAndOnlyErrorOffersTheErrors) {
    struct Case {
        SyncAgentStatus status;
        const char* text;
        QColor color;
    };
    SyncTopBarWidget bar(testProgram().services().tour, "s", "t", nullptr);
    bar.show();
    // One bar goes through all six statuses, so leftovers of the previous one would show: the
    // errors button that appears for "Error" has to be hidden again at "Not Logged In". Only a
    // running agent offers "Stop"; the other five offer "Start".
    for (const Case& c : {Case{SyncAgentStatus::running, "Running", sync_colors::green()},
                          Case{SyncAgentStatus::stopped, "Stopped", sync_colors::grey()},
                          Case{SyncAgentStatus::error, "Error", sync_colors::red()},
                          Case{SyncAgentStatus::notLoggedIn, "Not Logged In", sync_colors::orange()},
                          Case{SyncAgentStatus::noConnection, "No Connection", sync_colors::orange()},
                          Case{SyncAgentStatus::unavailable, "Unavailable", sync_colors::grey()}}) {
        bar.setState(status(c.status), false);
        EXPECT_EQ(bar.statusBadge()->text(), c.text);
        EXPECT_EQ(bar.statusBadge()->color(), c.color) << c.text;
        EXPECT_EQ(bar.errorsButton()->isVisible(), c.status == SyncAgentStatus::error) << c.text;
        EXPECT_EQ(bar.toggleButton()->text(), c.status == SyncAgentStatus::running ? "Stop" : "Start");
        EXPECT_FALSE(bar.unreachableBadge()->isVisible());
    }
    EXPECT_EQ(bar.iterationLabel()->text(), "Iteration: 12");
    EXPECT_EQ(bar.errorsButton()->toolTip(), "View Agent Errors");
    // No status at all means the agent did not answer: there is nothing to start or stop, but the
    // settings stay within reach.
    bar.setState(std::nullopt, false);
    EXPECT_TRUE(bar.unreachableBadge()->isVisible());
    EXPECT_EQ(bar.unreachableBadge()->text(), "Agent unreachable");
    EXPECT_FALSE(bar.toggleButton()->isVisible());
    EXPECT_TRUE(bar.settingsButton()->isVisible());
}

TEST_F(SyncTopBarTest, LastUpdateIsShownInLocalTime) {
    const QByteArray before = qgetenv("TZ");
    // The sign in Etc zone names is reversed: GMT-1 lies east of Greenwich, so 13:05:09 UTC
    // becomes 14:05:09.
    qputenv("TZ", "Etc/GMT-1");  // one hour ahead of UTC
    tzset();
    // EXPECT rather than ASSERT from here on: a failure must not leave the test before the zone is
    // put back.
    EXPECT_EQ(localClockText(wire::DateTime::utc(2024, 5, 1, 13, 5, 9)), "14:05:09");
    SyncTopBarWidget bar(testProgram().services().tour, "s", "t", nullptr);
    bar.setState(status(SyncAgentStatus::running), false);
    EXPECT_EQ(bar.lastUpdateLabel()->text(), "Last Update: 14:05:09");
    if (before.isEmpty())
        qunsetenv("TZ");
    else
        qputenv("TZ", before);
    tzset();
}

TEST_F(SyncTopBarTest, WhileTogglingTheButtonIgnoresPresses) {
    SyncTopBarWidget bar(testProgram().services().tour, "s", "t", nullptr);
    bar.show();
    QSignalSpy toggles(&bar, &SyncTopBarWidget::toggleRequested);
    bar.setState(status(SyncAgentStatus::stopped), false);
    QTest::mouseClick(bar.toggleButton(), Qt::LeftButton);
    EXPECT_EQ(toggles.count(), 1);
    // Same status, but with the toggling flag set: the second click must leave the count at 1.
    bar.setState(status(SyncAgentStatus::stopped), true);
    QTest::mouseClick(bar.toggleButton(), Qt::LeftButton);
    EXPECT_EQ(toggles.count(), 1);
    EXPECT_FALSE(bar.toggleButton()->icon().isNull());
}

TEST_F(SyncTopBarTest, SettingsOpensTheFirstTabAndManageTheAgentsTab) {
    // Saved before the notifier is created, so that it starts out with two agents.
    SettingsManager::setSyncAgents({SyncAgentConfig::builtinAgent(), {"lab", "Lab", "http://10.0.0.5:10410/"}});
    ActiveSyncAgentNotifier agents(testProgram().services().sync);
    std::vector<int> opened;
    SyncTopBarWidget::Openers openers;
    // Records the requested tab instead of opening a dialog: 0 for the settings button, 3 for the
    // "manage" entry of the chip.
    openers.settings = [&](QWidget*, int tab) { opened.push_back(tab); };
    SyncTopBarWidget bar(testProgram().services().tour, "s", "t", &agents, nullptr, openers);
    bar.show();
    QTest::mouseClick(bar.settingsButton(), Qt::LeftButton);
    bar.agentChip()->choose(SyncAgentChip::kManageValue);
    EXPECT_EQ(opened, (std::vector<int>{0, 3}));
}

TEST_F(SyncTopBarTest, TheSwitcherAppearsWithASecondAgentAndSwitches) {
    ActiveSyncAgentNotifier agents(testProgram().services().sync);
    SyncTopBarWidget bar(testProgram().services().tour, "s", "t", &agents);
    bar.show();
    EXPECT_FALSE(bar.agentChip()->isVisible());
    // Adding an agent makes the chip appear but does not switch to it, so its text is still
    // "Local".
    const auto added = agents.addAgent("Lab & Co", "http://10.0.0.5:10410/");
    EXPECT_TRUE(bar.agentChip()->isVisible());
    EXPECT_EQ(bar.agentChip()->text(), "Local");
    EXPECT_EQ(bar.agentChip()->toolTip(), "Active sync agent");

    QMenu* menu = bar.agentChip()->agentMenu();
    QStringList values;
    for (QAction* a : menu->actions())
        if (!a->isSeparator()) values << a->data().toString();
    EXPECT_EQ(values, QStringList({"local", added.id(), "__manage__"}));
    EXPECT_EQ(menu->actions().last()->text(), QString::fromUtf8("Manage\u2026"));

    QSignalSpy switched(&agents, &ActiveSyncAgentNotifier::changed);
    bar.agentChip()->choose("local");  // the active one
    EXPECT_EQ(switched.count(), 0);
    // Through the menu as the user picks it: the menu runs its own loop while open, and the
    // pick comes once it is shown. The ceiling only closes a menu that never got its pick.
    QTimer pick;
    // Runs every 10 ms inside the menu's own loop until the popup is visible, then stops itself so
    // that only one click is sent. Entry 1 is the added agent, after "local" at 0.
    QObject::connect(&pick, &QTimer::timeout, [&] {
        auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!popup || !popup->isVisible()) return;
        pick.stop();
        QTest::mouseClick(popup, Qt::LeftButton, {}, popup->actionGeometry(popup->actions()[1]).center());
    });
    pick.start(10);
    QTimer ceiling;
    ceiling.setSingleShot(true);
    QObject::connect(&ceiling, &QTimer::timeout, [] {
        if (auto* m = QApplication::activePopupWidget()) m->close();
    });
    ceiling.start(30000);
    // Returns only once the menu has closed, so both timers have to be running before this click.
    QTest::mouseClick(bar.agentChip(), Qt::LeftButton);
    EXPECT_EQ(switched.count(), 1);
    EXPECT_EQ(agents.activeAgentId(), added.id());
    // A single "&" in a button's text would mark a shortcut key, so the name's "&" is doubled for
    // display.
    EXPECT_EQ(bar.agentChip()->text(), "Lab && Co");
}

}  // namespace
}  // namespace vardelo
