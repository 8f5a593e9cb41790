// The users list, the user dialog, the groups list and the group dialog of an imported
// group over the loopback Kaplet server, in a real window under a virtual X server; the
// pictures go to the build folder's screenshots.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTabWidget>
#include <QPlainTextEdit>
#include <QTest>

#include "admin_page_waits.h"
#include "screens/scope_mgmt/scope_dialog.h"
#include "screens/scope_mgmt/user_selection_search_bar.h"
#include "screens/admin_kit/member_search_frame.h"
#include "screens/user_and_groups_mgmt/group_dialog.h"
#include "screens/user_and_groups_mgmt/group_dialog_model.h"
#include "screens/admin_kit/named_multi_selection.h"
#include "screens/user_and_groups_mgmt/user_dialog.h"
#include "screens/user_and_groups_mgmt/user_dialog_model.h"
#include "user_dialog_waits.h"
#include "screens/user_and_groups_mgmt/user_management_page.h"
#include "screenshot_support.h"
#include "page_services_support.h"
#include "session_test_support.h"
#include "ui_common/keyboard_focus.h"
#include "widgets/inline_error_message.h"
#include "settings/theme_notifier.h"

namespace vardelo::testing {
namespace {

namespace kc = kaplet_client;

// Fixture for the pictures: each test starts signed in as admin, in the light theme, over a server
// that holds two extra users and an imported group. server and client_ are inherited; own_ wraps
// client_, so it can be made only once the base set-up has run.
class AdminScreens : public SessionTest {
protected:
    // What the pages are handed: a gateway of their own over this test's session, kept
    // while the fixture lives (longer than any page it builds).
    std::unique_ptr<OwnServices> own_;
    PageServices services() { return own_->services(); }
    ServerGateway& gateway() { return own_->gateway(); }

