/*
 * Describes the local SQLite tables and turns their result rows into typed objects. Each table
 * class hands its columns, keys and constraints to TableInfo, which builds both the CREATE TABLE
 * text and the aliased select list from that one description. Rows come back through map(), where
 * readRow walks the row type's field list and Reader fetches and converts one column per field.
 * Before a write, validateIntegrity collects missing or bad fields through Check into a
 * VerificationResult, which throwIfInvalid turns into an exception. Columns are looked up by name,
 * so the names given here must match those in the field lists.
 */
#include "fenlow/tables.h"

#include "fenlow/errors.h"

#include <type_traits>

#include "fields.h"

namespace fenlow {

// Only the name is quoted; the default and the constraint are pasted in as they are, so they must
// already be valid SQL. The ranking column of files, with default 0 and no constraint, ends in
// INTEGER NOT NULL DEFAULT 0.
std::string ColumnDef::definition() const {
  std::string s = quoteIdentifier(name) + " " + sqlType + (nullable ? " NULL" : " NOT NULL");
  if (!defaultValue.empty()) s += " DEFAULT " + defaultValue;
  if (!constraint.empty()) s += " " + constraint;
  return s;
}

// Joins all issues into one exception, so a caller sees every problem at once. Two missing fields
// read "name: required but not present; creator: required but not present" after the prefix.
void VerificationResult::throwIfInvalid(std::string_view companionName) const {
  if (ok()) return;
  std::string msg = "Invalid data in " + std::string(companionName) + ": ";
  for (std::size_t i = 0; i < issues.size(); ++i) {
    if (i) msg += "; ";
    msg += issues[i].first + ": " + issues[i].second;
  }
  throw InvalidDataError(msg);
}

TableInfo::TableInfo(std::string name, std::vector<ColumnDef> columns, std::vector<std::string> primaryKey,
                     bool primaryKeyClause, std::vector<std::vector<std::string>> uniqueKeys)
    : name_(std::move(name)),
      columns_(std::move(columns)),
      primaryKey_(std::move(primaryKey)),
      primaryKeyClause_(primaryKeyClause),
      uniqueKeys_(std::move(uniqueKeys)) {}

// Linear search by exact SQL column name, not by field name: "scope_id" is found, "scopeId" is
// not. The pointer leads into columns_, so it must not outlive this object; an unknown name gives
// nullptr.
const ColumnDef* TableInfo::column(std::string_view name) const {
  for (const auto& c : columns_)
    if (c.name == name) return &c;
  return nullptr;
}

namespace {
// Joins the quoted names with commas. An empty list gives an empty string, which would not be
// valid inside PRIMARY KEY () or UNIQUE ().
std::string quotedList(const std::vector<std::string>& names) {
  std::string s;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) s += ", ";
    s += quoteIdentifier(names[i]);
  }
  return s;
}
}  // namespace

// Table-level clauses must follow all column definitions in SQLite, hence the order here. IF NOT
// EXISTS leaves an existing table as it is, so a changed column list does not alter tables already
// created.
std::string TableInfo::createStatement() const {
  std::string s = "CREATE TABLE IF NOT EXISTS " + quoteIdentifier(name_) + " (";
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    if (i) s += ", ";
    s += columns_[i].definition();
  }
  // The clause is written only on request, because idColumn already puts PRIMARY KEY on the column
  // itself and SQLite rejects a table with two primary keys. Such tables still list the key in
  // primaryKey_ but pass false.
  if (primaryKeyClause_) s += ", PRIMARY KEY (" + quotedList(primaryKey_) + ")";
  for (const auto& u : uniqueKeys_) s += ", UNIQUE (" + quotedList(u) + ")";
  return s + ");";
}

// Gives each column an alias of table, dot, column, so that joined tables with equal column names
// stay apart: id of datasets comes back as datasets.id. Reader builds the same name when its
// prefix is the table name, so the two forms must change together.
std::string TableInfo::aliasedColumns() const {
  std::string s;
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    if (i) s += ", ";
    s += quoteIdentifier(name_) + "." + quoteIdentifier(columns_[i].name) + " AS " +
         quoteIdentifier(name_ + "." + columns_[i].name);
  }
  return s;
}

