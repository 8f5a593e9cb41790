// Opening files of every stored version: creation, step-by-step upgrade, refusals, and the
// full-text index.

#include <gtest/gtest.h>

#include "fenlow/dataset_dao.h"
#include "fenlow/errors.h"
#include "fenlow/fenlow_db.h"
#include "fenlow/migrations.h"
#include "fenlow/user_settings_dao.h"
#include "test_support.h"

using namespace fenlow;
using fenlow_test::RawDb;
using fenlow_test::TempDir;
using Rows = std::vector<std::vector<std::string>>;

namespace {

// The index keeps no copy of the text; it refers to datasets by id. Its triggers therefore pass
// the old text along with the 'delete' command, since FTS5 needs exactly the words it had indexed
// to take them out again. An update is such a delete followed by an insert.
const char* kFtsStatements =
    "CREATE VIRTUAL TABLE datasets_fts USING fts5(search_helper, content='datasets', content_rowid='id');"
    "CREATE TRIGGER datasets_ai AFTER INSERT ON datasets BEGIN INSERT INTO datasets_fts(rowid, search_helper) "
    "VALUES (new.id, new.search_helper); END;"
    "CREATE TRIGGER datasets_au AFTER UPDATE ON datasets BEGIN INSERT INTO datasets_fts(datasets_fts, rowid, "
    "search_helper) VALUES('delete', old.id, old.search_helper); INSERT INTO datasets_fts(rowid, search_helper) "
    "VALUES (new.id, new.search_helper); END;"
    "CREATE TRIGGER datasets_ad AFTER DELETE ON datasets BEGIN INSERT INTO datasets_fts(datasets_fts, rowid, "
    "search_helper) VALUES('delete', old.id, old.search_helper); END;";

// Prepares files through raw connections, opens them with the real database object and inspects
// the outcome through raw connections again. The usual order is makeFile, addRows, open, then the
// checks. GoogleTest builds a new fixture for each test, so no file is shared between them.
class MigrationTest : public ::testing::Test {
 protected:
  std::string path() const { return dir.file("kaplet_db.sql"); }

  // A file as another tool or an older version of this application left it.
  void makeFile(int version, bool filesHasRanking, bool withFts) {
    FenlowDb shapes(dir.file("unused/kaplet_db.sql"));  // descriptions only; opens nothing
    RawDb raw(path());
    for (const TableInfo* t : shapes.allSchemaEntities()) {
      // Left out so that a prepared file lacks this table; the version-0 test checks that opening
      // adds it.
      if (t->actualTableName() == "user_settings") continue;
      std::string sql = t->createStatement();
      if (t->actualTableName() == "files" && !filesHasRanking) {
        const std::string col = ", \"ranking\" INTEGER NOT NULL DEFAULT 0";
        // The text must match the generated definition exactly. If that definition changes, find
        // returns npos and erase throws, so the test fails instead of quietly keeping the column.
        sql.erase(sql.find(col), col.size());
      }
      raw.exec(sql);
    }
    // Made before rows are added, so that with the index present the triggers feed it from
    // addRows. Without it the rows stay unindexed until an opening rebuilds the index.
    if (withFts) raw.exec(kFtsStatements);
    raw.exec("PRAGMA user_version = " + std::to_string(version));
  }

