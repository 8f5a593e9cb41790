#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QLabel>

#include <csignal>
#include <signal.h>

#include "gateway/gateway_views.h"
#include "core/futures.h"
#include "session/session_end.h"
#include "models/dataset_db.h"
#include "models/opened_datasets.h"
#include "screens/home/browser_app.h"
#include "screens/links/app_links_widget.h"
#include "screens/sign_in/login_page.h"
#include "models/query_selection.h"
#include "rest/request_error.h"
#include "session_test_support.h"
#include "startup/session_wiring.h"
#include "vardelo_testing/stopped_process.hpp"
#include "test_program.h"

namespace vardelo::testing {
namespace {

using Json = nlohmann::ordered_json;

const QString kDataset2 = "5e7c1a00-0000-4000-8000-000000000102";

class Recovery : public SessionTest {
protected:
    void TearDown() override {
        if (stopped_) ::kill(static_cast<pid_t>(server->processId()), SIGCONT);
        SessionTest::TearDown();
    }
    void stall() {
        ASSERT_GT(server->processId(), 0);
        stopped_ = true;
        ASSERT_TRUE(vardelo_testing::stopProcess(static_cast<pid_t>(server->processId())));
    }
    void resume() {
        vardelo_testing::resumeProcess(static_cast<pid_t>(server->processId()));
        stopped_ = false;
    }
    // Short waits, so the test stalls the server past every one of them within seconds.
    void shortenTimeOuts() {
        rest::ClientOptions& o = client_->authHttpClient()->options();
        o.connectTimeout = rest::Milliseconds(600);
        o.receiveTimeout = rest::Milliseconds(800);
        o.answerDeadline = rest::Milliseconds(1500);
        client_->timings().refreshTimeout = std::chrono::milliseconds(700);
    }
    bool stopped_ = false;
};

// The session ends without the user: the login page says why, and the open tabs come back
// with the same user's next sign-in.
class LostSession : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        testProgram().sessionEnd().forget();
        signInWithIssuedToken(3600);
        await(client_->getUserMe());
    }
    void TearDown() override {
        testProgram().sessionEnd().forget();
        SessionTest::TearDown();
    }
    // The merged record of a dataset as the server has it now.
    rest::Future<DatasetDBPtr> lookup(std::string uuid) {
        const auto dataset = co_await gateway().getDataset(QString::fromStdString(uuid));
        co_return dataset ? remoteDatasetView(*dataset) : nullptr;
    }
    // A home page's tabs: the two datasets, the second one current.
    std::unique_ptr<OpenedDatasetsScope> homeWithTabs() {
        auto home = std::make_unique<OpenedDatasetsScope>(testProgram().sessionEnd());
        for (const QString& uuid : {kDataset1, kDataset2})
            home->notifier().addNewDataset(home->notifier().makeOpenedDataset(await(lookup(uuid.toStdString()))));
        return home;
    }
    bool signedOutToLogin() {
        return waitUntil([&] { return navigator_.routes.contains(kRouteLogin) && !client_->tokens().accessToken; });
    }
    QString noticeOfNewLoginPage() {
        LoginPage page(SignInContext{testProgram().services().session});
        return page.sessionNotice() ? page.sessionNotice()->text() : QString();
    }
};

template <class T>
bool failedWithin(const rest::Future<T>& f, int ms) {
    if (!waitUntil([&] { return f.isFinished(); }, ms)) return false;
    return f.hasError();
}

