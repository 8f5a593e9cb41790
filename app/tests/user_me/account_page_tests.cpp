// The own account page offscreen against the loopback Kaplet server: what it shows by the
// way the session signed in, the e-mail change, the password dialog's checks and its
// request, and the fallback when the user cannot be read.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPalette>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "core/routes.h"
#include "screens/home/vardelo_pages.h"
#include "screens/sign_in/login_page.h"
#include "screens/main_window.h"
#include "screens/router.h"
#include "platform/window_service.h"
#include "widgets/connection_aware_widget.h"
#include "session/session_end.h"
#include "screens/schema_mgmt/schema_management_page.h"
#include "screens/user_me/account_model.h"
#include "screens/user_me/user_account_page.h"
#include "contrast_test_support.h"
#include "focus_window_keys.h"
#include "session_end_notices.h"
#include "session_test_support.h"
#include "settings/theme_notifier.h"
#include "page_services_support.h"
#include "startup/composition_root.h"
#include "ui_common/snack_bar.h"
#include "utils/password_rules.h"
#include "widgets/inline_error_message.h"

namespace vardelo::testing {
namespace {

namespace kc = kaplet_client;

// Signs alice in against the loopback server before each test and builds pages over that session.
// Requests are cleared after signing in and after opening a page, so a test counts just what its
// own actions send. The page is declared after the services it uses and so is destroyed before
// them.
class AccountPageTest : public SessionTest {
protected:
    // What the pages are handed: a gateway of their own over this test's session, kept
    // while the fixture lives (longer than any page it builds).
    std::unique_ptr<OwnServices> own_;
    PageServices services() { return own_->services(); }
    ServerGateway& gateway() { return own_->gateway(); }

    // The base sets up the server and the client first, as the services are built over that
    // client.
    void SetUp() override {
        SessionTest::SetUp();
        own_ = std::make_unique<OwnServices>(*client_);
        signIn("alice");
    }
    // The page goes while the session it uses still exists. The snack bar manager is shared by the
    // whole process, so a message left up would show in the next test.
    void TearDown() override {
        page_.reset();
        ui::SnackBarManager::instance().dismissAll();
        SessionTest::TearDown();
    }
    // Reading the user once fills the client's current user, which the page falls back on when its
    // own read fails.
    void signIn(const std::string& sub) {
        signInWithIssuedToken(3600, sub);
        await(client_->getUserMe());
        server->clearRequests();
    }
    // Replaces the page of an earlier call and waits until the user is shown. A page that ends up
    // without account information would run into the time limit here, so such a test builds its
    // page by hand.
    UserAccountPage& openPage() {
        page_ = std::make_unique<UserAccountPage>(nullptr, services());
        page_->resize(900, 1000);
        page_->show();
        EXPECT_TRUE(waitUntil([this] { return page_->accountInfo() && !page_->isLoading(); }));
        server->clearRequests();
        return *page_;
    }
    // Ask for it anew after each reload: the page then builds a fresh view, and a kept reference
    // would point to the old one. The page must be showing a user.
    AccountInfo& info() { return *page_->accountInfo(); }
    // Shown as a window or inside the page's window.
    ChangePasswordDialog* passwordDialog() {
        // Searches all widgets, not just top-level ones, because the dialog may be a child of the
        // window. Hidden ones are passed over, since a closed dialog can exist a little longer
        // until it is deleted.
        for (QWidget* w : QApplication::allWidgets())
            if (auto* d = qobject_cast<ChangePasswordDialog*>(w); d && d->isVisible()) return d;
        return nullptr;
    }
    ChangePasswordDialog& openPasswordDialog() {
        QTest::mouseClick(info().changePasswordButton(), Qt::LeftButton);
        EXPECT_TRUE(waitUntil([this] { return passwordDialog() != nullptr; }));
        return *passwordDialog();
    }
    // Sends real key events, so the field reacts as it does to a user. The old text is removed
    // first.
    static void type(QLineEdit* field, const QString& text) {
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Delete);
        QTest::keyClicks(field, text);
    }
    // Reads the password the server now holds, which proves a change took effect or did not,
    // whatever the dialog shows.
    std::string passwordOf(const std::string& sub) { return server->state()["users"][sub]["password"].get<std::string>(); }

