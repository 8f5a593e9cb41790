/*
 * Runs database work on one worker thread that owns the connection, and hands results back through
 * futures. The first submitted job starts the thread, which opens the file, runs the opening
 * sequence and then takes jobs in the order they were queued. Closing stops new jobs, lets the
 * queued ones finish, releases the connection and then completes the close futures. Tables, DAOs
 * and the migration strategy are built on first use under lazyMutex_, separately from the worker's
 * own lock.
 */
#include "fenlow/fenlow_db.h"

#include <condition_variable>
#include <deque>
#include <thread>

#include "fenlow/dataset_dao.h"
#include "fenlow/dataset_did_dao.h"
#include "fenlow/errors.h"
#include "fenlow/file_dao.h"
#include "fenlow/migrations.h"
#include "fenlow/scope_dao.h"
#include "fenlow/user_settings_dao.h"
#include "file_util.h"

namespace fenlow {

namespace detail {

// The state goes from made to opening, then to open or failed, and ends at closed; closing an
// unused worker goes straight from made to closed. m_ guards the state, the queue, the close flag
// and the close promises. The connection is local to loop, so it needs no lock.
class Worker {
 public:
  explicit Worker(FenlowDb& db) : db_(db) {}

  ~Worker() {
    {
      std::lock_guard lock(m_);
      if (state_ != FenlowDb::State::made && state_ != FenlowDb::State::closed) closeRequested_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) {
      if (thread_.get_id() == std::this_thread::get_id()) {
        thread_.detach();
      } else {
        thread_.join();
      }
    }
  }

  FenlowDb::State state() const {
    std::lock_guard lock(m_);
    return state_;
  }

  void submit(std::unique_ptr<Job> job) {
    {
      std::unique_lock lock(m_);
      if (closeRequested_ || state_ == FenlowDb::State::closed) {
        // Released first so that whatever fail sets off does not run while m_ is held.
        lock.unlock();
        job->fail(std::make_exception_ptr(DatabaseClosedError()));
        return;
      }
      queue_.push_back(std::move(job));
      // The thread starts with the first job, so a database that is never used is never opened.
      // Changing the state under the lock keeps a second submit from starting another thread.
      if (state_ == FenlowDb::State::made) {
        state_ = FenlowDb::State::opening;
        thread_ = std::thread([this] { loop(); });
      }
    }
    cv_.notify_all();
  }

  DbFuture<void> close(std::shared_ptr<const ResultPoster> poster) {
    DbPromise<void> p(std::move(poster));
    auto fut = p.future();
    bool done = false;
    {
      std::lock_guard lock(m_);
      // With no thread running there is nothing to wait for, so the future completes at once.
      // Otherwise its promise waits for loop to finish, and repeated calls each add their own.
      if (state_ == FenlowDb::State::made || state_ == FenlowDb::State::closed) {
        state_ = FenlowDb::State::closed;
        done = true;
      } else {
        closeRequested_ = true;
        closePromises_.push_back(p);
      }
    }
    if (done) {
      p.setValue();
    } else {
      cv_.notify_all();
    }
    return fut;
  }

