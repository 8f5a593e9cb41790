// A start of the program while its server is stopped: a user signed in before reaches the
// home page with the datasets of this computer and gets the server's back when it is
// started again on the same port; without a stored sign-in the login page says why it
// cannot sign in. Against the loopback server, the local database and the preference
// store's real files.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QLabel>
#include <QTimer>

#include <algorithm>

#include "session/local_db_manager.h"
#include "session/session_end.h"
#include "gateway/session_preferences.h"
#include "gateway/local_dataset_views.h"
#include "platform/folders.h"
#include "launch_test_support.h"
#include "gateway/server_gateway.h"
#include "startup/session_wiring.h"
#include "gateway/session_dataset_services.h"
#include "models/ds_list_notifier.h"
#include "models/query_selection.h"
#include "record_fixtures.h"
#include "screens/browser/measurement_list_state.h"
#include "screens/sign_in/login_page.h"
#include "settings/settings_manager.h"
#include "startup/session_wiring.h"
#include "test_program.h"
#include "startup/shell_objects.h"

namespace vardelo::testing {
namespace {

using Json = nlohmann::ordered_json;

// The loopback server's seeded scope with the two datasets DATASET_1 and DATASET_2.
const QString kPhysics = QString::fromStdString(kScope);
const std::string kServerDataset1 = "5e7c1a00-0000-4000-8000-000000000101";
const std::string kServerDataset2 = "5e7c1a00-0000-4000-8000-000000000102";

std::string localUuid(int n) {
    char text[37];
    std::snprintf(text, sizeof text, "5e7c1a00-0000-4000-8000-%012d", 900 + n);
    return text;
}

class OfflineLaunch : public LaunchTest {
protected:
    void SetUp() override {
        LaunchTest::SetUp();
        // The copy an earlier test's fetch of the list left.
        QFile::remove(ServerInfoMgr::defaultCopyPath());
        testProgram().sessionEnd().forget();
        localDb_ = std::make_unique<LocalDbManager>(dir_.path() + "/offline/kaplet_db.sql");
        readSelectionOf(*localDb_);
        gateway_ = std::make_unique<ServerGateway>(*client_, testProgram().selection(), data_);
        useSessionDatasetServices(
            SessionDatasetParts{*gateway_, *localDb_, &log_.logger(), [](const QString&) {}});
        testProgram().selection().clear();
        testProgram().selection().scopeRecordNotifier().setValue(std::nullopt);
    }
    void TearDown() override {
        list_.reset();
        spin(20);
        if (!server->isRunning()) server->start();
        testProgram().sessionEnd().forget();
        testProgram().selection().clear();
        testProgram().selection().scopeRecordNotifier().setValue(std::nullopt);
        testProgram().services().storage.clearCurrentUserPrefs();
        useSessionDatasetServices(
        SessionDatasetParts{testProgram().services().gateway, testProgram().services().localDb, nullptr, {}});
        localDb_->close();
        localDb_.reset();
        gateway_.reset();
        LaunchTest::TearDown();
    }

