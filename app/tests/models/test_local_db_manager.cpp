// The local database instance against a real SQLite file: the browser's queries with
// their bounds, storing server datasets, empty datasets, files copied in, file updates.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "session/local_db_manager.h"
#include "session/session_hooks.h"
#include "fenlow/file_dao.h"
#include "fenlow/scope_dao.h"
#include "gateway/local_dataset_views.h"
#include "platform/folders.h"
#include "models/dataset_utils.h"
#include "record_fixtures.h"
#include "test_support.h"
#include "test_program.h"

using namespace vardelo;
using namespace vardelo::testing;

namespace {

// Runs the local dataset database against a SQLite file in a temporary folder and checks what it
// stores, lists and creates. Server records are built from JSON with fixed UUIDs, stored through
// addRemoteDataset and read back as pages, as single lookups by UUID or as rows of the file DAO.
// The search selection is a field of the fixture that the database reads through a callback, so a
// test steers later queries by changing that field. The manager's results arrive as futures, and
// kWait bounds the wait for them.
constexpr int kWait = 10000;

// The prefix has 24 characters and the zero-padded number 12, so the text fills 36 and the array
// needs a 37th for the terminator. Number 1 gives an id ending in 501.
std::string datasetUuid(int n) {
    char text[37];
    std::snprintf(text, sizeof text, "5e7c1a00-0000-4000-8000-%012d", 500 + n);
    return text;
}

// A server record of dataset n, collected on the given day at noon UTC.
kaplet_client::DatasetRead record(int n, const std::string& collected, std::int64_t ranking = 0,
                                  const std::string& modified = "2024-03-05T12:00:00Z") {
    ordered_json j = datasetJson();
    j["uuid"] = datasetUuid(n);
    j["alt_uid"] = "run-" + std::to_string(n);
    j["collected"] = collected;
    j["ranking"] = ranking;
    j["modified"] = modified;
    j["name"] = "Run " + std::to_string(n);
    char file1[37];
    char file2[37];
    // File ids come in pairs from 700 upwards: dataset 1 gets 702 and 703, dataset 2 gets 704 and
    // 705. They stay distinct between datasets and apart from the dataset ids, which start at 500,
    // as long as n is small.
    std::snprintf(file1, sizeof file1, "5e7c1a00-0000-4000-8000-%012d", 700 + 2 * n);
    std::snprintf(file2, sizeof file2, "5e7c1a00-0000-4000-8000-%012d", 701 + 2 * n);
    j["files"] = {fileJson(file1, 1, "notes.txt"), fileJson(file2, 2, "data.h5")};
    return decodeDataset(j);
}

class LocalDbManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensureApp();
        ASSERT_TRUE(dir_.isValid());
        // The database file lies in a subfolder that the test does not create itself.
        db_ = std::make_unique<LocalDbManager>(dir_.path() + "/sql/kaplet_db.sql");
        selection_ = SearchSelectionSnapshot{};
        selection_.scopeUuid = kScope;
        // The callback returns a copy of the field at the moment it is called. Assigning to
        // selection_ later is therefore enough to change the next query, with no need to register
        // again.
        db_->useSearchSelection([this] { return selection_; });
    }
    void TearDown() override {
        // Closing comes before the members are destroyed, while the callback's target and the
        // temporary folder still exist.
        db_->close();
    }

    // Reduces a page to its UUIDs in the order the query returned them, so one comparison checks
    // the filter, the sorting and the paging together.
    std::vector<std::string> listed(std::optional<fenlow::DateTime> from = std::nullopt, std::int64_t limit = 1000,
                                    std::int64_t offset = 0) {
        std::vector<std::string> uuids;
        for (const DatasetDBPtr& d : getDatasetsLocal(*db_, from, limit, offset).get(kWait)) uuids.push_back(d->uuid);
        return uuids;
    }

    // Declared before the database so that it is destroyed after it: the folder is removed only
    // when nothing holds the file in it any more.
    QTemporaryDir dir_;
    std::unique_ptr<LocalDbManager> db_;
    SearchSelectionSnapshot selection_;
};

// Uses the program's own instance instead of the fixture's. Asking for the instance and its path
// must leave the disk untouched, so this holds only while nothing else in the process has run a
// query on it.
TEST(LocalDbInstance, LivesInTheSqlFolderAndOpensLazily) {
    ensureApp();
    LocalDbManager& db = testProgram().localDb();
    EXPECT_EQ(&db, &testProgram().localDb());
    EXPECT_EQ(db.dbPath(), getSqlDir() + "/kaplet_db.sql");
    EXPECT_EQ(db.path(), db.dbPath().toStdString());
    EXPECT_FALSE(QFile::exists(db.dbPath()));
    EXPECT_FALSE(db.hasConnection());
}

