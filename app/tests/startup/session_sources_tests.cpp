// What the data managers read of the session and the search selection: each is handed the
// sources of its own program's objects; nothing reaches them through the process.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <stdexcept>

#include "gateway/local_dataset_views.h"
#include "models/query_selection.h"
#include "record_fixtures.h"
#include "session/api_client.h"
#include "session/local_db_manager.h"
#include "session/session_hooks.h"
#include "gateway/dataset_refresh.h"
#include "gateway/server_gateway.h"
#include "models/session_data.h"
#include "screens/opened_dataset/opened_datasets_panel.h"
#include "test_support.h"
#include "test_program.h"

namespace vardelo::testing {
namespace {

// Upper limit in milliseconds for each wait on a result.
constexpr int kWait = 10000;
// A second scope under which no test here stores a dataset.
const std::string kOtherScope = "5e7c1a00-0000-4000-8000-000000000011";

// Every test gets a fixture object of its own, and so a fresh directory: the databases share a
// relative path but never a file.
class SessionSources : public ::testing::Test {
protected:
    void SetUp() override {
        ensureApp();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without
        // its directory.
        ASSERT_TRUE(dir_.isValid());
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

    // Deleted together with the fixture, which happens after the test body has closed its
    // database.
    QTemporaryDir dir_;
};

TEST_F(SessionSources, ALocalSearchSeesTheSelectedScopeOnceItsSelectionIsHandedIn) {
    LocalDbManager db(dir_.path() + "/sql/kaplet_db.sql");
    const ordered_json stored = datasetJson();  // of the scope kScope
    // Waiting here makes sure the dataset is stored before the first search.
    addRemoteDataset(db, decodeDataset(stored)).get(kWait);
    QuerySelectionNotifier selection;
    // The scope is already selected at this point, yet the search below still throws: a selection
    // that merely exists in the process is not found.
    selection.updateScope(QString::fromStdString(kScope));

    // Without a source the search has no scope to look in.
    EXPECT_THROW(getDatasetsLocal(db, std::nullopt, 100, 0).get(kWait), std::logic_error);

    // The lambda holds a reference and takes a new snapshot at each call, so the selection must
    // live as long as the database may ask for it.
    db.useSearchSelection([&selection] { return snapshotOf(selection); });
    EXPECT_EQ(db.searchSelection().scopeUuid, kScope);
    EXPECT_EQ(listed(db), std::vector<std::string>{stored["uuid"].get<std::string>()});

    // The next search reads the selection as it is then.
    selection.updateScope(QString::fromStdString(kOtherScope));
    EXPECT_EQ(db.searchSelection().scopeUuid, kOtherScope);
    // A selected scope without datasets gives an empty list, unlike the missing source above,
    // which throws.
    EXPECT_TRUE(listed(db).empty());
    db.close();
}

TEST_F(SessionSources, ADroppedFileIsMadeByTheSessionsSignedInUser) {
    ApiClient session;
    QuerySelectionNotifier selection;
    SessionData data;
    ServerGateway gateway(session, selection, data);
    LocalDbManager db(dir_.path() + "/sql/kaplet_db.sql");
    OpenedDatasetsPanel::Deps deps;
    deps.refreshingThrough(DatasetRefresh(gateway, db));
    // Checked before the call, since calling an empty std::function would throw.
    ASSERT_TRUE(deps.signedInUser);
    EXPECT_FALSE(deps.signedInUser().has_value());
    // A start on the stored sign-in while the server cannot be reached.
    session.continueWithoutServer("alice");
    // The same deps object now answers "alice": the user is looked up in the session at each call,
    // not copied when the deps were set up.
    EXPECT_EQ(deps.signedInUser(), "alice");
    db.close();
}

TEST_F(SessionSources, ANewEmptyDatasetSeesTheSelectedScopesRecordOnlyOnceHandedIn) {
    LocalDbManager db(dir_.path() + "/sql/kaplet_db.sql");
    QuerySelectionNotifier selection;
    selection.scopeRecordNotifier().setValue(scopeRecord());
    EmptyDatasetArgs args;
    args.creator = "alice";
    args.scopeUuid = kScope;
    args.uuid = "5e7c1a00-0000-4000-8000-000000000321";
    // The selection already holds the record, but the database has no source for it yet. The same
    // arguments succeed below, so the refused attempt does not block the uuid.
    EXPECT_THROW(db.createEmptyDataset(args).get(kWait), std::logic_error);
    db.useScopeRecord([&selection] { return selection.scopeRecord(); });
    db.createEmptyDataset(args).get(kWait);
    EXPECT_TRUE(db.getDatasetsLocalFromUuid(args.uuid).get(kWait).has_value());
    db.close();
}

TEST_F(SessionSources, TheProgramsSelectionReachesOnlyItsOwnDatabase) {
    QuerySelectionNotifier& selection = testProgram().selection();
    selection.updateScope(QString::fromStdString(kScope), scopeRecord());
    // This test hands in no source: the program's own database was connected to its selection
    // beforehand.
    EXPECT_EQ(testProgram().localDb().searchSelection().scopeUuid, kScope);
    LocalDbManager other(dir_.path() + "/sql/kaplet_db.sql");
    // A second manager in the same process has no scope, although the program has one selected at
    // this moment.
    EXPECT_FALSE(other.searchSelection().scopeUuid.has_value());
    EXPECT_THROW(getDatasetsLocal(other, std::nullopt, 100, 0).get(kWait), std::logic_error);
    // The selection belongs to the test program and not to this test, so scope and record are both
    // emptied again for whoever uses it next.
    selection.clear();
    selection.scopeRecordNotifier().setValue(std::nullopt);
    other.close();
}

}  // namespace
}  // namespace vardelo::testing