    std::unique_ptr<UserAccountPage> page_;
};

TEST(AccountTexts, RoleNamesLoginTypesAndAbilities) {
    EXPECT_EQ(roleName(kc::Role::scopeAdmin), "scopeAdmin");
    EXPECT_EQ(roleName(kc::Role::superuser), "superuser");
    EXPECT_EQ(roleName(std::nullopt), "");

    ServerConfig server;
    server.name = "Tessmoor";
    // A session without a known token type reads like a password session, though its abilities
    // differ, as the cases further down show.
    EXPECT_EQ(loginTypeText(TokenType::kapletToken, server), "username & password");
    EXPECT_EQ(loginTypeText(std::nullopt, server), "username & password");
    // The server's own name is set and must not be used: the text names the sign-in provider, and
    // says so when there is none.
    EXPECT_EQ(loginTypeText(TokenType::oidcToken, server), "SSO: unknown provider");
    server.selectedOpenIdConfig = OpenIdConfig{"Loopback ID", {}, {}, {}, {}};
    EXPECT_EQ(loginTypeText(TokenType::oidcToken, server), "SSO: Loopback ID");

    struct Case {
        std::optional<TokenType> type;
        bool email;
        bool password;
    };
    // The middle ground is the unknown type: the e-mail can be edited, but a password change is
    // not offered.
    for (const Case& c : {Case{TokenType::kapletToken, true, true}, Case{TokenType::oidcToken, false, false},
                          Case{std::nullopt, true, false}}) {
        const AccountAbilities a = accountAbilities(c.type);
        EXPECT_EQ(a.emailEditable, c.email) << tokenTypeText(c.type).toStdString();
        EXPECT_EQ(a.passwordChange, c.password) << tokenTypeText(c.type).toStdString();
    }
}

TEST_F(AccountPageTest, RowsAndControlsFollowTheWayTheSessionSignedIn) {
    server->seed({{"users", {{{"sub", "alice"}, {"firstname", "Alice"}, {"lastname", "Liddell"},
                              {"email", "alice@lab.example"}, {"role", "user"}}}}});
    struct Case {
        std::optional<TokenType> type;
        bool editableEmail;
        QString loginType;
        bool changePassword;
    };
    // The provider is set for all three cases, so the two others also show that it is ignored
    // without an OIDC token.
    client_->server()->selectedOpenIdConfig = OpenIdConfig{"Loopback ID", {}, {}, {}, {}};
    for (const Case& c : {Case{TokenType::kapletToken, true, "username & password", true},
                          Case{TokenType::oidcToken, false, "SSO: Loopback ID", false},
                          Case{std::nullopt, true, "username & password", false}}) {
        SCOPED_TRACE(tokenTypeText(c.type).toStdString());
        // Changes the type on the live session. openPage then builds a new page, because the
        // controls are chosen when the view is built.
        client_->tokens().tokenType = c.type;
        openPage();
        EXPECT_EQ(info().rowValue("Name")->text(), "Alice Liddell");
        EXPECT_EQ(info().rowValue("User ID")->text(), "alice");
        EXPECT_EQ(info().rowValue("User Type")->text(), "user");
        EXPECT_EQ(info().rowValue("Account is enabled")->text(), "Yes");
        EXPECT_EQ(info().rowValue("Login Type")->text(), c.loginType);
        // A control that does not apply is not built at all, so its getter returns null instead of
        // a hidden button.
        EXPECT_EQ(info().changePasswordButton() != nullptr, c.changePassword);
        if (c.editableEmail) {
            ASSERT_NE(info().emailField(), nullptr);
            EXPECT_EQ(info().emailField()->valueLabel()->text(), "alice@lab.example");
            EXPECT_EQ(info().emailField()->editButton()->toolTip(), "Edit email");
            // The address appears either in the editable field or as a plain row, never in both.
            EXPECT_EQ(info().rowValue("Email"), nullptr);
        } else {
            EXPECT_EQ(info().emailField(), nullptr);
            EXPECT_EQ(info().rowValue("Email")->text(), "alice@lab.example");
        }
        EXPECT_FALSE(info().updateButton()->isVisible());
    }
}

TEST_F(AccountPageTest, AScopeAdministratorReadsScopeAdmin) {
    // A second sign-in replaces the session that SetUp made for alice.
    signIn("bob");
    openPage();
    EXPECT_EQ(info().rowValue("User Type")->text(), "scopeAdmin");
    EXPECT_EQ(info().rowValue("User ID")->text(), "bob");
}

TEST(AccountTexts, RowsOfAUserRecord) {
    // Neither a role nor an e-mail is set. The missing role still gives a "User Type" row with an
    // empty value, so the rows stay in place.
    const auto user = kc::UserReadV3::make([](kc::UserReadV3Builder& b) {
        b.firstname("Ada").lastname("King").sub("ada").isEnabled(false).created(wire::DateTime()).modified(
            wire::DateTime());
    });
    std::vector<std::pair<QString, QString>> rows;
    for (const AccountRow& r : accountRows(user)) rows.emplace_back(r.label, r.value);
    const std::vector<std::pair<QString, QString>> expected{
        {"Name", "Ada King"}, {"User ID", "ada"}, {"User Type", ""}, {"Account is enabled", "No"}};
    EXPECT_EQ(rows, expected);
}

TEST_F(AccountPageTest, PlacingTheCursorShowsUpdateAndAnEmptiedAddressIsSentAsEmpty) {
    openPage();
    EmailField* email = info().emailField();
    QTest::mouseClick(email->editButton(), Qt::LeftButton);
    ASSERT_TRUE(email->isEditing());
    // Switching to editing alone is no change.
    EXPECT_FALSE(info().updateButton()->isVisible());
    // A click into the text counts as the start of a change, even before a letter is typed.
    // Nothing is sent until "Update" is pressed.
    QTest::mouseClick(email->lineEdit(), Qt::LeftButton);
    EXPECT_TRUE(info().updateButton()->isVisible());
    EXPECT_TRUE(requestsTo("PATCH", "/api/v2/user/me").empty());

    QLineEdit* field = email->lineEdit();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Delete);
    // Kept for comparison alone: after a reload the page has another AccountInfo, and a different
    // address tells the new view from the old. It must not be dereferenced after the press.
    AccountInfo* before = page_->accountInfo();
    QTest::mouseClick(info().updateButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return page_->accountInfo() && page_->accountInfo() != before && !page_->isLoading(); }));
    const auto patches = requestsTo("PATCH", "/api/v2/user/me");
    ASSERT_EQ(patches.size(), 1u);
    EXPECT_EQ(patches[0].queryValue("username"), "alice");
    // An emptied address is a value of its own: the key is sent with an empty string and not left
    // out, so the server clears it.
    EXPECT_EQ(patches[0].bodyJson().dump(), R"({"email":""})");
    // The page read the user again and shows a fresh view: plain text, no "Update".
    EXPECT_EQ(requestsTo("GET", "/api/v3/me").size(), 1u);
    EXPECT_FALSE(info().emailField()->isEditing());
    EXPECT_EQ(info().emailField()->valueLabel()->text(), "");
    EXPECT_FALSE(info().updateButton()->isVisible());
    EXPECT_EQ(client_->currentUser()->email().value_or("?"), "");
}