// The first stored state wins. The files get their rows and their future local paths at once,
// although no content has been fetched yet, which is why their status is unavailable while
// localPath is already set.
TEST_F(LocalDbManagerTest, StoresAServerDatasetOnceAndReturnsTheStoredState) {
    const fenlow::DatasetScopeFileAttr stored = addRemoteDataset(*db_, record(1, "2024-03-01T12:00:00Z")).get(kWait);
    EXPECT_EQ(stored.dataset.uuid, datasetUuid(1));
    EXPECT_EQ(stored.dataset.name, "Run 1");
    EXPECT_TRUE(stored.dataset.synchronized);
    EXPECT_EQ(stored.scope.uuid, kScope);
    EXPECT_EQ(stored.scope.name, "Physics Lab");
    ASSERT_EQ(stored.files.size(), 2u);
    for (const fenlow::File& f : stored.files) {
        EXPECT_EQ(f.status, fenlow::LocalFileStatus::unavailable);
        EXPECT_TRUE(f.synchronized);
        ASSERT_TRUE(f.localPath.has_value());
        EXPECT_TRUE(QString::fromStdString(*f.localPath).startsWith(getDataDir() + "/" + QString::fromStdString(kScope)));
    }
    EXPECT_EQ(stored.datasetAttrs.size(), 2u);

    // A newer server record of the same dataset changes nothing.
    auto newer = record(1, "2024-03-01T12:00:00Z", 1, "2025-01-01T00:00:00Z");
    // The second record differs in name, ranking and modification time, so any field taken over
    // from it would break the comparison with the first result below.
    newer = newer.rebuild([](kaplet_client::DatasetReadBuilder& b) { b.name("Renamed"); });
    const auto again = addRemoteDataset(*db_, newer).get(kWait);
    EXPECT_EQ(again.dataset, stored.dataset);
    EXPECT_EQ(again.files.size(), 2u);
}

// Dataset 5 was collected at 10:00 on March 2, between datasets 2 and 3, so it would show up in
// the middle of a page if its ranking of -1 did not hide it.
TEST_F(LocalDbManagerTest, PagesFollowTheSelectionsBoundsAndRanking) {
    addRemoteDataset(*db_, record(1, "2024-03-01T12:00:00Z")).get(kWait);
    addRemoteDataset(*db_, record(2, "2024-03-02T08:00:00Z")).get(kWait);
    addRemoteDataset(*db_, record(3, "2024-03-02T20:00:00Z")).get(kWait);
    addRemoteDataset(*db_, record(4, "2024-03-03T12:00:00Z")).get(kWait);
    addRemoteDataset(*db_, record(5, "2024-03-02T10:00:00Z", -1)).get(kWait);  // hidden

    EXPECT_EQ(listed(), (std::vector<std::string>{datasetUuid(4), datasetUuid(3), datasetUuid(2), datasetUuid(1)}));
    // Newest first the visible order is 4, 3, 2, 1. Offset 1 skips 4 and limit 2 takes 3 and 2.
    // Hidden rows must be dropped before the paging, or dataset 5 would use up the second place.
    EXPECT_EQ(listed(std::nullopt, 2, 1), (std::vector<std::string>{datasetUuid(3), datasetUuid(2)}));

    // A selected day: after its start and before its end.
    selection_.selectedDay = utc("2024-03-02T00:00:00Z");
    // Dataset 1 on March 1 and dataset 4 on March 3 fall outside the day, and dataset 5 lies
    // inside it but stays hidden.
    EXPECT_EQ(listed(), (std::vector<std::string>{datasetUuid(3), datasetUuid(2)}));
    // fromDateOnwards replaces the lower bound; the day still closes the page.
    EXPECT_EQ(listed(utc("2024-03-01T00:00:00Z")),
              (std::vector<std::string>{datasetUuid(3), datasetUuid(2), datasetUuid(1)}));
    // Without a day there is no upper bound.
    selection_.selectedDay.reset();
    // The bound of 09:00 cuts off dataset 2 at 08:00. Dataset 5 at 10:00 would pass it but is
    // hidden, which leaves 4 and 3.
    EXPECT_EQ(listed(utc("2024-03-02T09:00:00Z")), (std::vector<std::string>{datasetUuid(4), datasetUuid(3)}));

    // Hidden datasets only with the ranking filter -1; the lookup by UUID always finds them.
    selection_.ranking = -1;
    // The filter -1 adds the hidden dataset to the four visible ones; it does not narrow the list
    // to rankings of exactly -1.
    EXPECT_EQ(listed().size(), 5u);
    selection_.ranking.reset();
    const auto hidden = db_->getDatasetsLocalFromUuid(datasetUuid(5)).get(kWait);
    ASSERT_TRUE(hidden.has_value());
    EXPECT_EQ(hidden->dataset.ranking, -1);
    EXPECT_FALSE(db_->getDatasetsLocalFromUuid(datasetUuid(9)).get(kWait).has_value());

    // Another scope lists nothing; no scope is a failure before any statement.
    selection_.scopeUuid = "5e7c1a00-0000-4000-8000-000000000011";
    EXPECT_TRUE(listed().empty());
    selection_.scopeUuid.reset();
    // A missing scope is an error here and not an empty list, unlike the unknown scope just above.
    EXPECT_THROW(getDatasetsLocal(*db_).get(kWait), std::logic_error);
}

