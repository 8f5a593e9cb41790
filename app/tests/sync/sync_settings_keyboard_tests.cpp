// The settings tabs by the keyboard alone against the loopback agent: a token checked and
// deleted from its card's buttons, a connector installed from the install menu and its dialog,
// the agent rows before "Add sync agent" and an agent added with Enter.

#include <QDialog>
#include <QLineEdit>
#include <QListView>
#include <QRadioButton>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>
#include <vector>

#include "screens/sync/sync_top_bar/sync_settings/api_tokens_tab.h"
#include "screens/sync/sync_top_bar/sync_settings/package_dialogs.h"
#include "screens/sync/sync_top_bar/sync_settings/packages_tab.h"
#include "screens/sync/sync_top_bar/sync_settings/sync_agents_tab.h"
#include "keyboard_walk_support.h"
#include "widgets/titled_dialog.h"
#include "sync_agent_support.h"
#include "ui_common/keyboard_focus.h"
#include "startup/session_wiring.h"
#include "startup/shell_objects.h"
#include "test_program.h"

namespace vardelo::sync_settings::keyboard_tests {

using testing::keys::activeIs;
using testing::keys::focus;
using testing::keys::key;
using testing::keys::keyboardIn;
using testing::keys::keyToFocusWindow;
using testing::keys::typeToFocusWindow;
using testing::keys::tabUntil;

using testing::AgentsFixture;
using Json = testing::json;
using testing::SavedAgentsFixture;

void activate(QWidget* window, QWidget* first) {
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    first->setFocus();
}

Json token(const char* name, const char* uid) {
    Json t{{"user_sub", "alice"}, {"user_name", "Alice"}, {"api_key_name", name}, {"api_key_uid", nullptr},
           {"server_url", "https://kaplet.test"}};
    if (uid) t["api_key_uid"] = uid;
    return t;
}

class SettingsKeyboardTest : public AgentsFixture {
protected:
    void SetUp() override {
        AgentsFixture::SetUp();
        ui::installKeyboardFocusRing(qApp);
    }
};

TEST_F(SettingsKeyboardTest, ATokenIsCheckedAndDeletedFromItsCardsButtons) {
    agent().seed({{"tokens", Json::array({token("lab", "tok-1"), token("ghost", nullptr)})}});
    auto* tab = new ApiTokensTab(testProgram().services().sync, window());
    tab->resize(900, 700);
    tab->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tab->state().isLoading() && tab->list()->model()->rowCount() == 2; }, 30000));
    activate(window(), tab->findChild<QPushButton*>(QStringLiteral("addToken")));
    QListView* list = tab->list();
    ASSERT_TRUE(tabUntil([&](QWidget* w) { return w == list; }));
    EXPECT_EQ(list->currentIndex().row(), 0);
    EXPECT_TRUE(ui::keyboardSteers(list));
    EXPECT_EQ(tab->delegate()->keyButton(), TokenCardDelegate::Button::check);

    // The ring sits on the chosen button.
    const auto ringAt = [&](TokenCardDelegate::Button button) {
        const QRect rowRect = list->visualRect(list->model()->index(0, 0));
        const auto g = tab->delegate()->geometry(rowRect, 0);
        const QRect r = button == TokenCardDelegate::Button::check ? g.check
                        : button == TokenCardDelegate::Button::copy ? g.copy
                                                                     : g.remove;
        const QImage image = list->viewport()->grab().toImage();
        const qreal dpr = image.devicePixelRatio();
        const QColor c = image.pixelColor(int(r.left() * dpr), int(r.center().y() * dpr));
        const QColor h = list->palette().color(QPalette::Highlight);
        return std::abs(c.red() - h.red()) < 60 && std::abs(c.green() - h.green()) < 60 && std::abs(c.blue() - h.blue()) < 60;
    };
    EXPECT_TRUE(ringAt(TokenCardDelegate::Button::check));
    EXPECT_FALSE(ringAt(TokenCardDelegate::Button::remove));

    // Enter presses "Check validity" (the agent knows no text of a seeded token: not valid);
    // the keyboard stays on the card.
    key(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab->state().checkResult(QStringLiteral("tok-1")).has_value(); }, 30000));
    EXPECT_EQ(tab->state().checkResult(QStringLiteral("tok-1")), false);
    EXPECT_EQ(list->currentIndex().row(), 0);

    // Right walks to "Copy UID" and "Delete token", and stops there.
    key(Qt::Key_Right);
    EXPECT_EQ(tab->delegate()->keyButton(), TokenCardDelegate::Button::copy);
    key(Qt::Key_Space);
    EXPECT_EQ(clipboard_.texts, QStringList{"tok-1"});
    key(Qt::Key_Right);
    key(Qt::Key_Right);
    EXPECT_EQ(tab->delegate()->keyButton(), TokenCardDelegate::Button::remove);
    EXPECT_TRUE(ringAt(TokenCardDelegate::Button::remove));
    // A card without a UID has only "Delete token".
    key(Qt::Key_Down);
    EXPECT_EQ(list->currentIndex().row(), 1);
    key(Qt::Key_Left);
    EXPECT_EQ(tab->delegate()->keyButton(), TokenCardDelegate::Button::remove);
    key(Qt::Key_Up);

    // Enter on "Delete token" asks; the question starts on "Cancel", where Enter cancels; the red
    // "Delete" is reached by Tab.
    key(Qt::Key_Return);
    auto* ask = waitForDialog("confirmationDialog");
    ASSERT_NE(ask, nullptr);
    ASSERT_TRUE(activeIs(ask));
    auto* cancel = ask->findChild<QPushButton*>(QStringLiteral("cancel"));
    ASSERT_TRUE(tabUntil([&](QWidget* w) { return w == cancel; }));
    EXPECT_NE(ui::keyboardFocusRingOf(cancel), nullptr);
    key(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ask->isVisible(); }, 30000));
    EXPECT_EQ(agent().state()["tokens"].size(), 2u);
    ASSERT_TRUE(activeIs(window()));
    ASSERT_EQ(focus(), list);
    key(Qt::Key_Return);
    ask = waitForDialog("confirmationDialog");
    ASSERT_NE(ask, nullptr);
    ASSERT_TRUE(activeIs(ask));
    EXPECT_EQ(focus(), ask->findChild<QPushButton*>(QStringLiteral("cancel")));
    auto* confirm = ask->findChild<QPushButton*>(QStringLiteral("confirm"));
    ASSERT_TRUE(tabUntil([&](QWidget* w) { return w == confirm; }));
    key(Qt::Key_Return);
    ASSERT_TRUE(snackShows("Token \"lab\" deleted", ui::SnackTone::warning));
    EXPECT_EQ(agent().state()["tokens"].size(), 1u);
}

