// The administration dialogs and lists against the loopback Kaplet server, driven by mouse
// and keyboard events: Escape closes what it should, server texts of any length leave the
// dialogs on the screen with their buttons, failures are said, writes accept any success
// body, and a list follows its newest load.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include "widgets/titled_dialog.h"
#include "screens/schema_mgmt/schema_management_page.h"
#include "screens/scope_mgmt/scope_dialog.h"
#include "screens/scope_mgmt/scope_management_page.h"
#include "screens/scope_mgmt/user_selection_search_bar.h"
#include "screens/admin_kit/dialog_parts.h"
#include "screens/home/title_bar.h"
#include "user_dialog_waits.h"
#include "window_with_title_bar.h"
#include "platform/window_service.h"
#include "screens/user_and_groups_mgmt/group_dialog.h"
#include "screens/user_and_groups_mgmt/group_dialog_model.h"
#include "screens/admin_kit/member_search_frame.h"
#include "screens/admin_kit/named_multi_selection.h"
#include "screens/user_and_groups_mgmt/user_dialog.h"
#include "screens/user_and_groups_mgmt/user_management_page.h"
#include "screens/user_and_groups_mgmt/user_selection_search_bar.h"
#include "screens/user_me/api_token_list_widget.h"
#include "page_services_support.h"
#include "session_test_support.h"
#include "ui_common/keyboard_focus.h"
#include "ui_common/snack_bar.h"
#include "widgets/inline_error_message.h"
#include "screens/schema_mgmt/schema_dialog.h"
#include "screens/scope_mgmt/storage_dialogs.h"

namespace vardelo::testing {
namespace {

using Json = nlohmann::ordered_json;
namespace kc = kaplet_client;


// Fixture shared by the tests below: each runs signed in as "admin" against the loopback server,
// with one shown host widget as the parent for dialogs and pages. The helpers fetch records from
// that server, open a dialog and wait until it can be used, and find or operate it as a user
// would. Tests spin the event loop through waitUntil because loads, closing and deletion finish
// asynchronously. Server requests are logged, so a test empties the log just before the step whose
// traffic it counts.
class DialogReachTest : public SessionTest {
protected:
    // What the pages are handed: a gateway of their own over this test's session, kept
    // while the fixture lives (longer than any page it builds).
    std::unique_ptr<OwnServices> own_;
    // Valid only after SetUp has built own_; before that it would dereference a null pointer.
    PageServices services() { return own_->services(); }
    ServerGateway& gateway() { return own_->gateway(); }

    // The order matters: the base class must have prepared client_ before own_ is built on it, and
    // the sign-in must be complete before a page asks for data. The request log is emptied last,
    // so that the traffic of the sign-in is not counted by a test.
    void SetUp() override {
        SessionTest::SetUp();
        own_ = std::make_unique<OwnServices>(*client_);
        signInWithIssuedToken(3600, "admin");
        await(client_->getUserMe());
        host_ = std::make_unique<QWidget>();
        host_->resize(1000, 700);
        host_->show();
        server->clearRequests();
    }
    // The host goes first, taking the dialogs and pages it still owns with it while own_ and the
    // session they use are alive. The snack bar manager is one instance for the whole process, so
    // its messages are dismissed here; a text left over could otherwise satisfy snackShows in the
    // next test.
    void TearDown() override {
        host_.reset();
        ui::SnackBarManager::instance().dismissAll();
        SessionTest::TearDown();
    }
    // Replaces the admin session of SetUp. Call it before building the widget under test, so that
    // the widget loads its data as this user, and with an empty request log.
    void signInAs(const std::string& sub) {
        signInWithIssuedToken(3600, sub);
        await(client_->getUserMe());
        server->clearRequests();
    }
    // Reads the current list from the server and returns a copy of the matching record. An unknown
    // uid throws, which gtest reports as a failure of the test, so no dialog is opened on an empty
    // record.
    kc::UserGroupRead groupRecord(const std::string& uid) {
        for (const auto& g : await(gateway().getUserGroups()))
            if (g.uid() == uid) return g;
        throw std::runtime_error("no group " + uid);
    }
    // Works like groupRecord, matching on the user's sub.
    kc::UserReadV3 userRecord(const std::string& sub) {
        for (const auto& u : await(gateway().getUsersV3()))
            if (u.sub() == sub) return u;
        throw std::runtime_error("no user " + sub);
    }
    // Goes through the generated scope operation because its records carry the users of the scope,
    // which the edit dialog is opened with. The uuid is compared as a QString since the callers
    // hold it in that form.
    kc::ScopeReadWithUsers scopeRecord(const QString& uuid) {
        for (const auto& s : await(generatedOperations<kaplet_client::ScopeApi>(*client_).getScopesApiV2ScopesGet()).data->toVector())
            if (QString::fromStdString(s.uuid()) == uuid) return s;
        throw std::runtime_error("no such scope");
    }
    // Returns once the form exists and the scopes have left the loading phase, whether they loaded
    // or failed. EXPECT is used because the fatal ASSERT macros return without a value and cannot
    // stand in a function that returns a pointer; after a timeout the dialog is still handed back,
    // with the failure recorded.
    GroupDialog* openGroup(std::optional<kc::UserGroupRead> group) {
        GroupDialog* d = openAddGroupDialog(host_.get(), [] {}, std::move(group), services());
        EXPECT_TRUE(waitUntil([&] { return d->form() && d->model().scopePhase() != LoadPhase::loading; }));
        return d;
    }
    // Waits for the schemas as well as the groups, so that later steps work on settled data. The
    // wait needs at least one group on the server: with none, allGroups() stays empty and it times
    // out.
    ScopeDialog* openScope(const QString& uuid) {
        ScopeDialog* d = openAddScopeDialog(host_.get(), [] {}, scopeRecord(uuid), services());
        EXPECT_TRUE(waitUntil([&] {
            return d->form() && d->model().schemaPhase() == ScopeDialogModel::Phase::ready &&
                   !d->model().allGroups().empty();
        }));
        return d;
    }
    // Shown as a window or inside the window it covers.
    static TitledDialog* shownDialog(const QString& name) {
        // Searches all widgets of the application and not the children of the host, because a
        // dialog may be a window of its own. Hidden ones are skipped, so a dialog that was closed
        // but not yet deleted counts as gone, which is what the waits for nullptr rely on.
        for (QWidget* w : QApplication::allWidgets())
            if (auto* d = qobject_cast<TitledDialog*>(w); d && d->isVisible() && d->objectName() == name) return d;
        return nullptr;
    }
    // Opens the member search by a click and clicks the first suggestion not yet chosen.
    static void chooseFirstFreeSuggestion(admin::MemberSearchFrame* frame) {
        // An ASSERT or FAIL in here leaves only this helper and not the calling test. A caller
        // that depends on the choice therefore checks its own member count afterwards.
        QTest::mouseClick(frame->searchBar(), Qt::LeftButton);
        QListView* view = frame->suggestionView();
        // An open view is not enough: the suggestions can arrive later than the view, so the wait
        // also requires a model with at least one row.
        ASSERT_TRUE(waitUntil([&] { return view->isVisible() && view->model() && view->model()->rowCount() > 0; }));
        for (int row = 0; row < view->model()->rowCount(); ++row) {
            const QModelIndex index = view->model()->index(row, 0);
            // This role is true for a user who is already chosen. With rows chosen, chosen, free,
            // the loop passes rows 0 and 1 and clicks row 2.
            if (index.data(Qt::UserRole + 1).toBool()) continue;
            // The left part of the row: away from the remove button.
            const QRect r = view->visualRect(index);
            // visualRect gives viewport coordinates, and item views take their mouse events on the
            // viewport, so the click is sent there and not to the view itself.
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(r.left() + 30, r.center().y()));
            return;
        }
        FAIL() << "every suggested user is chosen already";
    }
    // Escape where the keyboard focus is now (the dialog itself when nothing has it).
    static void pressEscape(QWidget* dialog) {
        // Focus may still lie in another window, such as one that a previous step left behind.
        // Only a focus widget whose window is this dialog gets the key; otherwise the dialog
        // receives it directly.
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus && focus->window() == dialog ? focus : dialog, Qt::Key_Escape);
    }
    // The button's corner is mapped into the dialog's coordinates so that it can be compared with
    // the dialog's own rect. A button at (500, 360) of size 80 x 30 lies inside a 600 x 400
    // dialog; at (500, 380) it would reach past the lower edge and the check fails.
    static bool fitsTheScreen(QWidget* dialog, QPushButton* button) {
        const QRect screen = dialog->screen()->availableGeometry();
        const QRect shown(button->mapTo(dialog, QPoint(0, 0)), button->size());
        return dialog->width() <= screen.width() && button->isVisible() && dialog->rect().contains(shown);
    }
    bool snackShows(const QString& text) { return ui::SnackBarManager::instance().visibleTexts().contains(text); }

