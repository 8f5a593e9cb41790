/*
 * Defines the values that pass between the program and the tables of the local database: row
 * records for data read, and companions for data to insert or update. A table's map builds a
 * record from a result row, while insertRow and updateRows check a companion and then write the
 * slots that toColumns returns. A record always holds a value for every field, so only a companion
 * can say that a column is to be left alone. Tables without a companion here are only described
 * for reading. The hash specialisations at the end let records serve as keys in unordered
 * containers, and rely on hashCode agreeing with the member-wise equality.
 */
#pragma once
// Row records (immutable values read from the tables) and companions (insert and update
// value sets, each slot absent or present) of the local database.
//
// Companions are aggregates; fill them with designated initializers in column order:
//   fenlow::ScopesCompanion s{.uuid = u, .created = t, .modified = t, .name = "Lab",
//                             .description = "", .archived = false};
// and "copy with" by copying and assigning slots: auto c2 = c; c2.scopeId = 7;

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "fenlow/connection.h"
#include "fenlow/encodings.h"
#include "fenlow/value.h"

namespace fenlow {

using Json = nlohmann::ordered_json;
using OptText = std::optional<std::string>;
using OptInt = std::optional<std::int64_t>;
using OptDateTime = std::optional<DateTime>;

// Declared ahead because toCompanion in the records returns these types by value before they are
// defined. An incomplete return type is enough for a declaration, but a caller needs the full
// definition further down.
struct DatasetsCompanion;
struct FilesCompanion;
struct ScopesCompanion;
struct DatasetAttrsCompanion;
struct DsAttrLinksCompanion;
struct AlembicVersionsCompanion;
struct UserSettingsTableCompanion;

// ---- datasets --------------------------------------------------------------------------
struct Dataset {
  std::int64_t id = 0;
  std::string uuid;  // dashed canonical form
  // An empty optional stands for SQL NULL, which is distinct from an empty string.
  OptText altUid;
  DateTime collected{};
  DateTime created{};
  DateTime modified{};
  std::string name;
  std::int64_t scopeId = 0;
  std::string creator;
  OptText description;
  // Equality compares the list element by element, so the same keywords in another order make two
  // records unequal.
  std::vector<std::string> keywords;
  // Derived text: the file operations and the upgrade to schema 4 regenerate it, so a value set by
  // hand lasts only until the next regeneration.
  std::string searchHelper;
  std::int64_t ranking = 0;
  bool synchronized = false;

  // Every slot present, except that a null field becomes absent.
  DatasetsCompanion toCompanion() const;
  // The JSON type is an ordered_json, which keeps its keys in insertion order. Only its forward
  // declaration is included here, so code that uses the result must include the full nlohmann
  // header.
  Json toJson() const;
  std::string toString() const;
  // Feeds std::hash below, so records that compare equal must give the same number. A field added
  // to the record takes part in the defaulted equality at once; the hash may leave it out but must
  // never use anything that equality ignores.
  std::size_t hashCode() const;
  bool operator==(const Dataset&) const = default;
};

// Member order is part of the interface: designated initializers must follow it, so moving a slot
// breaks callers that name slots in the old order. A nullable column has three states, for example
// description absent (column not written), present but empty optional (NULL written) and present
// with text.
struct DatasetsCompanion {
  Value<std::int64_t> id{};
  Value<std::string> uuid{};
  Value<OptText> altUid{};
  Value<DateTime> collected{};
  Value<DateTime> created{};
  Value<DateTime> modified{};
  Value<std::string> name{};
  Value<std::int64_t> scopeId{};
  Value<std::string> creator{};
  Value<OptText> description{};
  Value<std::vector<std::string>> keywords{};
  Value<std::string> searchHelper{};
  Value<std::int64_t> ranking{};
  Value<bool> synchronized{};

  // Read by insertRow and updateRows as Companion::kName, to name the value set in the error when
  // the write check fails. Every companion passed to those templates needs it.
  static constexpr const char* kName = "DatasetsCompanion";
  // Present slots in column order, in stored form; throws FormatError for a bad UUID.
  ColumnValues toColumns() const;
  std::string toString() const;
  bool operator==(const DatasetsCompanion&) const = default;
};

// ---- files -----------------------------------------------------------------------------
struct File {
  std::int64_t id = 0;
  std::string name;
  std::string filename;
  OptText fileGenerator;
  std::string uuid;
  // Together with uuid this identifies one stored version, so several rows may share a uuid as
  // long as their version ids differ.
  std::int64_t versionId = 0;
  std::string creator;
  LocalFileType type = LocalFileType::UNKNOWN;
  std::int64_t scopeId = 0;
  std::int64_t datasetId = 0;
  DateTime collected{};
  DateTime created{};
  DateTime modified{};
  OptText etag;
  std::int64_t size = 0;
  LocalFileStatus status = LocalFileStatus::unavailable;
  OptText localPath;
  OptText S3Link;
  OptDateTime S3Validity;
  OptDateTime lastAccessed;
  bool synchronized = false;
  std::int64_t ranking = 0;

