#pragma once
// Table descriptions of the local database: columns, keys, the creation statement, the
// mapping of a result row to a row record, and the write check of a companion.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fenlow/records.h"

namespace fenlow {

struct ColumnDef {
  std::string name;          // SQL name
  std::string sqlType;       // INTEGER or TEXT
  bool nullable = false;
  std::string defaultValue;  // empty: none
  std::string constraint;    // empty: none, e.g. "PRIMARY KEY AUTOINCREMENT"
  bool requiredOnInsert = false;
  std::string field;         // row field name ("scopeId")

  // "\"ranking\" INTEGER NOT NULL DEFAULT 0"
  std::string definition() const;
};

// The outcome of a write check: each offending slot with its reason.
struct VerificationResult {
  std::vector<std::pair<std::string, std::string>> issues;  // field, reason
  bool ok() const { return issues.empty(); }
  // Throws InvalidDataError naming the value set and every offending field.
  void throwIfInvalid(std::string_view companionName) const;
};

class TableInfo {
 public:
  TableInfo(std::string name, std::vector<ColumnDef> columns, std::vector<std::string> primaryKey,
            bool primaryKeyClause, std::vector<std::vector<std::string>> uniqueKeys);
  virtual ~TableInfo() = default;
  TableInfo(const TableInfo&) = delete;
  TableInfo& operator=(const TableInfo&) = delete;

  const std::string& actualTableName() const { return name_; }
  const std::vector<ColumnDef>& columns() const { return columns_; }
  const ColumnDef* column(std::string_view name) const;
  const std::vector<std::string>& primaryKey() const { return primaryKey_; }
  const std::vector<std::vector<std::string>>& uniqueKeys() const { return uniqueKeys_; }
  // "CREATE TABLE IF NOT EXISTS \"name\" (...);"
  std::string createStatement() const;
  // "\"name\".\"id\" AS \"name.id\", ..." for queries that join tables.
  std::string aliasedColumns() const;

 private:
  std::string name_;
  std::vector<ColumnDef> columns_;
  std::vector<std::string> primaryKey_;
  bool primaryKeyClause_;
  std::vector<std::vector<std::string>> uniqueKeys_;
};

// Row mapping: columns are read by name, or by "<prefix>.<name>" when a prefix is given.
class DatasetsTable : public TableInfo {
 public:
  DatasetsTable();
  Dataset map(const SqlRow& row, std::string_view prefix = {}) const;
  VerificationResult validateIntegrity(const DatasetsCompanion& c, bool isInserting) const;
};

class FilesTable : public TableInfo {
 public:
  FilesTable();
  File map(const SqlRow& row, std::string_view prefix = {}) const;
  VerificationResult validateIntegrity(const FilesCompanion& c, bool isInserting) const;
};

class ScopesTable : public TableInfo {
 public:
  ScopesTable();
  Scope map(const SqlRow& row, std::string_view prefix = {}) const;
  VerificationResult validateIntegrity(const ScopesCompanion& c, bool isInserting) const;
};

class DatasetAttrTable : public TableInfo {
 public:
  DatasetAttrTable();
  DatasetAttr map(const SqlRow& row, std::string_view prefix = {}) const;
  VerificationResult validateIntegrity(const DatasetAttrsCompanion& c, bool isInserting) const;
};

class DsAttrLinkTable : public TableInfo {
 public:
  DsAttrLinkTable();
  DsAttrLink map(const SqlRow& row, std::string_view prefix = {}) const;
  VerificationResult validateIntegrity(const DsAttrLinksCompanion& c, bool isInserting) const;
};

class Schemas : public TableInfo {
 public:
  Schemas();
  Schema map(const SqlRow& row, std::string_view prefix = {}) const;
};

class Users : public TableInfo {
 public:
  Users();
  User map(const SqlRow& row, std::string_view prefix = {}) const;
};

class Tokens : public TableInfo {
 public:
  Tokens();
  Token map(const SqlRow& row, std::string_view prefix = {}) const;
};

class ScopeUserLinks : public TableInfo {
 public:
  ScopeUserLinks();
  ScopeUserLink map(const SqlRow& row, std::string_view prefix = {}) const;
};

class AlembicVersions : public TableInfo {
 public:
  AlembicVersions();
  AlembicVersion map(const SqlRow& row, std::string_view prefix = {}) const;
  VerificationResult validateIntegrity(const AlembicVersionsCompanion& c, bool isInserting) const;
};

class SyncSources : public TableInfo {
 public:
  SyncSources();
  SyncSource map(const SqlRow& row, std::string_view prefix = {}) const;
};

class CoreToolsSyncDatas : public TableInfo {
 public:
  CoreToolsSyncDatas();
  CoreToolsSyncData map(const SqlRow& row, std::string_view prefix = {}) const;
};

class TessmoorAppRegister : public TableInfo {
 public:
  TessmoorAppRegister();
  TessmoorAppRegisterData map(const SqlRow& row, std::string_view prefix = {}) const;
};

class UserSettingsTable : public TableInfo {
 public:
  UserSettingsTable();
  UserSettingsData map(const SqlRow& row, std::string_view prefix = {}) const;
  VerificationResult validateIntegrity(const UserSettingsTableCompanion& c, bool isInserting) const;
};

// Runs the table's write check, then inserts the companion's present slots as bound
// parameters. Returns the new row id, or none when INSERT OR IGNORE skipped the row.
template <class Table, class Companion>
std::optional<std::int64_t> insertRow(Connection& c, const Table& table, const Companion& companion,
                                      InsertMode mode = InsertMode::insert) {
  table.validateIntegrity(companion, true).throwIfInvalid(Companion::kName);
  return c.insert(table.actualTableName(), companion.toColumns(), mode);
}

// Runs the table's write check, then updates the rows matching `where` with the present
// slots and `extra` columns. Returns the number of rows changed.
template <class Table, class Companion>
std::int64_t updateRows(Connection& c, const Table& table, const Companion& companion, const SqlFragment& where,
                        const ColumnValues& extra = {}) {
  table.validateIntegrity(companion, false).throwIfInvalid(Companion::kName);
  ColumnValues cols = companion.toColumns();
  for (const auto& e : extra) {
    bool replaced = false;
    for (auto& col : cols) {
      if (col.first == e.first) {
        col.second = e.second;
        replaced = true;
      }
    }
    if (!replaced) cols.push_back(e);
  }
  return c.update(table.actualTableName(), cols, where);
}

}  // namespace fenlow