// The pencil pressed and the address typed at once, key by key to the window that has the
// keyboard: the field has every letter, and Return presses "Update".
TEST_F(AccountPageTest, TheEmailEditorTakesTheKeyboardAndReturnPressesUpdate) {
    openPage();
    // The keys below go to whichever window has the keyboard, so the page has to have it first.
    ASSERT_TRUE(giveKeyboardTo(page_.get()));
    EmailField* email = info().emailField();
    QTest::mouseClick(email->editButton(), Qt::LeftButton);
    ASSERT_TRUE(email->isEditing());
    EXPECT_EQ(QApplication::focusWidget(), email->lineEdit());
    // The focus that comes with opening the editor is no change yet, unlike a click into the text.
    EXPECT_FALSE(info().updateButton()->isVisible());
    keyToFocusWindow(Qt::Key_End);
    // The presses remove the old address letter by letter, enough for one of up to 40 characters.
    // The comparison after typing would show anything left over.
    for (int i = 0; i < 40; ++i) keyToFocusWindow(Qt::Key_Backspace);
    typeToFocusWindow(QStringLiteral("new@lab.example"));
    EXPECT_EQ(email->lineEdit()->text(), "new@lab.example");
    ASSERT_TRUE(info().updateButton()->isVisible());
    AccountInfo* before = page_->accountInfo();
    keyToFocusWindow(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return page_->accountInfo() && page_->accountInfo() != before && !page_->isLoading(); }));
    const auto patches = requestsTo("PATCH", "/api/v2/user/me");
    ASSERT_EQ(patches.size(), 1u);
    EXPECT_EQ(patches[0].bodyJson().dump(), R"({"email":"new@lab.example"})");
}

