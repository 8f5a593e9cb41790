#pragma once

// The loopback sync agent for the item table, report form and dialog tests: one agent per
// suite, reset before each test, the gateway pointed at it, and item rows made to order.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <cstdio>
#include <string>

#include "sync_agent_fake.h"
#include "sync_client/sync_mgr.hpp"
#include "test_support.h"
#include "ui_common/snack_bar.h"
#include "vardelo_testing/loopback_suite.hpp"

namespace sync_items_test {

using json = nlohmann::ordered_json;

class AgentSuite : public vardelo_testing::LoopbackSuite<fakes::SyncAgentFake> {
public:
    void SetUp() override {
        vardelo::testing::ensureApp();
        LoopbackSuite::SetUp();
        sync_client::SyncMgr::instance().applyAgentConfig(config());
        vardelo::ui::SnackBarManager::instance().dismissAll();
    }
    void TearDown() override {
        vardelo::ui::SnackBarManager::instance().dismissAll();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->inherits("QDialog")) w->deleteLater();
        QApplication::processEvents();
    }
    static fakes::SyncAgentFake& agent() { return peer(); }
    static sync_client::SyncAgentConfig config() {
        return sync_client::SyncAgentConfig(QStringLiteral("fake"), QStringLiteral("Fake"), agent().baseUrl() + "/");
    }
};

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

}  // namespace sync_items_test
