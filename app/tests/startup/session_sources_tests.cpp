// What the data managers read of the session and the search selection: installed by the
// start-up's wiring, never as a side effect of the first use of an instance.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <stdexcept>

#include "gateway/local_dataset_views.h"
#include "models/query_selection.h"
#include "record_fixtures.h"
#include "session/api_client.h"
#include "session/local_db_manager.h"
#include "session/session_hooks.h"
#include "startup/session_wiring.h"
#include "test_support.h"
#include "test_program.h"

namespace vardelo::testing {
namespace {

constexpr int kWait = 10000;
const std::string kOtherScope = "5e7c1a00-0000-4000-8000-000000000011";

// Each test starts without sources and leaves none behind: they point at its own objects.
class SessionSources : public ::testing::Test {
protected:
    void SetUp() override {
        ensureApp();
        ASSERT_TRUE(dir_.isValid());
        uninstall();
    }
    void TearDown() override {
        uninstall();
        installProgramScopeSource();
    }
    static void uninstall() {
        setSearchSelectionSource({});
        setSignedInSubSource({});
        setCurrentScopeSource({});
    }
    static kaplet_client::ScopeReadV3 scopeRecord() {
        return kaplet_client::standardSerializers().decodeAs<kaplet_client::ScopeReadV3>(
            ordered_json{{"name", "Cold Lab"}, {"uid", kScope}, {"created", "2024-01-01T00:00:00Z"},
                         {"modified", "2024-01-01T00:00:00Z"}});
    }

    std::vector<std::string> listed(LocalDbManager& db) {
        std::vector<std::string> uuids;
        for (const DatasetDBPtr& d : getDatasetsLocal(db, std::nullopt, 100, 0).get(kWait)) uuids.push_back(d->uuid);
        return uuids;
    }

    QTemporaryDir dir_;
};

TEST_F(SessionSources, ALocalSearchSeesTheSelectedScopeOnceTheWiringInstalledTheSources) {
    LocalDbManager db(dir_.path() + "/sql/kaplet_db.sql");
    const ordered_json stored = datasetJson();  // of the scope kScope
    addRemoteDataset(db, decodeDataset(stored)).get(kWait);
    ApiClient session;
    QuerySelectionNotifier selection;
    selection.updateScope(QString::fromStdString(kScope));

    // Without the sources the search has no scope to look in.
    EXPECT_THROW(getDatasetsLocal(db, std::nullopt, 100, 0).get(kWait), std::logic_error);

    installSessionSources(session, selection);
    EXPECT_EQ(currentSearchSelection().scopeUuid, kScope);
    EXPECT_EQ(listed(db), std::vector<std::string>{stored["uuid"].get<std::string>()});

    // The next search reads the selection as it is then.
    selection.updateScope(QString::fromStdString(kOtherScope));
    EXPECT_EQ(currentSearchSelection().scopeUuid, kOtherScope);
    EXPECT_TRUE(listed(db).empty());
    db.close();
}

TEST_F(SessionSources, TheDataManagersSeeTheSessionsSignedInUser) {
    ApiClient session;
    QuerySelectionNotifier selection;
    installSessionSources(session, selection);
    EXPECT_FALSE(signedInUserSub().has_value());
    // A start on the stored sign-in while the server cannot be reached.
    session.continueWithoutServer("alice");
    EXPECT_EQ(signedInUserSub(), "alice");
}

TEST_F(SessionSources, TheDataManagersSeeTheSelectedScopesRecordOnlyOnceInstalled) {
    ApiClient session;
    QuerySelectionNotifier selection;
    selection.scopeRecordNotifier().setValue(scopeRecord());
    EXPECT_FALSE(currentScopeRead().has_value());
    installSessionSources(session, selection);
    ASSERT_TRUE(currentScopeRead().has_value());
    EXPECT_EQ(currentScopeRead()->uid(), kScope);
    selection.scopeRecordNotifier().setValue(std::nullopt);
    EXPECT_FALSE(currentScopeRead().has_value());
}

TEST_F(SessionSources, TheProgramsInstancesAloneInstallNothing) {
    QuerySelectionNotifier& selection = testProgram().selection();
    testProgram().session();
    selection.updateScope(QString::fromStdString(kScope), scopeRecord());
    EXPECT_FALSE(currentSearchSelection().scopeUuid.has_value());
    EXPECT_FALSE(currentScopeRead().has_value());
    selection.clear();
}

}  // namespace
}  // namespace vardelo::testing
