// The gateway: agent switching with its time-outs, the connection test of a candidate
// agent, and the transport failures of an agent that cannot be reached.

#include <QtCore/qtestsupport_core.h>

#include "rest/no_answer.h"
#include "agent_support.hpp"
#include "vardelo_testing/loopback_sockets.hpp"

using namespace sync_client;
using namespace sync_test;
using Kind = rest::RequestError::Kind;
using vardelo_testing::StalledListener;
using vardelo_testing::unusedPort;

namespace {

class Gateway : public AgentTest {
  public:
    static void SetUpTestSuite() {
        AgentTest::SetUpTestSuite();
        other_ = std::make_unique<fakes::SyncAgentFake>();
        other_->start();
    }
    static void TearDownTestSuite() {
        other_.reset();
        AgentTest::TearDownTestSuite();
    }
    void SetUp() override {
        AgentTest::SetUp();
        other_->reset();
        other_->seed({{"status", {{"sync_api_service", "running"}, {"sync_agent_service", "not_enabled"},
                                  {"sync_agent_status", "running"}, {"sync_iteration_count", 42},
                                  {"last_update", "2024-06-01T00:00:00Z"}}}});
    }
    static SyncAgentConfig otherConfig() {
        return SyncAgentConfig(QStringLiteral("other"), QStringLiteral("Other"), other_->baseUrl() + "/");
    }
    static const rest::ClientOptions& shared() { return mgr().client().httpClient().options(); }

    inline static std::unique_ptr<fakes::SyncAgentFake> other_;
};

// The agent address of a loopback port.
QString loopbackUrl(int port) { return QStringLiteral("http://127.0.0.1:%1/").arg(port); }

SyncAgentConfig at(const QString& url) { return SyncAgentConfig(QStringLiteral("x"), QStringLiteral("X"), url); }

}  // namespace

TEST_F(Gateway, TwoGatewaysSideBySideShareNoClientNorAgent) {
    EXPECT_EQ(&mgr().client().registry(), &customSerializers());
    EXPECT_FALSE(shared().receiveTimeout.has_value());
    EXPECT_FALSE(shared().sendTimeout.has_value());
    SyncMgr second;
    EXPECT_NE(&second.client().httpClient(), &mgr().client().httpClient());
    second.applyAgentConfig(otherConfig());
    // Each keeps its own agent: the second's address never reaches the first.
    EXPECT_EQ(shared().baseUrl, config().url());
    EXPECT_EQ(second.client().httpClient().options().baseUrl, otherConfig().url());
    EXPECT_EQ(await(second.getSyncStatus())->syncIterationCount(), 42);
    EXPECT_EQ(await(mgr().getSyncStatus())->syncIterationCount(), 0);
    EXPECT_EQ(agent().requests().size(), 1u);
    EXPECT_EQ(other_->requests().size(), 1u);
    // A package operation running at one is no operation of the other (the answer is read
    // on a later turn of the event loop).
    auto running = mgr().installConnectorFromPypi(QStringLiteral("pkg"));
    EXPECT_TRUE(mgr().runningPackageOperation(PackageType::connector, QStringLiteral("pkg")).has_value());
    EXPECT_FALSE(second.runningPackageOperation(PackageType::connector, QStringLiteral("pkg")).has_value());
    running.wait(10000);
}

TEST_F(Gateway, ConnectTimeOutFollowsTheAgentsHost) {
    const std::vector<std::pair<QString, int>> cases = {
        {QStringLiteral("http://127.0.0.1:10410/"), 4000}, {QStringLiteral("http://LocalHost:10410/"), 4000},
        {QStringLiteral("http://[::1]:10410/"), 4000},     {QStringLiteral("http://agent.example:10410/"), 10000},
        {QStringLiteral("http://agent.invalid:10410/"), 10000}};
    for (const auto& [url, ms] : cases) {
        mgr().applyAgentConfig(at(url));
        EXPECT_EQ(shared().baseUrl, url);
        EXPECT_EQ(shared().connectTimeout, rest::Milliseconds(ms)) << url.toStdString();
    }
}

TEST_F(Gateway, RefusedAddressChangesNeitherSetting) {
    mgr().applyAgentConfig(at(QStringLiteral("http://agent.example:10410/")));
    for (const char* bad : {"http://[::1:10410/", "not an address", "/no/host"}) {
        EXPECT_THROW(mgr().applyAgentConfig(at(QString::fromLatin1(bad))), std::invalid_argument) << bad;
        EXPECT_EQ(shared().baseUrl, "http://agent.example:10410/");
        EXPECT_EQ(shared().connectTimeout, rest::Milliseconds(10000));
    }
}

TEST_F(Gateway, EmptyAddressIsAcceptedAndRequestsThenFail) {
    mgr().applyAgentConfig(at(QString()));
    EXPECT_EQ(shared().baseUrl, "");
    EXPECT_EQ(shared().connectTimeout, rest::Milliseconds(10000));
    EXPECT_EQ(requestErrorOf(mgr().getSyncStatus()).kind(), Kind::Unknown);
    mgr().applyAgentConfig(config());
    EXPECT_TRUE(await(mgr().getSyncStatus()).has_value());
}