TEST_F(AccountPageTest, AFailedEmailUpdateKeepsTheTypedAddressAndDoesNotReload) {
    openPage();
    // Fails the update alone; reading the user would still work, so a reload would be visible in
    // the requests.
    server->addFault({{"method", "PATCH"}, {"path", "/api/v2/user/me"}, {"action", "status"}, {"status", 500},
                      {"body", {{"detail", "store down"}}}});
    EmailField* email = info().emailField();
    QTest::mouseClick(email->editButton(), Qt::LeftButton);
    type(email->lineEdit(), "new@lab.example");
    QTest::mouseClick(info().updateButton(), Qt::LeftButton);
    // Waits for the request first, so a missing message can be told from a press that sent
    // nothing.
    ASSERT_TRUE(waitUntil([&] { return !requestsTo("PATCH", "/api/v2/user/me").empty(); }));
    // The failure is said in red with the server's message.
    ASSERT_TRUE(waitUntil([] { return ui::SnackBarManager::instance().visibleTexts().contains("store down"); }));
    EXPECT_EQ(ui::SnackBarManager::instance().toneOf("store down"), ui::SnackTone::failure);
    // The typed text and the button stay, so the user can try again without typing the address a
    // second time. Reading the user again would have replaced the view and lost it.
    EXPECT_EQ(email->lineEdit()->text(), "new@lab.example");
    EXPECT_TRUE(info().updateButton()->isVisible());
    EXPECT_TRUE(requestsTo("GET", "/api/v3/me").empty());
}

TEST_F(AccountPageTest, RefreshShowsTheServersNewRecord) {
    openPage();
    // Changes the record behind the open page, which goes on showing the old name until it is
    // refreshed.
    server->seed({{"users", {{{"sub", "alice"}, {"firstname", "Alicia"}, {"lastname", "Liddell"}}}}});
    QTest::mouseClick(info().refreshButton(), Qt::LeftButton);
    // info() is called on each poll, because the refresh may replace the view between two of them.
    ASSERT_TRUE(waitUntil([&] { return info().rowValue("Name")->text() == "Alicia Liddell"; }));
    EXPECT_EQ(requestsTo("GET", "/api/v3/me").size(), 1u);
}

TEST_F(AccountPageTest, AFailedReadFallsBackToTheSessionsUserElseSaysSo) {
    // The fault is set before the page opens and covers its first read. The user shown next comes
    // from the client, which read it during signIn.
    server->addFault({{"method", "GET"}, {"path", "/api/v3/me"}, {"action", "status"}, {"status", 500}});
    openPage();
    EXPECT_EQ(info().rowValue("User ID")->text(), "alice");

    page_.reset();
    // With the client's copy forgotten and the read still failing, no source for the user is left.
    ApiClientTestAccess::forgetUser(*client_);
    page_ = std::make_unique<UserAccountPage>(nullptr, services());
    page_->show();
    // Waits for loading alone, since openPage would also wait for account information that cannot
    // come here.
    ASSERT_TRUE(waitUntil([this] { return !page_->isLoading(); }));
    EXPECT_EQ(page_->accountInfo(), nullptr);
    EXPECT_TRUE(page_->unavailableLabel()->isVisible());
    EXPECT_EQ(page_->unavailableLabel()->text(), "Could not retrive user information.");
}

TEST_F(AccountPageTest, ThePageTableBuildsTheAccountAndSchemaPages) {
    // Declared before the host and the pages, so it is destroyed after them.
    OwnServices own(*client_);
    const PageViews views = CompositionRoot(own.services()).pageViews();
    QWidget host;
    // The page has both a parent and a unique_ptr. This works because the pointers are destroyed
    // before the host: a deleted child leaves its parent, whereas a host that went first would
    // delete the page a second time.
    std::unique_ptr<QWidget> account(buildPageView(PageId::userMe, &host, views));
    EXPECT_NE(qobject_cast<UserAccountPage*>(account.get()), nullptr);
    std::unique_ptr<QWidget> schemas(buildPageView(PageId::schemaMgmt, &host, views));
    EXPECT_NE(qobject_cast<SchemaManagementPage*>(schemas.get()), nullptr);
    // Both first requests of the schema page have to arrive, which shows the page is wired to
    // working services and not just built.
    ASSERT_TRUE(waitUntil([&] { return !requestsTo("GET", "/api/v3/schemas").empty() &&
                                       !requestsTo("GET", "/api/v3/api-tokens").empty(); }));
    account.reset();
    schemas.reset();
    // Gives answers still on their way a chance to arrive after the pages are gone, where a
    // callback into a destroyed page would show.
    spin(50);
}

