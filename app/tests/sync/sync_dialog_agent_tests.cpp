// Console dialogs left open across a switch of the active agent: each acts only on the agent
// it was opened for and refuses once another is active, sending nothing to either.
#include <QLineEdit>
#include <QMenu>
#include <QTableView>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

#include "screens/sync/shared/agent_binding.h"
#include "screens/sync/shared/error_box.h"
#include "screens/sync/sync_item/sync_item_list.h"
#include "screens/sync/sync_source/sync_source_list_state.h"
#include "screens/sync/sync_source/scope_mappings_dialog.h"
#include "screens/sync/sync_source/source_delete_dialog.h"
#include "screens/sync/sync_source/source_detail_panel.h"
#include "screens/sync/sync_source/source_dialogs.h"
#include "screens/sync/sync_top_bar/sync_settings/packages_tab.h"
#include "screens/sync/sync_top_bar/sync_settings/sync_agents_tab.h"
#include "screens/sync/sync_top_bar/sync_settings/sync_settings_dialog.h"
#include "services/frame_services.h"
#include "sync_agent_support.h"
#include "sync_client/serializers.hpp"
#include "test_program.h"
#include "startup/session_wiring.h"
#include "startup/shell_objects.h"

namespace vardelo::testing {
namespace {

using Json = nlohmann::ordered_json;
using namespace vardelo::sync_source;
using sync_settings::SyncAgentsTab;
using sync_settings::SyncSettingsDialog;

sync_client::SyncSourceReadV1 sourceRecord(const Json& j) {
    return sync_client::customSerializers().decodeAs<sync_client::SyncSourceReadV1>(j);
}

// Agent A ("lab") active, agent B ("other") saved beside it, both with their seeded sources.
class DialogAgentSwitch : public SavedAgentsFixture {
protected:
    void SetUp() override {
        SavedAgentsFixture::SetUp();
        useAgents({{"lab", "Lab", agent().baseUrl() + "/"}, {"other", "Other", catalogueHost().baseUrl() + "/"}},
                  QStringLiteral("lab"));
        saved_ = frameServices();
        frameServices().activeSyncAgent = model_.get();
        SettingsManager::setSyncSettingsTourSeenVersion(QStringLiteral("2.0.0"));
        ASSERT_EQ(AgentBinding::currentAgent(testProgram().services().sync), agent().baseUrl() + "/");
    }
    void TearDown() override {
        closeDialogs();
        frameServices() = saved_;
        SavedAgentsFixture::TearDown();
    }
    void switchToOther() {
        agent().clearRequests();
        catalogueHost().clearRequests();
        model_->setActive(QStringLiteral("other"));
        ASSERT_TRUE(QTest::qWaitFor([] { return AgentBinding::currentAgent(testProgram().services().sync) == catalogueHost().baseUrl() + "/"; },
                                    10000));
    }
    // Requests that change something (anything but GET).
    static int writesAt(fakes::SyncAgentFake& peer) {
        int n = 0;
        for (const auto& r : peer.requests())
            if (r.method != "GET") ++n;
        return n;
    }
    static Json firstSource() { return agent().state()["sources"][0]; }

    FrameServices saved_;
};

// The reported path: the tokens button opens Sync Settings, another agent is made active
// there, Settings closes, and "Take Ownership" of A's source reaches no one.
TEST_F(DialogAgentSwitch, TakeOwnershipAfterASwitchThroughItsOwnSettingsSendsNothing) {
    Json j = firstSource();
    j["status"] = "no_credentials";
    auto* dialog = SyncSourceTakeOwnershipDialog::open(window(), testProgram().services(), sourceRecord(j));
    ASSERT_NE(dialog->takeButton(), nullptr);
    click(dialog->tokensButton());
    SyncSettingsDialog* settings = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (settings = dialog->findChild<SyncSettingsDialog*>()) != nullptr; }, 30000));
    auto* bar = settings->tabs()->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(SyncSettingsDialog::syncAgentsTab).center());
    chooseAgentByItsRow(qobject_cast<SyncAgentsTab*>(settings->tabs()->widget(SyncSettingsDialog::syncAgentsTab)),
                        QStringLiteral("other"));
    QTest::keyClick(settings, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !settings || !settings->isVisible(); }, 30000));
    ASSERT_TRUE(dialog->isVisible());

    agent().clearRequests();
    catalogueHost().clearRequests();
    click(dialog->takeButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->errorLabel()->text().isEmpty(); }, 30000));
    EXPECT_EQ(dialog->errorLabel()->text(), AgentBinding::switchedText());
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(writesAt(catalogueHost()), 0);
    EXPECT_EQ(writesAt(agent()), 0);
    EXPECT_TRUE(ui::SnackBarManager::instance().visibleTexts().filter("You are now the owner").isEmpty());
}

