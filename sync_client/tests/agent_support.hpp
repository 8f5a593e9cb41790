#pragma once
// A loopback sync agent per test suite, reset before every test, and the gateway
// pointed at it.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "rest/rest.h"
#include "sync_agent_fake.h"
#include "sync_client/sync_mgr.hpp"
#include "test_support.hpp"

namespace sync_test {

class AgentTest : public ::testing::Test {
  public:
    static void SetUpTestSuite() {
        agent_ = std::make_unique<fakes::SyncAgentFake>();
        agent_->start();
    }
    static void TearDownTestSuite() { agent_.reset(); }
    void SetUp() override {
        agent_->reset();
        sync_client::SyncMgr::instance().applyAgentConfig(config());
    }

    static fakes::SyncAgentFake& agent() { return *agent_; }
    static sync_client::SyncMgr& mgr() { return sync_client::SyncMgr::instance(); }
    static sync_client::SyncAgentConfig config() {
        return sync_client::SyncAgentConfig(QStringLiteral("fake"), QStringLiteral("Fake"), agent_->baseUrl() + "/");
    }

    inline static std::unique_ptr<fakes::SyncAgentFake> agent_;
};

// The value of a future, waiting for it on the event loop.
template <class T>
T await(const rest::Future<T>& future, int timeoutMs = 10000) {
    return future.get(timeoutMs);
}

// The RequestError a future failed with; throws when it finished otherwise.
template <class T>
rest::RequestError requestErrorOf(const rest::Future<T>& future, int timeoutMs = 10000) {
    if (!future.wait(timeoutMs)) throw std::runtime_error("the request did not finish in time");
    auto error = rest::asRequestError(future.error());
    if (!error)
        throw std::runtime_error(future.hasError() ? "failed with another error: " + rest::errorText(future.error()).toStdString()
                                                   : "the request succeeded");
    return *error;
}

// The decoded query of a logged request as one text, keys in the order sent.
inline std::string queryText(const fakes::LoggedRequest& r) {
    std::string out;
    for (const auto& [k, v] : r.query) out += (out.empty() ? "" : "&") + k + "=" + v;
    return out;
}

}  // namespace sync_test
