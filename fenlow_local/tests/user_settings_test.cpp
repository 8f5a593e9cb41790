// The sign-in row and the cross-process token lock.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <future>
#include <thread>

#include "fenlow/errors.h"
#include "fenlow/fenlow_db.h"
#include "fenlow/user_settings_dao.h"
#include "test_support.h"

using namespace fenlow;
using fenlow_test::RawDb;
using fenlow_test::TempDir;
namespace fs = std::filesystem;

namespace {

// Each test gets its own folder and database object. dir is declared before db because path()
// needs it during db's initialisation, and because db must be destroyed before its folder is
// removed.
class UserSettingsTest : public ::testing::Test {
 protected:
  std::string path() const { return dir.file("sql/kaplet_db.sql"); }
  UserSettingsDao& dao() { return db->userSettingsDao(); }
  std::vector<std::string> row() {
    db->customSelect("SELECT 1").get();  // everything issued before has run
    // A separate connection sees only committed data. The columns come as id, the last argument of
    // updateAuth, server URL, OpenID configuration, client, token, api_token, current_scope and
    // default_attributes; the expected lists below depend on that order.
    auto r = RawDb(path()).rows("SELECT * FROM user_settings");
    return r.empty() ? std::vector<std::string>{} : r.front();
  }

  TempDir dir;
  std::unique_ptr<FenlowDb> db = std::make_unique<FenlowDb>(path());
};

// Open file descriptors of this process that name `path`.
int openDescriptorsOf(const std::string& path) {
  // The links under /proc/self/fd hold resolved paths, so the target is resolved as well; the weak
  // form also accepts a file that does not exist yet.
  const fs::path target = fs::weakly_canonical(path);
  int n = 0;
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
    // A descriptor can vanish during the walk, so an unreadable link is skipped instead of
    // throwing.
    std::error_code ec;
    const fs::path p = fs::read_symlink(e.path(), ec);
    if (!ec && p == target) ++n;
  }
  return n;
}

// Requires both the message and the busy code, so another SQLite failure does not pass for a held
// lock. The pointer must hold an exception, as rethrowing a null one is not allowed.
bool isLockedError(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const SqliteError& s) {
    return std::string(s.what()).find("database is locked") != std::string::npos && s.isBusy();
  } catch (...) {
    return false;
  }
}

}  // namespace

// Reading alone creates nothing. The first getOrCreate stores a row equal to a default
// UserSettingsData, and the second returns that row without adding another.
TEST_F(UserSettingsTest, NewFileHasNoRowUntilGetOrCreate) {
  EXPECT_FALSE(dao().readUserSettings().get().has_value());
  const UserSettingsData first = dao().getOrCreateUserSettings().get();
  EXPECT_EQ(first, UserSettingsData{});
  EXPECT_EQ(first.id, 1);
  EXPECT_EQ(dao().getOrCreateUserSettings().get(), first);
  EXPECT_EQ(RawDb(path()).scalar("SELECT count(*) FROM user_settings"), "1");
}

TEST_F(UserSettingsTest, UpdateAuthCreatesTheRowAndClearsTheApiToken) {
  dao().updateAuth("client", R"({"issuer":"x"})", "https://kaplet.example", R"({"access_token":"a"})", std::nullopt)
      .get();
  EXPECT_EQ(row(), (std::vector<std::string>{"1", "NULL", "https://kaplet.example", R"({"issuer":"x"})", "client",
                                             R"({"access_token":"a"})", "NULL", "NULL", "NULL"}));
  {
    RawDb raw(path());
    // Fills columns that updateAuth takes no argument for, so the next call shows that api_token
    // is cleared while current_scope and default_attributes survive.
    raw.exec("UPDATE user_settings SET api_token = 'old', current_scope = 'scope', default_attributes = '{}'");
  }
  // An empty client is stored as an empty string, but a missing configuration overwrites the
  // earlier one with NULL.
  dao().updateAuth("", std::nullopt, "https://other.example", R"({"access_token":"b"})", "ada").get();
  EXPECT_EQ(row(), (std::vector<std::string>{"1", "ada", "https://other.example", "NULL", "", R"({"access_token":"b"})",
                                             "NULL", "scope", "{}"}));
  const auto read = dao().readUserSettings().get();
  ASSERT_TRUE(read);
  EXPECT_EQ(read->token, OptText(R"({"access_token":"b"})"));
  EXPECT_EQ(read->currentScope, OptText("scope"));
}

