// The gateway's first use, in a process of its own: the HTTP client and the client object
// come with it, the operation groups only when first needed.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "sync_client/sync_mgr.hpp"

using namespace sync_client;

TEST(GatewayFirstUse, MakesNoGroupUntilAnOperationNeedsOne) {
    int argc = 1;
    char name[] = "first_use";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    SyncMgr mgr;
    EXPECT_EQ(mgr.groupsMade(), 0);
    const rest::HttpClient& http = mgr.client().httpClient();
    EXPECT_EQ(http.options().baseUrl, "http://127.0.0.1:10410/");
    EXPECT_EQ(http.options().connectTimeout, rest::Milliseconds(4000));
    // The four of every client, and the per-request waits of the agent.
    EXPECT_EQ(http.interceptors().size(), 5u);
    // Point it at nothing so the one request fails at once, without any network traffic.
    mgr.applyAgentConfig(SyncAgentConfig(QStringLiteral("x"), QStringLiteral("x"), QString()));
    mgr.getSyncStatus().wait(5000);
    EXPECT_EQ(mgr.groupsMade(), 1);
    mgr.getSyncStatus().wait(5000);
    EXPECT_EQ(mgr.groupsMade(), 1);
    mgr.getSyncItem(1).wait(5000);
    EXPECT_EQ(mgr.groupsMade(), 2);
}
