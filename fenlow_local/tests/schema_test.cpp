// The schema of a new file and the constraints and write checks of its tables.

#include <gtest/gtest.h>

#include "fenlow/errors.h"
#include "fenlow/fenlow_db.h"
#include "fenlow/migrations.h"
#include "fenlow/user_settings_dao.h"
#include "fixed_times.h"
#include "test_support.h"

using namespace fenlow;
using fenlow_test::kNoon;
using fenlow_test::RawDb;
using fenlow_test::TempDir;

namespace {

// The two ids differ in one digit, b810 against b811. They are in the dashed form the program
// uses; the database holds the same 32 digits without dashes.
const char* kUuidA = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";
const char* kUuidB = "6ba7b811-9dad-11d1-80b4-00c04fd430c8";

// Gives each test its own temporary directory and database file, plus builders for rows that pass
// every check. Tests take a valid companion and spoil one slot, so a refusal can be traced to that
// slot.
class SchemaTest : public ::testing::Test {
 protected:
  std::string path() const { return dir.file("sql/kaplet_db.sql"); }
  // Blocks until the work is done and hands back its result. An exception thrown inside f comes
  // out of get(), which is what lets tests wrap run in EXPECT_THROW.
  template <class F>
  auto run(F f) {
    return db->run(std::move(f)).get();
  }
  // The id is left absent so that SQLite assigns it, and the absent schemaId is stored as NULL.
  ScopesCompanion scope(const char* uuid) {
    return ScopesCompanion{.uuid = uuid, .created = kNoon, .modified = kNoon, .name = "Lab",
                           .description = "", .archived = false};
  }
  // altUid and description are absent and end up NULL; tests on uniqueness set altUid themselves.
  DatasetsCompanion dataset(const char* uuid, std::int64_t scopeId) {
    return DatasetsCompanion{.uuid = uuid,
                             .collected = kNoon,
                             .created = kNoon,
                             .modified = kNoon,
                             .name = "Run",
                             .scopeId = scopeId,
                             .creator = "ada",
                             .keywords = std::vector<std::string>{},
                             .searchHelper = "Run",
                             .ranking = 0,
                             .synchronized = false};
  }
  // ranking is left out on purpose, so the column default of 0 has to supply it.
  FilesCompanion file(const char* uuid, std::int64_t version, std::int64_t scopeId, std::int64_t datasetId) {
    return FilesCompanion{.name = "a",
                          .filename = "a.h5",
                          .uuid = uuid,
                          .versionId = version,
                          .creator = "ada",
                          .type = LocalFileType::HDF5,
                          .scopeId = scopeId,
                          .datasetId = datasetId,
                          .collected = kNoon,
                          .created = kNoon,
                          .modified = kNoon,
                          .size = 10,
                          .status = LocalFileStatus::complete,
                          .synchronized = true};
  }
  // A scope and a dataset; returns their ids.
  std::pair<std::int64_t, std::int64_t> scopeAndDataset() {
    // The scope goes in first because datasets.scope_id refers to it. Sharing one uuid is fine,
    // since uniqueness holds per table. In a new file both ids are 1, and later tests count on the
    // next dataset being 2.
    return run([this](Connection& c) {
      const auto s = *insertRow(c, db->scopes(), scope(kUuidA));
      const auto d = *insertRow(c, db->datasets(), dataset(kUuidA, s));
      return std::make_pair(s, d);
    });
  }

