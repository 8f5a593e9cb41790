#pragma once

// The sync console's tests against the loopback sync agent. LoopbackAgentSuite starts and
// drives it: one agent per test suite, started before its first test and ended after its
// last, reset before every test, SyncMgr pointed at it, the settings in a folder of the
// test's own and no snack bar left over. SyncAgentSuite (the page), AgentSuite (the item
// table and the dialogs) and AgentsFixture (the settings dialog, with a second agent serving
// the package catalogues) add what their tests share. Also the rows the agent sends and the
// requests it received.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "prefs_store/storage_service.h"
#include "settings/settings_manager.h"
#include "sync/active_sync_agent_notifier.h"
#include "sync_agent_fake.h"
#include "sync_client/client.hpp"
#include "sync_client/default_packages.hpp"
#include "screens/sync/sync_top_bar/sync_settings/sync_agents_tab.h"
#include "startup/session_wiring.h"
#include "sync_client/sync_mgr.hpp"
#include "test_support.h"
#include "ui_common/clipboard.h"
#include "ui_common/snack_bar.h"
#include "startup/shell_objects.h"
#include "test_program.h"

namespace vardelo::testing {

using json = nlohmann::ordered_json;

// The agent's waits set for one test; the earlier ones are back when it ends, pass or fail.
class AgentWaitsForTest {
public:
    explicit AgentWaitsForTest(const sync_client::AgentWaits& waits) : saved_(sync_client::agentWaits()) {
        sync_client::setAgentWaits(waits);
    }
    ~AgentWaitsForTest() { sync_client::setAgentWaits(saved_); }
    AgentWaitsForTest(const AgentWaitsForTest&) = delete;
    AgentWaitsForTest& operator=(const AgentWaitsForTest&) = delete;

private:
    sync_client::AgentWaits saved_;
};

// A source as the agent sends it.
inline json sourceJson(int id, const std::string& name, const std::string& status = "stopped") {
    return {{"id", id},
            {"name", name},
            {"connector_identifier", "folder"},
            {"status", status},
            {"items_total", 10 * id},
            {"items_synchronized", 5 * id},
            {"items_failed", id - 1},
            {"last_update", "2024-05-01T13:05:09.000Z"},
            {"config_data", json::object()}};
}

inline json statusJson(const std::string& status, int iteration = 7) {
    return {{"sync_api_service", "running"},
            {"sync_agent_service", "running"},
            {"sync_agent_status", status},
            {"sync_iteration_count", iteration},
            {"last_update", "2024-05-01T13:05:09.000Z"}};
}

// n items of the source: "item-0001" and up, a minute apart, statuses in turn.
inline json itemRows(int n, int sourceId = 1, int firstId = 1) {
    static const char* statuses[] = {"synchronized", "pending", "error", "no_mapping", "no_credentials"};
    json items = json::array();
    for (int i = 0; i < n; ++i) {
        char identifier[32];
        std::snprintf(identifier, sizeof identifier, "item-%04d", i + 1);
        char when[40];
        std::snprintf(when, sizeof when, "2024-05-0%dT%02d:%02d:00Z", 1 + i / 1440, (i / 60) % 24, i % 60);
        items.push_back({{"id", firstId + i},
                         {"source_id", sourceId},
                         {"data_identifier", identifier},
                         {"dataset_uuid", "5e7c1a00-0000-4000-8000-" + std::to_string(100000000000LL + i)},
                         {"sync_priority", 0},
                         {"has_priority", i % 7 == 0},
                         {"owner", i % 2 ? json(nullptr) : json("alice")},
                         {"attempts", i % 4},
                         {"status", statuses[i % 5]},
                         {"last_update", when}});
    }
    return items;
}

// The item-list requests the agent received, oldest first.
inline std::vector<fakes::LoggedRequest> itemListRequests(fakes::SyncAgentFake& agent) {
    std::vector<fakes::LoggedRequest> out;
    for (auto& r : agent.requests())
        if (r.method == "GET" && r.path == "/api/v1/sync/items") out.push_back(r);
    return out;
}

// The decoded query of a request as one text, keys in the order sent.
inline std::string queryText(const fakes::LoggedRequest& r) {
    std::string out;
    for (const auto& [k, v] : r.query) out += (out.empty() ? "" : "&") + k + "=" + v;
    return out;
}

class LoopbackAgentSuite : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        ensureApp();
        agent_ = std::make_unique<fakes::SyncAgentFake>();
        agent_->start();
    }
    static void TearDownTestSuite() { agent_.reset(); }

    void SetUp() override {
        ensureApp();
        qRegisterMetaType<ui::SnackTone>();
        qRegisterMetaType<std::chrono::milliseconds>();
        agent_->reset();
        SettingsManager::resetForTesting();
        setEnv("XDG_CONFIG_HOME", settingsDir_.path());
        SettingsManager::init();
        testProgram().services().sync.applyAgentConfig(agentConfig());
        ui::SnackBarManager::instance().dismissAll();
    }
    void TearDown() override {
        ui::SnackBarManager::instance().dismissAll();
        SettingsManager::resetForTesting();
    }

    static fakes::SyncAgentFake& agent() { return *agent_; }

