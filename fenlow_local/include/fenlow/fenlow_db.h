#pragma once
// FenlowDb: the shared local database file "kaplet_db.sql".
//
// Construction touches no file. The first operation starts one background worker that
// opens the file (creating folder and file when missing, readable by the user only) and runs
// the opening sequence (creation or step-by-step upgrade to schema version 4, then the steps
// of every open) before that operation. Operations run one at a time on the worker in the
// order they were issued; each returns a DbFuture. A failed opening is final: that operation
// and every later one fail with the same error.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "fenlow/connection.h"
#include "fenlow/db_future.h"
#include "fenlow/tables.h"

namespace fenlow {

class DatasetDao;
class ScopeDao;
class FileDao;
class DatasetDIDDao;
class UserSettingsDao;

namespace detail {
struct Job {
  virtual ~Job() = default;
  virtual void run(Connection& c) = 0;
  virtual void fail(std::exception_ptr e) = 0;
};

template <class R, class F>
struct FnJob final : Job {
  FnJob(DbPromise<R> p, F f) : promise(std::move(p)), fn(std::move(f)) {}
  void run(Connection& c) override {
    // The failure is published after its handler has ended and without a reference left on
    // this thread, so only the receiving side touches the exception object from then on.
    std::exception_ptr error;
    try {
      if constexpr (std::is_void_v<R>) {
        fn(c);
        promise.setValue();
      } else {
        promise.setValue(fn(c));
      }
    } catch (...) {
      error = std::current_exception();
    }
    if (error) promise.setError(std::move(error));
  }
  void fail(std::exception_ptr e) override { promise.setError(e); }
  DbPromise<R> promise;
  F fn;
};

class Worker;
}  // namespace detail

// Writes queued by a batch function; they run together in one transaction once the
// function has returned.
class Batch {
 public:
  explicit Batch(Connection& c) : c_(c) {}
  // Reads made while queueing run at once.
  Connection& reader() { return c_; }
  void customStatement(std::string sql, std::vector<SqlValue> params = {});
  template <class Table, class Companion>
  void insert(const Table& table, const Companion& companion, InsertMode mode = InsertMode::insert) {
    table.validateIntegrity(companion, true).throwIfInvalid(Companion::kName);
    ops_.push_back([&table, cols = companion.toColumns(), mode](Connection& c) {
      c.insert(table.actualTableName(), cols, mode);
    });
  }
  template <class Table, class Companion>
  void update(const Table& table, const Companion& companion, SqlFragment where) {
    table.validateIntegrity(companion, false).throwIfInvalid(Companion::kName);
    ops_.push_back([&table, cols = companion.toColumns(), where = std::move(where)](Connection& c) {
      c.update(table.actualTableName(), cols, where);
    });
  }
  std::size_t size() const { return ops_.size(); }
  // Runs the queued writes in one transaction.
  void commit();

 private:
  Connection& c_;
  std::vector<std::function<void(Connection&)>> ops_;
};

// Versions before and after the creation or upgrade step of an opening.
struct OpeningDetails {
  int versionBefore = 0;
  int versionNow = 0;
  bool wasCreated() const { return versionBefore == 0; }
  bool hadUpgrade() const { return versionBefore != 0 && versionBefore != versionNow; }
};

// What the opening runs: creation of a new file, the step-by-step upgrade, and the steps
// that come at every open.
struct MigrationStrategy {
  std::function<void(Connection&)> onCreate;
  std::function<void(Connection&, int from, int to)> onUpgrade;
  std::function<void(Connection&, const OpeningDetails&)> beforeOpen;
};

class FenlowDb {
 public:
  enum class State { made, opening, open, failed, closed };

  // `poster` delivers then() callbacks (e.g. onto the UI thread); empty: on the worker.
  explicit FenlowDb(std::string path, ResultPoster poster = {});
  virtual ~FenlowDb();
  FenlowDb(const FenlowDb&) = delete;
  FenlowDb& operator=(const FenlowDb&) = delete;

  const std::string& path() const { return path_; }
  State state() const;
  int schemaVersion() const { return 4; }

  // The path as a file handle of the platform; the file is not tested or created.
  static std::filesystem::path getFileFromPath(const std::string& path) { return std::filesystem::path(path); }

