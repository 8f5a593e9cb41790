// The database object: lazy opening on the worker, issue order, transactions, batches,
// the sticky failed state and closing.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fenlow/dataset_dao.h"
#include "fenlow/dataset_did_dao.h"
#include "fenlow/errors.h"
#include "fenlow/fenlow_db.h"
#include "fenlow/file_dao.h"
#include "fenlow/private_files.h"
#include "fenlow/scope_dao.h"
#include "fenlow/user_settings_dao.h"
#include "test_support.h"

using namespace fenlow;
using fenlow_test::RawDb;
using fenlow_test::TempDir;
namespace fs = std::filesystem;

// Asking for tables and DAOs only hands out objects, and closing a database that was never opened
// has nothing to write. The absent parent folder proves it, since opening would have had to create
// that first.
TEST(FenlowDb, MadeAndClosedWithoutAStatementTouchesNothing) {
  TempDir dir;
  const std::string path = dir.file("sql/kaplet_db.sql");
  {
    FenlowDb db(path);
    EXPECT_EQ(db.state(), FenlowDb::State::made);
    db.datasets();
    db.userSettingsDao();
    db.close().get();
    EXPECT_EQ(db.state(), FenlowDb::State::closed);
  }
  EXPECT_FALSE(fs::exists(dir.file("sql")));
}

TEST(FenlowDb, GettersReturnTheSameObjects) {
  TempDir dir;
  FenlowDb db(dir.file("kaplet_db.sql"));
  // Addresses are compared, not contents, so callers may keep the returned references for as long
  // as the database lives.
  EXPECT_EQ(&db.datasets(), &db.datasets());
  EXPECT_EQ(&db.userSettingsTable(), &db.userSettingsTable());
  EXPECT_EQ(&db.datasetDao(), &db.datasetDao());
  EXPECT_EQ(&db.fileDao(), &db.fileDao());
  EXPECT_EQ(&db.scopeDao(), &db.scopeDao());
  EXPECT_EQ(&db.datasetDIDDao(), &db.datasetDIDDao());
  EXPECT_EQ(&db.userSettingsDao(), &db.userSettingsDao());
  EXPECT_EQ(&db.scopeDao().attachedDatabase(), &db);
  EXPECT_EQ(&db.migration(), &db.migration());
  EXPECT_EQ(db.schemaVersion(), 4);
  // The position matters because the migration tests create their tables by walking this list in
  // order.
  EXPECT_EQ(db.allSchemaEntities()[2], &db.datasets());
}