    // The real preference loading over the application's store in the test's folder.
    LaunchDeps offlineDeps() {
        LaunchDeps d = launchDeps();
        // The application's store opens once per process: in the program's own folder, which
        // outlives every test's folder.
        d.storage = []() -> prefs::StorageService& { return testProgram().services().storage; };
        d.nosqlDir = [] { return getNoSqlDir(); };
        d.loadPreferences = [this](ApiClient& session) {
            EXPECT_EQ(&session, client_.get());
            return testProgram().preferences().loadPreferences(gateway(), *localDb_, testProgram().services().storage);
        };
        d.serverListCopyPath = [] { return ServerInfoMgr::defaultCopyPath(); };
        return d;
    }
    std::unique_ptr<LaunchScreen> start() {
        auto screen = std::make_unique<LaunchScreen>(&navigator_, offlineDeps());
        waitSettled(*screen);
        return screen;
    }
    // The session of a new run of the program over the same row and files.
    void coldStart() {
        makeClient();
        gateway_ = std::make_unique<ServerGateway>(*client_, testProgram().selection(), data_);
        useSessionDatasetServices(
            SessionDatasetParts{*gateway_, *localDb_, &log_.logger(), [](const QString&) {}});
        testProgram().selection().clear();
        testProgram().selection().scopeRecordNotifier().setValue(std::nullopt);
        testProgram().services().storage.clearCurrentUserPrefs();
        navigator_.routes.clear();
    }
    // The user's record of the preference store as a run that chose the physics scope left it.
    void choosePhysicsScope() {
        auto& store = testProgram().services().storage;
        store.loadUserPrefs(PreferencesStore::userKey(QStringLiteral("Tessmoor"), QStringLiteral("alice")));
        store.currentUserPrefs()->scopeUuid = kPhysics;
        store.saveUserPrefs();
        store.clearCurrentUserPrefs();
    }
    // Local datasets of the physics scope, as an earlier run stored them.
    void storeLocalDatasets(int count) {
        for (int i = 0; i < count; ++i) {
            ordered_json j = datasetJson();
            j["uuid"] = localUuid(i);
            j["alt_uid"] = "local-" + std::to_string(i);
            j["name"] = "Local " + std::to_string(i);
            j["collected"] = "2024-02-0" + std::to_string(1 + i % 9) + "T08:00:00Z";
            j["files"] = ordered_json::array();
            await(addRemoteDataset(*localDb_, decodeDataset(j)));
        }
    }
    void stopServer() {
        port_ = server->port();
        server->stop();
    }
    // The same server again, on its port, knowing the tokens it issued before.
    void restartServer() {
        server->start(15000, port_);
        ASSERT_EQ(server->port(), port_);
        server->control("issue_token", {{"sub", "alice"}, {"access_token", tokens_["access_token"]},
                                        {"refresh_token", tokens_["refresh_token"]}});
    }
    MeasurementListState& openList() {
        MeasurementListSources sources = listSourcesOf(*gateway_, *localDb_);
        sources.connected = [] { return true; };
        // The list's own waits, shortened: this test is about the launch.
        sources.schedule = [](int, std::function<void()> work) { QTimer::singleShot(100, std::move(work)); };
        list_ = std::make_unique<MeasurementListState>(model_, testProgram().selection(), false, sources);
        return *list_;
    }
    std::vector<std::string> shown() const {
        std::vector<std::string> out;
        for (const auto& d : list_->shownDatasets()) out.push_back(d->uuid);
        return out;
    }
    bool shows(const std::string& uuid) const {
        const auto uuids = shown();
        return std::find(uuids.begin(), uuids.end(), uuid) != uuids.end();
    }

