#include "fenlow/migrations.h"

#include <sqlite3.h>

#include <chrono>
#include <thread>

#include "fenlow/dataset_dao.h"
#include "fenlow/errors.h"
#include "print_line.h"

namespace fenlow {

const std::string_view kUserSettingsCreateStatement =
    "            CREATE TABLE IF NOT EXISTS user_settings (\n"
    "              id INTEGER PRIMARY KEY CHECK (id = 1),\n"
    "              user_sub TEXT,\n"
    "              server_url TEXT,\n"
    "              open_id_config TEXT,\n"
    "              client_id TEXT,\n"
    "              token TEXT,\n"
    "              api_token TEXT,\n"
    "              current_scope TEXT,\n"
    "              default_attributes TEXT\n"
    "            )\n"
    "          ";

namespace {

constexpr const char* kFtsExists = "SELECT name FROM sqlite_master WHERE type='table' AND name='datasets_fts'";

constexpr const char* kCreateFts =
    "      CREATE VIRTUAL TABLE datasets_fts USING fts5(\n"
    "        search_helper,\n"
    "        content='datasets',\n"
    "        content_rowid='id',\n"
    "      );\n"
    "    ";
constexpr const char* kTriggerInsert =
    "      CREATE TRIGGER datasets_ai AFTER INSERT ON datasets BEGIN\n"
    "        INSERT INTO datasets_fts(rowid, search_helper)\n"
    "        VALUES (new.id, new.search_helper);\n"
    "      END;\n"
    "    ";
constexpr const char* kTriggerUpdate =
    "      CREATE TRIGGER datasets_au AFTER UPDATE ON datasets BEGIN\n"
    "        INSERT INTO datasets_fts(datasets_fts, rowid, search_helper)\n"
    "        VALUES('delete', old.id, old.search_helper);\n"
    "        INSERT INTO datasets_fts(rowid, search_helper)\n"
    "        VALUES (new.id, new.search_helper);\n"
    "      END;\n"
    "    ";
constexpr const char* kTriggerDelete =
    "      CREATE TRIGGER datasets_ad AFTER DELETE ON datasets BEGIN\n"
    "        INSERT INTO datasets_fts(datasets_fts, rowid, search_helper)\n"
    "        VALUES('delete', old.id, old.search_helper);\n"
    "      END;\n"
    "    ";
constexpr const char* kRebuildFts = "INSERT INTO datasets_fts(datasets_fts) VALUES('rebuild');";

// Switching a file to WAL takes its exclusive lock without waiting through the busy
// handler, so a program opening the file at the same moment gets "database is locked":
// tried again until the busy time-out has passed.
void setWalJournalMode(Connection& c) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    try {
      c.execute("PRAGMA journal_mode=WAL");
      return;
    } catch (const SqliteError& e) {
      if (e.code() != SQLITE_BUSY || std::chrono::steady_clock::now() >= deadline) throw;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void setStoredVersion(Connection& c, int v) { c.execute("PRAGMA user_version = " + std::to_string(v)); }

// "ALTER TABLE "files" ADD COLUMN "ranking" INTEGER NOT NULL DEFAULT 0;"
void addColumn(Connection& c, const std::string& table, const ColumnDef& col) {
  c.execute("ALTER TABLE " + quoteIdentifier(table) + " ADD COLUMN " + col.definition() + ";");
}

}  // namespace

const ColumnDef& TableShape::column(std::string_view n) const {
  for (const auto& c : columns)
    if (c.name == n) return c;
  throw ArgumentError("No column " + std::string(n) + " in " + name);
}

const TableShape& VersionedSchema::table(std::string_view n) const {
  for (const auto& s : shapes)
    if (s.name == n) return s;
  throw ArgumentError("No table " + std::string(n) + " in schema " + std::to_string(version));
}

VersionedSchema versionedSchema(FenlowDb& db, int version) {
  // The versions 2 to 4 describe the same thirteen tables as the live definitions.
  static const std::vector<std::pair<std::string, std::string>> constraints = {
      {"datasets", "UNIQUE(uuid, alt_uid)"},
      {"dataset_attr", "UNIQUE(\"key\", value, scope_id)"},
      {"files", "UNIQUE(uuid, version_id)"},
      {"ds_attr_link", "UNIQUE(dataset_id, dataset_attr_id)"},
      {"scope_user_link", "PRIMARY KEY(scope, user_id)"},
      {"alembic_version", "PRIMARY KEY(version_num)"},
      {"core_tools_sync_data", "UNIQUE(database_id, core_tools_id)"},
  };
  VersionedSchema s;
  s.version = version;
  for (const TableInfo* t : db.allSchemaEntities()) {
    if (t->actualTableName() == "user_settings") continue;
    TableShape shape{t->actualTableName(), t->columns(), {}};
    for (const auto& [name, text] : constraints)
      if (name == shape.name) shape.tableConstraint = text;
    s.shapes.push_back(std::move(shape));
  }
  return s;
}

int storedSchemaVersion(Connection& c) {
  const auto rows = c.select("PRAGMA user_version");
  if (rows.empty()) return 0;
  return int(std::get<std::int64_t>(rows.front().values().front()));
}

void createFtsTableIfNotExists(Connection& c) {
  if (!c.select(kFtsExists).empty()) return;
  c.execute(kCreateFts);
  c.execute(kTriggerInsert);
  c.execute(kTriggerUpdate);
  c.execute(kTriggerDelete);
  c.execute(kRebuildFts);
}

void updateCurrentSearchHelper(FenlowDb& db, Connection& c) {
  std::vector<Dataset> all;
  for (const auto& row : c.select("SELECT * FROM \"datasets\"")) all.push_back(db.datasets().map(row));
  detail::printLine("Updating search helpers for " + std::to_string(all.size()) + " datasets");
  Batch batch(c);
  for (const Dataset& ds : all) {
    std::vector<FilesCompanion> files;
    for (const auto& row : c.select("SELECT * FROM \"files\" WHERE \"dataset_id\" = ?", {ds.id})) {
      files.push_back(db.files().map(row).toCompanion());
    }
    AttrMap attributes;
    for (const auto& row : c.select(
             "SELECT \"dataset_attr\".\"key\" AS \"k\", \"dataset_attr\".\"value\" AS \"v\" FROM \"ds_attr_link\" "
             "INNER JOIN \"dataset_attr\" ON \"dataset_attr\".\"id\" = \"ds_attr_link\".\"dataset_attr_id\" "
             "WHERE \"ds_attr_link\".\"dataset_id\" = ?",
             {ds.id})) {
      attributes.set(std::get<std::string>(row.at("k")), std::get<std::string>(row.at("v")));
    }
    const std::string helper = DatasetDao::generateSearchHelper(attributes, ds.toCompanion(), files);
    batch.update(db.datasets(), DatasetsCompanion{.searchHelper = helper}, SqlFragment{"\"id\" = ?", {ds.id}});
  }
  batch.commit();
}

void migrate_to_fst_2(FenlowDb& db, Connection& c) {
  updateCurrentSearchHelper(db, c);
  if (!c.select(kFtsExists).empty()) {
    c.execute("DROP TRIGGER IF EXISTS datasets_ai");
    c.execute("DROP TRIGGER IF EXISTS datasets_au");
    c.execute("DROP TRIGGER IF EXISTS datasets_ad");
    c.execute("DROP TABLE datasets_fts");
  }
  createFtsTableIfNotExists(c);
}

int migrationSteps(FenlowDb& db, Connection& c, int version) {
  switch (version) {
    case 1: {
      const VersionedSchema schema = versionedSchema(db, 2);
      if (FenlowDb::hasColumn(c, "files", "ranking")) {
        detail::printLine("Column ranking already exists");
      } else {
        addColumn(c, "files", schema.table("files").column("ranking"));
      }
      return 2;
    }
    case 2: {
      (void)versionedSchema(db, 3);
      return 3;
    }
    case 3: {
      (void)versionedSchema(db, 4);
      detail::printLine("Migrating from version 3 to 4");
      migrate_to_fst_2(db, c);
      return 4;
    }
    default:
      throw ArgumentError("Unknown migration from " + std::to_string(version));
  }
}

MigrationStrategy makeMigrationStrategy(FenlowDb& db) {
  MigrationStrategy m;
  m.onCreate = [&db](Connection& c) {
    for (const TableInfo* t : db.allSchemaEntities()) c.execute(t->createStatement());
    // A file that other tools made without the version-2 column gets it, as step 1 does.
    if (!FenlowDb::hasColumn(c, "files", "ranking")) {
      addColumn(c, "files", versionedSchema(db, 2).table("files").column("ranking"));
    }
  };
  m.onUpgrade = [&db](Connection& c, int from, int to) {
    if (from > to) {
      throw SchemaVersionError("The database file has schema version " + std::to_string(from) +
                               ", newer than the supported version " + std::to_string(to));
    }
    for (int v = from; v < to;) {
      // Each step commits with its version, so a failure leaves the last version reached.
      // The version is read again under the write lock: another program opening the file
      // at the same time may have run the step already.
      v = c.transaction([&] {
        const int stored = storedSchemaVersion(c);
        if (stored != v) return stored;
        const int next = migrationSteps(db, c, v);
        setStoredVersion(c, next);
        return next;
      });
    }
  };
  // The connection pragmas (foreign keys, WAL, busy time-out) are set by the opening
  // sequence before any transaction: they do nothing inside one.
  m.beforeOpen = [&db](Connection& c, const OpeningDetails&) {
    c.execute(kUserSettingsCreateStatement);
    db.addAlembicVersionNumber(c);
    createFtsTableIfNotExists(c);
  };
  return m;
}

void runOpeningSequence(FenlowDb& db, Connection& c) {
  // First, so that a Fenlow tool holding a lock at start-up does not fail the whole run.
  c.execute("PRAGMA busy_timeout = 10000");
  c.execute("PRAGMA foreign_keys = ON");
  setWalJournalMode(c);
  const MigrationStrategy& m = db.migration();
  const int target = db.schemaVersion();
  // Every check-then-create runs under one write lock (BEGIN IMMEDIATE), so that programs
  // opening the same file together take turns and each later one finds the work done.
  int before = 0;
  const bool created = c.transaction([&] {
    before = storedSchemaVersion(c);
    if (before != 0) return false;
    m.onCreate(c);
    m.beforeOpen(c, OpeningDetails{0, target});
    setStoredVersion(c, target);
    return true;
  });
  if (created) return;
  if (before != target) m.onUpgrade(c, before, target);
  c.transaction([&] {
    m.beforeOpen(c, OpeningDetails{before, target});
    if (storedSchemaVersion(c) != target) setStoredVersion(c, target);
  });
}

}  // namespace fenlow
