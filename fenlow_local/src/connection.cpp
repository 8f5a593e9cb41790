/*
 * Wraps one SQLite connection: it runs SQL, binds and reads values, and builds simple INSERT and
 * UPDATE statements. Statements with parameters, and every select, go through prepare, which keeps
 * them in a cache, then bindAll, stepping and a reset; SQL without parameters passed to execute is
 * prepared afresh and may hold several statements. Failures become SqliteError, whose text is read
 * from the connection before another call can replace it. begin, commit and rollback share depth_,
 * so that nested transactions turn into savepoints and each begin needs one matching end.
 */
#include "fenlow/connection.h"

#include <sqlite3.h>

#include "fenlow/errors.h"
#include "file_util.h"

namespace fenlow {

// A linear scan by exact name; when two result columns share a name, the first wins. The pointer
// refers into this row and must not outlive it.
const SqlValue* SqlRow::find(std::string_view column) const {
  const auto& n = *names_;
  for (std::size_t i = 0; i < n.size(); ++i)
    if (n[i] == column) return &values_[i];
  return nullptr;
}

const SqlValue& SqlRow::at(std::string_view column) const {
  if (const SqlValue* v = find(column)) return *v;
  throw NullValueError("The result has no column " + std::string(column));
}

// For n = 3 this gives "?, ?, ?", and for 0 an empty string.
std::string placeholders(std::size_t n) {
  std::string s;
  s.reserve(n * 3);
  for (std::size_t i = 0; i < n; ++i) {
    if (i) s += ", ";
    s += '?';
  }
  return s;
}

// An inner quote is doubled, so a"b becomes "a""b" and stays one identifier.
std::string quoteIdentifier(std::string_view name) {
  std::string s = "\"";
  for (char c : name) {
    if (c == '"') s += '"';
    s += c;
  }
  s += '"';
  return s;
}

// Both tests compare with primary result codes, which is why the throwing code masks with 0xff:
// SQLITE_BUSY_SNAPSHOT is 517, and 517 & 0xff is 5, SQLITE_BUSY.
bool SqliteError::isBusy() const { return code_ == SQLITE_BUSY || code_ == SQLITE_LOCKED; }
bool SqliteError::isConstraint() const { return code_ == SQLITE_CONSTRAINT; }

std::unique_ptr<Connection> Connection::open(const std::string& path) {
  // Comes before the open, since SQLITE_OPEN_CREATE would otherwise make a missing file with
  // SQLite's own default permissions.
  createPrivateFile(path);
  sqlite3* db = nullptr;
  // NOMUTEX leaves out SQLite's own locking, so two threads must not use this connection at the
  // same time.
  const int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                 nullptr);
  if (rc != SQLITE_OK) {
    // A failed open usually still yields a handle, which holds the message and must be closed; it
    // is null only when SQLite could not allocate one.
    std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    const int ext = db ? sqlite3_extended_errcode(db) : rc;
    sqlite3_close_v2(db);
    throw SqliteError(rc & 0xff, ext, msg + ": " + path);
  }
  sqlite3_extended_result_codes(db, 1);
  return std::unique_ptr<Connection>(new Connection(db));
}

Connection::~Connection() {
  // Statements go first: sqlite3_close_v2 keeps a connection alive for as long as one of them is
  // unfinalized.
  for (auto& [sql, stmt] : cache_) sqlite3_finalize(stmt);
  sqlite3_close_v2(db_);
}

// Reads the connection's latest error, so call it before any other SQLite call on db_.
void Connection::fail(int rc, std::string_view sql) const {
  throw SqliteError(rc & 0xff, sqlite3_extended_errcode(db_), sqlite3_errmsg(db_), std::string(sql));
}