    // Parent of what the tests open. It is declared after own_, so it is destroyed before own_
    // even when TearDown has not reset it.
    std::unique_ptr<QWidget> host_;
};

// ---- Escape ----

TEST_F(DialogReachTest, EscapeAfterAClickedSuggestionClosesTheViewAndAskedDiscardClosesTheDialog) {
    // Both dialogs run through the same steps; the case supplies what differs. Each entry is a
    // function, so a dialog is opened only when its turn in the loop comes, and the casts inside
    // match the type that the same case opens.
    struct Case {
        const char* name;
        std::function<TitledDialog*()> open;
        std::function<admin::MemberSearchFrame*(TitledDialog*)> frame;
        std::function<std::size_t(TitledDialog*)> chosen;
    };
    const std::vector<Case> cases{
        {"group dialog", [&] { return openGroup(groupRecord("physicists")); },
         [](TitledDialog* d) { return d->findChild<groups::UserSelectionSearchBar*>("memberSearch")->frame(); },
         [](TitledDialog* d) { return static_cast<GroupDialog*>(d)->model().selectedMembers()->size(); }},
        {"scope dialog", [&] { return openScope(kPhysics); },
         [](TitledDialog* d) { return static_cast<ScopeDialog*>(d)->users()->frame(); },
         [](TitledDialog* d) { return static_cast<ScopeDialog*>(d)->model().selectedUsers()->size(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TitledDialog* dialog = c.open();
        // Closing may delete the dialog. The guarded pointer turns null then, and it is tested
        // before the raw pointer is used.
        QPointer<TitledDialog> alive(dialog);
        admin::MemberSearchFrame* frame = c.frame(dialog);
        const std::size_t before = c.chosen(dialog);
        chooseFirstFreeSuggestion(frame);
        // Also proves that the click in the helper took effect; without a new member the later
        // question about discarding would have no reason to appear.
        ASSERT_EQ(c.chosen(dialog), before + 1);

        // The first Escape belongs to the open suggestion view. It must close only that view and
        // leave the dialog and the new member alone.
        pressEscape(dialog);
        EXPECT_TRUE(alive && dialog->isVisible());
        EXPECT_FALSE(frame->isViewOpen());
        EXPECT_FALSE(frame->suggestionView()->isVisible());
        EXPECT_EQ(c.chosen(dialog), before + 1);

        // With the view closed, Escape would drop the new member: the dialog asks first.
        pressEscape(dialog);
        TitledDialog* question = nullptr;
        // The pointer is assigned inside the wait, so the dialog used below is the one that ended
        // it. Clicks on its buttons come only after it is visible.
        ASSERT_TRUE(waitUntil([&] { return (question = shownDialog("confirmationDialog")) != nullptr; }));
        EXPECT_EQ(question->title(), "Discard changes?");
        QTest::mouseClick(question->findChild<QPushButton*>("cancel"), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return shownDialog("confirmationDialog") == nullptr; }));
        EXPECT_TRUE(alive && dialog->isVisible());
        EXPECT_EQ(c.chosen(dialog), before + 1);

        // The answer "cancel" must not have used up the question: the same unsaved member makes
        // Escape ask again, and this time the discard is confirmed.
        pressEscape(dialog);
        ASSERT_TRUE(waitUntil([&] { return (question = shownDialog("confirmationDialog")) != nullptr; }));
        QTest::mouseClick(question->findChild<QPushButton*>("confirm"), Qt::LeftButton);
        // Either outcome counts as closed. The null test comes first, so isVisible is never called
        // on a deleted dialog.
        ASSERT_TRUE(waitUntil([&] { return alive.isNull() || !dialog->isVisible(); }));
    }
}

// A group whose member list fails to load says so with Retry: the form does not open as if the
// group had no members (a save would then have treated them as none). Retry loads them.
TEST_F(DialogReachTest, AGroupWhoseMembersFailToLoadSaysSoAndRetryLoadsThem) {
    const auto group = groupRecord("physicists");
    // Counted before the fault is set. The fault answers one request only, and this read of the
    // same path would use it up, leaving the dialog to load normally.
    const std::size_t members = await(gateway().getUserGroupUsers("physicists")).size();
    ASSERT_GT(members, 0u);
    server->addFault({{"method", "GET"}, {"path", "/api/v3/usergroups/physicists/users"}, {"action", "status"},
                      {"status", 503}, {"body", {{"detail", "Members are resting"}}}, {"times", 1}});
    // Opened directly and not through openGroup, which waits for the form; here the form must not
    // appear until Retry has succeeded.
    GroupDialog* dialog = openAddGroupDialog(host_.get(), [] {}, group, services());
    QPointer<GroupDialog> alive(dialog);
    QWidget* failed = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        failed = dialog->findChild<QWidget*>("membersFailed");
        return failed && failed->isVisible();
    }));
    EXPECT_EQ(dialog->form(), nullptr);
    // Submit stays disabled for as long as the members are unknown, so that no save can be based
    // on a list that was never read.
    EXPECT_FALSE(dialog->submitButton()->isEnabled());
    auto* text = dialog->findChild<QLabel*>("membersFailedText");
    ASSERT_NE(text, nullptr);
    // The message must hold both parts: that the members are missing, and the reason the server
    // gave in "detail".
    EXPECT_TRUE(text->text().contains("could not be loaded")) << text->text().toStdString();
    EXPECT_TRUE(text->text().contains("Members are resting")) << text->text().toStdString();
    EXPECT_TRUE(log_.contains("Error loading the members of the group: "));
    auto* retry = dialog->findChild<QPushButton*>("retryMembers");
    ASSERT_NE(retry, nullptr);
    QTest::mouseClick(retry, Qt::LeftButton);
    // The fault was limited to one use, so the second request reaches the real member list. The
    // count taken at the start shows that the list arrived whole.
    ASSERT_TRUE(waitUntil([&] { return dialog->form() != nullptr && dialog->form()->isVisible(); }));
    EXPECT_EQ(dialog->model().selectedMembers()->size(), members);
    EXPECT_TRUE(dialog->submitButton()->isEnabled());
    EXPECT_FALSE(failed->isVisible());
    if (alive) alive->done(QDialog::Rejected);
}

