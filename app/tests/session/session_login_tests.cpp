/*
 * Checks how a session begins, survives failures and ends: password sign-in, the check at launch,
 * token refresh, sign-out and a change of server. The tests drive the client against a loopback
 * server and then look at four places: the recorded requests, the stored settings row, the
 * client's state in memory, and the log and console output. Some start with a real sign-in, others
 * with an issued token put in place directly. A recurring rule is that passwords and tokens stay
 * out of the log, out of requests to other servers and, after sign-out, off the disk.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDirIterator>
#include <QFile>

#include <set>

#include "gateway/session_preferences.h"
#include "platform/folders.h"
#include "models/query_selection.h"
#include "prefs_store/storage_service.h"
#include "rest/request_error.h"
#include "session/session_observers.h"
#include "session_test_support.h"
#include "settings/settings_manager.h"
#include "vardelo_testing/recording_proxy.hpp"
#include "test_program.h"
#include "startup/session_wiring.h"
#include "startup/shell_objects.h"
#include "widgets/auth_dialogs.h"

namespace vardelo::testing {
namespace {

using Json = nlohmann::ordered_json;

// Adds no set-up of its own, so a test begins signed out and chooses how the session gets its
// tokens.
class Login : public SessionTest {};

TEST_F(Login, WritesTheExactSignInRow) {
    // Fills the row with another user's values first, so the checks below can tell the columns
    // that a sign-in overwrites from those it leaves alone.
    dao().updateAuth(std::string("old"), std::string("{}"), std::string("x"), std::string("{}"), std::string("bob")).get();
    dao().attachedDatabase().customStatement("UPDATE user_settings SET api_token = 'kpt_x', current_scope = 's1'").get();

    await(client_->login("alice-pass", "alice"));

    const QString u = server->baseUrl();
    const auto signedIn = row();
    ASSERT_TRUE(signedIn.has_value());
    EXPECT_EQ(signedIn->clientId, "");
    EXPECT_EQ(signedIn->serverUrl, u.toStdString());
    EXPECT_EQ(signedIn->userSub, "alice");
    // The stored API token is dropped by a password sign-in, while the scope chosen earlier
    // survives it.
    EXPECT_FALSE(signedIn->apiToken.has_value());
    EXPECT_EQ(signedIn->currentScope, "s1");
    // The endpoints are derived from the server address and stored as compact JSON. The text is
    // compared as a whole, so the order of the keys counts too.
    EXPECT_EQ(*signedIn->openIdConfig, ("{\"revocation_endpoint\":\"" + u + "/api/v3/token/revoke\",\"token_endpoint\":\"" +
                                        u + "/api/v3/token\",\"userinfo_endpoint\":\"" + u + "/api/v3/token/userinfo\"}")
                                           .toStdString());
    const Json token = Json::parse(*signedIn->token);
    ASSERT_EQ(token.size(), 3u);
    // Walks the object in stored order: access token, refresh token, expiry. The size check above
    // rules out a fourth key.
    auto it = token.begin();
    EXPECT_EQ(it.key(), "access_token");
    EXPECT_EQ((++it).key(), "refresh_token");
    EXPECT_EQ((++it).key(), "expires_at");
    EXPECT_TRUE(token["expires_at"].is_number_float());
    // The expiry is a whole number of seconds but written as a floating-point value, as in
    // 1700000000.0. As the last key, it puts ".0}" at the end of the text.
    EXPECT_NE(signedIn->token->find(".0}"), std::string::npos) << *signedIn->token;
    EXPECT_EQ(token["access_token"].get<std::string>(), client_->tokens().accessToken->toStdString());

    const auto tokenRequests = requestsTo("POST", "/api/v3/token");
    ASSERT_EQ(tokenRequests.size(), 1u);
    // The form is fixed byte for byte, including the empty client fields. It goes out without an
    // Authorization header, because no token exists yet.
    EXPECT_EQ(tokenRequests[0].bodyText(), "grant_type=password&username=alice&password=alice-pass&client_id=&client_secret=");
    EXPECT_EQ(tokenRequests[0].header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_FALSE(tokenRequests[0].hasHeader("Authorization"));
    const auto me = requestsTo("GET", "/api/v3/me");
    ASSERT_EQ(me.size(), 1u);
    // The user is read right after the token answer, with the new token as bearer.
    EXPECT_EQ(bearerOf(me[0]), token["access_token"].get<std::string>());

    ASSERT_TRUE(client_->currentUser().has_value());
    EXPECT_EQ(client_->currentUser()->sub(), "alice");
    EXPECT_EQ(client_->tokens().tokenType, TokenType::kapletToken);
    EXPECT_EQ(preferenceLoads_, 1);
    EXPECT_TRUE(console_.contains("logged in successfully"));
    EXPECT_FALSE(log_.contains("alice-pass"));
}

// A sign-in whose token answer, or whose read of the user after it, comes too slowly to be read
// is said so in the dialog, as the start-up says it: not as a failed connection.
TEST_F(Login, AnAnswerTooSlowToReadIsSaidSoInTheSignInDialog) {
    // The session's own waits, made small with their proportions: the drips end soon.
    client_->authHttpClient()->options().receiveTimeout = rest::Milliseconds(2000);
    client_->authHttpClient()->options().rateFloor = rest::RateFloor{40, rest::Milliseconds(600)};
    // Hands back the failure instead of throwing it, so that it can be passed to the dialog's text
    // function. A null pointer means that the sign-in succeeded.
    const auto signInFailure = [this] {
        const auto done = client_->login("alice-pass", "alice");
        EXPECT_TRUE(done.wait(60000));
        return done.error();
    };
    for (const char* path : {"/api/v3/token", "/api/v3/me"}) {
        SCOPED_TRACE(path);
        // Each round slows down one step. In the second, the token request gets its normal answer
        // and only the read of the user drips, so both steps must lead to the same text.
        server->addFault({{"path", path}, {"action", "trickle"}, {"interval", 0.2},
                          {"body", {{"detail", std::string(400, 'd')}}}, {"times", 1}});
        const std::exception_ptr failure = signInFailure();
        ASSERT_TRUE(failure);
        const AuthErrorText text = AuthDialogs::authenticationErrorText(failure);
        EXPECT_EQ(text.title, "Network Error");
        EXPECT_EQ(text.text, "The server answers too slowly. Try again when the connection is better.");
    }
    // No answer at all is still a failed connection.
    client_->updateKapletUrl("http://127.0.0.1:9");
    EXPECT_EQ(AuthDialogs::authenticationErrorText(signInFailure()).text,
              "Network connection error occurred during login.");
}

TEST_F(Login, FailuresBecomeTheSignInExceptions) {
    auto failureOf = [this](const QString& password) -> std::exception_ptr {
        const auto done = client_->login(password, "alice");
        EXPECT_TRUE(done.wait(30000));
        return done.error();
    };
    // Compares what(), which starts with the name of the exception, so one text fixes both type
    // and message. The ASSERT inside leaves only this lambda, not the test.
    auto expectText = [](std::exception_ptr failure, const std::string& text) {
        ASSERT_TRUE(failure);
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()), text);
        }
    };

    // A rejected password has its own exception. The log must show neither the password nor a
    // trace of the handling for expired tokens.
    expectText(failureOf("wrong"), "AuthenticationException: Invalid username or password.");
    // The failed token request is logged without its data.
    EXPECT_TRUE(log_.contains("<redacted: auth endpoint>"));
    EXPECT_FALSE(log_.contains("wrong"));
    EXPECT_FALSE(log_.contains("Got 401"));

    // A bare 401 from the token endpoint is reported as a server error and not as a wrong
    // password.
    server->addFault({{"path", "/api/v3/token"}, {"action", "status"}, {"status", 401}, {"times", 1}});
    const auto unauthorized = failureOf("alice-pass");
    try {
        std::rethrow_exception(unauthorized);
    } catch (const ServerException& e) {
        EXPECT_TRUE(e.message().startsWith("Login failed: ")) << e.message().toStdString();
    } catch (...) {
        ADD_FAILURE() << "not a ServerException";
    }
    EXPECT_EQ(requestsTo("POST", "/api/v3/token").size(), 2u);  // no refresh for the password grant

    server->addFault({{"path", "/api/v3/token"}, {"action", "status"}, {"status", 403}, {"times", 1}});
    expectText(failureOf("alice-pass"), "ForbiddenException: Access denied by server.");

    // The body holds a complete set of tokens, yet a status of 201 is refused. The row check below
    // makes sure that none of these tokens were stored.
    server->addFault({{"path", "/api/v3/token"}, {"action", "status"}, {"status", 201}, {"times", 1},
                      {"body", {{"access_token", "a"}, {"refresh_token", "r"}, {"expires_at", 1}}}});
    expectText(failureOf("alice-pass"), "ServerException: Login failed with status code: 201");
    EXPECT_FALSE(row().has_value() && row()->token.has_value());

    // Stays last, since the client keeps this unreachable address and later sign-ins would go
    // there too.
    client_->updateKapletUrl("http://127.0.0.1:9");
    expectText(failureOf("alice-pass"), "NetworkException: Network connection error occurred during login.");
}

TEST_F(Login, UserFetchFailures) {
    signInWithIssuedToken(3600);
    server->addFault({{"path", "/api/v3/me"}, {"action", "status"}, {"status", 403}, {"times", 1}});
    try {
        await(client_->getUserMe());
        FAIL();
    } catch (const ForbiddenException& e) {
        // The advice about the network belongs to the read of the user; a 403 on the token request
        // gives a shorter text.
        EXPECT_EQ(e.message(),
                  "Access denied. Make sure you are connected to a network that has permission to access this server.");
    }
    server->addFault({{"path", "/api/v3/me"}, {"action", "status"}, {"status", 500}, {"times", 1}});
    try {
        await(client_->getUserMe());
        FAIL();
    } catch (const ServerException& e) {
        EXPECT_TRUE(e.message().startsWith("Failed to retrieve user information: ")) << e.message().toStdString();
    }
    // Both faults are used up, and the same session succeeds without a new sign-in: neither
    // failure cost it its tokens.
    EXPECT_EQ(await(client_->getUserMe()).sub(), "alice");
}

// A request still under way when its session object goes fails on its own; its failure no
// longer reaches into the session that is gone.
TEST_F(Login, ARequestThatFailsAfterItsSessionEndedLeavesTheSessionAlone) {
    for (int status : {500, 401}) {
        SCOPED_TRACE(status);
        // The round before destroyed the client, so each round needs a new one.
        makeClient();
        signInWithIssuedToken(3600);
        server->addFault({{"path", "/api/v3/me"}, {"action", "status"}, {"status", status}, {"times", 1}});
        auto pending = client_->getUserMe();
        // Destroys the session while its request is still under way. The future is held by the
        // test and must still finish, with an error, rather than wait forever.
        client_.reset();
        ASSERT_TRUE(waitUntil([&] { return pending.isFinished(); }));
        EXPECT_TRUE(pending.hasError());
    }
}

TEST_F(Login, LaunchCheck) {
    EXPECT_FALSE(await(client_->checkIfLoggedIn()));
    signInWithIssuedToken(3600);
    // A new client has no tokens in memory and has to load them from the database, as after a
    // restart of the program.
    makeClient();
    console_.clear();
    EXPECT_TRUE(await(client_->checkIfLoggedIn()));
    // The whole list is compared, hence the clearing before the check: these three messages, in
    // this order and nothing else.
    EXPECT_EQ(console_, (QStringList{"loaded token type: TokenType.kapletToken", "Access token found, skipping login",
                                     "token valid"}));
    EXPECT_EQ(client_->currentUser()->sub(), "alice");

    server->clearRequests();
    // Stored values that cannot carry a session: the first is not an object, the second lacks the
    // refresh token. Both count as signed out, and no request is made to find that out.
    for (const char* text : {"[]", R"({"access_token":"a","expires_at":1700000000.0})"}) {
        dao().updateToken(text).get();
        makeClient();
        EXPECT_FALSE(await(client_->checkIfLoggedIn())) << text;
    }
    EXPECT_TRUE(server->requests().empty());
}

TEST_F(Login, SignOutOfAPasswordSession) {
    await(client_->login("alice-pass", "alice"));
    client_->setIdToken("id-held");
    testProgram().selection().updateScope(QString("s"));
    testProgram().selection().updateSearchQuery("x");
    testProgram().selection().updateRanking(1);
    server->clearRequests();

    await(client_->logOut());

    // Signing out of a password session is purely local. Nothing is sent, although the stored
    // configuration names a revocation endpoint.
    EXPECT_TRUE(server->requests().empty());
    const auto signedOut = row();
    // Token and user are cleared, while the server address and its configuration stay, so the next
    // sign-in can use the same server.
    EXPECT_FALSE(signedOut->token.has_value());
    EXPECT_FALSE(signedOut->userSub.has_value());
    EXPECT_EQ(signedOut->serverUrl, server->baseUrl().toStdString());
    EXPECT_TRUE(signedOut->openIdConfig.has_value());
    EXPECT_EQ(signedOut->clientId, "");
    EXPECT_FALSE(client_->currentUser().has_value());
    EXPECT_FALSE(client_->tokens().accessToken.has_value());
    // Scope and search text are reset, but the ranking filter keeps its value of 1.
    EXPECT_FALSE(testProgram().selection().scopeUuid().has_value());
    EXPECT_FALSE(testProgram().selection().searchText().has_value());
    EXPECT_EQ(testProgram().selection().ranking(), 1);
    EXPECT_EQ(navigator_.routes, QStringList{"/login"});
    EXPECT_TRUE(client_->server().has_value());
    EXPECT_EQ(client_->authHttpClient()->options().headers.value("X-ID-Token"), QString("id-held"));
    EXPECT_TRUE(opened_.isEmpty());

    // The last bearer token is still in the OAuth step, but no request goes out with it.
    const auto refused = client_->getUserMe();
    ASSERT_TRUE(refused.wait(30000));
    try {
        // The request is aborted on this side: the message names the missing refresh, and the
        // record below stays empty.
        std::rethrow_exception(refused.error());
    } catch (const ServerException& e) {
        EXPECT_EQ(e.message(), "Failed to retrieve user information: token was not refreshed, request aborted.");
    }
    EXPECT_TRUE(server->requests().empty());
}

// No token the server issued outlives the sign-out in any file of the data folder: not in
// the database, its write-ahead log or the lock file (the server would still honour the last
// refresh token).
TEST_F(Login, SignOutLeavesNoIssuedTokenOnDisk) {
    // A set, so a token issued twice would be counted once. One sign-in and four refreshes give
    // five pairs, and only if all of them differ does the size reach 10.
    std::set<std::string> issued;
    auto keep = [&] {
        issued.insert(client_->tokens().accessToken->toStdString());
        issued.insert(client_->tokens().refreshToken->toStdString());
    };
    await(client_->login("alice-pass", "alice"));
    keep();
    for (int i = 0; i < 4; ++i) {
        await(client_->refreshAuthToken());
        keep();
    }
    ASSERT_EQ(issued.size(), 10u);
    ASSERT_EQ(requestsTo("POST", "/api/v3/token").size(), 5u);
    // Searches the raw bytes of each readable file, hidden ones and subfolders included, so that a
    // token left in a freed database page is found as well.
    auto filesHolding = [&](const std::string& token) {
        QStringList found;
        QDirIterator it(dir_.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (file.open(QIODevice::ReadOnly) && file.readAll().contains(QByteArray::fromStdString(token)))
                found.append(it.fileName());
        }
        return found;
    };
    // The scan sees what is there.
    ASSERT_FALSE(filesHolding(client_->tokens().refreshToken->toStdString()).isEmpty());

    await(client_->logOut(true, false));

    // Compares with an empty list instead of testing for emptiness, so a failure prints the files
    // that still hold the token.
    for (const std::string& token : issued) EXPECT_EQ(filesHolding(token), QStringList{}) << token;
    EXPECT_FALSE(row()->token.has_value());
    EXPECT_EQ(row()->serverUrl, server->baseUrl().toStdString());
}

// The layers above clear their state while the tokens are gone and the user is still known
// (their listeners may look at either).
TEST_F(Login, SignOutTellsItsObserversOnceTheTokensAreGone) {
    await(client_->login("alice-pass", "alice"));
    // What the observer sees at the moment it is called. Looking after the sign-out would be too
    // late, since the user is gone by then as well.
    struct Seen {
        bool tokenHeld;
        bool userKnown;
    };
    std::vector<Seen> seen;
    // The observers belong to the program and outlive this test, whereas the callback refers to
    // locals of it. The destructor removes the callback on every way out, and because this object
    // is declared after the vector, it is destroyed first.
    struct Registered {
        SessionObservers::ObserverId id;
        ~Registered() { testProgram().observers().remove(id); }
    } observer{testProgram().observers().addSignedOut([&] {
        seen.push_back({client_->tokens().accessToken.has_value(), client_->currentUser().has_value()});
    })};

    await(client_->logOut(true, false));

    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FALSE(seen[0].tokenHeld);
    EXPECT_TRUE(seen[0].userKnown);
    EXPECT_FALSE(client_->currentUser().has_value());
}

TEST_F(Login, ChangeOfServer) {
    SettingsManager::init();
    SettingsManager::setServerName("Tessmoor");
    SettingsManager::setOidcProviderName("Loopback ID");
    await(client_->login("alice-pass", "alice"));
    await(client_->changeServer());
    // The routes hold a single entry: the change of server ends the session too, but leads to the
    // server selection without passing the login page.
    EXPECT_EQ(navigator_.routes, QStringList{"/server_selection"});
    // The names shown for the old server and its sign-in provider are forgotten, so they cannot
    // appear beside the next one.
    EXPECT_FALSE(SettingsManager::getServerName().has_value());
    EXPECT_FALSE(SettingsManager::getOidcProviderName().has_value());
    EXPECT_FALSE(row()->token.has_value());
}

TEST_F(Login, NoCredentialGoesToAnotherServer) {
    signInWithIssuedToken(3600);
    client_->setIdToken("id-1");
    client_->updateKapletUrl(server->baseUrl());  // the same address keeps them
    await(client_->getUserMe());
    auto me = requestsTo("GET", "/api/v3/me");
    // The counterpart to the check below: as long as the address is unchanged, both credentials
    // are sent.
    ASSERT_EQ(me.size(), 1u);
    EXPECT_TRUE(bearerOf(me[0]).has_value());
    EXPECT_EQ(me[0].header("X-ID-Token"), "id-1");

    // Another address for the same loopback server: to the session it is another server.
    client_->updateKapletUrl(QString(server->baseUrl()).replace("127.0.0.1", "localhost"));
    // Waits without await, which would throw on a failure; only the recorded headers matter here,
    // not the outcome.
    const auto done = client_->getUserMe();
    ASSERT_TRUE(done.wait(30000));
    me = requestsTo("GET", "/api/v3/me");
    ASSERT_GE(me.size(), 2u);
    // Entry 0 is the earlier request that rightly carried both credentials, so the loop starts at
    // 1. The number of requests after it is left open.
    for (std::size_t i = 1; i < me.size(); ++i) {
        EXPECT_FALSE(me[i].hasHeader("Authorization")) << me[i].header("Authorization").value_or("") << " " << i;
        EXPECT_FALSE(me[i].hasHeader("X-ID-Token"));
    }
}

TEST_F(Login, NoSecretFollowsARedirectOffThisMachine) {
    // Whatever the client did, a request to another machine would reach only this recorder.
    vardelo_testing::RecordingProxy outside;
    // Declared after the recorder and therefore destroyed before it, so the routing never points
    // to a recorder that is gone.
    vardelo_testing::OutsideRouting routing(outside);
    auto redirectTokenRequests = [this](int status, const QString& target) {
        server->addFault({{"method", "POST"}, {"path", "/api/v3/token"}, {"action", "redirect"}, {"status", status},
                          {"location", target.toStdString()}, {"times", 1}});
    };
    // Returns the failure as text. "no failure" stands for a sign-in that succeeded or did not end
    // in time, and it fails the prefix check with a readable message.
    auto loginFailure = [this]() -> std::string {
        const auto done = client_->login("alice-pass", "alice");
        if (!done.wait(30000) || !done.hasError()) return "no failure";
        try {
            std::rethrow_exception(done.error());
        } catch (const std::exception& e) {
            return e.what();
        }
    };
    // An outside http address, and the same for a server whose https address sends the
    // request on to plain http (the rule looks at the target alone).
    for (const QString& target : {QStringLiteral("http://10.9.9.9:47200/api/v3/token"),
                                  QStringLiteral("http://kaplet.example.org/api/v3/token")}) {
        // 307 and 308 tell a client to repeat the same method and body, which here would send the
        // password form on. 302 is included because its handling differs: clients commonly turn it
        // into a GET.
        for (const int status : {302, 307, 308}) {
            redirectTokenRequests(status, target);
            const std::string failure = loginFailure();
            // rfind with position 0 tests whether the text begins with the prefix. The next check
            // wants the refused host, and the port if there is one, named in the message.
            EXPECT_EQ(failure.rfind("ServerException: Login failed: ", 0), 0u) << failure;
            EXPECT_NE(failure.find(QUrl(target).authority().toStdString()), std::string::npos) << failure;
        }
    }
    EXPECT_FALSE(client_->tokens().accessToken.has_value());
    EXPECT_TRUE(requestsTo("GET", "/api/v3/me").empty());

    // The refresh grant: the tokens stay, nothing leaves.
    const std::string held = signInWithIssuedToken(3600)["access_token"];
    // The sign-in cases sent the password; this one would send the refresh token. The request
    // record is cleared next, so the count of one below is this refresh alone.
    redirectTokenRequests(307, QStringLiteral("http://10.9.9.9:47200/api/v3/token"));
    server->clearRequests();
    // A refused refresh does not throw, which is why the result is judged by the token that is
    // still held.
    await(client_->refreshAuthToken());
    EXPECT_EQ(requestsTo("POST", "/api/v3/token").size(), 1u);
    EXPECT_EQ(client_->tokens().accessToken->toStdString(), held);

    // No connection at all reached the recorder, so not even an empty request was made to the
    // redirect targets.
    EXPECT_EQ(outside.connections(), 0);
    EXPECT_TRUE(outside.received().isEmpty());
    EXPECT_FALSE(log_.contains("alice-pass"));
}

TEST_F(Login, SignInLoadsTheUsersPreferences) {
    SettingsManager::init();
    SettingsManager::setServerName("Tessmoor");
    auto& store = testProgram().services().storage;
    store.initialize(getNoSqlDir());
    // Stores the preferences under the key made of server name and user, then clears the current
    // ones. What the sign-in shows below must therefore have been loaded by it.
    store.loadUserPrefs(PreferencesStore::userKey("Tessmoor", "alice"));
    store.currentUserPrefs()->scopeUuid = "5e7c1a00-0000-4000-8000-000000000010";
    store.currentUserPrefs()->attributesJson = R"({"sample":["S1"],"instrument":["XRD","SEM"]})";
    store.saveUserPrefs();
    store.clearCurrentUserPrefs();

    ApiClientDeps d = deps();
    d.loadPreferences = nullptr;  // the application's own
    client_ = std::make_unique<ApiClient>(d);
    await(client_->login("alice-pass", "alice"));
    // The scope record is fetched from the server and may arrive after the sign-in has completed,
    // hence the wait.
    ASSERT_TRUE(waitUntil([] { return testProgram().selection().scopeRecord().has_value(); }));
    EXPECT_EQ(testProgram().selection().scopeRecord()->name(), "Physics Lab");
    EXPECT_EQ(testProgram().selection().scopeUuid(), "5e7c1a00-0000-4000-8000-000000000010");
    const QuerySelectionNotifier::AttributeFilters expected{{"sample", {"S1"}}, {"instrument", {"XRD", "SEM"}}};
    EXPECT_EQ(testProgram().selection().attributes(), expected);
    EXPECT_EQ(store.currentUserKey(), "Tessmoor::alice");

    // A scope that is gone is logged and cleared.
    await(client_->logOut(true, false));
    store.loadUserPrefs(PreferencesStore::userKey("Tessmoor", "alice"));
    // Well formed, but no scope on the server has this uuid. The sign-in still has to succeed, and
    // the selection must not keep pointing to the missing scope.
    store.currentUserPrefs()->scopeUuid = "5e7c1a00-0000-4000-8000-0000000000ff";
    store.saveUserPrefs();
    await(client_->login("alice-pass", "alice"));
    EXPECT_TRUE(log_.contains("Error initializing scope, resetting selected scope to null: "));
    EXPECT_FALSE(testProgram().selection().scopeUuid().has_value());
    EXPECT_FALSE(testProgram().selection().scopeRecord().has_value());
}

}  // namespace
}  // namespace vardelo::testing