  // A scope, and datasets with a stale search text, one file and one attribute each.
  void addRows(bool filesHasRanking = true) {
    RawDb raw(path());
    // The rows below refer to scope 1 and dataset 1 by number, which holds only if the tables are
    // still empty. Call this once, after makeFile.
    raw.exec("INSERT INTO scopes (uuid, created, modified, name, description, archived) VALUES "
             "('6ba7b8109dad11d180b400c04fd430c8', '2024-01-01 12:00:00.000', '2024-01-01 12:00:00.000', 'Lab', '', 0)");
    // The stored search texts share no word with the rest of the row apart from "sweep", so a
    // search for "stale" tells whether they were kept or regenerated.
    raw.exec("INSERT INTO datasets (uuid, collected, created, modified, name, scope_id, creator, description, "
             "keywords, search_helper, ranking, synchronized) VALUES "
             "('6ba7b8119dad11d180b400c04fd430c8', '2024-01-02 10:00:00.000', '2024-01-01 12:00:00.000', "
             "'2024-01-01 13:14:15.000', 'Run_07', 1, 'ada', 'T=10 mK', '[\"cal\"]', 'stale words', 0, 1), "
             "('6ba7b8129dad11d180b400c04fd430c8', '2024-01-03 10:00:00.000', '2024-01-01 12:00:00.000', "
             "'2024-01-01 13:14:15.000', 'Sweep', 1, 'ada', NULL, '[]', 'stale sweep', 0, 1)");
    // The ranking column is named only when the table has it; a file prepared without the column
    // would refuse the insert.
    raw.exec(std::string("INSERT INTO files (name, filename, uuid, version_id, creator, type, scope_id, dataset_id, "
                         "collected, created, modified, size, status, synchronized") +
             (filesHasRanking ? ", ranking" : "") +
             ") VALUES ('Notes', 'notes.txt', '6ba7b8139dad11d180b400c04fd430c8', 1, 'ada', 'TEXT', 1, 1, "
             "'2024-01-02 10:00:00.000', '2024-01-02 10:00:00.000', '2024-01-02 10:00:00.000', 3, 'complete', 1" +
             (filesHasRanking ? ", 0" : "") + ")");
    // File and attribute belong to dataset 1 alone, so the regenerated text of dataset 2 consists
    // of just its name.
    raw.exec("INSERT INTO dataset_attr (\"key\", value, scope_id) VALUES ('sample', 'B12', 1)");
    raw.exec("INSERT INTO ds_attr_link (dataset_id, dataset_attr_id) VALUES (1, 1)");
  }

  // Opens the file and runs one statement; returns what the opening printed.
  std::string open(std::exception_ptr* error = nullptr) {
    // The assignment builds the new object before it destroys the previous one. A test that opens
    // twice therefore calls db.reset() first.
    db = std::make_unique<FenlowDb>(path());
    testing::internal::CaptureStdout();
    // result() waits for the opening, which runs on the worker, so what it prints has been written
    // before the capture ends.
    auto r = db->customSelect("SELECT 1").result();
    std::string out = testing::internal::GetCapturedStdout();
    if (error) {
      *error = r.error();
    } else if (!r.ok()) {
      try {
        // Throws the stored error again, only to get at its message. ADD_FAILURE records it
        // without stopping, so the test goes on to its own checks.
        r.value();
      } catch (const std::exception& e) {
        ADD_FAILURE() << "opening failed: " << e.what();
      }
    }
    return out;
  }

  std::vector<std::string> match(const std::string& expr) {
    std::vector<std::string> names;
    // The expression is pasted between single quotes, so it must not contain one; FTS5 operators
    // such as AND and a trailing * do work. The join fetches names from datasets, since the index
    // holds only the search text's words.
    for (const auto& r : RawDb(path()).rows("SELECT d.name FROM datasets_fts JOIN datasets d ON d.id = datasets_fts.rowid "
                                            "WHERE datasets_fts MATCH '" + expr + "' ORDER BY d.id"))
      names.push_back(r[0]);
    return names;
  }

  std::string triggers() {
    std::string s;
    // Sorted by name, with a space after each one, which is why the expected strings end in a
    // space.
    for (const auto& r : RawDb(path()).rows("SELECT name FROM sqlite_master WHERE type = 'trigger' ORDER BY name"))
      s += r[0] + " ";
    return s;
  }

  TempDir dir;
  // Declared after dir, so it is destroyed first and the database goes while the folder object
  // still exists.
  std::unique_ptr<FenlowDb> db;
};

}  // namespace

TEST_F(MigrationTest, NewFileIsCreatedAtVersionFourWithAnEmptyIndex) {
  const std::string out = open();
  EXPECT_EQ(out, "");  // no step ran
  RawDb raw(path());
  EXPECT_EQ(raw.scalar("PRAGMA user_version"), "4");
  EXPECT_EQ(raw.scalar("SELECT count(*) FROM sqlite_master WHERE name = 'datasets_fts' AND type = 'table'"), "1");
  EXPECT_EQ(triggers(), "datasets_ad datasets_ai datasets_au ");
  // FTS5 keeps one row here for each indexed row. Counting datasets_fts itself would not do,
  // because with external content that count is read from datasets.
  EXPECT_EQ(raw.scalar("SELECT count(*) FROM datasets_fts_docsize"), "0");
  EXPECT_EQ(raw.rows("SELECT version_num FROM alembic_version"), (Rows{{"4000a8b9703a"}}));
  // The list has 14 names and table names are unique, so a count of 14 means that none is absent.
  EXPECT_EQ(raw.scalar("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN ('schemas', 'scopes', "
                       "'datasets', 'dataset_attr', 'files', 'ds_attr_link', 'users', 'tokens', 'scope_user_link', "
                       "'alembic_version', 'sync_sources', 'core_tools_sync_data', 'tessmoor_app_register', "
                       "'user_settings')"),
            "14");
}

