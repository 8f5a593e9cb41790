// The users list, the user dialog, the groups list and the group dialog of an imported
// group over the loopback Kaplet server, in a real window under a virtual X server; the
// pictures go to the build folder's screenshots.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include "screens/user_and_groups_mgmt/group_dialog.h"
#include "screens/user_and_groups_mgmt/group_dialog_model.h"
#include "screens/user_and_groups_mgmt/named_multi_selection.h"
#include "screens/user_and_groups_mgmt/user_dialog.h"
#include "screens/user_and_groups_mgmt/user_dialog_model.h"
#include "screens/user_and_groups_mgmt/user_management_page.h"
#include "session_test_support.h"
#include "settings/theme_notifier.h"

namespace vardelo::testing {
namespace {

namespace kc = kaplet_client;

// Writes a widget's picture as a file into the screenshot folder, creating the folder if needed;
// the tests below open pages and dialogs over seeded data and call it at each stage. Before a
// picture they wait for the loads it depends on, then pause briefly so that the window can paint.
// A failed write marks the test as failed but leaves only this function, so the caller goes on to
// its next picture.
void save(QWidget* widget, const char* name) {
    QDir().mkpath(QStringLiteral(VARDELO_SCREENSHOT_DIR));
    ASSERT_TRUE(widget->grab().save(QStringLiteral(VARDELO_SCREENSHOT_DIR "/") + QLatin1String(name)));
}

class AdminScreens : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        QApplication::setPalette(buildTheme(false).palette());
        // The data is chosen for how it looks: a very long login, a user without an email address
        // who is also disabled, and a group marked as external.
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

TEST_F(AdminScreens, UsersListAndUserDialog) {
    QWidget window;
    window.resize(1200, 700);
    // The window owns the page and deletes it when the test ends. No layout joins them, so the
    // page is given the window's size by hand.
    auto* page = new UsersAndGroupsManagementPage(*client_, &window);
    page->resize(window.size());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(waitUntil([&] { return page->usersPage()->state().phase() == admin::AdminListStatus::Phase::ready; }));
    QTest::qWait(150);
    save(&window, "admin_users_list.png");

    // The variable needs a starting value, so it takes the first row; the loop then replaces it
    // with alice. If alice were not listed, the dialog would open for that first user.
    kc::UserReadV3 alice = page->usersPage()->state().filteredAt(0);
    for (const auto& u : page->usersPage()->state().filtered())
        if (u.sub() == "alice") alice = u;
    UserDialog* dialog = openAddUserDialog(&window, [] {}, alice, client_.get());
    // The group section is a null pointer until it has been built, so the wait covers it along
    // with the scopes.
    ASSERT_TRUE(waitUntil([&] { return dialog->model().scopePhase() == LoadPhase::ready && dialog->groupSection(); }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    QTest::qWait(150);
    save(dialog, "admin_user_dialog.png");
    dialog->close();

    UserDialog* created = openAddUserDialog(&window, [] {}, std::nullopt, client_.get());
    ASSERT_TRUE(waitUntil([&] { return created->model().scopePhase() == LoadPhase::ready; }));
    // Short values go into all three fields before the press, so the picture is taken after the
    // form has judged them.
    QTest::keyClicks(created->findChild<QLineEdit*>("username"), "ab");
    QTest::keyClicks(created->findChild<QLineEdit*>("email"), "ab@x.y");
    QTest::keyClicks(created->findChild<QLineEdit*>("password"), "short");
    QTest::mouseClick(created->submitButton(), Qt::LeftButton);
    QTest::qWait(150);
    save(created, "admin_new_user_rules.png");
    created->close();

    // The second tab holds the groups, whose list has a loading phase of its own to wait for.
    page->tabs()->setCurrentIndex(1);
    ASSERT_TRUE(waitUntil([&] { return page->groupsPage()->state().phase() == admin::AdminListStatus::Phase::ready; }));
    QTest::qWait(150);
    save(&window, "admin_groups_list.png");

    // Opens whatever group stands first in the list, so seeding that changes the order changes
    // this picture.
    GroupDialog* group = openAddGroupDialog(&window, [] {}, page->groupsPage()->state().filteredAt(0), client_.get());
    ASSERT_TRUE(waitUntil([&] { return group->form() && group->model().scopePhase() == LoadPhase::ready; }));
    QTest::qWait(150);
    save(group, "admin_federated_group_dialog.png");
    group->close();
}

TEST_F(AdminScreens, FailedListAndScopeMenu) {
    // Has to be in place before the page is built and starts loading; it fails one request only.
    server->addFault({{"method", "GET"}, {"path", "/api/v3/users"}, {"action", "status"}, {"status", 503},
                      {"body", {{"detail", "The user directory is not reachable."}}}, {"times", 1}});
    QWidget window;
    window.resize(1200, 500);
    auto* page = new UserManagementPage(*client_, &window);
    page->resize(window.size());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(waitUntil([&] { return page->state().phase() == admin::AdminListStatus::Phase::failed; }));
    QTest::qWait(100);
    save(&window, "admin_users_failed.png");

    GroupDialog* group = openAddGroupDialog(&window, [] {}, std::nullopt, client_.get());
    ASSERT_TRUE(waitUntil([&] { return group->form() && group->model().scopePhase() == LoadPhase::ready; }));
    auto* scopes = group->findChild<admin::NamedMultiSelection*>();
    ASSERT_TRUE(scopes);
    // Selects a scope through the state, without the menu, so the dialog's picture shows a choice
    // already made.
    scopes->state().toggle("5e7c1a00-0000-4000-8000-000000000011");
    QTest::qWait(100);
    save(group, "admin_new_group_dialog.png");
    QTest::mouseClick(scopes->button(), Qt::LeftButton);
    // Reached only because the click returns while the menu is open; a menu running its own event
    // loop would hold the test here.
    ASSERT_TRUE(scopes->menu());
    QTest::qWait(150);
    // The menu is a window of its own, so a picture of the dialog would not contain it.
    save(scopes->menu(), "admin_scope_menu.png");
    scopes->menu()->close();
    group->close();
}

}  // namespace
}  // namespace vardelo::testing
