/*
 * Uses a write transaction on a small SQLite database as a lock between connections and processes.
 * acquire() opens the file and starts the transaction; commit() or rollback() ends it and closes
 * the connection. A non-null db_ means the lock is held, and the destructor rolls back a lock
 * still held.
 */
#include "fenlow/token_lock.h"

#include <sqlite3.h>

#include "fenlow/errors.h"
#include "file_util.h"

namespace fenlow {

namespace {
// The error is built before the close, because the message text belongs to the connection. The
// mask reduces an extended code to its primary one: 517 becomes 5, SQLITE_BUSY.
[[noreturn]] void throwAndClose(sqlite3* db, int rc, const char* sql) {
  SqliteError err(rc & 0xff, db ? sqlite3_extended_errcode(db) : rc, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc),
                  sql);
  sqlite3_close_v2(db);
  throw err;
}
}  // namespace

TokenLock TokenLock::acquire(const std::string& lockDbPath) {
  createPrivateFile(lockDbPath);
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(lockDbPath.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                           nullptr);
  if (rc != SQLITE_OK) throwAndClose(db, rc, "open");
  sqlite3_extended_result_codes(db, 1);
  // With no waiting time, a lock held elsewhere makes BEGIN IMMEDIATE fail at once instead of
  // blocking.
  rc = sqlite3_exec(db, "PRAGMA busy_timeout = 0", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) throwAndClose(db, rc, "PRAGMA busy_timeout = 0");
  rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) throwAndClose(db, rc, "BEGIN IMMEDIATE");
  return TokenLock(db);
}

TokenLock::TokenLock(TokenLock&& other) noexcept : db_(other.db_) { other.db_ = nullptr; }

TokenLock& TokenLock::operator=(TokenLock&& other) noexcept {
  if (this != &other) {
    rollback();
    db_ = other.db_;
    other.db_ = nullptr;
  }
  return *this;
}

TokenLock::~TokenLock() { rollback(); }

void TokenLock::closeConnection() noexcept {
  sqlite3_close_v2(db_);
  db_ = nullptr;
}

void TokenLock::commit() {
  if (!db_) throw Error("The token lock is not held");
  const int rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK) {
    closeConnection();
    return;
  }
  // Captured before ROLLBACK, which would replace the connection's error state.
  SqliteError err(rc & 0xff, sqlite3_extended_errcode(db_), sqlite3_errmsg(db_), "COMMIT");
  sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  closeConnection();
  throw err;
}

void TokenLock::rollback() noexcept {
  if (!db_) return;
  sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  closeConnection();
}

}  // namespace fenlow