// A view built from local rows alone knows nothing of the server, so hasRemote stays false even
// though the record once came from there. Each file points back to its dataset through a weak
// pointer, which lock() must resolve to the very same view.
TEST_F(LocalDbManagerTest, ViewsCarryTheLocalRecord) {
    addRemoteDataset(*db_, record(1, "2024-03-01T12:00:00Z")).get(kWait);
    const auto views = getDatasetsLocal(*db_).get(kWait);
    ASSERT_EQ(views.size(), 1u);
    const DatasetDBPtr& v = views.front();
    EXPECT_TRUE(v->hasLocal);
    EXPECT_FALSE(v->hasRemote);
    EXPECT_EQ(v->scopeName, std::optional<std::string>("Physics Lab"));
    EXPECT_EQ(v->altUid, std::optional<std::string>("run-1"));
    ASSERT_EQ(v->files->size(), 2u);
    EXPECT_EQ(v->files->at(1)->type, FileDBType::HDF5_NETCDF);
    EXPECT_EQ(v->files->at(0)->dataset.lock(), v);
}

// Three datasets give two days, because 12:00 and 13:00 on March 1 count once. Without a scope the
// answer is an empty list, where getDatasetsLocal fails instead.
TEST_F(LocalDbManagerTest, DistinctDaysOfTheSelectedScope) {
    addRemoteDataset(*db_, record(1, "2024-03-01T12:00:00Z")).get(kWait);
    addRemoteDataset(*db_, record(2, "2024-03-01T13:00:00Z")).get(kWait);
    addRemoteDataset(*db_, record(3, "2024-03-04T12:00:00Z")).get(kWait);
    EXPECT_EQ(db_->getDistinctDates().get(kWait).size(), 2u);
    selection_.scopeUuid.reset();
    EXPECT_TRUE(db_->getDistinctDates().get(kWait).empty());
}

TEST_F(LocalDbManagerTest, EmptyDatasetCreatesItsScopeFromTheCurrentScopeRecord) {
    const std::string newScope = "5e7c1a00-0000-4000-8000-000000000077";
    EmptyDatasetArgs args;
    args.collected = utc("2024-05-01T08:00:00Z");
    args.creator = "alice";
    args.ranking = 0;
    args.scopeUuid = newScope;
    args.synchronized = false;
    args.uuid = datasetUuid(20);
    // The scope has no row yet and no scope record source is set, so there is nothing to create
    // the scope from and the call must fail.
    EXPECT_THROW(db_->createEmptyDataset(args).get(kWait), std::logic_error);

    const auto scopeRecord = kaplet_client::standardSerializers().decodeAs<kaplet_client::ScopeReadV3>(
        ordered_json{{"name", "Cold Lab"}, {"uid", newScope}, {"created", "2024-01-01T00:00:00Z"},
                     {"modified", "2024-01-01T00:00:00Z"}});
    // The source holds its own copy of the record. Its JSON has no description and no archived
    // flag, which the stored scope must turn into an empty text and false.
    db_->useScopeRecord([scopeRecord] { return std::optional<kaplet_client::ScopeReadV3>(scopeRecord); });
    db_->createEmptyDataset(args).get(kWait);
    const auto created = db_->getDatasetsLocalFromUuid(args.uuid).get(kWait);
    ASSERT_TRUE(created.has_value());
    EXPECT_EQ(created->dataset.name, "New Dataset");
    EXPECT_EQ(created->dataset.description, std::optional<std::string>(""));
    EXPECT_TRUE(created->dataset.keywords.empty());
    EXPECT_FALSE(created->dataset.synchronized);
    EXPECT_EQ(created->dataset.collected, args.collected);
    // Both times must be equal in a new dataset, so they have to come from one reading of the
    // clock.
    EXPECT_EQ(created->dataset.created, created->dataset.modified);
    EXPECT_EQ(created->scope.uuid, newScope);
    EXPECT_EQ(created->scope.name, "Cold Lab");
    EXPECT_EQ(created->scope.description, "");
    EXPECT_FALSE(created->scope.archived);
    EXPECT_TRUE(created->files.empty());

    // A stored scope stays as it is.
    addRemoteDataset(*db_, record(1, "2024-03-01T12:00:00Z")).get(kWait);
    // The record source still supplies "Cold Lab", so the names below show that an existing scope
    // row is not overwritten from it.
    args.scopeUuid = kScope;
    args.uuid = datasetUuid(21);
    args.synchronized = true;
    db_->createEmptyDataset(args).get(kWait);
    const auto second = db_->getDatasetsLocalFromUuid(args.uuid).get(kWait);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->scope.name, "Physics Lab");
    EXPECT_EQ(second->scope.description, "Optics");
    EXPECT_TRUE(second->dataset.synchronized);
}

