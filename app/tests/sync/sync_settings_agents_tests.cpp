// The Sync Agents tab over the active-agent model: the editor's checks and the address
// normalising, the built-in agent's fixed address, switching and deleting agents, and the
// connection test that never touches where the active agent's requests go.

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QToolButton>

#include "screens/sync/sync_top_bar/sync_settings/agent_rules.h"
#include "screens/sync/sync_top_bar/sync_settings/sync_agents_tab.h"
#include "sync/active_sync_agent_notifier.h"
#include "sync_client/client.hpp"
#include "sync_agent_support.h"
#include "vardelo_testing/loopback_sockets.hpp"
#include "startup/session_wiring.h"
#include "startup/shell_objects.h"
#include "test_program.h"

namespace vardelo::sync_settings {
namespace {

using sync_client::SyncAgentConfig;
using testing::SavedAgentsFixture;
using namespace std::chrono_literals;

// Checks how saved sync agents are validated, listed, edited, switched, deleted and probed. The
// rule functions are called directly first. The fixture then opens the tab over three agents: the
// built-in one, "lab", which is active and served by the agent fake, and "other", served by the
// catalogue host. The tests click through rows and dialogs, wait for the model and the rebuilt
// rows, and look a row up again by its id after a change. Reading the shared client's options
// shows where the active agent's requests go.
TEST(AgentRules, UrlChecksInOrder) {
    const struct {
        const char* text;
        std::optional<QString> message;
    } cases[] = {
        {"   ", QStringLiteral("URL is required")},
        {"127.0.0.1:10410", QStringLiteral("Must be a full http:// or https:// URL")},
        {"lab.example", QStringLiteral("Must be a full http:// or https:// URL")},
        {"ftp://lab.example/", QStringLiteral("Must be a full http:// or https:// URL")},
        {"http://", QStringLiteral("URL is missing a host")},
        {"HTTPS://lab.example:10410", std::nullopt},
        {" http://127.0.0.1:10410 ", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(validateAgentUrl(QString::fromLatin1(c.text)), c.message) << c.text;
    EXPECT_EQ(validateAgentName("  "), "Name is required");
    EXPECT_EQ(validateAgentName(" Lab "), std::nullopt);
    // Another saved agent's name, in any case, is refused; the agent's own is not.
    const std::vector<sync_client::SyncAgentConfig> saved{{"local", "Local", "http://127.0.0.1:10410/"},
                                                          {"lab", "Lab", "http://lab.example:10410/"}};
    // Names are compared trimmed and without regard to case, so " lab " collides with "Lab".
    EXPECT_EQ(validateAgentName(" lab ", saved), "An agent with this name exists");
    // The last argument is the id of the agent being edited. Only that agent's own entry is passed
    // over, so "LOCAL" still collides with the entry "local".
    EXPECT_EQ(validateAgentName("LOCAL", saved, "lab"), "An agent with this name exists");
    EXPECT_EQ(validateAgentName("Lab", saved, "lab"), std::nullopt);
    EXPECT_EQ(validateAgentName("Lab 2", saved), std::nullopt);
    // Plain http to another machine is allowed, with a warning; https and this machine none.
    EXPECT_TRUE(agentUrlWarning("http://lab.example:10410/").has_value());
    // An address in a private network is another machine all the same and gets the warning.
    EXPECT_TRUE(agentUrlWarning(" http://192.168.1.20:10410 ").has_value());
    EXPECT_EQ(agentUrlWarning("https://lab.example:10410/"), std::nullopt);
    EXPECT_EQ(agentUrlWarning("http://127.0.0.1:10410/"), std::nullopt);
    EXPECT_EQ(agentUrlWarning("http://localhost:10410/"), std::nullopt);
    // The warning concerns plain http alone; an ftp address gets none here, as validateAgentUrl
    // already refuses it.
    EXPECT_EQ(agentUrlWarning("ftp://lab.example/"), std::nullopt);
    EXPECT_EQ(tokenStoredText("http://127.0.0.1:10410/"), "The agent on this machine already stores it");
    // The text names the host without its port, and a loopback address is called this machine
    // instead.
    EXPECT_EQ(tokenStoredText("http://lab.example:10410/"), "The agent at lab.example already stores it");
    // Spaces are trimmed and a closing slash is added where it is missing, so "/api" becomes
    // "/api/"; an address that already ends in a slash stays as it is.
    EXPECT_EQ(normalizedAgentUrl(" http://h:1/api "), "http://h:1/api/");
    EXPECT_EQ(normalizedAgentUrl("http://h:1/"), "http://h:1/");
}

class AgentsTabTest : public SavedAgentsFixture {
protected:
    void SetUp() override {
        SavedAgentsFixture::SetUp();
        // The slash is added to give the saved addresses their normalised form, the same form that
        // the comparisons with sharedBase() expect.
        useAgents({SyncAgentConfig::builtinAgent(), {"lab", "Lab", agent().baseUrl() + "/"},
                   {"other", "Other", catalogueHost().baseUrl() + "/"}},
                  QStringLiteral("lab"));
        tab_ = new SyncAgentsTab(model_.get(), window());
        tab_->resize(900, 700);
        tab_->show();
        // Clicks land where the rows are once they are laid out.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return tab_->rows().size() == 3 && tab_->rows().front()->testButton()->height() > 0; }, 30000));
    }
    // Finds the row by its agent's id, or gives null when no such row is there. Rows are made anew
    // when the agents change, so tests call this each time instead of keeping a pointer, and their
    // wait conditions check for null first.
    AgentRow* row(const QString& id) const {
        for (auto* r : tab_->rows())
            if (r->agent().id() == id) return r;
        return nullptr;
    }
    AgentEditorDialog* editor() { return waitForDialog<AgentEditorDialog>("agentEditorDialog"); }
    // Reads the options of the client that the services share, not of anything the tab made for
    // itself, so it tells where ordinary sync requests are going.
    static QString sharedBase() { return testProgram().services().sync.client().httpClient().options().baseUrl; }
    // A time-out that is not set reads as zero, which cannot pass for the 4000 ms expected below.
    static std::chrono::milliseconds sharedTimeout() {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            testProgram().services().sync.client().httpClient().options().connectTimeout.value_or(0ms));
    }
    static void type(QLineEdit* field, const QString& text) {
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Delete);
        QTest::keyClicks(field, text);
    }

    SyncAgentsTab* tab_ = nullptr;
};

TEST_F(AgentsTabTest, RowsShowPillsAndTheBuiltInAgentCannotBeDeleted) {
    ASSERT_EQ(tab_->rows().size(), 3);
    EXPECT_EQ(row("local")->pills(), QStringList{"built-in"});
    EXPECT_EQ(row("lab")->pills(), QStringList{"active"});
    EXPECT_TRUE(row("lab")->radio()->isChecked());
    EXPECT_FALSE(row("local")->deleteButton()->isEnabled());
    EXPECT_EQ(row("local")->deleteButton()->toolTip(), "Built-in agent cannot be deleted");
    EXPECT_EQ(row("other")->deleteButton()->toolTip(), "Delete");
    // The button is disabled, so this click must have no effect.
    QTest::mouseClick(row("local")->deleteButton(), Qt::LeftButton);
    // The confirmation opens from the click itself; only what it queued may still come.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    // No waiting time is needed: the events above have already run, so a dialog set off by the
    // click would exist by now.
    EXPECT_EQ(waitForDialog("confirmationDialog", 0), nullptr);
    EXPECT_EQ(model_->agents().size(), 3u);
}

TEST_F(AgentsTabTest, EditorChecksTheFieldsAndSavesTheAddressNormalised) {
    // An empty error text means that the field must show no error. In the last case " other " is
    // trimmed and then collides with the saved agent "Other".
    const struct {
        const char* name;
        const char* url;
        const char* nameError;
        const char* urlError;
    } refused[] = {
        {"", "http://h:1/", "Name is required", ""},
        {"Lab 2", "   ", "", "URL is required"},
        {"Lab 2", "127.0.0.1:10410", "", "Must be a full http:// or https:// URL"},
        {"Lab 2", "ftp://lab.example/", "", "Must be a full http:// or https:// URL"},
        {"Lab 2", "http://", "", "URL is missing a host"},
        {" other ", "http://h:1/", "An agent with this name exists", ""},
    };
    click(tab_->addButton());
    auto* dialog = editor();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->title(), "Add sync agent");
    EXPECT_EQ(dialog->urlField()->text(), "http://");
    // One dialog serves all the cases, since a refused save leaves it open. This also shows that
    // an error from the case before is cleared once its field is right.
    for (const auto& c : refused) {
        type(dialog->nameField(), c.name);
        type(dialog->urlField(), c.url);
        click(dialog->saveButton());
        // A hidden label counts as an empty text, whatever it may still hold from an earlier case.
        EXPECT_EQ(dialog->nameError()->isVisibleTo(dialog) ? dialog->nameError()->text() : QString(), c.nameError);
        EXPECT_EQ(dialog->urlError()->isVisibleTo(dialog) ? dialog->urlError()->text() : QString(), c.urlError) << c.url;
        EXPECT_EQ(model_->agents().size(), 3u);
    }
    // Typing a plain-http address of another host shows the warning; this machine's hides it.
    type(dialog->urlField(), "http://lab.example:10410");
    EXPECT_TRUE(dialog->urlWarning()->isVisibleTo(dialog));
    EXPECT_TRUE(dialog->urlWarning()->text().startsWith("This is plain http to another machine"));
    // Every wrapped line of it shows: the label is as tall as its text needs at its width,
    // and the dialog holds it whole.
    QLabel* warning = dialog->urlWarning();
    ASSERT_TRUE(QTest::qWaitFor([&] { return warning->height() >= warning->heightForWidth(warning->width()); }, 10000))
        << warning->height() << " < " << warning->heightForWidth(warning->width());
    // Makes sure that the text really wraps to two lines or more; with a single line the height
    // check above would prove little.
    EXPECT_GE(warning->heightForWidth(warning->width()), 2 * warning->fontMetrics().lineSpacing());
    // The label's rectangle is moved into the dialog's coordinates before the two are compared.
    EXPECT_TRUE(dialog->rect().contains(QRect(warning->mapTo(dialog, QPoint(0, 0)), warning->size())));
    type(dialog->nameField(), "  Bench  ");
    type(dialog->urlField(), "http://127.0.0.1:10410");
    EXPECT_FALSE(dialog->urlWarning()->isVisibleTo(dialog));
    // Saving closes and deletes the dialog. The guarded pointer turns null at that moment, where
    // the plain one would be left dangling.
    QPointer<AgentEditorDialog> alive(dialog);
    click(dialog->saveButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }, 30000));
    ASSERT_EQ(model_->agents().size(), 4u);
    EXPECT_EQ(model_->agents().back().name(), "Bench");
    EXPECT_EQ(model_->agents().back().url(), "http://127.0.0.1:10410/");
    EXPECT_FALSE(model_->agents().back().builtin());
    // Adding an agent does not switch to it.
    EXPECT_EQ(model_->activeAgent().id(), "lab");
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab_->rows().size() == 4; }, 30000));

    click(row("other")->editButton());
    dialog = editor();
    EXPECT_EQ(dialog->title(), "Edit sync agent");
    type(dialog->urlField(), "  http://lab.example:10410/api  ");
    click(dialog->saveButton());
    // The row is looked up on each try and may be missing while the list is rebuilt. The saved
    // address has lost its spaces and gained the closing slash.
    ASSERT_TRUE(QTest::qWaitFor([&] { return row("other") && row("other")->agent().url() == "http://lab.example:10410/api/"; }, 30000));
}