// The cache owns the returned statement: callers reset it but never finalize it, and must not keep
// it past a later prepare, which may empty the cache.
sqlite3_stmt* Connection::prepare(std::string_view sql) {
  auto it = cache_.find(std::string(sql));
  if (it != cache_.end()) return it->second;
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  const int rc = sqlite3_prepare_v3(db_, sql.data(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt, &tail);
  if (rc != SQLITE_OK) fail(rc, sql);
  // SQLite reports success with a null statement for text that holds only blanks or comments.
  if (!stmt) throw Error("Empty SQL statement");
  // Only whitespace may follow a statement that is prepared on its own.
  for (const char* p = tail; p && p < sql.data() + sql.size(); ++p) {
    // Semicolons pass too: "SELECT 1; " is accepted, "SELECT 1; SELECT 2" is not. The statement is
    // not cached yet, so it is finalized here.
    if (*p != ' ' && *p != '\n' && *p != '\t' && *p != '\r' && *p != ';') {
      sqlite3_finalize(stmt);
      throw Error("Parameters are bound to one statement only");
    }
  }
  // Keep the cache bounded; statements built for IN-lists vary in length.
  if (cache_.size() >= 256) {
    for (auto& [s, st] : cache_) sqlite3_finalize(st);
    cache_.clear();
  }
  cache_.emplace(std::string(sql), stmt);
  return stmt;
}

void Connection::bindAll(sqlite3_stmt* stmt, const std::vector<SqlValue>& params, std::string_view sql) {
  // SQLite would treat an unbound parameter as NULL without complaint, so a differing count is
  // refused up front.
  if (int(params.size()) != sqlite3_bind_parameter_count(stmt)) {
    throw Error("Statement expects " + std::to_string(sqlite3_bind_parameter_count(stmt)) + " parameters, got " +
                std::to_string(params.size()));
  }
  for (std::size_t i = 0; i < params.size(); ++i) {
    // SQLite numbers parameters from 1.
    const int idx = int(i) + 1;
    int rc = SQLITE_OK;
    const SqlValue& v = params[i];
    if (std::holds_alternative<std::nullptr_t>(v)) {
      rc = sqlite3_bind_null(stmt, idx);
    } else if (const auto* n = std::get_if<std::int64_t>(&v)) {
      rc = sqlite3_bind_int64(stmt, idx, *n);
    } else if (const auto* d = std::get_if<double>(&v)) {
      rc = sqlite3_bind_double(stmt, idx, *d);
    } else if (const auto* s = std::get_if<std::string>(&v)) {
      // SQLITE_TRANSIENT makes SQLite take its own copy, so params need not outlive the binding.
      rc = sqlite3_bind_text64(stmt, idx, s->data(), s->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    } else {
      const auto& b = std::get<Blob>(v);
      rc = sqlite3_bind_blob64(stmt, idx, b.data(), b.size(), SQLITE_TRANSIENT);
    }
    if (rc != SQLITE_OK) fail(rc, sql);
  }
}

namespace {
// Returns a cached statement to a reusable state on every way out, exceptions included. Without
// the reset, a half-read select would keep its read transaction open.
struct Resetter {
  sqlite3_stmt* stmt;
  ~Resetter() {
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
  }
};

// Chooses by the type of the stored value, which in SQLite can differ from row to row within a
// column.
SqlValue columnValue(sqlite3_stmt* stmt, int i) {
  switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_INTEGER:
      return SqlValue(std::int64_t(sqlite3_column_int64(stmt, i)));
    case SQLITE_FLOAT:
      return SqlValue(sqlite3_column_double(stmt, i));
    case SQLITE_TEXT: {
      // The text is fetched before its byte count, so the count belongs to the UTF-8 form; using
      // the count also keeps embedded zero bytes.
      const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
      return SqlValue(std::string(p, std::size_t(sqlite3_column_bytes(stmt, i))));
    }
    case SQLITE_BLOB: {
      const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt, i));
      return SqlValue(Blob(p, p + sqlite3_column_bytes(stmt, i)));
    }
    default:
      return SqlValue(nullptr);
  }
}
}  // namespace

void Connection::execute(std::string_view sql, const std::vector<SqlValue>& params) {
  if (params.empty()) {
    // Text that may hold several statements runs through the engine's own loop.
    std::string text(sql);
    const char* p = text.c_str();
    while (*p) {
      sqlite3_stmt* stmt = nullptr;
      const char* tail = nullptr;
      int rc = sqlite3_prepare_v2(db_, p, -1, &stmt, &tail);
      if (rc != SQLITE_OK) fail(rc, sql);
      // Only blanks or comments were left after the last statement.
      if (!stmt) break;
      // Rows are thrown away, yet stepping must go on to the end for the statement to finish.
      while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      }
      if (rc != SQLITE_DONE) {
        // Code and message are copied before the finalize, which may change them. Earlier
        // statements in the text keep their effect unless a surrounding transaction is rolled
        // back.
        const int ext = sqlite3_extended_errcode(db_);
        std::string msg = sqlite3_errmsg(db_);
        sqlite3_finalize(stmt);
        throw SqliteError(rc & 0xff, ext, msg, std::string(sql));
      }
      sqlite3_finalize(stmt);
      p = tail;
    }
    return;
  }
  sqlite3_stmt* stmt = prepare(sql);
  Resetter reset{stmt};
  bindAll(stmt, params, sql);
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
  }
  if (rc != SQLITE_DONE) fail(rc, sql);
}

