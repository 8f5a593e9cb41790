// The sync settings dialog: its frame and five tabs, and the settings tour that runs only
// when it opens on the Connectors tab.

#include <QLabel>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

#include <QLineEdit>
#include <QRadioButton>
#include <QTabBar>

#include "services/frame_services.h"
#include "screens/sync/sync_source/source_delete_dialog.h"
#include "screens/sync/sync_top_bar/sync_settings/agent_scope.h"
#include "screens/sync/sync_top_bar/sync_settings/api_tokens_tab.h"
#include "screens/sync/sync_top_bar/sync_settings/package_cards.h"
#include "screens/sync/sync_top_bar/sync_settings/packages_tab.h"
#include "screens/sync/sync_top_bar/sync_settings/sync_agents_tab.h"
#include "screens/sync/sync_top_bar/sync_settings/sync_logs_tab.h"
#include "sync_client/serializers.hpp"
#include "screens/sync/sync_top_bar/sync_settings/sync_settings_dialog.h"
#include "services/onboarding/sync_tour.h"
#include "services/onboarding/tour_overlay.h"
#include "sync_agent_support.h"
#include "timer_waits.h"
#include "test_program.h"
#include "startup/session_wiring.h"
#include "startup/shell_objects.h"

namespace vardelo::sync_settings {
namespace {

using onboarding::SyncTour;
using onboarding::TourCard;
using onboarding::TourOverlay;
using testing::AgentsFixture;
using Json = testing::json;
using testing::SavedAgentsFixture;

// Exercises the sync settings dialog as a user would, with real clicks and keys, and checks what
// the tour overlay, the stored settings and the loopback hosts show afterwards. The first fixture
// covers the frame and the tour: the opening tab and the stored seen version together decide
// whether steps run, and finishing or skipping them stores a version. The second fixture sets up
// two agents and checks that the dialog's tabs reload on a switch and send their requests to the
// agent they show. Loading and tour steps are asynchronous, so a test waits for a state before
// acting on it, and checks that nothing happened only after pending work has had its turn.
class SettingsDialogTest : public AgentsFixture {
protected:
    // The dialog is opened with these same services, so the tests read the very overlay it
    // registers its steps with.
    static TourOverlay& overlay() { return testProgram().services().tour; }
    // Runs the event loop until the overlay's current step has this key; false means the time ran
    // out first.
    static bool stepShown(const QString& key, int ms = 30000) {
        return QTest::qWaitFor([&] { return overlay().currentStepKey(SyncTour::settingsTourName) == key; }, ms);
    }
    // Clicks the card itself, six pixels in from its top and right edges: on a card 300 wide that
    // is (294, 6). Such a tap moves the tour on, while the skip button ends it.
    static void tapCard() {
        auto* card = overlay().card(SyncTour::settingsTourName);
        ASSERT_NE(card, nullptr);
        QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(card->width() - 6, 6));
    }
    // The tour check runs from a zero-time single shot of the opening, and the converters step
    // starts from another one it makes (pending, then shown after its delay): two in a row made
    // now run after both. A step on its way is pending until it shows.
    static void settle() { ASSERT_TRUE(testing::waitPastZeroTimers(2)); }
};

TEST_F(SettingsDialogTest, FiveTabsInOrderOnTheHeaderBandFrame) {
    // The second dialog below opens on tab 0, where an unseen version would start the tour;
    // storing this one keeps it out of a test about the frame.
    SettingsManager::setSyncSettingsTourSeenVersion(QStringLiteral("2.0.0"));
    window()->resize(1400, 1000);
    // The QPointer turns null once the dialog is destroyed, which the wait at the end relies on.
    QPointer<SyncSettingsDialog> dialog = SyncSettingsDialog::open(window(), testProgram().services(), SyncSettingsDialog::logsTab);
    EXPECT_EQ(dialog->title(), "Sync Settings");
    EXPECT_EQ(dialog->size(), QSize(900, 750));
    QStringList labels;
    for (int i = 0; i < dialog->tabs()->count(); ++i) labels << dialog->tabs()->tabText(i);
    EXPECT_EQ(labels, (QStringList{"Connectors", "Converters", "API Tokens", "Sync Agents", "Logs"}));
    EXPECT_EQ(dialog->tabs()->currentIndex(), 4);
    EXPECT_EQ(dialog->closeButton()->toolTip(), "Close");

    bool closed = false;
    // Unlike open, show hands back a future that gets its value when the dialog closes. The
    // handler is attached before anything is closed, and the first dialog is still open at this
    // point.
    auto done = SyncSettingsDialog::show(window(), testProgram().services(), 0);
    done.onValue([&](const rest::Unit&) { closed = true; });
    auto* second = qobject_cast<SyncSettingsDialog*>(waitForDialog("syncSettingsDialog"));
    ASSERT_NE(second, nullptr);
    QTest::mouseClick(dialog->closeButton(), Qt::LeftButton);
    // Rejects whichever settings dialogs are still visible after the close button's click, so the
    // test need not know which of the two waitForDialog found. The loop walks a list returned by
    // value, so closing a window does not disturb it.
    for (auto* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<SyncSettingsDialog*>(w); d && d->isVisible()) d->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return closed && dialog.isNull(); }, 30000));
    EXPECT_FALSE(overlay().isRegistered(SyncTour::settingsTourName));
}

