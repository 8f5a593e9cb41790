#pragma once
// Schema versions and the opening sequence of the local database file.

#include <string_view>
#include <vector>

#include "fenlow/fenlow_db.h"

namespace fenlow {

// The revision by which the Fenlow tools' migration tool knows the schema made here.
inline constexpr std::string_view kAlembicRevision = "4000a8b9703a";

// The raw statement that makes the sign-in table at every open where it is missing.
extern const std::string_view kUserSettingsCreateStatement;

// The creation, upgrade and every-open steps of `db`.
MigrationStrategy makeMigrationStrategy(FenlowDb& db);

// The opening decision: busy time-out, stored version, creation or upgrade, every-open
// steps, and the stored version set to 4.
void runOpeningSequence(FenlowDb& db, Connection& c);

// The file's stored schema version (PRAGMA user_version).
int storedSchemaVersion(Connection& c);

}  // namespace fenlow