  // dir must stay declared before db: path() reads it while db is being initialized, and members
  // are destroyed in reverse order, so the database goes away before its directory does.
  TempDir dir;
  std::unique_ptr<FenlowDb> db = std::make_unique<FenlowDb>(path());
};

// The statements as SQLite keeps them in sqlite_master (without "IF NOT EXISTS" and ";").
const std::vector<std::pair<std::string, std::string>> kExpectedTables = {
    {"schemas",
     R"(CREATE TABLE "schemas" ("id" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "uuid" TEXT NOT NULL UNIQUE, )"
     R"("name" TEXT NOT NULL, "description" TEXT NOT NULL, "created" TEXT NOT NULL, "modified" TEXT NOT NULL, )"
     R"("schema" TEXT NOT NULL))"},
    {"scopes",
     R"(CREATE TABLE "scopes" ("id" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "uuid" TEXT NOT NULL UNIQUE, )"
     R"("created" TEXT NOT NULL, "modified" TEXT NOT NULL, "name" TEXT NOT NULL, "description" TEXT NOT NULL, )"
     R"("archived" INTEGER NOT NULL CHECK ("archived" IN (0, 1)), "schema_id" INTEGER NULL REFERENCES schemas (id)))"},
    {"datasets",
     R"(CREATE TABLE "datasets" ("id" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "uuid" TEXT NOT NULL, )"
     R"("alt_uid" TEXT NULL UNIQUE, "collected" TEXT NOT NULL, "created" TEXT NOT NULL, "modified" TEXT NOT NULL, )"
     R"("name" TEXT NOT NULL, "scope_id" INTEGER NOT NULL REFERENCES scopes (id), "creator" TEXT NOT NULL, )"
     R"("description" TEXT NULL, "keywords" TEXT NOT NULL, "search_helper" TEXT NOT NULL, )"
     R"("ranking" INTEGER NOT NULL, "synchronized" INTEGER NOT NULL CHECK ("synchronized" IN (0, 1)), )"
     R"(UNIQUE ("uuid", "alt_uid")))"},
    {"dataset_attr",
     R"(CREATE TABLE "dataset_attr" ("id" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "key" TEXT NOT NULL, )"
     R"("value" TEXT NOT NULL, "scope_id" INTEGER NOT NULL REFERENCES scopes (id), )"
     R"(UNIQUE ("key", "value", "scope_id")))"},
    {"files",
     R"(CREATE TABLE "files" ("id" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "name" TEXT NOT NULL, )"
     R"("filename" TEXT NOT NULL, "file_generator" TEXT NULL, "uuid" TEXT NOT NULL, "version_id" INTEGER NOT NULL, )"
     R"("creator" TEXT NOT NULL, "type" TEXT NOT NULL, "scope_id" INTEGER NOT NULL REFERENCES scopes (id), )"
     R"("dataset_id" INTEGER NOT NULL REFERENCES datasets (id), "collected" TEXT NOT NULL, )"
     R"("created" TEXT NOT NULL, "modified" TEXT NOT NULL, "etag" TEXT NULL, "size" INTEGER NOT NULL, )"
     R"("status" TEXT NOT NULL, "local_path" TEXT NULL, "S3_link" TEXT NULL, "S3_validity" TEXT NULL, )"
     R"("last_accessed" TEXT NULL, "synchronized" INTEGER NOT NULL CHECK ("synchronized" IN (0, 1)), )"
     R"("ranking" INTEGER NOT NULL DEFAULT 0, UNIQUE ("uuid", "version_id")))"},
    {"ds_attr_link",
     R"(CREATE TABLE "ds_attr_link" ("dataset_id" INTEGER NOT NULL REFERENCES datasets (id), )"
     R"("dataset_attr_id" INTEGER NOT NULL REFERENCES dataset_attr (id), UNIQUE ("dataset_id", "dataset_attr_id")))"},
    {"users",
     R"(CREATE TABLE "users" ("id" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "username" TEXT NOT NULL UNIQUE, )"
     R"("firstname" TEXT NOT NULL, "lastname" TEXT NOT NULL, "email" TEXT NOT NULL, "created" TEXT NOT NULL, )"
     R"("modified" TEXT NOT NULL, "active" INTEGER NOT NULL DEFAULT 1 CHECK ("active" IN (0, 1)), )"
     R"("disable_on" TEXT NULL, "user_type" TEXT NOT NULL))"},
    {"tokens",
     R"(CREATE TABLE "tokens" ("session_id" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, )"
     R"("token_id" INTEGER NOT NULL, "user_id" INTEGER NOT NULL REFERENCES users (id)))"},
    {"scope_user_link",
     R"(CREATE TABLE "scope_user_link" ("scope" INTEGER NOT NULL REFERENCES scopes (id), )"
     R"("user_id" INTEGER NOT NULL REFERENCES users (id), PRIMARY KEY ("scope", "user_id")))"},
    {"alembic_version", R"(CREATE TABLE "alembic_version" ("version_num" TEXT NOT NULL, PRIMARY KEY ("version_num")))"},
    {"sync_sources",
     R"(CREATE TABLE "sync_sources" ("id" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "name" TEXT NOT NULL UNIQUE, )"
     R"("type" TEXT NOT NULL, "status" TEXT NOT NULL, "items_synchronized" INTEGER NOT NULL, )"
     R"("items_total" INTEGER NOT NULL, "last_update" TEXT NOT NULL, "config_data" TEXT NOT NULL))"},
    {"core_tools_sync_data",
     R"(CREATE TABLE "core_tools_sync_data" ("id" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, )"
     R"("database_id" TEXT NOT NULL, "core_tools_id" INTEGER NOT NULL, "collected" TEXT NULL, )"
     R"(UNIQUE ("database_id", "core_tools_id")))"},
    {"tessmoor_app_register",
     R"(CREATE TABLE "tessmoor_app_register" ("id" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, )"
     R"("type" TEXT NOT NULL, "version" TEXT NOT NULL, "location" TEXT NOT NULL, "last_session" TEXT NOT NULL))"},
    {"user_settings",
     R"(CREATE TABLE "user_settings" ("id" INTEGER NOT NULL, "user_sub" TEXT NULL, "server_url" TEXT NULL, )"
     R"("open_id_config" TEXT NULL, "client_id" TEXT NULL, "token" TEXT NULL, "api_token" TEXT NULL, )"
     R"("current_scope" TEXT NULL, "default_attributes" TEXT NULL, PRIMARY KEY ("id")))"},
};

}  // namespace