TEST_F(SettingsDialogTest, ManageOpensSyncAgentsAndNoTourRuns) {
    // With nothing stored, the version cannot be what holds the tour back; only the opening tab is
    // left to explain its absence.
    ASSERT_FALSE(SettingsManager::getSyncSettingsTourSeenVersion().has_value());
    auto* dialog = SyncSettingsDialog::open(window(), testProgram().services(), SyncSettingsDialog::syncAgentsTab);
    EXPECT_EQ(dialog->tabs()->currentIndex(), 3);
    // Without this wait the two checks below would pass simply because the tour check had not run
    // yet.
    settle();
    EXPECT_FALSE(overlay().isPending(SyncTour::settingsTourName));
    EXPECT_FALSE(overlay().isStepShown(SyncTour::settingsTourName));
    // A tour that did not run must not count as seen, or a later opening on Connectors would miss
    // it.
    EXPECT_FALSE(SettingsManager::getSyncSettingsTourSeenVersion().has_value());
}

TEST_F(SettingsDialogTest, FirstOpeningRunsBothStepsAndStoresTheVersion) {
    auto* dialog = SyncSettingsDialog::open(window(), testProgram().services(), SyncSettingsDialog::connectorsTab);
    ASSERT_TRUE(stepShown(SyncSettingsDialog::kConnectorsStepKey));
    EXPECT_EQ(overlay().card(SyncTour::settingsTourName)->titleLabel()->text(), "Connectors");
    EXPECT_EQ(dialog->currentTourStep(), SyncSettingsDialog::TourStep::connectors);
    tapCard();
    EXPECT_EQ(dialog->tabs()->currentIndex(), 1);
    // The second step waits for the tab's move before it shows: seen right after the dialog's
    // own next turn of the loop, which a zero timer started now follows.
    QObject scope;
    // Empty until the timer fires, so a callback that never ran cannot be mistaken for one that
    // read false.
    std::optional<bool> pendingThen, shownThen;
    // The callback writes to locals, so it is tied to scope: if an assertion leaves the test
    // early, scope's destruction drops the timer's call.
    QTimer::singleShot(0, &scope, [&] {
        pendingThen = overlay().isPending(SyncTour::settingsTourName);
        shownThen = overlay().isStepShown(SyncTour::settingsTourName);
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return pendingThen.has_value(); }, 30000));
    EXPECT_EQ(pendingThen, true);
    EXPECT_EQ(shownThen, false);
    ASSERT_TRUE(stepShown(SyncSettingsDialog::kConvertersStepKey));
    EXPECT_EQ(overlay().card(SyncTour::settingsTourName)->titleLabel()->text(), "Converters");
    // Finishing the first step stores nothing; the version is written only once the second step's
    // tap ends the tour.
    EXPECT_FALSE(SettingsManager::getSyncSettingsTourSeenVersion().has_value());
    tapCard();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !overlay().isStepShown(SyncTour::settingsTourName); }, 30000));
    EXPECT_EQ(SettingsManager::getSyncSettingsTourSeenVersion(), "2.0.0");
    EXPECT_EQ(dialog->currentTourStep(), SyncSettingsDialog::TourStep::none);
}