TEST_F(SettingsKeyboardTest, ATokenIsCreatedAndItsResultClosedWithEnter) {
    auto* tab = new ApiTokensTab(testProgram().services().sync, window());
    tab->resize(900, 700);
    tab->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tab->state().isLoading(); }, 30000));
    auto* add = tab->findChild<QPushButton*>(QStringLiteral("addToken"));
    activate(window(), add);
    key(Qt::Key_Space);
    auto* dialog = waitForDialog<ApiTokenCreateDialog>("apiTokenCreateDialog");
    ASSERT_NE(dialog, nullptr);
    QPointer<ApiTokenCreateDialog> alive(dialog);
    ASSERT_TRUE(keyboardIn(dialog));
    ASSERT_EQ(focus(), dialog->nameField());
    QTest::keyClicks(focus(), "laptop");
    key(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return alive && alive->inResultPhase(); }, 30000));
    EXPECT_EQ(focus(), dialog->doneButton());
    key(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return alive.isNull() || !alive->isVisible(); }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tab->state().isLoading() && tab->list()->model()->rowCount() == 1; }, 30000));
}

TEST_F(SettingsKeyboardTest, AConnectorIsInstalledFromTheMenuAndTheDialogWithEnter) {
    auto* tab = makeConnectorsTab(testProgram().services().sync, testProgram().services().tour, QStringLiteral("kb"), window());
    tab->resize(900, 700);
    tab->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tab->state().isLoading(); }, 30000));
    activate(window(), tab);
    ASSERT_TRUE(tabUntil([&](QWidget* w) { return w == tab->installButton(); }));
    EXPECT_NE(ui::keyboardFocusRingOf(tab->installButton()), nullptr);
    key(Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab->installMenu()->isVisible(); }, 30000));
    key(Qt::Key_Down);
    ASSERT_NE(tab->installMenu()->activeAction(), nullptr);
    EXPECT_EQ(tab->installMenu()->activeAction()->data().toString(), QStringLiteral("pypi"));
    key(Qt::Key_Return);
    auto* dialog = waitForDialog<PackageFormDialog>("packageFormDialog");
    ASSERT_NE(dialog, nullptr);
    QPointer<PackageFormDialog> alive(dialog);
    ASSERT_TRUE(keyboardIn(dialog));
    ASSERT_EQ(focus(), dialog->valueField());
    // Enter with the field empty only says what is missing.
    key(Qt::Key_Return);
    EXPECT_EQ(dialog->fieldError()->text(), "Package name is required");
    EXPECT_TRUE(packagesLog().empty());
    QTest::keyClicks(focus(), "my-conn");
    key(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }, 30000));
    ASSERT_TRUE(snackShows("Connector installed successfully", ui::SnackTone::success));
    const Json log = packagesLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), (Json{{"kind", "connector"}, {"action", "install"}, {"package_name", "my-conn"}}));
}