namespace {

// SQLite accepts AUTOINCREMENT only on a column declared INTEGER PRIMARY KEY, so type and
// constraint belong together. The column is NOT NULL but not required, since the engine assigns
// the number when an insert leaves it out.
ColumnDef idColumn(const char* name = "id", const char* field = "id") {
  return ColumnDef{name, "INTEGER", false, "", "PRIMARY KEY AUTOINCREMENT", false, field};
}
ColumnDef text(const char* name, const char* field, bool required = true, std::string constraint = {}) {
  return ColumnDef{name, "TEXT", false, "", std::move(constraint), required, field};
}
ColumnDef textNull(const char* name, const char* field) { return ColumnDef{name, "TEXT", true, "", "", false, field}; }
// Being NOT NULL and being required are separate: ranking in files and active in users are NOT
// NULL but not required, as their default fills the gap when an insert omits them.
ColumnDef integer(const char* name, const char* field, bool required = true, std::string constraint = {},
                  std::string def = {}) {
  return ColumnDef{name, "INTEGER", false, std::move(def), std::move(constraint), required, field};
}
// SQLite has no boolean storage type, so the flag is an integer held to 0 or 1 by a check on its
// own name, as in CHECK ("archived" IN (0, 1)).
ColumnDef boolean(const char* name, const char* field) {
  return integer(name, field, true, std::string("CHECK (\"") + name + "\" IN (0, 1))");
}

// Reads the columns of one table out of a result row.
class Reader {
 public:
  // Keeps a reference to the row and a view of the prefix without copying either, so both must
  // outlive the reader. readRow meets this by using it only within one call.
  Reader(const SqlRow& row, std::string_view prefix) : row_(row), prefix_(prefix) {}

  // An empty prefix reads the plain column name of a single-table select; otherwise the lookup
  // uses prefix, dot, column, so prefix "files" and column "size" read files.size.
  const SqlValue& raw(const char* col) const {
    if (prefix_.empty()) return row_.at(col);
    return row_.at(std::string(prefix_) + "." + col);
  }
  std::string name(const char* col) const { return prefix_.empty() ? col : std::string(prefix_) + "." + col; }

  // Null is tested before the type, so a null in a mandatory column raises NullValueError rather
  // than the TypeError that toInt would give.
  std::int64_t integer(const char* col) const {
    const SqlValue& v = raw(col);
    if (isNull(v)) throw NullValueError("Null value in NOT NULL column " + name(col));
    return toInt(v, col);
  }
  // Null becomes an empty optional and so stays distinct from a stored 0.
  OptInt optInteger(const char* col) const {
    const SqlValue& v = raw(col);
    if (isNull(v)) return std::nullopt;
    return toInt(v, col);
  }
  // Any nonzero number counts as true, so 2 reads as true just as 1 does. Null throws through
  // integer().
  bool boolean(const char* col) const { return integer(col) != 0; }
  std::string text(const char* col) const {
    const SqlValue& v = raw(col);
    if (isNull(v)) throw NullValueError("Null value in NOT NULL column " + name(col));
    return toText(v, col);
  }
  OptText optText(const char* col) const {
    const SqlValue& v = raw(col);
    if (isNull(v)) return std::nullopt;
    return toText(v, col);
  }
  // The converter receives the SQL value itself, not the result of toText, so the type rules of
  // text columns do not apply to dates.
  DateTime dateTime(const char* col) const {
    const SqlValue& v = raw(col);
    if (isNull(v)) throw NullValueError("Null value in NOT NULL column " + name(col));
    return SqlAlchemyCompatibleDateTime::fromSql(v);
  }
  OptDateTime optDateTime(const char* col) const {
    const SqlValue& v = raw(col);
    if (isNull(v)) return std::nullopt;
    return SqlAlchemyCompatibleDateTime::fromSql(v);
  }
  // Goes through text() first, so a null is reported with its column name before any conversion
  // starts.
  std::string uuid(const char* col) const { return UUIDTypeConverter::fromSql(text(col)); }
  std::vector<std::string> keywords(const char* col) const { return StringListConverter::fromSql(text(col)); }
  // Enum values are stored by name, not by number, so renaming an enumerator affects rows already
  // written.
  template <class E>
  E enumeration(const char* col) const {
    return enumFromName<E>(text(col));
  }