TEST_F(SchemaTest, NewFileHoldsTheFourteenTablesInOrderWithTheirExactStatements) {
  // Once a first read has completed, the tables are in the file; closing afterwards leaves the raw
  // connection to look at what was stored.
  db->userSettingsDao().readUserSettings().get();
  db->close().get();
  RawDb raw(path());
  // Rowid order in sqlite_master is the order of creation. The filters drop SQLite's own tables,
  // such as the sqlite_sequence that AUTOINCREMENT brings, and the full-text search tables of
  // datasets.
  const auto rows = raw.rows(
      "SELECT name, sql FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
      "AND name NOT LIKE 'datasets_fts%' ORDER BY rowid");
  // A differing count must end the test here, as the loop indexes both lists with the same i.
  ASSERT_EQ(rows.size(), kExpectedTables.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i][0], kExpectedTables[i].first);
    EXPECT_EQ(rows[i][1], kExpectedTables[i].second);
  }
  // No index beyond those of the unique constraints.
  EXPECT_EQ(raw.scalar("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL"), "0");
  EXPECT_EQ(raw.scalar("PRAGMA user_version"), "4");
  // WAL mode is recorded in the database file, so a separate connection sees it too.
  EXPECT_EQ(raw.scalar("PRAGMA journal_mode"), "wal");
  // alembic_version is the one table that starts with a row, which is why the list of empty tables
  // below has thirteen names and not fourteen.
  EXPECT_EQ(raw.rows("SELECT version_num FROM alembic_version"),
            (std::vector<std::vector<std::string>>{{"4000a8b9703a"}}));
  for (const char* t : {"schemas", "scopes", "datasets", "dataset_attr", "files", "ds_attr_link", "users", "tokens",
                        "scope_user_link", "sync_sources", "core_tools_sync_data", "tessmoor_app_register",
                        "user_settings"}) {
    EXPECT_EQ(raw.scalar(std::string("SELECT count(*) FROM ") + t), "0") << t;
  }
}

TEST_F(SchemaTest, TableListAndCreationStatementsComeFromTheDescriptions) {
  const auto all = db->allSchemaEntities();
  ASSERT_EQ(all.size(), 14u);
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(all[i]->actualTableName(), kExpectedTables[i].first);
    std::string expected = kExpectedTables[i].second;
    // Turns the stored text back into the statement that was run: SQLite drops IF NOT EXISTS and
    // the semicolon, so the 13 characters of "CREATE TABLE " are swapped for the longer prefix and
    // ";" is appended.
    expected.replace(0, std::string("CREATE TABLE ").size(), "CREATE TABLE IF NOT EXISTS ");
    EXPECT_EQ(all[i]->createStatement(), expected + ";");
  }
  EXPECT_EQ(db->files().primaryKey(), std::vector<std::string>{"id"});
  EXPECT_EQ(db->files().uniqueKeys(), (std::vector<std::vector<std::string>>{{"uuid", "version_id"}}));
  // This link table has just a UNIQUE pair and no primary key, unlike scope_user_link, whose two
  // columns form one.
  EXPECT_TRUE(db->dsAttrLinks().primaryKey().empty());
  EXPECT_EQ(db->scopeUserLinks().primaryKey(), (std::vector<std::string>{"scope", "user_id"}));
}