  FilesCompanion toCompanion() const;
  Json toJson() const;
  std::string toString() const;
  std::size_t hashCode() const;
  bool operator==(const File&) const = default;
};

// Insertion by INSERT OR IGNORE may add nothing when the version is already stored; the row id is
// then found through uuid and versionId, so both slots must be present for it.
struct FilesCompanion {
  Value<std::int64_t> id{};
  Value<std::string> name{};
  Value<std::string> filename{};
  Value<OptText> fileGenerator{};
  Value<std::string> uuid{};
  Value<std::int64_t> versionId{};
  Value<std::string> creator{};
  Value<LocalFileType> type{};
  Value<std::int64_t> scopeId{};
  Value<std::int64_t> datasetId{};
  Value<DateTime> collected{};
  Value<DateTime> created{};
  // updateFile sets this column to the current time. In updateRows an extra column replaces a
  // companion slot of the same column name, so a time passed there as extra wins over one given
  // here.
  Value<DateTime> modified{};
  Value<OptText> etag{};
  Value<std::int64_t> size{};
  Value<LocalFileStatus> status{};
  Value<OptText> localPath{};
  Value<OptText> S3Link{};
  Value<OptDateTime> S3Validity{};
  Value<OptDateTime> lastAccessed{};
  Value<bool> synchronized{};
  Value<std::int64_t> ranking{};

  static constexpr const char* kName = "FilesCompanion";
  ColumnValues toColumns() const;
  std::string toString() const;
  bool operator==(const FilesCompanion&) const = default;
};

// ---- scopes ----------------------------------------------------------------------------
struct Scope {
  std::int64_t id = 0;
  std::string uuid;
  DateTime created{};
  DateTime modified{};
  std::string name;
  std::string description;
  bool archived = false;
  OptInt schemaId;

  ScopesCompanion toCompanion() const;
  Json toJson() const;
  std::string toString() const;
  std::size_t hashCode() const;
  bool operator==(const Scope&) const = default;
};

struct ScopesCompanion {
  Value<std::int64_t> id{};
  Value<std::string> uuid{};
  Value<DateTime> created{};
  Value<DateTime> modified{};
  Value<std::string> name{};
  Value<std::string> description{};
  Value<bool> archived{};
  // Wrapping an optional in Value separates "leave the link as it is" (absent) from "store NULL"
  // (present, empty).
  Value<OptInt> schemaId{};

  static constexpr const char* kName = "ScopesCompanion";
  ColumnValues toColumns() const;
  std::string toString() const;
  bool operator==(const ScopesCompanion&) const = default;
};

// ---- attributes ------------------------------------------------------------------------
struct DatasetAttr {
  std::int64_t id = 0;
  std::string key;
  std::string value;
  std::int64_t scopeId = 0;

  Json toJson() const;
  std::string toString() const;
  std::size_t hashCode() const;
  bool operator==(const DatasetAttr&) const = default;
};

struct DatasetAttrsCompanion {
  Value<std::int64_t> id{};
  Value<std::string> key{};
  Value<std::string> value{};
  Value<std::int64_t> scopeId{};

  static constexpr const char* kName = "DatasetAttrsCompanion";
  ColumnValues toColumns() const;
  std::string toString() const;
  bool operator==(const DatasetAttrsCompanion&) const = default;
};

// Has no id of its own; the pair of ids is the whole content, and two links are equal exactly when
// both match.
struct DsAttrLink {
  std::int64_t datasetId = 0;
  std::int64_t datasetAttrId = 0;

  Json toJson() const;
  std::string toString() const;
  std::size_t hashCode() const;
  bool operator==(const DsAttrLink&) const = default;
};

struct DsAttrLinksCompanion {
  Value<std::int64_t> datasetId{};
  Value<std::int64_t> datasetAttrId{};
  // SQLite's implicit row number, offered for writing only: the DsAttrLink record has no matching
  // field, so it is not seen when a link is read back.
  Value<std::int64_t> rowid{};

  static constexpr const char* kName = "DsAttrLinksCompanion";
  ColumnValues toColumns() const;
  std::string toString() const;
  bool operator==(const DsAttrLinksCompanion&) const = default;
};

// ---- tables of the other local tools ----------------------------------------------------
struct Schema {
  std::int64_t id = 0;
  std::string uuid;
  std::string name;
  std::string description;
  DateTime created{};
  DateTime modified{};
  std::string schema;

  Json toJson() const;
  std::string toString() const;
  std::size_t hashCode() const;
  bool operator==(const Schema&) const = default;
};

struct User {
  std::int64_t id = 0;
  std::string username;
  std::string firstname;
  std::string lastname;
  std::string email;
  DateTime created{};
  DateTime modified{};
  // Starts as true, unlike the other flags in these records, so a default-constructed User counts
  // as active.
  bool active = true;
  OptDateTime disableOn;
  std::string userType;

  Json toJson() const;
  std::string toString() const;
  std::size_t hashCode() const;
  bool operator==(const User&) const = default;
};

struct Token {
  std::int64_t sessionId = 0;
  std::int64_t tokenId = 0;
  std::int64_t userId = 0;