// openGroup has waited for the loads, so the model is already filled from the server. Filling it
// must not count as a change of the user's, or Escape would ask about work nobody did.
TEST_F(DialogReachTest, AnUnchangedDialogClosesOnEscapeWithoutAsking) {
    GroupDialog* dialog = openGroup(groupRecord("physicists"));
    QPointer<GroupDialog> alive(dialog);
    pressEscape(dialog);
    ASSERT_TRUE(waitUntil([&] { return alive.isNull() || !dialog->isVisible(); }));
    EXPECT_EQ(shownDialog("confirmationDialog"), nullptr);
}

// Every form dialog keeps what was typed: Escape and a press on the shade beside it ask
// "Discard changes?"; "Cancel" keeps the dialog and the text, "Discard" closes it and sends
// nothing. An untouched form closes at once.
TEST_F(DialogReachTest, EveryFormDialogAsksBeforeTypedWorkIsLost) {
    struct Case {
        const char* name;
        std::function<TitledDialog*()> open;
    };
    const std::vector<Case> cases{
        {"Add New User", [&]() -> TitledDialog* { return openAddUserDialog(host_.get(), [] {}, std::nullopt, services()); }},
        {"Add New Group", [&]() -> TitledDialog* { return openAddGroupDialog(host_.get(), [] {}, std::nullopt, services()); }},
        {"schema", [&]() -> TitledDialog* { return openSchemaDialog(host_.get(), [] {}, std::nullopt, services()); }},
        {"storage resource", [&]() -> TitledDialog* { return openAddResourceDialog(host_.get(), [] {}, services()); }},
        {"bucket",
         [&]() -> TitledDialog* {
             // The dialog needs a storage resource to put the bucket in. at(0) throws when the
             // server lists none, which fails the test in place of reading past the end.
             return open_new_bucket_dialog(host_.get(), [] {}, (*await(gateway().getS3Resources())).at(0), services());
         }},
    };
    // Matches the title too, so another confirmation under the same object name is not taken for
    // this question.
    const auto question = [] {
        TitledDialog* d = shownDialog("confirmationDialog");
        return d && d->title() == "Discard changes?" ? d : nullptr;
    };
    // Looks up the shade anew at each call, since each dialog can bring its own. Hidden ones from
    // dialogs already closed are passed over.
    const auto shade = [&]() -> QWidget* {
        for (QWidget* w : host_->findChildren<QWidget*>("dialogBarrier"))
            if (w->isVisible()) return w;
        return nullptr;
    };
    // Finds a field a user could type into. It gives nullptr while the form is not there yet, so
    // the waits below use it as the sign that the dialog is ready.
    const auto firstField = [](TitledDialog* d) -> QLineEdit* {
        for (QLineEdit* f : d->findChildren<QLineEdit*>())
            if (f->isVisible() && f->isEnabled() && !f->isReadOnly()) return f;
        return nullptr;
    };
    // Each dialog is opened twice: once left untouched, to show that it closes without a question,
    // and once typed into.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Untouched: Escape closes at once.
        QPointer<TitledDialog> untouched = c.open();
        ASSERT_TRUE(waitUntil([&] { return untouched && untouched->isVisible() && firstField(untouched); }));
        pressEscape(untouched);
        ASSERT_TRUE(waitUntil([&] { return untouched.isNull() || !untouched->isVisible(); }));
        EXPECT_EQ(question(), nullptr);

        QPointer<TitledDialog> dialog = c.open();
        ASSERT_TRUE(waitUntil([&] { return dialog && dialog->isVisible() && firstField(dialog); }));
        // Emptied after the form has loaded, so the check at the end of the loop sees only what
        // happened between typing and the discard.
        server->clearRequests();
        QLineEdit* field = firstField(dialog);
        field->setFocus();
        QTest::keyClicks(field, "typed");
        // Read back from the field and not assumed to be "typed", because a field may start with
        // text of its own or alter what is entered.
        const QString typed = field->text();
        pressEscape(dialog);
        ASSERT_TRUE(waitUntil([&] { return question() != nullptr; }));
        QTest::mouseClick(question()->findChild<QPushButton*>("cancel"), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return question() == nullptr; }));
        ASSERT_TRUE(dialog && dialog->isVisible());
        EXPECT_EQ(field->text(), typed);

        ASSERT_NE(shade(), nullptr);
        // Without a point, QTest would click the centre of the shade; this one lies by its corner.
        // The press must lead to the same question as Escape and not close the dialog directly.
        QTest::mouseClick(shade(), Qt::LeftButton, {}, QPoint(4, 4));
        ASSERT_TRUE(waitUntil([&] { return question() != nullptr; }));
        EXPECT_TRUE(dialog && dialog->isVisible());
        QTest::mouseClick(question()->findChild<QPushButton*>("confirm"), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return dialog.isNull() || !dialog->isVisible(); }));
        // Loading may still send GET requests. Anything else would mean that the discarded text
        // was written to the server.
        for (const auto& r : server->requests()) EXPECT_EQ(r.method, "GET") << r.decodedPath;
    }
}

