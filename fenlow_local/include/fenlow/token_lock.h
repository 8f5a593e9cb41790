#pragma once
// The cross-process token lock: an immediate write transaction on "token_lock.db" beside the
// database file, taken on the calling thread over a connection of its own with a busy
// time-out of 0, so it never waits. Nothing is ever written to the lock file.
//
// A busy lock fails with SqliteError whose message is "database is locked" (isBusy()).

#include <string>

struct sqlite3;

namespace fenlow {

class TokenLock {
 public:
  // Opens the lock file (created when missing, readable by the user only), runs
  // "PRAGMA busy_timeout = 0" and "BEGIN IMMEDIATE". On any failure the connection is
  // closed and the failure thrown.
  static TokenLock acquire(const std::string& lockDbPath);

  TokenLock(TokenLock&& other) noexcept;
  TokenLock& operator=(TokenLock&& other) noexcept;
  TokenLock(const TokenLock&) = delete;
  TokenLock& operator=(const TokenLock&) = delete;
  // Still held: ROLLBACK and close.
  ~TokenLock();

  bool held() const { return db_ != nullptr; }
  // "COMMIT" and close. When COMMIT fails: "ROLLBACK", close, and the COMMIT failure is thrown.
  void commit();
  // "ROLLBACK" and close; never throws.
  void rollback() noexcept;

 private:
  explicit TokenLock(sqlite3* db) : db_(db) {}
  void closeConnection() noexcept;
  sqlite3* db_ = nullptr;
};

}  // namespace fenlow