TEST_F(Recovery, AfterTheServerStalledPastEveryTimeOutTheSessionTalksToItAgain) {
    signInWithIssuedToken(3600);
    shortenTimeOuts();
    testProgram().selection().updateScope(kPhysics);
    ASSERT_FALSE(await(gateway().getMeasurementsList(std::nullopt, 20, 0)).empty());

    stall();
    // What the screens send meanwhile: pages, polls, the user, a new sign-in.
    std::vector<rest::Future<std::vector<std::shared_ptr<DatasetDB>>>> lists;
    std::vector<rest::Future<kaplet_client::UserReadV3>> users;
    for (int i = 0; i < 12; ++i) lists.push_back(gateway().getMeasurementsList(std::nullopt, 20, i * 20));
    for (int i = 0; i < 4; ++i) users.push_back(client_->getUserMe());
    rest::Future<rest::Unit> login = client_->login("alice-pass", "alice");
    for (auto& f : lists) EXPECT_TRUE(failedWithin(f, 20000));
    for (auto& f : users) EXPECT_TRUE(failedWithin(f, 20000));
    EXPECT_TRUE(failedWithin(login, 20000));
    // Past the answer deadline too, then some more requests that time out.
    spin(1600);
    rest::Future<kaplet_client::UserReadV3> late = client_->getUserMe();
    EXPECT_TRUE(failedWithin(late, 20000));
    resume();
    // The server first works off the connections that queued up while it stood still (each
    // abandoned answer closes its own, and a new one may wait for a place in the server's
    // backlog); the short connect time-out above is not what is tested here.
    client_->authHttpClient()->options().connectTimeout = rest::Milliseconds(4000);

    for (int i = 0; i < 3; ++i) {
        std::vector<std::shared_ptr<DatasetDB>> page;
        EXPECT_NO_THROW(page = await(gateway().getMeasurementsList(std::nullopt, 20, 0), 30000)) << "list " << i;
        EXPECT_FALSE(page.empty());
    }
    server->clearRequests();
    EXPECT_NO_THROW(await(client_->login("alice-pass", "alice"), 30000));
    EXPECT_EQ(requestsTo("POST", "/api/v3/token").size(), 1u);
    ASSERT_TRUE(client_->currentUser().has_value());
    EXPECT_EQ(client_->currentUser()->sub(), "alice");
}

TEST_F(LostSession, ARefusedRefreshSaysWhyAndBringsTheTabsBack) {
    auto home = homeWithTabs();
    server->addFault({{"method", "POST"}, {"path", "/api/v3/token"}, {"action", "status"}, {"status", 400}});
    client_->tokens().expiresAt = QDateTime::currentDateTime().addSecs(-10);
    testProgram().selection().updateScope(kPhysics);
    EXPECT_THROW(await(gateway().getMeasurementsList(std::nullopt, 20, 0)), rest::RequestError);
    ASSERT_TRUE(signedOutToLogin());
    home.reset();  // the home route goes with the sign-out

    EXPECT_EQ(noticeOfNewLoginPage(), "Your session has ended; please sign in again.");
    EXPECT_EQ(noticeOfNewLoginPage(), QString()) << "said once";

    server->clearFaults();
    await(client_->login("alice-pass", "alice"));
    const auto kept = testProgram().sessionEnd().takeTabsFor(client_->currentUser()->sub());
    ASSERT_TRUE(kept.has_value());
    auto again = std::make_unique<OpenedDatasetsScope>(testProgram().sessionEnd());
    AppLinksModel::Deps deps;
    deps.lookup = [this](std::string uuid) { return lookup(std::move(uuid)); };
    QStringList dialogs;
    deps.showNoDatasetDialog = [&dialogs](const QString& m) { dialogs.append(m); };
    AppLinksModel links([&again] { return &again->notifier(); }, deps);
    await(links.reopenTabs(kept->uuids, kept->current));
    EXPECT_EQ(again->notifier().getUUIDS(), (QStringList{kDataset1, kDataset2}));
    ASSERT_TRUE(again->notifier().currentViewDataset());
    EXPECT_EQ(again->notifier().currentViewDataset()->uuid(), kDataset2);
    EXPECT_TRUE(dialogs.isEmpty());
}

TEST_F(LostSession, AServerThatForgotEveryTokenEndsTheSessionWithTheNotice) {
    auto home = homeWithTabs();
    server->reset();  // every access and refresh token forgotten
    EXPECT_THROW(await(client_->getUserMe()), std::exception);
    ASSERT_TRUE(signedOutToLogin());
    home.reset();
    EXPECT_TRUE(testProgram().sessionEnd().hasNotice());
    EXPECT_FALSE(log_.contains("alice-pass"));
    // Another user signing in next does not get alice's tabs.
    EXPECT_FALSE(testProgram().sessionEnd().takeTabsFor(std::string("bob")).has_value());
    EXPECT_FALSE(testProgram().sessionEnd().takeTabsFor(std::string("alice")).has_value());
}

TEST_F(LostSession, ASignOutTheUserAskedForSaysNothingAndKeepsNoTabs) {
    auto home = homeWithTabs();
    await(client_->logOut());
    home.reset();
    EXPECT_FALSE(testProgram().sessionEnd().hasNotice());
    EXPECT_EQ(noticeOfNewLoginPage(), QString());
    EXPECT_FALSE(testProgram().sessionEnd().takeTabsFor(std::string("alice")).has_value());
}