std::vector<SqlRow> Connection::select(std::string_view sql, const std::vector<SqlValue>& params) {
  sqlite3_stmt* stmt = prepare(sql);
  Resetter reset{stmt};
  bindAll(stmt, params, sql);
  const int n = sqlite3_column_count(stmt);
  // One list of names is shared by all rows of the result instead of being copied into each.
  auto names = std::make_shared<std::vector<std::string>>();
  names->reserve(std::size_t(n));
  for (int i = 0; i < n; ++i) names->push_back(sqlite3_column_name(stmt, i));
  std::shared_ptr<const std::vector<std::string>> shared = names;
  std::vector<SqlRow> rows;
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    std::vector<SqlValue> values;
    values.reserve(std::size_t(n));
    for (int i = 0; i < n; ++i) values.push_back(columnValue(stmt, i));
    rows.emplace_back(shared, std::move(values));
  }
  if (rc != SQLITE_DONE) fail(rc, sql);
  return rows;
}

std::int64_t Connection::changes() const { return sqlite3_changes64(db_); }
std::int64_t Connection::lastInsertRowId() const { return sqlite3_last_insert_rowid(db_); }

std::optional<std::int64_t> Connection::insert(std::string_view table, const ColumnValues& columns,
                                               InsertMode mode) {
  std::string sql = mode == InsertMode::insertOrIgnore ? "INSERT OR IGNORE INTO " : "INSERT INTO ";
  sql += quoteIdentifier(table);
  std::vector<SqlValue> params;
  params.reserve(columns.size());
  if (columns.empty()) {
    // SQLite has no form with empty column and value lists.
    sql += " DEFAULT VALUES";
  } else {
    sql += " (";
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (i) sql += ", ";
      sql += quoteIdentifier(columns[i].first);
      params.push_back(columns[i].second);
    }
    sql += ") VALUES (" + placeholders(columns.size()) + ")";
  }
  if (params.empty()) {
    execute(sql);
  } else {
    execute(sql, params);
  }
  // A row skipped by OR IGNORE changes nothing, and the last row id would then still be that of an
  // earlier insert.
  if (changes() == 0) return std::nullopt;
  return lastInsertRowId();
}

std::int64_t Connection::update(std::string_view table, const ColumnValues& columns, const SqlFragment& where) {
  // Without columns no SQL is run; an empty where, by contrast, updates the whole table.
  if (columns.empty()) return 0;
  std::string sql = "UPDATE " + quoteIdentifier(table) + " SET ";
  std::vector<SqlValue> params;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i) sql += ", ";
    sql += quoteIdentifier(columns[i].first) + " = ?";
    params.push_back(columns[i].second);
  }
  if (!where.sql.empty()) {
    sql += " WHERE " + where.sql;
    // The SET values come first and the WHERE values after them, in the order of the question
    // marks.
    params.insert(params.end(), where.params.begin(), where.params.end());
  }
  execute(sql, params);
  return changes();
}

// The outermost level takes the write lock at once, so a busy database shows here and not midway.
// At depth 1 the savepoint is fenlow_1; depth_ grows only once the statement has succeeded.
void Connection::begin() {
  if (depth_ == 0) {
    execute("BEGIN IMMEDIATE");
  } else {
    execute("SAVEPOINT fenlow_" + std::to_string(depth_));
  }
  ++depth_;
}

void Connection::commit() {
  if (depth_ == 1) {
    execute("COMMIT");
  } else {
    // At depth 2 this releases fenlow_1, the name begin gave at depth 1.
    execute("RELEASE fenlow_" + std::to_string(depth_ - 1));
  }
  --depth_;
}

void Connection::rollback() {
  // Lowered first, so depth_ now equals the number in the savepoint's name, and it drops even when
  // the SQL below fails.
  --depth_;
  try {
    if (depth_ == 0) {
      // Some errors, such as a full disk, can make SQLite end the transaction by itself; a
      // ROLLBACK would then fail.
      if (!sqlite3_get_autocommit(db_)) execute("ROLLBACK");
    } else {
      const std::string name = "fenlow_" + std::to_string(depth_);
      // ROLLBACK TO undoes the work but leaves the savepoint open; RELEASE removes it.
      execute("ROLLBACK TO " + name);
      execute("RELEASE " + name);
    }
  } catch (const std::exception&) {
    // The failure that caused the rollback is the one the caller must see.
  }
}

}  // namespace fenlow
