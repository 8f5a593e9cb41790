/*
 * Sends requests through a signed-in client to the test server and checks when the access token is
 * renewed, when one stored by another program is taken over, and when the session ends. A test
 * signs in with a token of chosen lifetime, brings about a condition such as a server fault, a
 * held lock or a changed row, and then sends its requests. The outcome is read from the tokens
 * held by the client, the shared database row, the log and the requests the server received. The
 * token lives both in the client's memory and in the row, and several tests change just one of
 * them to steer the client down a certain path. Where a test needs other timings from the start,
 * it sets them first, then makes the client, then signs in.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QTimer>

#include "session/token_interceptors.h"
#include "fenlow/token_lock.h"
#include "rest/request_error.h"
#include "session_test_support.h"

namespace vardelo::testing {
namespace {

using Json = nlohmann::ordered_json;

// The helpers look at the two copies of the token separately, so a test can tell a token that is
// merely held from one that was also stored.
class TokenRefresh : public SessionTest {
protected:
    // Dereferences the optional token, so it may be called only while the client is signed in.
    std::string held() const { return client_->tokens().accessToken->toStdString(); }
    // Reads the row afresh on every call; the row must hold a token.
    std::string storedAccessToken() {
        return Json::parse(*row()->token)["access_token"].get<std::string>();
    }
    // Another program stores fresh tokens of its own in the shared row.
    std::string storeTokensOfAnotherProgram() {
        // The server issues this token itself, so a request that carries it afterwards is answered
        // normally. The wait on the write ensures that the row is changed before the caller sends
        // its next request.
        const Json other = server->issueToken("alice", 3600);
        dao().updateToken(Json{{"access_token", other["access_token"]},
                               {"refresh_token", other["refresh_token"]},
                               {"expires_at", other["expires_at"].get<double>()}}
                              .dump())
            .get();
        return other["access_token"].get<std::string>();
    }
    // Gets the text by rethrowing the future's stored exception and catching it as std::exception,
    // so tests can compare the exact message. It is meant for requests that are expected to fail.
    QString failureText(const rest::Future<kaplet_client::UserReadV3>& f) {
        EXPECT_TRUE(f.wait(30000));
        try {
            std::rethrow_exception(f.error());
        } catch (const std::exception& e) {
            return QString::fromUtf8(e.what());
        }
        return {};
    }
};

TEST_F(TokenRefresh, FromTwoMinutesBeforeExpiry) {
    // The two values lie on either side of the 120 s margin: with 119 s left the token is renewed
    // first, with 121 s left it is used as it is. The second case has about one second to spare,
    // so nothing slow may come between the sign-in and the request.
    for (int secondsLeft : {119, 121}) {
        SCOPED_TRACE(secondsLeft);
        // Without this the second round would also count the requests of the first.
        server->clearRequests();
        const std::string before = signInWithIssuedToken(secondsLeft)["access_token"];
        await(client_->getUserMe());
        const auto tokenRequests = requestsTo("POST", "/api/v3/token");
        const auto me = requestsTo("GET", "/api/v3/me");
        ASSERT_EQ(me.size(), 1u);
        if (secondsLeft == 119) {
            ASSERT_EQ(tokenRequests.size(), 1u);
            EXPECT_NE(tokenRequests[0].bodyText().find("grant_type=refresh_token&refresh_token=krt_"), std::string::npos);
            EXPECT_NE(held(), before);
            // The request carries the new token, which shows that it waited for the refresh
            // instead of going out beside it.
            EXPECT_EQ(bearerOf(me[0]), held());
            EXPECT_EQ(storedAccessToken(), held());
            EXPECT_TRUE(log_.contains("token expired, trying to refresh: token expiration (Local time) "));
            // secsTo is negative for an expiry that lies ahead: a token that lasts an hour gives
            // about -3600. The check therefore says that the new expiry is at most 3700 s away.
            EXPECT_GT(client_->tokens().expiresAt->secsTo(QDateTime::currentDateTime()), -3700);
        } else {
            EXPECT_TRUE(tokenRequests.empty());
            EXPECT_EQ(bearerOf(me[0]), before);
        }
    }
}

TEST_F(TokenRefresh, ConcurrentRequestsShareOneRefresh) {
    // Already expired, so each of the three requests below needs a new token before it can go out.
    signInWithIssuedToken(-10);
    // All three are started before the first await, so they meet the same expired token; awaiting
    // them one by one would let the first refresh serve the others trivially.
    const auto a = client_->getUserMe();
    const auto b = client_->getUserMe();
    const auto c = gateway().getUsersV3();
    await(a);
    await(b);
    await(c);
    EXPECT_EQ(requestsTo("POST", "/api/v3/token").size(), 1u);
    const auto me = requestsTo("GET", "/api/v3/me");
    ASSERT_EQ(me.size(), 2u);
    EXPECT_EQ(bearerOf(me[0]), held());
    EXPECT_EQ(bearerOf(me[1]), held());
    EXPECT_EQ(bearerOf(requestsTo("GET", "/api/v3/users").at(0)), held());
}

TEST_F(TokenRefresh, TimedOutRefreshRefusesTheRequestAndKeepsTheTokens) {
    timings_.refreshTimeout = std::chrono::milliseconds(200);
    makeClient();
    // With 30 s left the token is inside the margin but still valid. The request is refused all
    // the same when the refresh fails, not sent with the old token.
    const std::string before = signInWithIssuedToken(30)["access_token"];
    // The answer takes 1 s against a limit of 200 ms, so the refresh is given up long before the
    // answer arrives.
    server->addFault({{"path", "/api/v3/token"}, {"action", "delay"}, {"seconds", 1.0}});
    const QString text = failureText(client_->getUserMe());
    EXPECT_EQ(text, "ServerException: Failed to retrieve user information: token was not refreshed, request aborted.");
    EXPECT_TRUE(log_.contains(
        "Token refresh timed out after 0.2s, releasing token lock and keeping the current token"));
    EXPECT_EQ(held(), before);
    EXPECT_TRUE(requestsTo("GET", "/api/v3/me").empty());
    // The late answer comes and is dropped: once no request of the session is in flight any
    // more and what the answer queued has run, the token is still the one held.
    ASSERT_TRUE(waitUntil([&] {
        return client_->authHttpClient()->callsInFlight() == 0 && plain_->callsInFlight() == 0;
    }));
    QCoreApplication::processEvents();
    EXPECT_EQ(held(), before);
}

TEST_F(TokenRefresh, A401GetsOneRefreshAndOneRepeat) {
    const std::string before = signInWithIssuedToken(3600)["access_token"];
    // The fault applies once: the first GET gets the 401 and the repeat is answered normally. The
    // token has an hour left, so the 401 alone causes the refresh.
    server->addFault({{"method", "GET"}, {"path", "/api/v3/me"}, {"action", "status"}, {"status", 401}, {"times", 1},
                      {"body", {{"detail", "Not authenticated"}}}});
    EXPECT_EQ(await(client_->getUserMe()).sub(), "alice");
    const auto me = requestsTo("GET", "/api/v3/me");
    ASSERT_EQ(me.size(), 2u);
    EXPECT_EQ(bearerOf(me[0]), before);
    EXPECT_EQ(bearerOf(me[1]), held());
    EXPECT_NE(held(), before);
    EXPECT_EQ(requestsTo("POST", "/api/v3/token").size(), 1u);
    EXPECT_TRUE(log_.contains("Got 401, attempting token refresh and retry. "));
    EXPECT_TRUE(navigator_.routes.isEmpty());
}

TEST_F(TokenRefresh, A401OnTheRepeatSignsOut) {
    signInWithIssuedToken(3600);
    // Twice, so the repeat with the renewed token is refused as well. The counts below show that
    // there is no second refresh and no third try.
    server->addFault({{"method", "GET"}, {"path", "/api/v3/me"}, {"action", "status"}, {"status", 401}, {"times", 2},
                      {"body", {{"detail", "Not authenticated"}}}});
    EXPECT_EQ(failureText(client_->getUserMe()),
              "AuthenticationException: Authentication required to access user information.");
    EXPECT_EQ(requestsTo("GET", "/api/v3/me").size(), 2u);
    EXPECT_EQ(requestsTo("POST", "/api/v3/token").size(), 1u);
    EXPECT_TRUE(log_.contains("Got 401 on retry, logging out. "));
    // The change of route may come after the request has failed, so it is waited for before the
    // row and the tokens are checked.
    ASSERT_TRUE(waitUntil([&] { return !navigator_.routes.isEmpty(); }));
    EXPECT_EQ(navigator_.routes, QStringList{"/login"});
    EXPECT_FALSE(row()->token.has_value());
    EXPECT_FALSE(client_->tokens().accessToken.has_value());
    EXPECT_TRUE(opened_.isEmpty());
}

TEST_F(TokenRefresh, A401OnPasswordChangeIsPassedOnWithoutRefresh) {
    signInWithIssuedToken(3600);
    // The token is good for an hour and the fault has no count, so a repeat would meet it too. The
    // 401 has to reach the caller as a plain request error with its status.
    server->addFault({{"path", "/api/v2/user/update_password"}, {"action", "status"}, {"status", 401}});
    const auto done = gateway().updatePassword("N3w-pass!", "alice-pass", "alice");
    ASSERT_TRUE(done.wait(30000));
    const auto error = rest::asRequestError(done.error());
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->statusCode(), 401);
    EXPECT_TRUE(requestsTo("POST", "/api/v3/token").empty());
    EXPECT_TRUE(log_.contains("request data: <redacted: auth endpoint>,"));
    // Neither the new nor the old password may show up in the log, even though the failed request
    // is logged.
    EXPECT_FALSE(log_.contains("N3w-pass!"));
    EXPECT_FALSE(log_.contains("alice-pass"));
}

TEST_F(TokenRefresh, BusyLockGivesUpAfter45Attempts) {
    const std::string before = signInWithIssuedToken(-5)["access_token"];
    // The test holds the lock itself, on the same lock file the client uses, so every attempt of
    // the client finds it busy until the rollback below.
    fenlow::TokenLock other = fenlow::TokenLock::acquire(dao().lockDbPath());
    lockPauses_.clear();
    const QString text = failureText(client_->getUserMe());
    EXPECT_EQ(text, "ServerException: Failed to retrieve user information: token was not refreshed, request aborted.");
    // A pause after every busy attempt, of the base wait and a random part below the jitter.
    ASSERT_EQ(lockPauses_.size(), 45u);
    for (const auto wait : lockPauses_) {
        // Each pause lies in the range from base up to, but not including, base plus jitter.
        EXPECT_GE(wait, timings_.lockRetryBase);
        EXPECT_LT(wait, timings_.lockRetryBase + timings_.lockRetryJitter);
    }
    // The order counts too: 45 numbered lines, then the one that gives up, 46 in all. Other
    // warnings are filtered out before the comparison.
    QStringList expected;
    for (int i = 1; i <= 45; ++i) expected.append(QStringLiteral("Token lock contention, attempt %1/45").arg(i));
    expected.append("Token refresh gave up after 45 lock-contention retries, keeping current token");
    QStringList contention;
    for (const QString& m : log_.messages(applog::Level::warning))
        if (m.startsWith("Token lock contention") || m.startsWith("Token refresh gave up")) contention.append(m);
    EXPECT_EQ(contention, expected);
    EXPECT_TRUE(requestsTo("POST", "/api/v3/token").empty());
    EXPECT_TRUE(requestsTo("GET", "/api/v3/me").empty());
    EXPECT_EQ(held(), before);
    // Has to come before the next request, which would otherwise run through the 45 attempts
    // again.
    other.rollback();

    // Free again: the next request refreshes at once.
    log_.clear();
    await(client_->getUserMe());
    EXPECT_EQ(requestsTo("POST", "/api/v3/token").size(), 1u);
    EXPECT_FALSE(log_.contains("Token lock contention"));
}

TEST_F(TokenRefresh, BusyLockEndsWhenAnotherProgramStoresAToken) {
    // Pauses of 20 ms leave the 2 ms timer below several chances to store the token between two
    // attempts, and 45 of them still take only about a second.
    timings_.lockRetryBase = std::chrono::milliseconds(20);
    timings_.lockRetryJitter = std::chrono::milliseconds(1);
    // Keeps the spaced re-read of the row out of the way, so that the token is found by the wait
    // for the lock.
    timings_.staleCheckSpacing = std::chrono::hours(1);
    makeClient();
    signInWithIssuedToken(-5);
    fenlow::TokenLock other = fenlow::TokenLock::acquire(dao().lockDbPath());
    std::string stored;
    // The other program stores its tokens while this one waits after its third busy attempt.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        // Runs from the event loop while the request is awaited. The test on the empty string
        // makes it store once, though the timer goes on firing.
        if (stored.empty() && log_.count("Token lock contention, attempt ") >= 3) stored = storeTokensOfAnotherProgram();
    });
    watch.start(2);
    await(client_->getUserMe());
    watch.stop();
    const int attempts = log_.count("Token lock contention, attempt ");
    EXPECT_GE(attempts, 3);
    // The lock is still held here, so the client took the stored token over without ever getting
    // the lock.
    EXPECT_LT(attempts, 45);
    EXPECT_FALSE(log_.contains("gave up"));
    EXPECT_EQ(held(), stored);
    EXPECT_EQ(bearerOf(requestsTo("GET", "/api/v3/me").at(0)), stored);
    EXPECT_TRUE(requestsTo("POST", "/api/v3/token").empty());
}

TEST_F(TokenRefresh, LockedActionAdoptsATokenRefreshedElsewhere) {
    timings_.staleCheckSpacing = std::chrono::hours(1);
    makeClient();
    signInWithIssuedToken(3600);
    await(client_->getUserMe());  // the one re-read of the row for the next hour
    // Changes the client's memory alone. The next request believes its token has ended and goes
    // for the lock, where it finds a different token in the row.
    client_->tokens().expiresAt = QDateTime::currentDateTime().addSecs(-1);
    const std::string stored = storeTokensOfAnotherProgram();
    await(client_->getUserMe());
    EXPECT_TRUE(log_.contains("Token refreshed by another process, accepting new token"));
    EXPECT_EQ(held(), stored);
    EXPECT_EQ(bearerOf(requestsTo("GET", "/api/v3/me").at(1)), stored);
    EXPECT_TRUE(requestsTo("POST", "/api/v3/token").empty());
}

TEST_F(TokenRefresh, StaleCheckAdoptsAtMostOncePerSpacing) {
    const auto spacing = client_->timings().staleCheckSpacing;
    // The wait further down relies on this value being short, so a changed default is caught here
    // first.
    ASSERT_EQ(spacing, std::chrono::milliseconds(1000));
    const std::string first = signInWithIssuedToken(3600)["access_token"];
    // Within the spacing however late an answer comes: the row is not read again.
    client_->timings().staleCheckSpacing = std::chrono::hours(1);
    await(client_->getUserMe());
    // The last read of the row came before the request went out, so before this.
    const QDateTime afterCheck = QDateTime::currentDateTime();
    const std::string stored = storeTokensOfAnotherProgram();
    await(client_->getUserMe());
    // The usual spacing, once it has passed since that read: the next request reads the row.
    client_->timings().staleCheckSpacing = spacing;
    // The 20 ms on top keep the request clear of the boundary: it goes out more than 1020 ms after
    // a moment that itself lies after the last read.
    ASSERT_TRUE(waitUntil(
        [&] { return afterCheck.msecsTo(QDateTime::currentDateTime()) > spacing.count() + 20; }, 30000));
    await(client_->getUserMe());
    const auto me = requestsTo("GET", "/api/v3/me");
    ASSERT_EQ(me.size(), 3u);
    EXPECT_EQ(bearerOf(me[0]), first);
    EXPECT_EQ(bearerOf(me[1]), first);
    EXPECT_EQ(bearerOf(me[2]), stored);
    EXPECT_TRUE(requestsTo("POST", "/api/v3/token").empty());
}

TEST_F(TokenRefresh, SignOutElsewhereIsFollowedWithoutTheBrowser) {
    // With no spacing the row is read again for the very next request, so the sign-out is noticed
    // at once.
    timings_.staleCheckSpacing = std::chrono::milliseconds(0);
    makeClient();
    const std::string before = signInWithIssuedToken(3600)["access_token"];
    // Empties the shared row behind the client's back, as another program does when it signs out;
    // the client still holds its token.
    dao().clearAuth().get();
    await(client_->getUserMe());  // goes on with the token it held
    EXPECT_EQ(bearerOf(requestsTo("GET", "/api/v3/me").at(0)), before);
    ASSERT_TRUE(waitUntil([&] { return !navigator_.routes.isEmpty(); }));
    EXPECT_EQ(navigator_.routes, QStringList{"/login"});
    EXPECT_FALSE(client_->tokens().accessToken.has_value());
    EXPECT_TRUE(opened_.isEmpty());
}

TEST_F(TokenRefresh, RejectedRefreshTokenSignsOut) {
    signInWithIssuedToken(-5);
    // The server does not know this token and refuses the refresh. Unlike a timeout or a busy
    // lock, that refusal ends the session.
    client_->tokens().refreshToken = "krt_unknown";
    const QString text = failureText(client_->getUserMe());
    EXPECT_TRUE(text.endsWith("token was not refreshed, request aborted.")) << text.toStdString();
    EXPECT_TRUE(log_.contains("The token refresh request failed, signing out: "));
    // Checked without waiting: the sign-out is done by the time the request fails.
    EXPECT_EQ(navigator_.routes, QStringList{"/login"});
    EXPECT_FALSE(row()->token.has_value());
    // The failed token request itself is logged without its data.
    EXPECT_FALSE(log_.contains("krt_unknown"));
}

TEST_F(TokenRefresh, WithoutAnExpiryNothingIsRefreshed) {
    const std::string before = signInWithIssuedToken(3600)["access_token"];
    client_->tokens().expiresAt.reset();
    // The row loses its expiry as well, or a re-read could bring it back. The access token stays
    // the same, so there is no other token to take over.
    dao().updateToken(Json{{"access_token", before}, {"refresh_token", "r"}}.dump()).get();
    await(client_->getUserMe());
    EXPECT_EQ(bearerOf(requestsTo("GET", "/api/v3/me").at(0)), before);
    EXPECT_TRUE(requestsTo("POST", "/api/v3/token").empty());
    const int warnings = log_.count("checking if token expired but no expiration is available: access token present: "
                                    "true, refresh token present: true");
    // The expiry may be checked once or twice for a request, and each check without one warns.
    EXPECT_GE(warnings, 1);
    EXPECT_LE(warnings, 2);
}

TEST_F(TokenRefresh, UnknownTokenTypeSignsOut) {
    signInWithIssuedToken(-5);
    // The expired token forces a refresh, and the refresh cannot go on without a token type.
    client_->tokens().tokenType.reset();
    const QString text = failureText(client_->getUserMe());
    EXPECT_TRUE(text.endsWith("token was not refreshed, request aborted.")) << text.toStdString();
    EXPECT_TRUE(log_.contains("token type is null"));
    EXPECT_EQ(navigator_.routes, QStringList{"/login"});
}

}  // namespace
}  // namespace vardelo::testing