TEST(PasswordChecks, TheThreeFieldsAreCheckedOnTheirOwnRules) {
    using M = ChangePasswordModel;
    auto e = M::validate("", "", "");
    EXPECT_EQ(e.previous, QString("This field is required"));
    EXPECT_EQ(e.next, QString("Password is required"));
    // Two empty texts match, so the confirmation has no complaint of its own although the new
    // password is missing.
    EXPECT_EQ(e.confirmation, std::nullopt);

    // 8 characters are long enough: only the missing special character is named.
    e = M::validate("old", "Abcdefg1", "Abcdefg1");
    EXPECT_EQ(e.previous, std::nullopt);
    EXPECT_EQ(e.next, QString("Password must include a special character."));

    // The confirmation has one blank more at its end. The comparison does not trim, so 8
    // characters against 9 do not match.
    e = M::validate("old", "Abcdef1!", "Abcdef1! ");
    EXPECT_EQ(e.next, std::nullopt);
    EXPECT_EQ(e.confirmation, QString("Passwords do not match"));

    // A previous password of blanks is a password.
    EXPECT_TRUE(M::validate("   ", "Abcdef1!", "Abcdef1!").ok());
}

// "Change password" clicked and the previous password typed at once, each key sent to the
// window that has the keyboard as the X server sends it (no event processing between the click
// and the first key): every letter reaches the first field, and Tab stays inside the dialog.
TEST_F(AccountPageTest, ThePasswordTypedRightAfterTheClickReachesTheDialogWhole) {
    openPage();
    ASSERT_TRUE(giveKeyboardTo(page_.get()));
    QTest::mouseClick(info().changePasswordButton(), Qt::LeftButton);
    // Typed before the test waits for the dialog, so the first letters arrive while it may still
    // be opening.
    typeToFocusWindow(QStringLiteral("alice-pass"));
    ASSERT_TRUE(waitUntil([this] { return passwordDialog() != nullptr; }));
    ChangePasswordDialog& dialog = *passwordDialog();
    EXPECT_EQ(dialog.field(0)->text(), "alice-pass");
    EXPECT_TRUE(dialog.field(1)->text().isEmpty());
    // Eight presses are more than the three fields, so the focus also passes the stops behind them
    // and has to come round inside the dialog.
    for (int i = 0; i < 8; ++i) {
        keyToFocusWindow(Qt::Key_Tab);
        ASSERT_TRUE(dialog.isAncestorOf(QApplication::focusWidget())) << "Tab " << i;
    }
    // Closing may delete the dialog, so the wait asks the QPointer before it touches it.
    QPointer<ChangePasswordDialog> watched = &dialog;
    dialog.done(QDialog::Rejected);
    ASSERT_TRUE(waitUntil([&] { return watched.isNull() || !watched->isVisible(); }));
    EXPECT_TRUE(requestsTo("PATCH", "/api/v2/user/update_password").empty());
}

TEST_F(AccountPageTest, SubmitShowsTheChecksUnderTheFieldsAndSendsNothing) {
    openPage();
    ChangePasswordDialog& dialog = openPasswordDialog();
    EXPECT_EQ(dialog.title(), "Change Password");
    QTest::mouseClick(dialog.submitButton(), Qt::LeftButton);
    EXPECT_TRUE(dialog.fieldError(0)->isVisible());
    EXPECT_EQ(dialog.fieldError(0)->text(), "This field is required");
    EXPECT_EQ(dialog.fieldError(1)->text(), "Password is required");
    // No message here: the empty confirmation equals the empty new password.
    EXPECT_FALSE(dialog.fieldError(2)->isVisible());

    // The second round fills the first field properly and breaks the two others in different ways.
    // The first message has to vanish while both others show at once, each with its own reason.
    type(dialog.field(0), "alice-pass");
    type(dialog.field(1), "Abcdefg1");
    type(dialog.field(2), "Abcdefg1 ");
    QTest::mouseClick(dialog.submitButton(), Qt::LeftButton);
    EXPECT_FALSE(dialog.fieldError(0)->isVisible());
    EXPECT_EQ(dialog.fieldError(1)->text(), "Password must include a special character.");
    EXPECT_EQ(dialog.fieldError(2)->text(), "Passwords do not match");
    // A later request of the same session is answered: one sent at the press has arrived.
    await(client_->getUserMe());
    EXPECT_TRUE(requestsTo("PATCH", "/api/v2/user/update_password").empty());
    dialog.reject();
}