// An install running at A: after the switch to B, the card of the same package is B's and shows
// no "Installing..." of A's; when A answers, B's card is still as it was.
TEST_F(DialogAgentSwitch, APackageCardsBusyStateFollowsItsAgent) {
    serveCatalogue("/default_connectors.json", Json::array({{{"package_name", "vd-b"}}}));
    auto* tab = sync_settings::makeConnectorsTab(testProgram().services().sync, testProgram().services().tour,
                                                 QStringLiteral("k1"), window());
    tab->resize(900, 700);
    tab->show();
    const auto cardOf = [tab]() -> sync_settings::AvailablePackageCard* {
        for (auto* c : tab->availableCards())
            if (c->package().packageName() == "vd-b") return c;
        return nullptr;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tab->state().isLoading() && cardOf(); }, 30000));
    agent().addFault({{"method", "POST"}, {"path", "/api/v1/sync/connectors/install/pypi"}, {"action", "hold"},
                      {"seconds", 60}});
    click(cardOf()->actionButton());
    ASSERT_TRUE(cardOf()->isBusy());
    EXPECT_EQ(cardOf()->actionButton()->text(), "Installing...");

    switchToOther();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tab->state().isLoading() && tab->state().listAgent() == catalogueHost().baseUrl() + "/" && cardOf(); }, 30000));
    EXPECT_FALSE(cardOf()->isBusy());
    EXPECT_EQ(cardOf()->actionButton()->text(), "Install");
    EXPECT_TRUE(cardOf()->actionButton()->isEnabled());

    // A answers its install: B's card stays as it was.
    agent().clearFaults();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !packagesLog().empty(); }, 30000));
    // The answer reaches the parked card of A's.
    ASSERT_TRUE(QTest::qWaitFor([&] { return cardOf() != nullptr && !cardOf()->isBusy(); }, 30000));
    EXPECT_FALSE(cardOf()->isBusy());
    EXPECT_EQ(cardOf()->actionButton()->text(), "Install");
    delete tab;
}

// An install running at A, a switch to B and back to A while it runs: the package's card says
// "Installing..." again (its own install), and idles once A answers.
TEST_F(DialogAgentSwitch, BackAtItsAgentAPackageCardShowsItsRunningInstall) {
    serveCatalogue("/default_connectors.json", Json::array({{{"package_name", "vd-b"}}}));
    auto* tab = sync_settings::makeConnectorsTab(testProgram().services().sync, testProgram().services().tour,
                                                 QStringLiteral("k1"), window());
    tab->resize(900, 700);
    tab->show();
    const auto cardOf = [tab]() -> sync_settings::AvailablePackageCard* {
        for (auto* c : tab->availableCards())
            if (c->package().packageName() == "vd-b") return c;
        return nullptr;
    };
    const QString lab = agent().baseUrl() + "/";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tab->state().isLoading() && cardOf(); }, 30000));
    agent().addFault({{"method", "POST"}, {"path", "/api/v1/sync/connectors/install/pypi"}, {"action", "hold"},
                      {"seconds", 60}});
    click(cardOf()->actionButton());
    ASSERT_TRUE(cardOf()->isBusy());

    switchToOther();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tab->state().isLoading() && tab->state().listAgent() == catalogueHost().baseUrl() + "/" && cardOf(); }, 30000));
    ASSERT_FALSE(cardOf()->isBusy());

    model_->setActive(QStringLiteral("lab"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tab->state().isLoading() && tab->state().listAgent() == lab && cardOf(); }, 30000));
    EXPECT_TRUE(cardOf()->isBusy());
    EXPECT_EQ(cardOf()->actionButton()->text(), "Installing...");
    EXPECT_FALSE(cardOf()->actionButton()->isEnabled());

    agent().clearFaults();
    ASSERT_TRUE(QTest::qWaitFor([&] { return cardOf() != nullptr && !cardOf()->isBusy(); }, 30000));
    EXPECT_EQ(packagesLog().size(), 1u);
    delete tab;
}

