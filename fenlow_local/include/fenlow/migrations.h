#pragma once
// Schema versions and the opening sequence of the local database file.
//
// Stored version (PRAGMA user_version) 0: a new file, every table is created. 1 to 3: the
// steps 1->2 (files.ranking), 2->3 (nothing), 3->4 (search texts regenerated, full-text
// index made anew) run in order, the stored version following each step. Above 4: refused.
// Then at every open: pragmas, the raw sign-in table, the migration tool's revision row and
// the full-text index when it is missing.

#include <string_view>
#include <vector>

#include "fenlow/fenlow_db.h"

namespace fenlow {

// The revision by which the Fenlow tools' migration tool knows the schema made here.
inline constexpr std::string_view kAlembicRevision = "4000a8b9703a";

// The raw statement that makes the sign-in table at every open where it is missing.
extern const std::string_view kUserSettingsCreateStatement;

// One table of a frozen schema description.
struct TableShape {
  std::string name;
  std::vector<ColumnDef> columns;
  std::string tableConstraint;  // e.g. "UNIQUE(\"key\", value, scope_id)", empty when none
  const ColumnDef& column(std::string_view name) const;
};

// The thirteen tables of schema version 2, 3 or 4 (`Schema2` .. `Schema4`; identical).
struct VersionedSchema {
  int version = 0;
  std::vector<TableShape> shapes;  // Shape0 .. Shape12
  const TableShape& table(std::string_view name) const;
};
VersionedSchema versionedSchema(FenlowDb& db, int version);

// The creation, upgrade (`stepByStep`) and every-open steps of `db`.
MigrationStrategy makeMigrationStrategy(FenlowDb& db);
// One upgrade step from `version`; returns the version it reaches. Throws ArgumentError
// "Unknown migration from <v>" for a version without a step.
int migrationSteps(FenlowDb& db, Connection& c, int version);

// The opening decision: busy time-out, stored version, creation or upgrade, every-open
// steps, and the stored version set to 4.
void runOpeningSequence(FenlowDb& db, Connection& c);
// The file's stored schema version.
int storedSchemaVersion(Connection& c);

// Makes `datasets_fts`, its three triggers and the rebuilt index, unless the table exists.
void createFtsTableIfNotExists(Connection& c);
// The step from 3 to 4: new search texts, then the full-text index made anew.
void migrate_to_fst_2(FenlowDb& db, Connection& c);
// Regenerates the search text of every dataset (modified stays as it was).
void updateCurrentSearchHelper(FenlowDb& db, Connection& c);

}  // namespace fenlow