 private:
  // SQLite may return a real where an integer is expected. It is cut toward zero, so 3.9 gives 3
  // and -3.9 gives -3. Text and other kinds raise TypeError.
  std::int64_t toInt(const SqlValue& v, const char* col) const {
    if (const auto* n = std::get_if<std::int64_t>(&v)) return *n;
    if (const auto* d = std::get_if<double>(&v)) return std::int64_t(*d);
    throw TypeError("Column " + name(col) + " does not hold an integer");
  }
  // An integer is accepted as its decimal digits, so a stored 42 reads as "42". A real is refused
  // with TypeError, because its text form would not be unique.
  std::string toText(const SqlValue& v, const char* col) const {
    if (const auto* s = std::get_if<std::string>(&v)) return *s;
    if (const auto* n = std::get_if<std::int64_t>(&v)) return std::to_string(*n);
    throw TypeError("Column " + name(col) + " does not hold text");
  }

  const SqlRow& row_;
  std::string_view prefix_;
};

// Reads a row's members by their type, through the same field list as the other forms.
void read(const Reader& r, const char* c, std::int64_t& m) { m = r.integer(c); }
// The overload is picked by the member's exact type, since a non-const reference allows no
// conversion. A field of a type with no overload therefore fails to compile instead of being read
// wrongly.
void read(const Reader& r, const char* c, OptInt& m) { m = r.optInteger(c); }
// Needs its own overload although the column is an integer, because a bool cannot bind to the
// std::int64_t reference.
void read(const Reader& r, const char* c, bool& m) { m = r.boolean(c); }
void read(const Reader& r, const char* c, std::string& m) { m = r.text(c); }
void read(const Reader& r, const char* c, OptText& m) { m = r.optText(c); }
void read(const Reader& r, const char* c, DateTime& m) { m = r.dateTime(c); }
void read(const Reader& r, const char* c, OptDateTime& m) { m = r.optDateTime(c); }
void read(const Reader& r, const char* c, std::vector<std::string>& m) { m = r.keywords(c); }
// Serves every enum member with one template. The constraint keeps other unsupported types out, so
// they fail at the call rather than inside enumFromName.
template <class E>
  requires std::is_enum_v<E>
void read(const Reader& r, const char* c, E& m) {
  m = r.enumeration<E>(c);
}

// Fills a default-constructed R field by field, so R must be default-constructible. The first
// failing column throws and the partly filled object is discarded.
template <class R>
R readRow(const SqlRow& row, std::string_view prefix) {
  const Reader r(row, prefix);
  R out;
  detail::forEachField(out, [&](const char*, const char* column, auto& member, auto... tags) {
    // A UUID field is a string like others, so its type alone cannot select the conversion; the
    // Uuid tag does. The test must be constexpr, because assigning the string from uuid() to an
    // optional date or a number would not compile for the other members.
    if constexpr (detail::hasTag<detail::Uuid, decltype(tags)...>) {
      member = r.uuid(column);
    } else {
      read(r, column, member);
    }
  });
  return out;
}

// Collects issues for one companion. The calls chain and each adds at most one issue, so the
// issues keep the order in which the fields were asked for.
class Check {
 public:
  explicit Check(bool inserting) : inserting_(inserting) {}
  // Absence counts only for an insert. An update may name just the columns it changes, so with
  // inserting_ false this records nothing.
  Check& required(const char* field, bool present) {
    if (inserting_ && !present) r_.issues.emplace_back(field, "required but not present");
    return *this;
  }
  // Moves the issues out, so it must be the last call on the object.
  VerificationResult result() { return std::move(r_); }
  // Lets a caller add issues of other kinds, such as a length limit, beside the missing fields.
  VerificationResult& ref() { return r_; }