TEST_F(SchemaTest, DatasetUniquenessIsOnUuidWithAltUid) {
  auto [s, d] = scopeAndDataset();
  (void)d;
  // Same uuid, no alt_uid: NULLs are distinct, so this is stored.
  EXPECT_NO_THROW(run([&](Connection& c) { insertRow(c, db->datasets(), dataset(kUuidA, s)); }));
  // The pair (A, ALT-1) differs from the stored (A, NULL), so the first insert passes; repeating
  // it unchanged is refused.
  auto withAlt = dataset(kUuidA, s);
  withAlt.altUid = OptText("ALT-1");
  EXPECT_NO_THROW(run([&](Connection& c) { insertRow(c, db->datasets(), withAlt); }));
  EXPECT_THROW(run([&](Connection& c) { insertRow(c, db->datasets(), withAlt); }), SqliteError);
  // A non-null alt_uid is unique on its own.
  auto otherUuid = dataset(kUuidB, s);
  // The pair (B, ALT-1) is new, so the pair constraint cannot be what refuses it. Only the
  // column's own UNIQUE can, and the message has to name that column.
  otherUuid.altUid = OptText("ALT-1");
  try {
    run([&](Connection& c) { insertRow(c, db->datasets(), otherUuid); });
    // Reached only when the insert went through; FAIL records the error and leaves the test.
    FAIL() << "accepted";
  } catch (const SqliteError& e) {
    EXPECT_TRUE(e.isConstraint());
    EXPECT_NE(std::string(e.what()).find("datasets.alt_uid"), std::string::npos);
  }
}

TEST_F(SchemaTest, FileVersionsAreUniqueAndRankingDefaultsToZero) {
  auto [s, d] = scopeAndDataset();
  const auto id = run([&](Connection& c) { return *insertRow(c, db->files(), file(kUuidA, 1, s, d)); });
  // Same uuid and same version collide, while the next line changes only the version to 2 and is
  // stored.
  EXPECT_THROW(run([&](Connection& c) { insertRow(c, db->files(), file(kUuidA, 1, s, d)); }), SqliteError);
  EXPECT_NO_THROW(run([&](Connection& c) { insertRow(c, db->files(), file(kUuidA, 2, s, d)); }));
  const File f = run([&](Connection& c) {
    // With no prefix argument, map looks for plain column names, which is what SELECT * on one
    // table yields.
    return db->files().map(c.select("SELECT * FROM files WHERE id = ?", {id}).at(0));
  });
  EXPECT_EQ(f.ranking, 0);
  EXPECT_EQ(f.uuid, kUuidA);
  EXPECT_EQ(f.type, LocalFileType::HDF5);
  EXPECT_FALSE(f.S3Validity.has_value());
}

