/*
 * Exercises StorageService against a real SQLite file in a temporary folder, checking both what
 * the service returns and what reached the disk. Tests build their own service on the fixture's
 * clock, and most call initialize and then load a user key before touching the current record.
 * Changes made through the currentUserPrefs pointer are stored by saveUserPrefs, while a separate
 * read-only connection confirms the rows. Several tests prepare the folder beforehand with a
 * damaged file, a blocking file or an older table to pin down how opening reacts.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <filesystem>

#include "prefs_store/storage_service.h"

using namespace vardelo::prefs;

namespace {

// GoogleTest constructs a new fixture for each test, so the folder and the clock start fresh and
// no rows leak between tests.
class StorageServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed ASSERT in SetUp keeps the test body from running. The nosql folder is only
        // named here, not created, so initialize has to make it.
        ASSERT_TRUE(tmp.isValid());
        nosql = tmp.path() + "/nosql";
    }
    QString dbFile() const { return nosql + "/prefs_store/prefs.db"; }

    // Reads one value straight from the store file, as another reader would.
    std::string query(const std::string& sql) const {
        sqlite3* db = nullptr;
        sqlite3_open_v2(dbFile().toStdString().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* stmt = nullptr;
        std::string result = "<none>";
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW) {
            // SQLite converts numbers to text here, which is why counts are compared with strings
            // such as "2". The pointer belongs to the statement, so the text is copied before
            // finalize.
            const auto* text = sqlite3_column_text(stmt, 0);
            result = text ? reinterpret_cast<const char*>(text) : "<null>";
        }
        // Finalizing comes first because sqlite3_close refuses to close a connection that still
        // has a live statement.
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        return result;
    }

    QTemporaryDir tmp;
    QString nosql;
    std::int64_t now = 1'000;
    // Reads the member at call time through the captured pointer, so a test moves time just by
    // assigning now. Services using it must not outlive the fixture.
    StorageService::MillisClock clock = [this] { return now; };
};

}  // namespace

TEST_F(StorageServiceTest, NewRecordHasTheDocumentedDefaults) {
    StorageService store(clock);
    store.initialize(nosql);
    EXPECT_EQ(store.storeDirectory(), nosql + "/prefs_store");
    store.loadUserPrefs("server::sub-1");
    const UserPrefs* p = store.currentUserPrefs();
    ASSERT_NE(p, nullptr);
    EXPECT_GT(p->id, 0);
    EXPECT_EQ(p->userKey, "server::sub-1");
    EXPECT_EQ(p->scopeUuid, std::nullopt);
    EXPECT_EQ(p->attributesJson, "{}");
    EXPECT_TRUE(p->showLivePlot);
    EXPECT_TRUE(p->isAttributesShownInDatasetTile);
    EXPECT_FALSE(p->isDescriptionShownInDatasetTile);
    EXPECT_EQ(p->firstFileGlobPattern, std::nullopt);
    EXPECT_EQ(p->maxTabWidth, std::nullopt);
    EXPECT_TRUE(p->trackLastFileViewed);
    EXPECT_FALSE(p->galleryImageFitContain);
    EXPECT_EQ(p->priorityAttributesJson, "[]");
    EXPECT_EQ(p->isThumbnailShownInDatasetTile, std::nullopt);
    EXPECT_EQ(p->datasetTileThumbnailHeight, std::nullopt);
    // The id is assigned by the store, so it is copied into the expected record before the two are
    // compared as a whole.
    EXPECT_EQ(*p, [&] {
        UserPrefs expected = UserPrefs::newRecord("server::sub-1");
        expected.id = p->id;
        return expected;
    }());
    // No save was called, so finding the row shows that loading an unknown key already inserts it.
    EXPECT_EQ(query("SELECT attributes_json FROM user_prefs"), "{}");
}

TEST_F(StorageServiceTest, EveryPropertySurvivesAReopen) {
    UserPrefs written;
    {
        // The inner scope destroys this service before the second one opens the file, so the
        // values compared at the end can only come from disk.
        StorageService store(clock);
        store.initialize(nosql);
        store.loadUserPrefs("srv::u");
        UserPrefs& p = *store.currentUserPrefs();
        p.scopeUuid = "scope-1";
        p.attributesJson = R"({"a":["x"]})";
        p.showLivePlot = false;
        p.isAttributesShownInDatasetTile = false;
        p.isDescriptionShownInDatasetTile = true;
        p.firstFileRegex = "re";
        p.firstFileGlobPattern = "*.h5";
        p.maxTabWidth = 240;
        p.dsListPanelWidth = 312.5;
        p.jsonPanelWidth = 0.25;
        p.trackLastFileViewed = false;
        p.galleryImageFitContain = true;
        p.priorityAttributesJson = R"(["b","a"])";
        p.syncPageDiscoverySeenVersion = "1.0.0";
        p.syncPageTourSeenVersion = "2.0.0";
        p.syncSettingsTourSeenVersion = "3.0.0";
        p.isThumbnailShownInDatasetTile = false;
        p.datasetTileThumbnailHeight = 150.0;
        p.cropThumbnailsInDatasetTile = false;
        store.saveUserPrefs();
        // Copied because p refers to a record owned by the service, which is gone after this
        // block.
        written = p;
    }
    StorageService reopened(clock);
    reopened.initialize(nosql);
    reopened.loadUserPrefs("srv::u");
    EXPECT_EQ(*reopened.currentUserPrefs(), written);
}

TEST_F(StorageServiceTest, SameKeyLoadsTheSameRecordAndKeysAreCaseSensitive) {
    StorageService store(clock);
    store.initialize(nosql);
    store.loadUserPrefs("srv::alice");
    const auto id = store.currentUserPrefs()->id;
    store.currentUserPrefs()->showLivePlot = false;
    store.saveUserPrefs();
    // Dropping the record from memory forces the next load to fetch the saved row.
    store.clearCurrentUserPrefs();
    EXPECT_EQ(store.currentUserPrefs(), nullptr);
    EXPECT_EQ(store.currentUserKey(), std::nullopt);

    store.loadUserPrefs("srv::alice");
    EXPECT_EQ(store.currentUserPrefs()->id, id);
    EXPECT_FALSE(store.currentUserPrefs()->showLivePlot);

    // Differs from the earlier key only in case, so it must get its own id and default values,
    // making two rows.
    store.loadUserPrefs("srv::Alice");
    EXPECT_NE(store.currentUserPrefs()->id, id);
    EXPECT_TRUE(store.currentUserPrefs()->showLivePlot);
    EXPECT_EQ(query("SELECT count(*) FROM user_prefs"), "2");
}

TEST_F(StorageServiceTest, ResetKeepsIdAndKeyAndRestoresDefaults) {
    StorageService store(clock);
    store.initialize(nosql);
    store.loadUserPrefs("srv::u");
    const auto id = store.currentUserPrefs()->id;
    store.currentUserPrefs()->attributesJson = R"({"k":["v"]})";
    store.currentUserPrefs()->priorityAttributesJson = R"(["k"])";
    store.currentUserPrefs()->maxTabWidth = 100;
    store.saveUserPrefs();
    store.resetUserPrefs();
    EXPECT_EQ(store.currentUserPrefs()->id, id);
    EXPECT_EQ(store.currentUserPrefs()->userKey, "srv::u");
    EXPECT_EQ(store.currentUserPrefs()->attributesJson, "{}");
    EXPECT_EQ(store.currentUserPrefs()->priorityAttributesJson, "[]");
    EXPECT_EQ(store.currentUserPrefs()->maxTabWidth, std::nullopt);
    // Nothing is saved after the reset, so "[]" in the file shows that resetUserPrefs writes by
    // itself.
    EXPECT_EQ(query("SELECT priority_attributes_json FROM user_prefs WHERE id = " +
                    std::to_string(id)),
              "[]");
    EXPECT_EQ(query("SELECT count(*) FROM user_prefs"), "1");
}

TEST_F(StorageServiceTest, WithoutCurrentRecordSaveAndResetWriteNothing) {
    StorageService store(clock);
    store.initialize(nosql);
    store.saveUserPrefs();
    store.resetUserPrefs();
    EXPECT_EQ(query("SELECT count(*) FROM user_prefs"), "0");
}

TEST_F(StorageServiceTest, LastViewedKeepsOneRecordPerDatasetAndUser) {
    StorageService store(clock);
    store.initialize(nosql);
    store.loadUserPrefs("srv::u");
    store.saveLastViewed("ds-1", "file-a");
    // Moves the clock from 1000 to 5000 between the saves, so the stored timestamp tells whether
    // the second save refreshed the existing row.
    now = 5'000;
    store.saveLastViewed("ds-1", "file-b");
    EXPECT_EQ(store.getLastViewed("ds-1"), "file-b");
    EXPECT_EQ(query("SELECT count(*) FROM last_viewed"), "1");
    EXPECT_EQ(query("SELECT timestamp FROM last_viewed"), "5000");
    EXPECT_EQ(store.getLastViewed("ds-2"), std::nullopt);
}

// Stores three entries for the same dataset, under the empty key, srv::a and srv::b. Clearing as
// srv::b removes one, which leaves the final count of 2.
TEST_F(StorageServiceTest, ClearLastViewedTouchesOnlyTheCurrentUser) {
    StorageService store(clock);
    store.initialize(nosql);
    store.saveLastViewed("ds-1", "anonymous");  // no user key: stored under ""
    store.loadUserPrefs("srv::a");
    store.saveLastViewed("ds-1", "from-a");
    store.loadUserPrefs("srv::b");
    store.saveLastViewed("ds-1", "from-b");
    EXPECT_EQ(store.getLastViewed("ds-1"), "from-b");
    store.clearLastViewed();
    EXPECT_EQ(store.getLastViewed("ds-1"), std::nullopt);
    store.loadUserPrefs("srv::a");
    EXPECT_EQ(store.getLastViewed("ds-1"), "from-a");
    // With no current record, lookups fall back to the empty key and find the first entry again.
    store.clearCurrentUserPrefs();
    EXPECT_EQ(store.getLastViewed("ds-1"), "anonymous");
    EXPECT_EQ(query("SELECT count(*) FROM last_viewed"), "2");
}

TEST_F(StorageServiceTest, DamagedStoreFailsWithStorageInitExceptionAndResetRecovers) {
    QDir().mkpath(nosql + "/prefs_store");
    {
        QFile f(dbFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // A run of 4096 'x' bytes lacks the SQLite file header, so the file cannot be read as a
        // database.
        f.write(QByteArray(4096, 'x'));
    }
    StorageService store(clock);
    try {
        store.initialize(nosql);
        FAIL() << "a damaged store must not open";
    } catch (const StorageInitException& e) {
        EXPECT_EQ(e.folder(), nosql + "/prefs_store");
        EXPECT_EQ(e.text(), "StorageInitException: Opening the preference store at \"" + nosql +
                                "/prefs_store\" failed: " + e.error());
        EXPECT_FALSE(e.error().isEmpty());
    }
    EXPECT_FALSE(store.isInitialized());
    // Works although initialize threw, so the service must have kept the folder from the failed
    // attempt; without any initialize call resetStore throws std::logic_error.
    store.resetStore();
    EXPECT_TRUE(store.isInitialized());
    store.loadUserPrefs("srv::u");
    EXPECT_EQ(query("SELECT user_key FROM user_prefs"), "srv::u");
}

TEST_F(StorageServiceTest, ResetStoreEmptiesItButKeepsTheCurrentRecordInMemory) {
    StorageService store(clock);
    store.initialize(nosql);
    store.loadUserPrefs("srv::u");
    store.saveLastViewed("ds", "f");
    store.resetStore();
    EXPECT_EQ(query("SELECT count(*) FROM last_viewed"), "0");
    // The reset does not write the kept record back; the row returns only with the save below.
    EXPECT_EQ(query("SELECT count(*) FROM user_prefs"), "0");
    ASSERT_NE(store.currentUserPrefs(), nullptr);
    EXPECT_EQ(store.currentUserKey(), "srv::u");
    store.saveUserPrefs();  // the kept record is written again, not lost
    EXPECT_EQ(query("SELECT user_key FROM user_prefs"), "srv::u");
}

TEST_F(StorageServiceTest, AFileInTheWayFailsWithTheFileSystemsError) {
    QDir().mkpath(nosql);
    // Puts an ordinary file where the store folder belongs, so the folder cannot be created. The
    // error surfaces as filesystem_error instead of StorageInitException.
    QFile blocker(nosql + "/prefs_store");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    StorageService store(clock);
    EXPECT_THROW(store.initialize(nosql), std::filesystem::filesystem_error);
    EXPECT_FALSE(store.isInitialized());
}

TEST_F(StorageServiceTest, SecondInitializeDoesNothing) {
    StorageService store(clock);
    store.initialize(nosql);
    // The second path must neither move the open store nor leave a folder behind.
    store.initialize(tmp.path() + "/elsewhere");
    EXPECT_EQ(store.storeDirectory(), nosql + "/prefs_store");
    EXPECT_FALSE(QDir(tmp.path() + "/elsewhere").exists());
}

TEST_F(StorageServiceTest, RecordsOfAnOlderStoreReadMissingPropertiesAsDocumented) {
    QDir().mkpath(nosql + "/prefs_store");
    // Builds a table with just three columns by hand, so the load has to cope with the others
    // being absent. The results differ from a new record's defaults: attributesJson is "" instead
    // of "{}", and trackLastFileViewed is false instead of true.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(dbFile().toStdString().c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE user_prefs (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                           "user_key TEXT NOT NULL UNIQUE, show_live_plot INTEGER);"
                           "INSERT INTO user_prefs (user_key, show_live_plot) VALUES ('old', 1);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);

    StorageService store(clock);
    store.initialize(nosql);
    store.loadUserPrefs("old");
    const UserPrefs& p = *store.currentUserPrefs();
    EXPECT_EQ(p.id, 1);
    EXPECT_TRUE(p.showLivePlot);
    EXPECT_EQ(p.attributesJson, "");          // lacking text: empty
    EXPECT_FALSE(p.trackLastFileViewed);      // lacking boolean: false
    EXPECT_EQ(p.scopeUuid, std::nullopt);     // lacking nullable: none
    EXPECT_EQ(p.maxTabWidth, std::nullopt);
}

TEST_F(StorageServiceTest, StoreFolderAndFileAreReadableByTheUserOnly) {
    StorageService store(clock);
    store.initialize(nosql);
    struct stat st {};
    ASSERT_EQ(::stat((nosql + "/prefs_store").toLocal8Bit().constData(), &st), 0);
    // Masking with 0777 drops the file type bits that st_mode also carries, leaving only the
    // permissions.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(dbFile().toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Missing parents of the store folder are made user-only too, at creation, whatever the
// process's file-creation mask lets through.
TEST_F(StorageServiceTest, MissingParentFoldersAreMadeUserOnly) {
    const QString deep = nosql + "/a/b";
    // Under mask 0022 a folder created with ordinary permissions would end up as 0755, so 0700
    // below proves the service restricts them itself. The mask is process-wide, so the old one is
    // put back afterwards.
    const mode_t previous = ::umask(0022);
    {
        StorageService store(clock);
        store.initialize(deep);
    }
    ::umask(previous);
    for (const QString& folder : {nosql + "/a", deep, deep + "/prefs_store"}) {
        // Adds the folder name to failure messages, since the loop runs the same checks for each
        // path.
        SCOPED_TRACE(folder.toStdString());
        struct stat st {};
        ASSERT_EQ(::stat(folder.toLocal8Bit().constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
}

TEST_F(StorageServiceTest, ReadsAndWritesBeforeOpeningFail) {
    StorageService store(clock);
    EXPECT_THROW(store.loadUserPrefs("x"), std::runtime_error);
    EXPECT_THROW(store.saveLastViewed("d", "f"), std::runtime_error);
    // std::logic_error and std::runtime_error are unrelated siblings, so callers can tell a reset
    // without a known folder from a read or write on an unopened store.
    EXPECT_THROW(store.resetStore(), std::logic_error);
}