TEST_F(MigrationTest, VersionZeroFileOfOtherToolsKeepsItsTablesAndGainsWhatIsMissing) {
  makeFile(0, /*filesHasRanking=*/false, /*withFts=*/false);
  addRows(false);
  // A marker unlike the one a new file gets: creation must neither replace this row nor add a
  // second one.
  RawDb(path()).exec("INSERT INTO alembic_version VALUES ('0123abcd')");
  // The stored CREATE text changes when a table is altered or made again in another shape, so
  // comparing it before and after shows that datasets was left alone.
  const std::string datasetsBefore = RawDb(path()).scalar("SELECT sql FROM sqlite_master WHERE name = 'datasets'");
  open();
  RawDb raw(path());
  EXPECT_EQ(raw.scalar("PRAGMA user_version"), "4");
  EXPECT_EQ(raw.scalar("SELECT sql FROM sqlite_master WHERE name = 'datasets'"), datasetsBefore);
  EXPECT_EQ(raw.rows("SELECT version_num FROM alembic_version"), (Rows{{"0123abcd"}}));
  EXPECT_EQ(raw.scalar("SELECT count(*) FROM sqlite_master WHERE name = 'user_settings'"), "1");
  // The version-2 column is added, as the 1-to-2 step would.
  EXPECT_EQ(raw.scalar("SELECT count(*) FROM pragma_table_info('files') WHERE name = 'ranking'"), "1");
  EXPECT_EQ(raw.scalar("SELECT ranking FROM files"), "0");
  // The new index was rebuilt from the stored (stale) search texts.
  EXPECT_EQ(match("stale"), (std::vector<std::string>{"Run_07", "Sweep"}));
  // On this path the search texts are only indexed, not regenerated as in the step from 3 to 4.
  EXPECT_EQ(raw.scalar("SELECT search_helper FROM datasets WHERE id = 1"), "stale words");
}

TEST_F(MigrationTest, VersionOneWithRankingPrintsAndRunsEveryStep) {
  makeFile(1, true, false);
  addRows();
  const std::string out = open();
  // The whole output is compared, so the order counts too. The first step finds the column and
  // reports it instead of failing on a duplicate; the step from 2 to 3 prints nothing.
  EXPECT_EQ(out,
            "Column ranking already exists\n"
            "Migrating from version 3 to 4\n"
            "Updating search helpers for 2 datasets\n");
  EXPECT_EQ(RawDb(path()).scalar("PRAGMA user_version"), "4");
}

TEST_F(MigrationTest, VersionOneWithoutRankingGetsTheColumn) {
  makeFile(1, false, false);
  addRows(false);
  const std::string out = open();
  EXPECT_EQ(out.find("Column ranking already exists"), std::string::npos);
  RawDb raw(path());
  // The name notnull is quoted because NOTNULL is a keyword in SQLite. The expected row is the
  // definition INTEGER NOT NULL DEFAULT 0, split into its parts.
  EXPECT_EQ(raw.rows("SELECT type, \"notnull\", dflt_value FROM pragma_table_info('files') WHERE name = 'ranking'"),
            (Rows{{"INTEGER", "1", "0"}}));
  EXPECT_EQ(raw.scalar("SELECT ranking FROM files"), "0");
  EXPECT_EQ(raw.scalar("PRAGMA user_version"), "4");
}