// Delete, reset, scope mapping, edit and create: each opened on A, its action pressed after
// the switch to B: the refusal is said, and neither agent receives a change.
TEST_F(DialogAgentSwitch, EveryConsoleDialogRefusesAfterTheSwitch) {
    const auto source = sourceRecord(firstSource());
    const QString refused = AgentBinding::switchedText();

    {  // delete
        auto* dialog = SyncSourceDeleteDialog::open(window(), testProgram().services(), source);
        switchToOther();
        click(dialog->deleteButton());
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->errorLabel()->text() == refused; }, 30000));
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(writesAt(catalogueHost()), 0);
        EXPECT_EQ(writesAt(agent()), 0);
        click(dialog->cancelButton());
        model_->setActive(QStringLiteral("lab"));
    }
    {  // reset items, from the detail panel's dialog
        DetailHooks hooks;
        hooks.fetchScope = [](const QString&) {
            return rest::Future<std::optional<kaplet_client::ScopeReadV3>>::ready(std::nullopt);
        };
        SyncSourceDetailPanel panel(source, testProgram().services(), [] {}, window(), hooks);
        panel.show();
        auto* dialog = panel.showResetItemsDialog();
        switchToOther();
        click(dialog->findChild<QPushButton*>("confirm"));
        ASSERT_TRUE(snackShows(QStringLiteral("Failed to reset items: ") + refused, ui::SnackTone::failure));
        EXPECT_EQ(writesAt(catalogueHost()), 0);
        EXPECT_EQ(writesAt(agent()), 0);
        model_->setActive(QStringLiteral("lab"));
    }
    {  // scope mappings: auto-assign after the switch, and no reload from B
        auto* dialog = SyncSourceScopeMappingsDialog::open(window(), testProgram().services(), source, [] { return rest::Future<std::vector<kaplet_client::ScopeReadV3>>::ready({}); });
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->contentState() == "list"; }, 10000));
        switchToOther();
        click(dialog->autoassignButton());
        ASSERT_TRUE(snackShows(QStringLiteral("Failed to auto-assign: ") + refused, ui::SnackTone::failure));
        EXPECT_TRUE(catalogueHost().requests().empty());
        EXPECT_EQ(writesAt(agent()), 0);
        static_cast<QDialog*>(dialog)->reject();
        model_->setActive(QStringLiteral("lab"));
    }
    SourceFormHooks hooks;
    hooks.fetchScopes = [] { return rest::Future<std::vector<kaplet_client::ScopeReadV3>>::ready({}); };
    hooks.diagnostic = [](const QString&) {};
    {  // edit
        auto* dialog = SyncSourceEditDialog::open(window(), testProgram().services(), source, hooks);
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->bodyState() == "form"; }, 10000));
        QTest::keyClicks(qobject_cast<QLineEdit*>(dialog->field("name")), " 2");
        switchToOther();
        click(dialog->submitButton());
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->state().errorMessage() == refused; }, 30000));
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(writesAt(catalogueHost()), 0);
        EXPECT_EQ(writesAt(agent()), 0);
        static_cast<QDialog*>(dialog)->reject();
        closeDialogs();
        model_->setActive(QStringLiteral("lab"));
    }
    {  // create: the form filled for A's connector, sent after the switch
        auto* dialog = SyncSourceCreateDialog::open(window(), testProgram().services(), hooks);
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->bodyState() == "form"; }, 10000));
        switchToOther();
        // Connectors B lists are never asked for by A's form.
        EXPECT_TRUE(catalogueHost().requests().empty());
        dialog->state().selectConnector(1);  // "Archive": a name is all it needs
        dialog->state().setValue(QStringLiteral("name"), QStringLiteral("New source"));
        ASSERT_FALSE(dialog->state().validate().has_value());
        (void)dialog->state().submit().wait(30000);
        EXPECT_EQ(dialog->state().errorMessage(), refused);
        EXPECT_EQ(writesAt(catalogueHost()), 0);
        EXPECT_EQ(writesAt(agent()), 0);
    }
}

