// The token lock shared with the other local programs, as the program itself waits for it:
// another process holding it while the access token ends, two programs' objects on one
// database whose tokens end at once, and tokens that last less than the refresh margin.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QDir>
#include <QProcess>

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

}  // namespace vardelo::testing::token_lock