  Json toJson() const;
  std::string toString() const;
  std::size_t hashCode() const;
  bool operator==(const Token&) const = default;
};

struct ScopeUserLink {
  std::int64_t scope = 0;
  std::int64_t userId = 0;

  Json toJson() const;
  std::string toString() const;
  std::size_t hashCode() const;
  bool operator==(const ScopeUserLink&) const = default;
};

struct AlembicVersion {
  std::string versionNum;

  Json toJson() const;
  std::string toString() const;
  std::size_t hashCode() const;
  bool operator==(const AlembicVersion&) const = default;
};

// Has a rowid slot besides the one real column, as the attribute link companion does; the record
// read back carries only versionNum.
struct AlembicVersionsCompanion {
  Value<std::string> versionNum{};
  Value<std::int64_t> rowid{};

  static constexpr const char* kName = "AlembicVersionsCompanion";
  ColumnValues toColumns() const;
  std::string toString() const;
  bool operator==(const AlembicVersionsCompanion&) const = default;
};

struct SyncSource {
  std::int64_t id = 0;
  std::string name;
  std::string type;
  std::string status;
  std::int64_t itemsSynchronized = 0;
  std::int64_t itemsTotal = 0;
  DateTime lastUpdate{};
  std::string configData;

  Json toJson() const;
  std::string toString() const;
  std::size_t hashCode() const;
  bool operator==(const SyncSource&) const = default;
};

struct CoreToolsSyncData {
  std::int64_t id = 0;
  std::string databaseId;
  std::int64_t coreToolsId = 0;
  OptDateTime collected;

  Json toJson() const;
  std::string toString() const;
  std::size_t hashCode() const;
  bool operator==(const CoreToolsSyncData&) const = default;
};

struct TessmoorAppRegisterData {
  std::int64_t id = 0;
  ProcTypes type = ProcTypes::vardelo;
  std::string version;
  std::string location;
  DateTime lastSession{};

  Json toJson() const;
  std::string toString() const;
  std::size_t hashCode() const;
  bool operator==(const TessmoorAppRegisterData&) const = default;
};

// ---- sign-in settings -------------------------------------------------------------------
// Holds tokens in the clear (the Fenlow tools read them): never log or print a row. The text
// forms below show "<redacted>" in place of the token fields.
struct UserSettingsData {
  // Starts at 1, where the other records' ids start at 0, so a default-constructed value already
  // carries row id 1.
  std::int64_t id = 1;
  OptText userSub;
  OptText serverUrl;
  OptText openIdConfig;
  OptText clientId;
  OptText token;
  OptText apiToken;
  OptText currentScope;
  OptText defaultAttributes;

  Json toJson() const;
  std::string toString() const;
  std::size_t hashCode() const;
  bool operator==(const UserSettingsData&) const = default;
};

struct UserSettingsTableCompanion {
  Value<std::int64_t> id{};
  Value<OptText> userSub{};
  Value<OptText> serverUrl{};
  Value<OptText> openIdConfig{};
  Value<OptText> clientId{};
  // In an update, a present slot holding an empty optional overwrites the stored token with NULL,
  // while an absent slot keeps it. Signing-out code and partial updates must not confuse the two.
  Value<OptText> token{};
  Value<OptText> apiToken{};
  Value<OptText> currentScope{};
  Value<OptText> defaultAttributes{};

  static constexpr const char* kName = "UserSettingsTableCompanion";
  // The form that takes only the id and leaves every other slot absent.
  static UserSettingsTableCompanion insert(std::int64_t id) { return UserSettingsTableCompanion{.id = id}; }
  ColumnValues toColumns() const;
  std::string toString() const;
  bool operator==(const UserSettingsTableCompanion&) const = default;
};

}  // namespace fenlow

// Used outside namespace fenlow because a std::hash specialisation cannot be declared inside it,
// and after the records because the call to hashCode needs complete types. For example,
// FENLOW_STD_HASH(File) defines std::hash<fenlow::File>, which makes
// std::unordered_set<fenlow::File> usable.
#define FENLOW_STD_HASH(T)                                               \
  template <>                                                            \
  struct std::hash<fenlow::T> {                                          \
    std::size_t operator()(const fenlow::T& v) const { return v.hashCode(); } \
  };
// One entry per row record; a new record needs its own line to work as an unordered key.
// Companions have no hashCode and cannot be listed.
FENLOW_STD_HASH(Dataset)
FENLOW_STD_HASH(File)
FENLOW_STD_HASH(Scope)
FENLOW_STD_HASH(DatasetAttr)
FENLOW_STD_HASH(DsAttrLink)
FENLOW_STD_HASH(Schema)
FENLOW_STD_HASH(User)
FENLOW_STD_HASH(Token)
FENLOW_STD_HASH(ScopeUserLink)
FENLOW_STD_HASH(AlembicVersion)
FENLOW_STD_HASH(SyncSource)
FENLOW_STD_HASH(CoreToolsSyncData)
FENLOW_STD_HASH(TessmoorAppRegisterData)
FENLOW_STD_HASH(UserSettingsData)
#undef FENLOW_STD_HASH