// On a window as small as a 1024 x 700 screen, the user and group dialogs stay inside it
// with their buttons; their forms scroll instead.
TEST_F(DialogReachTest, TheUserAndGroupDialogsFitASmallWindowWithTheirButtons) {
    // The host is made smaller before a dialog opens, and its events are handled, so that the
    // dialogs measure themselves against the new size.
    host_->resize(1024, 560);
    QApplication::processEvents();
    struct Case {
        const char* name;
        std::function<TitledDialog*()> open;
    };
    const std::vector<Case> cases{
        {"user",
         [&]() -> TitledDialog* {
             UserDialog* d = openAddUserDialog(host_.get(), [] {}, userRecord("alice"), services());
             EXPECT_TRUE(waitUntil([&] { return userDialogLoaded(*d); }));  // measured with its form
             return d;
         }},
        {"group", [&]() -> TitledDialog* { return openGroup(groupRecord("physicists")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QPointer<TitledDialog> d = c.open();
        ASSERT_TRUE(waitUntil([&] { return d && d->isVisible(); }));
        QApplication::processEvents();
        auto* submit = d->findChild<QPushButton*>("submit");
        ASSERT_NE(submit, nullptr);
        // The smaller of window and screen is the limit. With the host at 560 and a screen
        // offering 700, the dialog may be at most 560 high.
        const int room = std::min(host_->height(), d->screen()->availableGeometry().height());
        EXPECT_LE(d->height(), room);
        EXPECT_TRUE(submit->isVisible());
        EXPECT_TRUE(d->rect().contains(QRect(submit->mapTo(d, QPoint(0, 0)), submit->size())));
        // Removed at once, so that the next case starts without an older dialog over the host.
        delete d;
    }
}

// A window under its own title bar, resized to 1024 x 700: each dialog whose body is fitted
// to the window (user, group and scope), new and edited, lies inside the window and below its
// title bar, with its buttons inside it.
TEST_F(DialogReachTest, TheFittedDialogsLieInsideTheWindowBelowItsTitleBar) {
    // Owns the window, bar and page that the names below refer to, so it has to outlive the loop.
    // The dialogs get the page as their parent, and what they must respect is the outer window and
    // its bar.
    WindowWithTitleBar shown(services());
    ASSERT_TRUE(shown.shownAt(QSize(1024, 700)));
    QWidget& window = shown.window;
    QWidget* bar = shown.bar;
    QWidget* page = shown.page;
    struct Case {
        const char* name;
        std::function<TitledDialog*()> open;
    };
    const std::vector<Case> cases{
        {"Add New User", [&]() -> TitledDialog* { return openAddUserDialog(page, [] {}, std::nullopt, services()); }},
        {"Edit User",
         [&]() -> TitledDialog* {
             UserDialog* d = openAddUserDialog(page, [] {}, userRecord("alice"), services());
             EXPECT_TRUE(waitUntil([&] { return userDialogLoaded(*d); }));  // measured with its form
             return d;
         }},
        {"Add New Group", [&]() -> TitledDialog* { return openAddGroupDialog(page, [] {}, std::nullopt, services()); }},
        {"Edit Group", [&]() -> TitledDialog* { return openAddGroupDialog(page, [] {}, groupRecord("physicists"), services()); }},
        {"Add New Scope", [&]() -> TitledDialog* { return openAddScopeDialog(page, [] {}, std::nullopt, services()); }},
        {"Edit Scope", [&]() -> TitledDialog* { return openAddScopeDialog(page, [] {}, scopeRecord(kPhysics), services()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QPointer<TitledDialog> d = c.open();
        ASSERT_TRUE(waitUntil([&] { return d && d->isVisible() && d->findChild<QPushButton*>("submit"); }));
        QApplication::processEvents();
        // For top-level widgets frameGeometry is in screen coordinates and includes the window
        // frame. The bottom of the bar is therefore mapped to the screen as well before the two
        // are compared.
        const QRect frame = d->frameGeometry();
        const QRect inside = window.frameGeometry();
        // The point (0, height) is the first row below the bar. With the bar's top at screen row
        // 100 and a height of 40 this is 140, and a dialog whose top is exactly 140 passes.
        const int barBottom = bar->mapToGlobal(QPoint(0, bar->height())).y();
        EXPECT_TRUE(inside.contains(frame)) << frame.top() << ".." << frame.bottom() << " in " << inside.top() << ".."
                                            << inside.bottom();
        EXPECT_GE(frame.top(), barBottom);
        auto* submit = d->findChild<QPushButton*>("submit");
        EXPECT_TRUE(submit->isVisible());
        EXPECT_TRUE(d->rect().contains(QRect(submit->mapTo(d, QPoint(0, 0)), submit->size())));
        delete d;
    }
}

// The secret of "Token Created" shows once: a press beside it leaves it open; OK or Escape close it.
TEST_F(DialogReachTest, TokenCreatedClosesOnlyByItsButtonOrEscape) {
    // Lives on the stack although it has a parent: it is destroyed at the end of the test, before
    // the host, and takes itself out of the host's children.
    APITokenListWidget tokens(host_.get(), services());
    tokens.show();
    QTest::mouseClick(tokens.createButton(), Qt::LeftButton);
    TitledDialog* ask = nullptr;
    // Creating a token takes two dialogs in turn: this one asks for the name, and the secret
    // appears in another once the server has answered.
    ASSERT_TRUE(waitUntil([&] { return (ask = shownDialog("tokenNameDialog")) != nullptr; }));
    QTest::keyClicks(ask->findChild<QLineEdit*>("tokenName"), "once");
    QTest::mouseClick(ask->action("OK"), Qt::LeftButton);
    TitledDialog* created = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (created = shownDialog("tokenCreatedDialog")) != nullptr; }));
    QPointer<TitledDialog> alive(created);
    QWidget* shade = nullptr;
    for (QWidget* w : host_->findChildren<QWidget*>("dialogBarrier"))
        if (w->isVisible()) shade = w;
    // Without a visible shade the press below would test nothing, so its absence ends the test.
    ASSERT_NE(shade, nullptr);
    QTest::mouseClick(shade, Qt::LeftButton, {}, QPoint(4, 4));
    // Whatever the press set going has run once its events are handled.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    ASSERT_TRUE(alive && alive->isVisible());
    pressEscape(created);
    ASSERT_TRUE(waitUntil([&] { return alive.isNull() || !alive->isVisible(); }));
}

// ---- server texts of any length ----

TEST_F(DialogReachTest, LongServerTextsLeaveTheDialogsOnTheScreenWithTheirButtons) {
    // A group name long enough to overflow any title. It is seeded on the server and read back
    // through groupRecord, so the dialog gets it the way it gets real names.
    const std::string longName(10000, 'G');
    server->seed({{"groups", {{{"uid", "longname"}, {"name", longName}}}}});
    GroupDialog* group = openGroup(groupRecord("longname"));
    EXPECT_TRUE(fitsTheScreen(group, group->submitButton()));
    auto* title = group->findChild<QLabel*>("dialogTitle");
    // U+2026 is the ellipsis: the title is cut to fit, while the tool tip still gives the
    // beginning of the full text.
    EXPECT_TRUE(title->text().endsWith(QChar(0x2026)));
    EXPECT_TRUE(title->toolTip().contains("Edit Group: GGGG"));  // as plain text, the start of the whole
    delete group;

    // A token of 10,000 characters breaks within the screen.
    const std::string token(10000, 'k');
    // The fault stands in for a successful answer: status 201 with a body of the test's own, so
    // that the dialog shows this long token and not one that the server would issue.
    server->addFault({{"method", "POST"}, {"path", "/api/v3/api-tokens"}, {"action", "status"}, {"status", 201},
                      {"body", {{"uid", "5e7c1a00-0000-4000-8000-000000000399"}, {"name", "long"},
                                {"api_token", token}, {"owner", "admin"}}}});
    APITokenListWidget tokens(host_.get(), services());
    tokens.show();
    QTest::mouseClick(tokens.createButton(), Qt::LeftButton);
    TitledDialog* ask = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (ask = shownDialog("tokenNameDialog")) != nullptr; }));
    QTest::keyClicks(ask->findChild<QLineEdit*>("tokenName"), "long");
    QTest::mouseClick(ask->action("OK"), Qt::LeftButton);
    TitledDialog* created = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (created = shownDialog("tokenCreatedDialog")) != nullptr; }));
    EXPECT_TRUE(fitsTheScreen(created, created->action("OK")));
    // toPlainText contains no breaks from visual wrapping, so the comparison proves that the long
    // token is wrapped for display only and can still be copied whole, with "@" and the server
    // address behind it.
    EXPECT_EQ(created->findChild<QTextEdit*>("createdToken")->toPlainText(),
              "API Token: " + QString::fromStdString(token) + "@" + server->baseUrl());
    delete created;
}