TEST_F(AccountPageTest, VisibilityTogglesShowAndHideEachFieldAlone) {
    openPage();
    ChangePasswordDialog& dialog = openPasswordDialog();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(dialog.field(i)->echoMode(), QLineEdit::Password);
    // Button 1 belongs to the new password. The neighbouring field is checked too, so one switch
    // shared by all fields would fail.
    QTest::mouseClick(dialog.visibilityButton(1), Qt::LeftButton);
    EXPECT_EQ(dialog.field(0)->echoMode(), QLineEdit::Password);
    EXPECT_EQ(dialog.field(1)->echoMode(), QLineEdit::Normal);
    QTest::mouseClick(dialog.visibilityButton(1), Qt::LeftButton);
    EXPECT_EQ(dialog.field(1)->echoMode(), QLineEdit::Password);
    dialog.reject();
}

// By keyboard alone: the eye buttons are no Tab stops (before, "type, Tab, type" put the new
// password nowhere), Return in a field submits, and the field's shortcut shows its text.
TEST_F(AccountPageTest, TypeTabTypeTabTypeReturnChangesThePassword) {
    openPage();
    ChangePasswordDialog& dialog = openPasswordDialog();
    QPointer<ChangePasswordDialog> watched = &dialog;
    // Focus and shortcuts need an active window, so the dialog is activated and waited for before
    // any key is sent.
    QApplication::setActiveWindow(&dialog);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    // The first field gets the focus without a click, so typing can start at once.
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == dialog.field(0); }));
    // The rules stand there before anything is typed.
    ASSERT_NE(dialog.rulesLabel(), nullptr);
    EXPECT_TRUE(dialog.rulesLabel()->isVisible());
    EXPECT_EQ(dialog.rulesLabel()->text(), passwordRulesText());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(dialog.visibilityButton(i)->focusPolicy(), Qt::NoFocus);

    // Both helpers send to the widget that has the focus and not to a named field, so a Tab that
    // lands elsewhere makes the test fail.
    const auto typeHere = [](const char* text) { QTest::keyClicks(QApplication::focusWidget(), text); };
    const auto press = [](Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    };
    typeHere("alice-pass");
    press(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), dialog.field(1));
    typeHere("N3w-secret");
    // The shortcut shows the focused field's text and hides it again; the keyboard stays.
    press(Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(dialog.field(1)->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(dialog.field(0)->echoMode(), QLineEdit::Password);
    press(Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(dialog.field(1)->echoMode(), QLineEdit::Password);
    // The shortcut must not leave a letter in the field or disturb the text already typed.
    EXPECT_EQ(dialog.field(1)->text(), "N3w-secret");
    press(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), dialog.field(2));
    typeHere("N3w-secret");
    press(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return watched.isNull() || !watched->isVisible(); }));
    EXPECT_EQ(passwordOf("alice"), "N3w-secret");
}

// The rules and the messages under the fields read 4.5 : 1 on the dialog in both themes (the
// messages were a fixed red, 2.65 : 1 on the dark dialog).
TEST_F(AccountPageTest, ThePasswordDialogsRulesAndMessagesReadInBothThemes) {
    // The palette belongs to the whole application, so it is put back at the end for the tests
    // that follow.
    const QPalette before = QApplication::palette();
    openPage();
    for (const bool dark : {true, false}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        const QPalette pal = buildTheme(dark).palette();
        // Set before the dialog opens, so the dialog is built under the theme being measured.
        QApplication::setPalette(pal);
        ChangePasswordDialog& dialog = openPasswordDialog();
        // An empty submit brings up the messages under the first two fields. The third stays
        // hidden, since two empty texts match, and so it is not among the labels measured.
        QTest::mouseClick(dialog.submitButton(), Qt::LeftButton);
        ASSERT_TRUE(dialog.fieldError(0)->isVisible());
        spin(50);
        const QImage shot = dialog.grab().toImage();
        // The background is taken from the picture itself, as its most frequent colour, so the
        // contrast is measured against what is really drawn.
        const QColor window = dominantColorIn(shot, shot.rect());
        int checked = 0;
        for (QLabel* label : {dialog.rulesLabel(), dialog.fieldError(0), dialog.fieldError(1)}) {
            ASSERT_TRUE(label->isVisible());
            // The label's place is mapped to the dialog's coordinates, because the picture was
            // taken of the dialog as a whole.
            const QRect rect(label->mapTo(&dialog, QPoint(0, 0)), label->size());
            EXPECT_GE(bestContrastIn(shot, rect, window), 4.5) << label->text().toStdString();
            ++checked;
        }
        EXPECT_EQ(checked, 3);
        QPointer<ChangePasswordDialog> watched = &dialog;
        dialog.done(QDialog::Rejected);
        // The old dialog has to be out of sight before the next round, or passwordDialog() could
        // find it instead of the new one.
        ASSERT_TRUE(waitUntil([&] { return watched.isNull() || !watched->isVisible(); }));
    }
    QApplication::setPalette(before);
}