// Each case breaks one rule that SQLite itself enforces: CHECK, foreign key, NOT NULL or UNIQUE.
// The other values stay valid so that no second rule can be the cause.
TEST_F(SchemaTest, EngineConstraintsRefuseBadRows) {
  auto [s, d] = scopeAndDataset();
  struct Case {
    const char* what;
    // The closures hold s and d by reference, so they must run inside this test, while those
    // locals exist.
    std::function<void(Connection&)> write;
  };
  const std::vector<Case> cases = {
      {"synchronized 2",
       [&](Connection& c) {
         // The slot is a bool and cannot hold 2, so the value is replaced in the finished column
         // list and passed to c.insert directly, leaving the CHECK to refuse it.
         auto x = dataset(kUuidB, s);
         x.synchronized = true;
         auto cols = x.toColumns();
         for (auto& col : cols)
           if (col.first == "synchronized") col.second = std::int64_t(2);
         c.insert("datasets", cols, InsertMode::insert);
       }},
      {"unknown scope id", [&](Connection& c) { insertRow(c, db->datasets(), dataset(kUuidB, s + 100)); }},
      {"unknown dataset id", [&](Connection& c) { insertRow(c, db->files(), file(kUuidB, 1, s, d + 100)); }},
      {"referenced scope deleted", [&](Connection& c) { c.execute("DELETE FROM scopes WHERE id = ?", {s}); }},
      {"missing uuid",
       [&](Connection& c) {
         auto x = dataset(kUuidB, s);
         x.uuid = Value<std::string>();
         insertRow(c, db->datasets(), x);  // passes the write check, refused by NOT NULL
       }},
      {"missing file type",
       [&](Connection& c) {
         // As with the uuid above, an absent type gets past the write check and is stopped by NOT
         // NULL in the engine.
         auto x = file(kUuidB, 1, s, d);
         x.type = Value<LocalFileType>();
         insertRow(c, db->files(), x);
       }},
      {"second scope with the uuid", [&](Connection& c) { insertRow(c, db->scopes(), scope(kUuidA)); }},
      {"users.active 2",
       [&](Connection& c) {
         // The 'x' timestamps are accepted because the columns are plain TEXT; active = 2 is the
         // only bad value.
         c.execute(
             "INSERT INTO users (username, firstname, lastname, email, created, modified, active, user_type) "
             "VALUES ('u', 'f', 'l', 'e', 'x', 'x', 2, 't')");
       }},
      {"second sync source name",
       [&](Connection& c) {
         // The first pass succeeds and the second hits the UNIQUE name. The surrounding
         // transaction must then undo the first as well, which the zero count at the end confirms.
         for (int i = 0; i < 2; ++i)
           c.execute(
               "INSERT INTO sync_sources (name, type, status, items_synchronized, items_total, last_update, "
               "config_data) VALUES ('src', 't', 's', 0, 0, 'x', '{}')");
       }},
      {"second schema uuid",
       [&](Connection& c) {
         for (int i = 0; i < 2; ++i)
           c.execute(
               "INSERT INTO schemas (uuid, name, description, created, modified, schema) "
               "VALUES ('6ba7b8109dad11d180b400c04fd430c8', 'n', 'd', 'x', 'x', '{}')");
       }},
      {"second core tools pair",
       [&](Connection& c) {
         // collected is omitted and stays NULL; it is not part of the unique pair, so it cannot
         // keep the two rows apart.
         for (int i = 0; i < 2; ++i)
           c.execute("INSERT INTO core_tools_sync_data (database_id, core_tools_id) VALUES ('db', 1)");
       }},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    try {
      // Each case gets its own transaction, so rows written before the failing statement roll back
      // and cannot disturb the next case.
      run([&](Connection& c) { c.transaction([&] { k.write(c); }); });
      // Unlike FAIL, this does not leave the test, so the remaining cases still run.
      ADD_FAILURE() << "accepted";
    } catch (const SqliteError& e) {
      // A typo in the SQL would raise SqliteError too; this makes sure a constraint was the
      // reason.
      EXPECT_TRUE(e.isConstraint()) << e.what();
    }
  }
  // Nothing of the refused writes stayed.
  RawDb raw(path());
  // The one dataset is the row from scopeAndDataset.
  EXPECT_EQ(raw.scalar("SELECT count(*) FROM datasets"), "1");
  EXPECT_EQ(raw.scalar("SELECT count(*) FROM sync_sources"), "0");
}

TEST_F(SchemaTest, UsersActiveDefaultsToOne) {
  const User u = run([&](Connection& c) {
    // Raw SQL leaves out active and disable_on, so the first takes its DEFAULT 1 and the second
    // becomes NULL.
    c.execute(
        "INSERT INTO users (username, firstname, lastname, email, created, modified, user_type) "
        "VALUES ('u', 'f', 'l', 'e', '2024-01-01 12:00:00.000', '2024-01-01 12:00:00.000', 't')");
    return db->users().map(c.select("SELECT * FROM users").at(0));
  });
  EXPECT_TRUE(u.active);
  EXPECT_FALSE(u.disableOn.has_value());
  EXPECT_EQ(u.created, kNoon);
}

