/*
 * Gives widget tests a clean start: the agents keep running for the whole program, while their
 * state, the client's agent config, the user prefs, the clipboard and the snack bars are set anew
 * around each test. SetUpTestSuite has to run before any helper that dereferences an agent. A test
 * then seeds an agent, builds a tab under window() and clicks through it, and the waiting helpers
 * run the event loop until the effect shows in the UI. The derived fixture adds saved settings,
 * but only once a test calls useAgents itself.
 */
#pragma once

// Two loopback sync agents per test program, the first active, the second also serving the
// package catalogues; a shown window per test; helpers for the dialogs the tabs open.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "settings/settings_manager.h"
#include "prefs_store/storage_service.h"
#include "sync/active_sync_agent_notifier.h"
#include "sync_agent_fake.h"
#include "sync_client/default_packages.hpp"
#include "sync_client/sync_mgr.hpp"
#include "test_support.h"
#include "ui_common/clipboard.h"
#include "ui_common/snack_bar.h"

namespace vardelo::sync_settings::testing_support {

using Json = nlohmann::ordered_json;

class AgentsFixture : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        vardelo::testing::ensureApp();
        // GoogleTest calls this once per suite, so later suites find active_ set and reuse the
        // running agents.
        if (!active_) {
            active_ = std::make_unique<fakes::SyncAgentFake>();
            active_->start();
            other_ = std::make_unique<fakes::SyncAgentFake>();
            other_->start();
        }
    }

protected:
    void SetUp() override {
        active_->reset();
        other_->reset();
        sync_client::SyncMgr::instance().applyAgentConfig(activeConfig());
        // A failure here leaves SetUp at once: the test body is skipped, yet TearDown still runs,
        // with window_ null.
        ASSERT_TRUE(sync_client::DefaultPackagesMgr::setCatalogueHost(other_->baseUrl()));
        ui::SnackBarManager::instance().dismissAll();
        ui::setClipboard(&clipboard_);
        auto& prefs = prefs::StorageService::instance();
        prefs.initialize(vardelo::testing::testRoot() + QStringLiteral("/nosql"));
        prefs.clearCurrentUserPrefs();
        // The key uses the test name without its suite, as in
        // "SyncSettings::ListFailureShowsRetry", so tests of the same name share it.
        prefs.loadUserPrefs(QStringLiteral("SyncSettings::%1").arg(
            QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name())));
        prefs.resetUserPrefs();
        window_ = std::make_unique<QWidget>();
        window_->resize(1200, 900);
        window_->show();
    }
    void TearDown() override {
        // Dialogs are rejected first, while the window and tabs they may belong to still exist.
        closeDialogs();
        window_.reset();
        prefs::StorageService::instance().clearCurrentUserPrefs();
        // The registered pointer is to a member of this fixture, so it must be withdrawn before
        // the fixture is destroyed.
        ui::setClipboard(nullptr);
        ui::SnackBarManager::instance().dismissAll();
        QTest::qWait(0);
    }

    static sync_client::SyncAgentConfig activeConfig() {
        return {QStringLiteral("local"), QStringLiteral("Local"), active_->baseUrl() + "/", true};
    }
    static fakes::SyncAgentFake& agent() { return *active_; }
    static fakes::SyncAgentFake& catalogueHost() { return *other_; }

    // Serves a catalogue document on the second agent.
    static void serveCatalogue(const char* path, const Json& packages) {
        other_->setDocument({{"path", path}, {"json", {{"packages", packages}}}});
    }
    static Json packagesLog() { return active_->state()["packages"]; }

    QWidget* window() const { return window_.get(); }

    // The dialog of that object name now open, waiting for it.
    template <class D = QDialog>
    static D* waitForDialog(const char* objectName, int ms = 3000) {
        // Stays null on a timeout, which is why the wait's own result can be dropped; callers
        // check the pointer.
        D* found = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                for (auto* w : QApplication::topLevelWidgets())
                    if (auto* d = qobject_cast<D*>(w); d && d->isVisible() && d->objectName() == objectName) found = d;
                // A dialog embedded in another widget is not a top-level one, so the wider search
                // is the fallback.
                if (!found)
                    for (auto* w : QApplication::allWidgets())
                        if (auto* d = qobject_cast<D*>(w); d && d->isVisible() && d->objectName() == objectName)
                            found = d;
                return found != nullptr;
            },
            ms);
        return found;
    }
    static void click(QWidget* w) {
        // A failed assertion returns from this helper only; the calling test carries on.
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(w->isEnabled());
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    }
    // Clicks the entry of the shown menu with that data value.
    static void chooseFromMenu(QMenu* menu, const QString& value) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, 30000));
        for (auto* action : menu->actions()) {
            if (action->data().toString() == value) {
                // A menu takes clicks at the entry's own rectangle, in menu coordinates, as its
                // actions are not widgets.
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
                return;
            }
        }
        FAIL() << "no menu entry " << value.toStdString();
    }
    static bool snackShows(const QString& text, ui::SnackTone tone, int ms = 5000) {
        return QTest::qWaitFor(
            [&] {
                // The text must equal a whole message, and its tone is looked up only once it is
                // visible.
                return ui::SnackBarManager::instance().visibleTexts().contains(text) &&
                       ui::SnackBarManager::instance().toneOf(text) == tone;
            },
            ms);
    }
    static void closeDialogs() {
        for (auto* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) d->reject();
        // One pass of the event loop, which also carries out pending deleteLater calls.
        QTest::qWait(0);
    }

    ui::RecordingClipboard clipboard_;
    std::unique_ptr<QWidget> window_;
    inline static std::unique_ptr<fakes::SyncAgentFake> active_;
    inline static std::unique_ptr<fakes::SyncAgentFake> other_;
};

// Settings of the test's own holding these agents, the one named active, and the
// active-agent model over them.
class SavedAgentsFixture : public AgentsFixture {
protected:
    void useAgents(const std::vector<sync_client::SyncAgentConfig>& agents, const QString& activeId) {
        SettingsManager::resetForTesting();
        // Set before init so that the settings are looked up in this test's temporary directory.
        vardelo::testing::setEnv("XDG_CONFIG_HOME", config_.path());
        SettingsManager::init();
        SettingsManager::setSyncAgents(agents);
        SettingsManager::setActiveSyncAgentId(activeId);
        model_ = std::make_unique<ActiveSyncAgentNotifier>();
    }
    void TearDown() override {
        // The base goes first, so widgets that may use the model are gone before it and the
        // settings are.
        AgentsFixture::TearDown();
        model_.reset();
        SettingsManager::resetForTesting();
    }

    QTemporaryDir config_;
    std::unique_ptr<ActiveSyncAgentNotifier> model_;
};

}  // namespace vardelo::sync_settings::testing_support