class AgentsKeyboardTest : public SavedAgentsFixture {
protected:
    void SetUp() override {
        SavedAgentsFixture::SetUp();
        ui::installKeyboardFocusRing(qApp);
        useAgents({sync_client::SyncAgentConfig::builtinAgent(), {"lab", "Lab", agent().baseUrl() + "/"}},
                  QStringLiteral("lab"));
        tab_ = new SyncAgentsTab(model_.get(), window());
        tab_->resize(900, 700);
        tab_->show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return tab_->rows().size() == 2; }, 30000));
    }
    SyncAgentsTab* tab_ = nullptr;
};

TEST_F(AgentsKeyboardTest, TabWalksTheRowsBeforeAddAndEnterSavesTheEditor) {
    auto* add = tab_->findChild<QPushButton*>(QStringLiteral("addAgent"));
    ASSERT_NE(add, nullptr);
    activate(window(), tab_->rows().front()->radio());
    // From the first row's radio to "Add sync agent": every row's buttons come first.
    QList<QWidget*> walked;
    for (int i = 0; i < 20 && focus() != add; ++i) {
        walked << focus();
        QTest::keyClick(focus(), Qt::Key_Tab);
    }
    ASSERT_EQ(focus(), add);
    for (AgentRow* row : tab_->rows()) {
        EXPECT_TRUE(walked.contains(row->radio())) << row->agent().id().toStdString();
        EXPECT_TRUE(walked.contains(row->editButton())) << row->agent().id().toStdString();
    }
    EXPECT_NE(ui::keyboardFocusRingOf(add), nullptr);

    // Space opens the editor on its name; Enter in a field saves.
    key(Qt::Key_Space);
    auto* editor = waitForDialog<AgentEditorDialog>("agentEditorDialog");
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(keyboardIn(editor));
    ASSERT_EQ(focus(), editor->nameField());
    QTest::keyClicks(focus(), "Remote");
    key(Qt::Key_Tab);
    ASSERT_EQ(focus(), editor->findChild<QLineEdit*>(QStringLiteral("urlField")));
    key(Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(focus(), "http://127.0.0.1:9/");
    key(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model_->agents().size() == 3u; }, 30000));
    EXPECT_EQ(model_->agents().back().name(), QStringLiteral("Remote"));
}

