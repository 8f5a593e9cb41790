/*
 * Runs the launch chain of LaunchScreen against the loopback server and checks where it ends: on a
 * route handed to the navigator, or on one of the screen's error views. A test first puts the
 * settings file, the sign-in row and the server's faults in place, then starts a screen, since the
 * chain reads them as it goes. It then compares routes, view, log, request counts and the files on
 * disk. Retry and reset buttons start the chain again on the same screen, so the routes, the log
 * and the counters add up over both runs unless a test clears them. The connection tests also call
 * the functions behind the connectivity check directly, with made-up interfaces and targets.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "session/session_end.h"
#include "session/session_settings.h"
#include "launch_test_support.h"
#include "settings/settings_manager.h"
#include "test_program.h"

namespace vardelo::testing {
namespace {

using Json = nlohmann::ordered_json;

// With no settings written, the chain gets as far as making the preference store and recording the
// migration, then stops for want of a server name. That is before the server list is fetched, so
// the request count stays 0, and no preferences are loaded because nobody is signed in.
TEST_F(LaunchTest, ColdStartEndsOnServerSelectionWithoutTheServerList) {
    auto screen = launch();
    EXPECT_EQ(navigator_.routes, QStringList({kRouteServerSelection}));
    EXPECT_EQ(serverListRequests(), 0);
    EXPECT_EQ(webViewStarts_, 1);
    EXPECT_TRUE(log_.contains("No server provider selected, redirecting to server selection page"));
    EXPECT_TRUE(QFile::exists(prefsFile()));
    EXPECT_EQ(settingsOnDisk().value(SettingsManager::kMigrationCompleted), QJsonValue(true));
    EXPECT_EQ(screen->view(), LaunchScreen::View::progress);
    EXPECT_FALSE(screen->signedIn().has_value());
    EXPECT_EQ(launchPreferenceLoads_, 0);
}

// Another program on this computer (its own settings, the same local database) is signed
// in: a first start of ours with no server chosen leaves its sign-in row as it is.
TEST_F(LaunchTest, AFirstStartLeavesTheSignInRowOfAnotherWriterAsItIs) {
    // A second connection to the same database file, so what it reads later is what is stored and
    // not something the program under test holds in memory.
    fenlow::FenlowDb other((dir_.path() + QStringLiteral("/kaplet_db.sql")).toStdString());
    const nlohmann::ordered_json issued = server->issueToken("alice", 3600);
    // The row holds a token the server really issued, good for an hour. The get() waits for the
    // write, so the row is there before the launch starts.
    other.userSettingsDao()
        .updateAuth(std::string("fenlow-tools"), std::string("{\"kind\":\"oidc\"}"),
                    server->baseUrl().toStdString(), issued.dump(), std::string("alice-fenlow"))
        .get();
    // Read back from the database rather than put together from the values above, so the later
    // comparison also covers what the store itself filled in.
    const std::optional<fenlow::UserSettingsData> before = other.userSettingsDao().readUserSettings().get();
    // Without a token at the start, an unchanged row would prove nothing about sign-ins being left
    // alone.
    ASSERT_TRUE(before && before->token);
    // Only a provider name of an earlier choice of ours is left.
    writeSettings({{SettingsManager::kOidcProviderName, "Loopback ID"}});

    auto screen = launch();
    EXPECT_EQ(navigator_.routes, QStringList({kRouteServerSelection}));
    EXPECT_EQ(serverListRequests(), 0);
    // The provider name is gone from the file: the one write of the choice has happened.
    ASSERT_TRUE(waitUntil([&] { return !settingsOnDisk().contains(SettingsManager::kOidcProviderName); }));
    EXPECT_FALSE(settingsOnDisk().contains(SettingsManager::kServerName));
    // No session of ours has ended here, so the sign-in page must get no reason to show.
    EXPECT_FALSE(testProgram().sessionEnd().hasNotice());
    // Read by the other writer: the row and its tokens unchanged.
    const std::optional<fenlow::UserSettingsData> after = other.userSettingsDao().readUserSettings().get();
    ASSERT_TRUE(after.has_value());
    // The whole row is compared first; the two checks after it name the user and the token, so
    // that a failure shows which of them was lost.
    EXPECT_EQ(*after, *before);
    EXPECT_EQ(after->userSub, std::optional<std::string>("alice-fenlow"));
    EXPECT_EQ(after->token, std::optional<std::string>(issued.dump()));
    other.close().get();
}

// A container or CI runner: only "lo" is up.
QList<NetworkInterfaceState> loopbackOnly() {
    return {{QStringLiteral("lo"), QNetworkInterface::Loopback, true, true, true}};
}

// The interface list is fixed to "lo", but the targets are worked out anew at each query. That is
// why the second half can change the list host and the chosen server and get another answer from
// the same query.
TEST_F(LaunchTest, OnlyLoopbackWithALoopbackListHostReachesServerSelection) {
    conn_->setQuery([this] { return connectionKindsOf(loopbackOnly(), [this] { return programTargets(client_->server()); }); });
    auto screen = launch();
    EXPECT_EQ(navigator_.routes, QStringList({kRouteServerSelection}));
    EXPECT_EQ(conn_->status(), ConnectionStatus::connected);

    // The same machine with the published host and no server chosen: nothing there can be
    // reached.
    navigator_.routes.clear();
    SessionSettings::setServerListHost(QStringLiteral("https://downloads.halvane.example"));
    // The chosen server is itself a target, so it has to be empty during the second launch;
    // otherwise a loopback address in it would count as reachable. It is put back before the
    // checks, so a failing one does not leave it empty.
    const std::optional<ServerConfig> chosen = client_->server();
    client_->server().reset();
    auto offline = launch();
    client_->server() = chosen;
    EXPECT_EQ(offline->view(), LaunchScreen::View::error);
    EXPECT_EQ(offline->errorText(), "No internet connection");
    EXPECT_TRUE(navigator_.routes.isEmpty());
}

// The rule under test: interfaces in use other than loopback give their kinds. If there are none
// but "lo" is up, the targets decide, and a single loopback target among them gives "other". In
// the remaining cases the answer is "none".
TEST_F(LaunchTest, ConnectionKindsOfInterfacesAndTargets) {
    using I = NetworkInterfaceState;
    // The three flags can be read off these samples: a downed "lo" clears the first two, an
    // Ethernet port without its cable clears just the second, and the third is set for loopback
    // interfaces alone.
    const I lo{QStringLiteral("lo"), QNetworkInterface::Loopback, true, true, true};
    const I loDown{QStringLiteral("lo"), QNetworkInterface::Loopback, false, false, true};
    const I eth{QStringLiteral("eth0"), QNetworkInterface::Ethernet, true, true, false};
    const I ethNoCable{QStringLiteral("eth0"), QNetworkInterface::Ethernet, true, false, false};
    const I wlan{QStringLiteral("wlan0"), QNetworkInterface::Wifi, true, true, false};
    // An interface of type Virtual is reported as "vpn".
    const I tun{QStringLiteral("tun0"), QNetworkInterface::Virtual, true, true, false};
    const QList<QUrl> remote{QUrl("https://downloads.halvane.example")};
    struct Case {
        const char* name;
        QList<I> interfaces;
        QList<QUrl> targets;
        QStringList kinds;
        // Whether the target function is called at all. It must stay uncalled when the interfaces
        // alone settle the answer, as with a working Ethernet port or with "lo" down.
        bool targetsAsked;
    };
    // Two cases traced: in "cable out" eth0 does not count, "lo" is up, so the targets are asked,
    // and the remote one gives "none". In "kinds once each" eth0 comes twice among four
    // interfaces, and three kinds come out in the order of first appearance.
    const std::vector<Case> cases = {
        {"loopback list host", {lo}, {QUrl("http://127.0.0.1:8123")}, {"other"}, true},
        {"localhost server", {lo}, {QUrl("https://x.example"), QUrl("http://localhost:9000")}, {"other"}, true},
        {"IPv6 loopback", {lo}, {QUrl("http://[::1]:8123")}, {"other"}, true},
        {"remote targets", {lo}, remote, {"none"}, true},
        {"no targets", {lo}, {}, {"none"}, true},
        {"loopback down", {loDown}, {QUrl("http://127.0.0.1:8123")}, {"none"}, false},
        {"cable out", {lo, ethNoCable}, remote, {"none"}, true},
        {"ethernet", {lo, eth}, remote, {"ethernet"}, false},
        {"kinds once each", {eth, wlan, tun, eth}, remote, {"ethernet", "wifi", "vpn"}, false},
    };
    for (const Case& c : cases) {
        // Declared inside the loop so that a call made in one case cannot count for the next.
        bool asked = false;
        const QStringList kinds = connectionKindsOf(c.interfaces, [&] {
            asked = true;
            return c.targets;
        });
        EXPECT_EQ(kinds, c.kinds) << c.name;
        EXPECT_EQ(asked, c.targetsAsked) << c.name;
    }
}

// Goes through the three sources of the server's address in turn: no server known, a stored name
// looked up in the kept list, and the client's current server, which wins over the stored name.
// The list host comes first in each result.
TEST_F(LaunchTest, ProgramTargetsNameTheListHostAndTheChosenServer) {
    SessionSettings::setServerListHost(QStringLiteral("https://downloads.halvane.example"));
    const std::optional<ServerConfig> before = client_->server();
    client_->server().reset();
    EXPECT_EQ(programTargets(client_->server()), QList<QUrl>({QUrl("https://downloads.halvane.example")}));

    // Before the launch has set the current server: the stored name in the kept list.
    SettingsManager::init();
    // The name picks one entry out of the kept list: with "Tessmoor" stored, "Elsewhere" must not
    // appear among the targets even though it is in the same list.
    SettingsManager::setServerName(QStringLiteral("Tessmoor"));
    ServerConfig kept;
    kept.name = QStringLiteral("Tessmoor");
    kept.kapletUrl = server->baseUrl();
    ServerConfig other;
    other.name = QStringLiteral("Elsewhere");
    other.kapletUrl = QStringLiteral("https://elsewhere.example");
    const QString copy = ServerInfoMgr::defaultCopyPath();
    // The kept list lives at one default path, so what was there is held here and written back at
    // the end. An empty array means there is nothing to write back.
    const QByteArray oldCopy = QFile::exists(copy) ? readFile(copy).toUtf8() : QByteArray();
    ASSERT_TRUE(ServerInfoMgr::saveCopy({kept, other}, copy));
    EXPECT_EQ(programTargets(client_->server()), QList<QUrl>({QUrl("https://downloads.halvane.example"), QUrl(server->baseUrl())}));
    // The list host is remote, but the kept server's address is the loopback server's, and one
    // loopback target is enough for "other".
    EXPECT_EQ(connectionKindsOf(loopbackOnly(), [this] { return programTargets(client_->server()); }), QStringList({"other"}));

    client_->server() = other;
    EXPECT_EQ(programTargets(client_->server()),
              QList<QUrl>({QUrl("https://downloads.halvane.example"), QUrl("https://elsewhere.example")}));
    // The stored name still points to the loopback server, but the current server replaces it.
    // Both targets are now remote, so loopback alone reaches nothing.
    EXPECT_EQ(connectionKindsOf(loopbackOnly(), [this] { return programTargets(client_->server()); }), QStringList({"none"}));

    client_->server() = before;
    QFile::remove(copy);
    if (!oldCopy.isEmpty()) {
        QFile f(copy);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(oldCopy);
    }
}

// The stored sign-in a case starts with. The expired ones ended 60 seconds ago: expiredRefreshable
// holds tokens the server issued, so a refresh works, while expiredSpent holds a made-up pair. The
// pair of refused is made up too but has an hour left, so it is the server and not the clock that
// turns it down.
enum class Tokens { none, valid, expiredRefreshable, expiredSpent, refused, validOpenId };

// One start situation and the end expected of it. The optional names are left out of the settings
// file when empty, which is different from storing an empty name.
struct RouteCase {
    // Also becomes the last part of the test's name, so it may hold just letters, digits and
    // underscores and must differ from the names of the other cases.
    const char* name;
    std::optional<QString> serverName;
    std::optional<QString> providerName;
    Tokens tokens;
    QString route;
    // Three states: true on the home page, false when no tokens were stored, and empty when the
    // chain left before the question was settled or the server ended the session.
    std::optional<bool> signedIn;
    // 1 where the case ends on the home page, otherwise 0: preferences are loaded for a signed-in
    // user.
    int preferenceLoads;
    // Compared just where the client still has a server and the route is not the server selection;
    // in other cases the value is not looked at.
    std::optional<QString> selectedProvider;
};

// GoogleTest finds this function by its name and argument; without it a failing case would be
// printed as the raw bytes of the struct.
void PrintTo(const RouteCase& c, std::ostream* os) { *os << c.name; }

class LaunchRoutes : public LaunchTest, public ::testing::WithParamInterface<RouteCase> {};

// Writes the case's settings and tokens, launches once and checks the end. The later checks depend
// on the route, because a case that falls back to the server selection must have forgotten its
// choice, while one on the home page must have a user, a server and an HTTP client set up for it.
TEST_P(LaunchRoutes, EndsOnTheExpectedPage) {
    const RouteCase& c = GetParam();
    QJsonObject settings;
    if (c.serverName) settings.insert(SettingsManager::kServerName, *c.serverName);
    if (c.providerName) settings.insert(SettingsManager::kOidcProviderName, *c.providerName);
    writeSettings(settings);
    switch (c.tokens) {
        case Tokens::none: break;
        case Tokens::valid: storeIssuedTokens(3600); break;
        case Tokens::expiredRefreshable: storeIssuedTokens(-60); break;
        case Tokens::expiredSpent: storeTokens("kat_gone", "krt_spent", -60); break;
        case Tokens::refused: storeTokens("kat_unknown", "krt_unknown", 3600); break;
        case Tokens::validOpenId: storeIssuedTokens(3600, true); break;
    }
    auto screen = launch();
    ASSERT_FALSE(navigator_.routes.isEmpty());
    EXPECT_EQ(navigator_.routes.last(), c.route);
    // The last route alone would miss a home page shown on the way: home page then login ends on
    // the right route, yet the user would have seen a page meant for signed-in users.
    EXPECT_FALSE(navigator_.routes.contains(kRouteHomepage) && c.route != kRouteHomepage);
    EXPECT_EQ(screen->signedIn(), c.signedIn);
    EXPECT_EQ(launchPreferenceLoads_, c.preferenceLoads);
    if (c.serverName) {
        // Exactly one fetch: a stored server name has to be looked up in the list, and no later
        // step may ask for the list again.
        EXPECT_EQ(serverListRequests(), 1);
    }
    if (c.route == kRouteServerSelection) {
        // Signed out and the choice forgotten.
        EXPECT_FALSE(client_->tokens().accessToken.has_value());
        // Waited for, because the settings file may be written after the route has changed.
        EXPECT_TRUE(waitUntil([&] { return !settingsOnDisk().contains(SettingsManager::kServerName); }));
    }
    if (c.route == kRouteHomepage) {
        ASSERT_TRUE(client_->currentUser().has_value());
        EXPECT_EQ(client_->currentUser()->sub(), "alice");
        ASSERT_TRUE(client_->server().has_value());
        EXPECT_EQ(client_->server()->name, *c.serverName);
        EXPECT_EQ(client_->authHttpClient()->options().baseUrl, server->baseUrl());
    }
    if (client_->server() && c.route != kRouteServerSelection) {
        // A missing configuration becomes an empty optional, so "no provider" and "a provider with
        // this name" are checked by one comparison.
        EXPECT_EQ(client_->server()->selectedOpenIdConfig ? std::optional<QString>(client_->server()->selectedOpenIdConfig->name)
                                                        : std::nullopt,
                  c.selectedProvider);
    }
}

// Rows are best read in pairs that differ in one value. "Tessmoor" and "tessmoor" with the same
// valid tokens end on the home page and the server selection, so names are compared with their
// case. A stored "Loopback ID" on "Loopback Development" does no harm to password tokens, but
// OpenID tokens cannot go on there, as they need a provider the server still lists.
INSTANTIATE_TEST_SUITE_P(
    Launch, LaunchRoutes,
    ::testing::Values(
        RouteCase{"ValidPasswordTokens", QString("Tessmoor"), std::nullopt, Tokens::valid, kRouteHomepage, true, 1, std::nullopt},
        RouteCase{"ExpiredTokensAreRefreshed", QString("Tessmoor"), std::nullopt, Tokens::expiredRefreshable, kRouteHomepage, true, 1, std::nullopt},
        RouteCase{"ExpiredTokensWithASpentRefreshToken", QString("Tessmoor"), std::nullopt, Tokens::expiredSpent, kRouteLogin, std::nullopt, 0, std::nullopt},
        RouteCase{"TokensRefusedByTheServer", QString("Tessmoor"), std::nullopt, Tokens::refused, kRouteLogin, std::nullopt, 0, std::nullopt},
        RouteCase{"NoStoredTokens", QString("Tessmoor"), std::nullopt, Tokens::none, kRouteLogin, false, 0, std::nullopt},
        RouteCase{"ServerNameDiffersInCase", QString("tessmoor"), std::nullopt, Tokens::valid, kRouteServerSelection, std::nullopt, 0, std::nullopt},
        RouteCase{"ServerNoLongerListed", QString("Retired"), std::nullopt, Tokens::valid, kRouteServerSelection, std::nullopt, 0, std::nullopt},
        RouteCase{"PasswordTokensOnAServerWithoutProviders", QString("Loopback Development"), QString("Loopback ID"), Tokens::valid, kRouteHomepage, true, 1, std::nullopt},
        RouteCase{"OpenIdTokensWithoutAStoredProvider", QString("Tessmoor"), std::nullopt, Tokens::validOpenId, kRouteServerSelection, std::nullopt, 0, std::nullopt},
        RouteCase{"OpenIdTokensOfAProviderNoLongerListed", QString("Loopback Development"), QString("Loopback ID"), Tokens::validOpenId, kRouteServerSelection, std::nullopt, 0, std::nullopt},
        RouteCase{"OpenIdTokensOfAListedProvider", QString("Tessmoor"), QString("Loopback ID"), Tokens::validOpenId, kRouteHomepage, true, 1, QString("Loopback ID")}),
    [](const ::testing::TestParamInfo<RouteCase>& info) { return std::string(info.param.name); });

TEST_F(LaunchTest, TokensOfAnotherServerLeadToTheSignInPageNotTheErrorView) {
    // Tokens this server never issued (a new demo server), still valid and already expired.
    for (const int secondsLeft : {3600, -60}) {
        // Both rounds share one fixture, so the log and the routes of the first are cleared;
        // otherwise its login route could satisfy the checks of the second.
        log_.clear();
        navigator_.routes.clear();
        writeSettings({{SettingsManager::kServerName, "Tessmoor"}});
        storeTokens("kat_other_server", "krt_other_server", secondsLeft);
        auto screen = launch();
        waitSettled(*screen);
        EXPECT_NE(screen->view(), LaunchScreen::View::error) << secondsLeft;
        ASSERT_FALSE(navigator_.routes.isEmpty()) << secondsLeft;
        EXPECT_EQ(navigator_.routes.last(), kRouteLogin) << secondsLeft;
        // The sign-in page has the reason to say.
        EXPECT_EQ(testProgram().sessionEnd().takeNotice(), std::optional<QString>(kSessionEndedNotice)) << secondsLeft;
        EXPECT_FALSE(navigator_.routes.contains(kRouteHomepage)) << secondsLeft;
        EXPECT_EQ(log_.count("Error while initializing Vardelo: "), 0) << secondsLeft;
        EXPECT_EQ(launchPreferenceLoads_, 0) << secondsLeft;
        EXPECT_FALSE(client_->tokens().accessToken.has_value()) << secondsLeft;
    }
}

// A missing provider and a missing server lead to the same page, so the log is the one place that
// tells them apart. The message is matched with its full stop, and the other message must be
// absent.
TEST_F(LaunchTest, AMissingProviderIsLoggedWithItsFullStop) {
    writeSettings({{SettingsManager::kServerName, "Tessmoor"}});
    storeIssuedTokens(3600, true);
    auto screen = launch();
    EXPECT_EQ(log_.count("No oidc provider selected, redirecting to server selection page."), 1);
    EXPECT_FALSE(log_.contains("No server provider selected"));
}

TEST_F(LaunchTest, AFailingServerListShowsTheErrorViewAndRetryRecovers) {
    writeSettings({{SettingsManager::kServerName, "Tessmoor"}});
    storeIssuedTokens(3600);
    // No list kept from an earlier fetch, which would stand in for the failing one.
    QFile::remove(ServerInfoMgr::defaultCopyPath());
    // The fault is used up by one request, so the first chain fails and the retry gets the real
    // list.
    server->addFault({{"path", ServerInfoMgr::kDocumentPath.toStdString()}, {"action", "status"},
                      {"status", 503}, {"times", 1}});
    auto screen = launch();
    EXPECT_EQ(screen->view(), LaunchScreen::View::error);
    EXPECT_TRUE(navigator_.routes.isEmpty());
    EXPECT_TRUE(screen->errorText().contains("Failed to load server addresses")) << screen->errorText().toStdString();
    EXPECT_EQ(log_.count("Error while initializing Vardelo: "), 1);
    auto* retry = screen->findChild<QPushButton*>("retry");
    ASSERT_NE(retry, nullptr);
    EXPECT_EQ(retry->toolTip(), "Retry");
    // Asks whether the button would be seen if the screen were shown, so the check holds without a
    // window on display.
    EXPECT_TRUE(retry->isVisibleTo(screen.get()));
    retry->click();
    // The click itself puts the view back to progress, before the new chain has had time to
    // finish. The old error is not left standing while it runs.
    EXPECT_EQ(screen->view(), LaunchScreen::View::progress);
    waitSettled(*screen);
    EXPECT_EQ(navigator_.routes, QStringList({kRouteHomepage}));
    EXPECT_EQ(screen->signedIn(), true);
    EXPECT_EQ(webViewStarts_, 2);  // every chain starts from its first step
}

// A server that drips its answer to the check of the stored sign-in is there, only too slow:
// the error view says so and offers to try again, and a sound answer after it signs in.
TEST_F(LaunchTest, AServerDrippingItsSignInCheckIsSaidTooSlowAndARetrySignsIn) {
    // The session's clients read with a floor and an idle wait made small in the program's
    // proportions: the drip ends soon.
    struct FloorGuard {
        // Both values are read when the guard is made, which is before the calls below change
        // them. The destructor puts them back when a failed ASSERT leaves the test early, too, so
        // later tests run with the usual waits.
        rest::RateFloor saved = rest::defaultRateFloor();
        rest::Milliseconds savedIdle = rest::defaultReceiveTimeout();
        ~FloorGuard() {
            rest::setDefaultRateFloor(saved);
            rest::setDefaultReceiveTimeout(savedIdle);
        }
    } guard;
    // 16 bytes are asked for in each 1000 ms. With a piece every 0.2 s that is five pieces, so a
    // drip of up to 3 bytes a piece brings at most 15 and falls short. The gaps are far below the
    // 3000 ms idle wait, so that wait is not what ends the read.
    rest::setDefaultRateFloor({16, rest::Milliseconds(1000)});
    rest::setDefaultReceiveTimeout(rest::Milliseconds(3000));
    // Made again after the defaults were changed, so that the session's clients take the small
    // values.
    makeClient();
    writeSettings({{SettingsManager::kServerName, "Tessmoor"}});
    storeIssuedTokens(3600);
    server->addFault({{"path", "/api/v3/me"}, {"action", "trickle"}, {"interval", 0.2},
                      {"body", {{"detail", std::string(400, 'd')}}}, {"times", 1}});
    auto screen = launch();
    ASSERT_EQ(screen->view(), LaunchScreen::View::error) << screen->errorText().toStdString();
    EXPECT_TRUE(navigator_.routes.isEmpty());
    EXPECT_TRUE(screen->saysServerTooSlow()) << screen->errorText().toStdString();
    auto* notice = screen->findChild<QLabel*>("serverTooSlow");
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisibleTo(screen.get()));
    EXPECT_EQ(notice->text(), LaunchScreen::kServerTooSlowText);
    // Not taken for a server that cannot be reached: no offline start on the stored sign-in.
    EXPECT_FALSE(client_->runningWithoutServer());
    auto* retry = screen->findChild<QPushButton*>("retry");
    ASSERT_NE(retry, nullptr);
    // mouseClick sends a press and a release at the button's position, unlike click(), so the
    // screen is shown first to give the button its place.
    screen->show();
    QTest::mouseClick(retry, Qt::LeftButton);
    waitSettled(*screen);
    EXPECT_EQ(navigator_.routes, QStringList({kRouteHomepage}));
    EXPECT_EQ(screen->signedIn(), true);
    EXPECT_FALSE(screen->saysServerTooSlow());
    // The label belongs to the same screen and is still there after the retry; it is hidden, not
    // deleted.
    EXPECT_FALSE(notice->isVisibleTo(screen.get()));
}

// With the session's own waits (idle wait 30 s, floor 4096 bytes in 10 s), a check of the stored
// sign-in whose answer stops for 25 s after its first 30 KB, as a roaming link does, and then
// sends the rest signs in: a pause shorter than the idle wait ends no read.
TEST_F(LaunchTest, ASignInCheckThatPausesShorterThanTheIdleWaitSignsIn) {
    // The pause below is chosen against the built-in values. If an earlier test had left smaller
    // ones behind, this one would fail for the wrong reason, so it stops here first.
    ASSERT_EQ(rest::defaultRateFloor().bytes, rest::kDefaultRateFloor.bytes);
    ASSERT_EQ(rest::defaultRateFloor().window, rest::kDefaultRateFloor.window);
    makeClient();
    writeSettings({{SettingsManager::kServerName, "Tessmoor"}});
    storeIssuedTokens(3600);
    // The long last name makes the answer more than 61440 bytes, about twice the 30720 after which
    // it pauses, so the pause falls in the middle of the body.
    const nlohmann::ordered_json me = {
        {"firstname", "Alice"}, {"lastname", std::string(60 * 1024, 'l')}, {"email", "alice@example.org"},
        {"role", "user"}, {"sub", "alice"}, {"is_enabled", true}, {"created", "2024-01-01T00:00:00.000Z"},
        {"modified", "2024-01-01T00:00:00.000Z"}};
    // 25 seconds of silence hold two full floor windows of 10 seconds without a byte, yet stay
    // under the idle wait of 30. The sign-in succeeds only if the floor does not end a read during
    // such a pause.
    server->addFault({{"method", "GET"}, {"path", "/api/v3/me"}, {"action", "status"}, {"status", 200}, {"body", me},
                      {"pause_after", 30 * 1024}, {"pause_seconds", 25}, {"times", 1}});
    // Built directly instead of through launch(), so that the wait can have its own long limit.
    // Constructing the screen starts the chain.
    auto screen = std::make_unique<LaunchScreen>(&navigator_, launchDeps());
    // The answer takes the pause and more: a ceiling well past it.
    ASSERT_TRUE(waitUntil([&] { return settled(*screen); }, 120000));
    waitSettled(*screen);
    EXPECT_EQ(navigator_.routes, QStringList({kRouteHomepage})) << screen->errorText().toStdString();
    EXPECT_EQ(screen->signedIn(), true);
    EXPECT_FALSE(screen->saysServerTooSlow());
    ASSERT_TRUE(client_->currentUser().has_value());
    // The full length shows that the part after the pause arrived and was joined to the first
    // part.
    EXPECT_EQ(client_->currentUser()->lastname().size(), 60 * 1024);
}

// The first chain stops at the connectivity check, before any request for the list. The retry has
// to begin at the start and not at the step that failed: the old token keys put into the file in
// between are removed by a step that had already run once.
TEST_F(LaunchTest, WithoutConnectivityTheChainStopsAndRetryRepeatsEveryStep) {
    kinds_ = {QStringLiteral("none")};
    writeSettings({{SettingsManager::kServerName, "Tessmoor"}});
    auto screen = launch();
    EXPECT_EQ(screen->view(), LaunchScreen::View::error);
    EXPECT_EQ(screen->errorText(), "No internet connection");
    EXPECT_EQ(serverListRequests(), 0);
    EXPECT_TRUE(log_.contains("Error while initializing Vardelo: No internet connection"));

    // Written by an older version meanwhile: the retry removes them again.
    QJsonObject settings = settingsOnDisk();
    for (const QString& key : legacyTokenKeys()) settings.insert(key, "stale");
    writeSettings(settings);
    kinds_ = {QStringLiteral("wifi")};
    screen->findChild<QPushButton*>("retry")->click();
    waitSettled(*screen);
    // No tokens were stored in this test, so a chain that gets through ends on the sign-in page.
    EXPECT_EQ(navigator_.routes, QStringList({kRouteLogin}));
    const QJsonObject after = settingsOnDisk();
    for (const QString& key : legacyTokenKeys()) EXPECT_FALSE(after.contains(key)) << key.toStdString();
    EXPECT_EQ(after.value(SettingsManager::kServerName), QJsonValue("Tessmoor"));
}

TEST_F(LaunchTest, LegacyTokenKeysAreRemovedAndOtherValuesKept) {
    // The migration is already marked as completed here, so the test also shows that the old keys
    // are removed regardless of that mark.
    QJsonObject settings{{SettingsManager::kServerName, "Tessmoor"}, {SettingsManager::kThemeMode, false},
                         {SettingsManager::kMigrationCompleted, true}};
    for (const QString& key : legacyTokenKeys()) settings.insert(key, "secret-" + key);
    writeSettings(settings);
    auto screen = launch();
    const QJsonObject after = settingsOnDisk();
    for (const QString& key : legacyTokenKeys()) EXPECT_FALSE(after.contains(key)) << key.toStdString();
    // Looks at the raw text, so a secret moved under another key would be found as well.
    EXPECT_FALSE(readFile(settingsFile()).contains("secret-"));
    EXPECT_EQ(after.value(SettingsManager::kServerName), QJsonValue("Tessmoor"));
    // A missing key gives an undefined value, which is not equal to false, so this fails if the
    // setting was dropped instead of kept.
    EXPECT_EQ(after.value(SettingsManager::kThemeMode), QJsonValue(false));
    EXPECT_FALSE(SettingsManager::getIsDarkMode());
}

TEST_F(LaunchTest, AnUnopenablePreferenceStoreOffersTheResetAndTheResetGoesOn) {
    writeSettings({{SettingsManager::kServerName, "Tessmoor"}});
    storeIssuedTokens(3600);
    QDir().mkpath(nosqlDir() + "/prefs_store");
    {
        // The inner block closes the file, and so writes it out, before the chain tries to open
        // the store.
        QFile f(prefsFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));  // no SQLite file
    }
    int asked = 0;
    bool answer = false;
    LaunchDeps deps = launchDeps();
    // Stands in for the question to the user. The reset runs just when the callback is called, so
    // with answer false the click is counted and nothing else happens.
    deps.confirmReset = [&](QWidget*, std::function<void()> reset) {
        ++asked;
        if (answer) reset();
    };
    LaunchScreen screen(&navigator_, deps);
    waitSettled(screen);
    EXPECT_EQ(screen.view(), LaunchScreen::View::storageError);
    EXPECT_TRUE(screen.errorText().contains("StorageInitException")) << screen.errorText().toStdString();
    EXPECT_TRUE(navigator_.routes.isEmpty());
    EXPECT_EQ(serverListRequests(), 0);  // the chain stopped at the store

    // No: nothing else happens.
    screen.findChild<QPushButton*>("resetLocalData")->click();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(screen.view(), LaunchScreen::View::storageError);
    // The size serves as a mark: still 4096 bytes means that the refused reset left the file
    // alone.
    EXPECT_EQ(QFileInfo(prefsFile()).size(), 4096);

    // A plain retry meets the same store.
    screen.findChild<QPushButton*>("storageRetry")->click();
    waitSettled(screen);
    EXPECT_EQ(screen.view(), LaunchScreen::View::storageError);

    // Yes: a new store, the settings and the sign-in row untouched, the chain goes on.
    answer = true;
    screen.findChild<QPushButton*>("resetLocalData")->click();
    waitSettled(screen);
    EXPECT_EQ(navigator_.routes, QStringList({kRouteHomepage}));
    EXPECT_TRUE(storage_->isInitialized());
    EXPECT_NE(QFileInfo(prefsFile()).size(), 4096);
    EXPECT_EQ(settingsOnDisk().value(SettingsManager::kServerName), QJsonValue("Tessmoor"));
    // The reset concerns the preference store alone; the sign-in row lies in another database and
    // must still hold its token, without which the chain could not have reached the home page.
    ASSERT_TRUE(row().has_value());
    EXPECT_TRUE(row()->token.has_value());
}

// The folder's name is taken by a plain file, so the store cannot be made inside it. The reset has
// to clear away whatever has that name, not just the contents of a folder. With no server name
// stored, the chain then ends on the server selection.
TEST_F(LaunchTest, AFileWhereTheStoreFolderBelongsIsAStorageError) {
    QDir().mkpath(nosqlDir());
    {
        QFile f(nosqlDir() + "/prefs_store");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("in the way");
    }
    auto screen = launch();
    EXPECT_EQ(screen->view(), LaunchScreen::View::storageError);
    screen->findChild<QPushButton*>("resetLocalData")->click();
    waitSettled(*screen);
    EXPECT_EQ(navigator_.routes, QStringList({kRouteServerSelection}));
    EXPECT_TRUE(QFileInfo(nosqlDir() + "/prefs_store").isDir());
}

TEST_F(LaunchTest, AFailingResetIsLoggedAndTheChainRestarts) {
    QDir().mkpath(nosqlDir() + "/prefs_store");
    {
        QFile f(prefsFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
    }
    auto screen = launch();
    ASSERT_EQ(screen->view(), LaunchScreen::View::storageError);
    // The new store cannot be made either: its folder's parent is a file now.
    QDir(nosqlDir()).removeRecursively();
    {
        // Opening for writing creates an empty file, which is enough to take the name and keep a
        // folder from being made there.
        QFile f(nosqlDir());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    screen->findChild<QPushButton*>("resetLocalData")->click();
    waitSettled(*screen);
    EXPECT_EQ(log_.count("Failed to reset local data store: "), 1);
    // One from the first launch and one from the chain started after the failed reset: a reset
    // that fails still leads to a new attempt, which meets the storage error again.
    EXPECT_EQ(log_.count("Error while initializing Vardelo: "), 2);
    EXPECT_EQ(screen->view(), LaunchScreen::View::storageError);
}

TEST_F(LaunchTest, LogOutIsOfferedDuringTheChainAndSignsOut) {
    writeSettings({{SettingsManager::kServerName, "Tessmoor"}});
    storeIssuedTokens(3600);
    // Holds the chain at the server list for 0.3 seconds, so the click below lands while it is
    // still running.
    server->addFault({{"path", ServerInfoMgr::kDocumentPath.toStdString()}, {"action", "delay"},
                      {"seconds", 0.3}, {"times", 1}});
    LaunchScreen screen(&navigator_, launchDeps());
    auto* logOut = screen.findChild<QToolButton*>("logOut");
    ASSERT_NE(logOut, nullptr);
    EXPECT_EQ(logOut->toolTip(), "Log out");
    EXPECT_EQ(screen.view(), LaunchScreen::View::progress);
    logOut->click();
    ASSERT_TRUE(waitUntil([&] { return navigator_.routes.contains(kRouteLogin); }));
    waitSettled(screen);
    // Logging out empties the token but keeps the row itself.
    ASSERT_TRUE(row().has_value());
    EXPECT_FALSE(row()->token.has_value());
}

TEST_F(LaunchTest, AChainWhosePageIsGoneChangesNoPage) {
    writeSettings({{SettingsManager::kServerName, "Tessmoor"}});
    storeIssuedTokens(3600);
    server->addFault({{"path", ServerInfoMgr::kDocumentPath.toStdString()}, {"action", "delay"},
                      {"seconds", 0.3}, {"times", 1}});
    auto screen = std::make_unique<LaunchScreen>(&navigator_, launchDeps());
    // Waits until the list request has reached the server, so the screen is destroyed with a step
    // under way and not before the chain has begun.
    ASSERT_TRUE(waitUntil([&] { return serverListRequests() == 1; }));
    // Copied out before the screen goes: copies of a QFuture share one state, so the end of the
    // chain can still be seen afterwards.
    const auto future = screen->launchFuture();
    screen.reset();
    ASSERT_TRUE(waitUntil([&] { return future.isFinished(); }));
    // The chain's steps end before its future does; what its end queued has run.
    QCoreApplication::processEvents();
    EXPECT_TRUE(navigator_.routes.isEmpty());
    EXPECT_FALSE(client_->currentUser().has_value());  // the token check never ran
}

}  // namespace
}  // namespace vardelo::testing