TEST_F(AccountPageTest, AWrongPreviousPasswordShowsTheServersTextAndKeepsTheUserSignedIn) {
    openPage();
    ChangePasswordDialog& dialog = openPasswordDialog();
    type(dialog.field(0), "not-my-pass");
    type(dialog.field(1), "N3w-secret");
    type(dialog.field(2), "N3w-secret");
    QTest::mouseClick(dialog.submitButton(), Qt::LeftButton);
    // The refusal appears inside the dialog, which stays open with its text so that one field can
    // be corrected.
    ASSERT_TRUE(waitUntil([&] { return dialog.errorLine()->isVisible(); }));
    EXPECT_EQ(dialog.errorLine()->message(), "Incorrect password");
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.field(0)->text(), "not-my-pass");
    const auto sent = requestsTo("PATCH", "/api/v2/user/update_password");
    ASSERT_EQ(sent.size(), 1u);
    // The whole body is compared, so the names of the keys, their order and the absence of the
    // confirmation are all fixed here.
    EXPECT_EQ(sent[0].bodyJson().dump(), R"({"username":"alice","password":"not-my-pass","new_password":"N3w-secret"})");
    // Not taken for an expired sign-in: no refresh, no repeat, no sign-out.
    EXPECT_TRUE(requestsTo("POST", "/api/v3/token").empty());
    EXPECT_TRUE(navigator_.routes.isEmpty());
    EXPECT_TRUE(client_->tokens().accessToken.has_value());
    EXPECT_EQ(passwordOf("alice"), "alice-pass");

    // A 401 on this path is the server's refusal of the password, not an expired sign-in.
    server->addFault({{"method", "PATCH"}, {"path", "/api/v2/user/update_password"}, {"action", "status"},
                      {"status", 401}, {"times", 1}, {"body", {{"detail", "Previous password is wrong"}}}});
    // The fields still hold their text from the first attempt, so pressing the button again is
    // enough to send.
    QTest::mouseClick(dialog.submitButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return dialog.errorLine()->message() == "Previous password is wrong"; }));
    // A later request of the same session is answered: a refresh or a repeat the refusal
    // started would have gone out before it.
    await(client_->getUserMe());
    // Two in all, one for each press so far. A third would mean that the client had repeated the
    // refused one.
    EXPECT_EQ(requestsTo("PATCH", "/api/v2/user/update_password").size(), 2u);
    EXPECT_TRUE(requestsTo("POST", "/api/v3/token").empty());
    EXPECT_TRUE(navigator_.routes.isEmpty());
    EXPECT_TRUE(client_->tokens().accessToken.has_value());
    EXPECT_TRUE(dialog.isVisible());

    // Fixed: the error goes away, the password changes and the dialog closes.
    type(dialog.field(0), "alice-pass");
    QPointer<ChangePasswordDialog> watched = &dialog;
    QTest::mouseClick(dialog.submitButton(), Qt::LeftButton);
    // Checked right after the press without a wait: the old error goes when the request is sent,
    // not when the answer comes.
    EXPECT_FALSE(dialog.errorLine()->isVisible());
    // Closed and gone: the typed passwords go with it.
    ASSERT_TRUE(waitUntil([&] { return watched.isNull(); }));
    EXPECT_EQ(passwordOf("alice"), "N3w-secret");
    EXPECT_TRUE(navigator_.routes.isEmpty());
}