protected:
    // The agent SyncMgr is pointed at before each test.
    virtual sync_client::SyncAgentConfig agentConfig() const {
        return {QStringLiteral("test"), QStringLiteral("Test"), agent().baseUrl() + "/"};
    }

private:
    QTemporaryDir settingsDir_;
    inline static std::unique_ptr<fakes::SyncAgentFake> agent_;
};

// The page, its top bar and source list: other addresses, seeded sources and status, and
// the requests counted.
class SyncAgentSuite : public LoopbackAgentSuite {
public:
    static void pointAt(const QString& url) {
        testProgram().services().sync.applyAgentConfig({"test", "Test", url});
    }
    // A loopback port that nothing listens on.
    static QString closedAddress() { return QStringLiteral("http://127.0.0.1:9/"); }
    static void seedSources(const json& sources) { agent().seed({{"sources", sources}}); }
    static void seedStatus(const std::string& status) { agent().seed({{"status", statusJson(status)}}); }
    static int requestsTo(const std::string& method, const std::string& path) {
        int n = 0;
        for (const auto& r : agent().requests())
            if (r.method == method && r.path == path) ++n;
        return n;
    }
};

// The item table, the report form and the dialogs: the dialogs a test left open go with it.
class AgentSuite : public LoopbackAgentSuite {
public:
    void TearDown() override {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->inherits("QDialog")) w->deleteLater();
        QApplication::processEvents();
        LoopbackAgentSuite::TearDown();
    }
    static sync_client::SyncAgentConfig config() {
        return sync_client::SyncAgentConfig(QStringLiteral("fake"), QStringLiteral("Fake"), agent().baseUrl() + "/");
    }

protected:
    sync_client::SyncAgentConfig agentConfig() const override { return config(); }
};

