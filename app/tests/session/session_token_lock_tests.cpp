// The token lock shared with the other local programs, as the program itself waits for it:
// another process holding it while the access token ends, two programs' objects on one
// database whose tokens end at once, and tokens that last less than the refresh margin.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QDir>
#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <iostream>

#include <memory>
#include <string>

#include "core/routes.h"
#include "own_program.h"
#include "session_test_support.h"

namespace vardelo::testing::token_lock {

using Json = nlohmann::ordered_json;

// Another local program: a Python sqlite3 process that holds "BEGIN IMMEDIATE" on the lock
// file for `seconds`, then (when given a token text) stores it in the sign-in row, and
// commits.
class LockHolder {
public:
    LockHolder(const QString& lockPath, double seconds, const QString& dbPath = {}, const std::string& token = {}) {
        static const QString script = QStringLiteral(R"(
import sqlite3, sys, time
lock = sqlite3.connect(sys.argv[1], isolation_level=None)
lock.execute("BEGIN IMMEDIATE")
print("held", flush=True)
time.sleep(float(sys.argv[2]))
if len(sys.argv) > 4:
    db = sqlite3.connect(sys.argv[3], timeout=30)
    db.execute("UPDATE user_settings SET token = ? WHERE id = 1", (sys.argv[4],))
    db.commit()
    db.close()
lock.execute("COMMIT")
print("released", flush=True)
)");
        QStringList args{QStringLiteral("-c"), script, lockPath, QString::number(seconds)};
        if (!token.empty()) args << dbPath << QString::fromStdString(token);
        process_.start(QStringLiteral("/usr/bin/python3"), args);
    }
    ~LockHolder() {
        if (process_.state() != QProcess::NotRunning && !process_.waitForFinished(30000)) process_.kill();
        process_.waitForFinished(5000);
    }
    // Waits until the other process holds the lock.
    bool waitHeld() {
        while (!output_.contains("held")) {
            if (!process_.waitForReadyRead(30000)) return false;
            output_ += process_.readAllStandardOutput();
        }
        return true;
    }
    bool released() {
        output_ += process_.readAllStandardOutput();
        return output_.contains("released");
    }
    QString errors() { return QString::fromUtf8(process_.readAllStandardError()); }

private:
    QProcess process_;
    QByteArray output_;
};

class TokenLockShared : public SessionTest {
protected:
    // A session with the product's lock waits and its own pause after a busy lock.
    ApiClient& makeProgramSession() {
        timings_ = SessionTimings{};
        timings_.refreshTimeout = std::chrono::milliseconds(60000);
        ApiClientDeps d = deps();
        d.lockRetryPause = nullptr;
        if (client_) spin(20);
        gateway_.reset();
        client_ = std::make_unique<ApiClient>(std::move(d));
        return *client_;
    }
    std::string held() const { return client_->tokens().accessToken->toStdString(); }
    QString dbPath() const { return dir_.path() + QStringLiteral("/kaplet_db.sql"); }
    QString lockPath() { return QString::fromStdString(dao().lockDbPath()); }
};

// Whether a log tells of a sign-out.
bool toldSignOut(const RecordingLog& log) {
    return log.contains("logging out") || log.contains("Logging out") || log.contains("signing out");
}

TEST_F(TokenLockShared, AnotherProgramHoldsTheLockForFourSecondsWhileTheTokenEnds) {
    struct Case {
        const char* name;
        bool endedByServer;  // else: it counts as expired here while the server still takes it
        bool otherStoresAToken;
    };
    const Case cases[] = {
        {"expired here, the other stores nothing", false, false},
        {"ended by the server (a 401), the other stores nothing", true, false},
        {"ended by the server (a 401), the other stores its token", true, true},
        {"expired here, the other stores its token", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeProgramSession();
        const std::string before = signInWithIssuedToken(c.endedByServer ? 3600 : -5)["access_token"];
        if (c.endedByServer) server->expireTokens(std::string("alice"));
        server->clearRequests();
        log_.clear();
        navigator_.routes.clear();
        std::string stored;
        std::string storedText;
        if (c.otherStoresAToken) {
            const Json other = server->issueToken("alice", 3600);
            stored = other["access_token"].get<std::string>();
            storedText = Json{{"access_token", other["access_token"]},
                              {"refresh_token", other["refresh_token"]},
                              {"expires_at", other["expires_at"].get<double>()}}
                             .dump();
        }
        LockHolder other(lockPath(), 4.0, dbPath(), storedText);
        ASSERT_TRUE(other.waitHeld()) << other.errors().toStdString();

        const auto me = client_->getUserMe();
        ASSERT_TRUE(me.wait(60000));
        ASSERT_FALSE(me.hasError()) << rest::errorText(me.error()).toStdString() << "\n"
                                    << log_.allMessages().join("\n").toStdString();
        EXPECT_EQ(me.get().sub(), "alice");
        EXPECT_TRUE(other.released()) << "the program went on only once the other let go";
        EXPECT_TRUE(log_.contains("Token lock contention, attempt 1/45"));
        EXPECT_FALSE(log_.contains("gave up"));
        EXPECT_FALSE(toldSignOut(log_)) << log_.allMessages().join("\n").toStdString();
        EXPECT_TRUE(navigator_.routes.isEmpty());
        ASSERT_TRUE(client_->tokens().accessToken.has_value());
        EXPECT_NE(held(), before);
        ASSERT_TRUE(row()->token.has_value());
        EXPECT_EQ(Json::parse(*row()->token)["access_token"], held());
        if (c.otherStoresAToken) {
            EXPECT_EQ(held(), stored) << "the other program's token is taken over";
            EXPECT_TRUE(requestsTo("POST", "/api/v3/token").empty());
        } else {
            EXPECT_EQ(requestsTo("POST", "/api/v3/token").size(), 1u) << "it refreshes itself once the lock is free";
        }
        EXPECT_EQ(bearerOf(requestsTo("GET", "/api/v3/me").back()), held());

        // The next request goes out with that token and is answered.
        EXPECT_FALSE(await(gateway().getUsersV3()).empty());
        EXPECT_EQ(bearerOf(requestsTo("GET", "/api/v3/users").at(0)), held());
        EXPECT_FALSE(toldSignOut(log_));
    }
}

TEST_F(TokenLockShared, ARefreshThatFailsOnThisComputerKeepsTheSessionAfterA401) {
    // The lock file cannot be opened (a folder is in its place): the refresh fails, which is
    // no refusal of the server.
    makeProgramSession();
    ASSERT_TRUE(QDir().mkpath(lockPath()));
    const std::string before = signInWithIssuedToken(3600)["access_token"];
    server->expireTokens(std::string("alice"));
    navigator_.routes.clear();
    const auto me = client_->getUserMe();
    ASSERT_TRUE(me.wait(30000));
    EXPECT_TRUE(me.hasError());
    EXPECT_TRUE(log_.contains("Token refresh failed after 401, keeping the session: "));
    spin(100);
    EXPECT_TRUE(navigator_.routes.isEmpty());
    EXPECT_EQ(held(), before);
    EXPECT_TRUE(row()->token.has_value());
    EXPECT_FALSE(testProgram().sessionEnd().hasNotice());

    // Once the lock can be taken again, the next request refreshes and is answered.
    ASSERT_TRUE(QDir(lockPath()).removeRecursively());
    EXPECT_EQ(await(client_->getUserMe()).sub(), "alice");
    EXPECT_NE(held(), before);
}

// Two programs' objects on one database, each with its own connection, as two copies of the
// program are; each is made as the start-up makes it (no pause or loading of a test).
class TwoCopies : public TokenLockShared {
protected:
    void SetUp() override {
        TokenLockShared::SetUp();
        ASSERT_TRUE(shared_.isValid());
        a_ = std::make_unique<OwnProgram>(shared_.path());
        b_ = std::make_unique<OwnProgram>(shared_.path());
        (*a_)->session().updateKapletUrl(server->baseUrl());
        (*b_)->session().updateKapletUrl(server->baseUrl());
    }
    void TearDown() override {
        b_.reset();
        a_.reset();
        TokenLockShared::TearDown();
    }
    void signInBoth() {
        await((*a_)->session().login("alice-pass", "alice"));
        ASSERT_TRUE(await((*b_)->session().checkIfLoggedIn()));
    }
    // Both ask for the user at once; both answers must come.
    void bothAsk(const char* when) {
        const auto fromA = (*a_)->session().getUserMe();
        const auto fromB = (*b_)->session().getUserMe();
        ASSERT_TRUE(fromA.wait(60000));
        ASSERT_TRUE(fromB.wait(60000));
        ASSERT_FALSE(fromA.hasError()) << when << ": " << rest::errorText(fromA.error()).toStdString() << "\n"
                                       << a_->log.allMessages().join("\n").toStdString();
        ASSERT_FALSE(fromB.hasError()) << when << ": " << rest::errorText(fromB.error()).toStdString() << "\n"
                                       << b_->log.allMessages().join("\n").toStdString();
    }
    void expectBothSignedIn() {
        for (OwnProgram* p : {a_.get(), b_.get()}) {
            EXPECT_TRUE((*p)->session().tokens().accessToken.has_value());
            EXPECT_FALSE(p->navigator.routes.contains(kRouteLogin));
            EXPECT_FALSE(toldSignOut(p->log)) << p->log.allMessages().join("\n").toStdString();
        }
        const auto shared = (*a_)->localDb().userSettingsDao().readUserSettings().get();
        ASSERT_TRUE(shared && shared->token);
    }

    QTemporaryDir shared_;
    std::unique_ptr<OwnProgram> a_;
    std::unique_ptr<OwnProgram> b_;
};

TEST_F(TwoCopies, BothStaySignedInWhenTheServerEndsTheirTokensAtOnce) {
    signInBoth();
    for (int round = 1; round <= 10; ++round) {
        SCOPED_TRACE(round);
        server->expireTokens();
        server->clearRequests();
        bothAsk("round");
        expectBothSignedIn();
        // One of them refreshes; the other takes its token over.
        EXPECT_EQ(requestsTo("POST", "/api/v3/token").size(), 1u);
        EXPECT_EQ((*a_)->session().tokens().accessToken, (*b_)->session().tokens().accessToken);
        if (HasFatalFailure()) return;
    }
}

TEST_F(TwoCopies, TokensShorterThanTheMarginAreRefreshedOncePerHalfLifetime) {
    server->setConfig({{"access_lifetime", 90}});
    signInBoth();
    // B read a token whose lifetime it could not know yet: it may refresh it once.
    ASSERT_LE(requestsTo("POST", "/api/v3/token").size(), 2u);
    server->clearRequests();
    for (int round = 1; round <= 20; ++round) {
        // Past the spacing of the row's re-reads: each takes over what the other stored.
        if (round == 11) spin(1100);
        bothAsk("fresh token");
    }
    EXPECT_TRUE(requestsTo("POST", "/api/v3/token").empty()) << "a fresh 90 s token is not refreshed again";

    // Half its lifetime later, for both at once: one refresh, which the other takes over.
    for (int share = 1; share <= 3; ++share) {
        SCOPED_TRACE(share);
        server->clearRequests();
        for (OwnProgram* p : {a_.get(), b_.get()}) {
            StoredTokens& tokens = (*p)->session().tokens();
            tokens.expiresAt = QDateTime::currentDateTime().addSecs(44);
        }
        for (int round = 1; round <= 10; ++round) bothAsk("after half the lifetime");
        EXPECT_EQ(requestsTo("POST", "/api/v3/token").size(), 1u);
        expectBothSignedIn();
    }
    // One line tells of the short lifetime in each program, not one per check.
    EXPECT_EQ(a_->log.count("Access tokens of this server last "), 1);
    EXPECT_LE(b_->log.count("Access tokens of this server last "), 1);
    EXPECT_TRUE(a_->log.contains("Access tokens of this server last 89 s") ||
                a_->log.contains("Access tokens of this server last 90 s"));
}

// A token taken over with little time left tells only that the server's tokens last at least
// that long: a fresh one taken over later brings back the whole margin.
TEST_F(TwoCopies, ATokenTakenOverLateDoesNotShortenTheMarginOfTheNextOnes) {
    signInBoth();
    ApiClient& b = (*b_)->session();
    const QString sql = QString::fromStdString((*a_)->localDb().userSettingsDao().lockDbPath());
    const QString db = shared_.path() + QStringLiteral("/sql/kaplet_db.sql");
    // Another program stores a token, B takes it over with its next request.
    auto storeAndTakeOver = [&](int secondsLeft) {
        const Json issued = server->issueToken("alice", secondsLeft);
        const std::string text = Json{{"access_token", issued["access_token"]},
                                      {"refresh_token", issued["refresh_token"]},
                                      {"expires_at", issued["expires_at"].get<double>()}}
                                     .dump();
        {
            LockHolder other(sql, 0.1, db, text);
            ASSERT_TRUE(other.waitHeld()) << other.errors().toStdString();
        }
        spin(1100);
        const auto me = b.getUserMe();
        ASSERT_TRUE(me.wait(60000));
        ASSERT_FALSE(me.hasError()) << rest::errorText(me.error()).toStdString();
        ASSERT_EQ(b.tokens().accessToken->toStdString(), issued["access_token"].get<std::string>());
    };
    // Stored by the other program long ago: 100 s of its hour are left.
    storeAndTakeOver(100);
    // Just stored: a whole hour.
    storeAndTakeOver(3600);
    if (HasFatalFailure()) return;
    // 100 s before its end this one is due, as every token of an hour is 120 s before.
    server->clearRequests();
    b.tokens().expiresAt = QDateTime::currentDateTime().addSecs(100);
    const auto me = b.getUserMe();
    ASSERT_TRUE(me.wait(60000));
    ASSERT_FALSE(me.hasError()) << rest::errorText(me.error()).toStdString();
    EXPECT_EQ(requestsTo("POST", "/api/v3/token").size(), 1u) << b_->log.allMessages().join("\n").toStdString();
    expectBothSignedIn();
}

// The second copy of the program for TwoProcesses: run by that test as a process of its
// own (the same test program, this test alone). It signs in from the shared database as a
// start of the program does, then answers each "ask" on its input with one request of its
// session, and "quit" ends it.
TEST(TokenLockPeer, DISABLED_SecondCopy) {
    const QString dir = qEnvironmentVariable("VARDELO_PEER_DIR");
    const QString server = qEnvironmentVariable("VARDELO_PEER_SERVER");
    if (dir.isEmpty() || server.isEmpty()) GTEST_SKIP() << "run by TwoProcesses";
    ensureApp();
    OwnProgram copy(dir);
    copy->session().updateKapletUrl(server);
    const auto signedIn = copy->session().checkIfLoggedIn();
    ASSERT_TRUE(signedIn.wait(60000));
    std::cout << "peer: " << (!signedIn.hasError() && signedIn.get() ? "ready" : "not signed in") << std::endl;
    std::string command;
    while (std::getline(std::cin, command) && command == "ask") {
        const auto me = copy->session().getUserMe();
        const bool ended = me.wait(60000);
        const bool answered = ended && !me.hasError();
        const bool signedOut = toldSignOut(copy.log) || copy.navigator.routes.contains(kRouteLogin) ||
                               !copy->session().tokens().accessToken;
        std::cout << "peer: " << (answered ? "answered" : "failed") << (signedOut ? " signed-out" : " signed-in")
                  << " retries-after-401=" << copy.log.count("Got 401, attempting token refresh and retry")
                  << " contention=" << copy.log.count("Token lock contention, attempt ") << std::endl;
    }
}

// Two copies of the program as two processes on one database, the server ending their
// tokens five times: both stay signed in, and one of them refreshes each time.
class TwoProcesses : public TokenLockShared {
protected:
    void TearDown() override {
        if (peer_.state() != QProcess::NotRunning) {
            peer_.write("quit\n");
            if (!peer_.waitForFinished(30000)) peer_.kill();
        }
        a_.reset();
        TokenLockShared::TearDown();
    }
    // The peer's next line of its own; this copy's event loop runs meanwhile, so both work
    // at once.
    std::string peerLine() {
        for (;;) {
            if (!waitUntil([&] { return peer_.canReadLine(); }, 60000))
                return "peer: (no answer) " + peer_.readAllStandardError().toStdString();
            const std::string line = peer_.readLine().trimmed().toStdString();
            if (line.rfind("peer: ", 0) == 0) return line;
        }
    }

    QTemporaryDir shared_;
    std::unique_ptr<OwnProgram> a_;
    QProcess peer_;
};

TEST_F(TwoProcesses, BothStaySignedInWhenTheServerEndsTheirTokensFiveTimes) {
    ASSERT_TRUE(shared_.isValid());
    a_ = std::make_unique<OwnProgram>(shared_.path());
    (*a_)->session().updateKapletUrl(server->baseUrl());
    await((*a_)->session().login("alice-pass", "alice"));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VARDELO_PEER_DIR", shared_.path());
    env.insert("VARDELO_PEER_SERVER", server->baseUrl());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    peer_.setProcessEnvironment(env);
    peer_.start(QCoreApplication::applicationFilePath(),
                {"--gtest_also_run_disabled_tests", "--gtest_filter=TokenLockPeer.DISABLED_SecondCopy"});
    ASSERT_EQ(peerLine(), "peer: ready");

    const int rounds = 5;
    for (int round = 1; round <= rounds; ++round) {
        SCOPED_TRACE(round);
        server->expireTokens();
        server->clearRequests();
        // The refresh takes a second, so the other copy meets the lock held.
        server->addFault({{"method", "POST"}, {"path", "/api/v3/token"}, {"action", "delay"}, {"seconds", 1.0},
                          {"times", 1}});
        const auto fromA = (*a_)->session().getUserMe();
        peer_.write("ask\n");
        const std::string fromB = peerLine();
        ASSERT_TRUE(fromA.wait(60000));
        EXPECT_FALSE(fromA.hasError()) << rest::errorText(fromA.error()).toStdString();
        EXPECT_EQ(fromB.substr(0, std::string("peer: answered signed-in").size()), "peer: answered signed-in")
            << fromB;
        EXPECT_TRUE((*a_)->session().tokens().accessToken.has_value());
        EXPECT_FALSE(toldSignOut(a_->log)) << a_->log.allMessages().join("\n").toStdString();
        // One of the two refreshes; the other takes its token over.
        EXPECT_EQ(requestsTo("POST", "/api/v3/token").size(), 1u);
        if (HasFailure()) return;
        // The peer's log: at most one repeat after a 401 per round, so one line per refresh.
        const auto at = fromB.find("retries-after-401=");
        ASSERT_NE(at, std::string::npos);
        EXPECT_LE(std::stoi(fromB.substr(at + 18)), round) << fromB;
    }
    EXPECT_LE(a_->log.count("Got 401, attempting token refresh and retry"), rounds);
    // Each round one copy found the lock held by the other process and waited for it.
    peer_.write("ask\n");
    const std::string last = peerLine();
    const auto at = last.find("contention=");
    ASSERT_NE(at, std::string::npos) << last;
    EXPECT_GE(a_->log.count("Token lock contention, attempt ") + std::stoi(last.substr(at + 11)), rounds) << last;
    const auto shared = (*a_)->localDb().userSettingsDao().readUserSettings().get();
    ASSERT_TRUE(shared && shared->token);
}

}  // namespace vardelo::testing::token_lock
