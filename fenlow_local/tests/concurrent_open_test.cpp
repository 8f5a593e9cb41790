// Several programs opening one new database file at the same moment: every opening succeeds
// and the file ends up as one opener alone makes it.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fenlow/errors.h"
#include "fenlow/fenlow_db.h"
#include "test_support.h"

using namespace fenlow;
using fenlow_test::RawDb;
using fenlow_test::TempDir;

namespace {

// Opens the file and runs one statement; 0 on success, 1 with the error on stderr.
int openOnce(const std::string& path) {
  try {
    FenlowDb db(path);
    auto r = db.customSelect("SELECT COUNT(*) FROM \"datasets\"").result();
    r.value();
    return 0;
  } catch (const SqliteError& e) {
    std::fprintf(stderr, "opening failed: %s (%d/%d) in %s\n", e.what(), e.code(), e.extendedCode(), e.sql().c_str());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "opening failed: %s\n", e.what());
    return 1;
  } catch (...) {
    return 1;
  }
}

// Everything the opening leaves in the file that a second opener could double or miss.
std::string schemaOf(const std::string& path) {
  RawDb raw(path);
  std::string out;
  for (const auto& row : raw.rows("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name"))
    out += row[0] + "|" + row[1] + "|" + row[2] + "|" + row[3] + "\n";
  out += "version " + raw.scalar("PRAGMA user_version") + "\n";
  out += "alembic " + raw.scalar("SELECT COUNT(*) || ':' || MAX(version_num) FROM alembic_version") + "\n";
  out += "journal " + raw.scalar("PRAGMA journal_mode") + "\n";
  return out;
}

}  // namespace

TEST(ConcurrentOpening, FourProgramsOpeningOneNewFileAllSucceedWithTheSchemaOfOne) {
  TempDir dir;
  const std::string single = dir.file("single/kaplet_db.sql");
  ASSERT_EQ(openOnce(single), 0);
  const std::string expected = schemaOf(single);
  ASSERT_NE(expected.find("datasets_fts"), std::string::npos);

  constexpr int kRounds = 15;
  constexpr int kPrograms = 4;
  int failures = 0;
  for (int round = 0; round < kRounds; ++round) {
    const std::string path = dir.file("round" + std::to_string(round) + "/kaplet_db.sql");
    // The children wait on the pipe and all start when the parent closes it.
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < kPrograms; ++i) {
      const pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        ::close(gate[1]);
        char byte;
        (void)::read(gate[0], &byte, 1);
        ::close(gate[0]);
        std::fflush(stdout);
        ::_exit(openOnce(path));
      }
      children.push_back(pid);
    }
    ::close(gate[0]);
    ::close(gate[1]);
    for (const pid_t child : children) {
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failures;
    }
    EXPECT_EQ(schemaOf(path), expected) << "round " << round;
    // The file stays usable for the next program, too.
    EXPECT_EQ(openOnce(path), 0) << "round " << round;
  }
  EXPECT_EQ(failures, 0) << "of " << kRounds * kPrograms << " openings";
}