    // The order matters: the base set-up comes first because *client_ is dereferenced right after
    // it, the seed goes in before a page can read it, and the signed-in user's record is awaited
    // last so that no page is built while that request is still running.
    void SetUp() override {
        SessionTest::SetUp();
        own_ = std::make_unique<OwnServices>(*client_);
        // The palette belongs to the whole application and would carry over from an earlier test
        // in the same process, so each test sets the light one itself.
        QApplication::setPalette(buildTheme(false).palette());
        // carol brings a very long login to strain the columns; dave has a null email and is
        // disabled, which gives the picture an empty cell and a switch that is off. The group
        // names alice, who is not seeded here and comes with the server's own data.
        server->seed({{"users",
                       {{{"sub", "carol.longname-with-a-very-long-login"}, {"firstname", "Carol"}, {"lastname", "Cole"},
                         {"email", "carol.cole@optics.example.org"}, {"role", "superuser"},
                         {"created", "2025-02-01T10:00:00.000Z"}},
                        {{"sub", "dave"}, {"firstname", "Dave"}, {"lastname", "Dunn"}, {"email", nullptr},
                         {"is_enabled", false}, {"created", "2025-03-01T09:08:07.000Z"}}}},
                      {"groups",
                       {{{"uid", "idp-staff"}, {"name", "Staff"}, {"description", "Imported from the provider"},
                         {"is_external", true}, {"users", {"alice", "dave"}}, {"created", "2025-01-05T08:00:00.000Z"}}}}});
        signInWithIssuedToken(3600, "admin");
        await(client_->getUserMe());
    }
};

// One window is used from start to end: the users list in both themes, then two user dialogs over
// it, then the groups tab and a group dialog. Every dialog is closed before the next step, so none
// stays over the window.
TEST_F(AdminScreens, UsersListAndUserDialog) {
    QWidget window;
    auto* page = new UsersAndGroupsManagementPage(services(), &window);
    // A fatal assertion inside a helper returns from the helper alone; the macro makes such a
    // failure end this test too, before the page is used any further.
    ASSERT_NO_FATAL_FAILURE(showListPage(window, page, {1200, 700},
                                         [&] { return page->usersPage()->state().phase(); }));
    // Only lets the rows paint for the picture; nothing is asserted on it.
    QTest::qWait(150);
    saveScreenshot(&window, "admin_users_list.png");
    // The switches of "Enabled" in the dark theme too.
    QApplication::setPalette(buildTheme(true).palette());
    QTest::qWait(150);
    saveScreenshot(&window, "admin_users_list_dark.png");
    QApplication::setPalette(buildTheme(false).palette());

    kc::UserReadV3 alice = page->usersPage()->state().filteredAt(0);
    for (const auto& u : page->usersPage()->state().filtered())
        if (u.sub() == "alice") alice = u;
    UserDialog* dialog = openAddUserDialog(&window, [] {}, alice, services());
    // Both halves are needed: the dialog's loads finish separately, and groupSection() stays null
    // until the groups have arrived.
    ASSERT_TRUE(waitUntil([&] { return userDialogLoaded(*dialog) && dialog->groupSection(); }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    QTest::qWait(150);
    saveScreenshot(dialog, "admin_user_dialog.png");
    dialog->close();

    UserDialog* created = openAddUserDialog(&window, [] {}, std::nullopt, services());
    ASSERT_TRUE(waitUntil([&] { return created->model().scopePhase() == LoadPhase::ready; }));
    // Three values that break the rules: two letters where a login needs four, an address with a
    // one-letter ending after its last dot, and a password that validation refuses. Submit
    // therefore shows the error messages for the picture.
    QTest::keyClicks(created->findChild<QLineEdit*>("username"), "ab");
    QTest::keyClicks(created->findChild<QLineEdit*>("email"), "ab@x.y");
    QTest::keyClicks(created->findChild<QLineEdit*>("password"), "short");
    QTest::mouseClick(created->submitButton(), Qt::LeftButton);
    QTest::qWait(150);
    saveScreenshot(created, "admin_new_user_rules.png");
    created->close();

    page->tabs()->setCurrentIndex(1);
    ASSERT_TRUE(waitUntil([&] { return page->groupsPage()->state().phase() == admin::AdminListStatus::Phase::ready; }));
    QTest::qWait(150);
    saveScreenshot(&window, "admin_groups_list.png");

    GroupDialog* group = openAddGroupDialog(&window, [] {}, page->groupsPage()->state().filteredAt(0), services());
    ASSERT_TRUE(waitUntil([&] { return group->form() && group->model().scopePhase() == LoadPhase::ready; }));
    QTest::qWait(150);
    saveScreenshot(group, "admin_federated_group_dialog.png");
    group->close();
}

TEST_F(AdminScreens, FailedListAndScopeMenu) {
    // Set before the page exists, because the page starts its load by itself. With times 1 the
    // refusal is used up by that first read.
    server->addFault({{"method", "GET"}, {"path", "/api/v3/users"}, {"action", "status"}, {"status", 503},
                      {"body", {{"detail", "The user directory is not reachable."}}}, {"times", 1}});
    QWidget window;
    auto* page = new UserManagementPage(services(), &window);
    ASSERT_NO_FATAL_FAILURE(showListPage(window, page, {1200, 500},
                                         [&] { return page->state().phase(); }, admin::AdminListStatus::Phase::failed));
    QTest::qWait(100);
    saveScreenshot(&window, "admin_users_failed.png");

    GroupDialog* group = openAddGroupDialog(&window, [] {}, std::nullopt, services());
    ASSERT_TRUE(waitUntil([&] { return group->form() && group->model().scopePhase() == LoadPhase::ready; }));
    auto* scopes = group->findChild<admin::NamedMultiSelection*>();
    ASSERT_TRUE(scopes);
    // Toggled through the control's state and not by mouse, so the dialog is pictured with a scope
    // toggled while the menu is still closed.
    scopes->state().toggle("5e7c1a00-0000-4000-8000-000000000011");
    QTest::qWait(100);
    saveScreenshot(group, "admin_new_group_dialog.png");
    QTest::mouseClick(scopes->button(), Qt::LeftButton);
    ASSERT_TRUE(scopes->menu());
    QTest::qWait(150);
    saveScreenshot(scopes->menu(), "admin_scope_menu.png");
    scopes->menu()->close();
    group->close();
}


// Lets what was just shown lay itself out and paint.
void settlePainting() {
    // Handling one event can post others, such as a repaint after a layout, so a single pass may
    // leave work behind. Ten passes set a limit without waiting for a fixed time.
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
}

// 5,000 users with long addresses, a refused save with a long text and the scope dialog, in
// both themes, with the keyboard on a row.
TEST_F(AdminScreens, FiveThousandUsersAndTheScopeDialogInBothThemes) {
    ui::installKeyboardFocusRing(qApp);
    nlohmann::ordered_json users = nlohmann::ordered_json::array();
    for (int i = 0; i < 5000; ++i) {
        const std::string n = std::to_string(i);
        users.push_back({{"sub", "user" + n}, {"firstname", "First" + n}, {"lastname", "Last" + n},
                         {"email", "first.last" + n + "@measurement-lab.example.org"},
                         {"created", "2025-04-01T10:00:00.000Z"}});
    }
    server->seed({{"users", users}});
    // The palette is set before the window and the dialogs are built, and the whole scene is made
    // anew in each theme, with the fault added again because its single use went to the first
    // pass.
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark);
        QApplication::setPalette(buildTheme(dark).palette());
        const std::string theme = dark ? "dark" : "light";
        QWidget window;
        auto* page = new UserManagementPage(services(), &window);
        ASSERT_NO_FATAL_FAILURE(showListPage(window, page, {1100, 700},
                                             [&] { return page->state().phase(); }));
        // At least 5000 and not exactly: seeding adds to what the server holds, so the users from
        // SetUp are listed as well.
        ASSERT_GE(page->state().rowCount(), 5000);
        window.activateWindow();
        QListView* list = page->listPage()->listView();
        list->setFocus(Qt::TabFocusReason);
        list->setCurrentIndex(list->model()->index(1, 0));
        settlePainting();
        saveScreenshot(&window, ("admin_users_5000_" + theme + ".png").c_str());

        ScopeDialog* scope = nullptr;
        // The scope record is read from the server and found by its name; the pointer stays null
        // when none matches, and the assertion after the loop ends the test.
        for (const auto& s : await(generatedOperations<kaplet_client::ScopeApi>(*client_).getScopesApiV2ScopesGet()).data->toVector())
            if (s.name() == "Physics Lab") scope = openAddScopeDialog(&window, [] {}, s, services());
        ASSERT_NE(scope, nullptr);
        // Three parts arrive on their own: the form, the schema and the group section. A picture
        // taken after one of them could lack the others.
        ASSERT_TRUE(waitUntil([&] {
            return scope->form() && scope->model().schemaPhase() == ScopeDialogModel::Phase::ready &&
                   scope->groups() != nullptr;
        }));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(scope));
        settlePainting();
        saveScreenshot(scope, ("scope_dialog_edit_" + theme + ".png").c_str());
        // The member search open: the chosen users' suggestions in the theme's highlight.
        auto* members = scope->findChild<scopes::UserSelectionSearchBar*>("scopeUsers");
        ASSERT_NE(members, nullptr);
        QTest::mouseClick(members->frame()->searchBar(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return members->suggestionModel()->rowCount() > 0; }));
        settlePainting();
        saveScreenshot(scope, ("scope_dialog_suggestions_" + theme + ".png").c_str());
        delete scope;