TEST_F(LocalDbManagerTest, FileFromDiskIsCopiedIntoItsVersionFolder) {
    addRemoteDataset(*db_, record(1, "2024-03-01T12:00:00Z")).get(kWait);
    const auto local = db_->getDatasetsLocalFromUuid(datasetUuid(1)).get(kWait);
    ASSERT_TRUE(local.has_value());
    const DatasetDBPtr dataset = DatasetDB::fromLocalDataset(*local);

    const QString source = dir_.path() + "/measured.h5";
    {
        // The inner block closes the file at its end, so the bytes are on disk before the copy
        // reads them.
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("HDF5 bytes");
    }
    const FileDBPtr file = DatasetUtils::ioFile2FileDB(source, dataset);
    // The target path depends on the UUID and version that ioFile2FileDB has just chosen, so it
    // can be worked out only after that call.
    const QString expectedPath = DatasetUtils::makeFilePath(kScope, datasetUuid(1), file->uuid, file->versionId,
                                                            "measured.h5");
    ASSERT_FALSE(QDir(QFileInfo(expectedPath).path()).exists());
    EXPECT_EQ(addFileFromFileDB(*db_, *file, source).get(kWait), file->uuid);
    EXPECT_EQ(readFile(expectedPath), "HDF5 bytes");
    // No partial copy may remain beside the finished file.
    EXPECT_FALSE(QFile::exists(expectedPath + ".part"));

    auto row = db_->fileDao().getFileFromUUIDandVersionId(file->uuid, file->versionId).get();
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->status, fenlow::LocalFileStatus::complete);
    // The content exists only on this machine, so the row is complete but not yet synchronized,
    // the reverse of a file that came with a server record.
    EXPECT_FALSE(row->synchronized);
    EXPECT_EQ(row->type, fenlow::LocalFileType::HDF5);
    EXPECT_EQ(row->localPath, std::optional<std::string>(expectedPath.toStdString()));
    EXPECT_EQ(row->datasetId, local->dataset.id);

    // A dataset without a local row: nothing is copied.
    auto orphan = std::make_shared<DatasetDB>();
    // Dataset 9 was never stored. The missing folder at the end shows that the row is looked up
    // before anything is created on disk.
    orphan->uuid = datasetUuid(9);
    orphan->scopeUuid = kScope;
    const FileDBPtr lost = DatasetUtils::ioFile2FileDB(source, orphan);
    EXPECT_THROW(addFileFromFileDB(*db_, *lost, source).get(kWait), std::logic_error);
    EXPECT_FALSE(QDir(getDataDir() + "/" + QString::fromStdString(kScope + "/" + datasetUuid(9))).exists());
}

// Files of a server dataset start as unavailable. The update moves this one to complete and must
// also push its modification time forward, since the comparison is strict.
TEST_F(LocalDbManagerTest, UpdateFileMarksTheVersionComplete) {
    const auto stored = addRemoteDataset(*db_, record(1, "2024-03-01T12:00:00Z")).get(kWait);
    const fenlow::File& before = stored.files.front();
    db_->updateFile(before.uuid, before.versionId).get(kWait);
    const auto after = db_->fileDao().getFileFromUUIDandVersionId(before.uuid, before.versionId).get();
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->status, fenlow::LocalFileStatus::complete);
    EXPECT_GT(after->modified, before.modified);
    // A version without a row: nothing happens, no failure.
    EXPECT_NO_THROW(db_->updateFile(datasetUuid(40), 1).get(kWait));
}

TEST_F(LocalDbManagerTest, CloseEndsAttachedConnectionsOnce) {
    // The database takes ownership of the connection, so the count lives outside it and can still
    // be read after the connection is gone.
    struct Counting : LocalDbConnection {
        int* count;
        explicit Counting(int* c) : count(c) {}
        void close() override { ++*count; }
    };
    int closed = 0;
    db_->attachConnection(std::make_unique<Counting>(&closed));
    db_->getDistinctDates().get(kWait);
    EXPECT_TRUE(db_->hasConnection());
    db_->close();
    // TearDown closes a third time, when the counter no longer exists. A connection must therefore
    // be dropped after its first close and not called again.
    db_->close();
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(db_->state(), fenlow::FenlowDb::State::closed);
}

}  // namespace
