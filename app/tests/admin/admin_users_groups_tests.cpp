/*
 * Drives the administration of users and groups against a loopback test server and checks both
 * what is shown and which requests go out. The model helpers build a dialog model, wait for its
 * loads and then empty the server's request log, so that calls() and sent() report what the step
 * under test caused. Model tests await _onSubmitClicked or deleteUser directly, while dialog tests
 * press the real controls and wait for the result to show. Seeds and faults change the server at
 * once, so they have to stand before the load or save they are meant for; a fault with times 1
 * lets the retry after it succeed.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>

#include <QApplication>
#include <QComboBox>
#include <QToolButton>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>

#include "admin_page_waits.h"
#include "user_dialog_waits.h"
#include "screens/home/vardelo_pages.h"
#include "screens/admin_kit/group_multi_selection.h"
#include "screens/scope_mgmt/user_selection_search_bar.h"
#include "screens/admin_kit/member_search_frame.h"
#include "screens/admin_kit/dialog_parts.h"
#include "screens/user_and_groups_mgmt/group_dialog.h"
#include "screens/user_and_groups_mgmt/group_dialog_model.h"
#include "screens/user_and_groups_mgmt/user_dialog.h"
#include "screens/user_and_groups_mgmt/user_dialog_model.h"
#include "screens/user_and_groups_mgmt/user_management_page.h"
#include "page_services_support.h"
#include "session_test_support.h"
#include "startup/composition_root.h"
#include "startup/session_wiring.h"
#include "ui_common/snack_bar.h"
#include "widgets/inline_error_message.h"
#include "widgets/toggle_switch.h"
#include "test_program.h"
#include "focus_window_keys.h"

namespace vardelo::testing {
namespace {

using Json = nlohmann::ordered_json;
namespace kc = kaplet_client;

// calls() shortens a scope to its last two digits, so this one reads as 11 in the expected lists
// and kPhysics reads as 10.
const QString kArchive = "5e7c1a00-0000-4000-8000-000000000011";

// Each test starts signed in as admin with an empty request log. A test that needs another role
// calls signIn again, which keeps the same client, gateway and server data.
class AdminTest : public SessionTest {
protected:
    // What the pages are handed: a gateway of their own over this test's session, kept
    // while the fixture lives (longer than any page it builds).
    std::unique_ptr<OwnServices> own_;
    PageServices services() { return own_->services(); }
    ServerGateway& gateway() { return own_->gateway(); }

    void SetUp() override {
        SessionTest::SetUp();
        own_ = std::make_unique<OwnServices>(*client_);
        signIn("admin");
    }
    // Awaiting the user's own record makes currentUser() current for the role checks. The log is
    // emptied after that answer, so the requests of the sign-in do not show up in calls().
    void signIn(const std::string& sub) {
        signInWithIssuedToken(3600, sub);
        await(client_->getUserMe());
        server->clearRequests();
    }
    // Method and path of every request to the administration operations, in order.
    std::vector<std::string> calls() {
        // Lists the whole log without a filter, which is why tests empty it before the step they
        // check. Of the query only scope_uuid is shown: an assignment to kArchive reads "PUT
        // /api/v2/scope/assign_members/ 11".
        std::vector<std::string> out;
        for (const auto& r : server->requests()) {
            QString line = QString::fromStdString(r.method + " " + r.decodedPath);
            // The scope requests name their scope by the last two digits.
            if (auto scope = r.queryValue("scope_uuid")) line += QLatin1Char(' ') + QString::fromStdString(*scope).right(2);
            out.push_back(line.toStdString());
        }
        return out;
    }
    // Returns copies in order of arrival. The path is compared as a prefix, so
    // "/api/v3/usergroups" also matches the member and scope requests below it; a test that wants
    // the creation itself takes the first entry.
    std::vector<fakes::LoggedRequest> sent(const std::string& method, const std::string& pathPrefix) {
        std::vector<fakes::LoggedRequest> out;
        for (auto& r : server->requests())
            if (r.method == method && r.decodedPath.rfind(pathPrefix, 0) == 0) out.push_back(r);
        return out;
    }
    // Reads the whole list again on every call, so the record is as fresh as the server's data,
    // but the GET also lands in the log. Call it before clearRequests() when the log is compared
    // afterwards. An unknown sub throws, which fails the test at once instead of going on with a
    // wrong record.
    kc::UserReadV3 userRecord(const std::string& sub) {
        for (const auto& u : await(gateway().getUsersV3()))
            if (u.sub() == sub) return u;
        throw std::runtime_error("no user " + sub);
    }
    // Works like userRecord, on the groups: a new GET each time, and an exception for an unknown
    // uid.
    kc::UserGroupRead groupRecord(const std::string& uid) {
        for (const auto& g : await(gateway().getUserGroups()))
            if (g.uid() == uid) return g;
        throw std::runtime_error("no group " + uid);
    }
    template <class M>
    void waitLoaded(M& model) {
        ASSERT_TRUE(waitUntil([&] { return model.scopePhase() != LoadPhase::loading; }));
    }
    // Returns a model that is loaded and ready to edit, with the log emptied after the loads.
    // refreshes is kept as a plain pointer inside the callback, so the counter has to outlive the
    // model; null means that nobody counts.
    std::shared_ptr<UserDialogModel> userModel(std::optional<kc::UserReadV3> user, int* refreshes = nullptr) {
        auto m = std::make_shared<UserDialogModel>(gateway(), std::move(user), [refreshes] {
            if (refreshes) ++*refreshes;
        });
        m->startLoads();
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which does not compile
        // in a function that returns the model.
        EXPECT_TRUE(waitUntil([&] { return userDialogLoaded(*m); }));
        server->clearRequests();
        return m;
    }
    // The last constructor argument supplies the identifier of a new group. Here it returns the
    // fixed uid, so a test can predict the request paths and set faults on them before the group
    // exists.
    std::shared_ptr<GroupDialogModel> groupModel(std::optional<kc::UserGroupRead> group, QString uid = "new-group-1") {
        auto m = std::make_shared<GroupDialogModel>(gateway(), std::move(group), [] {}, [uid] { return uid; });
        m->startLoads();
        // Scopes and members load separately, so both are waited for. A failed scope load also
        // ends the wait, since the phase only has to leave loading.
        EXPECT_TRUE(waitUntil([&] { return m->scopePhase() != LoadPhase::loading && m->membersLoaded(); }));
        server->clearRequests();
        return m;
    }
};

// ---- list pages ----

TEST_F(AdminTest, UsersListNewestFirstFilteredOnEveryKeystroke) {
    // The two join the three users the server starts with, hence five rows below. dave was created
    // a month after carol, so he has to come first.
    server->seed({{"users",
                   {{{"sub", "carol"}, {"firstname", "Carol"}, {"lastname", "Cole"}, {"email", "c.cole@Optics.example"},
                     {"created", "2025-02-01T10:00:00.000Z"}},
                    {{"sub", "dave"}, {"firstname", "Dave"}, {"lastname", "Dunn"}, {"email", nullptr},
                     {"created", "2025-03-01T09:08:07.000Z"}, {"modified", "2025-03-02T01:02:03.000Z"}}}}});
    UserManagementPage page(services(), nullptr);
    auto& state = page.state();
    ASSERT_TRUE(waitUntil([&] { return state.phase() == admin::AdminListStatus::Phase::ready; }));
    std::vector<std::string> subs;
    for (const auto& u : state.filtered()) subs.push_back(u.sub());
    ASSERT_EQ(subs.size(), 5u);
    EXPECT_EQ(subs[0], "dave");
    EXPECT_EQ(subs[1], "carol");
    // The eight cells in column order. dave's null email shows as an empty cell, a user without a
    // given role shows as "User", and the times lose their "T", fraction and "Z".
    EXPECT_EQ(state.model().cellsAt(0),
              (QStringList{"dave", "Dave", "Dunn", "", "true", "User", "2025-03-01 09:08:07", "2025-03-02 01:02:03"}));

    page.resize(1000, 500);
    page.show();
    // Any part of a value matches, whatever the case: "OPTICS" finds carol through the domain of
    // her address, "dunn" finds dave through his last name, and "nobody" leaves an empty list.
    const struct {
        const char* typed;
        int rows;
    } cases[] = {{"OPTICS", 1}, {"dunn", 1}, {"AD", 2}, {"BOB", 1}, {"nobody", 0}};
    for (const auto& c : cases) {
        // keyClicks adds to the text that is there; without the clearing the second case would
        // search for "OPTICSdunn".
        page.listPage()->searchField()->clear();
        QTest::keyClicks(page.listPage()->searchField(), c.typed);
        EXPECT_EQ(page.listPage()->listView()->model()->rowCount(), c.rows) << c.typed;
    }
    page.listPage()->searchField()->clear();
    // bob's row depends on the sorting by date, so it is searched for. The index stays -1 when he
    // is missing, and the assertion stops the test before it is used.
    int bob = -1;
    for (int i = 0; i < state.rowCount(); ++i)
        if (state.filteredAt(i).sub() == "bob") bob = i;
    ASSERT_GE(bob, 0);
    EXPECT_EQ(state.model().cellsAt(bob).at(5), QStringLiteral("Scope admin"));
    // A missing role has an empty name and an empty display name, not a default such as "User".
    EXPECT_EQ(roleName(std::nullopt), QString());
    EXPECT_EQ(roleDisplayName(std::nullopt), QString());
    EXPECT_EQ(roleDisplayName(kaplet_client::Role::admin), "Admin");
    EXPECT_EQ(roleDisplayName(kaplet_client::Role::superuser), "Superuser");
}

TEST_F(AdminTest, AFailedLoadShowsTheServerTextUntilARefreshSucceeds) {
    // Added before the page is made, because the page loads by itself. The single use goes to that
    // load, so the later refresh gets the real list.
    server->addFault({{"method", "GET"}, {"path", "/api/v3/users"}, {"action", "status"}, {"status", 503},
                      {"body", {{"detail", "database down"}}}, {"times", 1}});
    UserManagementPage page(services(), nullptr);
    page.resize(1000, 500);
    page.show();
    auto& state = page.state();
    ASSERT_TRUE(waitUntil([&] { return state.phase() == admin::AdminListStatus::Phase::failed; }));
    // The error view takes the list's place in the page. Its message is a fixed opening followed
    // by the detail text of the server's answer.
    EXPECT_EQ(page.listPage()->currentBody(), page.listPage()->errorView());
    EXPECT_EQ(static_cast<InlineErrorMessage*>(page.listPage()->errorView())->message(),
              QStringLiteral("Error while loading users. database down"));
    EXPECT_TRUE(log_.contains("Error fetching users: "));
    EXPECT_TRUE(log_.contains("Error while loading users: "));

    // Typed while there are no rows to filter: the text has to survive the reload and then apply
    // to the new rows, which leaves alice alone.
    QTest::keyClicks(page.listPage()->searchField(), "ali");
    QTest::mouseClick(page.listPage()->refreshButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return state.phase() == admin::AdminListStatus::Phase::ready; }));
    EXPECT_EQ(state.searchText(), QStringLiteral("ali"));
    ASSERT_EQ(state.rowCount(), 1);
    EXPECT_EQ(state.filteredAt(0).sub(), "alice");
}

TEST_F(AdminTest, AScopeAdminGetsTheGroupsListAloneWithTheSameToolbarAndColumns) {
    signIn("bob");
    // The page set follows from the role of the signed-in user, which is why bob signs in first: a
    // scope admin gets the groups page but not the page that joins users and groups.
    const auto pages = pagesForRole(client_->currentUser()->role());
    auto has = [&](PageId id) {
        return std::any_of(pages.begin(), pages.end(), [&](const Page& p) { return p.id == id; });
    };
    EXPECT_TRUE(has(PageId::GroupsMgmt));
    EXPECT_FALSE(has(PageId::usersAndGroupsMgmt));

    server->seed({{"groups", {{{"uid", "optics"}, {"name", "Optics team"}, {"description", nullptr},
                              {"is_external", true}, {"created", "2025-01-01T00:00:00.000Z"}}}}});
    GroupManagementPage page(services(), nullptr);
    page.resize(1000, 500);
    page.show();
    auto& state = page.state();
    ASSERT_TRUE(waitUntil([&] { return state.phase() == admin::AdminListStatus::Phase::ready; }));
    EXPECT_EQ(page.listPage()->addButton()->toolTip(), QStringLiteral("Add a new group"));
    EXPECT_EQ(page.listPage()->refreshButton()->toolTip(), QStringLiteral("Refresh the list"));
    // The seeded group and the server's own physicists group. The first three cells are name,
    // description and the external flag, with a null description shown as an empty cell.
    ASSERT_EQ(state.rowCount(), 2);
    EXPECT_EQ(state.model().cellsAt(0).mid(0, 3), (QStringList{"Optics team", "", "true"}));
    QTest::keyClicks(page.listPage()->searchField(), "EVERYONE");  // the physicists' description
    ASSERT_EQ(state.rowCount(), 1);
    EXPECT_EQ(state.filteredAt(0).uid(), "physicists");
    // The log was emptied by signIn, so the first entry is the page's own first request: it goes
    // straight to the groups and does not read the users before them.
    EXPECT_EQ(calls().front(), "GET /api/v3/usergroups");
}

TEST_F(AdminTest, TheHomePageBuildsTheAdministrationPagesThroughItsFactories) {
    // The host is the parent of both pages and destroys them when the test ends.
    QWidget host;
    const PageViews views = CompositionRoot(testProgram().services()).pageViews();
    // The program's own session: it has no server here, so its lists show their failure.
    QWidget* both = buildPageView(PageId::usersAndGroupsMgmt, &host, views);
    QWidget* groups = buildPageView(PageId::GroupsMgmt, &host, views);
    // qobject_cast gives null for another type, so these checks prove that each page id is wired
    // to its own factory.
    EXPECT_TRUE(qobject_cast<UsersAndGroupsManagementPage*>(both));
    EXPECT_TRUE(qobject_cast<GroupManagementPage*>(groups));
    // Runs the event loop for a moment while the pages still exist, so that what they started on
    // construction gets a chance to come back to them.
    spin(50);
}

TEST_F(AdminTest, UsersAndGroupsPageHoldsBothTabsUsersFirst) {
    UsersAndGroupsManagementPage page(services(), nullptr);
    // Fatal, because the checks after it read the tabs by index.
    ASSERT_EQ(page.tabs()->count(), 2);
    EXPECT_EQ(page.tabs()->tabText(0), QStringLiteral("Users"));
    EXPECT_EQ(page.tabs()->tabText(1), QStringLiteral("Groups"));
    EXPECT_EQ(page.tabs()->currentIndex(), 0);
    // Both lists load when the page is made, before the groups tab is first opened.
    ASSERT_TRUE(waitUntil([&] {
        return page.usersPage()->state().phase() == admin::AdminListStatus::Phase::ready &&
               page.groupsPage()->state().phase() == admin::AdminListStatus::Phase::ready;
    }));
}

TEST_F(AdminTest, AClickOnARowOpensTheDialogOfThatRecordAndAddOpensAnEmptyOne) {
    QWidget window;
    auto* page = new UserManagementPage(services(), &window);
    ASSERT_NO_FATAL_FAILURE(showListPage(window, page, {1100, 600},
                                         [&] { return page->state().phase(); }));
    QListView* list = page->listPage()->listView();
    // Row 1 and not row 0, so a dialog that simply took the first record would be noticed.
    // visualRect is in viewport coordinates, so the click has to go to the viewport and not to the
    // list.
    const QRect row = list->visualRect(list->model()->index(1, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
    UserDialog* dialog = window.findChild<UserDialog*>();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->title(), QStringLiteral("Edit User: ") + QString::fromStdString(page->state().filteredAt(1).sub()));
    // QPointer turns null when the dialog is destroyed, which is how the wait below sees that it
    // is gone and not just hidden.
    QPointer<UserDialog> first(dialog);
    dialog->close();
    // A closed dialog is deleted through a deferred event, which plain event processing may leave
    // queued, so the wait sends those events itself. The old dialog has to be gone before
    // findChild looks for the next one, or it could be found again.
    ASSERT_TRUE(waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !first;
    }));
    QTest::mouseClick(page->listPage()->addButton(), Qt::LeftButton);
    dialog = window.findChild<UserDialog*>();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->title(), QStringLiteral("Add New User"));
    dialog->close();
}

// ---- user dialog ----

TEST_F(AdminTest, UserFieldRules) {
    // One model serves all the cases: validate() reads the fields as they are now, so setting
    // three of them is enough and nothing has to be sent.
    auto created = userModel(std::nullopt);
    const struct {
        QString username, email, password;
        std::optional<QString> usernameError, emailError;
        bool passwordOk;
    } cases[] = {
        {"", "a@b.co", "Aa1!aaaa", "Username is required", std::nullopt, true},
        {"abc", "a@b.co", "Aa1!aaaa", "Username must be at least 4 characters", std::nullopt, true},
        {"abcd", "a@b.c", "Aa1!aaaa", std::nullopt, "Please enter a valid email address", true},
        {"abcd", "first.last+x@lab.example.co", "Aa1!aaaa", std::nullopt, std::nullopt, true},
        {"abcd", "", "Aa1!aaaa", std::nullopt, "Email is required", true},
        {"abcd", "no-at.example.org", "short", std::nullopt, "Please enter a valid email address", false},
    };
    for (const auto& c : cases) {
        created->username = c.username;
        created->email = c.email;
        created->password = c.password;
        const auto errors = created->validate();
        EXPECT_EQ(errors.username, c.usernameError) << c.username.toStdString();
        EXPECT_EQ(errors.email, c.emailError) << c.email.toStdString();
        // For the password the test compares whether there is an error, not its wording.
        EXPECT_EQ(!errors.password.has_value(), c.passwordOk);
    }
    // An edit accepts an empty address: it keeps the stored one.
    auto edited = userModel(userRecord("alice"));
    edited->email.clear();
    EXPECT_TRUE(edited->validate().ok());
}

TEST_F(AdminTest, AnUnchangedEditSendsNothingAndAClearedEmailIsNotSent) {
    int refreshes = 0;
    auto m = userModel(userRecord("alice"), &refreshes);
    // Checks the starting point: the selections hold what alice has on the server. The later
    // silence means something only because there were memberships that could have been sent.
    ASSERT_EQ(*m->selectedScopes(), QStringList{kPhysics});
    ASSERT_EQ(*m->selectedGroups(), QStringList{"physicists"});
    m->email.clear();
    EXPECT_TRUE(await(m->_onSubmitClicked()));
    EXPECT_EQ(calls(), std::vector<std::string>{});
    // A submit without changes still counts as a success and calls the refresh callback once,
    // though no request goes out.
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(userRecord("alice").email(), std::optional<std::string>("alice@example.org"));
}

TEST_F(AdminTest, MembershipsAreSentAdditionsFirstGroupsOneByOneScopesInBatches) {
    server->seed({{"groups", {{{"uid", "chemists"}, {"name", "Chemists"}}, {{"uid", "staff"}, {"name", "Staff"}}}}});
    // alice starts in the group physicists and in the physics scope. Against that, the new
    // selections mean two groups to add and one to leave, and one scope to add and one to leave.
    auto m = userModel(userRecord("alice"));
    m->firstname = "Alicia";
    *m->selectedGroups() = QStringList{"chemists", "staff"};  // physicists removed
    *m->selectedScopes() = QStringList{kArchive};             // physics removed
    EXPECT_TRUE(await(m->_onSubmitClicked()));
    // The order is part of the contract: the user's own fields, then group additions, group
    // removals, scope additions and scope removals. With additions first, a failure halfway leaves
    // alice with too many memberships and not with too few.
    EXPECT_EQ(calls(), (std::vector<std::string>{"PATCH /api/v3/users/alice", "POST /api/v3/usergroups/chemists/users",
                                                 "POST /api/v3/usergroups/staff/users",
                                                 "DELETE /api/v3/usergroups/physicists/users",
                                                 "PUT /api/v2/scope/assign_members/ 11",
                                                 "DELETE /api/v2/scope/remove_members/ 10"}));
    // The body holds the changed field alone; the others are left out, so they cannot overwrite
    // what the server has.
    EXPECT_EQ(sent("PATCH", "/api/v3/users/alice").at(0).bodyJson().dump(),
              R"({"firstname":"Alicia"})");
    EXPECT_EQ(sent("POST", "/api/v3/usergroups/staff/users").at(0).bodyJson().dump(), R"(["alice"])");
    EXPECT_EQ(sent("PUT", "/api/v2/scope/assign_members/").at(0).queryValue("username"), std::optional<std::string>("alice"));
}

// Another administrator changes alice between the list's read and our Submit: what ours did
// not touch is not put back.
TEST_F(AdminTest, AUserEditSendsOnlyItsChangesAndKeepsAnotherAdministratorsRoleAndState) {
    struct Case {
        const char* what;
        std::function<void(UserDialogModel&)> edit;
        const char* body;  // the PATCH ours sends; empty: none
        kc::Role role;
        bool enabled;
        const char* firstname;
    };
    // The other writer leaves alice as Ada, a disabled scope admin. Each case changes one thing,
    // and the expected record is the other writer's state with that one change on top. The last
    // case sends is_enabled even though the server already holds false, because it differs from
    // the true that our side read.
    const std::vector<Case> cases = {
        {"a scope removed", [](UserDialogModel& m) { m.selectedScopes()->clear(); }, "", kc::Role::scopeAdmin, false,
         "Ada"},
        {"the first name", [](UserDialogModel& m) { m.firstname = "Alicia"; }, R"({"firstname":"Alicia"})",
         kc::Role::scopeAdmin, false, "Alicia"},
        {"the role", [](UserDialogModel& m) { m.setRole(kc::Role::superuser); }, R"({"role":"superuser"})",
         kc::Role::superuser, false, "Ada"},
        {"the enabled switch", [](UserDialogModel& m) { m.isEnabled = false; }, R"({"is_enabled":false})",
         kc::Role::scopeAdmin, false, "Ada"},
    };
    OtherWriter other = otherWriter(*server);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Puts alice back to the same state before each case, since the case before has changed
        // her name, role or scope membership.
        other.send("PATCH", "/api/v3/users/alice", {{"firstname", "Alice"}, {"role", "user"}, {"is_enabled", true}});
        other.send("PUT", "/api/v2/scope/assign_members/?scope_uuid=" + kPhysics + "&username=alice");
        // Read before the other writer's change and handed to the model, so the model works from
        // an outdated record on purpose.
        const auto listed = userRecord("alice");
        auto m = userModel(listed);
        other.send("PATCH", "/api/v3/users/alice", {{"firstname", "Ada"}, {"role", "scope_admin"}, {"is_enabled", false}});
        // The other writer's PATCH goes to the same path as ours and would otherwise be counted
        // among our patches.
        server->clearRequests();
        c.edit(*m);
        EXPECT_TRUE(await(m->_onSubmitClicked()));
        const auto patches = sent("PATCH", "/api/v3/users/alice");
        // An empty body means that no PATCH may be sent at all, which is stricter than sending an
        // empty object.
        if (std::string(c.body).empty()) {
            EXPECT_TRUE(patches.empty());
        } else {
            ASSERT_EQ(patches.size(), 1u);
            EXPECT_EQ(patches[0].bodyJson().dump(), c.body);
        }
        const auto now = userRecord("alice");
        EXPECT_EQ(now.role(), c.role);
        EXPECT_EQ(now.isEnabled(), c.enabled);
        EXPECT_EQ(now.firstname(), c.firstname);
        // The scope membership is ours to change: gone only where ours removed it.
        const auto users = server->state()["scopes"][kPhysics.toStdString()]["users"];
        const bool member = std::find(users.begin(), users.end(), "alice") != users.end();
        // With the first case the selection is empty and the role is scope admin, so alice must be
        // gone from the scope. In the other cases physics is still selected and she must still be
        // in it.
        EXPECT_EQ(member, !m->selectedScopes()->isEmpty() || now.role() == kc::Role::superuser);
    }
}

TEST_F(AdminTest, AnAdminTypeLeavesScopeMembershipsAloneAndSwitchingBackKeepsTheSelection) {
    auto m = userModel(userRecord("alice"));
    // The cleared selection is a pending removal. It has to live through the switches of role, yet
    // must not be sent when the role at submit is an admin type.
    m->selectedScopes()->clear();
    m->setRole(kc::Role::admin);
    EXPECT_TRUE(m->_isAdminOrSuperuser());
    m->setRole(kc::Role::user);
    EXPECT_TRUE(m->selectedScopes()->isEmpty());  // the edit is still there
    m->setRole(kc::Role::superuser);
    EXPECT_TRUE(await(m->_onSubmitClicked()));
    // One request: the role change goes out, while the removal of the physics scope does not,
    // although the selection differs from the stored one.
    EXPECT_EQ(calls(), std::vector<std::string>{"PATCH /api/v3/users/alice"});
    EXPECT_EQ(sent("PATCH", "/api/v3/users/alice").at(0).bodyJson().value("role", ""), "superuser");
}

TEST_F(AdminTest, ARetryAfterAFailedGroupStepEditsTheCreatedUserInsteadOfCreatingItAgain) {
    // Hits the second step of a creation: the user exists by then, but the group and scope
    // memberships are still missing.
    server->addFault({{"method", "POST"}, {"path", "/api/v3/usergroups/physicists/users"}, {"action", "status"},
                      {"status", 500}, {"body", {{"detail", "group store busy"}}}, {"times", 1}});
    auto m = userModel(std::nullopt);
    m->username = "erin";
    m->firstname = "Erin";
    m->lastname = "Eve";
    m->email = "erin@lab.example";
    m->password = "Str0ng!Pass";
    m->setRole(kc::Role::user);
    *m->selectedGroups() = QStringList{"physicists"};
    *m->selectedScopes() = QStringList{kPhysics};
    EXPECT_FALSE(await(m->_onSubmitClicked()));
    EXPECT_EQ(m->errorText(), QStringLiteral("group store busy"));
    // The sequence stops at the step that failed, so there is no scope request.
    EXPECT_EQ(calls(), (std::vector<std::string>{"POST /api/v3/users", "POST /api/v3/usergroups/physicists/users"}));
    EXPECT_EQ(sent("POST", "/api/v3/users").at(0).bodyJson().dump(),
              R"({"firstname":"Erin","lastname":"Eve","email":"erin@lab.example","role":"user","sub":"erin","password":"Str0ng!Pass"})");

    server->clearRequests();
    EXPECT_TRUE(await(m->_onSubmitClicked()));
    EXPECT_TRUE(m->errorText().isEmpty());
    // The model remembers that the user was created: the retry turns into a PATCH, repeats the
    // group step that failed and goes on to the scope step it had not reached. A second POST to
    // the users would be refused as a duplicate.
    EXPECT_EQ(calls(), (std::vector<std::string>{"PATCH /api/v3/users/erin", "POST /api/v3/usergroups/physicists/users",
                                                 "PUT /api/v2/scope/assign_members/ 10"}));
    EXPECT_EQ(await(gateway().getGroupsOfUser("erin")).size(), 1u);
}

TEST_F(AdminTest, ARefusedCreationShowsTheServerTextAndLogsNoPassword) {
    auto m = userModel(std::nullopt);
    m->username = "alice";  // taken
    m->email = "alice2@lab.example";
    m->password = "Zq9!unusualSecret";
    EXPECT_FALSE(await(m->_onSubmitClicked()));
    EXPECT_EQ(m->errorText(), QStringLiteral("User already exists"));
    // Guards the loop below, which would pass without checking anything if nothing had been
    // logged.
    EXPECT_FALSE(log_.allMessages().isEmpty());
    for (const auto& e : log_.events()) {
        EXPECT_FALSE(e.message.contains("Zq9!unusualSecret")) << e.message.toStdString();
        if (e.error) {
            EXPECT_FALSE(e.error->contains("Zq9!unusualSecret"));
        }
    }
    // The console is captured apart from the log, so the password is looked for there as well.
    for (const QString& line : console_) EXPECT_FALSE(line.contains("Zq9!unusualSecret"));
    EXPECT_TRUE(log_.contains("Error saving user: "));
}

TEST_F(AdminTest, AFailedScopeBatchStopsAfterAllItsRequestsAndARetrySendsOnlyWhatFailed) {
    auto m = userModel(userRecord("alice"));
    // Answers one of the two assignments with 404; the other goes through. The model has finished
    // its loads by now, so the fault can meet nothing but the save.
    server->addFault({{"method", "PUT"}, {"path", "/api/v2/scope/assign_members/"}, {"action", "status"},
                      {"status", 404}, {"body", {{"detail", "Scope not found"}}}, {"times", 1}});
    server->seed({{"scopes", {{{"uid", "5e7c1a00-0000-4000-8000-000000000012"}, {"name", "Optics"},
                               {"bucket_uuid", "5e7c1a00-0000-4000-8000-000000000002"}}}}});
    *m->selectedScopes() = QStringList{kArchive, "5e7c1a00-0000-4000-8000-000000000012"};  // physics removed
    EXPECT_FALSE(await(m->_onSubmitClicked()));
    EXPECT_EQ(m->errorText(), QStringLiteral("Scope not found"));
    EXPECT_EQ(sent("PUT", "/api/v2/scope/assign_members/").size(), 2u);  // the whole batch went out
    // Removals form a later batch, which does not start once the batch of additions has failed.
    EXPECT_TRUE(sent("DELETE", "/api/v2/scope/remove_members/").empty());
    server->clearRequests();
    EXPECT_TRUE(await(m->_onSubmitClicked()));
    // Of the two assignments one had succeeded and is not repeated. The retry sends the failed one
    // and then the removal of physics that had been held back.
    EXPECT_EQ(sent("PUT", "/api/v2/scope/assign_members/").size(), 1u);
    EXPECT_EQ(sent("DELETE", "/api/v2/scope/remove_members/").size(), 1u);
}

TEST_F(AdminTest, FederatedGroupsOfTheUserStayAndCannotBeAdded) {
    // alice is already in idp-staff but not in idp-guests, so one group tests the removal and the
    // other the addition.
    server->seed({{"groups", {{{"uid", "idp-staff"}, {"name", "Staff"}, {"is_external", true}, {"users", {"alice"}}},
                              {{"uid", "idp-guests"}, {"name", "Guests"}, {"is_external", true}}}}});
    auto m = userModel(userRecord("alice"));
    ASSERT_TRUE(m->selectedGroups()->contains("idp-staff"));
    // The control works on the model's own selection, so what it refuses to change is also what
    // the submit will compare.
    GroupMultiSelectionDropdown control(m->selectedGroups(), m->allGroups(), true);
    control.state().removeChip("idp-staff");
    control.state().toggle("idp-guests");
    EXPECT_TRUE(m->selectedGroups()->contains("idp-staff"));
    EXPECT_FALSE(m->selectedGroups()->contains("idp-guests"));
    EXPECT_TRUE(await(m->_onSubmitClicked()));
    EXPECT_TRUE(sent("POST", "/api/v3/usergroups/").empty());
    EXPECT_TRUE(sent("DELETE", "/api/v3/usergroups/").empty());
}

TEST_F(AdminTest, UserDialogThroughItsControls) {
    int refreshes = 0;
    QWidget page;
    page.resize(900, 700);
    page.show();
    UserDialog* dialog = openAddUserDialog(&page, [&] { ++refreshes; }, std::nullopt, services());
    // The pointer shows when the dialog has been destroyed, which is how the test knows that a
    // save or a deletion went through.
    QPointer<UserDialog> alive(dialog);
    ASSERT_TRUE(waitUntil([&] { return dialog->model().scopePhase() == LoadPhase::ready && dialog->groupSection(); }));
    EXPECT_EQ(dialog->title(), QStringLiteral("Add New User"));
    EXPECT_FALSE(dialog->deleteButton());
    auto* username = dialog->findChild<QLineEdit*>("username");
    QTest::keyClicks(username, "abc");
    QTest::mouseClick(dialog->submitButton(), Qt::LeftButton);
    EXPECT_EQ(dialog->findChild<QLabel*>("usernameError")->text(), QStringLiteral("Username must be at least 4 characters"));
    // The refused press has to stay local: a failed field rule means that no creation request is
    // sent.
    EXPECT_TRUE(sent("POST", "/api/v3/users").empty());

    // Added to the text already in the field, which makes it "abcx", four letters and so just long
    // enough.
    QTest::keyClicks(username, "x");
    QTest::keyClicks(dialog->findChild<QLineEdit*>("firstname"), "Abc");
    QTest::keyClicks(dialog->findChild<QLineEdit*>("email"), "abcx@lab.example");
    QTest::keyClicks(dialog->findChild<QLineEdit*>("password"), "Good!Pass1");
    auto* password = dialog->findChild<QLineEdit*>("password");
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    auto* eye = password->findChild<QToolButton*>();
    ASSERT_TRUE(eye);
    QTest::mouseClick(eye, Qt::LeftButton);
    EXPECT_EQ(password->echoMode(), QLineEdit::Normal);
    auto* enabled = dialog->findChild<ToggleSwitch*>("enabled");
    EXPECT_TRUE(dialog->model().isEnabled);
    QTest::mouseClick(enabled, Qt::LeftButton);
    EXPECT_FALSE(dialog->model().isEnabled);
    auto* type = dialog->findChild<QComboBox*>("userType");
    // A new user has no type chosen in advance: the index is -1 and the placeholder asks for one.
    // From there a single key press on Down reaches the first entry.
    EXPECT_EQ(type->currentIndex(), -1);
    EXPECT_EQ(type->placeholderText(), QStringLiteral("Select User Type"));
    type->setFocus();
    QTest::keyClick(type, Qt::Key_Down);  // the first entry: admin
    EXPECT_EQ(dialog->model().role, std::optional<kc::Role>(kc::Role::admin));
    // Choosing an admin type replaces the choice of scopes with a sentence, since memberships do
    // not matter for that role.
    EXPECT_EQ(dialog->scopeSection()->shownText(), QStringLiteral("Superusers and admins have access to every scope."));
    QTest::mouseClick(dialog->submitButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !alive; }));
    EXPECT_EQ(refreshes, 1);
    // One creation in total, so the earlier press with the short name did not send anything
    // either.
    EXPECT_EQ(sent("POST", "/api/v3/users").size(), 1u);

    // Editing as an admin offers the deletion, which asks first.
    dialog = openAddUserDialog(&page, [&] { ++refreshes; }, userRecord("abcx"), services());
    // The same pointer now watches the second dialog; the first has already turned it null.
    alive = dialog;
    EXPECT_EQ(dialog->title(), QStringLiteral("Edit User: abcx"));
    ASSERT_TRUE(dialog->deleteButton());
    QTest::mouseClick(dialog->deleteButton(), Qt::LeftButton);
    QDialog* question = nullptr;
    // The question is found by its object name as a child of the dialog. The condition also stores
    // the pointer, so it is set once the wait succeeds.
    ASSERT_TRUE(waitUntil([&] { return (question = dialog->findChild<QDialog*>("confirmationDialog")) != nullptr; }));
    EXPECT_EQ(question->findChild<QLabel*>("confirmationText")->text(),
              QStringLiteral("Are you sure you want to delete user \"abcx\"? This action cannot be undone."));
    QTest::mouseClick(question->findChild<QPushButton*>("confirm"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !alive; }));
    // One refresh came from the creation and one from this deletion.
    EXPECT_EQ(refreshes, 2);
    EXPECT_EQ(sent("DELETE", "/api/v3/users/abcx").size(), 1u);
    EXPECT_TRUE(ui::SnackBarManager::instance().visibleTexts().contains("User deleted successfully"));
}

// The Edit User dialog reads the user as it opens: a change another administrator made after
// the list was read shows, and a failed read says so with Retry instead of the list's row.
TEST_F(AdminTest, TheEditDialogShowsTheUserAsReadNowAndAFailedReadOffersRetry) {
    QWidget page;
    page.resize(900, 700);
    page.show();
    // Read before the rename, so this row still has the old first name. If the dialog showed it,
    // the change made in between would be lost from view.
    const kc::UserReadV3 row = userRecord("alice");
    kc::UserUpdateV3Builder renamed;
    renamed.firstname(std::string("Alicia"));
    await(gateway().updateUser("alice", renamed.build()));

    // Has to come after userRecord, which reads the same path and would use up the single fault.
    server->addFault({{"method", "GET"}, {"path", "/api/v3/users"}, {"action", "status"}, {"status", 503},
                      {"body", {{"detail", "Users are resting"}}}, {"times", 1}});
    UserDialog* dialog = openAddUserDialog(&page, [] {}, row, services());
    QPointer<UserDialog> alive(dialog);
    QWidget* failed = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        failed = dialog->findChild<QWidget*>("recordFailed");
        return failed && failed->isVisible();
    }));
    auto* firstname = dialog->findChild<QLineEdit*>("firstname");
    // While the read has failed, the fields are hidden and Submit is off, so the outdated row can
    // be neither seen nor saved.
    EXPECT_FALSE(firstname->isVisible());
    EXPECT_FALSE(dialog->submitButton()->isEnabled());
    const QString why = dialog->findChild<QLabel*>("recordFailedText")->text();
    EXPECT_TRUE(why.contains("could not be read")) << why.toStdString();
    EXPECT_TRUE(why.contains("Users are resting")) << why.toStdString();

    // The fault is spent, so Retry gets the current record: the field shows the new name and not
    // the one from the row the dialog was opened with.
    QTest::mouseClick(dialog->findChild<QPushButton*>("retryRecord"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return firstname->isVisible(); }));
    EXPECT_EQ(firstname->text(), "Alicia");
    EXPECT_FALSE(failed->isVisible());
    EXPECT_TRUE(dialog->submitButton()->isEnabled());
    // Opened as read: nothing to lose, and an untouched Submit sends nothing.
    server->clearRequests();
    ASSERT_TRUE(waitUntil([&] { return dialog->model().scopePhase() == LoadPhase::ready; }));
    QTest::mouseClick(dialog->submitButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !alive; }));
    EXPECT_TRUE(sent("PATCH", "/api/v3/users/alice").empty());
}

// "Add New User" pressed and the name typed at once, key by key to the window that has the
// keyboard: every letter reaches the user name field.
TEST_F(AdminTest, AddNewUserOpensWithTheKeyboardInItsFirstField) {
    QWidget window;
    auto* page = new UserManagementPage(services(), &window);
    ASSERT_NO_FATAL_FAILURE(showListPage(window, page, {1100, 700},
                                         [&] { return page->state().phase(); }));
    // The keys are later sent to the window that has the keyboard, so the window needs it before
    // the dialog opens and takes it over.
    ASSERT_TRUE(giveKeyboardTo(&window));
    QTest::mouseClick(page->listPage()->addButton(), Qt::LeftButton);
    // There is no wait between the click and the typing. A dialog that took the focus late would
    // miss the first letters, which is the case this test is for.
    typeToFocusWindow(QStringLiteral("newguy"));
    UserDialog* dialog = window.findChild<UserDialog*>();
    ASSERT_TRUE(dialog);
    auto* username = dialog->findChild<QLineEdit*>("username");
    ASSERT_TRUE(username);
    ASSERT_TRUE(waitUntil([&] { return username->text() == "newguy"; })) << username->text().toStdString();
    EXPECT_TRUE(username->hasFocus());
    dialog->done(QDialog::Rejected);
}

// The groups fail to load: the dialog says so in their place with Retry, which loads them.
TEST_F(AdminTest, AUserDialogWhoseGroupsFailSaysSoAndRetries) {
    QWidget page;
    page.resize(900, 700);
    page.show();
    // The groups fail, while userRecord reads the users, so the single fault is still there when
    // the dialog loads its groups.
    server->addFault({{"method", "GET"}, {"path", "/api/v3/usergroups"}, {"action", "status"}, {"status", 503},
                      {"body", {{"detail", "Groups are resting"}}}, {"times", 1}});
    UserDialog* dialog = openAddUserDialog(&page, [] {}, userRecord("alice"), services());
    QWidget* failed = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        failed = dialog->groupsFailedPanel();
        return failed && failed->isVisible();
    }));
    // The group choice does not exist while the panel with the failure stands in its place; it is
    // built when the groups arrive.
    EXPECT_EQ(dialog->groupSection(), nullptr);
    const QString why = dialog->findChild<QLabel*>("groupsFailedText")->text();
    EXPECT_TRUE(why.contains("groups could not be loaded")) << why.toStdString();
    EXPECT_TRUE(why.contains("Groups are resting")) << why.toStdString();
    QTest::mouseClick(dialog->findChild<QPushButton*>("retryGroups"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return dialog->groupSection() && dialog->groupSection()->isVisible(); }));
    EXPECT_FALSE(failed->isVisible());
    dialog->done(QDialog::Rejected);
}

TEST_F(AdminTest, SubmitIsRefusedWhileItsSequenceRunsAndResultsAfterClosingChangeNothingShown) {
    // Holds the answer back for 0.4 seconds, which keeps the first submit running while the second
    // one is made and the model is closed.
    server->addFault({{"method", "PATCH"}, {"path", "/api/v3/users/alice"}, {"action", "delay"}, {"seconds", 0.4},
                      {"times", 1}});
    int refreshes = 0;
    auto m = userModel(userRecord("alice"), &refreshes);
    m->firstname = "Alicia";
    // Kept and not awaited, so the test goes on while the PATCH is under way.
    auto first = m->_onSubmitClicked();
    EXPECT_TRUE(m->isSubmitting());
    // The second submit returns false without queuing anything; the single PATCH counted below
    // confirms it.
    EXPECT_FALSE(await(m->_onSubmitClicked()));  // a second press while the first runs
    // The dialog goes away before the answer: the save still refreshes the list.
    m->setClosed();
    EXPECT_TRUE(await(first));
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(sent("PATCH", "/api/v3/users/alice").size(), 1u);

    // A deletion that completes after closing neither refreshes nor reports.
    QSignalSpy reported(m.get(), &UserDialogModel::deleted);
    // The deletion itself still succeeds on a closed model. What stays away are the refresh, whose
    // count remains at 1, and the signal that the spy watches.
    EXPECT_TRUE(await(m->deleteUser()));
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(reported.count(), 0);
}

TEST_F(AdminTest, AFailedDeletionStaysInTheDialogWithTheServerText) {
    server->addFault({{"method", "DELETE"}, {"path", "/api/v3/users/alice"}, {"action", "status"}, {"status", 403},
                      {"body", {{"detail", "Not allowed to delete this user"}}}, {"times", 1}});
    int refreshes = 0;
    auto m = userModel(userRecord("alice"), &refreshes);
    EXPECT_FALSE(await(m->deleteUser()));
    EXPECT_EQ(m->errorText(), QStringLiteral("Not allowed to delete this user"));
    // The user still exists after the refusal, so there is no reason to reload the list.
    EXPECT_EQ(refreshes, 0);
    EXPECT_TRUE(log_.contains("Error deleting user: "));
}

TEST_F(AdminTest, TheScopeMemberSearchAsksForTheFirst500UsersOnEveryKeystroke) {
    scopes::UserSelectionSearchBar bar(scopes::serverUsers(gateway()), nullptr);
    bar.resize(600, 400);
    bar.show();
    QTest::mouseClick(bar.frame()->searchBar(), Qt::LeftButton);
    // Opening the search already sends one request, and its three rows show that it has been
    // answered before the typing starts.
    ASSERT_TRUE(waitUntil([&] { return bar.suggestionModel()->rowCount() == 3; }));
    QTest::keyClicks(bar.frame()->searchBar(), "exa");  // part of the addresses
    // One request for the opening and one for each of the three letters make four.
    ASSERT_TRUE(waitUntil([&] { return sent("GET", "/api/v2/users/").size() == 4u; }));
    ASSERT_TRUE(waitUntil([&] { return bar.suggestionModel()->rowCount() == 2; }));  // bob has no address
    const auto first = sent("GET", "/api/v2/users/").at(0);
    EXPECT_EQ(first.queryValue("offset"), std::optional<std::string>("0"));
    EXPECT_EQ(first.queryValue("limit"), std::optional<std::string>("500"));
}

TEST(MemberSearchNote, SaysAFailureTheRecordsLeftOutAndAFullPage) {
    struct Case {
        bool failed;
        std::size_t read, unreadable, limit;
        QString note;
    };
    // The note counts unreadable records as part of the page: 497 read and 3 left out reach the
    // limit of 500, so both sentences appear. A limit of 0 means none, so 600 users give no note,
    // and a failure replaces everything else.
    const std::vector<Case> cases{
        {false, 3, 0, 500, ""},
        {false, 3, 0, 0, ""},
        {false, 3, 1, 500, "1 user record could not be read and is left out."},
        {false, 497, 3, 500, "3 user records could not be read and are left out. Only the first 500 users are searched."},
        {false, 500, 0, 500, "Only the first 500 users are searched."},
        {false, 600, 0, 0, ""},
        {true, 0, 0, 500, "The users could not be loaded. Type again to retry."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note.toStdString());
        EXPECT_EQ(admin::memberSearchNote(c.failed, c.read, c.unreadable, c.limit), c.note);
    }
}

// A user the client cannot read (the server answers a role of none) is left out with a note
// instead of emptying the search; a failed fetch is said; a full page of 500 is said.
TEST_F(AdminTest, TheScopeMemberSearchSkipsAnUnreadableUserAndSaysWhatItLeftOut) {
    // A null role makes carol unreadable for the client, while the three users the server starts
    // with stay readable.
    server->seed({{"users", {{{"sub", "carol"}, {"firstname", "Carol"}, {"lastname", "Roleless"},
                              {"email", "carol@example.org"}, {"role", nullptr}}}}});
    scopes::UserSelectionSearchBar bar(scopes::serverUsers(gateway()), nullptr);
    bar.resize(600, 400);
    bar.show();
    QLabel* note = bar.frame()->noteLine();
    QTest::mouseClick(bar.frame()->searchBar(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return bar.suggestionModel()->rowCount() == 3; }));
    EXPECT_TRUE(note->isVisible());
    EXPECT_EQ(note->text(), "1 user record could not be read and is left out.");
    // Plain text, so the label shows its words as they are and does not take them for markup.
    EXPECT_EQ(note->textFormat(), Qt::PlainText);
    // The open suggestions leave the note readable.
    EXPECT_GE(bar.frame()->suggestionView()->y(), note->geometry().bottom());

    // Added after the first fetch was answered, so it meets the request of the next key press.
    server->addFault({{"method", "GET"}, {"path", "/api/v2/users/"}, {"action", "status"}, {"status", 500}, {"times", 1}});
    QTest::keyClicks(bar.frame()->searchBar(), "a");
    ASSERT_TRUE(waitUntil([&] { return note->text() == "The users could not be loaded. Type again to retry."; }));
    EXPECT_TRUE(note->isVisible());
    // Deleting the letter is a change of the text too and sends a new request. With the fault used
    // up, the failure text gives way to the earlier note.
    QTest::keyClick(bar.frame()->searchBar(), Qt::Key_Backspace);
    ASSERT_TRUE(waitUntil([&] { return note->text() == "1 user record could not be read and is left out."; }));

    // Together with the users already there, these are more than 500, so the server can fill a
    // page up to the limit.
    Json many = Json::array();
    for (int i = 0; i < 500; ++i)
        many.push_back({{"sub", "user" + std::to_string(i)}, {"firstname", "F"}, {"lastname", "L"},
                        {"email", "u" + std::to_string(i) + "@example.org"}});
    server->seed({{"users", many}});
    // Compared with contains, because the note may also begin with the sentence about the
    // unreadable record.
    QTest::keyClicks(bar.frame()->searchBar(), "u");
    ASSERT_TRUE(waitUntil([&] { return note->text().contains("Only the first 500 users are searched."); }))
        << note->text().toStdString();
}

// ---- group dialog ----

TEST_F(AdminTest, GroupCreationSendsTheGroupThenMembersThenScopes) {
    auto m = groupModel(std::nullopt, "7d4c0000-0000-4000-8000-00000000a001");
    m->name = "Optics";
    m->description = "";
    *m->selectedMembers() = {userRecord("bob"), userRecord("alice")};
    *m->selectedScopes() = QStringList{kPhysics, kArchive};
    // userRecord has just sent its own reads; without this they would stand in front of the
    // creation in the list.
    server->clearRequests();
    EXPECT_TRUE(await(m->_onSubmitClicked()));
    const auto c = calls();
    // One creation, one request for both members together and one for each of the two scopes. The
    // group has to exist before anything can be attached to it.
    ASSERT_EQ(c.size(), 4u);
    EXPECT_EQ(c[0], "POST /api/v3/usergroups");
    EXPECT_EQ(c[1], "POST /api/v3/usergroups/7d4c0000-0000-4000-8000-00000000a001/users");
    EXPECT_EQ(c[2], "POST /api/v3/usergroups/7d4c0000-0000-4000-8000-00000000a001/scopes");
    // The empty description is sent as an empty text and not left out.
    EXPECT_EQ(sent("POST", "/api/v3/usergroups").at(0).bodyJson().dump(),
              R"({"uid":"7d4c0000-0000-4000-8000-00000000a001","name":"Optics","description":""})");
    EXPECT_EQ(sent("POST", "/api/v3/usergroups/7d4c0000-0000-4000-8000-00000000a001/users").at(0).bodyJson().dump(),
              R"(["bob","alice"])");
    EXPECT_EQ(sent("POST", "/api/v3/usergroups/7d4c0000-0000-4000-8000-00000000a001/scopes").size(), 2u);

    // The default identifier is a fresh version-4 UUID.
    GroupDialogModel fresh(gateway(), std::nullopt, {});
    EXPECT_FALSE(fresh.groupUid());
}

TEST_F(AdminTest, ARetryAfterAFailedMemberStepReusesTheIdentifier) {
    // The path is known before the group exists because the test supplies the identifier itself.
    server->addFault({{"method", "POST"}, {"path", "/api/v3/usergroups/g-retry/users"}, {"action", "status"},
                      {"status", 500}, {"body", {{"detail", "try later"}}}, {"times", 1}});
    auto m = groupModel(std::nullopt, "g-retry");
    m->name = "Retry";
    *m->selectedMembers() = {userRecord("alice")};
    EXPECT_FALSE(await(m->_onSubmitClicked()));
    EXPECT_EQ(m->errorText(), QStringLiteral("try later"));
    server->clearRequests();
    EXPECT_TRUE(await(m->_onSubmitClicked()));
    // The texts went with the creation: the retry sends only the member left.
    EXPECT_EQ(calls(), (std::vector<std::string>{"POST /api/v3/usergroups/g-retry/users"}));
    EXPECT_EQ(await(gateway().getUserGroupUsers("g-retry")).size(), 1u);
    EXPECT_EQ(groupRecord("g-retry").name(), "Retry");
}

TEST_F(AdminTest, AnUnchangedGroupEditSendsNothingAndAReselectedMemberIsNoChange) {
    auto m = groupModel(groupRecord("physicists"));
    // The test needs a second member to remove and choose again.
    ASSERT_EQ(m->loadedMembers().size(), 2u);
    // Removing a member and choosing the same user again from a fresh fetch.
    const auto bob = m->selectedMembers()->at(1);
    m->selectedMembers()->erase(m->selectedMembers()->begin() + 1);
    for (const auto& u : await(gateway().getUsersV3()))
        if (u.sub() == bob.sub()) m->selectedMembers()->push_back(u);
    server->clearRequests();
    EXPECT_TRUE(await(m->_onSubmitClicked()));
    // The member was removed and chosen again as a newly fetched record, and the two cancel out:
    // the save compares the selection with what was loaded.
    EXPECT_EQ(calls(), std::vector<std::string>{});
}

TEST_F(AdminTest, AGroupEditKeepsAnotherClientsChangesAndComparesMembersByUserId) {
    auto m = groupModel(groupRecord("physicists"));
    ASSERT_EQ(m->loadedMembers().size(), 2u);
    OtherWriter other = otherWriter(*server);
    // Elsewhere: bob's first name and the group's description change.
    other.send("PATCH", "/api/v3/users/bob", {{"firstname", "Robert"}});
    other.send("PATCH", "/api/v3/usergroups/physicists", {{"description", "Theirs"}});
    // Ours removes bob, chooses him again from a fresh search, and renames the group.
    const auto bob = m->selectedMembers()->at(1);
    // Confirms that the second member is bob, since the erase goes by position.
    ASSERT_EQ(bob.sub(), "bob");
    m->selectedMembers()->erase(m->selectedMembers()->begin() + 1);
    for (const auto& u : await(gateway().getUsersV3()))
        if (u.sub() == "bob") m->selectedMembers()->push_back(u);
    // Makes sure the test has a point: the record chosen again carries the new first name, so a
    // comparison of whole records would see one member removed and another added.
    ASSERT_NE(m->selectedMembers()->back().firstname(), bob.firstname());
    m->name = "Physics people";
    server->clearRequests();
    EXPECT_TRUE(await(m->_onSubmitClicked()));
    EXPECT_EQ(calls(), std::vector<std::string>{"PATCH /api/v3/usergroups/physicists"});
    // The name alone is sent. A body with our outdated description would undo the text that the
    // other client has saved.
    EXPECT_EQ(sent("PATCH", "/api/v3/usergroups/physicists").at(0).bodyJson().dump(), R"({"name":"Physics people"})");
    const auto group = groupRecord("physicists");
    EXPECT_EQ(group.name(), "Physics people");
    EXPECT_EQ(group.description(), std::optional<std::string>("Theirs"));
    std::vector<std::string> members;
    for (const auto& u : await(gateway().getUserGroupUsers("physicists"))) members.push_back(u.sub());
    EXPECT_EQ(members, (std::vector<std::string>{"alice", "bob"}));
    // A member really removed and one added are still sent, by user id.
    m->selectedMembers()->erase(m->selectedMembers()->begin());
    for (const auto& u : await(gateway().getUsersV3()))
        if (u.sub() == "admin") m->selectedMembers()->push_back(u);
    server->clearRequests();
    EXPECT_TRUE(await(m->_onSubmitClicked()));
    // The addition goes out before the removal, as it does for the memberships of a user.
    EXPECT_EQ(calls(), (std::vector<std::string>{"POST /api/v3/usergroups/physicists/users",
                                                 "DELETE /api/v3/usergroups/physicists/users"}));
    members.clear();
    for (const auto& u : await(gateway().getUserGroupUsers("physicists"))) members.push_back(u.sub());
    EXPECT_EQ(members, (std::vector<std::string>{"bob", "admin"}));
}

TEST_F(AdminTest, AFederatedGroupIsReadOnlyButItsScopesChange) {
    server->seed({{"groups", {{{"uid", "idp-staff"}, {"name", "Staff"}, {"description", "From the provider"},
                              {"is_external", true}, {"users", {"alice"}}}}}});
    signIn("admin");
    auto m = groupModel(groupRecord("idp-staff"));
    EXPECT_TRUE(m->isFederated());
    EXPECT_FALSE(m->offersDelete());
    // Clearing the members is a change that must not reach the server, because the membership of
    // an imported group is not edited here.
    m->selectedMembers()->clear();
    *m->selectedScopes() = QStringList{kArchive};
    EXPECT_TRUE(await(m->_onSubmitClicked()));
    // The archive scope is new for this group, so there is one request; neither the cleared
    // members nor the texts produce any.
    EXPECT_EQ(calls(), std::vector<std::string>{"POST /api/v3/usergroups/idp-staff/scopes"});

    GroupDialog* dialog = openAddGroupDialog(nullptr, [] {}, groupRecord("idp-staff"), services());
    QPointer<GroupDialog> alive(dialog);
    ASSERT_TRUE(waitUntil([&] { return dialog->form() != nullptr; }));
    EXPECT_TRUE(dialog->findChild<QWidget*>("federatedBox"));
    // The name is shown as a label, and there is no input field by that name in the dialog.
    EXPECT_FALSE(dialog->findChild<QLineEdit*>("name"));
    EXPECT_EQ(dialog->findChild<QLabel*>("nameText")->text(), QStringLiteral("Staff"));
    // Still one member, because clearing the selection in the model above changed nothing on the
    // server.
    EXPECT_EQ(dialog->findChild<QLabel*>("memberCount")->text(), QStringLiteral("1 users"));
    EXPECT_FALSE(dialog->deleteButton());
    dialog->close();
}

TEST_F(AdminTest, GroupDeletionAsksFirstAndIsNeverOfferedToAScopeAdmin) {
    server->seed({{"groups", {{{"uid", "temp"}, {"name", "Temporary"}}}}});
    int refreshes = 0;
    QWidget page;
    page.resize(900, 700);
    page.show();
    GroupDialog* dialog = openAddGroupDialog(&page, [&] { ++refreshes; }, groupRecord("temp"), services());
    QPointer<GroupDialog> alive(dialog);
    ASSERT_TRUE(dialog->deleteButton());
    QTest::mouseClick(dialog->deleteButton(), Qt::LeftButton);
    QDialog* question = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (question = dialog->findChild<QDialog*>("confirmationDialog")) != nullptr; }));
    EXPECT_EQ(question->findChild<QLabel*>("confirmationText")->text(),
              QStringLiteral("Are you sure you want to delete group \"Temporary\"? This action cannot be undone."));
    // Cancelling has to leave both the group and the dialog as they are, so the same button is
    // pressed again further down.
    QTest::mouseClick(question->findChild<QPushButton*>("cancel"), Qt::LeftButton);
    // A later request of the same session is answered: a deletion sent on the cancel has arrived.
    await(client_->getUserMe());
    EXPECT_TRUE(sent("DELETE", "/api/v3/usergroups/temp").empty());
    QTest::mouseClick(dialog->deleteButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return (question = dialog->findChild<QDialog*>("confirmationDialog")) != nullptr; }));
    QTest::mouseClick(question->findChild<QPushButton*>("confirm"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !alive; }));
    // The count covers both questions: the cancelled one caused no refresh and the confirmed one
    // caused a single refresh.
    EXPECT_EQ(refreshes, 1);
    EXPECT_TRUE(ui::SnackBarManager::instance().visibleTexts().contains("Group deleted successfully"));

    signIn("bob");
    // physicists is an ordinary group that an admin can edit, so it is the role of the signed-in
    // user that takes the deletion away here, and not an import.
    auto asScopeAdmin = groupModel(groupRecord("physicists"));
    EXPECT_FALSE(asScopeAdmin->offersDelete());
}

}  // namespace
}  // namespace vardelo::testing
