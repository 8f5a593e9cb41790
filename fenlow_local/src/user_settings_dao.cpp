/*
 * Reads and writes the single sign-in settings row, id 1, and runs work under the token lock. The
 * overloads taking a Connection do the SQL on it directly; those returning a DbFuture pass the
 * same work to db_.run. acquireLockAsync touches no settings itself: it takes the lock, hands the
 * action a finish callback and reports the outcome through done.
 */
#include "fenlow/user_settings_dao.h"

#include "fenlow/errors.h"
#include "file_util.h"

namespace fenlow {

// The lock file sits in the database's own folder, so databases in the same folder share one lock.
UserSettingsDao::UserSettingsDao(FenlowDb& db)
    : DatabaseAccessor(db), _lockDbPath(detail::parentFolder(db.path()) + "/token_lock.db") {}

namespace {
const SqlFragment kRowOne{"\"id\" = ?", {std::int64_t(1)}};

// The row holds tokens: while it is written, what the engine frees (the old cell, overflow
// pages) is overwritten with zeros, so no earlier token stays behind in the file's free space.
class SecureDeleteWhileWriting {
 public:
  explicit SecureDeleteWhileWriting(Connection& c) : c_(c) { c_.execute("PRAGMA secure_delete = ON"); }
  // Swallows errors because it may run while another exception unwinds, where a second throw would
  // end the program.
  ~SecureDeleteWhileWriting() {
    try {
      c_.execute("PRAGMA secure_delete = FAST");
    } catch (...) {
    }
  }
  SecureDeleteWhileWriting(const SecureDeleteWhileWriting&) = delete;
  SecureDeleteWhileWriting& operator=(const SecureDeleteWhileWriting&) = delete;

 private:
  Connection& c_;
};
}  // namespace

std::optional<UserSettingsData> UserSettingsDao::readUserSettings(Connection& c) {
  const auto rows = c.select("SELECT * FROM \"user_settings\" WHERE \"id\" = ?", {std::int64_t(1)});
  if (rows.empty()) return std::nullopt;
  return userSettingsTable().map(rows.front());
}

// Another writer may add the row between the read and the insert. insertOrIgnore then does
// nothing, and the second read returns that writer's row.
UserSettingsData UserSettingsDao::getOrCreateUserSettings(Connection& c) {
  if (auto row = readUserSettings(c)) return *row;
  insertRow(c, userSettingsTable(), UserSettingsTableCompanion::insert(1), InsertMode::insertOrIgnore);
  if (auto row = readUserSettings(c)) return *row;
  throw NotFoundError("The sign-in settings row could not be created");
}

// The row is created first, since an update matching no row would store nothing. apiToken is given
// as an explicit null, so signing in anew drops the earlier one.
void UserSettingsDao::updateAuth(Connection& c, const OptText& clientId, const OptText& openIdConfig,
                                 const OptText& serverUrl, const OptText& token, const OptText& userSub) {
  SecureDeleteWhileWriting secure(c);
  getOrCreateUserSettings(c);
  UserSettingsTableCompanion u{.userSub = userSub,
                               .serverUrl = serverUrl,
                               .openIdConfig = openIdConfig,
                               .clientId = clientId,
                               .token = token,
                               .apiToken = OptText()};
  updateRows(c, userSettingsTable(), u, kRowOne);
}

// Does not create the row: without one, the update matches nothing.
void UserSettingsDao::updateToken(Connection& c, const std::string& token) {
  SecureDeleteWhileWriting secure(c);
  updateRows(c, userSettingsTable(), UserSettingsTableCompanion{.token = OptText(token)}, kRowOne);
}

// Leaves serverUrl, openIdConfig and clientId out, so only the user and the tokens are cleared.
void UserSettingsDao::clearAuth(Connection& c) {
  {
    SecureDeleteWhileWriting secure(c);
    updateRows(c, userSettingsTable(),
               UserSettingsTableCompanion{.userSub = OptText(), .token = OptText(), .apiToken = OptText()}, kRowOne);
  }
  // Every earlier version of the row is still a frame of the write-ahead log: copy the log
  // into the file and empty it. Inside a transaction the caller's commit comes first.
  if (!c.inTransaction()) c.select("PRAGMA wal_checkpoint(TRUNCATE)");
}

DbFuture<std::optional<UserSettingsData>> UserSettingsDao::readUserSettings() {
  return db_.run([this](Connection& c) { return readUserSettings(c); });
}

DbFuture<UserSettingsData> UserSettingsDao::getOrCreateUserSettings() {
  return db_.run([this](Connection& c) { return getOrCreateUserSettings(c); });
}

DbFuture<void> UserSettingsDao::updateAuth(OptText clientId, OptText openIdConfig, OptText serverUrl, OptText token,
                                           OptText userSub) {
  // Captures the arguments by copy, because the work may run after this call has returned.
  return db_.run([=, this](Connection& c) { updateAuth(c, clientId, openIdConfig, serverUrl, token, userSub); });
}

DbFuture<void> UserSettingsDao::updateToken(std::string token) {
  return db_.run([this, token = std::move(token)](Connection& c) { updateToken(c, token); });
}

DbFuture<void> UserSettingsDao::clearAuth() {
  return db_.run([this](Connection& c) { clearAuth(c); });
}

// The action must call finish, at once or later from another thread, to commit and get done
// called. If it drops every copy uncalled, the lock's destructor rolls back and done is not
// called.
void UserSettingsDao::acquireLockAsync(std::function<void(LockFinish)> action,
                                       std::function<void(std::exception_ptr)> done) const {
  // Shared because std::function needs a copyable callable and TokenLock can only be moved.
  std::shared_ptr<TokenLock> lock;
  try {
    lock = std::make_shared<TokenLock>(takeLock());
  } catch (...) {
    if (done) done(std::current_exception());
    return;
  }
  auto finished = std::make_shared<std::atomic<bool>>(false);
  LockFinish finish = [lock, done, finished](std::exception_ptr error) {
    // The first call wins. An action that finishes and then throws reaches finish again through
    // the catch below, and that second call has no effect.
    if (finished->exchange(true)) return;
    if (error) {
      lock->rollback();
      if (done) done(error);
      return;
    }
    try {
      lock->commit();
    } catch (...) {
      if (done) done(std::current_exception());
      return;
    }
    // Stands outside the try, so an exception from done does not lead to a second call of done.
    if (done) done(nullptr);
  };
  try {
    action(finish);
  } catch (...) {
    finish(std::current_exception());
  }
}

}  // namespace fenlow