 private:
  void loop() {
    std::unique_ptr<Connection> conn;
    std::exception_ptr openError;
    try {
      // The folder is prepared before the open because the database file lives in it.
      createPrivateFolder(parentFolder(db_.path()));
      conn = Connection::open(FenlowDb::getFileFromPath(db_.path()).string());
      db_.openingSequence(*conn);
      // A larger page cache than the engine's 2 MiB and memory-mapped reads keep searches over
      // big files from copying every page through read calls.
      conn->execute("PRAGMA cache_size = -65536");
      // SQLite reads a negative cache_size as KiB, so the cache above is 64 MiB; mmap_size is in
      // bytes, here 256 MiB.
      conn->execute("PRAGMA mmap_size = 268435456");
      // Freed cells are zeroed where that costs no extra writes (the sign-in row's writes
      // ask for more, see UserSettingsDao).
      conn->execute("PRAGMA secure_delete = FAST");
    } catch (...) {
      // An exception leaving the thread function would end the process, so it is kept and given to
      // each job as its failure.
      openError = std::current_exception();
      conn.reset();
    }
    {
      std::lock_guard lock(m_);
      state_ = openError ? FenlowDb::State::failed : FenlowDb::State::open;
    }
    for (;;) {
      std::unique_ptr<Job> job;
      {
        std::unique_lock lock(m_);
        cv_.wait(lock, [&] { return !queue_.empty() || closeRequested_; });
        // The wait ends with an empty queue only when closing was requested, so jobs already
        // queued are handled before the loop stops.
        if (queue_.empty()) break;
        job = std::move(queue_.front());
        queue_.pop_front();
      }
      if (openError) {
        job->fail(openError);
      } else {
        job->run(*conn);
      }
    }
    // The connection goes before the promises are set, so a completed close means it has been
    // released.
    conn.reset();
    std::vector<DbPromise<void>> promises;
    {
      std::lock_guard lock(m_);
      state_ = FenlowDb::State::closed;
      // Taken out under the lock and completed outside it. As the state is already closed, a later
      // close completes by itself and no promise is left behind.
      promises.swap(closePromises_);
    }
    for (auto& p : promises) p.setValue();
  }