    std::unique_ptr<LocalDbManager> localDb_;
    std::unique_ptr<ServerGateway> gateway_;
    DsListNotifier model_;
    std::unique_ptr<MeasurementListState> list_;
    Json tokens_;
    int port_ = 0;
};

TEST_F(OfflineLaunch, ASignedInUserStartsOfflineOnTheLocalDatasetsAndGetsTheServersBack) {
    writeSettings({{SettingsManager::kServerName, "Tessmoor"}});
    tokens_ = server->issueToken("alice", 3600);
    storeTokens(tokens_["access_token"].get<std::string>(), tokens_["refresh_token"].get<std::string>(), 3600);
    coldStart();
    // The run before: online, the physics scope chosen, some of its datasets stored here.
    {
        auto screen = start();
        ASSERT_EQ(navigator_.routes, QStringList({kRouteHomepage}));
    }
    choosePhysicsScope();
    storeLocalDatasets(3);

    stopServer();
    coldStart();
    auto screen = start();
    EXPECT_EQ(navigator_.routes, QStringList({kRouteHomepage}));
    EXPECT_EQ(screen->signedIn(), true);
    EXPECT_EQ(screen->view(), LaunchScreen::View::progress) << screen->errorText().toStdString();
    EXPECT_TRUE(client_->runningWithoutServer());
    EXPECT_EQ(client_->signedInSub(), "alice");
    EXPECT_FALSE(client_->currentUser().has_value());
    EXPECT_TRUE(log_.contains("The server list cannot be reached, using the one kept from the last start"));
    EXPECT_TRUE(log_.contains("The server cannot be reached; going on with the stored sign-in"));
    // Not a refused sign-in: the stored session stays as it was.
    ASSERT_TRUE(client_->tokens().accessToken.has_value());
    ASSERT_TRUE(row().has_value() && row()->token.has_value());
    EXPECT_NE(row()->token->find(tokens_["access_token"].get<std::string>()), std::string::npos);
    // The chosen scope comes back with its record from the local database.
    EXPECT_EQ(testProgram().selection().scopeUuid(), kPhysics);
    ASSERT_TRUE(testProgram().selection().scopeRecord().has_value());
    EXPECT_EQ(testProgram().selection().scopeRecord()->name(), "Physics Lab");
    EXPECT_FALSE(testProgram().selection().scopeRecord()->included().has_value());

    MeasurementListState& list = openList();
    ASSERT_TRUE(waitUntil([&] { return list.serverUnreachable() && shown().size() == 3; }, 30000))
        << shown().size();
    EXPECT_EQ(shown().front(), localUuid(2));
    EXPECT_FALSE(list.isAllRetrieved()) << "the progress row stays while the server is asked";

    restartServer();
    ASSERT_TRUE(waitUntil([&] { return !client_->runningWithoutServer(); }, 30000));
    ASSERT_TRUE(client_->currentUser().has_value());
    EXPECT_EQ(client_->currentUser()->sub(), "alice");
    EXPECT_TRUE(log_.contains("The server answers again"));
    // The server's record of the scope, with its schemas, replaces the local one.
    EXPECT_TRUE(waitUntil([] { return testProgram().selection().scopeRecord() && testProgram().selection().scopeRecord()->included(); }));
    ASSERT_TRUE(waitUntil([&] { return !list.serverUnreachable() && shows(kServerDataset1); }, 30000));
    EXPECT_TRUE(shows(kServerDataset2));
    EXPECT_TRUE(shows(localUuid(0)));
    EXPECT_TRUE(client_->tokens().accessToken.has_value());
}

TEST_F(OfflineLaunch, AListHostThatAnswersBadlyGivesWayToTheKeptList) {
    writeSettings({{SettingsManager::kServerName, "Tessmoor"}});
    tokens_ = server->issueToken("alice", 3600);
    storeTokens(tokens_["access_token"].get<std::string>(), tokens_["refresh_token"].get<std::string>(), 3600);
    coldStart();
    {
        auto screen = start();  // the run before keeps the list
        ASSERT_EQ(navigator_.routes, QStringList({kRouteHomepage}));
    }
    const Json faults[] = {
        {{"action", "status"}, {"status", 503}, {"body", "Service Unavailable"}},
        {{"action", "endless"}},
        {{"action", "status"}, {"status", 200}, {"body", "<html>maintenance</html>"}, {"content_type", "text/html"}},
    };
    for (Json fault : faults) {
        SCOPED_TRACE(fault.dump());
        fault["method"] = "GET";
        fault["path"] = "/server_addresses_1.1.json";
        fault["times"] = 1;
        server->addFault(fault);
        log_.clear();
        coldStart();
        auto screen = start();
        EXPECT_EQ(navigator_.routes, QStringList({kRouteHomepage}));
        EXPECT_EQ(screen->view(), LaunchScreen::View::progress) << screen->errorText().toStdString();
        EXPECT_TRUE(log_.contains("The server list cannot be reached, using the one kept from the last start"));
        // The Kaplet server itself is up: the stored sign-in is confirmed there.
        ASSERT_TRUE(client_->currentUser().has_value());
        EXPECT_EQ(client_->currentUser()->sub(), "alice");
    }
}

TEST_F(OfflineLaunch, WithoutAStoredSignInTheLoginPageSaysTheServerCannotBeReached) {
    writeSettings({{SettingsManager::kServerName, "Tessmoor"}});
    coldStart();
    {
        auto screen = start();  // a run that saw the server list
        ASSERT_EQ(navigator_.routes, QStringList({kRouteLogin}));
    }
    EXPECT_FALSE(testProgram().sessionEnd().hasNotice()) << "nothing to say while the server answers";

    stopServer();
    coldStart();
    auto screen = start();
    EXPECT_EQ(navigator_.routes, QStringList({kRouteLogin}));
    EXPECT_EQ(screen->signedIn(), false);
    ASSERT_TRUE(client_->server().has_value());
    EXPECT_EQ(client_->server()->name, "Tessmoor");
    LoginPage page(SignInContext{testProgram().services().session});
    ASSERT_NE(page.sessionNotice(), nullptr);
    EXPECT_EQ(page.sessionNotice()->text(), kServerUnreachableNotice);
    EXPECT_EQ(page.sessionNotice()->textFormat(), Qt::PlainText);
}

TEST_F(OfflineLaunch, EveryFetchOfTheServerListKeepsACopyThatReadsTheSame) {
    const std::vector<ServerConfig> fetched = await(ServerInfoMgr::getConfigs());
    ASSERT_FALSE(fetched.empty());
    const auto kept = ServerInfoMgr::readCopy(ServerInfoMgr::defaultCopyPath());
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(*kept, fetched);  // providers and flags included
    const auto withProviders = std::find_if(kept->begin(), kept->end(), [](const ServerConfig& s) {
        return s.openIdProviders && !s.openIdProviders->isEmpty();
    });
    EXPECT_NE(withProviders, kept->end());
}

TEST_F(OfflineLaunch, ASessionLostBeforeTheServerConfirmedTheUserKeepsThatUsersTabs) {
    storeIssuedTokens(3600);
    await(client_->tokens().loadFromStorage());
    client_->continueWithoutServer("alice");
    ASSERT_FALSE(client_->currentUser().has_value());
    await(client_->logOutLostSession(false));
    EXPECT_FALSE(client_->runningWithoutServer());
    testProgram().sessionEnd().keepTabs({QString::fromStdString(kServerDataset1)}, QString::fromStdString(kServerDataset1));
    const auto tabs = testProgram().sessionEnd().takeTabsFor(std::string("alice"));
    ASSERT_TRUE(tabs.has_value());
    EXPECT_EQ(tabs->uuids, QStringList({QString::fromStdString(kServerDataset1)}));
}

TEST_F(OfflineLaunch, NoKeptServerListAndNoServerShowTheErrorView) {
    writeSettings({{SettingsManager::kServerName, "Tessmoor"}});
    storeIssuedTokens(3600);
    stopServer();
    coldStart();
    auto screen = start();
    EXPECT_EQ(screen->view(), LaunchScreen::View::error);
    EXPECT_TRUE(navigator_.routes.isEmpty());
    EXPECT_FALSE(client_->runningWithoutServer());
    // Nothing was refused: the tokens stay for the next try.
    ASSERT_TRUE(row().has_value());
    EXPECT_TRUE(row()->token.has_value());
}

TEST_F(OfflineLaunch, AServerThatAnswersAndRefusesTheTokensStillSignsOut) {
    writeSettings({{SettingsManager::kServerName, "Tessmoor"}});
    storeTokens("kat_unknown", "krt_unknown", 3600);
    coldStart();
    auto screen = start();
    EXPECT_EQ(navigator_.routes.last(), kRouteLogin);
    EXPECT_FALSE(client_->runningWithoutServer());
    EXPECT_FALSE(client_->tokens().accessToken.has_value());
    EXPECT_FALSE(log_.contains("going on with the stored sign-in"));
}

}  // namespace
}  // namespace vardelo::testing