TEST_F(DialogReachTest, ALongRefusalLeavesTheFormItsRoom) {
    const Json refusal = {{"detail", std::string(10000, 'x')}};
    struct Case {
        const char* name;
        std::string path;
        std::function<TitledDialog*()> open;
        const char* form;
        const char* field;  // typed into: a save without a change sends nothing
    };
    const std::vector<Case> cases{
        {"user dialog", "/api/v3/users/alice",
         [&]() -> TitledDialog* {
             UserDialog* d = openAddUserDialog(host_.get(), [] {}, userRecord("alice"), services());
             // The form shows, and Save takes a click, once the user itself is read.
             EXPECT_TRUE(waitUntil([&] { return userDialogLoaded(*d); }));
             return d;
         },
         "userForm", "firstname"},
        {"group dialog", "/api/v3/usergroups/physicists", [&]() -> TitledDialog* { return openGroup(groupRecord("physicists")); },
         "groupForm", "name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the dialog opens, yet its loads are unaffected: only a PATCH to this path
        // matches, and that is sent by the click on submit.
        server->addFault({{"method", "PATCH"}, {"path", c.path}, {"action", "status"}, {"status", 400},
                          {"body", refusal}, {"times", 1}});
        TitledDialog* dialog = c.open();
        auto* field = dialog->findChild<QLineEdit*>(c.field);
        ASSERT_NE(field, nullptr);
        QTest::keyClicks(field, " 2");
        auto* submit = dialog->findChild<QPushButton*>("submit");
        QTest::mouseClick(submit, Qt::LeftButton);
        auto* line = dialog->findChild<InlineErrorMessage*>("dialogError");
        ASSERT_TRUE(waitUntil([&] { return line->isVisible(); }));
        EXPECT_TRUE(line->message().startsWith("xxxx"));
        QWidget* form = dialog->findChild<QWidget*>(c.form);
        // QScrollArea places its widget inside a viewport, so the scroll area is two parents up
        // from the form. If the form is nested differently, the cast gives nullptr and the next
        // line reports it.
        auto* scroll = qobject_cast<QScrollArea*>(form->parentWidget()->parentWidget());
        ASSERT_NE(scroll, nullptr);
        // The refusal is 10,000 characters long. However much of it is shown, the form must keep
        // at least 300 pixels of height and the submit button must stay in view.
        EXPECT_GE(scroll->height(), 300);
        EXPECT_TRUE(fitsTheScreen(dialog, submit));
        delete dialog;
    }
}

// ---- failures are said ----

TEST_F(DialogReachTest, FailedTokenWritesAreSaidInARedSnackBar) {
    signInAs("alice");  // who has one token
    APITokenListWidget tokens(host_.get(), services());
    tokens.show();
    // One loaded row is the baseline for both halves: the failed creation must not add a row, and
    // the failed deletion must not remove this one.
    ASSERT_TRUE(waitUntil([&] { return tokens.model().rowCount() == 1; }));

    server->addFault({{"method", "POST"}, {"path", "/api/v3/api-tokens"}, {"action", "status"}, {"status", 507},
                      {"body", {{"detail", "Token store full"}}}, {"times", 1}});
    QTest::mouseClick(tokens.createButton(), Qt::LeftButton);
    TitledDialog* ask = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (ask = shownDialog("tokenNameDialog")) != nullptr; }));
    QTest::keyClicks(ask->findChild<QLineEdit*>("tokenName"), "ci");
    QTest::mouseClick(ask->action("OK"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return snackShows("Token store full"); }));
    EXPECT_EQ(ui::SnackBarManager::instance().toneOf("Token store full"), ui::SnackTone::failure);
    EXPECT_EQ(tokens.model().rowCount(), 1);

    // The token's uid is the last part of the path, so the fault matches by prefix and the test
    // need not know the uid.
    server->addFault({{"method", "DELETE"}, {"path_prefix", "/api/v3/api-tokens/"}, {"action", "status"},
                      {"status", 403}, {"body", {{"detail", "Not your token"}}}, {"times", 1}});
    // Hits the bin drawn in row 0. It is painted by the view and is no widget of its own, so the
    // click goes to the viewport at the position the view reports.
    QTest::mouseClick(tokens.view()->viewport(), Qt::LeftButton, {}, tokens.view()->binCenter(0));
    TitledDialog* confirm = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (confirm = shownDialog("confirmationDialog")) != nullptr; }));
    QTest::mouseClick(confirm->findChild<QPushButton*>("confirm"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return snackShows("Not your token"); }));
    EXPECT_EQ(ui::SnackBarManager::instance().toneOf("Not your token"), ui::SnackTone::failure);
    // The server refused, so the row must still be there: the list may not drop a token before the
    // deletion has succeeded.
    EXPECT_EQ(tokens.model().rowCount(), 1);
}

TEST_F(DialogReachTest, AListAnswerThatDoesNotDecodeSaysSo) {
    UserManagementPage page(services(), host_.get());
    page.resize(900, 500);
    page.show();
    // The first load has to finish before the fault is set; otherwise that load would take the
    // faulty answer and not the refresh under test.
    ASSERT_TRUE(waitUntil([&] { return page.state().phase() == admin::AdminListStatus::Phase::ready; }));
    // The answer is a success with valid JSON, but its one element lacks the fields of a user. The
    // failure therefore arises while decoding and not from the HTTP status.
    server->addFault({{"method", "GET"}, {"path", "/api/v3/users"}, {"action", "status"}, {"status", 200},
                      {"body", Json::array({{{"bogus", 1}}})}, {"times", 1}});
    QTest::mouseClick(page.listPage()->refreshButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return page.state().phase() == admin::AdminListStatus::Phase::failed; }));
    EXPECT_EQ(static_cast<InlineErrorMessage*>(page.listPage()->errorView())->message(),
              "Error while loading users. The server's answer could not be read");
}

// ---- writes accept any success body ----