  FenlowDb& db_;
  mutable std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::unique_ptr<Job>> queue_;
  FenlowDb::State state_ = FenlowDb::State::made;
  bool closeRequested_ = false;
  std::vector<DbPromise<void>> closePromises_;
  std::thread thread_;
};

}  // namespace detail

void Batch::customStatement(std::string sql, std::vector<SqlValue> params) {
  ops_.push_back([sql = std::move(sql), params = std::move(params)](Connection& c) { c.execute(sql, params); });
}

// Runs the collected operations in order inside one transaction; an empty batch starts none. The
// list is cleared only if no operation threw.
void Batch::commit() {
  if (ops_.empty()) return;
  c_.transaction([&] {
    for (auto& op : ops_) op(c_);
  });
  ops_.clear();
}

FenlowDb::FenlowDb(std::string path, ResultPoster poster)
    : path_(std::move(path)),
      poster_(poster ? std::make_shared<const ResultPoster>(std::move(poster)) : nullptr),
      worker_(std::make_unique<detail::Worker>(*this)) {}

FenlowDb::~FenlowDb() {
  // Ends the worker (pending operations still run) before the tables and DAOs go.
  worker_.reset();
}

FenlowDb::State FenlowDb::state() const { return worker_->state(); }

void FenlowDb::submit(std::unique_ptr<detail::Job> job) { worker_->submit(std::move(job)); }

DbFuture<void> FenlowDb::close() { return worker_->close(poster_); }

// Callers and the worker thread may ask for the same object at once, so the check and the creation
// share one lock. The object stays in its slot, so the reference remains valid after unlocking.
template <class T>
T& FenlowDb::lazy(std::unique_ptr<T>& slot) {
  std::lock_guard lock(lazyMutex_);
  if (!slot) slot = std::make_unique<T>();
  return *slot;
}

template <class T>
T& FenlowDb::lazyDao(std::unique_ptr<T>& slot) {
  std::lock_guard lock(lazyMutex_);
  // The DAO's constructor runs with lazyMutex_ held, so it must not use the lazy accessors unless
  // that mutex is recursive.
  if (!slot) slot = std::make_unique<T>(*this);
  return *slot;
}

const Schemas& FenlowDb::schemas() { return lazy(schemas_); }
const ScopesTable& FenlowDb::scopes() { return lazy(scopes_); }
const DatasetsTable& FenlowDb::datasets() { return lazy(datasets_); }
const DatasetAttrTable& FenlowDb::datasetAttrs() { return lazy(datasetAttrs_); }
const FilesTable& FenlowDb::files() { return lazy(files_); }
const DsAttrLinkTable& FenlowDb::dsAttrLinks() { return lazy(dsAttrLinks_); }
const Users& FenlowDb::users() { return lazy(users_); }
const Tokens& FenlowDb::tokens() { return lazy(tokens_); }
const ScopeUserLinks& FenlowDb::scopeUserLinks() { return lazy(scopeUserLinks_); }
const AlembicVersions& FenlowDb::alembicVersions() { return lazy(alembicVersions_); }
const SyncSources& FenlowDb::syncSources() { return lazy(syncSources_); }
const CoreToolsSyncDatas& FenlowDb::coreToolsSyncDatas() { return lazy(coreToolsSyncDatas_); }
const TessmoorAppRegister& FenlowDb::tessmoorAppRegister() { return lazy(tessmoorAppRegister_); }
const UserSettingsTable& FenlowDb::userSettingsTable() { return lazy(userSettingsTable_); }

std::vector<const TableInfo*> FenlowDb::allSchemaEntities() {
  return {&schemas(),         &scopes(),         &datasets(),       &datasetAttrs(),         &files(),
          &dsAttrLinks(),     &users(),          &tokens(),         &scopeUserLinks(),       &alembicVersions(),
          &syncSources(),     &coreToolsSyncDatas(), &tessmoorAppRegister(), &userSettingsTable()};
}

DatasetDao& FenlowDb::datasetDao() { return lazyDao(datasetDao_); }
ScopeDao& FenlowDb::scopeDao() { return lazyDao(scopeDao_); }
FileDao& FenlowDb::fileDao() { return lazyDao(fileDao_); }
DatasetDIDDao& FenlowDb::datasetDIDDao() { return lazyDao(datasetDIDDao_); }
UserSettingsDao& FenlowDb::userSettingsDao() { return lazyDao(userSettingsDao_); }

const MigrationStrategy& FenlowDb::migration() {
  std::lock_guard lock(lazyMutex_);
  // makeMigrationStrategy also runs under lazyMutex_, so the same limit applies to it.
  if (!migration_) migration_ = std::make_unique<MigrationStrategy>(makeMigrationStrategy(*this));
  return *migration_;
}

void FenlowDb::openingSequence(Connection& c) { runOpeningSequence(*this, c); }

bool FenlowDb::hasColumn(Connection& c, const std::string& table, const std::string& column) {
  for (const auto& row : c.select("PRAGMA table_info(" + quoteIdentifier(table) + ")")) {
    const SqlValue& name = row.at("name");
    if (const auto* s = std::get_if<std::string>(&name); s && *s == column) return true;
  }
  return false;
}

DbFuture<bool> FenlowDb::hasColumn(std::string table, std::string column) {
  return run([table = std::move(table), column = std::move(column)](Connection& c) {
    return hasColumn(c, table, column);
  });
}

void FenlowDb::addAlembicVersionNumber(Connection& c) {
  // An existing row is kept whatever revision it holds, so repeated calls add nothing.
  if (!c.select("SELECT * FROM \"alembic_version\"").empty()) return;
  insertRow(c, alembicVersions(), AlembicVersionsCompanion{.versionNum = std::string(kAlembicRevision)});
}

DbFuture<void> FenlowDb::batch(std::function<void(Batch&)> fill) {
  // fill is called when the job runs, not by the caller of batch, so what it captures must still
  // be alive then. The Batch lasts only for that job and must not be kept.
  return run([fill = std::move(fill)](Connection& c) {
    Batch b(c);
    fill(b);
    b.commit();
  });
}

DbFuture<void> FenlowDb::customStatement(std::string sql, std::vector<SqlValue> params) {
  return run([sql = std::move(sql), params = std::move(params)](Connection& c) { c.execute(sql, params); });
}

DbFuture<std::vector<SqlRow>> FenlowDb::customSelect(std::string sql, std::vector<SqlValue> params) {
  // The text and parameters are owned by the job because it runs after this call may have
  // returned.
  return run([sql = std::move(sql), params = std::move(params)](Connection& c) { return c.select(sql, params); });
}

}  // namespace fenlow