// Back on the agent it was opened for, a dialog acts again.
TEST_F(DialogAgentSwitch, ADialogActsAgainOnceItsAgentIsActiveAgain) {
    auto* dialog = SyncSourceDeleteDialog::open(window(), testProgram().services(), sourceRecord(firstSource()));
    switchToOther();
    model_->setActive(QStringLiteral("lab"));
    ASSERT_TRUE(QTest::qWaitFor([] { return AgentBinding::currentAgent(testProgram().services().sync) == agent().baseUrl() + "/"; }, 10000));
    auto result = std::make_shared<std::optional<bool>>();
    QObject::connect(dialog, &SyncSourceDeleteDialog::completed, [result](bool r) { *result = r; });
    click(dialog->deleteButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return result->has_value(); }, 10000));
    EXPECT_TRUE(**result);
    EXPECT_EQ(writesAt(catalogueHost()), 0);
    EXPECT_EQ(writesAt(agent()), 1);
}


// The lists' row actions go to the agent the rows were shown from: a switch between the menu's
// opening and the click, or before a tile's Start or the panel's resume, sends nothing to
// either agent and says so.
TEST_F(DialogAgentSwitch, RowActionsShownFromOneAgentSendNothingAfterASwitch) {
    const QString refused = AgentBinding::switchedText();
    {  // the item table's row menu, through the mouse
        QWidget host;
        host.resize(1200, 700);
        auto* list = new SyncItemList(1, testProgram().services(), &host);
        list->setGeometry(0, 0, 1200, 700);
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !list->state().loading() && !list->table()->displayData().empty(); }, 30000));
        auto* body = list->table()->body();
        QTest::mousePress(body->viewport(), Qt::RightButton, {}, body->visualRect(body->model()->index(0, 1)).center());
        QMenu* menu = list->rowMenu();
        ASSERT_NE(menu, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
        switchToOther();
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(menu->actions()[1]).center());
        ASSERT_TRUE(snackShows(refused, ui::SnackTone::failure));
        EXPECT_EQ(writesAt(agent()), 0);
        EXPECT_EQ(writesAt(catalogueHost()), 0);
        model_->setActive(QStringLiteral("lab"));
        ui::SnackBarManager::instance().dismissAll();
    }
    {  // a tile's Start, from the list as loaded from A
        SyncSourceListState state(testProgram().services().sync);
        state._loadSyncSources().wait(30000);
        ASSERT_FALSE(state.sources().empty());
        const AgentBinding shownFrom = state.sourcesAgent();
        switchToOther();
        std::optional<QString> said;
        QObject::connect(&state, &SyncSourceListState::message,
                         [&](const QString& text, ui::SnackTone, std::chrono::milliseconds) { said = text; });
        state.startOrStop(state.sources().front(), shownFrom).wait(30000);
        EXPECT_EQ(said, refused);
        EXPECT_EQ(writesAt(agent()), 0);
        EXPECT_EQ(writesAt(catalogueHost()), 0);
        model_->setActive(QStringLiteral("lab"));
    }
    {  // the detail panel's resume Start
        Json j = firstSource();
        j["status"] = "error";
        DetailHooks hooks;
        hooks.fetchScope = [](const QString&) {
            return rest::Future<std::optional<kaplet_client::ScopeReadV3>>::ready(std::nullopt);
        };
        SyncSourceDetailPanel panel(sourceRecord(j), testProgram().services(), [] {}, window(), hooks);
        panel.show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return panel.button("resume") != nullptr; }, 10000));
        switchToOther();
        click(panel.button("resume"));
        ASSERT_TRUE(snackShows(refused, ui::SnackTone::failure));
        EXPECT_EQ(writesAt(agent()), 0);
        EXPECT_EQ(writesAt(catalogueHost()), 0);
    }
}

}  // namespace
}  // namespace vardelo::testing