  // ---- tables, in creation order ----
  const Schemas& schemas();
  const ScopesTable& scopes();
  const DatasetsTable& datasets();
  const DatasetAttrTable& datasetAttrs();
  const FilesTable& files();
  const DsAttrLinkTable& dsAttrLinks();
  const Users& users();
  const Tokens& tokens();
  const ScopeUserLinks& scopeUserLinks();
  const AlembicVersions& alembicVersions();
  const SyncSources& syncSources();
  const CoreToolsSyncDatas& coreToolsSyncDatas();
  const TessmoorAppRegister& tessmoorAppRegister();
  const UserSettingsTable& userSettingsTable();
  std::vector<const TableInfo*> allSchemaEntities();

  // ---- data-access objects ----
  DatasetDao& datasetDao();
  ScopeDao& scopeDao();
  FileDao& fileDao();
  DatasetDIDDao& datasetDIDDao();
  UserSettingsDao& userSettingsDao();

  // ---- schema ----
  const MigrationStrategy& migration();
  // Whether `table` has `column` (PRAGMA table_info).
  DbFuture<bool> hasColumn(std::string table, std::string column);
  static bool hasColumn(Connection& c, const std::string& table, const std::string& column);
  // Inserts the migration tool's revision row when `alembic_version` is empty.
  void addAlembicVersionNumber(Connection& c);

  // ---- SQL layer ----
  // Runs f(Connection&) on the worker; the future carries f's result.
  template <class F>
  auto run(F f) -> DbFuture<std::invoke_result_t<F&, Connection&>> {
    using R = std::invoke_result_t<F&, Connection&>;
    DbPromise<R> p(poster_);
    auto fut = p.future();
    submit(std::make_unique<detail::FnJob<R, F>>(std::move(p), std::move(f)));
    return fut;
  }
  // Like run, inside one transaction: committed when f returns, rolled back when it throws.
  template <class F>
  auto transaction(F f) -> DbFuture<std::invoke_result_t<F&, Connection&>> {
    return run([f = std::move(f)](Connection& c) mutable { return c.transaction([&] { return f(c); }); });
  }
  // Calls fill(Batch&) on the worker, then runs everything it queued in one transaction.
  DbFuture<void> batch(std::function<void(Batch&)> fill);
  DbFuture<void> customStatement(std::string sql, std::vector<SqlValue> params = {});
  DbFuture<std::vector<SqlRow>> customSelect(std::string sql, std::vector<SqlValue> params = {});

  // Pending operations finish, then the connection closes and the worker ends. Nothing
  // happens when nothing was ever opened. The object is not opened again.
  DbFuture<void> close();

 protected:
  // The opening sequence, run on the worker on the new connection.
  virtual void openingSequence(Connection& c);

 private:
  friend class detail::Worker;
  void submit(std::unique_ptr<detail::Job> job);

  template <class T>
  T& lazy(std::unique_ptr<T>& slot);
  template <class T>
  T& lazyDao(std::unique_ptr<T>& slot);

  const std::string path_;
  std::shared_ptr<const ResultPoster> poster_;
  std::unique_ptr<detail::Worker> worker_;

  std::recursive_mutex lazyMutex_;
  std::unique_ptr<Schemas> schemas_;
  std::unique_ptr<ScopesTable> scopes_;
  std::unique_ptr<DatasetsTable> datasets_;
  std::unique_ptr<DatasetAttrTable> datasetAttrs_;
  std::unique_ptr<FilesTable> files_;
  std::unique_ptr<DsAttrLinkTable> dsAttrLinks_;
  std::unique_ptr<Users> users_;
  std::unique_ptr<Tokens> tokens_;
  std::unique_ptr<ScopeUserLinks> scopeUserLinks_;
  std::unique_ptr<AlembicVersions> alembicVersions_;
  std::unique_ptr<SyncSources> syncSources_;
  std::unique_ptr<CoreToolsSyncDatas> coreToolsSyncDatas_;
  std::unique_ptr<TessmoorAppRegister> tessmoorAppRegister_;
  std::unique_ptr<UserSettingsTable> userSettingsTable_;
  std::unique_ptr<MigrationStrategy> migration_;

  std::unique_ptr<DatasetDao> datasetDao_;
  std::unique_ptr<ScopeDao> scopeDao_;
  std::unique_ptr<FileDao> fileDao_;
  std::unique_ptr<DatasetDIDDao> datasetDIDDao_;
  std::unique_ptr<UserSettingsDao> userSettingsDao_;
};

// Base of the data-access objects: they share the database's worker and connection.
class DatabaseAccessor {
 public:
  explicit DatabaseAccessor(FenlowDb& db) : db_(db) {}
  virtual ~DatabaseAccessor() = default;
  FenlowDb& attachedDatabase() const { return db_; }

 protected:
  FenlowDb& db_;
};

}  // namespace fenlow