TEST_F(AgentsTabTest, BuiltInAgentOnlyTakesANewName) {
    click(row("local")->editButton());
    auto* dialog = editor();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->urlField()->isEnabled());
    ASSERT_NE(dialog->fixedUrlNote(), nullptr);
    EXPECT_EQ(dialog->fixedUrlNote()->text(), "Built-in agent URL is fixed.");
    // Set from code because a disabled field takes no key presses.
    dialog->urlField()->setText("http://elsewhere.example/");  // even a changed field is not sent
    type(dialog->nameField(), "This machine");
    click(dialog->saveButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return row("local") && row("local")->agent().name() == "This machine"; }, 30000));
    EXPECT_EQ(row("local")->agent().url(), "http://127.0.0.1:10410/");
}

TEST_F(AgentsTabTest, SwitchingByRadioAndRowAndDeletingTheActiveAgent) {
    QTest::mouseClick(row("other")->radio(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model_->activeAgent().id() == "other"; }, 30000));
    // Switching the active agent also moves the shared client to the new agent's address.
    EXPECT_EQ(sharedBase(), catalogueHost().baseUrl() + "/");
    ASSERT_TRUE(QTest::qWaitFor([&] { return row("other") && row("other")->pills() == QStringList{"active"}; }, 30000));
    // Sent to the row itself and not to its radio button, to show that a click on the row's own
    // area switches as well.
    QTest::mouseClick(row("lab"), Qt::LeftButton, {}, QPoint(row("lab")->width() / 2, 10));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model_->activeAgent().id() == "lab"; }, 30000));
    // The rows are made anew for the switch: the click lands once the new ones are shown.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            AgentRow* lab = row("lab");
            return lab && lab->pills() == QStringList{"active"} && lab->deleteButton()->isVisible() &&
                   lab->deleteButton()->height() > 0;
        },
        30000));
    click(row("lab")->deleteButton());
    auto* confirm = waitForDialog("confirmationDialog");
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->windowTitle(), "Delete sync agent");
    EXPECT_EQ(confirm->findChild<QLabel*>("confirmationText")->text(), "Remove \"Lab\"? You can add it again later.");
    click(confirm->findChild<QPushButton*>("confirm"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab_->rows().size() == 2; }, 30000));
    // Deleting the active agent falls back to the built-in one. The model, the stored setting and
    // the shared client must all agree on that, so each is checked.
    EXPECT_EQ(model_->activeAgent().id(), "local");
    EXPECT_EQ(SettingsManager::getActiveSyncAgentId(), "local");
    EXPECT_EQ(sharedBase(), "http://127.0.0.1:10410/");
    EXPECT_EQ(sharedTimeout(), 4000ms);
}

