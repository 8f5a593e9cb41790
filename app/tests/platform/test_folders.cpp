/*
 * Checks how the per-user data folder is worked out from environment variables and when its
 * folders come into being. Most tests hand Folders a fake lookup, built from a map or a lambda,
 * and let it create things below a temporary directory, so the real environment plays no part. The
 * last test uses the process-wide getters instead and relies on the test program having pointed
 * them below testRoot()/local before it runs.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <filesystem>
#include <map>

#include "platform/folders.h"
#include "test_support.h"

using namespace vardelo;

namespace {

// The lambda holds its own copy of the map, so the lookup outlives the argument. A missing name
// gives nullopt and a name mapped to "" gives an empty string, which keeps unset and empty apart.
platform::EnvLookup envOf(std::map<std::string, QString> values) {
    return [values](const char* name) -> std::optional<QString> {
        auto it = values.find(name);
        if (it == values.end()) return std::nullopt;
        return it->second;
    };
}

// Keeps only the permission bits. A failed stat gives 0, so a missing folder fails a comparison
// with 0700.
unsigned modeOf(const QString& path) {
    struct stat st {};
    if (::stat(path.toLocal8Bit().constData(), &st) != 0) return 0;
    return st.st_mode & 0777;
}

}  // namespace

TEST(Folders, BaseFolderFromTheEnvironment) {
    struct Case {
        std::map<std::string, QString> env;
        QString base;
    };
    // LOCALAPPDATA wins over USERPROFILE, and XDG_DATA_HOME over HOME. From USERPROFILE the path
    // first gains \AppData\Local, and the program's own part is then joined with forward slashes,
    // hence the mixed separators.
    const std::vector<Case> cases = {
        {{{"LOCALAPPDATA", "/la"}, {"USERPROFILE", "C:\\Users\\u"}}, "/la/halvane/kaplet"},
        {{{"LOCALAPPDATA", "C:\\Users\\u\\AppData\\Local"}},
         "C:\\Users\\u\\AppData\\Local/halvane/kaplet"},
        {{{"USERPROFILE", "C:\\Users\\u"}}, "C:\\Users\\u\\AppData\\Local/halvane/kaplet"},
        {{{"XDG_DATA_HOME", "/xdg"}, {"HOME", "/h"}}, "/xdg/halvane/kaplet"},
        {{{"HOME", "/h"}}, "/h/.local/share/halvane/kaplet"},
        {{{"XDG_DATA_HOME", ""}, {"HOME", "/h"}}, "/h/.local/share/halvane/kaplet"},
        // An empty value counts as unset, as for the other variables.
        {{{"LOCALAPPDATA", ""}, {"HOME", "/h"}}, "/h/.local/share/halvane/kaplet"},
        {{{"LOCALAPPDATA", ""}, {"USERPROFILE", "C:\\Users\\u"}}, "C:\\Users\\u\\AppData\\Local/halvane/kaplet"},
        {{{"USERPROFILE", ""}, {"HOME", "/h"}}, "/h/.local/share/halvane/kaplet"},
        {{{"LOCALAPPDATA", ""}, {"USERPROFILE", ""}, {"XDG_DATA_HOME", "/xdg"}}, "/xdg/halvane/kaplet"},
    };
    for (const auto& c : cases) EXPECT_EQ(Folders::basePathFor(envOf(c.env)), c.base);
}

TEST(Folders, SubFoldersAreCreatedOnUseAndReadableByTheUserOnly) {
    QTemporaryDir tmp;
    Folders folders(envOf({{"LOCALAPPDATA", tmp.path() + "/Local"}}));
    const QString base = tmp.path() + "/Local/halvane/kaplet";
    // Constructing Folders must leave the disk alone; the first basePath() call makes the folder.
    EXPECT_FALSE(QDir(base).exists());
    EXPECT_EQ(folders.basePath(), base);
    EXPECT_TRUE(QDir(base).exists());
    for (const char* name : {"sql", "data", "logs", "thumbnails", "user_data", "nosql", "data_temp"}) {
        const QString path = folders.customPath(name);
        EXPECT_EQ(path, base + "/" + name);
        EXPECT_TRUE(QDir(path).exists()) << name;
        EXPECT_EQ(modeOf(path), 0700u) << name;
    }
    EXPECT_EQ(modeOf(base), 0700u);
    // The folder between the existing parent and the base is new as well, so it has to be as
    // private as the leaf.
    EXPECT_EQ(modeOf(tmp.path() + "/Local/halvane"), 0700u);
}

TEST(Folders, ADeletedFolderIsCreatedAgainAndTheBaseIsKept) {
    QTemporaryDir tmp;
    QString local = tmp.path() + "/first";
    Folders folders([&local](const char* name) -> std::optional<QString> {
        if (std::string(name) == "LOCALAPPDATA") return local;
        return std::nullopt;
    });
    const QString logs = folders.customPath("logs");
    ASSERT_TRUE(QDir(logs).removeRecursively());
    local = tmp.path() + "/second";  // read once, at the first call
    EXPECT_EQ(folders.customPath("logs"), logs);
    EXPECT_TRUE(QDir(logs).exists());
    // With the whole first tree gone and the lookup now answering "second", the next call still
    // has to rebuild every level under "first".
    ASSERT_TRUE(QDir(tmp.path() + "/first").removeRecursively());
    EXPECT_EQ(folders.customPath("sql"), tmp.path() + "/first/halvane/kaplet/sql");
    EXPECT_TRUE(QDir(tmp.path() + "/first/halvane/kaplet/sql").exists());
}

TEST(Folders, PathOfNamesTheSubFolderAndCreatesNothing) {
    QTemporaryDir tmp;
    Folders folders(envOf({{"LOCALAPPDATA", tmp.path()}}));
    EXPECT_EQ(folders.pathOf("sql"), tmp.path() + "/halvane/kaplet/sql");
    EXPECT_FALSE(QDir(tmp.path() + "/halvane").exists());
    // Repeats the check once the base exists, since only then could pathOf make the sub folder
    // without its parents.
    folders.basePath();
    EXPECT_EQ(folders.pathOf("sql"), tmp.path() + "/halvane/kaplet/sql");
    EXPECT_FALSE(QDir(tmp.path() + "/halvane/kaplet/sql").exists());
}

TEST(Folders, AFileInTheWayIsAFileSystemError) {
    QTemporaryDir tmp;
    Folders folders(envOf({{"LOCALAPPDATA", tmp.path()}}));
    // Creates the parent first, otherwise the blocking file could not be opened.
    folders.basePath();
    QFile blocker(tmp.path() + "/halvane/kaplet/logs");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_THROW(folders.customPath("logs"), std::filesystem::filesystem_error);
}

TEST(Folders, ProcessFoldersFollowLocalAppData) {
    const QString base = vardelo::testing::testRoot() + "/local/halvane/kaplet";
    EXPECT_EQ(getSqlDir(), base + "/sql");
    EXPECT_EQ(getDataDir(), base + "/data");
    EXPECT_EQ(getLogDir(), base + "/logs");
    EXPECT_EQ(getLogDirAsDir().path(), base + "/logs");
    EXPECT_EQ(getThumbnailCacheDir(), base + "/thumbnails");
    EXPECT_EQ(getUserDataDir(), base + "/user_data");
    EXPECT_EQ(getNoSqlDir(), base + "/nosql");
    EXPECT_EQ(getDataTempDir(), base + "/data_temp");
}
