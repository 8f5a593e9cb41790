// The sync settings dialog: its frame and five tabs, and the settings tour that runs only
// when it opens on the Connectors tab.

#include <QLabel>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

#include "screens/sync/sync_top_bar/sync_settings/packages_tab.h"
#include "screens/sync/sync_top_bar/sync_settings/sync_settings_dialog.h"
#include "services/onboarding/sync_tour.h"
#include "services/onboarding/tour_overlay.h"
#include "sync_settings_test_support.h"

namespace vardelo::sync_settings {
namespace {

using onboarding::SyncTour;
using onboarding::TourCard;
using onboarding::TourOverlay;
using testing_support::AgentsFixture;

// The tour overlay is one instance for the whole process, so the helpers ask it by the settings
// tour's name and hold no state of their own.
class SettingsDialogTest : public AgentsFixture {
protected:
    static TourOverlay& overlay() { return TourOverlay::instance(); }
    // Polls until the step with this key is up and returns at once when it is. The bool lets a
    // test stop with ASSERT_TRUE when the step never comes.
    static bool stepShown(const QString& key, int ms = 3000) {
        return QTest::qWaitFor([&] { return overlay().currentStepKey(SyncTour::settingsTourName) == key; }, ms);
    }
    // Clicks 6 pixels inside the card's top right corner. The ASSERT leaves this helper alone, so
    // after a missing card the calling test runs on with the failure recorded.
    static void tapCard() {
        auto* card = overlay().card(SyncTour::settingsTourName);
        ASSERT_NE(card, nullptr);
        QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(card->width() - 6, 6));
    }
    static void settle() { QTest::qWait(600); }  // time for a wrong step to come
};

TEST_F(SettingsDialogTest, FiveTabsInOrderOnTheHeaderBandFrame) {
    // Marks the tour as seen beforehand, because the second dialog below opens on tab 0, where the
    // tour would otherwise start.
    SettingsManager::setSyncSettingsTourSeenVersion(QStringLiteral("2.0.0"));
    window()->resize(1400, 1000);
    // Held in a QPointer because the dialog deletes itself after closing, which the last wait of
    // this test relies on.
    QPointer<SyncSettingsDialog> dialog = SyncSettingsDialog::open(window(), SyncSettingsDialog::logsTab);
    EXPECT_EQ(dialog->title(), "Sync Settings");
    EXPECT_EQ(dialog->size(), QSize(900, 750));
    QStringList labels;
    for (int i = 0; i < dialog->tabs()->count(); ++i) labels << dialog->tabs()->tabText(i);
    EXPECT_EQ(labels, (QStringList{"Connectors", "Converters", "API Tokens", "Sync Agents", "Logs"}));
    EXPECT_EQ(dialog->tabs()->currentIndex(), 4);
    EXPECT_EQ(dialog->closeButton()->toolTip(), "Close");

    bool closed = false;
    // A second dialog opens while the first is still up. Its result arrives when it closes and
    // sets the flag.
    auto done = SyncSettingsDialog::show(window(), 0);
    done.onValue([&](const rest::Unit&) { closed = true; });
    auto* second = qobject_cast<SyncSettingsDialog*>(waitForDialog("syncSettingsDialog"));
    ASSERT_NE(second, nullptr);
    QTest::mouseClick(dialog->closeButton(), Qt::LeftButton);
    // Rejects whatever settings dialog is still visible. The visibility check passes over the one
    // just closed, which may not be deleted yet.
    for (auto* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<SyncSettingsDialog*>(w); d && d->isVisible()) d->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return closed && dialog.isNull(); }, 30000));
    // The tour's registration must not outlive the dialogs, or the overlay would go on holding a
    // tour without its targets.
    EXPECT_FALSE(overlay().isRegistered(SyncTour::settingsTourName));
}

TEST_F(SettingsDialogTest, ManageOpensSyncAgentsAndNoTourRuns) {
    // Without this precondition a stored version could keep the tour away, and the test would pass
    // for the wrong reason.
    ASSERT_FALSE(SettingsManager::getSyncSettingsTourSeenVersion().has_value());
    auto* dialog = SyncSettingsDialog::open(window(), SyncSettingsDialog::syncAgentsTab);
    EXPECT_EQ(dialog->tabs()->currentIndex(), 3);
    settle();
    // Pending is checked as well as shown, since a step that waits for its target is not visible
    // yet. The version stays unset, so a later opening on Connectors can still run the tour.
    EXPECT_FALSE(overlay().isPending(SyncTour::settingsTourName));
    EXPECT_FALSE(overlay().isStepShown(SyncTour::settingsTourName));
    EXPECT_FALSE(SettingsManager::getSyncSettingsTourSeenVersion().has_value());
}

