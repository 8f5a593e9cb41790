#include "fenlow/migrations.h"

#include "fenlow/errors.h"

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

int storedSchemaVersion(Connection& c) {
  const auto rows = c.select("PRAGMA user_version");
  if (rows.empty()) return 0;
  return int(std::get<std::int64_t>(rows.front().values().front()));
}

namespace {
void setStoredVersion(Connection& c, int v) { c.execute("PRAGMA user_version = " + std::to_string(v)); }
}  // namespace

MigrationStrategy makeMigrationStrategy(FenlowDb& db) {
  MigrationStrategy m;
  m.onCreate = [&db](Connection& c) {
    for (const TableInfo* t : db.allSchemaEntities()) c.execute(t->createStatement());
  };
  m.onUpgrade = [](Connection& c, int from, int to) {
    if (from > to) {
      throw SchemaVersionError("The database file has schema version " + std::to_string(from) +
                               ", newer than the supported version " + std::to_string(to));
    }
    (void)c;
    throw ArgumentError("Unknown migration from " + std::to_string(from));
  };
  m.beforeOpen = [&db](Connection& c, const OpeningDetails&) {
    c.execute("PRAGMA foreign_keys = ON");
    c.execute("PRAGMA journal_mode=WAL");
    c.execute("PRAGMA busy_timeout = 10000");
    c.execute(kUserSettingsCreateStatement);
    db.addAlembicVersionNumber(c);
  };
  return m;
}

void runOpeningSequence(FenlowDb& db, Connection& c) {
  // First, so that a Fenlow tool holding a lock at start-up does not fail the whole run.
  c.execute("PRAGMA busy_timeout = 10000");
  const MigrationStrategy& m = db.migration();
  const int target = db.schemaVersion();
  const int before = storedSchemaVersion(c);
  if (before == 0) {
    m.onCreate(c);
  } else if (before != target) {
    m.onUpgrade(c, before, target);
  }
  m.beforeOpen(c, OpeningDetails{before, target});
  if (storedSchemaVersion(c) != target) setStoredVersion(c, target);
}

}  // namespace fenlow