TEST_F(Gateway, SwitchingAgentsRepointsLaterRequestsOnly) {
    agent().addFault({{"path", "/api/v1/sync/agent/status"}, {"action", "delay"}, {"seconds", 0.5}, {"times", 1}});
    auto before = mgr().getSyncStatus();  // sent to the first agent
    mgr().applyAgentConfig(otherConfig());
    auto after = mgr().getSyncStatus();
    EXPECT_EQ(await(after)->syncIterationCount(), 42);
    EXPECT_EQ(await(before)->syncIterationCount(), 0);
    EXPECT_EQ(agent().requests().size(), 1u);
    EXPECT_EQ(other_->requests().size(), 1u);
}

TEST_F(Gateway, ConnectionTestUsesAClientOfItsOwn) {
    const auto savedChain = mgr().client().httpClient().interceptors().size();
    auto test = SyncMgr::testAgentConnection(otherConfig());
    // Meanwhile the console keeps polling the active agent over the shared client.
    auto poll = mgr().getSyncStatus();
    EXPECT_EQ(await(test)->syncIterationCount(), 42);
    EXPECT_EQ(await(poll)->syncIterationCount(), 0);
    EXPECT_EQ(shared().baseUrl, config().url());
    EXPECT_EQ(shared().connectTimeout, rest::Milliseconds(4000));
    EXPECT_EQ(mgr().client().httpClient().interceptors().size(), savedChain);
    EXPECT_EQ(other_->lastRequest().path, "/api/v1/sync/agent/status");
    EXPECT_EQ(agent().requests().size(), 1u);
    // A candidate that is not there fails the test, not the active agent's polling.
    EXPECT_EQ(requestErrorOf(SyncMgr::testAgentConnection(at(loopbackUrl(unusedPort())))).kind(),
              Kind::ConnectionError);
    EXPECT_TRUE(await(mgr().getSyncStatus()).has_value());
}

TEST_F(Gateway, RefusedConnectionIsAConnectionError) {
    mgr().applyAgentConfig(at(loopbackUrl(unusedPort())));
    const auto error = requestErrorOf(mgr().getSyncItems(1, 0, 5, SyncItemSortKey::id, OrderDirection::asc));
    EXPECT_EQ(error.kind(), Kind::ConnectionError);
    EXPECT_FALSE(error.hasResponse());
}

TEST_F(Gateway, LoopbackAgentThatNeverAcceptsTimesOutAfterFourSeconds) {
    StalledListener stalled;
    mgr().applyAgentConfig(at(loopbackUrl(stalled.port())));
    const auto error = requestErrorOf(mgr().getSyncStatus(), 30000);
    EXPECT_EQ(error.kind(), Kind::ConnectionTimeout);
    EXPECT_EQ(error.message(), "The connection timed out after 4 s");
    EXPECT_EQ(mgr().client().httpClient().options().connectTimeout, rest::Milliseconds(4000));
    // The same wait lets an agent that takes the connection answer.
    mgr().applyAgentConfig(config());
    EXPECT_TRUE(await(mgr().getSyncStatus()).has_value());
}

TEST_F(Gateway, AgentThatAcceptsButNeverAnswersWaitsUntilCancelled) {
    // No read wait, and a hang longer than any wait of the test: once connected, only the
    // token ends the request.
    const auto saved = sync_client::agentWaits();
    sync_client::setAgentWaits({std::nullopt, saved.control, saved.floor});
    agent().addFault({{"path", "/api/v1/sync/agent/status"}, {"action", "hang"}, {"seconds", 120}});
    rest::CancelToken token;
    auto pending = mgr().getSyncStatus(token);
    ASSERT_TRUE(QTest::qWaitFor([] { return agent().requests().size() == 1u; }, 30000));
    // A connect wait of the same length, started later, runs out: had the hung request's own
    // connect wait outlived its connection, it would have ended it before.
    StalledListener stalled;
    EXPECT_EQ(requestErrorOf(SyncMgr::testAgentConnection(at(loopbackUrl(stalled.port())))).kind(),
              Kind::ConnectionTimeout);
    EXPECT_FALSE(pending.isFinished());
    token.cancel();
    EXPECT_EQ(requestErrorOf(pending).kind(), Kind::Cancel);
    sync_client::setAgentWaits(saved);
}