TEST_F(DialogReachTest, AMembershipAnsweredWithAnotherBodyCompletesTheDialog) {
    GroupDialog* dialog = openGroup(groupRecord("physicists"));
    QPointer<GroupDialog> alive(dialog);
    auto* frame = dialog->findChild<groups::UserSelectionSearchBar*>("memberSearch")->frame();
    chooseFirstFreeSuggestion(frame);
    // A success whose body is not the usual one for this request. Only the status may decide, so
    // the dialog has to finish as after a normal answer.
    server->addFault({{"method", "POST"}, {"path", "/api/v3/usergroups/physicists/users"}, {"action", "status"},
                      {"status", 200}, {"body", {{"detail", "ok"}}}, {"times", 1}});
    server->clearRequests();
    QTest::mouseClick(dialog->submitButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return alive.isNull() || !dialog->isVisible(); }));
    EXPECT_EQ(requestsTo("POST", "/api/v3/usergroups/physicists/users").size(), 1u);
    // "detail" is also where refusals carry their text. In a success it must not be shown as a
    // message.
    EXPECT_FALSE(snackShows("ok"));
}

// ---- the newest load decides ----

TEST_F(DialogReachTest, AnOlderListAnswerArrivingLastChangesNothing) {
    // The pages are handled as plain QWidget pointers. The casts in state and refresh are valid
    // because each case pairs them with the page type that its own make builds.
    struct Case {
        const char* name;
        std::string path;
        std::function<std::unique_ptr<QWidget>()> make;
        std::function<admin::AdminListStatus&(QWidget*)> state;
        std::function<QToolButton*(QWidget*)> refresh;
    };
    const std::vector<Case> cases{
        {"users", "/api/v3/users", [&] { return std::make_unique<UserManagementPage>(services(), host_.get()); },
         [](QWidget* p) -> admin::AdminListStatus& { return static_cast<UserManagementPage*>(p)->state(); },
         [](QWidget* p) { return static_cast<UserManagementPage*>(p)->listPage()->refreshButton(); }},
        {"scopes", "/api/v2/scopes/",
         [&] { return std::make_unique<ScopeManagementPage>(host_.get(), services(), &log_.logger()); },
         [](QWidget* p) -> admin::AdminListStatus& { return static_cast<ScopeManagementPage*>(p)->state(); },
         [](QWidget* p) { return static_cast<ScopeManagementPage*>(p)->listPage()->refreshButton(); }},
        {"schemas", "/api/v3/schemas",
         [&] { return std::make_unique<SchemaManagementPage>(host_.get(), services(), &log_.logger()); },
         [](QWidget* p) -> admin::AdminListStatus& { return static_cast<SchemaManagementPage*>(p)->state(); },
         [](QWidget* p) { return static_cast<SchemaManagementPage*>(p)->refreshButton(); }},
    };
    // The manager emits finished for each reply, including one that the page then ignores. That is
    // the only way here to know that the late answer has arrived, since it must leave no trace in
    // the list.
    QSignalSpy answers(client_->authHttpClient()->networkAccessManager(), &QNetworkAccessManager::finished);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto page = c.make();
        page->resize(900, 500);
        page->show();
        auto& state = c.state(page.get());
        ASSERT_TRUE(waitUntil([&] { return state.phase() == admin::AdminListStatus::Phase::ready; }));
        const int rows = state.rowCount();
        // The late answer will be an empty list, so the test can tell the two apart only if the
        // real list has rows.
        ASSERT_GT(rows, 0);

        // The first refresh is answered late with an empty list; the second at once.
        server->addFault({{"method", "GET"}, {"path", c.path}, {"action", "status"}, {"status", 200},
                          {"body", Json::array()}, {"seconds", 1.0}, {"times", 1}});
        answers.clear();
        server->clearRequests();
        QTest::mouseClick(c.refresh(page.get()), Qt::LeftButton);
        // The second click must wait until the server has the first request. Sent too early, the
        // two could swap and the fault would fall on the newer one.
        ASSERT_TRUE(waitUntil([&] { return requestsTo("GET", c.path).size() >= 1; }));
        server->clearRequests();
        QTest::mouseClick(c.refresh(page.get()), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return state.phase() == admin::AdminListStatus::Phase::ready; }));
        // First check, after the newer answer. It is repeated below once the older one has arrived
        // too, where an empty list would show that the older answer had won.
        EXPECT_EQ(state.rowCount(), rows);
        // Both answers in; what they set off on the event loop has run.
        ASSERT_TRUE(waitUntil([&] { return answers.count() >= 2; }));
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        EXPECT_EQ(state.phase(), admin::AdminListStatus::Phase::ready);
        EXPECT_EQ(state.rowCount(), rows);
        server->clearRequests();
    }
}


// ---- keyboard ----

// Where keys go: an open popup's focus (the offscreen platform gives a popup no keyboard of
// its own), else the widget that has the keyboard focus.
// The window the keyboard works in (the last one activated).
QPointer<QWidget> keyWindow;
// Picks the receiver in a fixed order: an open popup, then the focus widget if it lies in
// keyWindow, then the widget that window remembers as focused, and last the window itself.
// keyWindow is shared by the helpers here and turns null when its window is deleted; without one,
// whatever has the focus is used. The call may activate a window and wait for it.
QWidget* keyTarget() {
    if (QWidget* popup = QApplication::activePopupWidget()) return popup->focusWidget() ? popup->focusWidget() : popup;
    // The offscreen platform may hand the activation elsewhere (a shade, a message): back to it.
    if (keyWindow && keyWindow->isVisible() && QApplication::activeWindow() != keyWindow) {
        keyWindow->activateWindow();
        (void)QTest::qWaitForWindowActive(keyWindow, 5000);
    }
    QWidget* focus = QApplication::focusWidget();
    if (focus && (!keyWindow || focus->window() == keyWindow)) return focus;
    if (!keyWindow) return focus;
    // A window keeps its own focusWidget even while it is not the active one, so keys still reach
    // the right field when the platform reports no application-wide focus.
    return keyWindow->focusWidget() ? keyWindow->focusWidget() : keyWindow.data();
}
// Sends the key to the widget that has the keyboard focus.
void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // The target is worked out anew for each key, since the previous key may have moved the focus
    // or opened a popup.
    QWidget* focus = keyTarget();
    ASSERT_NE(focus, nullptr);
    QTest::keyClick(focus, static_cast<Qt::Key>(key), modifiers);
}
// The target is looked up once, so the whole text goes to one widget even if typing moves the
// focus.
void typeText(const QString& text) {
    QWidget* focus = keyTarget();
    ASSERT_NE(focus, nullptr);
    QTest::keyClicks(focus, text);
}
// keyWindow is set before the activation, so later keys aim at this window even if activation is
// slow. Returns false when the window is not active within 10 seconds; call it again whenever the
// work moves to another dialog or back to the host.
bool activate(QWidget* window) {
    keyWindow = window;
    window->activateWindow();
    return QTest::qWaitForWindowActive(window, 10000);
}
// Presses Tab until the focus is on a widget that passes the test; the object names passed
// on the way.
QStringList tabUntil(const std::function<bool(QWidget*)>& reached, int most = 40) {
    // Tab is pressed before the first test, so a widget that already has the focus does not count
    // until it is reached again. The result leaves out the widget that was reached, which lets a
    // caller check what came before it.
    QStringList passed;
    for (int i = 0; i < most; ++i) {
        press(Qt::Key_Tab);
        QWidget* focus = keyTarget();
        if (!focus) break;
        if (reached(focus)) return passed;
        passed.append(focus->objectName());
    }
    // A non-fatal failure, because the function still has to return its list; the test goes on
    // with the names collected so far.
    ADD_FAILURE() << "Tab never reached the widget; passed " << passed.join(", ").toStdString();
    return passed;
}
// Walks up the parents beginning with w itself, so a widget counts as inside itself. A null w
// gives false.
bool insideOf(QWidget* w, const QWidget* ancestor) {
    for (; w; w = w->parentWidget())
        if (w == ancestor) return true;
    return false;
}