// These writes must be turned down by insertRow's own checks with InvalidDataError. The message
// names the field in its program spelling, such as searchHelper, where an SQLite message would use
// the column name search_helper.
TEST_F(SchemaTest, WriteChecksRefuseBeforeAnySqlRuns) {
  auto [s, d] = scopeAndDataset();
  struct Case {
    const char* field;
    std::function<void(Connection&)> write;
  };
  const std::vector<Case> cases = {
      {"searchHelper",
       [&](Connection& c) {
         auto x = dataset(kUuidB, s);
         x.searchHelper = Value<std::string>();
         insertRow(c, db->datasets(), x);
       }},
      {"created",
       [&](Connection& c) {
         auto x = scope(kUuidB);
         x.created = Value<DateTime>();
         insertRow(c, db->scopes(), x);
       }},
      {"scopeId", [&](Connection& c) { insertRow(c, db->datasetAttrs(), DatasetAttrsCompanion{.key = "k", .value = "v"}); }},
      {"datasetAttrId",
       [&](Connection& c) { insertRow(c, db->dsAttrLinks(), DsAttrLinksCompanion{.datasetId = d}); }},
      {"versionNum", [&](Connection& c) { insertRow(c, db->alembicVersions(), AlembicVersionsCompanion{}); }},
      {"versionNum",
       [&](Connection& c) {
         // 33 characters is one over the limit. The column is TEXT without a length, so SQLite
         // would take it; the limit exists only in the write check.
         insertRow(c, db->alembicVersions(), AlembicVersionsCompanion{.versionNum = std::string(33, 'a')});
       }},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.field);
    try {
      run(k.write);
      ADD_FAILURE() << "accepted";
    } catch (const InvalidDataError& e) {
      EXPECT_NE(std::string(e.what()).find(k.field), std::string::npos) << e.what();
    }
  }
  // 32 characters are fine.
  EXPECT_NO_THROW(run([&](Connection& c) {
    // Exactly 32 is the upper bound and is accepted, which adds a second row next to the one a new
    // file starts with.
    insertRow(c, db->alembicVersions(), AlembicVersionsCompanion{.versionNum = std::string(32, 'b')});
  }));
  RawDb raw(path());
  EXPECT_EQ(raw.scalar("SELECT count(*) FROM datasets"), "1");
  EXPECT_EQ(raw.scalar("SELECT count(*) FROM scopes"), "1");
  EXPECT_EQ(raw.scalar("SELECT count(*) FROM dataset_attr"), "0");
  // Two rows: the initial version and the 32-character one. Neither the empty nor the 33-character
  // write left anything.
  EXPECT_EQ(raw.scalar("SELECT count(*) FROM alembic_version"), "2");
}

TEST_F(SchemaTest, AnInvalidUuidStopsTheWrite) {
  auto [s, d] = scopeAndDataset();
  (void)d;
  // The third group starts with f where kUuidA has 1. Length and hex digits are fine, so the uuid
  // conversion looks at more than shape, and its FormatError comes before a row is stored.
  EXPECT_THROW(run([&](Connection& c) {
                 insertRow(c, db->datasets(), dataset("6ba7b810-9dad-f1d1-80b4-00c04fd430c8", s));
               }),
               FormatError);
  RawDb raw(path());
  EXPECT_EQ(raw.scalar("SELECT count(*) FROM datasets"), "1");
}

TEST_F(SchemaTest, RowsReadBackInTheirProgramForms) {
  auto [s, d] = scopeAndDataset();
  (void)d;
  const Dataset ds = run([&](Connection& c) {
    // Upper case without dashes is accepted as input. It is stored as 32 lower-case digits and
    // read back lower-case with dashes, equal to kUuidB.
    auto x = dataset("6BA7B8119DAD11D180B400C04FD430C8", s);
    // The repeated "b" and the unsorted order show that keywords are kept as a list, neither
    // sorted nor reduced to a set.
    x.keywords = std::vector<std::string>{"b", "a", "b"};
    const auto id = *insertRow(c, db->datasets(), x);
    return db->datasets().map(c.select("SELECT * FROM datasets WHERE id = ?", {id}).at(0));
  });
  EXPECT_EQ(ds.uuid, kUuidB);
  EXPECT_EQ(ds.keywords, (std::vector<std::string>{"b", "a", "b"}));
  EXPECT_EQ(ds.collected, kNoon);
  EXPECT_FALSE(ds.description.has_value());
  RawDb raw(path());
  // Id 2 is the row inserted above, because scopeAndDataset already took id 1.
  EXPECT_EQ(raw.scalar("SELECT uuid FROM datasets WHERE id = 2"), "6ba7b8119dad11d180b400c04fd430c8");
  EXPECT_EQ(raw.scalar("SELECT collected FROM datasets WHERE id = 2"), "2024-01-01 12:00:00.000");
  EXPECT_EQ(raw.scalar("SELECT keywords FROM datasets WHERE id = 2"), R"(["b","a","b"])");
}