TEST_F(MigrationTest, VersionThreeRegeneratesSearchTextsAndRemakesTheIndex) {
  makeFile(3, true, true);
  addRows();
  const std::string out = open();
  EXPECT_EQ(out, "Migrating from version 3 to 4\nUpdating search helpers for 2 datasets\n");
  RawDb raw(path());
  // The text is joined from name, description, keywords, attribute and file, with separators
  // turned into spaces: Run_07 gives "Run 07", T=10 mK gives "T 10 mK", and notes.txt gives "notes
  // txt". The modified time stays as it was, so regenerating does not count as an edit.
  EXPECT_EQ(raw.rows("SELECT search_helper, modified FROM datasets ORDER BY id"),
            (Rows{{"Run 07 T 10 mK cal sample B12 notes txt Notes", "2024-01-01 13:14:15.000"},
                  {"Sweep", "2024-01-01 13:14:15.000"}}));
  EXPECT_EQ(match("B12"), std::vector<std::string>{"Run_07"});
  EXPECT_EQ(match("notes AND mK"), std::vector<std::string>{"Run_07"});
  EXPECT_EQ(match("Sweep"), std::vector<std::string>{"Sweep"});
  // The old words must be gone from the index too; changing the texts without bringing the index
  // along would leave them findable.
  EXPECT_TRUE(match("stale").empty());
  EXPECT_EQ(triggers(), "datasets_ad datasets_ai datasets_au ");
  EXPECT_EQ(raw.scalar("PRAGMA user_version"), "4");
}

TEST_F(MigrationTest, VersionFourWithIndexRunsNothingOfItsCreation) {
  makeFile(4, true, true);
  addRows();
  // Removing one trigger leaves a trace that any renewed creation would wipe out, which makes
  // "nothing ran" visible.
  RawDb(path()).exec("DROP TRIGGER datasets_ai");
  // Added while the insert trigger is gone: not in the index.
  RawDb(path()).exec("INSERT INTO datasets (uuid, collected, created, modified, name, scope_id, creator, keywords, "
                     "search_helper, ranking, synchronized) VALUES ('6ba7b8149dad11d180b400c04fd430c8', "
                     "'2024-01-04 10:00:00.000', '2024-01-04 10:00:00.000', '2024-01-04 10:00:00.000', 'Late', 1, "
                     "'ada', '[]', 'late', 0, 1)");
  EXPECT_EQ(open(), "");
  EXPECT_EQ(triggers(), "datasets_ad datasets_au ");  // the missing trigger stays missing
  EXPECT_TRUE(match("late").empty());                 // no rebuild
  // These two rows were indexed by the insert trigger before it was dropped, so the old index is
  // still in use as it was.
  EXPECT_EQ(match("stale").size(), 2u);
}

TEST_F(MigrationTest, VersionFourWithoutIndexGetsItRebuilt) {
  makeFile(4, true, false);
  addRows();
  open();
  EXPECT_EQ(triggers(), "datasets_ad datasets_ai datasets_au ");
  // The new index holds the stale words: at version 4 the stored texts are taken as they are and
  // only the index is built from them.
  EXPECT_EQ(match("stale"), (std::vector<std::string>{"Run_07", "Sweep"}));
}

TEST_F(MigrationTest, NewerVersionIsRefusedAndTheFileStaysUnchanged) {
  makeFile(5, true, false);
  // A snapshot of the whole schema, taken before opening, so that a table, trigger or index added
  // ahead of the version check would be noticed.
  const Rows before = RawDb(path()).rows("SELECT type, name, sql FROM sqlite_master ORDER BY rowid");
  std::exception_ptr error;
  open(&error);
  ASSERT_TRUE(error);
  EXPECT_THROW(std::rethrow_exception(error), SchemaVersionError);
  EXPECT_EQ(db->state(), FenlowDb::State::failed);
  // The refusal is a failed opening, so it is sticky and later calls through a DAO get the same
  // kind of error.
  EXPECT_THROW(db->userSettingsDao().readUserSettings().get(), SchemaVersionError);
  RawDb raw(path());
  EXPECT_EQ(raw.scalar("PRAGMA user_version"), "5");
  EXPECT_EQ(raw.rows("SELECT type, name, sql FROM sqlite_master ORDER BY rowid"), before);
  // Creation puts a row in this table, so zero rows show that it did not get that far.
  EXPECT_EQ(raw.scalar("SELECT count(*) FROM alembic_version"), "0");
}