// "Add sync agent" clicked and the name typed at once, each key sent to the window that has the
// keyboard as the X server sends it (no event processing between the click and the first key):
// every letter reaches the editor's name. The tab sits in a dialog window, as in the settings
// dialog, whose push buttons pass that window's default around. The editor is modal to its
// window: Tab and Backtab go round its own fields and buttons, a click beside it reaches no row
// below and a key of the window's shortcut fires nothing; Return in a field saves, and Escape
// hands the keyboard back to the button.
TEST_F(AgentsKeyboardTest, TheNameTypedRightAfterTheClickReachesTheEditorWhole) {
    QDialog host(window());
    auto* column = new QVBoxLayout(&host);
    auto* agents = new SyncAgentsTab(model_.get(), &host);
    column->addWidget(agents);
    host.resize(900, 700);
    host.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return agents->rows().size() == 2 && agents->addButton()->isVisible(); }, 30000));
    // A shortcut of the window below fires only while the editor is closed.
    int shortcutRuns = 0;
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_K), &host);
    QObject::connect(shortcut, &QShortcut::activated, &host, [&shortcutRuns] { ++shortcutRuns; });
    QPushButton* add = agents->addButton();
    activate(&host, add);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == host.windowHandle(); }, 30000));
    QTest::mouseClick(add, Qt::LeftButton);
    typeToFocusWindow(QStringLiteral("Lab server"));
    auto* editor = waitForDialog<AgentEditorDialog>("agentEditorDialog");
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->nameField()->text(), QStringLiteral("Lab server"));
    ASSERT_TRUE(keyboardIn(editor));
    EXPECT_TRUE(editor->saveButton()->isDefault());
    keyToFocusWindow(Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(shortcutRuns, 0);

    // Tab stops: name, address, Cancel, Save, and round again; Backtab walks them back.
    const QList<QWidget*> stops{editor->nameField(), editor->urlField(), editor->cancelButton(),
                                editor->saveButton()};
    for (int i = 1; i <= 2 * stops.size(); ++i) {
        keyToFocusWindow(Qt::Key_Tab);
        EXPECT_EQ(focus(), stops[i % stops.size()]) << "Tab " << i;
    }
    for (int i = 2 * stops.size() - 1; i >= 0; --i) {
        keyToFocusWindow(Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(focus(), stops[i % stops.size()]) << "Backtab to " << i;
    }
    ASSERT_EQ(focus(), editor->nameField());

    // A click on the inactive row's radio, beside the editor, changes nothing below.
    AgentRow* builtin = nullptr;
    for (AgentRow* row : agents->rows())
        if (row->agent().id() != QStringLiteral("lab")) builtin = row;
    ASSERT_NE(builtin, nullptr);
    const QPoint radio = builtin->radio()->mapTo(&host, builtin->radio()->rect().center());
    ASSERT_FALSE(QRect(editor->mapTo(&host, QPoint(0, 0)), editor->size()).contains(radio));
    QTest::mouseClick(host.windowHandle(), Qt::LeftButton, {}, radio);
    QApplication::processEvents();
    EXPECT_EQ(model_->activeAgentId(), QStringLiteral("lab"));
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(focus(), editor->nameField());

    keyToFocusWindow(Qt::Key_Tab);
    ASSERT_EQ(focus(), editor->urlField());
    keyToFocusWindow(Qt::Key_A, Qt::ControlModifier);
    typeToFocusWindow(QStringLiteral("http://127.0.0.1:9/"));
    EXPECT_EQ(editor->urlField()->text(), QStringLiteral("http://127.0.0.1:9/"));
    QPointer<AgentEditorDialog> alive(editor);
    keyToFocusWindow(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model_->agents().size() == 3u; }, 30000));
    EXPECT_EQ(model_->agents().back().name(), QStringLiteral("Lab server"));
    EXPECT_EQ(model_->agents().back().url(), QStringLiteral("http://127.0.0.1:9/"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }, 30000));
    EXPECT_EQ(focus(), agents->addButton());

    // Opened again and left by Escape: the keyboard is back on the button.
    QTest::mouseClick(agents->addButton(), Qt::LeftButton);
    editor = waitForDialog<AgentEditorDialog>("agentEditorDialog");
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(keyboardIn(editor));
    alive = editor;
    keyToFocusWindow(Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }, 30000));
    EXPECT_EQ(focus(), agents->addButton());
    EXPECT_TRUE(host.isVisible());
    EXPECT_EQ(model_->agents().size(), 3u);
    keyToFocusWindow(Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(shortcutRuns, 1);
}