TEST_F(UserSettingsTest, UpdateTokenAndClearAuthKeepTheOtherColumns) {
  dao().updateToken("t0").get();  // no row: nothing changes, no failure
  EXPECT_TRUE(row().empty());
  dao().clearAuth().get();
  EXPECT_TRUE(row().empty());

  dao().updateAuth("client", "{}", "https://kaplet.example", "t1", "ada").get();
  dao().updateToken("t2").get();
  EXPECT_EQ(row(), (std::vector<std::string>{"1", "ada", "https://kaplet.example", "{}", "client", "t2", "NULL", "NULL",
                                             "NULL"}));
  // Set directly so that clearAuth has an API token to remove. It also clears the token and the
  // user, but keeps server URL, configuration and client for the next sign-in.
  RawDb(path()).exec("UPDATE user_settings SET api_token = 'api'");
  dao().clearAuth().get();
  EXPECT_EQ(row(), (std::vector<std::string>{"1", "NULL", "https://kaplet.example", "{}", "client", "NULL", "NULL",
                                             "NULL", "NULL"}));
}

// Whether some file under the folder holds the text anywhere in its bytes.
std::vector<std::string> filesHolding(const fs::path& folder, const std::string& text) {
  std::vector<std::string> found;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    // Reads raw bytes rather than going through SQLite, because deleted content in free pages or
    // the log is invisible to queries.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.find(text) != std::string::npos) found.push_back(e.path().filename().string());
  }
  return found;
}

// Sign-in, refreshes, sign-out: none of the tokens is left in the file, its log or its free
// space, whether the row fits one page (password sign-in) or spills into overflow pages (a
// provider's metadata document).
TEST_F(UserSettingsTest, ClearAuthLeavesNoTokenInAnyFile) {
  // Against SQLite's default page of 4096 bytes, 120 characters fit and 9000 do not.
  for (const std::size_t configSize : {std::size_t(120), std::size_t(9000)}) {
    SCOPED_TRACE(configSize);
    TempDir folder;
    const std::string file = folder.file("sql/kaplet_db.sql");
    std::vector<std::string> tokens;
    {
      FenlowDb db(file);
      auto& d = db.userSettingsDao();
      const std::string config = "{\"issuer\":\"" + std::string(configSize, 'm') + "\"}";
      // Records two searchable strings per call and returns them as one token document. For i = 0
      // they are "access-0-" with forty a and "refresh-0-" with forty k; the number keeps every
      // string distinct.
      auto token = [&](int i) {
        tokens.push_back("access-" + std::to_string(i) + "-" + std::string(40, char('a' + i)));
        tokens.push_back("refresh-" + std::to_string(i) + "-" + std::string(40, char('k' + i)));
        return R"({"access_token":")" + tokens[tokens.size() - 2] + R"(","refresh_token":")" + tokens.back() +
               R"(","expires_at":1700000000.0})";
      };
      d.updateAuth("", config, "https://kaplet.example", token(0), std::nullopt).get();
      d.updateAuth("", config, "https://kaplet.example", token(1), "alice").get();
      for (int i = 2; i < 6; ++i) d.updateToken(token(i)).get();
      // Other work of the program goes on in the same file meanwhile.
      db.customStatement("CREATE TABLE IF NOT EXISTS scratch(x)").get();
      db.customStatement("INSERT INTO scratch VALUES (randomblob(3000))").get();
      // All twelve strings, replaced ones included, must still be on disk here; otherwise finding
      // none after clearAuth would prove nothing.
      for (const auto& t : tokens) ASSERT_FALSE(filesHolding(folder.path(), t).empty()) << t;

      d.clearAuth().get();
      // The database is still open, so the traces must be gone once clearAuth completes, not only
      // after closing.
      for (const auto& t : tokens) EXPECT_EQ(filesHolding(folder.path(), t), std::vector<std::string>{}) << t;
      const auto kept = d.readUserSettings().get();
      ASSERT_TRUE(kept);
      EXPECT_FALSE(kept->token);
      EXPECT_EQ(kept->openIdConfig, OptText(config));
      EXPECT_EQ(kept->serverUrl, OptText("https://kaplet.example"));
      db.close().get();
    }
    // The file still opens and reads as before for the other programs.
    EXPECT_EQ(RawDb(file).scalar("SELECT server_url FROM user_settings"), "https://kaplet.example");
  }
}