// A read the agent never answers ends at the read wait; an install waits as long as it takes.
TEST_F(Gateway, AReadEndsAtItsWaitAndAnInstallHasNone) {
    const auto saved = sync_client::agentWaits();
    sync_client::setAgentWaits({rest::Milliseconds(700), rest::Milliseconds(700)});
    agent().addFault({{"path", "/api/v1/sync/agent/status"}, {"action", "hang"}, {"seconds", 60}});
    agent().addFault({{"method", "POST"}, {"path", "/api/v1/sync/connectors/install/pypi"}, {"action", "hang"},
                      {"seconds", 60}});
    auto install = mgr().installConnectorFromPypi(QStringLiteral("vd-any"), std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([] { return agent().requests().size() == 1u; }, 30000));
    // The read goes out once the install is sent: its wait starts later and runs as long as a
    // wait on the install would, so that one would have ended the install first.
    auto status = mgr().getSyncStatus();
    EXPECT_EQ(requestErrorOf(status, 60000).kind(), Kind::ReceiveTimeout);
    EXPECT_FALSE(install.isFinished());
    sync_client::setAgentWaits(saved);
    agent().clearFaults();
}

// An agent that drips its answer a byte a second keeps the idle wait alive for ever: the
// read still ends, as too slow, and the next one is answered.
TEST_F(Gateway, AReadDrippingAByteASecondEndsAsTooSlow) {
    const auto saved = sync_client::agentWaits();
    sync_client::setAgentWaits({rest::Milliseconds(2500), rest::Milliseconds(2500),
                                rest::RateFloor{4, rest::Milliseconds(1500)}});
    agent().addFault({{"path", "/api/v1/sync/agent/status"}, {"action", "trickle"}, {"interval", 1.0},
                      {"body", {{"detail", "a slow answer of some length"}}}, {"times", 1}});
    const auto error = requestErrorOf(mgr().getSyncStatus(), 60000);
    EXPECT_EQ(error.kind(), Kind::TooSlow) << error.toString().toStdString();
    EXPECT_EQ(error.message(), "The answer came slower than 4 bytes in 1500 ms");
    EXPECT_EQ(rest::classifyNoAnswer(error), rest::NoAnswer::tooSlow);
    // The next pass is answered.
    const auto next = mgr().getSyncStatus();
    ASSERT_TRUE(next.wait(60000));
    EXPECT_FALSE(next.hasError()) << (next.hasError() ? rest::errorText(next.error()).toStdString() : "");
    sync_client::setAgentWaits(saved);
    agent().clearFaults();
}

// A list that comes steadily over a slow link, for far longer than the read's idle wait, is
// read whole: only silence or a drip ends a read.
TEST_F(Gateway, ASteadyListLongerThanTheReadWaitIsReadWhole) {
    const auto saved = sync_client::agentWaits();
    sync_client::setAgentWaits({rest::Milliseconds(700), rest::Milliseconds(700), rest::kDefaultRateFloor});
    // Some 600 KB of sources at 200 KB a second: about four times the idle wait.
    auto sources = nlohmann::ordered_json::array();
    for (int i = 1; i <= 600; ++i)
        sources.push_back({{"id", i}, {"name", "Source " + std::to_string(i)}, {"connector_identifier", "folder"},
                           {"status", "stopped"}, {"items_total", 0}, {"items_synchronized", 0},
                           {"items_failed", 0}, {"last_update", "2024-05-01T12:00:00.000Z"},
                           {"config_data", {{"path", std::string(1000, 'p')}}}});
    agent().seed({{"sources", sources}});
    agent().addFault({{"path_prefix", "/api/v1/sync/sources"}, {"action", "paced"}, {"rate", 200000}, {"times", 1}});
    const auto answer = mgr().getSyncSources();
    ASSERT_TRUE(answer.wait(120000));
    ASSERT_FALSE(answer.hasError()) << rest::errorText(answer.error()).toStdString();
    EXPECT_EQ(answer.value().size(), 600u);
    agent().reset();
    sync_client::setAgentWaits(saved);
    agent().clearFaults();
}

TEST_F(Gateway, AfterAnswersRefusedAsTooLargeTheNextRequestReachesTheAgent) {
    // Six at once take every connection Qt keeps for the agent's host; each answer is
    // refused, and the connections must come free with it.
    for (const char* action : {"endless", "huge_length"}) {
        agent().addFault({{"path", "/api/v1/sync/agent/status"}, {"action", action}, {"times", 6}});
        std::vector<rest::Future<std::optional<sync_client::SyncStatusReadV1>>> refused;
        for (int i = 0; i < 6; ++i) refused.push_back(mgr().getSyncStatus());
        // Each endless answer is read up to the 16 MB bound: six of them take a while on a loaded
        // machine, so the limit only ends a hang.
        for (auto& f : refused) EXPECT_NE(requestErrorOf(f, 600000).message().indexOf("too large"), -1) << action;
        agent().clearRequests();
        const auto healthy = mgr().getSyncStatus();
        ASSERT_TRUE(healthy.wait(120000)) << action;
        EXPECT_FALSE(healthy.hasError()) << action << ": "
                                         << (healthy.hasError() ? rest::errorText(healthy.error()).toStdString() : "");
        EXPECT_EQ(agent().requests().size(), 1u) << action;
    }
}
