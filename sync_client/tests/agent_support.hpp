#pragma once
// A loopback sync agent per test suite, reset before every test, and the tests' gateway
// pointed at it.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "rest/rest.h"
#include "sync_agent_fake.h"
#include "sync_client/sync_mgr.hpp"
#include "test_support.hpp"
#include "vardelo_testing/loopback_suite.hpp"
#include "vardelo_testing/request_errors.hpp"

namespace sync_test {

using vardelo_testing::requestErrorOf;

class AgentTest : public vardelo_testing::LoopbackSuite<fakes::SyncAgentFake> {
  public:
    void SetUp() override {
        LoopbackSuite::SetUp();
        mgr().applyAgentConfig(config());
    }

    static fakes::SyncAgentFake& agent() { return peer(); }
    // The tests' own gateway, made at first use on the test thread.
    static sync_client::SyncMgr& mgr() {
        static sync_client::SyncMgr own;
        return own;
    }
    static sync_client::SyncAgentConfig config() {
        return sync_client::SyncAgentConfig(QStringLiteral("fake"), QStringLiteral("Fake"), agent().baseUrl() + "/");
    }
};

// The value of a future, waiting for it on the event loop.
template <class T>
T await(const rest::Future<T>& future, int timeoutMs = 30000) {
    return future.get(timeoutMs);
}

// The decoded query of a logged request as one text, keys in the order sent.
inline std::string queryText(const fakes::LoggedRequest& r) {
    std::string out;
    for (const auto& [k, v] : r.query) out += (out.empty() ? "" : "&") + k + "=" + v;
    return out;
}

// One operation of the gateway and the request it must send.
struct SentRequest {
    const char* label;
    std::function<void()> call;
    const char* method;
    const char* path;   // as sent
    const char* query;  // decoded, keys in the order sent
    std::optional<json> body;
};

// A call of the operation behind f that waits for its answer.
template <class T>
std::function<void()> run(std::function<rest::Future<T>()> f) {
    return [f]() { await(f()); };
}

// Runs every row alone and checks the one request it sent: method, path, query, body with
// its keys in declaration order, no credentials of any kind, a content type only with a body.
inline void expectEachSendsItsRequest(fakes::SyncAgentFake& agent, const std::vector<SentRequest>& table) {
    for (const auto& row : table) {
        SCOPED_TRACE(row.label);
        agent.clearRequests();
        ASSERT_NO_THROW(row.call());
        const auto requests = agent.requests();
        ASSERT_EQ(requests.size(), 1u);
        const auto& r = requests[0];
        EXPECT_EQ(r.method, row.method);
        EXPECT_EQ(r.path, row.path);
        EXPECT_EQ(queryText(r), row.query);
        EXPECT_FALSE(r.hasHeader("Authorization"));
        EXPECT_FALSE(r.hasHeader("Cookie"));
        if (row.body) {
            EXPECT_EQ(r.header("Content-Type"), "application/json");
            EXPECT_EQ(r.bodyJson(), *row.body);
            EXPECT_EQ(r.bodyJson().dump(), row.body->dump());
        } else {
            EXPECT_FALSE(r.hasHeader("Content-Type")) << *r.header("Content-Type");
            EXPECT_EQ(r.bodySize, 0);
        }
    }
}

}  // namespace sync_test