TEST_F(UserSettingsTest, LockFileLiesBesideTheDatabase) {
  EXPECT_EQ(dao().lockDbPath(), dir.file("sql/token_lock.db"));
  // Nothing has used the database yet, so the folder for the lock file is made by hand.
  fs::create_directories(dir.file("sql"));
  EXPECT_FALSE(fs::exists(dao().lockDbPath()));
  EXPECT_EQ(dao().acquireLock([] { return 7; }), 7);
  ASSERT_TRUE(fs::exists(dao().lockDbPath()));
  struct stat st {};
  ASSERT_EQ(::stat(dao().lockDbPath().c_str(), &st), 0);
  // The mask drops the file type bits; what remains is read and write for the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(RawDb(dao().lockDbPath()).scalar("SELECT count(*) FROM sqlite_master"), "0");  // holds no data
  EXPECT_EQ(openDescriptorsOf(dao().lockDbPath()), 0);
  // The lock uses no database connection: the database file is still untouched.
  EXPECT_FALSE(fs::exists(path()));
}

// The action must not run when the lock is held, and the refusal must come at once rather than
// after a wait.
TEST_F(UserSettingsTest, BusyLockFailsAtOnceWithoutRunningTheAction) {
  fs::create_directories(dir.file("sql"));
  RawDb holder(dao().lockDbPath());
  // IMMEDIATE takes the write lock right away; a plain BEGIN would take none until the first
  // statement needs it.
  holder.exec("BEGIN IMMEDIATE");
  bool ran = false;
  // The holder lets go once the attempt has ended, or after a while: a lock that waited for
  // it would then get it and run the action.
  std::promise<void> attempted;
  std::thread release([&holder, done = attempted.get_future()] {
    done.wait_for(std::chrono::seconds(20));
    holder.exec("ROLLBACK");
  });
  std::exception_ptr error;
  try {
    dao().acquireLock([&] { ran = true; });
  } catch (...) {
    error = std::current_exception();
  }
  // Must come before join, or the thread would sit out its 20 seconds.
  attempted.set_value();
  release.join();
  EXPECT_TRUE(isLockedError(error));
  EXPECT_FALSE(ran);
  EXPECT_NO_THROW(dao().acquireLock([&] { ran = true; }));
  EXPECT_TRUE(ran);
}

TEST_F(UserSettingsTest, ABusyLockLeavesNoConnectionOpen) {
  fs::create_directories(dir.file("sql"));
  {
    RawDb holder(dao().lockDbPath());
    holder.exec("BEGIN IMMEDIATE");
    // Several attempts, so that a connection left behind by any of them shows in the count below.
    // The inner scope closes the holder first, as its own descriptor would be counted too.
    for (int i = 0; i < 3; ++i) EXPECT_THROW(dao().takeLock(), SqliteError);
  }
  // Had a refused attempt kept its connection, its descriptor would still be open.
  EXPECT_EQ(openDescriptorsOf(dao().lockDbPath()), 0);
}

TEST_F(UserSettingsTest, TheLockIsHeldWhileTheActionRuns) {
  fs::create_directories(dir.file("sql"));
  dao().acquireLock([&] {
    RawDb other(dao().lockDbPath());
    std::string msg;
    EXPECT_FALSE(other.tryExec("BEGIN IMMEDIATE", &msg));
    EXPECT_EQ(msg, "database is locked");
    // A second call in this process is busy as well.
    EXPECT_THROW(dao().acquireLock([] {}), SqliteError);
  });
  RawDb after(dao().lockDbPath());
  EXPECT_TRUE(after.tryExec("BEGIN IMMEDIATE"));
  after.exec("ROLLBACK");
}

TEST_F(UserSettingsTest, AFailingActionRollsBackAndPassesItsOwnFailureOn) {
  fs::create_directories(dir.file("sql"));
  // A type local to this test shows that the action's exception arrives unchanged, not wrapped in
  // another.
  struct RefreshFailed : std::runtime_error {
    using std::runtime_error::runtime_error;
  };
  // The return type is spelled out because a lambda that only throws would otherwise return void.
  EXPECT_THROW(dao().acquireLock([]() -> int { throw RefreshFailed("refresh failed"); }), RefreshFailed);
  EXPECT_EQ(openDescriptorsOf(dao().lockDbPath()), 0);
  EXPECT_EQ(dao().acquireLock([] { return std::string("next"); }), "next");
}

