/*
 * Checks how the list of sync agents and the active one are loaded, switched, edited and deleted.
 * A test writes a settings file, builds an ActiveSyncAgentNotifier over the program's sync
 * service, and compares what the model says with the address and timeout in the live HTTP client
 * and with the text on disk. That client is shared by the whole test program, so the fixture
 * points it elsewhere before each test. SettingsManager also holds state across tests: it is reset
 * before and after each one, and again wherever a test must prove that a value was really stored.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <QDate>

#include "platform/folders.h"
#include "settings/settings_manager.h"
#include "sync/active_sync_agent_notifier.h"
#include "sync_client/client.hpp"
#include "sync_client/sync_mgr.hpp"
#include "test_support.h"
#include "startup/session_wiring.h"
#include "startup/shell_objects.h"
#include "test_program.h"

using namespace vardelo;
using sync_client::SyncAgentConfig;
using namespace std::chrono_literals;

namespace {

// One agent on another machine and one on this machine: the tests expect a connect timeout of 10 s
// for the first and 4 s for the second.
const SyncAgentConfig kLab{"lab", "Lab", "http://10.1.2.3:10410/"};
const SyncAgentConfig kDesk{"desk", "Desk", "http://localhost:10499/"};

// Read from the live client and not from the model, so a match shows that the address was applied
// and not merely remembered.
QString sharedBaseUrl() { return testProgram().services().sync.client().httpClient().options().baseUrl; }
std::chrono::milliseconds sharedConnectTimeout() {
    // A client without a connect timeout reads as 0 ms, which matches neither of the expected
    // values and so fails the comparison.
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        testProgram().services().sync.client().httpClient().options().connectTimeout.value_or(0ms));
}

// The settings file in a folder of its own, with what a user stored before.
class ActiveAgentTest : public ::testing::Test {
protected:
    void SetUp() override {
        vardelo::testing::ensureApp();
        // Settings kept from an earlier test are dropped before the folder changes; the store
        // helpers then call init, which loads from the new place.
        SettingsManager::resetForTesting();
        vardelo::testing::setEnv("XDG_CONFIG_HOME", tmp.path());
        // Somewhere neither stored agent lives, so each test sees its own application.
        testProgram().services().sync.applyAgentConfig({"x", "X", "http://192.0.2.1:1/"});
    }
    void TearDown() override { SettingsManager::resetForTesting(); }

    // Writes the file as raw text, for contents the setters would not produce. A failed assertion
    // returns from this helper only, and the calling test goes on.
    void store(const QByteArray& json) {
        QDir().mkpath(tmp.path() + "/halvane/vardelo");
        QFile f(file());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(json);
        // Closing flushes the text, so init reads the complete file.
        f.close();
        SettingsManager::init();
    }
    void store(const std::vector<SyncAgentConfig>& agents, const QString& active) {
        SettingsManager::init();
        SettingsManager::setSyncAgents(agents);
        SettingsManager::setActiveSyncAgentId(active);
        // Dropping the state and loading again makes the model start from what reached the disk,
        // not from values still in memory.
        SettingsManager::resetForTesting();
        SettingsManager::init();
    }
    // What a listener would find on disk when it is told.
    QString onDisk() const { return vardelo::testing::readFile(file()); }
    QString file() const { return tmp.path() + "/halvane/vardelo/settings.json"; }
    QTemporaryDir tmp;
};

std::vector<QString> idsOf(const std::vector<SyncAgentConfig>& agents) {
    std::vector<QString> ids;
    for (const auto& a : agents) ids.push_back(a.id());
    return ids;
}

TEST_F(ActiveAgentTest, StartUpAppliesTheStoredActiveAgent) {
    store({SyncAgentConfig::builtinAgent(), kLab}, "lab");
    ActiveSyncAgentNotifier model(testProgram().services().sync);
    EXPECT_EQ(model.activeAgentId(), "lab");
    EXPECT_EQ(model.activeAgent(), kLab);
    EXPECT_EQ(sharedBaseUrl(), kLab.url());
    EXPECT_EQ(sharedConnectTimeout(), 10s);
}

TEST_F(ActiveAgentTest, AnotherMachinesAgentComesAfterTheBuiltInOneAndAnUnknownIdStartsOnLocal) {
    // The agent list is itself JSON text inside a JSON string, hence the escaped quotes. It leaves
    // out the built-in agent, which the model must put first, and the active id belongs to no
    // agent.
    store(R"({"sync_agents":"[{\"id\":\"lab\",\"name\":\"Lab\",\"url\":\"http://10.1.2.3:10410/\"}]",)"
          R"("active_sync_agent_id":"ghost"})");
    // Taken before the model exists, so the last check shows that falling back to "local" does not
    // write to the file.
    const QString before = onDisk();
    ActiveSyncAgentNotifier model(testProgram().services().sync);
    EXPECT_EQ(idsOf(model.agents()), (std::vector<QString>{"local", "lab"}));
    EXPECT_EQ(model.agents().front().name(), "Local");
    EXPECT_EQ(model.activeAgentId(), "local");
    EXPECT_EQ(model.activeAgent(), SyncAgentConfig::builtinAgent());
    EXPECT_EQ(sharedBaseUrl(), "http://127.0.0.1:10410/");
    EXPECT_EQ(sharedConnectTimeout(), 4s);
    EXPECT_EQ(onDisk(), before);  // nothing stored until the next switch
}

TEST_F(ActiveAgentTest, AStoredAddressThatCannotBeUsedStartsOnLocal) {
    // The space in the host name makes the address unusable.
    store({SyncAgentConfig::builtinAgent(), {"bad", "Bad", "http://exa mple.org:10410/"}}, "bad");
    // The pointer lets construction happen inside the assertion while the model stays available to
    // the rest of the test.
    std::unique_ptr<ActiveSyncAgentNotifier> model;
    ASSERT_NO_THROW(model = std::make_unique<ActiveSyncAgentNotifier>(testProgram().services().sync));
    EXPECT_EQ(model->activeAgentId(), "local");
    EXPECT_EQ(sharedBaseUrl(), "http://127.0.0.1:10410/");
    const QString log = vardelo::testing::readFile(getLogDir() + "/" + QDate::currentDate().toString("yyyy-MM-dd") +
                                                   "_vardelo_APP.log");
    EXPECT_TRUE(log.contains("The stored sync agent \"bad\" has an unusable address")) << log.toStdString();
    // The agent is still listed, so the user can mend its address.
    EXPECT_EQ(idsOf(model->agents()), (std::vector<QString>{"local", "bad"}));
    // Switching to it again is refused and changes nothing.
    QSignalSpy spy(model.get(), &ActiveSyncAgentNotifier::changed);
    // The exception must come before any change: the active id, the client's address and the
    // signal count all stay as they were.
    EXPECT_THROW(model->setActive("bad"), std::invalid_argument);
    EXPECT_EQ(model->activeAgentId(), "local");
    EXPECT_EQ(sharedBaseUrl(), "http://127.0.0.1:10410/");
    EXPECT_EQ(spy.count(), 0);
}

TEST_F(ActiveAgentTest, SetActiveStoresAppliesAndThenTells) {
    store({SyncAgentConfig::builtinAgent(), kLab, kDesk}, "local");
    ActiveSyncAgentNotifier model(testProgram().services().sync);
    const QString before = onDisk();
    QSignalSpy spy(&model, &ActiveSyncAgentNotifier::changed);

    // Neither call is an error. Choosing the current agent or an unknown id sends no signal and
    // leaves the file untouched.
    model.setActive("local");  // the current one
    model.setActive("ghost");  // no agent has it
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(onDisk(), before);

    QString storedWhenTold;
    QString urlWhenTold;
    // The lambda runs inside the signal's emission, so it captures the file and the client as a
    // listener would find them. Values read after setActive returns could not show that storing
    // and applying come before telling.
    QObject::connect(&model, &ActiveSyncAgentNotifier::changed, [&] {
        storedWhenTold = onDisk();
        urlWhenTold = sharedBaseUrl();
    });
    model.setActive("desk");
    EXPECT_EQ(spy.count(), 1);
    // Either spacing after the colon is accepted, so the check does not depend on how the JSON is
    // laid out.
    EXPECT_TRUE(storedWhenTold.contains(R"("active_sync_agent_id": "desk")") ||
                storedWhenTold.contains(R"("active_sync_agent_id":"desk")"))
        << storedWhenTold.toStdString();
    EXPECT_EQ(urlWhenTold, kDesk.url());
    // This agent is not the built-in one and uses another port, yet its localhost address still
    // gets the short timeout.
    EXPECT_EQ(sharedConnectTimeout(), 4s);
    EXPECT_EQ(model.activeAgent(), kDesk);
}

TEST_F(ActiveAgentTest, AddAgentAppendsNewAgentsWithTheirOwnIds) {
    store({SyncAgentConfig::builtinAgent()}, "local");
    ActiveSyncAgentNotifier model(testProgram().services().sync);
    const auto handedOut = model.agents();
    QSignalSpy spy(&model, &ActiveSyncAgentNotifier::changed);
    const auto first = model.addAgent("One", "http://10.0.0.1:10410/");
    // Ids come from a clock in microseconds, and two adds in a row can fall very close together;
    // the ids must differ all the same.
    const auto second = model.addAgent("Two", "http://10.0.0.2:10410/");
    EXPECT_EQ(spy.count(), 2);
    EXPECT_NE(first.id(), second.id());
    const QRegularExpression idForm("^agent_[0-9a-z]+$");
    EXPECT_TRUE(idForm.match(first.id()).hasMatch()) << first.id().toStdString();
    EXPECT_FALSE(first.builtin());
    EXPECT_EQ(idsOf(model.agents()), (std::vector<QString>{"local", first.id(), second.id()}));
    // The list taken before the two adds still holds its single agent.
    EXPECT_EQ(handedOut.size(), 1u);
    // Adding an agent does not switch to it, so the client's address stays the local one as well.
    EXPECT_EQ(model.activeAgentId(), "local");
    EXPECT_EQ(sharedBaseUrl(), "http://127.0.0.1:10410/");
    // Stored: a fresh model reads both back.
    SettingsManager::resetForTesting();
    SettingsManager::init();
    EXPECT_EQ(idsOf(ActiveSyncAgentNotifier(testProgram().services().sync).agents()), idsOf(model.agents()));
}

TEST(ActiveAgentIds, GeneratedIdsAreTheMicrosecondsInBase36) {
    // Zero must give the digit 0, not an empty suffix.
    EXPECT_EQ(ActiveSyncAgentNotifier::_generateId(std::chrono::microseconds(0)), "agent_0");
    // 36 * 36 + 35 is 1331, which in base 36 is 1, 0 and 35. The digit for 35 is z, so the suffix
    // reads "10z".
    EXPECT_EQ(ActiveSyncAgentNotifier::_generateId(std::chrono::microseconds(36 * 36 + 35)), "agent_10z");
    EXPECT_EQ(ActiveSyncAgentNotifier::_generateId(std::chrono::microseconds(1765843200000000)),
              "agent_" + QString::number(1765843200000000LL, 36));
}

TEST_F(ActiveAgentTest, UpdateKeepsTheBuiltInAddressAndRepointsTheActiveAgent) {
    store({SyncAgentConfig::builtinAgent(), kLab}, "lab");
    ActiveSyncAgentNotifier model(testProgram().services().sync);
    QSignalSpy spy(&model, &ActiveSyncAgentNotifier::changed);

    // Only the name of the built-in agent can change: the new address is dropped without an error,
    // and the call still counts as one change.
    model.updateAgent("local", "This machine", QStringLiteral("http://10.9.9.9:10410/"));
    EXPECT_EQ(model.agents()[0], SyncAgentConfig("local", "This machine", "http://127.0.0.1:10410/", true));
    EXPECT_EQ(sharedBaseUrl(), kLab.url());  // not the active agent

    QString urlWhenTold;
    QObject::connect(&model, &ActiveSyncAgentNotifier::changed, [&] { urlWhenTold = sharedBaseUrl(); });
    // Editing the active agent repoints the client before listeners are told. The address moves
    // from another machine to this one, so the timeout falls from 10 s to 4 s.
    model.updateAgent("lab", "Lab 2", QStringLiteral("http://127.0.0.1:10420/"));
    EXPECT_EQ(model.activeAgent(), SyncAgentConfig("lab", "Lab 2", "http://127.0.0.1:10420/"));
    EXPECT_EQ(urlWhenTold, "http://127.0.0.1:10420/");
    EXPECT_EQ(sharedConnectTimeout(), 4s);

    model.updateAgent("lab", "Lab 3");  // no address: the old one stays
    EXPECT_EQ(model.activeAgent().url(), "http://127.0.0.1:10420/");
    model.updateAgent("ghost", "Nobody", QStringLiteral("http://10.0.0.1/"));
    // The three signals are the rename of "local", the move of "lab" and its rename to "Lab 3".
    // The unknown id adds none.
    EXPECT_EQ(spy.count(), 3);

    // A refused address for the active agent changes nothing.
    EXPECT_THROW(model.updateAgent("lab", "Lab 4", QStringLiteral("http://bad host/")), std::invalid_argument);
    // The name of the refused call was not taken either: an update is applied whole or not at all.
    EXPECT_EQ(model.activeAgent().name(), "Lab 3");
    EXPECT_EQ(spy.count(), 3);

    SettingsManager::resetForTesting();
    SettingsManager::init();
    // The reloaded list must match in full, including the new name of the built-in agent.
    EXPECT_EQ(ActiveSyncAgentNotifier(testProgram().services().sync).agents(), model.agents());
}

TEST_F(ActiveAgentTest, DeletingTheActiveAgentFallsBackToLocalAndNeverDeletesLocal) {
    store({SyncAgentConfig::builtinAgent(), kLab, kDesk}, "lab");
    ActiveSyncAgentNotifier model(testProgram().services().sync);
    QSignalSpy spy(&model, &ActiveSyncAgentNotifier::changed);

    // Deleting the built-in agent or an unknown id is ignored without a signal, so all three
    // agents remain.
    model.deleteAgent("local");
    model.deleteAgent("ghost");
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(model.agents().size(), 3u);

    QString storedWhenTold;
    // Captures the file during the signal, to show that the deletion is already stored when
    // listeners hear of it.
    QObject::connect(&model, &ActiveSyncAgentNotifier::changed, [&] { storedWhenTold = onDisk(); });
    model.deleteAgent("lab");
    // Two things change here, the list and the active agent, yet listeners are told once.
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(model.activeAgentId(), "local");
    EXPECT_EQ(sharedBaseUrl(), "http://127.0.0.1:10410/");
    EXPECT_EQ(idsOf(model.agents()), (std::vector<QString>{"local", "desk"}));
    // The address is searched for instead of the id, as it appears only in the deleted agent's
    // entry.
    EXPECT_FALSE(storedWhenTold.contains("10.1.2.3"));
    EXPECT_TRUE(storedWhenTold.contains("desk"));

    // Deleting another agent keeps the active one.
    model.deleteAgent("desk");
    // Deleting an agent that is not active still tells listeners, since the list has changed.
    EXPECT_EQ(spy.count(), 2);
    EXPECT_EQ(model.activeAgentId(), "local");
    EXPECT_EQ(idsOf(model.agents()), (std::vector<QString>{"local"}));
    SettingsManager::resetForTesting();
    SettingsManager::init();
    // A model built after a reload must agree, which shows that the fallback and both deletions
    // outlive the first model.
    ActiveSyncAgentNotifier later(testProgram().services().sync);
    EXPECT_EQ(later.activeAgentId(), "local");
    EXPECT_EQ(idsOf(later.agents()), (std::vector<QString>{"local"}));
}

}  // namespace
