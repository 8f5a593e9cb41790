/*
 * Checks the settings that SettingsManager keeps in a JSON file and the theme and sync agent
 * objects that start from them. The fixture points XDG_CONFIG_HOME at a temporary folder of its
 * own, so a test begins without a settings file. SettingsManager is static state shared by the
 * whole process, hence the reset around every fixture test. A restart is played by
 * resetForTesting() followed by init(), after which the getters have to answer from what reached
 * the disk. One plain test compares the built theme colours for dark and light.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "settings/settings_manager.h"
#include "settings/settings_store.h"
#include "settings/theme_notifier.h"
#include "sync/active_sync_agent_notifier.h"
#include "test_support.h"
#include "startup/session_wiring.h"
#include "startup/shell_objects.h"
#include "test_program.h"

using namespace vardelo;
using vardelo::testing::readFile;

namespace {

class SettingsTest : public ::testing::Test {
protected:
    // Stops short of init() on purpose: some tests look at the state before it, others first put a
    // prepared file in place for it to read.
    void SetUp() override {
        vardelo::testing::ensureApp();
        SettingsManager::resetForTesting();
        vardelo::testing::setEnv("XDG_CONFIG_HOME", tmp.path());
    }
    // Runs while tmp still exists, since gtest destroys the fixture and its members after
    // TearDown.
    void TearDown() override { SettingsManager::resetForTesting(); }
    // The parent folders do not exist at the start, so a test that writes this file by hand has to
    // call mkpath first.
    QString file() const { return tmp.path() + "/halvane/vardelo/settings.json"; }
    QTemporaryDir tmp;
};

TEST_F(SettingsTest, TheStoreAcceptsExactlyTheFiveKeys) {
    EXPECT_EQ(SettingsManager::allowList(),
              QStringList({"themeMode", "server_name", "oidc_provider_name", "sync_agents",
                           "active_sync_agent_id"}));
    KeyValueSettingsStore store(tmp.path() + "/s.json", SettingsManager::allowList());
    // A key outside the list is refused when reading too, instead of being answered as absent.
    EXPECT_THROW(store.getString("token"), std::invalid_argument);
    EXPECT_THROW(store.setString("access_token", "secret"), std::invalid_argument);
    EXPECT_THROW(store.setBool("themeMode2", true), std::invalid_argument);
    EXPECT_THROW(store.remove("other"), std::invalid_argument);
    // Neither constructing the store nor the refused calls may leave a file behind.
    EXPECT_FALSE(QFile::exists(tmp.path() + "/s.json"));
    store.setString("server_name", "Main");
    EXPECT_EQ(store.getString("server_name"), "Main");
}

TEST_F(SettingsTest, UnknownKeysInTheFileAreIgnored) {
    QDir().mkpath(tmp.path() + "/halvane/vardelo");
    QFile f(file());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // themeMode holds text where a flag is expected, and stray is not on the list; neither may
    // make init() fail.
    f.write(R"({"server_name":"S","stray":"x","themeMode":"not a flag"})");
    f.close();
    SettingsManager::init();
    EXPECT_EQ(SettingsManager::getServerName(), "S");
    EXPECT_TRUE(SettingsManager::getIsDarkMode());  // a wrongly typed value counts as absent
    // This setter makes the manager write the file again, and that output holds known keys, so
    // stray disappears from the disk.
    SettingsManager::setOidcProviderName("P");
    EXPECT_FALSE(readFile(file()).contains("stray"));
}

TEST_F(SettingsTest, BeforeInitGettersAnswerDefaultsAndSettersDoNothing) {
    EXPECT_FALSE(SettingsManager::isInitialized());
    EXPECT_TRUE(SettingsManager::getIsDarkMode());
    EXPECT_EQ(SettingsManager::getServerName(), std::nullopt);
    EXPECT_EQ(SettingsManager::getActiveSyncAgentId(), "local");
    EXPECT_EQ(SettingsManager::getSyncAgents(),
              std::vector<sync_client::SyncAgentConfig>{sync_client::SyncAgentConfig::builtinAgent()});
    // Covers the setters that write at once as well as the removal that writes later; without
    // init() none of them may create the file.
    SettingsManager::setServerName("ignored");
    SettingsManager::setIsDarkMode(false);
    SettingsManager::setSyncAgents({sync_client::SyncAgentConfig("a", "A", "http://a.example:10410/")});
    SettingsManager::setActiveSyncAgentId("a");
    SettingsManager::removeServerInfo();
    EXPECT_FALSE(QFile::exists(file()));
    // Shows that the ignored name was not kept in memory to surface once init() has run.
    SettingsManager::init();
    EXPECT_EQ(SettingsManager::getServerName(), std::nullopt);
}

TEST_F(SettingsTest, FreshInstallationThenValuesSurviveARestart) {
    SettingsManager::init();
    EXPECT_TRUE(SettingsManager::getIsDarkMode());
    EXPECT_EQ(SettingsManager::getServerName(), std::nullopt);
    EXPECT_EQ(SettingsManager::getOidcProviderName(), std::nullopt);
    EXPECT_EQ(SettingsManager::getSyncAgents(),
              std::vector<sync_client::SyncAgentConfig>{sync_client::SyncAgentConfig::builtinAgent()});
    EXPECT_EQ(SettingsManager::getActiveSyncAgentId(), "local");
    // The third agent's host contains colons and brackets, so the comparison after the restart
    // also covers a URL that careless splitting would break.
    const std::vector<sync_client::SyncAgentConfig> agents = {
        sync_client::SyncAgentConfig::builtinAgent(),
        sync_client::SyncAgentConfig("lab", "Lab agent", "http://lab.example:10410/"),
        sync_client::SyncAgentConfig("remote", "Remote", "http://[::1]:10411/")};
    SettingsManager::setServerName("Kaplet Main");
    SettingsManager::setOidcProviderName("campus");
    SettingsManager::setIsDarkMode(false);
    SettingsManager::setSyncAgents(agents);
    SettingsManager::setActiveSyncAgentId("remote");

    // Drops the values held in memory; without this step the getters below would prove nothing
    // about the file.
    SettingsManager::resetForTesting();
    SettingsManager::init();
    EXPECT_EQ(SettingsManager::getServerName(), "Kaplet Main");
    EXPECT_EQ(SettingsManager::getOidcProviderName(), "campus");
    EXPECT_FALSE(SettingsManager::getIsDarkMode());
    EXPECT_EQ(SettingsManager::getSyncAgents(), agents);
    EXPECT_EQ(SettingsManager::getActiveSyncAgentId(), "remote");

    struct stat st {};
    ASSERT_EQ(::stat(file().toLocal8Bit().constData(), &st), 0);
    // The mask strips the file type bits from st_mode, leaving the permissions: 0600 is read and
    // write for the owner and nothing for group or others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SettingsTest, SyncAgentsAreStoredUnderTheirTwoKeysAndWrittenAtOnce) {
    SettingsManager::init();
    const std::vector<sync_client::SyncAgentConfig> agents = {
        sync_client::SyncAgentConfig("lab", "Lab", "http://lab.example:10410/")};
    SettingsManager::setSyncAgents(agents);
    SettingsManager::setActiveSyncAgentId("lab");
    // A second store reads the same path with no event loop run in between, so the values are
    // found if the setters wrote before returning.
    KeyValueSettingsStore onDisk(file(), SettingsManager::allowList());
    EXPECT_EQ(onDisk.getString("sync_agents"), sync_client::encodeSyncAgents(agents));
    EXPECT_EQ(onDisk.getString("active_sync_agent_id"), "lab");
    // Without the built-in agent in the stored list it is put first when read.
    ASSERT_EQ(SettingsManager::getSyncAgents().size(), 2u);
    EXPECT_EQ(SettingsManager::getSyncAgents()[0], sync_client::SyncAgentConfig::builtinAgent());
    EXPECT_EQ(SettingsManager::getSyncAgents()[1], agents[0]);
}

TEST_F(SettingsTest, SyncAgentsThatCannotBeWrittenFailLoudly) {
    SettingsManager::init();
    // Done after init(), so that init() does not meet the folder and the exception belongs to the
    // write.
    ASSERT_TRUE(QDir().mkpath(file()));  // a folder where the file should be
    EXPECT_THROW(SettingsManager::setSyncAgents({sync_client::SyncAgentConfig::builtinAgent()}),
                 SettingsStoreError);
}

TEST_F(SettingsTest, RemoveServerInfoForgetsAtOnceAndWritesLater) {
    SettingsManager::init();
    SettingsManager::setServerName("S");
    SettingsManager::setOidcProviderName("P");
    SettingsManager::removeServerInfo();
    EXPECT_EQ(SettingsManager::getServerName(), std::nullopt);
    EXPECT_EQ(SettingsManager::getOidcProviderName(), std::nullopt);
    EXPECT_TRUE(readFile(file()).contains("server_name"));  // not written yet
    // qWaitFor runs the event loop, which the delayed write needs, and returns as soon as the name
    // is gone; 30 seconds is just the upper limit.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !readFile(file()).contains("server_name"); }, 30000));
    // Checked without a further wait, so both removals must arrive in the same write.
    EXPECT_FALSE(readFile(file()).contains("oidc_provider_name"));
}

TEST_F(SettingsTest, ADamagedFileFailsInit) {
    QDir().mkpath(tmp.path() + "/halvane/vardelo");
    QFile f(file());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{ not json");
    f.close();
    EXPECT_THROW(SettingsManager::init(), SettingsStoreError);
    // A failed init() must leave the manager in its state from before the call, not half started.
    EXPECT_FALSE(SettingsManager::isInitialized());
}

TEST_F(SettingsTest, ToggleTwiceKeepsTheFlagAndNotifiesTwice) {
    SettingsManager::init();
    // The notifier gets its start value from outside, but toggleTheme() also stores the new one:
    // dark, light, then dark again, with one signal per toggle.
    ThemeNotifier theme(SettingsManager::getIsDarkMode());
    QSignalSpy spy(&theme, &ThemeNotifier::changed);
    theme.toggleTheme();
    EXPECT_FALSE(theme.isDarkMode());
    EXPECT_FALSE(SettingsManager::getIsDarkMode());
    theme.toggleTheme();
    EXPECT_TRUE(theme.isDarkMode());
    EXPECT_EQ(spy.count(), 2);
    SettingsManager::resetForTesting();
    SettingsManager::init();
    EXPECT_TRUE(SettingsManager::getIsDarkMode());
}

TEST_F(SettingsTest, ALightThemeChosenBeforeIsThereAfterARestart) {
    SettingsManager::init();
    // The temporary notifier is gone at the end of this statement, so the choice has to live on in
    // the settings.
    ThemeNotifier(SettingsManager::getIsDarkMode()).toggleTheme();
    SettingsManager::resetForTesting();
    SettingsManager::init();
    ThemeNotifier next(SettingsManager::getIsDarkMode());
    EXPECT_FALSE(next.isDarkMode());
    EXPECT_EQ(next.getTheme().palette().color(QPalette::Window), QColor("#F3F2F1"));
}

TEST(Theme, ReplacedRolesAndAppBar) {
    // grey is expected in four surface roles and deep in two, so one row of three colours covers
    // seven roles.
    struct Case {
        bool dark;
        const char *primary, *grey, *deep;
    };
    for (const Case& c : {Case{true, "#60BAEA", "#31302F", "#181818"},
                          Case{false, "#1788C5", "#F3F2F1", "#FFFFFF"}}) {
        const VardeloTheme theme = buildTheme(c.dark);
        const ColorScheme& s = theme.scheme;
        EXPECT_EQ(s.dark, c.dark);
        EXPECT_EQ(s.primary, QColor(c.primary));
        for (const QColor& role : {s.surfaceVariant, s.background, s.surface, s.surfaceContainer})
            EXPECT_EQ(role, QColor(c.grey));
        EXPECT_EQ(s.onInverseSurface, QColor(c.deep));
        EXPECT_EQ(s.surfaceContainerLow, QColor(c.deep));
        EXPECT_EQ(theme.appBarBackground, s.surfaceContainer);
        EXPECT_EQ(theme.palette().color(QPalette::Highlight), QColor(c.primary));
        // Roles that are not replaced keep the seed's scheme.
        EXPECT_EQ(s.secondary, seedColorScheme(c.dark).secondary);
    }
}

TEST_F(SettingsTest, ActiveSyncAgentComesFromTheSettings) {
    SettingsManager::init();
    SettingsManager::setSyncAgents({sync_client::SyncAgentConfig::builtinAgent(),
                                    {"lab", "Lab", "http://127.0.0.1:10411/"}});
    {
        // The inner block ends this notifier before the next is made, so the later one cannot take
        // the id from it.
        ActiveSyncAgentNotifier fresh(testProgram().services().sync);
        EXPECT_EQ(fresh.activeAgentId(), "local");
        QSignalSpy spy(&fresh, &ActiveSyncAgentNotifier::changed);
        fresh.setActive("lab");
        // Setting the agent that is already active emits nothing, which is why the spy counts 1
        // after two calls.
        fresh.setActive("lab");
        EXPECT_EQ(spy.count(), 1);
    }
    ActiveSyncAgentNotifier later(testProgram().services().sync);
    EXPECT_EQ(later.activeAgentId(), "lab");
}

}  // namespace