TEST_F(SchemaTest, MappingAJoinedRowReadsPrefixedColumns) {
  scopeAndDataset();
  const auto [ds, sc] = run([&](Connection& c) {
    // Both tables have columns such as id, uuid and name. aliasedColumns names each one with its
    // table in front, so the joined row can hold both sets and map can pick one by prefix.
    const auto rows = c.select("SELECT " + db->datasets().aliasedColumns() + ", " + db->scopes().aliasedColumns() +
                               " FROM datasets JOIN scopes ON scopes.id = datasets.scope_id");
    // find returns null for a column the row lacks: the prefixed name must exist and the bare one
    // must not. ASSERT cannot be used here, since it returns nothing from a lambda that has to
    // return a pair.
    EXPECT_NE(rows.at(0).find("datasets.id"), nullptr);
    EXPECT_EQ(rows.at(0).find("id"), nullptr);
    return std::make_pair(db->datasets().map(rows.at(0), "datasets"), db->scopes().map(rows.at(0), "scopes"));
  });
  EXPECT_EQ(ds.name, "Run");
  EXPECT_EQ(sc.name, "Lab");
  EXPECT_EQ(ds.scopeId, sc.id);
}

TEST_F(SchemaTest, UndecodableStoredValuesFailTheRead) {
  auto [s, d] = scopeAndDataset();
  RawDb raw(path());
  // Writing over the raw connection skips the program's conversions, which is how an unknown type
  // gets into the table next to a valid one.
  raw.exec("INSERT INTO tessmoor_app_register (type, version, location, last_session) VALUES "
           "('kaplet_client', '1', '/x', '2024-01-01 12:00:00.000'), ('other', '1', '/x', '2024-01-01 12:00:00.000')");
  // Only the type is wrong here: 'hdf5' in lower case does not match the enumerator HDF5. Times
  // without a fraction can be read, as the test on scope rows below shows.
  raw.exec("INSERT INTO files (name, filename, uuid, version_id, creator, type, scope_id, dataset_id, collected, "
           "created, modified, size, status, synchronized) VALUES ('a', 'a', '6ba7b8109dad11d180b400c04fd430c8', 1, "
           "'c', 'hdf5', " + std::to_string(s) + ", " + std::to_string(d) +
           ", '2024-01-01 12:00:00', '2024-01-01 12:00:00', '2024-01-01 12:00:00', 1, 'complete', 1)");
  // A date with no time of day is text SQLite stores without complaint but the time decoder
  // refuses.
  raw.exec("UPDATE datasets SET collected = '2024-01-01' WHERE id = " + std::to_string(d));
  // The select itself succeeds even with the bad row in it; decoding happens in map, so the first
  // row can still be read and only the second throws.
  const auto rows = run([&](Connection& c) { return c.select("SELECT * FROM tessmoor_app_register ORDER BY id"); });
  EXPECT_EQ(db->tessmoorAppRegister().map(rows.at(0)).type, ProcTypes::kaplet_client);
  EXPECT_THROW(db->tessmoorAppRegister().map(rows.at(1)), ArgumentError);
  const auto fileRow = run([&](Connection& c) { return c.select("SELECT * FROM files"); });
  EXPECT_THROW(db->files().map(fileRow.at(0)), ArgumentError);
  const auto dsRow = run([&](Connection& c) { return c.select("SELECT * FROM datasets"); });
  EXPECT_THROW(db->datasets().map(dsRow.at(0)), FormatError);
}