TEST_F(SettingsDialogTest, SkippingTheFirstStepEndsTheTourAndEscapeDismissesItLeavingTheDialogOpen) {
    auto* dialog = SyncSettingsDialog::open(window(), testProgram().services(), 0);
    ASSERT_TRUE(stepShown(SyncSettingsDialog::kConnectorsStepKey));
    QTest::mouseClick(overlay().card(SyncTour::settingsTourName)->skipButton(), Qt::LeftButton);
    settle();
    EXPECT_FALSE(overlay().isPending(SyncTour::settingsTourName));
    EXPECT_FALSE(overlay().isStepShown(SyncTour::settingsTourName));
    // Skipping does not walk on to the Converters tab, yet the next check shows that it counts as
    // having seen the tour.
    EXPECT_EQ(dialog->tabs()->currentIndex(), 0);
    EXPECT_EQ(SettingsManager::getSyncSettingsTourSeenVersion(), "2.0.0");
    dialog->reject();

    // A replay clears the seen versions: the next opening on tab 0 runs it again.
    SettingsManager::resetSyncTours();
    QPointer<SyncSettingsDialog> again = SyncSettingsDialog::open(window(), testProgram().services(), 0);
    ASSERT_TRUE(stepShown(SyncSettingsDialog::kConnectorsStepKey));
    // The key goes where the keyboard is, as a real press would.
    QWidget* focus = QApplication::focusWidget();
    // Falls back to the dialog when no widget has the focus, since keyClick needs a target.
    QTest::keyClick(focus ? focus : again.data(), Qt::Key_Escape);
    settle();
    EXPECT_FALSE(overlay().isPending(SyncTour::settingsTourName));
    EXPECT_FALSE(overlay().isStepShown(SyncTour::settingsTourName));
    // The tour takes this Escape; had it reached the dialog as well, the dialog would have closed.
    EXPECT_TRUE(again && again->isVisible());
    EXPECT_EQ(SettingsManager::getSyncSettingsTourSeenVersion(), "2.0.0");
}

TEST_F(SettingsDialogTest, SeenVersionsDecideWhetherTheTourRuns) {
    // The tour is at 2.0.0: an equal or newer stored version keeps it quiet, an older one such as
    // 1.9.9 lets it run, and text that is no version counts as not seen.
    const struct {
        const char* seen;
        bool runs;
    } cases[] = {{"2.0.0", false}, {"3.1.0", false}, {"not a version", true}, {"1.9.9", true}};
    for (const auto& c : cases) {
        SettingsManager::setSyncSettingsTourSeenVersion(QString::fromLatin1(c.seen));
        QPointer<SyncSettingsDialog> dialog = SyncSettingsDialog::open(window(), testProgram().services(), 0);
        if (c.runs)
            EXPECT_TRUE(stepShown(SyncSettingsDialog::kConnectorsStepKey)) << c.seen;
        else {
            settle();
            EXPECT_FALSE(overlay().isStepShown(SyncTour::settingsTourName)) << c.seen;
            EXPECT_FALSE(overlay().isPending(SyncTour::settingsTourName)) << c.seen;
        }
        dialog->reject();
        // Waits for the destruction, not just the hiding, so that one round's dialog cannot affect
        // the overlay in the next.
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }, 30000));
    }
}


