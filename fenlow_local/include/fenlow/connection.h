#pragma once
// The engine connection owned by the database worker. Code handed to FenlowDb::run,
// transaction or batch receives it; nothing else may touch it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "fenlow/sql_value.h"

struct sqlite3;
struct sqlite3_stmt;

namespace fenlow {

enum class InsertMode { insert, insertOrIgnore };

using ColumnValues = std::vector<std::pair<std::string, SqlValue>>;

class Connection {
 public:
  // Opens (creating when missing) the file; the file is made readable by the user only.
  static std::unique_ptr<Connection> open(const std::string& path);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Runs a statement; text holding several statements runs them all (then without params).
  void execute(std::string_view sql, const std::vector<SqlValue>& params = {});
  // Runs one query and returns every row.
  std::vector<SqlRow> select(std::string_view sql, const std::vector<SqlValue>& params = {});
  void execute(const SqlFragment& f) { execute(f.sql, f.params); }
  std::vector<SqlRow> select(const SqlFragment& f) { return select(f.sql, f.params); }

  // Rows changed by the last statement.
  std::int64_t changes() const;
  std::int64_t lastInsertRowId() const;

  // INSERT [OR IGNORE] INTO table (columns) VALUES (?, ...); the new row id, or none when the
  // row was ignored. `columns` must not be empty.
  std::optional<std::int64_t> insert(std::string_view table, const ColumnValues& columns, InsertMode mode);
  // UPDATE table SET columns WHERE where; the number of rows changed (0 for no columns).
  std::int64_t update(std::string_view table, const ColumnValues& columns, const SqlFragment& where);

  // Runs f inside a transaction (a savepoint when one is already open): committed when f
  // returns, rolled back when it throws.
  template <class F>
  auto transaction(F&& f) -> decltype(f()) {
    begin();
    try {
      if constexpr (std::is_void_v<decltype(f())>) {
        f();
        commit();
      } else {
        auto r = f();
        commit();
        return r;
      }
    } catch (...) {
      rollback();
      throw;
    }
  }
  bool inTransaction() const { return depth_ > 0; }

  sqlite3* handle() const { return db_; }

 private:
  explicit Connection(sqlite3* db) : db_(db) {}
  sqlite3_stmt* prepare(std::string_view sql);
  void bindAll(sqlite3_stmt* stmt, const std::vector<SqlValue>& params, std::string_view sql);
  [[noreturn]] void fail(int rc, std::string_view sql) const;
  void begin();
  void commit();
  void rollback();

  sqlite3* db_;
  int depth_ = 0;
  std::unordered_map<std::string, sqlite3_stmt*> cache_;
};

}  // namespace fenlow