TEST_F(DialogReachTest, AUserIsCreatedWithAScopeAndAGroupByTheKeyboardAlone) {
    ui::installKeyboardFocusRing(qApp);
    UserDialog* dialog = openAddUserDialog(host_.get(), [] {}, std::nullopt, services());
    QPointer<UserDialog> alive(dialog);
    // The selections further down are filled from loaded scopes and groups, so typing starts only
    // when both parts are there.
    ASSERT_TRUE(waitUntil([&] { return dialog->model().scopePhase() == LoadPhase::ready && dialog->groupSection(); }));
    ASSERT_TRUE(activate(dialog));
    dialog->findChild<QLineEdit*>("username")->setFocus(Qt::TabFocusReason);
    typeText("kbuser");
    // One Tab comes before each value, so the loop also fixes the tab order: the four fields after
    // the user name, ending with the password.
    for (const char* text : {"Key", "Board", "kb@lab.example", "Str0ng!Pass"}) {
        press(Qt::Key_Tab);
        typeText(text);
    }
    // Enter in the password sends nothing.
    press(Qt::Key_Return);
    EXPECT_TRUE(requestsTo("POST", "/api/v3/users").empty());
    press(Qt::Key_Tab);
    ASSERT_EQ(keyTarget()->objectName(), "userType");
    // The type starts unset, so the first Down chooses the first entry and the third arrives at
    // "user". The model is checked, which shows that the keys changed the data and not just the
    // display.
    for (int i = 0; i < 3; ++i) press(Qt::Key_Down);  // admin, scopeAdmin, user
    ASSERT_EQ(dialog->model().role, std::optional<kc::Role>(kc::Role::user));

    // The selections come before Close and Submit, each with its ring.
    QWidget* scopes = dialog->scopeSection()->selection();
    ASSERT_NE(scopes, nullptr);
    // Tabs on from the user type. The names collected on the way prove the order: neither "close"
    // nor "submit" may come before the selection.
    const QStringList passed = tabUntil([&](QWidget* w) { return insideOf(w, scopes); });
    EXPECT_FALSE(passed.contains("close")) << passed.join(", ").toStdString();
    EXPECT_FALSE(passed.contains("submit"));
    EXPECT_NE(ui::keyboardFocusRingOf(keyTarget()), nullptr);
    // Expects the keyboard focus to be on the control's button already, since Space goes to
    // whatever has the focus. Space opens the menu with the focus in its search field, Down and
    // Return tick the first entry, and Escape closes the menu alone. A failed ASSERT leaves only
    // the lambda.
    const auto tickFirst = [&](QWidget* control) {
        auto* selection = qobject_cast<admin::NamedMultiSelection*>(control);
        ASSERT_NE(selection, nullptr);
        press(Qt::Key_Space);
        ASSERT_TRUE(waitUntil([&] { return selection->menu() && QApplication::activePopupWidget() == selection->menu(); }));
        ASSERT_EQ(keyTarget(), selection->menuSearch());
        press(Qt::Key_Down);
        press(Qt::Key_Return);
        EXPECT_TRUE(selection->menu()->isVisible());  // it stays open for more
        press(Qt::Key_Escape);
        // menu() is null again once the menu has closed. Waiting for that keeps the next Tab from
        // going to a popup that is still open.
        ASSERT_TRUE(waitUntil([&] { return !selection->menu(); }));
        EXPECT_EQ(selection->state().selection().size(), 1);
    };
    tickFirst(scopes);
    QWidget* groups = dialog->groupSection();
    // Asks for a push button, because the first widget reached inside the section need not be the
    // one that opens the menu.
    tabUntil([&](QWidget* w) { return insideOf(w, groups) && qobject_cast<QPushButton*>(w); });
    tickFirst(groups);
    // Read before the submit, since the dialog and its model may be deleted on closing. value(0)
    // gives an empty string if nothing was chosen, and the request checks below would then fail.
    const QString scope = dialog->model().selectedScopes()->value(0);
    const QString group = dialog->model().selectedGroups()->value(0);

    tabUntil([&](QWidget* w) { return w == dialog->submitButton(); });
    EXPECT_NE(ui::keyboardFocusRingOf(dialog->submitButton()), nullptr);
    press(Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return alive.isNull() || !dialog->isVisible(); }));
    // One submit leads to three kinds of writes: the user, then the membership in the group, then
    // the one in the scope. Each is expected exactly once and must carry the ids chosen by
    // keyboard.
    EXPECT_EQ(requestsTo("POST", "/api/v3/users").size(), 1u);
    const auto members = requestsTo("POST", "/api/v3/usergroups/" + group.toStdString() + "/users");
    ASSERT_EQ(members.size(), 1u);
    EXPECT_EQ(members[0].bodyText(), R"(["kbuser"])");
    const auto assigned = requestsTo("PUT", "/api/v2/scope/assign_members/");
    ASSERT_EQ(assigned.size(), 1u);
    EXPECT_EQ(assigned[0].queryValue("scope_uuid"), scope.toStdString());
    EXPECT_EQ(assigned[0].queryValue("username"), "kbuser");
}