// ---------------------------------------------------------------- another agent, the keyboard

class AgentSwitchTest : public SavedAgentsFixture {
protected:
    // Sets up two agents on separate loopback hosts, so a request's destination can be told by
    // which host recorded it.
    void SetUp() override {
        SavedAgentsFixture::SetUp();
        // The second agent has a connector package of its own.
        catalogueHost().seed({{"connectors", Json::array({{{"identifier", "remote"}, {"connector_name", "Remote"},
                                                           {"sync_module_name", "m"}, {"sync_module_class", "M"},
                                                           {"config_module_name", "c"}, {"config_module_class", "C"},
                                                           {"package_name", "vd-remote-only"}}})}});
        // The catalogue host doubles as the agent "other", while "lab", the fixture's usual agent,
        // starts active.
        useAgents({{"lab", "Lab", agent().baseUrl() + "/"}, {"other", "Other", catalogueHost().baseUrl() + "/"}},
                  QStringLiteral("lab"));
        saved_ = frameServices();
        // Puts the fixture's model in the frame's place for the active agent, so that
        // model_->setActive is a switch the open dialog sees.
        frameServices().activeSyncAgent = model_.get();
        SettingsManager::setSyncSettingsTourSeenVersion(QStringLiteral("2.0.0"));
    }
    // The order matters: dialogs close while the model they use is still in place, then the frame
    // lets go of model_, and only then does the base fixture tear down.
    void TearDown() override {
        closeDialogs();
        frameServices() = saved_;
        SavedAgentsFixture::TearDown();
    }
    // Keeps the order of the cards, so comparing the result with a list checks names, order and
    // count at once.
    static QStringList installedNames(PackagesTab* tab) {
        QStringList out;
        for (auto* card : tab->installedCards()) out << card->packageName();
        return out;
    }
    static void chooseTab(SyncSettingsDialog* dialog, int index) {
        auto* bar = dialog->tabs()->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
        ASSERT_EQ(dialog->tabs()->currentIndex(), index);
    }
    // Counts what the host has recorded since its last clearRequests, so tests clear first and act
    // afterwards.
    static int deletesAt(fakes::SyncAgentFake& peer) {
        int n = 0;
        for (const auto& r : peer.requests())
            if (r.method == "DELETE") ++n;
        return n;
    }
    // Needs at least one installed card, so callers wait for the list to load. It stops at the
    // menu choice; the confirmation dialog that follows is left to the caller.
    static void uninstallFirst(PackagesTab* tab) {
        auto* card = tab->installedCards().front();
        click(card->moreButton());
        chooseFromMenu(card->menu(), "uninstall");
    }

    FrameServices saved_;
};

TEST_F(AgentSwitchTest, TabsFollowASwitchInsideTheDialogAndActOnTheAgentTheyShow) {
    window()->resize(1400, 1000);
    auto* dialog = SyncSettingsDialog::open(window(), testProgram().services(), SyncSettingsDialog::connectorsTab);
    auto* connectors = qobject_cast<PackagesTab*>(dialog->tabs()->widget(SyncSettingsDialog::connectorsTab));
    ASSERT_NE(connectors, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return installedNames(connectors) == QStringList{"vd-folder-connector"}; }, 30000));

    // Another agent made active by a click on its row in the Sync Agents tab.
    chooseTab(dialog, SyncSettingsDialog::syncAgentsTab);
    chooseAgentByItsRow(qobject_cast<SyncAgentsTab*>(dialog->tabs()->widget(SyncSettingsDialog::syncAgentsTab)),
                        QStringLiteral("other"));

    chooseTab(dialog, SyncSettingsDialog::connectorsTab);
    // The same PackagesTab pointer is used before and after the switch: the tab reloads in place
    // and is not replaced.
    ASSERT_TRUE(QTest::qWaitFor([&] { return installedNames(connectors) == QStringList{"vd-remote-only"}; }, 30000));
    agent().clearRequests();
    catalogueHost().clearRequests();
    uninstallFirst(connectors);
    click(waitForDialog("confirmationDialog")->findChild<QPushButton*>("confirm"));
    ASSERT_TRUE(snackShows("Connector uninstalled successfully", ui::SnackTone::success));
    EXPECT_EQ(catalogueHost().state()["packages"].back(),
              (Json{{"kind", "connector"}, {"action", "uninstall"}, {"package_name", "vd-remote-only"}}));
    EXPECT_EQ(deletesAt(agent()), 0);
    EXPECT_TRUE(packagesLog().empty());
    // The list reloads after an uninstall; its emptiness means something only once that load is
    // over.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !connectors->state().isLoading(); }, 30000));
    EXPECT_TRUE(installedNames(connectors).isEmpty());
}

