// The search selection kept in the per-user preference store: restored after the launch
// chain, a password sign-in and a single sign-on without writing the record, saved on
// every change while signed in, reset, and kept apart per user and server. Against the
// loopback Kaplet server and the store's real SQLite file.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "gateway/session_preferences.h"
#include "session/local_db_manager.h"
#include "session/sso_flow.h"
#include "platform/folders.h"
#include "settings/globals.h"
#include "models/query_selection.h"
#include "prefs_store/storage_service.h"
#include "settings/settings_manager.h"
#include "sign_in_test_support.h"
#include "test_program.h"
#include "startup/session_wiring.h"
#include "startup/shell_objects.h"

namespace vardelo::testing {
namespace {

using Json = nlohmann::ordered_json;

// Follows the search selection between three places: the notifier in memory, the current record of
// the storage service, and the SQLite file. The fixture attaches auto-save to the shared program
// objects and gives the client the real preference loading, so a sign-in restores a stored record
// and later changes are written back. A typical test stores a record, signs in or restarts, then
// compares the selection, the file as a separate reader sees it, and the write watch. The watch is
// what tells a restore that wrote nothing from one that wrote the same values back. Selection and
// store outlive a single test, so set-up and tear-down empty them.
const QString kPhysics = QStringLiteral("5e7c1a00-0000-4000-8000-000000000010");
const QString kRestricted = QStringLiteral("5e7c1a00-0000-4000-8000-000000000077");
const QString kStrictSchema = QStringLiteral("5e7c1a00-0000-4000-8000-000000000078");

// Tells whether another connection committed to the store's file since the last look.
class WriteWatch {
public:
    // The watch needs a connection of its own, because SQLite's data_version changes only for
    // commits made by other connections. Reading it once here sets the mark, so writes from before
    // the watch was made do not count.
    explicit WriteWatch(const QString& file) {
        if (sqlite3_open_v2(file.toUtf8().constData(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
            ADD_FAILURE() << "cannot open " << file.toStdString();
        last_ = version();
    }
    // SQLite usually hands out a handle even when opening fails, and that one must be closed too;
    // closing a null handle does nothing.
    ~WriteWatch() { sqlite3_close(db_); }
    // A copy would close the same handle a second time.
    WriteWatch(const WriteWatch&) = delete;
    WriteWatch& operator=(const WriteWatch&) = delete;

    // Whether the file was written since the last call (or since it was made).
    bool written() {
        const long long now = version();
        const bool changed = now != last_;
        // The mark moves with each call, so a call with its result ignored discards earlier
        // writes. Several commits between two calls count as one change.
        last_ = now;
        return changed;
    }

private:
    // The number means nothing by itself; only a difference between two reads on this same
    // connection does. When no row comes back the result is -1, and finalizing a null statement is
    // harmless.
    long long version() {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db_, "PRAGMA data_version", -1, &stmt, nullptr);
        long long v = -1;
        if (stmt && sqlite3_step(stmt) == SQLITE_ROW) v = sqlite3_column_int64(stmt, 0);
        sqlite3_finalize(stmt);
        return v;
    }
    sqlite3* db_ = nullptr;
    long long last_ = -1;
};

class SelectionPersistence : public SignInTest {
protected:
    // The order matters: the store is initialized before use, and the record an earlier test may
    // have left loaded is dropped before auto-save is attached. The watch comes last, because the
    // directory it needs is dereferenced and the set-up's own writes should lie behind it.
    void SetUp() override {
        SignInTest::SetUp();
        SettingsManager::init();
        static int run = 0;
        // A server name of this test alone: its users' records are new.
        serverName = QStringLiteral("Tessmoor-%1").arg(++run);
        SettingsManager::setServerName(serverName);
        store().initialize(getNoSqlDir());
        store().clearCurrentUserPrefs();
        testProgram().preferences().attachAutoSave(testProgram().session(), testProgram().selection(), testProgram().services().storage);
        // client_ is looked up at the time of each check, so the lambda keeps working when
        // useRealPreferences() replaces the client. It captures this fixture, which is why
        // TearDown() has to take it out.
        testProgram().preferences().setSignedInCheck([this] { return client_ && client_->tokens().accessToken.has_value(); });
        useRealPreferences();
        watch = std::make_unique<WriteWatch>(*store().storeDirectory() + "/" + prefs::StorageService::kStoreFileName);
    }
    // The sign-in check goes first, since it refers to this object. The current record is dropped
    // before the selection is cleared, so that clearing has no loaded record to empty. The scope
    // record has its own notifier and is reset apart from the selection.
    void TearDown() override {
        testProgram().preferences().setSignedInCheck({});
        store().clearCurrentUserPrefs();
        testProgram().selection().clear();
        testProgram().selection().scopeRecordNotifier().setValue(std::nullopt);
        watch.reset();
        SignInTest::TearDown();
    }

    static prefs::StorageService& store() { return testProgram().services().storage; }

    // The session with the application's own preference loading.
    void useRealPreferences() {
        ApiClientDeps d = deps();
        d.loadPreferences = nullptr;
        // This destroys the former client, so no reference to it or its tokens may be kept across
        // the call.
        client_ = std::make_unique<ApiClient>(d);
    }

    // Writes a record for the user as an earlier run left it, then forgets it.
    void storeRecord(const QString& sub, std::optional<QString> scope, const QString& attributesJson) {
        // Loading gives a current record even for a user without one, so the pointer can be used
        // directly below. The key is built from serverName as it is at the time of the call.
        store().loadUserPrefs(PreferencesStore::userKey(serverName, sub));
        store().currentUserPrefs()->scopeUuid = std::move(scope);
        store().currentUserPrefs()->attributesJson = attributesJson;
        store().saveUserPrefs();
        // Without this the record would still be loaded at the next sign-in, and the test would
        // not show that it comes from the file.
        store().clearCurrentUserPrefs();
        // Discards the write just made, so the next written() speaks only of what the test does
        // afterwards.
        watch->written();
    }

    // The record of the user as the file holds it.
    prefs::UserPrefs readRecord(const QString& sub) {
        // A second service shares no memory with the store under test, so it can only answer from
        // the file. The record is returned by value because the reader ends with this function.
        prefs::StorageService reader;
        reader.initialize(getNoSqlDir());
        reader.loadUserPrefs(PreferencesStore::userKey(serverName, sub));
        return *reader.currentUserPrefs();
    }

    // A start of the program: nothing selected yet, the stored sign-in checked, the
    // preferences loaded as the launch chain loads them.
    void restart() {
        // Needs a sign-in stored earlier, by an issued token or a login, or the check below fails.
        // A failed ASSERT leaves only this helper; the calling test goes on.
        store().clearCurrentUserPrefs();
        testProgram().selection().clear();
        testProgram().selection().resetAll();
        testProgram().selection().scopeRecordNotifier().setValue(std::nullopt);
        useRealPreferences();
        ASSERT_TRUE(await(client_->checkIfLoggedIn()));
        // Placed between the sign-in check and the loading, so a later written() reports on the
        // loading alone.
        watch->written();
        await(testProgram().preferences().loadPreferences(gateway(), testProgram().localDb(), testProgram().services().storage));
    }

    void seedRestrictedScope() {
        // The scope refers to the schema by its uuid and names alice as a user, so both must be
        // seeded together and the tests must sign in as alice.
        server->seed({{"schemas",
                       {{{"uuid", kStrictSchema.toStdString()},
                         {"name", "Strict"},
                         {"schema",
                          {{"attributes",
                            {{{"name", "sample"}, {"type", "string"}, {"is_required", true}}}},
                           {"restrict_attributes", true}}}}}},
                      {"scopes",
                       {{{"uid", kRestricted.toStdString()},
                         {"name", "Restricted Lab"},
                         {"schemas", {kStrictSchema.toStdString()}},
                         {"users", {"alice"}}}}}});
    }

    QString serverName;
    std::unique_ptr<WriteWatch> watch;
};

using Filters = QuerySelectionNotifier::AttributeFilters;

TEST_F(SelectionPersistence, ANewUserGetsTheDefaultRecordAndEmptyFilters) {
    // A filter from before the sign-in, to show that loading an empty record replaces what was
    // selected.
    testProgram().selection().setAttributes("left", {"over"});
    // login() takes the password first and the user name second.
    await(client_->login("alice-pass", "alice"));
    ASSERT_NE(store().currentUserPrefs(), nullptr);
    EXPECT_EQ(store().currentUserKey(), serverName + "::alice");
    const prefs::UserPrefs record = readRecord("alice");
    EXPECT_EQ(record.attributesJson, "{}");
    EXPECT_FALSE(record.scopeUuid.has_value());
    EXPECT_TRUE(testProgram().selection().attributes().isEmpty());
    EXPECT_FALSE(testProgram().selection().scopeUuid().has_value());
    // The new record names no scope, so nothing may be fetched for one.
    EXPECT_TRUE(requestsTo("GET", "/api/v3/scopes/" + kPhysics.toStdString()).empty());
}

TEST_F(SelectionPersistence, RestoringAfterTheLaunchChainWritesNothing) {
    signInWithIssuedToken(3600);
    storeRecord("alice", kPhysics, R"({"sample":["S1"],"instrument":["XRD","SEM"]})");
    restart();
    // Restoring sets the same selection whose changes are saved automatically. Saving must be held
    // back while loading, or a commit would show here.
    EXPECT_FALSE(watch->written());
    EXPECT_EQ(testProgram().selection().scopeUuid(), kPhysics);
    EXPECT_EQ(testProgram().selection().attributes(),
              Filters({{"sample", {"S1"}}, {"instrument", {"XRD", "SEM"}}}));
    ASSERT_TRUE(testProgram().selection().scopeRecord().has_value());
    EXPECT_EQ(testProgram().selection().scopeRecord()->name(), "Physics Lab");
    // Loading has to be over again, otherwise the change below would not be saved.
    EXPECT_FALSE(testProgram().preferences().isLoading());

    // After loading, the user's own changes are saved again.
    testProgram().selection().addAttribute("sample", "S2");
    EXPECT_TRUE(watch->written());
    // The stored text is compared literally, so the order of the names counts too: S2 joins the
    // end of its list and sample stays ahead of instrument.
    EXPECT_EQ(readRecord("alice").attributesJson, R"({"sample":["S1","S2"],"instrument":["XRD","SEM"]})");
}

TEST_F(SelectionPersistence, RestoringAfterAPasswordSignInWritesNothing) {
    storeRecord("alice", kPhysics, R"({"sample":["S1"]})");
    await(client_->login("alice-pass", "alice"));
    EXPECT_FALSE(watch->written());
    EXPECT_EQ(testProgram().selection().scopeUuid(), kPhysics);
    EXPECT_EQ(testProgram().selection().attributes(), Filters({{"sample", {"S1"}}}));
    // The watch covers commits; reading the file again also shows that scope and filters are still
    // the stored ones.
    const prefs::UserPrefs record = readRecord("alice");
    EXPECT_EQ(record.scopeUuid, kPhysics);
    EXPECT_EQ(record.attributesJson, R"({"sample":["S1"]})");
}

TEST_F(SelectionPersistence, RestoringAfterASingleSignOnWritesNothing) {
    const ServerConfig tessmoor = chooseTessmoor();
    // Set again after chooseTessmoor(), because the record below and the sign-in must both use
    // this test's own server name for their key.
    SettingsManager::setServerName(serverName);
    ASSERT_TRUE(tessmoor.openIdProviders.has_value());
    const OpenIdConfig provider = tessmoor.openIdProviders->first();
    storeRecord("alice", kPhysics, R"({"instrument":["SEM"]})");

    auto oidc = await(client_->getOidcClientWithMetadata(provider));
    SsoFlowDeps flow;
    flow.browser = [this]() -> platform::SystemBrowser& { return browser_; };
    // Failures are collected rather than shown, so the test can later assert that there were none.
    flow.showError = [this](std::exception_ptr failure) { shownErrors_.push_back({nullptr, failure}); };
    flow.storeProviderName = [](const QString&) {};
    await(authenticate(*client_, provider, oidc, provider.scopes, oidc->metadata(), flow));
    // The checks below are meant for a finished sign-in, so the test also waits for the navigation
    // and not only for authenticate().
    ASSERT_TRUE(waitUntil([&] { return !navigator_.routes.isEmpty(); }));
    EXPECT_TRUE(shownErrors_.empty());
    EXPECT_EQ(store().currentUserKey(), serverName + "::alice");
    EXPECT_FALSE(watch->written());
    EXPECT_EQ(testProgram().selection().scopeUuid(), kPhysics);
    EXPECT_EQ(testProgram().selection().attributes(), Filters({{"instrument", {"SEM"}}}));
    ASSERT_TRUE(testProgram().selection().scopeRecord().has_value());
}

// Issue: the restored scope lost its schemas, so the attribute restriction stopped applying.
TEST_F(SelectionPersistence, ARestartRestoresTheScopeWithItsRestrictingSchema) {
    seedRestrictedScope();
    await(client_->login("alice-pass", "alice"));
    const auto scopes = await(gateway().getScopesV3());
    const auto listed = std::find_if(scopes.begin(), scopes.end(), [](const auto& s) { return s.uid() == kRestricted.toStdString(); });
    ASSERT_NE(listed, scopes.end());
    // The selection receives the id together with the full record, but the preference record keeps
    // only the id. After a restart the schemas therefore have to come from the server again.
    testProgram().selection().updateScope(kRestricted, *listed);
    EXPECT_EQ(readRecord("alice").scopeUuid, kRestricted);

    // Forgets the requests made up to here, so the single read counted below belongs to the
    // restart.
    server->clearRequests();
    restart();
    const auto reads = requestsTo("GET", "/api/v3/scopes/" + kRestricted.toStdString());
    ASSERT_EQ(reads.size(), 1u);
    // The request must ask for the schemas by name; the checks below follow them from the answer
    // into the restored scope record.
    EXPECT_EQ(reads[0].queryValues("include"), std::vector<std::string>({"schemas"}));
    const auto& restored = testProgram().selection().scopeRecord();
    ASSERT_TRUE(restored.has_value());
    // Each level is asserted before the next is opened, since an empty optional or list must not
    // be dereferenced.
    ASSERT_TRUE(restored->included().has_value());
    ASSERT_TRUE(restored->included()->schemas().has_value());
    ASSERT_EQ(restored->included()->schemas()->size(), 1u);
    const auto schema = (*restored->included()->schemas())[0];
    EXPECT_EQ(schema.uuid(), kStrictSchema.toStdString());
    EXPECT_TRUE(schema.schema().restrictAttributes());
    EXPECT_FALSE(watch->written());
}

TEST_F(SelectionPersistence, AScopeThatCannotBeFetchedIsLoggedAndCleared) {
    struct Case {
        const char* name;
        Json fault;
    };
    const std::vector<Case> cases = {
        {"refused", {{"method", "GET"}, {"path", "/api/v3/scopes/" + kPhysics.toStdString()}, {"action", "status"},
                     {"status", 403}}},
        {"server error", {{"method", "GET"}, {"path", "/api/v3/scopes/" + kPhysics.toStdString()},
                          {"action", "status"}, {"status", 500}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Faults and log are emptied for each case, or the error line of the first case would
        // satisfy the second. The fault matches only the GET of this one scope, so the sign-in
        // itself goes through.
        server->clearFaults();
        server->addFault(c.fault);
        log_.clear();
        storeRecord("alice", kPhysics, R"({"sample":["S1"]})");
        await(client_->login("alice-pass", "alice"));
        const QStringList errors = log_.messages(applog::Level::error);
        const auto line = std::find_if(errors.begin(), errors.end(), [](const QString& m) {
            return m.startsWith("Error initializing scope, resetting selected scope to null: ");
        });
        ASSERT_NE(line, errors.end()) << log_.allMessages().join("\n").toStdString();
        EXPECT_FALSE(line->contains('\n'));  // the logger adds the stack, not the text
        EXPECT_FALSE(testProgram().selection().scopeUuid().has_value());
        EXPECT_FALSE(testProgram().selection().scopeRecord().has_value());
        // A failed scope does not take the filters with it. The reverse does not hold: damaged
        // filters, in the next test, also keep the scope from being restored.
        EXPECT_EQ(testProgram().selection().attributes(), Filters({{"sample", {"S1"}}}));
        // Restoring wrote nothing: the record still names the scope.
        EXPECT_FALSE(watch->written());
        EXPECT_EQ(readRecord("alice").scopeUuid, kPhysics);
        // Signing out ends the case, so the next record is stored and loaded by a new sign-in.
        await(client_->logOut(true, false));
    }
}

TEST_F(SelectionPersistence, ADamagedFilterTextIsLoggedAndLeavesTheScopeUnrestored) {
    // The first text fails as JSON; the other three are valid JSON of the wrong shape, at the top,
    // at a value, and inside a list.
    const std::vector<std::pair<const char*, QString>> damaged = {
        {"not JSON", "{sample"},
        {"not an object", R"(["S1"])"},
        {"a value that is not a list", R"({"sample":"S1"})"},
        {"a value that is not a text", R"({"sample":[1]})"},
    };
    for (const auto& [name, text] : damaged) {
        SCOPED_TRACE(name);
        log_.clear();
        storeRecord("alice", kPhysics, text);
        // Set while signed out, so it is not saved. It has to survive the sign-in, which shows
        // that a damaged text is rejected before the selection is touched.
        testProgram().selection().setAttributes("held", {"before"});
        server->clearRequests();
        await(client_->login("alice-pass", "alice"));
        const QStringList errors = log_.messages(applog::Level::error);
        const auto line = std::find_if(errors.begin(), errors.end(),
                                       [](const QString& m) { return m.startsWith("Error loading preferences: "); });
        ASSERT_NE(line, errors.end()) << log_.allMessages().join("\n").toStdString();
        EXPECT_FALSE(line->contains('\n'));  // the logger adds the stack, not the text
        EXPECT_FALSE(testProgram().selection().scopeUuid().has_value());
        EXPECT_EQ(testProgram().selection().attributes(), Filters({{"held", {"before"}}}));
        // The filter text is read before the scope is fetched, so its failure means that no
        // request goes out.
        EXPECT_TRUE(requestsTo("GET", "/api/v3/scopes/" + kPhysics.toStdString()).empty());
        EXPECT_FALSE(watch->written());
        await(client_->logOut(true, false));
    }
}

TEST_F(SelectionPersistence, ChangesAreSavedAtOnceWhileSignedInAndNeverAfterSignOut) {
    await(client_->login("alice-pass", "alice"));
    watch->written();
    auto& selection = testProgram().selection();
    selection.setAttributes("sample", {"S1"});
    // Only the id is passed here, without a scope record, and that is enough for the stored scope.
    selection.updateScope(kPhysics);
    prefs::UserPrefs record = readRecord("alice");
    EXPECT_EQ(record.scopeUuid, kPhysics);
    EXPECT_EQ(record.attributesJson, R"({"sample":["S1"]})");

    // A day or a search text writes the same scope and filters again.
    watch->written();
    selection.updateDate(QDateTime::currentDateTime());
    // Saving follows the change itself and does not depend on new content. A commit therefore does
    // not prove that scope or filters changed, which is why the record is read again below.
    EXPECT_TRUE(watch->written());
    selection.updateSearchQuery("diffraction");
    EXPECT_TRUE(watch->written());
    record = readRecord("alice");
    EXPECT_EQ(record.scopeUuid, kPhysics);
    EXPECT_EQ(record.attributesJson, R"({"sample":["S1"]})");

    await(client_->logOut(true, false));
    // Discards whatever the sign-out may have written, so the check below covers only the two
    // changes made after it.
    watch->written();
    selection.updateScope(QStringLiteral("5e7c1a00-0000-4000-8000-0000000000aa"));
    selection.setAttributes("sample", {"after"});
    EXPECT_FALSE(watch->written());
    // Still the scope from before the sign-out, not the one selected afterwards.
    EXPECT_EQ(readRecord("alice").scopeUuid, kPhysics);
}

TEST_F(SelectionPersistence, EachUserOfEachServerKeepsItsOwnSelection) {
    const QString first = serverName;
    storeRecord("alice", kPhysics, R"({"sample":["alice-on-first"]})");
    storeRecord("bob", std::nullopt, R"({"sample":["bob-on-first"]})");
    // storeRecord() and readRecord() take their key from this member, so changing it points both
    // at the other server's records.
    serverName = first + "-other";
    storeRecord("alice", std::nullopt, R"({"sample":["alice-on-other"]})");

    struct Case {
        QString server;
        std::string user;
        std::string password;
        Filters filters;
    };
    const std::vector<Case> cases = {
        {first, "alice", "alice-pass", {{"sample", {"alice-on-first"}}}},
        {first, "bob", "bob-pass", {{"sample", {"bob-on-first"}}}},
        {first + "-other", "alice", "alice-pass", {{"sample", {"alice-on-other"}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.server.toStdString() + " " + c.user);
        // The program takes its server name from the settings, not from the fixture's member, so
        // each case sets it before signing in.
        SettingsManager::setServerName(c.server);
        await(client_->login(QString::fromStdString(c.password), QString::fromStdString(c.user)));
        EXPECT_EQ(store().currentUserKey(), c.server + "::" + QString::fromStdString(c.user));
        EXPECT_EQ(testProgram().selection().attributes(), c.filters);
        // A change goes to this user's record only.
        testProgram().selection().addAttribute("mark", QString::fromStdString(c.user));
        await(client_->logOut(true, false));
    }
    serverName = first;
    // Each text must hold its own sample and one mark. For the two alice records the mark is the
    // same, so the sample is what tells the servers apart.
    EXPECT_EQ(readRecord("alice").attributesJson, R"({"sample":["alice-on-first"],"mark":["alice"]})");
    EXPECT_EQ(readRecord("bob").attributesJson, R"({"sample":["bob-on-first"],"mark":["bob"]})");
    serverName = first + "-other";
    EXPECT_EQ(readRecord("alice").attributesJson, R"({"sample":["alice-on-other"],"mark":["alice"]})");
}

TEST_F(SelectionPersistence, ResetEmptiesTheRecordTheSelectionAndTheScope) {
    storeRecord("alice", kPhysics, R"({"sample":["S1"]})");
    await(client_->login("alice-pass", "alice"));
    // The stored settings and the live notifiers are separate copies. Both are filled here, so the
    // checks below show that reset() empties each of them.
    SettingsManager::setMaxTabWidth(420);
    SettingsManager::setGalleryImageFitContain(true);
    maxTabWidthNotifier().setValue(420);
    galleryImageFitContainNotifier().setValue(true);
    testProgram().selection().updateSearchQuery("x");
    // Without a restored scope record the check after the reset would pass for no reason.
    ASSERT_TRUE(testProgram().selection().scopeRecord().has_value());

    // Only the selection and the store are passed in; the tab width and gallery notifiers are
    // reached through their global accessors.
    PreferencesStore::reset(testProgram().selection(), testProgram().services().storage);
    EXPECT_TRUE(testProgram().selection().attributes().isEmpty());
    EXPECT_FALSE(testProgram().selection().scopeUuid().has_value());
    EXPECT_FALSE(testProgram().selection().searchText().has_value());
    EXPECT_FALSE(testProgram().selection().scopeRecord().has_value());
    EXPECT_FALSE(maxTabWidthNotifier().value().has_value());
    EXPECT_FALSE(galleryImageFitContainNotifier().value());
    // Read from the file, because emptying memory alone would bring the old selection back at the
    // next sign-in.
    const prefs::UserPrefs record = readRecord("alice");
    EXPECT_FALSE(record.scopeUuid.has_value());
    EXPECT_EQ(record.attributesJson, "{}");
    EXPECT_FALSE(record.maxTabWidth.has_value());
    EXPECT_FALSE(record.galleryImageFitContain);
}

TEST_F(SelectionPersistence, LoadingTheUserRefreshesTheTabWidthAndGalleryNotifiers) {
    // No record exists yet under this test's server name; loading still provides one that can be
    // filled and saved.
    store().loadUserPrefs(PreferencesStore::userKey(serverName, "alice"));
    store().currentUserPrefs()->maxTabWidth = 250;
    store().currentUserPrefs()->galleryImageFitContain = true;
    store().saveUserPrefs();
    store().clearCurrentUserPrefs();
    // Both start from values unlike the stored ones, so 250 and true can only come from the
    // loading.
    maxTabWidthNotifier().setValue(std::nullopt);
    galleryImageFitContainNotifier().setValue(false);
    await(client_->login("alice-pass", "alice"));
    EXPECT_EQ(maxTabWidthNotifier().value(), 250);
    EXPECT_TRUE(galleryImageFitContainNotifier().value());
    // The notifiers are global and the TearDown() above leaves them alone, so the test puts them
    // back itself.
    maxTabWidthNotifier().setValue(std::nullopt);
    galleryImageFitContainNotifier().setValue(false);
}

}  // namespace
}  // namespace vardelo::testing
