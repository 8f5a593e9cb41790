/*
 * Checks how a launch treats settings kept by an older store, and how the two stores involved
 * behave by themselves. The launch tests put a file or folder in place, run launch() from the
 * fixture, then compare the settings on disk, the log, the routes and the screen's view. The order
 * matters: the files must be complete before launch(), since the launch acts on what it finds
 * then. The remaining tests need no launch: they give the path lookup a made-up environment, and
 * open the older and the current store on files in a temporary folder.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "launch_test_support.h"
#include "platform/legacy_settings_store.h"
#include "settings/settings_manager.h"
#include "settings/settings_store.h"

namespace vardelo::testing {
namespace {

TEST_F(LaunchTest, OlderSettingsAreMigratedOnceUnderTheirOwnKeys) {
    writeLegacy(R"({"server_name":"Tessmoor","themeMode":false,"oidc_provider_name":"Loopback ID",
                    "accessToken":"old-secret","sync_agents":"[]"})");
    auto screen = launch();
    QJsonObject after = settingsOnDisk();
    EXPECT_EQ(after.value(SettingsManager::kMigrationCompleted), QJsonValue(true));
    EXPECT_EQ(after.value(SettingsManager::kServerName), QJsonValue("Tessmoor"));
    EXPECT_EQ(after.value(SettingsManager::kThemeMode), QJsonValue(false));
    EXPECT_EQ(after.value(SettingsManager::kSyncAgents), QJsonValue("[]"));
    EXPECT_FALSE(after.contains("accessToken"));  // migrated, then removed with the other token keys
    EXPECT_EQ(SettingsManager::getOidcProviderName(), "Loopback ID");
    EXPECT_EQ(navigator_.routes.last(), kRouteLogin);

    // A later choice is not overwritten by a second launch: the marker survives the
    // restricted store's writes.
    SettingsManager::setServerName("Loopback Development");
    SettingsManager::setIsDarkMode(true);
    ASSERT_EQ(settingsOnDisk().value(SettingsManager::kMigrationCompleted), QJsonValue(true));
    navigator_.routes.clear();
    auto again = launch();
    EXPECT_EQ(SettingsManager::getServerName(), "Loopback Development");
    EXPECT_TRUE(SettingsManager::getIsDarkMode());
}

TEST_F(LaunchTest, ACorruptOlderSettingsFileIsDeletedAndTheLaunchGoesOn) {
    // The name can still be made out in the broken text, so the later check that no server name
    // was stored shows that nothing is salvaged from a file that fails to parse.
    writeLegacy("{ not json, \"server_name\": \"Tessmoor\"");
    auto screen = launch();
    EXPECT_FALSE(QFile::exists(legacyFile()));
    EXPECT_EQ(log_.count("Error initializing shared preferences: "), 1);
    const QStringList warnings = log_.messages(applog::Level::warning);
    EXPECT_TRUE(std::any_of(warnings.begin(), warnings.end(),
                            [&](const QString& w) { return w.contains("deleted") && w.contains(legacyFile()); }))
        << warnings.join("\n").toStdString();
    // Its values are given up; the marker is set so that nothing is tried again.
    EXPECT_FALSE(settingsOnDisk().contains(SettingsManager::kServerName));
    EXPECT_EQ(settingsOnDisk().value(SettingsManager::kMigrationCompleted), QJsonValue(true));
    // With no server name carried over, the launch asks for a server; the first test, whose file
    // yields "Tessmoor", ends on the login route instead.
    EXPECT_EQ(navigator_.routes, QStringList({kRouteServerSelection}));
    EXPECT_EQ(screen->view(), LaunchScreen::View::progress);
}

TEST_F(LaunchTest, AnOlderStoreThatStaysUnreadableEndsOnTheErrorView) {
    // A folder that holds something cannot be read as the file nor deleted.
    QDir().mkpath(legacyFile() + "/inner");
    auto screen = launch();
    EXPECT_EQ(screen->view(), LaunchScreen::View::error);
    EXPECT_EQ(log_.count("Error initializing shared preferences: "), 1);
    EXPECT_TRUE(log_.contains("Could not delete the older settings file " + legacyFile()));
    EXPECT_EQ(log_.count("Error while initializing Vardelo: "), 1);
    // Nothing stored has changed.
    EXPECT_FALSE(QFile::exists(settingsFile()));
    EXPECT_FALSE(QFile::exists(prefsFile()));
    EXPECT_TRUE(navigator_.routes.isEmpty());
}

TEST_F(LaunchTest, ADamagedCurrentSettingsFileShowsTheErrorView) {
    // QFile creates a missing file but not its missing parent folders, so without this the open
    // below could fail.
    QDir().mkpath(QFileInfo(settingsFile()).absolutePath());
    {
        // The inner scope closes the file, which flushes the buffered bytes to disk before
        // launch() reads it.
        QFile f(settingsFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("{ damaged");
    }
    auto screen = launch();
    EXPECT_EQ(screen->view(), LaunchScreen::View::error);
    EXPECT_EQ(readFile(settingsFile()), "{ damaged");  // kept for the user to mend
}

TEST(LegacySettingsLocation, FollowsTheRoamingFolderElseTheConfigHome) {
    // Builds a lookup that owns its copy of the map, so it stays valid after this call returns. A
    // name missing from the map gives nullopt, while a name mapped to "" gives an empty string,
    // which lets the cases below tell unset from empty.
    const auto env = [](std::map<std::string, QString> values) {
        return [values](const char* name) -> std::optional<QString> {
            auto it = values.find(name);
            if (it == values.end()) return std::nullopt;
            return it->second;
        };
    };
    // APPDATA wins even though HOME is set too.
    EXPECT_EQ(platform::legacySettingsFilePath(env({{"APPDATA", "C:/Users/u/AppData/Roaming"}, {"HOME", "/h"}})),
              "C:/Users/u/AppData/Roaming/example.halvane/Vardelo/legacy_settings.json");
    // An empty APPDATA counts as unset: the lookup moves on to XDG_CONFIG_HOME and yields a path
    // under /cfg, not one starting at the root.
    EXPECT_EQ(platform::legacySettingsFolder(env({{"APPDATA", ""}, {"XDG_CONFIG_HOME", "/cfg"}})),
              "/cfg/example.halvane/Vardelo");
    EXPECT_EQ(platform::legacySettingsFolder(env({{"HOME", "/home/u"}})), "/home/u/.config/example.halvane/Vardelo");
    // Without HOME the same home folder as the current settings store, never the root folder.
    EXPECT_EQ(platform::legacySettingsFolder(env({})), QDir::homePath() + "/.config/example.halvane/Vardelo");
}

TEST(LegacySettingsFile, ReadsEveryValueAndRefusesWhatIsNoObject) {
    QTemporaryDir dir;
    const QString path = dir.path() + "/legacy_settings.json";
    EXPECT_TRUE(platform::LegacySettingsStore::open(path).values().isEmpty());  // missing: empty
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(R"({"a":1,"b":[true,"x"],"c":null})");
    f.close();
    const QJsonObject values = platform::LegacySettingsStore::open(path).values();
    // QJsonObject returns its keys sorted, and "c" is listed although its value is null: a null
    // entry is kept, not treated as missing.
    EXPECT_EQ(values.keys(), QStringList({"a", "b", "c"}));
    EXPECT_EQ(values.value("a").toInt(), 1);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Valid JSON, but an array at the top level, so parsing alone is not enough for the file to be
    // accepted.
    f.write("[1,2]");
    f.close();
    EXPECT_THROW(platform::LegacySettingsStore::open(path), platform::LegacySettingsError);
}

TEST(SettingsStoreKeys, TheRestrictedStoreKeepsOnlyItsKeptKeysAndTheOpenOneKeepsAll) {
    QTemporaryDir dir;
    const QString path = dir.path() + "/s.json";
    {
        KeyValueSettingsStore any(path);
        any.setValues({{"migrationCompleted", true}, {"stray", "x"}, {"server_name", "S"}, {"count", 3}});
        EXPECT_TRUE(any.contains("stray"));
        any.remove("count");
    }
    {
        // A second store on the same path proves that the writes and the removal of "count"
        // reached the file, not just the first store's memory.
        KeyValueSettingsStore any(path);
        EXPECT_EQ(any.values().keys(), QStringList({"migrationCompleted", "server_name", "stray"}));
    }
    // The first list names the keys this store works with, the second those it preserves in the
    // file but refuses to be asked about. After the one write below, "server_name" has gone from
    // "S" to "T", "migrationCompleted" is still true and "stray", in neither list, is gone.
    KeyValueSettingsStore restricted(path, {"server_name"}, {"migrationCompleted"});
    EXPECT_THROW(restricted.contains("migrationCompleted"), std::invalid_argument);
    restricted.setString("server_name", "T");
    // Read through an unrestricted store, because the restricted one throws when asked about the
    // marker.
    const QJsonObject after = KeyValueSettingsStore(path).values();
    EXPECT_EQ(after.value("server_name"), QJsonValue("T"));
    EXPECT_EQ(after.value("migrationCompleted"), QJsonValue(true));
    EXPECT_FALSE(after.contains("stray"));
}

}  // namespace
}  // namespace vardelo::testing