// The tokens and logs tabs follow a switch too: the new agent's list, its check at that agent.
TEST_F(AgentSwitchTest, TokensAndLogsFollowTheSwitch) {
    const auto token = [](const char* name, const char* uid) {
        return Json{{"user_sub", "alice"}, {"user_name", "Alice"}, {"api_key_name", name}, {"api_key_uid", uid},
                    {"server_url", "https://kaplet.test"}};
    };
    agent().seed({{"tokens", Json::array({token("Lab token", "tok-lab")})}});
    // The two kinds of log get different lines so the test can tell which one the tab shows.
    catalogueHost().seed({{"tokens", Json::array({token("Other token", "tok-other")})},
                          {"logs", {{"api", Json::array({"other api"})}, {"sync_agent", Json::array({"other line"})}}}});
    auto* dialog = SyncSettingsDialog::open(window(), testProgram().services(), SyncSettingsDialog::apiTokensTab);
    auto* tokens = qobject_cast<ApiTokensTab*>(dialog->tabs()->widget(SyncSettingsDialog::apiTokensTab));
    auto* logs = qobject_cast<SyncLogsTab*>(dialog->tabs()->widget(SyncSettingsDialog::logsTab));
    ASSERT_NE(tokens, nullptr);
    ASSERT_NE(logs, nullptr);
    auto names = [&] {
        QStringList out;
        for (const auto& t : tokens->state().tokens()) out << tokenTitle(t);
        return out;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tokens->state().isLoading() && names() == QStringList{"Lab token"}; }, 30000));
    // The first load has to finish before the switch, so that what is awaited afterwards comes
    // from the new agent.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !logs->state().isLoading(); }, 30000));
    model_->setActive(QStringLiteral("other"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tokens->state().isLoading() && names() == QStringList{"Other token"}; }, 30000));
    // Only the sync_agent line is expected: "other api" is seeded as well but must not appear in
    // the joined text.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !logs->state().isLoading() && logs->state().joinedLines() == QStringLiteral("other line"); }, 30000));
    agent().clearRequests();
    catalogueHost().clearRequests();
    ASSERT_TRUE(tokens->state().check(QStringLiteral("tok-other")).wait(30000));
    // checkResult is an optional, so this passes only when an answer was recorded and it was
    // negative; a missing answer differs from false.
    EXPECT_EQ(tokens->state().checkResult(QStringLiteral("tok-other")), false);
    EXPECT_TRUE(agent().requests().empty());
    // The packages tabs read their catalogues from this host too, whenever they load.
    std::vector<std::string> agentCalls;
    // Drops the catalogue reads, whose paths end in .json, so that the check is the one call left
    // to compare.
    for (const auto& r : catalogueHost().requests())
        if (!QString::fromStdString(r.path).endsWith(QStringLiteral(".json"))) agentCalls.push_back(r.path);
    EXPECT_EQ(agentCalls, std::vector<std::string>{"/api/v1/auth/local/api-tokens/tok-other/check"});
}