TEST_F(UserSettingsTest, AsyncLockIsHeldUntilFinishIsCalled) {
  fs::create_directories(dir.file("sql"));
  UserSettingsDao::LockFinish finish;
  std::vector<std::exception_ptr> done;
  // The action receives finish and may keep it beyond this call; the second callback gets the
  // outcome, a null pointer meaning success.
  dao().acquireLockAsync([&](UserSettingsDao::LockFinish f) { finish = std::move(f); },
                         [&](std::exception_ptr e) { done.push_back(e); });
  // The action has already run when acquireLockAsync returns.
  ASSERT_TRUE(finish);
  EXPECT_TRUE(done.empty());
  // While the action is outstanding, another taker is refused at once.
  std::exception_ptr busy;
  // A refusal reaches the outcome callback and is not thrown.
  dao().acquireLockAsync([](UserSettingsDao::LockFinish) { ADD_FAILURE() << "ran"; },
                         [&](std::exception_ptr e) { busy = e; });
  EXPECT_TRUE(isLockedError(busy));
  finish(nullptr);
  finish(nullptr);  // a second call does nothing
  ASSERT_EQ(done.size(), 1u);
  EXPECT_FALSE(done[0]);
  EXPECT_EQ(openDescriptorsOf(dao().lockDbPath()), 0);

  // A failed action rolls back and reports its own failure; dropping finish releases.
  dao().acquireLockAsync([](UserSettingsDao::LockFinish f) { f(std::make_exception_ptr(std::runtime_error("x"))); },
                         [&](std::exception_ptr e) { done.push_back(e); });
  ASSERT_EQ(done.size(), 2u);
  EXPECT_TRUE(done[1]);
  // finish is destroyed uncalled: the lock is released, but the outcome callback stays silent, so
  // the count remains 2.
  dao().acquireLockAsync([](UserSettingsDao::LockFinish) {}, [&](std::exception_ptr e) { done.push_back(e); });
  EXPECT_EQ(done.size(), 2u);
  EXPECT_EQ(openDescriptorsOf(dao().lockDbPath()), 0);
  EXPECT_NO_THROW(dao().takeLock().commit());
}

TEST_F(UserSettingsTest, AnotherProcessHoldingTheLockMakesItBusy) {
  fs::create_directories(dir.file("sql"));
  const std::string release = dir.file("release");
  // isolation_level=None leaves transactions to the explicit BEGIN and ROLLBACK. The flush is
  // needed because output to a pipe is buffered, and the deadline ends the script even if the
  // release file never appears.
  const std::string script =
      "import sqlite3, sys, os, time\n"
      "c = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
      "c.execute('BEGIN IMMEDIATE')\n"
      "print('ready', flush=True)\n"
      "deadline = time.time() + 20\n"
      "while not os.path.exists(sys.argv[2]) and time.time() < deadline:\n"
      "    time.sleep(0.02)\n"
      "c.execute('ROLLBACK')\n";
  const std::string scriptPath = dir.file("hold_lock.py");
  {
    std::FILE* f = std::fopen(scriptPath.c_str(), "w");
    ASSERT_TRUE(f);
    std::fputs(script.c_str(), f);
    std::fclose(f);
  }
  const std::string cmd =
      std::string(VARDELO_PYTHON) + " '" + scriptPath + "' '" + dao().lockDbPath() + "' '" + release + "'";
  std::FILE* proc = ::popen(cmd.c_str(), "r");
  ASSERT_TRUE(proc);
  char line[64] = {};
  // Blocks until the script reports ready, so the other process surely holds the lock before the
  // attempt below.
  ASSERT_TRUE(std::fgets(line, sizeof line, proc));
  EXPECT_STREQ(line, "ready\n");

  bool ran = false;
  try {
    dao().acquireLock([&] { ran = true; });
    ADD_FAILURE() << "lock taken while another process holds it";
  } catch (const SqliteError& e) {
    EXPECT_STREQ(e.what(), "database is locked");
  }
  EXPECT_FALSE(ran);

  { std::FILE* f = std::fopen(release.c_str(), "w"); std::fclose(f); }
  // pclose waits for the script to exit, so its ROLLBACK is done before the lock is tried again;
  // status 0 shows that it ran without an error.
  EXPECT_EQ(::pclose(proc), 0);
  EXPECT_NO_THROW(dao().acquireLock([&] { ran = true; }));
  EXPECT_TRUE(ran);
}