TEST_F(MigrationTest, NegativeVersionHasNoMigration) {
  // SQLite stores user_version as a signed number, so -1 can really occur in a file. It gets an
  // ArgumentError, unlike a version that is too new.
  makeFile(-1, true, false);
  std::exception_ptr error;
  open(&error);
  ASSERT_TRUE(error);
  try {
    // An exception of another type passes the catch below and GoogleTest reports it as a failure,
    // so no further check is needed.
    std::rethrow_exception(error);
  } catch (const ArgumentError& e) {
    EXPECT_STREQ(e.what(), "Unknown migration from -1");
  }
  EXPECT_EQ(RawDb(path()).scalar("PRAGMA user_version"), "-1");
}

TEST_F(MigrationTest, AFailedStepLeavesTheLastVersionReached) {
  makeFile(1, true, false);
  addRows();
  // A bare date is refused by the date reader, and the rows are first read in the step from 3 to
  // 4. The two steps before it are not disturbed.
  RawDb(path()).exec("UPDATE datasets SET collected = '2024-01-02' WHERE id = 2");  // cannot be read
  std::exception_ptr error;
  open(&error);
  ASSERT_TRUE(error);
  EXPECT_THROW(std::rethrow_exception(error), FormatError);
  // The file began at 1, so 3 shows that the version is stored after each finished step and not
  // only at the end.
  EXPECT_EQ(RawDb(path()).scalar("PRAGMA user_version"), "3");
  // Mended, the next start runs the failed step again from its beginning.
  RawDb(path()).exec("UPDATE datasets SET collected = '2024-01-02 00:00:00' WHERE id = 2");
  // The failed state is sticky, so mending the file does not help the old object; a new one is
  // needed, and the old one is let go first.
  db.reset();
  // The output starts with the step from 3 to 4, so the finished steps are not repeated.
  EXPECT_EQ(open(), "Migrating from version 3 to 4\nUpdating search helpers for 2 datasets\n");
  EXPECT_EQ(RawDb(path()).scalar("PRAGMA user_version"), "4");
}

TEST_F(MigrationTest, VersionedDescriptionsMatchTheLiveTables) {
  FenlowDb shapes(dir.file("unused/kaplet_db.sql"));
  const VersionedSchema s2 = versionedSchema(shapes, 2);
  // Version 2 has 13 tables, one fewer than the 14 a new file has today.
  ASSERT_EQ(s2.shapes.size(), 13u);
  EXPECT_EQ(s2.shapes[0].name, "schemas");
  EXPECT_EQ(s2.shapes[12].name, "tessmoor_app_register");
  // The same definition text that makeFile cuts out to imitate a file without the column.
  EXPECT_EQ(s2.table("files").column("ranking").definition(), "\"ranking\" INTEGER NOT NULL DEFAULT 0");
  EXPECT_EQ(s2.table("dataset_attr").tableConstraint, "UNIQUE(\"key\", value, scope_id)");
}

TEST_F(MigrationTest, IndexFollowsInsertsUpdatesAndDeletes) {
  open();
  RawDb raw(path());
  // Plain SQL does not check the form of dates, and no row is read through the converters here, so
  // 'x' will do.
  raw.exec("INSERT INTO scopes (uuid, created, modified, name, description, archived) VALUES "
           "('6ba7b8109dad11d180b400c04fd430c8', 'x', 'x', 'Lab', '', 0)");
  raw.exec("INSERT INTO datasets (uuid, collected, created, modified, name, scope_id, creator, keywords, "
           "search_helper, ranking, synchronized) VALUES ('6ba7b8119dad11d180b400c04fd430c8', 'x', 'x', 'x', 'n', 1, "
           "'a', '[]', 'alpha beta', 0, 0)");
  EXPECT_EQ(match("alp*").size(), 1u);
  // The update trigger must take out the old words as well as add the new ones, which is why both
  // are searched for below.
  raw.exec("UPDATE datasets SET search_helper = 'gamma' WHERE id = 1");
  EXPECT_TRUE(match("alpha").empty());
  EXPECT_EQ(match("gam*").size(), 1u);
  raw.exec("UPDATE datasets SET ranking = 1 WHERE id = 1");  // any column: still indexed once
  EXPECT_EQ(match("gamma").size(), 1u);
  raw.exec("DELETE FROM datasets WHERE id = 1");
  EXPECT_TRUE(match("gamma").empty());
  // An empty result from match could also come from its join finding no dataset, so the index's
  // own rows are counted as well.
  EXPECT_EQ(raw.scalar("SELECT count(*) FROM datasets_fts_docsize"), "0");
}
