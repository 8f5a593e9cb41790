/*
 * Builds the JSON records a sync agent serves and the fixture that runs tests against a fake one.
 * A test seeds records into the fake, lets the code under test reach it through SyncMgr, then
 * counts the logged requests. The fake is static and outlives single tests, so seeding belongs
 * after SetUp, which resets it.
 */
#pragma once

// One loopback sync agent per test suite, reset before every test, with SyncMgr pointed
// at it, the settings in a folder of the test's own and no snack bar left over.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <nlohmann/json.hpp>

#include "settings/settings_manager.h"
#include "sync_agent_fake.h"
#include "sync_client/sync_mgr.hpp"
#include "test_support.h"
#include "ui_common/snack_bar.h"

namespace vardelo::testing {

using json = nlohmann::ordered_json;

// A source as the agent sends it.
inline json sourceJson(int id, const std::string& name, const std::string& status = "stopped") {
    // The counts follow from the id, so sources differ: id 3 gives 30 items, 15 synchronized and 2
    // failed, while id 1 has no failures.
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

// Both services read "running" whatever the status argument; only the agent's own status and the
// iteration vary.
inline json statusJson(const std::string& status, int iteration = 7) {
    return {{"sync_api_service", "running"},
            {"sync_agent_service", "running"},
            {"sync_agent_status", status},
            {"sync_iteration_count", iteration},
            {"last_update", "2024-05-01T13:05:09.000Z"}};
}

class SyncAgentSuite : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        agent_ = std::make_unique<fakes::SyncAgentFake>();
        agent_->start();
    }
    static void TearDownTestSuite() { agent_.reset(); }

    void SetUp() override {
        ensureApp();
        qRegisterMetaType<ui::SnackTone>();
        // QSignalSpy keeps signal arguments as QVariants, so the tone and duration of a message
        // need registered types.
        qRegisterMetaType<std::chrono::milliseconds>();
        agent_->reset();
        SettingsManager::resetForTesting();
        // Must precede init, so that the settings are looked up in this folder.
        setEnv("XDG_CONFIG_HOME", settingsDir_.path());
        SettingsManager::init();
        // SyncMgr is a singleton: without this, an address set by an earlier test would carry
        // over.
        pointAt(agent_->baseUrl() + "/");
        ui::SnackBarManager::instance().dismissAll();
    }
    void TearDown() override {
        ui::SnackBarManager::instance().dismissAll();
        SettingsManager::resetForTesting();
    }

    static fakes::SyncAgentFake& agent() { return *agent_; }
    static void pointAt(const QString& url) {
        sync_client::SyncMgr::instance().applyAgentConfig({"test", "Test", url});
    }
    // A loopback port that nothing listens on.
    static QString closedAddress() { return QStringLiteral("http://127.0.0.1:9/"); }
    static void seedSources(const json& sources) { agent_->seed({{"sources", sources}}); }
    static void seedStatus(const std::string& status) { agent_->seed({{"status", statusJson(status)}}); }
    // Counts exact path matches since the log was last cleared; "/sources/3" does not count for
    // "/sources".
    static int requestsTo(const std::string& method, const std::string& path) {
        int n = 0;
        for (const auto& r : agent_->requests())
            if (r.method == method && r.path == path) ++n;
        return n;
    }

private:
    // GoogleTest builds a new fixture object per test, so each gets an empty folder, deleted after
    // TearDown.
    QTemporaryDir settingsDir_;
    inline static std::unique_ptr<fakes::SyncAgentFake> agent_;
};

}  // namespace vardelo::testing
