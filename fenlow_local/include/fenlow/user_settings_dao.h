#pragma once
// The single sign-in row (id 1) of `user_settings` and the cross-process token lock.
// The row holds tokens in the clear because the Fenlow tools read them: never log it.

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "fenlow/fenlow_db.h"
#include "fenlow/token_lock.h"

namespace fenlow {

class UserSettingsDao : public DatabaseAccessor {
 public:
  // Ends a locked action: nullptr to commit, the failure to roll back.
  using LockFinish = std::function<void(std::exception_ptr)>;

  explicit UserSettingsDao(FenlowDb& db);

  const UserSettingsTable& userSettingsTable() const { return db_.userSettingsTable(); }
  // "token_lock.db" in the folder of the database file.
  const std::string& lockDbPath() const { return _lockDbPath; }

  // ---- the row, asynchronous ----
  DbFuture<std::optional<UserSettingsData>> readUserSettings();
  DbFuture<UserSettingsData> getOrCreateUserSettings();
  // Sets user_sub, server_url, open_id_config, client_id and token (NULL where none is given)
  // and api_token to NULL, creating the row first when missing.
  DbFuture<void> updateAuth(OptText clientId, OptText openIdConfig, OptText serverUrl, OptText token,
                            OptText userSub);
  DbFuture<void> updateToken(std::string token);
  // user_sub, token and api_token become NULL; then the write-ahead log is emptied into the
  // file, so no earlier token stays readable on disk.
  DbFuture<void> clearAuth();

  // ---- the same on a worker connection (inside FenlowDb::run / transaction) ----
  std::optional<UserSettingsData> readUserSettings(Connection& c);
  UserSettingsData getOrCreateUserSettings(Connection& c);
  void updateAuth(Connection& c, const OptText& clientId, const OptText& openIdConfig, const OptText& serverUrl,
                  const OptText& token, const OptText& userSub);
  void updateToken(Connection& c, const std::string& token);
  void clearAuth(Connection& c);

  // ---- the token lock (on the calling thread; never waits) ----
  // Takes the lock; keep the object while the refresh runs, then commit() or rollback().
  TokenLock takeLock() const { return TokenLock::acquire(_lockDbPath); }

  // Runs `action` while holding the lock: COMMIT when it returns, ROLLBACK when it throws
  // (the action's own failure is rethrown). A busy lock throws SqliteError
  // "database is locked" without running the action.
  template <class F>
  auto acquireLock(F&& action) -> std::invoke_result_t<F&> {
    using R = std::invoke_result_t<F&>;
    TokenLock lock = takeLock();
    if constexpr (std::is_void_v<R>) {
      try {
        action();
      } catch (...) {
        lock.rollback();
        throw;
      }
      lock.commit();
    } else {
      std::optional<R> result;
      try {
        result.emplace(action());
      } catch (...) {
        lock.rollback();
        throw;
      }
      lock.commit();
      return std::move(*result);
    }
  }

  // For an action that completes later (e.g. awaited network requests on a Qt event loop):
  // `action` is called with the lock held and must call `finish` once: finish(nullptr)
  // commits, finish(error) rolls back. `done` then receives nullptr or the failure (the
  // action's own, COMMIT's, or the lock's when it could not be taken, which calls `done`
  // at once without running the action). Dropping every copy of `finish` uncalled rolls
  // back and closes without calling `done`.
  void acquireLockAsync(std::function<void(LockFinish finish)> action,
                        std::function<void(std::exception_ptr)> done) const;

 private:
  std::string _lockDbPath;
};

}  // namespace fenlow