// The server refuses the sign-in itself under the password change, and no refresh can mend
// it: the dialog says what the server said, and the session ends as any lost session does, on
// the window's own login page with its notice; the dialog, shown inside the window, goes with
// the account page (it stayed under the login page, holding the typed passwords).
TEST_F(AccountPageTest, ARefusedSignInUnderThePasswordChangeEndsTheSessionWithItsNotice) {
    platform::WindowService service;
    MainWindow* shown = nullptr;
    {
        // The session is rebuilt so that its navigator leads to the real window. The window needs
        // the services and the services need the client, so the callback reads the pointer when it
        // is called and returns null until the window exists.
        ApiClientDeps d = deps();
        d.navigator = [&shown]() -> Navigator* { return shown; };
        client_ = std::make_unique<ApiClient>(d);
        // The fixture's earlier services refer to the client just replaced, so they are built
        // anew.
        own_ = std::make_unique<OwnServices>(*client_);
        signIn("alice");
    }
    // A copy that the page factory captures by value, so the factory does not depend on this
    // local.
    const PageServices pages = services();
    MainWindow window(service, pages, applicationRoutes(pages),
                      [pages](Navigator*) { return new UserAccountPage(nullptr, pages); });
    shown = &window;
    window.resize(1000, 900);
    window.show();
    auto* page = routePage<UserAccountPage>(window.currentPage());
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(waitUntil([&] { return page->accountInfo() && !page->isLoading(); }));
    QTest::mouseClick(page->accountInfo()->changePasswordButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([this] { return passwordDialog() != nullptr; }));
    QPointer<ChangePasswordDialog> dialog = passwordDialog();
    // A dialog that were its own window would not go with the page, so the rest of the test
    // depends on this.
    ASSERT_EQ(dialog->window(), &window);  // inside the window
    type(dialog->field(0), "alice-pass");
    type(dialog->field(1), "N3w-secret");
    type(dialog->field(2), "N3w-secret");
    // The expired token makes the server refuse the password request, and the fault below then
    // refuses the refresh. With both closed, the session cannot be kept.
    server->expireTokens(std::string("alice"));
    server->addFault({{"method", "POST"}, {"path", "/api/v3/token"}, {"action", "status"}, {"status", 400}});
    QTest::mouseClick(dialog->submitButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return window.currentRoute() == kRouteLogin; }, 20000));
    EXPECT_FALSE(client_->tokens().accessToken.has_value());
    // The refusal came before the change, so the old password still holds.
    EXPECT_EQ(passwordOf("alice"), "alice-pass");
    EXPECT_TRUE(waitUntil([&] { return dialog.isNull(); }, 30000)) << "the password dialog outlived its page";
    LoginPage* login = nullptr;
    // The helper's own ASSERTs leave just the helper, so this macro is needed to stop the test as
    // well.
    ASSERT_NO_FATAL_FAILURE(expectSessionEndedUnder(window.currentPage(), QStringLiteral("Change Password"), login));
    server->clearFaults();
}

TEST_F(AccountPageTest, ItsLabelsAreReadableAfterASwitchEitherWayAndWhenOpenedAfterIt) {
    server->seed({{"users", {{{"sub", "alice"}, {"firstname", "Alice"}, {"lastname", "Liddell"},
                              {"email", "alice@lab.example"}, {"role", "user"}}}}});
    const QPalette before = QApplication::palette();
    // Measures each label with text on the open page against the window colour of the given
    // palette.
    auto checkLabels = [this](const QPalette& pal) {
        // Lets the palette change reach the widgets and be painted before the picture is taken.
        spin(50);
        const QImage shot = page_->grab().toImage();
        int checked = 0;
        for (QLabel* label : page_->findChildren<QLabel*>()) {
            // A hidden or blank label has no letters in the picture, so its contrast would say
            // nothing.
            if (!label->isVisible() || label->text().trimmed().isEmpty()) continue;
            const QRect rect(label->mapTo(page_.get(), QPoint(0, 0)), label->size());
            EXPECT_GE(bestContrastIn(shot, rect, pal.color(QPalette::Window)), 4.5) << label->text().toStdString();
            ++checked;
        }
        // Without a lower bound a page that showed no labels would pass.
        EXPECT_GT(checked, 5);
    };
    // Together with the two blocks below this gives four checks: for each direction, a page that
    // is open while the theme changes and one built after it.
    for (bool startDark : {true, false}) {
        SCOPED_TRACE(startDark ? "from dark" : "from light");
        QApplication::setPalette(buildTheme(startDark).palette());
        openPage();
        const QPalette switched = buildTheme(!startDark).palette();
        QApplication::setPalette(switched);
        {
            SCOPED_TRACE("open during the switch");
            checkLabels(switched);
        }
        // The next page is built with the switched palette from the start, which finds colours
        // that are right after a change but wrong at creation, or the reverse.
        page_.reset();
        openPage();
        {
            SCOPED_TRACE("opened after the switch");
            checkLabels(switched);
        }
        // Gone before the next round sets its starting theme, so no page sees a change that is not
        // part of its case.
        page_.reset();
    }
    QApplication::setPalette(before);
}

}  // namespace
}  // namespace vardelo::testing