TEST_F(LostSession, AShortLivedTokenIsAcceptedAtSignInAndRefreshedHalfway) {
    server->setConfig({{"access_lifetime", 60}});
    await(client_->logOut());
    navigator_.routes.clear();
    server->clearRequests();
    await(client_->login("alice-pass", "alice"));
    ASSERT_TRUE(client_->currentUser().has_value());
    EXPECT_FALSE(ApiClientTestAccess::isTokenExpired(*client_));
    testProgram().selection().updateScope(kPhysics);
    EXPECT_FALSE(await(gateway().getMeasurementsList(std::nullopt, 20, 0)).empty());
    EXPECT_EQ(requestsTo("POST", "/api/v3/token").size(), 1u) << "no refresh right after the sign-in";
    EXPECT_TRUE(client_->tokens().accessToken.has_value());

    // 31 s later (past half of its 60 s) the next request refreshes first.
    const QString first = *client_->tokens().accessToken;
    client_->tokens().expiresAt = client_->tokens().expiresAt->addSecs(-31);
    EXPECT_TRUE(ApiClientTestAccess::isTokenExpired(*client_));
    EXPECT_FALSE(await(gateway().getMeasurementsList(std::nullopt, 20, 0)).empty());
    EXPECT_EQ(requestsTo("POST", "/api/v3/token").size(), 2u);
    EXPECT_NE(*client_->tokens().accessToken, first);
    EXPECT_FALSE(testProgram().sessionEnd().hasNotice());
    EXPECT_FALSE(navigator_.routes.contains(kRouteLogin));
}

TEST_F(Recovery, AnAnswerOfOneBytePerSecondFailsByItsDeadline) {
    signInWithIssuedToken(3600);
    testProgram().selection().updateScope(kPhysics);
    rest::ClientOptions& o = client_->authHttpClient()->options();
    o.receiveTimeout = rest::Milliseconds(5000);  // never reached: a byte comes every second
    o.answerDeadline = rest::Milliseconds(2500);
    // 25 bytes at one a second: the idle time-out never fires.
    server->addFault({{"method", "POST"}, {"path", "/api/v2/datasets/search/"}, {"action", "trickle"},
                      {"interval", 1.0}, {"body", {{"detail", "slow answer"}}}, {"times", 1}});
    rest::Future<std::vector<std::shared_ptr<DatasetDB>>> slow = gateway().getMeasurementsList(std::nullopt, 20, 0);
    ASSERT_TRUE(waitUntil([&] { return slow.isFinished(); }, 30000));
    ASSERT_TRUE(slow.hasError());
    try {
        std::rethrow_exception(slow.error());
    } catch (const rest::RequestError& e) {
        EXPECT_EQ(e.kind(), rest::RequestError::Kind::AnswerDeadline);
        EXPECT_TRUE(e.message().contains("did not complete within")) << e.message().toStdString();
    }
    // The next search is answered.
    EXPECT_NO_THROW(await(gateway().getMeasurementsList(std::nullopt, 20, 0), 30000));
    // The deadline is the whole answer's, not cut early: an answer of two bytes a second
    // apart comes whole within it.
    server->addFault({{"method", "POST"}, {"path", "/api/v2/datasets/search/"}, {"action", "trickle"},
                      {"interval", 1.0}, {"body", nlohmann::json::array()}, {"times", 1}});
    EXPECT_TRUE(await(gateway().getMeasurementsList(std::nullopt, 20, 0), 30000).empty());
}

TEST_F(Recovery, NoNewerDatasetsAreAskedForPastTheLastWritableTime) {
    signInWithIssuedToken(3600);
    testProgram().selection().updateScope(kPhysics);
    server->clearRequests();
    // Just after a dataset collected at the last millisecond of 9999.
    const QDateTime past = QDateTime(QDate(10000, 1, 1), QTime(0, 0), Qt::UTC);
    EXPECT_TRUE(await(gateway().getMeasurementsList(past)).empty());
    EXPECT_TRUE(requestsTo("POST", "/api/v2/datasets/search/").empty());
    // The last writable instant itself still goes out, in the wire form.
    const QDateTime last = QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999), Qt::UTC);
    EXPECT_NO_THROW(await(gateway().getMeasurementsList(last)));
    const auto searches = requestsTo("POST", "/api/v2/datasets/search/");
    ASSERT_EQ(searches.size(), 1u);
    EXPECT_EQ(searches[0].bodyJson()["start_date"], "9999-12-31T23:59:59.999Z");
    // Without a scope the call fails as before.
    testProgram().selection().resetAll();
    EXPECT_THROW(await(gateway().getMeasurementsList(past)), SessionStateError);
}

}  // namespace
}  // namespace vardelo::testing