 private:
  bool inserting_;
  VerificationResult r_;
};

// Counts UTF-8 characters by skipping continuation bytes, those of the form 10xxxxxx. For the
// bytes C3 A9 of one accented letter, C3 masks to C0 and counts, while A9 masks to 80 and does
// not, giving 1. Malformed input is not detected.
std::size_t codePoints(const std::string& s) {
  std::size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

}  // namespace

// ---- datasets ----
DatasetsTable::DatasetsTable()
    : TableInfo("datasets",
                {idColumn(), text("uuid", "uuid"), ColumnDef{"alt_uid", "TEXT", true, "", "UNIQUE", false, "altUid"},
                 text("collected", "collected"), text("created", "created"), text("modified", "modified"),
                 text("name", "name"), integer("scope_id", "scopeId", true, "REFERENCES scopes (id)"),
                 text("creator", "creator"), textNull("description", "description"), text("keywords", "keywords"),
                 text("search_helper", "searchHelper"), integer("ranking", "ranking"),
                 boolean("synchronized", "synchronized")},
                {"id"}, false, {{"uuid", "alt_uid"}}) {}

// An empty prefix suits a plain select from this table; a select built with aliasedColumns() needs
// the table name as prefix. The other map methods work the same way.
Dataset DatasetsTable::map(const SqlRow& row, std::string_view prefix) const { return readRow<Dataset>(row, prefix); }

// An insert that sets only the name yields eight issues, one for each other field asked for here;
// an update yields none. The nullable altUid and description are never asked for.
VerificationResult DatasetsTable::validateIntegrity(const DatasetsCompanion& c, bool isInserting) const {
  // uuid and keywords are left to their conversion and to the engine's NOT NULL.
  return Check(isInserting)
      .required("collected", c.collected.present())
      .required("created", c.created.present())
      .required("modified", c.modified.present())
      .required("name", c.name.present())
      .required("scopeId", c.scopeId.present())
      .required("creator", c.creator.present())
      .required("searchHelper", c.searchHelper.present())
      .required("ranking", c.ranking.present())
      .required("synchronized", c.synchronized.present())
      .result();
}

// ---- files ----
FilesTable::FilesTable()
    : TableInfo("files",
                {idColumn(),
                 text("name", "name"),
                 text("filename", "filename"),
                 textNull("file_generator", "fileGenerator"),
                 text("uuid", "uuid"),
                 integer("version_id", "versionId"),
                 text("creator", "creator"),
                 text("type", "type"),
                 integer("scope_id", "scopeId", true, "REFERENCES scopes (id)"),
                 integer("dataset_id", "datasetId", true, "REFERENCES datasets (id)"),
                 text("collected", "collected"),
                 text("created", "created"),
                 text("modified", "modified"),
                 textNull("etag", "etag"),
                 integer("size", "size"),
                 text("status", "status"),
                 textNull("local_path", "localPath"),
                 textNull("S3_link", "S3Link"),
                 textNull("S3_validity", "S3Validity"),
                 textNull("last_accessed", "lastAccessed"),
                 boolean("synchronized", "synchronized"),
                 integer("ranking", "ranking", false, "", "0")},
                {"id"}, false, {{"uuid", "version_id"}}) {}

File FilesTable::map(const SqlRow& row, std::string_view prefix) const { return readRow<File>(row, prefix); }

// ranking is not asked for, because its column has a default of 0. The nullable columns, such as
// etag and localPath, may be missing as well.
VerificationResult FilesTable::validateIntegrity(const FilesCompanion& c, bool isInserting) const {
  // uuid, type and status are left to their conversion and to the engine's NOT NULL.
  return Check(isInserting)
      .required("name", c.name.present())
      .required("filename", c.filename.present())
      .required("versionId", c.versionId.present())
      .required("creator", c.creator.present())
      .required("scopeId", c.scopeId.present())
      .required("datasetId", c.datasetId.present())
      .required("collected", c.collected.present())
      .required("created", c.created.present())
      .required("modified", c.modified.present())
      .required("size", c.size.present())
      .required("synchronized", c.synchronized.present())
      .result();
}

// ---- scopes ----
ScopesTable::ScopesTable()
    : TableInfo("scopes",
                {idColumn(), text("uuid", "uuid", true, "UNIQUE"), text("created", "created"),
                 text("modified", "modified"), text("name", "name"), text("description", "description"),
                 boolean("archived", "archived"),
                 ColumnDef{"schema_id", "INTEGER", true, "", "REFERENCES schemas (id)", false, "schemaId"}},
                {"id"}, false, {}) {}

Scope ScopesTable::map(const SqlRow& row, std::string_view prefix) const { return readRow<Scope>(row, prefix); }

// schemaId may be absent because its column is nullable. uuid is not reported here either, so
// leaving it out is met only by the column's NOT NULL.
VerificationResult ScopesTable::validateIntegrity(const ScopesCompanion& c, bool isInserting) const {
  return Check(isInserting)
      .required("created", c.created.present())
      .required("modified", c.modified.present())
      .required("name", c.name.present())
      .required("description", c.description.present())
      .required("archived", c.archived.present())
      .result();
}

// ---- dataset_attr / ds_attr_link ----
DatasetAttrTable::DatasetAttrTable()
    : TableInfo("dataset_attr",
                {idColumn(), text("key", "key"), text("value", "value"),
                 integer("scope_id", "scopeId", true, "REFERENCES scopes (id)")},
                {"id"}, false, {{"key", "value", "scope_id"}}) {}

DatasetAttr DatasetAttrTable::map(const SqlRow& row, std::string_view prefix) const { return readRow<DatasetAttr>(row, prefix); }

// Asks for each column except the generated id. Whether the key, value and scope repeat an
// existing row is left to the table's UNIQUE constraint.
VerificationResult DatasetAttrTable::validateIntegrity(const DatasetAttrsCompanion& c, bool isInserting) const {
  return Check(isInserting)
      .required("key", c.key.present())
      .required("value", c.value.present())
      .required("scopeId", c.scopeId.present())
      .result();
}

// Has no declared primary key; the UNIQUE pair is what keeps a dataset from being linked twice to
// the same attribute. SQLite enforces REFERENCES clauses only on connections where foreign_keys is
// on.
DsAttrLinkTable::DsAttrLinkTable()
    : TableInfo("ds_attr_link",
                {integer("dataset_id", "datasetId", true, "REFERENCES datasets (id)"),
                 integer("dataset_attr_id", "datasetAttrId", true, "REFERENCES dataset_attr (id)")},
                {}, false, {{"dataset_id", "dataset_attr_id"}}) {}

DsAttrLink DsAttrLinkTable::map(const SqlRow& row, std::string_view prefix) const { return readRow<DsAttrLink>(row, prefix); }

VerificationResult DsAttrLinkTable::validateIntegrity(const DsAttrLinksCompanion& c, bool isInserting) const {
  return Check(isInserting)
      .required("datasetId", c.datasetId.present())
      .required("datasetAttrId", c.datasetAttrId.present())
      .result();
}

// ---- tables of the other local tools ----
Schemas::Schemas()
    : TableInfo("schemas",
                {idColumn(), text("uuid", "uuid", true, "UNIQUE"), text("name", "name"),
                 text("description", "description"), text("created", "created"), text("modified", "modified"),
                 text("schema", "schema")},
                {"id"}, false, {}) {}

Schema Schemas::map(const SqlRow& row, std::string_view prefix) const { return readRow<Schema>(row, prefix); }

// active is built with integer() rather than boolean(), because boolean() offers no default and
// marks the field required. Here an insert may omit it and gets 1, under the same 0 or 1 check.
Users::Users()
    : TableInfo("users",
                {idColumn(), text("username", "username", true, "UNIQUE"), text("firstname", "firstname"),
                 text("lastname", "lastname"), text("email", "email"), text("created", "created"),
                 text("modified", "modified"),
                 integer("active", "active", false, "CHECK (\"active\" IN (0, 1))", "1"),
                 textNull("disable_on", "disableOn"), text("user_type", "userType")},
                {"id"}, false, {}) {}

User Users::map(const SqlRow& row, std::string_view prefix) const { return readRow<User>(row, prefix); }

// The generated key is named session_id instead of id. AUTOINCREMENT keeps SQLite from giving the
// number of a deleted row to a later one.
Tokens::Tokens()
    : TableInfo("tokens",
                {idColumn("session_id", "sessionId"), integer("token_id", "tokenId"),
                 integer("user_id", "userId", true, "REFERENCES users (id)")},
                {"session_id"}, false, {}) {}

Token Tokens::map(const SqlRow& row, std::string_view prefix) const { return readRow<Token>(row, prefix); }

// The key spans two columns, so it cannot sit on either definition and is written as a table
// clause. One user may appear in many scopes, but only once in each.
ScopeUserLinks::ScopeUserLinks()
    : TableInfo("scope_user_link",
                {integer("scope", "scope", true, "REFERENCES scopes (id)"),
                 integer("user_id", "userId", true, "REFERENCES users (id)")},
                {"scope", "user_id"}, true, {}) {}

ScopeUserLink ScopeUserLinks::map(const SqlRow& row, std::string_view prefix) const { return readRow<ScopeUserLink>(row, prefix); }

// NOT NULL matters beside the key clause, since SQLite otherwise permits nulls in a primary key
// that is not an INTEGER one.
AlembicVersions::AlembicVersions()
    : TableInfo("alembic_version", {text("version_num", "versionNum")}, {"version_num"}, true, {}) {}

AlembicVersion AlembicVersions::map(const SqlRow& row, std::string_view prefix) const { return readRow<AlembicVersion>(row, prefix); }

// The presence test applies to inserts alone, while the length limit applies to updates too, as it
// does not depend on isInserting.
VerificationResult AlembicVersions::validateIntegrity(const AlembicVersionsCompanion& c, bool isInserting) const {
  Check check(isInserting);
  check.required("versionNum", c.versionNum.present());
  // present() must be tested before value() is read. The limit is in characters, not bytes: 32
  // two-byte letters take 64 bytes and pass, while 33 plain letters fail.
  if (c.versionNum.present() && codePoints(c.versionNum.value()) > 32) {
    check.ref().issues.emplace_back("versionNum", "must be at most 32 characters long");
  }
  return check.result();
}

SyncSources::SyncSources()
    : TableInfo("sync_sources",
                {idColumn(), text("name", "name", true, "UNIQUE"), text("type", "type"), text("status", "status"),
                 integer("items_synchronized", "itemsSynchronized"), integer("items_total", "itemsTotal"),
                 text("last_update", "lastUpdate", false), text("config_data", "configData")},
                {"id"}, false, {}) {}

SyncSource SyncSources::map(const SqlRow& row, std::string_view prefix) const { return readRow<SyncSource>(row, prefix); }

// Uniqueness is on the pair, so the same core_tools_id may occur once under each database_id.
CoreToolsSyncDatas::CoreToolsSyncDatas()
    : TableInfo("core_tools_sync_data",
                {idColumn(), text("database_id", "databaseId"), integer("core_tools_id", "coreToolsId"),
                 textNull("collected", "collected")},
                {"id"}, false, {{"database_id", "core_tools_id"}}) {}

CoreToolsSyncData CoreToolsSyncDatas::map(const SqlRow& row, std::string_view prefix) const { return readRow<CoreToolsSyncData>(row, prefix); }

TessmoorAppRegister::TessmoorAppRegister()
    : TableInfo("tessmoor_app_register",
                {idColumn(), text("type", "type"), text("version", "version"), text("location", "location"),
                 text("last_session", "lastSession")},
                {"id"}, false, {}) {}

TessmoorAppRegisterData TessmoorAppRegister::map(const SqlRow& row, std::string_view prefix) const { return readRow<TessmoorAppRegisterData>(row, prefix); }

// ---- user_settings ----
UserSettingsTable::UserSettingsTable()
    : TableInfo("user_settings",
                {integer("id", "id", false), textNull("user_sub", "userSub"), textNull("server_url", "serverUrl"),
                 textNull("open_id_config", "openIdConfig"), textNull("client_id", "clientId"),
                 textNull("token", "token"), textNull("api_token", "apiToken"),
                 textNull("current_scope", "currentScope"), textNull("default_attributes", "defaultAttributes")},
                {"id"}, true, {}) {}

// Apart from id, each column is nullable and reads as an empty optional when unset, so a freshly
// inserted row with nothing but its id maps without error.
UserSettingsData UserSettingsTable::map(const SqlRow& row, std::string_view prefix) const { return readRow<UserSettingsData>(row, prefix); }

VerificationResult UserSettingsTable::validateIntegrity(const UserSettingsTableCompanion&, bool) const {
  // A present id can never be null here; no slot is required.
  return {};
}

}  // namespace fenlow