// The same for each form of the settings tabs that a click opens and a name is typed into at
// once: the whole name reaches its field, and Tab stays inside the form.
TEST_F(AgentsKeyboardTest, WhatIsTypedRightAfterTheClickReachesEachFormThatItOpens) {
    struct Case {
        const char* name;
        std::function<QWidget*(QWidget* host)> tab;           // the tab, made in the host
        std::function<QPushButton*(QWidget* tab)> opener;      // the button that opens the form
        std::function<QLineEdit*(TitledDialog** form)> field;  // the form shown and its field
    };
    const std::vector<Case> cases{
        {"add sync agent", [&](QWidget* host) -> QWidget* { return new SyncAgentsTab(model_.get(), host); },
         [](QWidget* tab) { return static_cast<SyncAgentsTab*>(tab)->addButton(); },
         [&](TitledDialog** form) -> QLineEdit* {
             auto* d = waitForDialog<AgentEditorDialog>("agentEditorDialog");
             *form = d;
             return d ? d->nameField() : nullptr;
         }},
        {"add agent token",
         [&](QWidget* host) -> QWidget* { return new ApiTokensTab(testProgram().services().sync, host); },
         [](QWidget* tab) { return tab->findChild<QPushButton*>(QStringLiteral("addToken")); },
         [&](TitledDialog** form) -> QLineEdit* {
             auto* d = waitForDialog<ApiTokenCreateDialog>("apiTokenCreateDialog");
             *form = d;
             return d ? d->nameField() : nullptr;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDialog host(window());
        auto* column = new QVBoxLayout(&host);
        QWidget* tab = c.tab(&host);
        column->addWidget(tab);
        host.resize(900, 700);
        host.show();
        QPushButton* opener = c.opener(tab);
        ASSERT_NE(opener, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return opener->isVisible() && opener->isEnabled() && opener->height() > 0; }, 30000));
        activate(&host, opener);
        ASSERT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == host.windowHandle(); }, 30000));
        QTest::mouseClick(opener, Qt::LeftButton);
        typeToFocusWindow(QStringLiteral("Lab server"));
        TitledDialog* form = nullptr;
        QLineEdit* field = c.field(&form);
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->text(), QStringLiteral("Lab server"));
        ASSERT_TRUE(keyboardIn(form));
        for (int i = 0; i < 8; ++i) {
            keyToFocusWindow(Qt::Key_Tab);
            ASSERT_TRUE(form->isAncestorOf(focus())) << "Tab " << i;
        }
    }
}

// The tab as the settings dialog holds it, after its tab bar: the first Tab reaches the rows
// before "Add sync agent", and Space on an inactive row's radio makes it active and keeps the
// keyboard on that row's radio.
TEST_F(AgentsKeyboardTest, TheFirstTabReachesTheRowsAndSpaceKeepsTheKeyboardOnTheRow) {
    QWidget host;
    auto* column = new QVBoxLayout(&host);
    auto* before = new QLineEdit(&host);  // stands for the tab bar before the page
    column->addWidget(before);
    auto* agents = new SyncAgentsTab(model_.get(), &host);
    column->addWidget(agents);
    host.resize(900, 700);
    host.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return agents->rows().size() == 2 && agents->rows()[1]->radio()->isVisible(); }, 30000));
    activate(&host, before);
    key(Qt::Key_Tab);
    ASSERT_EQ(focus(), agents->rows().front()->radio());

    // The built-in agent's row is inactive ("lab" is active): Space there makes it active.
    AgentRow* builtin = nullptr;
    for (AgentRow* row : agents->rows())
        if (row->agent().id() != QStringLiteral("lab")) builtin = row;
    ASSERT_NE(builtin, nullptr);
    const QString id = builtin->agent().id();
    builtin->radio()->setFocus(Qt::TabFocusReason);
    key(Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model_->activeAgentId() == id; }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (AgentRow* row : agents->rows())
            if (row->agent().id() == id) return focus() == row->radio();
        return false;
    }, 30000));
}

}  // namespace vardelo::sync_settings::keyboard_tests