// A confirmation given for one agent's entry after the switch to another sends nothing.
TEST_F(AgentSwitchTest, AnActionOnTheOldAgentsListAfterASwitchSendsNothing) {
    auto* dialog = SyncSettingsDialog::open(window(), testProgram().services(), SyncSettingsDialog::connectorsTab);
    auto* connectors = qobject_cast<PackagesTab*>(dialog->tabs()->widget(SyncSettingsDialog::connectorsTab));
    ASSERT_TRUE(QTest::qWaitFor([&] { return installedNames(connectors) == QStringList{"vd-folder-connector"}; }, 30000));
    // Opens the question while "lab" is active, so the pending action belongs to that agent's
    // list.
    uninstallFirst(connectors);
    auto* confirm = waitForDialog("confirmationDialog");
    ASSERT_NE(confirm, nullptr);
    agent().clearRequests();
    catalogueHost().clearRequests();
    // Switches beneath the open question, which stays up and can still be confirmed.
    model_->setActive(QStringLiteral("other"));
    click(confirm->findChild<QPushButton*>("confirm"));
    ASSERT_TRUE(snackShows(QStringLiteral("Failed to uninstall: ") + AgentScope::switchedText(), ui::SnackTone::failure));
    EXPECT_EQ(deletesAt(agent()), 0);
    // The new agent must be spared too: the confirmed package was never chosen from its list.
    EXPECT_EQ(deletesAt(catalogueHost()), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return installedNames(connectors) == QStringList{"vd-remote-only"}; }, 30000));
}

// Escape goes to the dialog on top, closes it alone, and never reaches the window below.
TEST_F(AgentSwitchTest, EscapeClosesTheTopDialogOnlyAndTheSettingsAreSizedFromTheWindow) {
    window()->resize(1400, 1000);
    // Stands in the main window to catch any key that leaks past the dialogs; its text must stay
    // empty to the end.
    auto* owner = new QLineEdit(window());
    owner->show();
    owner->setFocus();
    const auto source = sync_client::customSerializers().decodeAs<sync_client::SyncSourceReadV1>(Json::parse(R"({
        "id": 1, "name": "Beamline A", "connector_identifier": "folder", "status": "no_credentials",
        "items_total": 0, "items_synchronized": 0, "items_failed": 0, "last_update": "2024-05-01T12:00:00Z",
        "config_data": {}})"));
    QPointer<QDialog> ownership = sync_source::SyncSourceTakeOwnershipDialog::open(window(), testProgram().services(), source);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(ownership));
    // Keys typed while the dialog shows do not reach the window below.
    QTest::keyClicks(owner, "abc");
    EXPECT_TRUE(owner->text().isEmpty());
    // Opens the settings on top of the ownership dialog, giving the two stacked dialogs that
    // Escape has to tell apart.
    click(qobject_cast<sync_source::SyncSourceTakeOwnershipDialog*>(ownership.data())->tokensButton());
    QPointer<SyncSettingsDialog> settings = qobject_cast<SyncSettingsDialog*>(waitForDialog("syncSettingsDialog"));
    ASSERT_TRUE(settings);
    // The same size as when opened straight from a window of 1400 by 1000, although another dialog
    // opened it here.
    EXPECT_EQ(settings->size(), QSize(900, 750));
    EXPECT_EQ(settings->tabs()->currentIndex(), SyncSettingsDialog::apiTokensTab);

    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : settings.data(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return settings.isNull() || !settings->isVisible(); }, 30000));
    // Lets queued events run, so an Escape passed on to the dialog below would have taken effect
    // before the checks.
    QApplication::processEvents();
    ASSERT_FALSE(ownership.isNull());
    EXPECT_TRUE(ownership->isVisible());
    // A key aimed at the window below reaches the dialog: Escape closes it.
    QTest::keyClick(owner, Qt::Key_Escape);
    // Tests for null first: the dialog may already be destroyed, or only hidden, when the wait
    // looks.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ownership.isNull() || !ownership->isVisible(); }, 30000));
    EXPECT_TRUE(owner->text().isEmpty());
}
}  // namespace
}  // namespace vardelo::sync_settings