TEST_F(AgentsTabTest, ConnectionTestReachesTheProbedAgentOnlyAndAStalledOneFailsWithinTheTimeOut) {
    // Counted beforehand, so that requests from opening the tab do not disturb the comparison
    // below.
    const auto sentBefore = agent().requests().size();
    click(row("other")->testButton());
    EXPECT_TRUE(ui::SnackBarManager::instance().visibleTexts().contains("Testing connection to \"Other\"…"));
    // The active agent keeps being polled meanwhile.
    auto poll = testProgram().services().sync.getSyncStatus();
    ASSERT_TRUE(snackShows("Connected to \"Other\".", ui::SnackTone::success));
    // The value is looked at only if the wait succeeded, as && stops at the first false.
    EXPECT_TRUE(poll.wait(30000) && poll.hasValue());
    EXPECT_EQ(catalogueHost().lastRequest().path, "/api/v1/sync/agent/status");
    // The one extra request is the status poll sent above; had the connection test gone to the
    // active agent, there would be two.
    EXPECT_EQ(agent().requests().size(), sentBefore + 1);

    // Declared ahead of the agent that uses its port, and alive until the test ends, so the probe
    // meets a stalled connection and not a closed port.
    vardelo_testing::StalledListener stalled;
    click(tab_->addButton());
    auto* dialog = editor();
    type(dialog->nameField(), "Stalled");
    type(dialog->urlField(), QStringLiteral("http://127.0.0.1:%1/").arg(stalled.port()));
    click(dialog->saveButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab_->rows().size() == 4; }, 30000));
    // A new agent is added at the end, and its row is taken only after the list has grown to four.
    AgentRow* stalledRow = tab_->rows().back();
    click(stalledRow->testButton());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto texts = ui::SnackBarManager::instance().visibleTexts();
            // The empty check comes first because last() must not be called on an empty list.
            return !texts.isEmpty() && texts.last().startsWith("Could not reach \"Stalled\": ");
        },
        30000));
    // Ended by the agent's own connect time-out.
    EXPECT_TRUE(ui::SnackBarManager::instance().visibleTexts().last().contains("timed out after 4 s"))
        << ui::SnackBarManager::instance().visibleTexts().last().toStdString();
    EXPECT_EQ(ui::SnackBarManager::instance().toneOf(ui::SnackBarManager::instance().visibleTexts().last()),
              ui::SnackTone::failure);
    // Neither the successful probe nor the stalled one has changed the shared address, the
    // time-out or the active agent.
    EXPECT_EQ(sharedBase(), agent().baseUrl() + "/");
    EXPECT_EQ(sharedTimeout(), 4000ms);
    EXPECT_EQ(model_->activeAgent().id(), "lab");
}

}  // namespace
}  // namespace vardelo::sync_settings