TEST_F(SettingsDialogTest, FirstOpeningRunsBothStepsAndStoresTheVersion) {
    auto* dialog = SyncSettingsDialog::open(window(), SyncSettingsDialog::connectorsTab);
    ASSERT_TRUE(stepShown(SyncSettingsDialog::kConnectorsStepKey));
    EXPECT_EQ(overlay().card(SyncTour::settingsTourName)->titleLabel()->text(), "Connectors");
    EXPECT_EQ(dialog->currentTourStep(), SyncSettingsDialog::TourStep::connectors);
    tapCard();
    // Read without a wait: the tap itself changes the tab, before the second step appears.
    EXPECT_EQ(dialog->tabs()->currentIndex(), 1);
    // The second step waits for the tab's move before it shows: seen right after the dialog's
    // own next turn of the loop, which a zero timer started now follows.
    QObject scope;
    // Optionals tell a timer that has not fired from one that read false. As the timer's context
    // object, scope cancels the callback if the test returns early, so it cannot write to locals
    // that are gone.
    std::optional<bool> pendingThen, shownThen;
    QTimer::singleShot(0, &scope, [&] {
        pendingThen = overlay().isPending(SyncTour::settingsTourName);
        shownThen = overlay().isStepShown(SyncTour::settingsTourName);
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return pendingThen.has_value(); }, 30000));
    EXPECT_EQ(pendingThen, true);
    EXPECT_EQ(shownThen, false);
    ASSERT_TRUE(stepShown(SyncSettingsDialog::kConvertersStepKey));
    EXPECT_EQ(overlay().card(SyncTour::settingsTourName)->titleLabel()->text(), "Converters");
    // Showing the last step is not enough: the version is stored once that step is tapped away.
    EXPECT_FALSE(SettingsManager::getSyncSettingsTourSeenVersion().has_value());
    tapCard();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !overlay().isStepShown(SyncTour::settingsTourName); }, 30000));
    EXPECT_EQ(SettingsManager::getSyncSettingsTourSeenVersion(), "2.0.0");
    EXPECT_EQ(dialog->currentTourStep(), SyncSettingsDialog::TourStep::none);
}

TEST_F(SettingsDialogTest, SkippingTheFirstStepEndsTheTourAndEscapeDismissesItLeavingTheDialogOpen) {
    auto* dialog = SyncSettingsDialog::open(window(), 0);
    ASSERT_TRUE(stepShown(SyncSettingsDialog::kConnectorsStepKey));
    // Skipping counts as having seen the tour: the version is stored though Converters was never
    // shown, and the tab stays at 0.
    QTest::mouseClick(overlay().card(SyncTour::settingsTourName)->skipButton(), Qt::LeftButton);
    settle();
    EXPECT_FALSE(overlay().isStepShown(SyncTour::settingsTourName));
    EXPECT_EQ(dialog->tabs()->currentIndex(), 0);
    EXPECT_EQ(SettingsManager::getSyncSettingsTourSeenVersion(), "2.0.0");
    dialog->reject();

    // A replay clears the seen versions: the next opening on tab 0 runs it again.
    SettingsManager::resetSyncTours();
    QPointer<SyncSettingsDialog> again = SyncSettingsDialog::open(window(), 0);
    ASSERT_TRUE(stepShown(SyncSettingsDialog::kConnectorsStepKey));
    // The key goes where the keyboard is, as a real press would.
    QWidget* focus = QApplication::focusWidget();
    // Falls back to the dialog when no widget has the focus.
    QTest::keyClick(focus ? focus : again.data(), Qt::Key_Escape);
    settle();
    EXPECT_FALSE(overlay().isStepShown(SyncTour::settingsTourName));
    // The pointer is tested first, because it turns null if Escape closed and deleted the dialog.
    EXPECT_TRUE(again && again->isVisible());
    EXPECT_EQ(SettingsManager::getSyncSettingsTourSeenVersion(), "2.0.0");
}

TEST_F(SettingsDialogTest, SeenVersionsDecideWhetherTheTourRuns) {
    const struct {
        const char* seen;
        // Equal to or newer than 2.0.0 means seen. The older 1.9.9 runs the tour, and so does a
        // text that cannot be read as a version.
        bool runs;
    } cases[] = {{"2.0.0", false}, {"3.1.0", false}, {"not a version", true}, {"1.9.9", true}};
    for (const auto& c : cases) {
        SettingsManager::setSyncSettingsTourSeenVersion(QString::fromLatin1(c.seen));
        QPointer<SyncSettingsDialog> dialog = SyncSettingsDialog::open(window(), 0);
        if (c.runs)
            EXPECT_TRUE(stepShown(SyncSettingsDialog::kConnectorsStepKey)) << c.seen;
        else {
            // An absence cannot be polled for, so this branch waits a fixed time before it looks.
            settle();
            EXPECT_FALSE(overlay().isStepShown(SyncTour::settingsTourName)) << c.seen;
            EXPECT_FALSE(overlay().isPending(SyncTour::settingsTourName)) << c.seen;
        }
        dialog->reject();
        // The dialog must be gone before the next case, or its step could still be on the shared
        // overlay and be taken for the new one.
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }, 30000));
    }
}

}  // namespace
}  // namespace vardelo::sync_settings