        // A group name of 10,000 characters and a refusal as long: on the screen, buttons shown.
        server->seed({{"groups", {{{"uid", "long-name"}, {"name", std::string(10000, 'G')}}}}});
        server->addFault({{"method", "PATCH"}, {"path", "/api/v3/usergroups/long-name"}, {"action", "status"},
                          {"status", 400}, {"body", {{"detail", std::string(10000, 'x')}}}, {"times", 1}});
        std::optional<kc::UserGroupRead> longGroup;
        for (const auto& g : await(gateway().getUserGroups()))
            if (g.uid() == "long-name") longGroup = g;
        ASSERT_TRUE(longGroup.has_value());
        GroupDialog* group = openAddGroupDialog(&window, [] {}, longGroup, services());
        ASSERT_TRUE(waitUntil([&] { return group->form() && group->model().scopePhase() == LoadPhase::ready; }));
        // A change to save: an unchanged group sends nothing.
        auto* description = group->findChild<QPlainTextEdit*>("description");
        ASSERT_NE(description, nullptr);
        QTest::keyClicks(description, "x");
        // The fault answers the PATCH and not the reads, so the dialog loads normally and the
        // refusal appears when Submit is pressed.
        QTest::mouseClick(group->submitButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return group->errorLine()->isVisible(); }));
        settlePainting();
        saveScreenshot(group, ("admin_group_long_texts_" + theme + ".png").c_str());
        delete group;
    }
    QApplication::setPalette(buildTheme(false).palette());
}

}  // namespace
}  // namespace vardelo::testing