TEST_F(SchemaTest, ScopeRowsFromOtherToolsReadBack) {
  // Completing a read first makes sure the scopes table exists before the raw connection writes to
  // it.
  db->userSettingsDao().readUserSettings().get();
  RawDb raw(path());
  // created has six fractional digits and modified has none, unlike the three the program writes;
  // both forms must decode.
  raw.exec("INSERT INTO scopes (uuid, created, modified, name, description, archived, schema_id) VALUES "
           "('6ba7b8109dad11d180b400c04fd430c8', '2024-01-01 12:00:00.000000', '2024-01-01 12:00:00', 'L', 'D', 1, NULL)");
  const Scope sc = run([&](Connection& c) { return db->scopes().map(c.select("SELECT * FROM scopes").at(0)); });
  EXPECT_TRUE(sc.archived);
  EXPECT_FALSE(sc.schemaId.has_value());
  EXPECT_EQ(sc.uuid, kUuidA);
  EXPECT_EQ(sc.created, kNoon);
}

// A user_settings table that is put back into an existing file carries CHECK (id = 1), which the
// statement used for a new file does not have.
TEST_F(SchemaTest, RawSignInTableRefusesAnyIdButOne) {
  db->userSettingsDao().readUserSettings().get();
  db->close().get();
  RawDb(path()).exec("DROP TABLE user_settings");
  // The new object is built before the assignment destroys the old one, so the earlier close() is
  // what keeps two open databases off the same file.
  db = std::make_unique<FenlowDb>(path());
  // The dropped table is back once this read has completed.
  db->userSettingsDao().readUserSettings().get();
  RawDb raw(path());
  EXPECT_NE(raw.scalar("SELECT sql FROM sqlite_master WHERE name = 'user_settings'").find("CHECK (id = 1)"),
            std::string::npos);
  std::string msg;
  EXPECT_FALSE(raw.tryExec("INSERT INTO user_settings (id) VALUES (2)", &msg));
  EXPECT_NE(msg.find("CHECK constraint failed"), std::string::npos) << msg;
  // Id 1 can be inserted only because reading the settings does not create a row; otherwise the
  // primary key would refuse it.
  EXPECT_TRUE(raw.tryExec("INSERT INTO user_settings (id) VALUES (1)"));
}

TEST_F(SchemaTest, AttributePairsAndLinksIgnoreDuplicates) {
  auto [s, d] = scopeAndDataset();
  // Scope uuids are unique, so the second scope needs kUuidB.
  const auto s2 = run([&](Connection& c) { return *insertRow(c, db->scopes(), scope(kUuidB)); });
  run([&](Connection& c) {
    for (int i = 0; i < 2; ++i) {
      insertRow(c, db->datasetAttrs(), DatasetAttrsCompanion{.key = "order", .value = "1", .scopeId = s},
                InsertMode::insertOrIgnore);
    }
    // A third identical insert checks the return value: an ignored row gives an empty result, not
    // the id of some earlier insert.
    const auto ignored = insertRow(c, db->datasetAttrs(),
                                   DatasetAttrsCompanion{.key = "order", .value = "1", .scopeId = s},
                                   InsertMode::insertOrIgnore);
    EXPECT_FALSE(ignored.has_value());
    // The scope is part of the unique key, so the same key and value under s2 counts as a new row
    // and brings the total to two.
    insertRow(c, db->datasetAttrs(), DatasetAttrsCompanion{.key = "order", .value = "1", .scopeId = s2},
              InsertMode::insertOrIgnore);
    for (int i = 0; i < 2; ++i) {
      // Attribute id 1 is the first pair stored above. It has to exist, because OR IGNORE skips
      // duplicates but does not excuse a foreign key violation.
      insertRow(c, db->dsAttrLinks(), DsAttrLinksCompanion{.datasetId = d, .datasetAttrId = 1},
                InsertMode::insertOrIgnore);
    }
  });
  RawDb raw(path());
  EXPECT_EQ(raw.scalar("SELECT count(*) FROM dataset_attr"), "2");
  EXPECT_EQ(raw.scalar("SELECT count(*) FROM ds_attr_link"), "1");
  // "key" is quoted because KEY is also an SQL keyword.
  EXPECT_EQ(raw.scalar("SELECT \"key\" FROM dataset_attr WHERE \"key\" = 'order' LIMIT 1"), "order");
  // A pair still linked cannot go.
  EXPECT_THROW(run([&](Connection& c) { c.execute("DELETE FROM dataset_attr WHERE id = 1"); }), SqliteError);
}