// The one helper for user-only folders and files: made so at creation, existing ones left
// as they are, a file in the way refused.
TEST(PrivateFiles, CreatedUserOnlyAndExistingOnesLeftAlone) {
  TempDir dir;
  // With a umask of 0 the system strips no permission bits, so the modes checked below can only
  // come from the helper. The umask belongs to the whole process and is put back right after the
  // two calls.
  const mode_t previous = ::umask(0);
  fenlow::createPrivateFolder(dir.file("x/y"));
  fenlow::createPrivateFile(dir.file("x/y/f"));
  ::umask(previous);
  struct stat st {};
  // The intermediate folder is checked as well as the last one, since a helper that restricted
  // only the leaf would leave x open to others.
  for (const char* made : {"x", "x/y"}) {
    ASSERT_EQ(::stat(dir.file(made).c_str(), &st), 0) << made;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << made;
  }
  ASSERT_EQ(::stat(dir.file("x/y/f").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // 0750 differs from the 0700 the helper gives new folders, so a helper that reset existing
  // parents on the way to x/z would be caught.
  ASSERT_EQ(::chmod(dir.file("x").c_str(), 0750), 0);
  fenlow::createPrivateFolder(dir.file("x/z"));
  ASSERT_EQ(::stat(dir.file("x").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0750u);
  // Here f is a regular file, so no folder can be made beneath it.
  EXPECT_THROW(fenlow::createPrivateFolder(dir.file("x/y/f/g")), std::filesystem::filesystem_error);
}

// Programs starting together make the same folders at once: none of them may take the
// folder another one has just made for a file in the way.
TEST(PrivateFiles, FoldersMadeByManyAtOnceAllSucceed) {
  TempDir dir;
  // A fresh root per round makes the makers race for four new levels again; a clash shows only
  // when their steps happen to overlap, hence the many rounds.
  for (int round = 0; round < 40; ++round) {
    std::string path = dir.file("r");
    path.append(std::to_string(round)).append("/a/b/c");
    std::atomic<bool> go{false};
    std::vector<std::future<std::string>> makers;
    // The tasks hold path and go by reference, which works because the get() calls below wait for
    // them before the round's locals are destroyed.
    for (int i = 0; i < 6; ++i)
      makers.push_back(std::async(std::launch::async, [&] {
        while (!go) std::this_thread::yield();
        // The exception is turned into its message so that a failure shows the cause next to the
        // round number; empty text means success.
        try {
          fenlow::createPrivateFolder(path);
          return std::string();
        } catch (const std::exception& e) {
          return std::string(e.what());
        }
      }));
    // The makers spin until this is set, so they start close together instead of one after another
    // as their threads come up.
    go = true;
    for (auto& maker : makers) EXPECT_EQ(maker.get(), "") << "round " << round;
    EXPECT_TRUE(std::filesystem::is_directory(path));
  }
}

TEST(FenlowDb, FirstStatementCreatesFolderAndFileForTheUserOnly) {
  TempDir dir;
  const std::string path = dir.file("base/sql/kaplet_db.sql");
  FenlowDb db(path);
  EXPECT_TRUE(db.customSelect("SELECT 1").get().size() == 1);
  EXPECT_EQ(db.state(), FenlowDb::State::open);
  struct stat st {};
  ASSERT_EQ(::stat(dir.file("base/sql").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // SQLite keeps the -wal file while the connection is open and normally deletes it at the last
  // close, so it must be looked at while db lives. Only the bits for group and others are tested.
  ASSERT_EQ(::stat((path + "-wal").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0077, 0u);
}

TEST(FenlowDb, RemovedFolderIsMadeAgainAtTheFirstStatement) {
  TempDir dir;
  fs::create_directories(dir.file("sql"));
  FenlowDb db(dir.file("sql/kaplet_db.sql"));
  // The folder existed when the object was built and goes before the first statement, so a folder
  // check made only in the constructor would not be enough.
  fs::remove_all(dir.file("sql"));
  EXPECT_NO_THROW(db.userSettingsDao().readUserSettings().get());
  EXPECT_TRUE(fs::exists(dir.file("sql/kaplet_db.sql")));
}

TEST(FenlowDb, StatementsRunInIssueOrderOnOneWorkerThread) {
  TempDir dir;
  FenlowDb db(dir.file("kaplet_db.sql"));
  db.customStatement("CREATE TABLE log (n INTEGER)").get();
  std::vector<DbFuture<void>> pending;
  std::atomic<int> threads{0};
  // Not atomic, yet free of races: the worker alone touches it until the select below has
  // returned, and that result orders the later read after the writes.
  std::thread::id workerId;
  for (int i = 0; i < 200; ++i) {
    pending.push_back(db.run([i, &workerId, &threads](Connection& c) {
      // A default-constructed id equals that of no running thread, so the first task counts 1. A
      // second worker taking turns would push the count higher.
      if (workerId != std::this_thread::get_id()) {
        workerId = std::this_thread::get_id();
        ++threads;
      }
      c.execute("INSERT INTO log (n) VALUES (?)", {std::int64_t(i)});
    }));
  }
  // No insert is waited for one by one. Since this select is issued last and runs last, its result
  // means that the 200 inserts are done, which is why they must be ready below. The order by rowid
  // is the order of insertion.
  const auto rows = db.customSelect("SELECT n FROM log ORDER BY rowid").get();
  ASSERT_EQ(rows.size(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(std::get<std::int64_t>(rows[std::size_t(i)].values()[0]), i);
  for (auto& p : pending) EXPECT_TRUE(p.isReady());
  EXPECT_EQ(threads.load(), 1);
  EXPECT_NE(workerId, std::this_thread::get_id());
}

TEST(FenlowDb, ThenCallbacksGoThroughThePoster) {
  TempDir dir;
  std::atomic<int> posted{0};
  FenlowDb db(dir.file("kaplet_db.sql"), [&](std::function<void()> f) {
    // Counted before f runs, so once a callback has fulfilled its promise the count already
    // includes it.
    ++posted;
    f();
  });
  std::promise<std::string> got;
  db.customSelect("SELECT 'x' AS v").then([&](DbResult<std::vector<SqlRow>> r) {
    got.set_value(std::get<std::string>(std::move(r).value().at(0).at("v")));
  });
  EXPECT_EQ(got.get_future().get(), "x");
  EXPECT_EQ(posted.load(), 1);
  std::promise<bool> failed;
  // A failure reaches the callback as a result whose ok() is false; nothing is thrown at the
  // caller of then.
  db.customStatement("SELECT * FROM no_such_table").then([&](DbResult<void> r) { failed.set_value(!r.ok()); });
  EXPECT_TRUE(failed.get_future().get());
}

TEST(FenlowDb, AFailingStatementLeavesTheConnectionOpen) {
  TempDir dir;
  FenlowDb db(dir.file("kaplet_db.sql"));
  // This is also the statement that opens the file. Opening succeeds and only the insert fails, so
  // the state is open and not failed.
  EXPECT_THROW(db.customStatement("INSERT INTO nowhere VALUES (1)").get(), SqliteError);
  EXPECT_EQ(db.state(), FenlowDb::State::open);
  EXPECT_EQ(db.customSelect("SELECT 2").get().size(), 1u);
}

TEST(FenlowDb, TransactionCommitsOrRollsBackAsAWhole) {
  TempDir dir;
  FenlowDb db(dir.file("kaplet_db.sql"));
  db.customStatement("CREATE TABLE t (n INTEGER NOT NULL)").get();
  db.transaction([](Connection& c) {
      c.execute("INSERT INTO t VALUES (1)");
      c.execute("INSERT INTO t VALUES (2)");
    }).get();
  // The NULL breaks the NOT NULL rule, and the error leaves through the future after the insert of
  // 3 has been undone with it.
  EXPECT_THROW(db.transaction([](Connection& c) {
                   c.execute("INSERT INTO t VALUES (3)");
                   c.execute("INSERT INTO t VALUES (NULL)");
                 }).get(),
               SqliteError);
  // Nested transactions are savepoints: the inner failure is undone, the outer work stays.
  db.transaction([](Connection& c) {
      c.execute("INSERT INTO t VALUES (4)");
      // The catch must sit inside the outer function: if the exception left that function, the
      // outer transaction would be rolled back and row 4 lost as well.
      try {
        c.transaction([&] {
          c.execute("INSERT INTO t VALUES (5)");
          throw std::runtime_error("inner");
        });
      } catch (const std::runtime_error&) {
      }
    }).get();
  // Of the rows 1 to 5, row 3 went with its failed transaction and row 5 with the savepoint,
  // leaving 1,2,4.
  const auto rows = db.customSelect("SELECT group_concat(n) AS v FROM t").get();
  EXPECT_EQ(std::get<std::string>(rows.at(0).at("v")), "1,2,4");
}

TEST(FenlowDb, BatchRunsItsQueuedWritesInOneTransaction) {
  TempDir dir;
  FenlowDb db(dir.file("kaplet_db.sql"));
  db.customStatement("CREATE TABLE t (n INTEGER NOT NULL)").get();
  db.batch([](Batch& b) {
      b.customStatement("INSERT INTO t VALUES (?)", {std::int64_t(1)});
      // Nothing queued has run while the function still queues.
      EXPECT_TRUE(b.reader().select("SELECT * FROM t").empty());
      b.customStatement("INSERT INTO t VALUES (?)", {std::int64_t(2)});
    }).get();
  // Row 3 is valid by itself but shares the transaction with the NULL after it, so the count below
  // stays at the two rows of the first batch.
  EXPECT_THROW(db.batch([](Batch& b) {
                   b.customStatement("INSERT INTO t VALUES (?)", {std::int64_t(3)});
                   b.customStatement("INSERT INTO t VALUES (?)", {nullptr});
                 }).get(),
               SqliteError);
  EXPECT_EQ(db.customSelect("SELECT n FROM t").get().size(), 2u);
}

TEST(FenlowDb, FailedOpeningIsStickyWithTheSameError) {
  TempDir dir;
  const std::string path = dir.file("kaplet_db.sql");
  fs::create_directories(path);  // a folder where the file should be
  FenlowDb db(path);
  // result() hands the error over as a value instead of throwing it, so the exception pointer can
  // be kept for the comparison below.
  std::exception_ptr first = db.customSelect("SELECT 1").result().error();
  ASSERT_TRUE(first);
  EXPECT_EQ(db.state(), FenlowDb::State::failed);
  // Even once the obstacle is gone, the opening is not tried again.
  fs::remove(path);
  std::exception_ptr second = db.userSettingsDao().readUserSettings().result().error();
  // Equal exception pointers refer to the very same exception object; a second attempt with the
  // same message would not pass.
  EXPECT_EQ(first, second);
  EXPECT_FALSE(fs::exists(path));
  db.close().get();
  EXPECT_EQ(db.state(), FenlowDb::State::closed);
}

TEST(FenlowDb, CloseLetsPendingStatementsFinishAndRefusesLaterOnes) {
  TempDir dir;
  FenlowDb db(dir.file("kaplet_db.sql"));
  // The first statement ends only once the close has been asked for, and notes whether the
  // close was already done by then; a second one waits behind it.
  std::promise<void> closeAsked;
  std::shared_future<void> asked = closeAsked.get_future().share();
  // Declared before the slow statement because its function refers to it. The worker reads it only
  // after asked.wait(), and the assignment comes before set_value(), so the two threads do not
  // collide.
  DbFuture<void> closed;
  std::atomic<bool> ran{false};
  std::atomic<bool> closedBeforeItEnded{false};
  auto slow = db.run([&](Connection&) {
    asked.wait();
    closedBeforeItEnded = closed.isReady();
    ran = true;
  });
  auto queued = db.customSelect("SELECT 1");
  closed = db.close();
  // This has to come before closed.get(): the close waits for the first statement, which in turn
  // waits for this promise, so the other order would hang.
  closeAsked.set_value();
  closed.get();
  EXPECT_TRUE(ran.load());
  EXPECT_FALSE(closedBeforeItEnded.load());
  EXPECT_NO_THROW(slow.get());
  EXPECT_EQ(queued.get().size(), 1u);
  EXPECT_EQ(db.state(), FenlowDb::State::closed);
  // The refusal has an error type of its own, so callers can tell a closed database from a failing
  // statement. Closing a second time, in contrast, succeeds.
  EXPECT_THROW(db.customSelect("SELECT 1").get(), DatabaseClosedError);
  EXPECT_NO_THROW(db.close().get());
}

namespace {

// While it lives, the files SQLite opens count the locks they are refused (SQLITE_BUSY): the
// default file system with its lock call wrapped.
class RefusedLocks {
 public:
  // Copying the default file system keeps its other calls as they are. Registering the copy as the
  // default makes it serve connections opened from now on without a file system name; those opened
  // earlier keep theirs. The counters are reset because they are static and outlive an object.
  RefusedLocks() {
    real_ = sqlite3_vfs_find(nullptr);
    vfs_ = *real_;
    vfs_.zName = "refused_locks";
    vfs_.xOpen = &open;
    refused_ = 0;
    realMethods_ = nullptr;
    sqlite3_vfs_register(&vfs_, 1);
  }
  ~RefusedLocks() {
    // The real file system becomes the default again before the wrapper is taken out. Connections
    // opened through the wrapper should be closed by then.
    sqlite3_vfs_register(real_, 1);
    sqlite3_vfs_unregister(&vfs_);
  }
  RefusedLocks(const RefusedLocks&) = delete;
  RefusedLocks& operator=(const RefusedLocks&) = delete;
  static int count() { return refused_.load(); }

 private:
  static int open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
    // The real object is passed, not the wrapper, because its functions work on their own
    // structure. The file buffer fits both, as the copied structure asks for the same size.
    const int rc = real_->xOpen(real_, name, file, flags, outFlags);
    std::lock_guard lock(mutex_);
    // The first opened file supplies the method table to wrap. A file with a different table keeps
    // its own, because lockFile can forward to only one. The mutex covers the one-time copy, since
    // files may be opened on the test thread and the worker at once.
    if (rc == SQLITE_OK && file->pMethods && (!realMethods_ || file->pMethods == realMethods_)) {
      if (!realMethods_) {
        realMethods_ = file->pMethods;
        methods_ = *realMethods_;
        methods_.xLock = &lockFile;
      }
      file->pMethods = &methods_;
    }
    return rc;
  }
  static int lockFile(sqlite3_file* file, int level) {
    const int rc = realMethods_->xLock(file, level);
    // The result is passed on unchanged, so SQLite reacts to a refused lock as it would without
    // the wrapper.
    if (rc == SQLITE_BUSY) ++refused_;
    return rc;
  }

  // SQLite calls plain C functions that get no pointer to this object, so the state has to be
  // static. For that reason only one object may live at a time.
  inline static sqlite3_vfs* real_ = nullptr;
  inline static sqlite3_vfs vfs_{};
  inline static sqlite3_io_methods methods_{};
  inline static const sqlite3_io_methods* realMethods_ = nullptr;
  inline static std::atomic<int> refused_{0};
  inline static std::mutex mutex_;
};

}  // namespace

TEST(FenlowDb, WaitsForALockThatAnotherProgramHoldsAtStartUp) {
  TempDir dir;
  const std::string path = dir.file("kaplet_db.sql");
  // Comes first so that both connections below open through the wrapper and, as locals die in
  // reverse order, are gone before it is removed.
  RefusedLocks refused;
  // Another program made the file (rollback journal) and holds an exclusive lock on it, so
  // even reading the stored version must wait.
  RawDb other(path);
  other.exec("CREATE TABLE other_tool (a INTEGER)");
  other.exec("BEGIN EXCLUSIVE");
  other.exec("INSERT INTO other_tool VALUES (1)");
  FenlowDb db(path);
  // It lets go once the opening has been refused the lock (or the opening ended without it).
  std::thread release([&] {
    // Waiting for a refusal instead of sleeping a fixed time makes sure that the two programs
    // really meet. The limit of 30000 rounds of at least 1 ms, some 30 seconds or more, ends the
    // wait if no refusal comes.
    for (int i = 0; i < 30000 && RefusedLocks::count() == 0 && db.state() != FenlowDb::State::open &&
                    db.state() != FenlowDb::State::failed;
         ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    other.exec("COMMIT");
  });
  EXPECT_NO_THROW(db.userSettingsDao().getOrCreateUserSettings().get());
  release.join();
  // Without this check the test could pass with the two never having competed for the lock.
  EXPECT_GE(RefusedLocks::count(), 1);
  EXPECT_EQ(db.customSelect("SELECT a FROM other_tool").get().size(), 1u);
}

TEST(FenlowDb, HasColumnReadsTheTableInfo) {
  TempDir dir;
  FenlowDb db(dir.file("kaplet_db.sql"));
  EXPECT_TRUE(db.hasColumn("files", "ranking").get());
  EXPECT_FALSE(db.hasColumn("files", "rank").get());
  // A table that does not exist gives false, not an error, and the quotes in its name must not
  // break the query.
  EXPECT_FALSE(db.hasColumn("no \"such\" table", "x").get());
}