// The settings dialog's tabs: the agent as the built-in one, a second agent serving the
// package catalogues, a shown window per test and helpers for the dialogs the tabs open.
class AgentsFixture : public LoopbackAgentSuite {
public:
    static void SetUpTestSuite() {
        LoopbackAgentSuite::SetUpTestSuite();
        other_ = std::make_unique<fakes::SyncAgentFake>();
        other_->start();
    }
    static void TearDownTestSuite() {
        other_.reset();
        LoopbackAgentSuite::TearDownTestSuite();
    }

protected:
    void SetUp() override {
        LoopbackAgentSuite::SetUp();
        other_->reset();
        ASSERT_TRUE(sync_client::DefaultPackagesMgr::setCatalogueHost(other_->baseUrl()));
        ui::setClipboard(&clipboard_);
        auto& prefs = testProgram().services().storage;
        prefs.initialize(vardelo::testing::testRoot() + QStringLiteral("/nosql"));
        prefs.clearCurrentUserPrefs();
        prefs.loadUserPrefs(QStringLiteral("SyncSettings::%1").arg(
            QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name())));
        prefs.resetUserPrefs();
        window_ = std::make_unique<QWidget>();
        window_->resize(1200, 900);
        window_->show();
    }
    void TearDown() override {
        closeDialogs();
        window_.reset();
        testProgram().services().storage.clearCurrentUserPrefs();
        ui::setClipboard(nullptr);
        ui::SnackBarManager::instance().dismissAll();
        QTest::qWait(0);
        LoopbackAgentSuite::TearDown();
    }
    sync_client::SyncAgentConfig agentConfig() const override { return activeConfig(); }

    static sync_client::SyncAgentConfig activeConfig() {
        return {QStringLiteral("local"), QStringLiteral("Local"), agent().baseUrl() + "/", true};
    }
    static fakes::SyncAgentFake& catalogueHost() { return *other_; }

    // Serves a catalogue document on the second agent.
    static void serveCatalogue(const char* path, const json& packages) {
        other_->setDocument({{"path", path}, {"json", {{"packages", packages}}}});
    }
    static json packagesLog() { return agent().state()["packages"]; }

    QWidget* window() const { return window_.get(); }

    // The dialog of that object name now open, waiting for it.
    template <class D = QDialog>
    static D* waitForDialog(const char* objectName, int ms = 30000) {
        D* found = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                for (auto* w : QApplication::topLevelWidgets())
                    if (auto* d = qobject_cast<D*>(w); d && d->isVisible() && d->objectName() == objectName) found = d;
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
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(w->isEnabled());
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    }
    // Clicks the entry of the shown menu with that data value.
    static void chooseFromMenu(QMenu* menu, const QString& value) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, 30000));
        for (auto* action : menu->actions()) {
            if (action->data().toString() == value) {
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
                return;
            }
        }
        FAIL() << "no menu entry " << value.toStdString();
    }
    static bool snackShows(const QString& text, ui::SnackTone tone, int ms = 30000) {
        return QTest::qWaitFor(
            [&] {
                return ui::SnackBarManager::instance().visibleTexts().contains(text) &&
                       ui::SnackBarManager::instance().toneOf(text) == tone;
            },
            ms);
    }
    static void closeDialogs() {
        for (auto* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) d->reject();
        QTest::qWait(0);
    }

    ui::RecordingClipboard clipboard_;
    std::unique_ptr<QWidget> window_;

private:
    inline static std::unique_ptr<fakes::SyncAgentFake> other_;
};

// Settings of the test's own holding these agents, the one named active, and the
// active-agent model over them.
class SavedAgentsFixture : public AgentsFixture {
protected:
    void useAgents(const std::vector<sync_client::SyncAgentConfig>& agents, const QString& activeId) {
        SettingsManager::resetForTesting();
        vardelo::testing::setEnv("XDG_CONFIG_HOME", config_.path());
        SettingsManager::init();
        SettingsManager::setSyncAgents(agents);
        SettingsManager::setActiveSyncAgentId(activeId);
        model_ = std::make_unique<ActiveSyncAgentNotifier>(testProgram().services().sync);
    }
    void TearDown() override {
        AgentsFixture::TearDown();
        model_.reset();
        SettingsManager::resetForTesting();
    }

    // Makes the agent active by a click on its row's radio in the Sync Agents tab, once laid out.
    void chooseAgentByItsRow(sync_settings::SyncAgentsTab* agents, const QString& id) {
        ASSERT_NE(agents, nullptr);
        sync_settings::AgentRow* row = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                for (auto* r : agents->rows())
                    if (r->agent().id() == id && r->radio()->height() > 0) row = r;
                return row != nullptr;
            },
            30000));
        click(row->radio());
        ASSERT_TRUE(QTest::qWaitFor([&] { return model_->activeAgentId() == id; }, 30000));
    }

    QTemporaryDir config_;
    std::unique_ptr<ActiveSyncAgentNotifier> model_;
};

}  // namespace vardelo::testing