TEST_F(DialogReachTest, AMemberIsAddedAndRemovedByTheKeyboardInBothDialogs) {
    ui::installKeyboardFocusRing(qApp);
    struct Case {
        const char* name;
        std::function<TitledDialog*()> open;
        std::function<admin::MemberSearchFrame*(TitledDialog*)> frame;
        std::function<QStringList(TitledDialog*)> chosen;
    };
    const std::vector<Case> cases{
        {"group dialog", [&] { return openGroup(groupRecord("physicists")); },
         [](TitledDialog* d) { return d->findChild<groups::UserSelectionSearchBar*>("memberSearch")->frame(); },
         [](TitledDialog* d) {
             QStringList subs;
             for (const auto& u : *static_cast<GroupDialog*>(d)->model().selectedMembers())
                 subs.append(QString::fromStdString(u.sub()));
             return subs;
         }},
        {"scope dialog", [&] { return openScope(kPhysics); },
         [](TitledDialog* d) { return static_cast<ScopeDialog*>(d)->users()->frame(); },
         [](TitledDialog* d) {
             QStringList names;
             for (const auto& u : *static_cast<ScopeDialog*>(d)->model().selectedUsers())
                 names.append(QString::fromStdString(u.username()));
             return names;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TitledDialog* dialog = c.open();
        ASSERT_TRUE(activate(dialog));
        admin::MemberSearchFrame* frame = c.frame(dialog);
        const QStringList before = c.chosen(dialog);
        // Focus alone does not show the suggestions; the Down key that follows opens them.
        frame->searchBar()->setFocus(Qt::TabFocusReason);
        press(Qt::Key_Down);
        QListView* view = frame->suggestionView();
        ASSERT_TRUE(waitUntil([&] { return view->isVisible() && view->model()->rowCount() > 0; }));
        // The view may open with or without a current row. Only in the second case is one more
        // Down needed to reach a row, so that the loop below starts from a valid one.
        if (!view->currentIndex().isValid()) press(Qt::Key_Down);
        // Down to the first user not yet chosen, then Enter.
        for (int i = 0; i < view->model()->rowCount() && view->currentIndex().data(Qt::UserRole + 1).toBool(); ++i)
            press(Qt::Key_Down);
        // The loop also ends when it runs out of rows. This makes sure that it stopped on a free
        // user and that Return will add one and not act on a chosen one.
        ASSERT_FALSE(view->currentIndex().data(Qt::UserRole + 1).toBool());
        press(Qt::Key_Return);
        const QStringList added = c.chosen(dialog);
        ASSERT_EQ(added.size(), before.size() + 1);
        EXPECT_TRUE(dialog->isVisible());
        QString newcomer;
        // The newcomer is found by comparing the lists before and after, so the test does not
        // depend on where the model inserts it.
        for (const QString& n : added)
            if (!before.contains(n)) newcomer = n;
        press(Qt::Key_Escape);
        EXPECT_FALSE(frame->isViewOpen());

        // Tab onto the chosen members, down to the newcomer, Delete.
        press(Qt::Key_Tab);
        QListView* chosen = frame->chosenView();
        ASSERT_EQ(keyTarget(), chosen);
        EXPECT_NE(ui::keyboardFocusRingOf(chosen), nullptr);
        if (!chosen->currentIndex().isValid()) press(Qt::Key_Down);
        // The position in the model is used as the row in the view, so both must have the same
        // order. From current row 0 to a newcomer at index 2, the loop presses Down twice.
        const int at = static_cast<int>(c.chosen(dialog).indexOf(newcomer));
        while (chosen->currentIndex().row() < at) press(Qt::Key_Down);
        press(Qt::Key_Delete);
        QStringList after = c.chosen(dialog);
        // Checks the name as well as the count: a count alone would also be right if Delete had
        // removed a different member.
        EXPECT_FALSE(after.contains(newcomer));
        EXPECT_EQ(after.size(), before.size());
        delete dialog;
    }
}

TEST_F(DialogReachTest, ATokenIsCreatedAndDeletedByTheKeyboardAlone) {
    signInAs("alice");  // who has one token
    APITokenListWidget tokens(host_.get(), services());
    tokens.show();
    ASSERT_TRUE(waitUntil([&] { return tokens.model().rowCount() == 1; }));
    ASSERT_TRUE(activate(host_.get()));
    tokens.createButton()->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Space);
    TitledDialog* ask = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (ask = shownDialog("tokenNameDialog")) != nullptr; }));
    ASSERT_TRUE(activate(ask));
    // The name field must have the focus as soon as the dialog opens, so that a user can type
    // without tabbing first.
    ASSERT_EQ(keyTarget(), ask->findChild<QLineEdit*>("tokenName"));
    typeText("keyboard");
    press(Qt::Key_Return);
    TitledDialog* created = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (created = shownDialog("tokenCreatedDialog")) != nullptr; }));
    QPointer<TitledDialog> createdAlive(created);
    ASSERT_TRUE(activate(created));
    press(Qt::Key_Return);  // OK
    ASSERT_TRUE(waitUntil([&] { return createdAlive.isNull() || !created->isVisible(); }));
    // The row appears only when the list has taken in the new token, which can be later than the
    // closing of the dialog.
    ASSERT_TRUE(waitUntil([&] { return tokens.model().rowCount() == 2; }));

    // The dialog that was activated last is gone, so the host is made the key window again before
    // Tab is pressed in it.
    ASSERT_TRUE(activate(host_.get()));
    tokens.createButton()->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Tab);
    ASSERT_EQ(keyTarget(), tokens.view());
    press(Qt::Key_End);
    // End goes to the last row. The name is checked before Delete, because on the wrong row the
    // test would delete the token the user had from the start.
    ASSERT_EQ(tokens.view()->currentIndex().data().toString(), "keyboard");
    press(Qt::Key_Delete);
    TitledDialog* confirm = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (confirm = shownDialog("confirmationDialog")) != nullptr; }));
    ASSERT_TRUE(activate(confirm));
    // The walk goes by object name, so it does not depend on which button of the confirmation has
    // the focus first.
    tabUntil([&](QWidget* w) { return w->objectName() == "confirm"; });
    press(Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return tokens.model().rowCount() == 1; }));
    EXPECT_EQ(tokens.model().index(0, 0).data().toString(), "laptop");
}

TEST_F(DialogReachTest, EnterAndSpaceOnAListRowOpenItsDialog) {
    UserManagementPage page(services(), host_.get());
    page.resize(900, 500);
    page.show();
    ASSERT_TRUE(waitUntil([&] { return page.state().phase() == admin::AdminListStatus::Phase::ready; }));
    ASSERT_TRUE(activate(host_.get()));
    QListView* list = page.listPage()->listView();
    // Counts activations apart from the dialogs they open, so both keys can be checked on the same
    // signal.
    QSignalSpy opened(page.listPage(), &admin::AdminListPage::rowActivated);
    page.listPage()->searchField()->setFocus(Qt::TabFocusReason);
    tabUntil([&](QWidget* w) { return w == list; });
    // Tabbing into the list must already give it a current row. From row 0, one Down leads to row
    // 1, which is the row the signal and the dialog title are checked against.
    ASSERT_TRUE(list->currentIndex().isValid());
    press(Qt::Key_Down);
    press(Qt::Key_Return);
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened.at(0).at(0).toInt(), 1);
    UserDialog* dialog = host_->findChild<UserDialog*>();
    ASSERT_NE(dialog, nullptr);
    // The activated row is an index into the filtered list, so the expected user is looked up
    // there too.
    EXPECT_EQ(dialog->title(), "Edit User: " + QString::fromStdString(page.state().filteredAt(1).sub()));
    // Must be gone before Space is pressed: findChild at the end would otherwise be able to return
    // this dialog, and an open one could keep the keyboard from the list.
    delete dialog;
    ASSERT_TRUE(activate(host_.get()));
    list->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Space);
    EXPECT_EQ(opened.count(), 2);
    delete host_->findChild<UserDialog*>();
}

}  // namespace
}  // namespace vardelo::testing
