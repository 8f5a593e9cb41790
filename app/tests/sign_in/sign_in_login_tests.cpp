/*
 * Drives the login page through its widgets and checks what it shows, what it sends to a loopback
 * server and where it navigates next. The simpler tests build a bare page and read the fixture's
 * recorders: navigator_ for routes, shownErrors_ for dialogs, console_ and log_ for log text. The
 * last three run a whole window, so server selection, login and home page follow each other as
 * real routes. Sign-ins finish asynchronously: a test starts one with a click or key, then waits
 * for a route, an error or the returned future before it checks results.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <tuple>
#include <vector>

#include "session/session_exceptions.h"
#include "platform/window_service.h"
#include "screens/main_window.h"
#include "screens/home/home_page.h"
#include "screens/sign_in/login_page.h"
#include "screens/sign_in/server_selection_page.h"
#include "sign_in_test_support.h"
#include "widgets/auth_dialogs.h"

namespace vardelo::testing {
namespace {

using Json = nlohmann::ordered_json;

class Login : public SignInTest {
protected:
    // The base set-up runs first; the name is then the default that single tests replace before
    // they build a page.
    void SetUp() override {
        SignInTest::SetUp();
        serverName_ = QStringLiteral("Tessmoor");
    }

    // A provider whose metadata address is on the loopback server, so its button can reach the
    // ready state. Tests copy it and change one or two fields to get a failing or renamed one.
    OpenIdConfig loopbackProvider() const {
        OpenIdConfig p;
        p.name = "Loopback ID";
        p.configUrl = server->url("/oidc/.well-known/openid-configuration");
        p.clientId = "vardelo-desktop";
        p.audience = "kaplet";
        p.scopes = {"openid"};
        return p;
    }

    // Builds the page from the fixture's present state, so client_->server() and serverName_ have
    // to be set before the call.
    std::unique_ptr<LoginPage> page() { return std::make_unique<LoginPage>(context()); }

    // Reads one field of a form-encoded request body. A missing field gives "<absent>", which a
    // test can tell from a field sent empty.
    static QString fieldValue(const fakes::LoggedRequest& request, const QString& key) {
        // The body is split while still encoded, so an "&" or "=" inside a typed value, sent as
        // %26 or %3D, can't be taken for a separator.
        for (const QString& pair : QString::fromUtf8(request.body).split('&')) {
            const QString name = QUrl::fromPercentEncoding(pair.section('=', 0, 0).toUtf8());
            // The value is all that follows the first "=". Plus signs become blanks before the
            // percent decoding, so "+alice-pass+" reads as " alice-pass " while an encoded %2B
            // still comes out as a plus.
            if (name == key)
                return QUrl::fromPercentEncoding(pair.section('=', 1).replace('+', ' ').toUtf8());
        }
        return QStringLiteral("<absent>");
    }
};

// Rules the table holds: the SSO part shows whenever a provider list exists, even an empty one;
// the form shows when there is no list or when passwords are allowed; the credential divider shows
// only when both parts do.
TEST_F(Login, WhichPartsShow) {
    struct Case {
        const char* what;
        bool serverSet;
        // Absent and 0 are different cases: with no list the form is shown even if passwords are
        // not allowed, with an empty list it is not.
        std::optional<int> providers;  // none: no provider list
        // Has no effect in the row without a server, since it is copied only into a configured
        // one.
        bool allowPassword;
        bool sso;
        bool credentialDivider;
        bool form;
    };
    const std::vector<Case> cases = {
        {"no server", false, std::nullopt, true, false, false, true},
        {"no provider list", true, std::nullopt, true, false, false, true},
        {"no provider list, password not allowed", true, std::nullopt, false, false, false, true},
        {"providers and password", true, 1, true, true, true, true},
        {"providers only", true, 2, false, true, false, false},
        {"empty provider list, password not allowed", true, 0, false, true, false, false},
        {"empty provider list and password", true, 0, true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.serverSet) {
            ServerConfig s;
            s.name = "Tessmoor";
            s.kapletUrl = server->baseUrl();
            s.allowPasswordFlow = c.allowPassword;
            // Without a count openIdProviders stays unset; a count of 0 still assigns a list, an
            // empty one.
            if (c.providers) {
                QList<OpenIdConfig> list;
                for (int i = 0; i < *c.providers; ++i) {
                    OpenIdConfig p = loopbackProvider();
                    p.name = QString("Provider %1").arg(i + 1);
                    list.append(p);
                }
                s.openIdProviders = list;
            }
            client_->server() = s;
        } else {
            // All rows share one client, so the server has to be cleared explicitly or a row would
            // inherit the one set before it.
            client_->server().reset();
        }
        auto login = page();
        EXPECT_EQ(login->ssoDivider() != nullptr, c.sso);
        if (login->ssoDivider()) {
            EXPECT_EQ(login->ssoDivider()->label()->text(), "  SSO login  ");
        }
        EXPECT_EQ(login->credentialDivider() != nullptr, c.credentialDivider);
        if (login->credentialDivider()) {
            EXPECT_EQ(login->credentialDivider()->label()->text(), "  Credential login  ");
        }
        // Reading the count is valid here because the rows that expect SSO are exactly those that
        // give one. For the empty list this expects the divider with 0 buttons below it.
        EXPECT_EQ(login->ssoButtons().size(), c.sso ? *c.providers : 0);
        for (int i = 0; i < login->ssoButtons().size(); ++i)
            EXPECT_EQ(login->ssoButtons()[i]->provider().name, QString("Provider %1").arg(i + 1));
        EXPECT_EQ(login->form() != nullptr, c.form);
        EXPECT_EQ(login->usernameField() != nullptr, c.form);
        spin(20);
    }
}

TEST_F(Login, ShowsTheStoredServerNameAsTextAndTheChangeLink) {
    // Markup characters in the name show whether it is escaped: the server line is rich text, and
    // an unescaped "<b>" would change the format instead of being read as part of the name.
    serverName_ = QStringLiteral("Lab <b>&</b> Co");
    auto login = page();
    EXPECT_EQ(login->headingLabel()->text(), "Welcome back.");
    EXPECT_GE(login->headingLabel()->font().weight(), QFont::DemiBold);
    const QString line = login->serverLine()->text();
    EXPECT_TRUE(line.startsWith("You are connecting to the <b>Lab &lt;b&gt;&amp;&lt;/b&gt; Co</b> server. ")) << line.toStdString();
    EXPECT_TRUE(line.contains(">(change)</a>"));
    EXPECT_EQ(login->signInButton()->text(), "Sign In");
    EXPECT_TRUE(login->signInButton()->font().bold());
    EXPECT_EQ(login->signInButton()->font().pointSize(), 18);
}

TEST_F(Login, EmptyFieldsAreRequiredOnlyWhenSubmitted) {
    auto login = page();
    login->show();
    EXPECT_FALSE(login->usernameError()->isVisible());
    // Typing a letter and deleting it leaves an edited but empty field, which must not raise the
    // error before a submit.
    QTest::keyClicks(login->usernameField(), "a");
    QTest::keyClick(login->usernameField(), Qt::Key_Backspace);
    EXPECT_FALSE(login->usernameError()->isVisible());
    login->signInButton()->click();
    EXPECT_TRUE(login->usernameError()->isVisible());
    EXPECT_TRUE(login->passwordError()->isVisible());
    EXPECT_EQ(login->usernameError()->text(), "Required field");
    QTest::keyClicks(login->usernameField(), "alice");
    // The second press checks both fields afresh: the name's error goes, the password's stays.
    login->signInButton()->click();
    EXPECT_FALSE(login->usernameError()->isVisible());
    EXPECT_TRUE(login->passwordError()->isVisible());
    // Neither refused press may have started a sign-in, so there is no future to wait for.
    EXPECT_FALSE(login->lastSignIn().has_value());
    // Both fields filled, the next press signs in: a request a refused press sent would have
    // reached the server before this one was answered.
    QTest::keyClicks(login->passwordField(), "alice-pass");
    login->signInButton()->click();
    ASSERT_TRUE(login->lastSignIn().has_value());
    ASSERT_TRUE(waitUntil([&] { return !navigator_.routes.isEmpty(); }));
    EXPECT_EQ(requestsTo("POST", "/api/v3/token").size(), 1u);
}

TEST_F(Login, PasswordSignInOpensTheHomePage) {
    auto login = page();
    login->show();
    QTest::keyClicks(login->usernameField(), "alice");
    QTest::keyClicks(login->passwordField(), "alice-pass");
    // Return in the password field submits like the button. The future exists as soon as the key
    // is handled; the route comes later, hence the wait below.
    QTest::keyClick(login->passwordField(), Qt::Key_Return);
    ASSERT_TRUE(login->lastSignIn().has_value());
    ASSERT_TRUE(waitUntil([&] { return !navigator_.routes.isEmpty(); }));
    EXPECT_EQ(navigator_.routes, QStringList({"/homepage"}));
    ASSERT_TRUE(client_->currentUser().has_value());
    EXPECT_EQ(client_->currentUser()->sub(), "alice");
    EXPECT_EQ(client_->tokens().tokenType, TokenType::kapletToken);
    // The sign-in must also be stored: the database row carries the user and the server address,
    // not just the client in memory.
    const auto stored = row();
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->userSub, std::optional<std::string>("alice"));
    EXPECT_EQ(stored->serverUrl, std::optional<std::string>(server->baseUrl().toStdString()));
    EXPECT_EQ(preferenceLoads_, 1);
    EXPECT_TRUE(shownErrors_.empty());
    const auto sent = requestsTo("POST", "/api/v3/token");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(fieldValue(sent[0], "username"), "alice");
    EXPECT_EQ(fieldValue(sent[0], "password"), "alice-pass");
}

TEST_F(Login, BlanksAreSentAsTypedAndARefusalIsShown) {
    auto login = page();
    login->show();
    // Two blanks count as filled: the form submits them instead of showing "Required field", and
    // the refusal comes from the server.
    QTest::keyClicks(login->usernameField(), "  ");
    QTest::keyClicks(login->passwordField(), " alice-pass ");
    // Submits from the user name field and with the keypad's Enter, the other pair to Return in
    // the password field.
    QTest::keyClick(login->usernameField(), Qt::Key_Enter);
    ASSERT_TRUE(waitUntil([&] { return !shownErrors_.empty(); }));
    // The error is reported together with the page it belongs to, here the one that is still open.
    EXPECT_EQ(shownErrors_[0].page, login.get());
    EXPECT_EQ(AuthDialogs::authenticationErrorText(shownErrors_[0].failure).title, "Authentication Error");
    EXPECT_TRUE(console_.contains(
        "login error: AuthenticationException - AuthenticationException: Invalid username or password."))
        << console_.join('\n').toStdString();
    EXPECT_TRUE(navigator_.routes.isEmpty());
    const auto sent = requestsTo("POST", "/api/v3/token");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(fieldValue(sent[0], "username"), "  ");
    EXPECT_EQ(fieldValue(sent[0], "password"), " alice-pass ");
    // The fields keep their texts.
    EXPECT_EQ(login->usernameField()->text(), "  ");
    EXPECT_EQ(login->passwordField()->text(), " alice-pass ");
}

TEST_F(Login, AFailureAfterThePageHasGoneShowsNoDialog) {
    auto login = page();
    login->show();
    QTest::keyClicks(login->usernameField(), "alice");
    QTest::keyClicks(login->passwordField(), "wrong");
    login->signInButton()->click();
    // Copies the future out of the page, because the reference lastSignIn() gives must not be used
    // once the page is destroyed on the next line.
    const auto pending = *login->lastSignIn();
    login.reset();
    // The sign-in outlives its page: the failure still arrives through the future and is still
    // logged, and only the dialog is left out.
    EXPECT_THROW(await(pending), AuthenticationException);
    EXPECT_TRUE(shownErrors_.empty());
    EXPECT_TRUE(console_.contains(
        "login error: AuthenticationException - AuthenticationException: Invalid username or password."));
}

TEST_F(Login, TheEyeShowsAndHidesThePassword) {
    auto login = page();
    EXPECT_TRUE(login->passwordHidden());
    EXPECT_EQ(login->passwordField()->echoMode(), QLineEdit::Password);
    // Kept as an image so that the comparison after the toggle is by pixels; two icon objects
    // could differ and still draw the same.
    const QImage hiddenIcon = login->visibilityToggle()->icon().pixmap(24, 24).toImage();
    login->visibilityToggle()->trigger();
    EXPECT_FALSE(login->passwordHidden());
    EXPECT_EQ(login->passwordField()->echoMode(), QLineEdit::Normal);
    EXPECT_NE(login->visibilityToggle()->icon().pixmap(24, 24).toImage(), hiddenIcon);
    login->visibilityToggle()->trigger();
    EXPECT_EQ(login->passwordField()->echoMode(), QLineEdit::Password);
}

TEST_F(Login, TheChangeLinkSignsOutAndOpensTheServerSelection) {
    // Gives the client a token and a stored row first; without them the checks that the sign-out
    // removed the token would prove nothing.
    signInWithIssuedToken(3600);
    auto login = page();
    login->show();
    // Emits the label's signal directly, which avoids having to find the link's position within
    // the rich text.
    emit login->serverLine()->linkActivated(QStringLiteral("change"));
    ASSERT_TRUE(waitUntil([&] { return !navigator_.routes.isEmpty(); }));
    EXPECT_EQ(navigator_.routes, QStringList({"/server_selection"}));
    // The sign-out keeps the row and empties its token, so the row itself must still be there.
    const auto stored = row();
    ASSERT_TRUE(stored.has_value());
    EXPECT_FALSE(stored->token.has_value());
    EXPECT_FALSE(client_->tokens().accessToken.has_value());
}

TEST_F(Login, AProviderWhoseMetadataFailsShowsItsFailureAndLeavesTheRestUsable) {
    ServerConfig s;
    s.name = "Tessmoor";
    s.kapletUrl = server->baseUrl();
    // Fails by its path: the address is on the loopback server, but under "/missing".
    OpenIdConfig broken = loopbackProvider();
    broken.name = "Broken ID";
    broken.configUrl = server->url("/missing/.well-known/openid-configuration");
    // A provider refused for its plain-http address, with a name that would turn text around.
    OpenIdConfig evil = loopbackProvider();
    evil.name = QString::fromUtf8("Evil\u202E ID");
    // The query is there to be looked for later: the failure text must give the reason without
    // repeating "tenant=x".
    evil.configUrl = "http://10.20.30.40/oidc/.well-known/openid-configuration?tenant=x";
    s.openIdProviders = QList<OpenIdConfig>{broken, loopbackProvider(), evil};
    client_->server() = s;
    auto login = page();
    ASSERT_EQ(login->ssoButtons().size(), 3);
    EXPECT_EQ(login->ssoButtons()[0]->state(), SsoLoginWidget::State::loading);
    // The three lookups end independently, so the wait is for no button to be loading. The states
    // are checked only afterwards.
    ASSERT_TRUE(waitUntil([&] {
        for (auto* b : login->ssoButtons())
            if (b->state() == SsoLoginWidget::State::loading) return false;
        return true;
    }));
    // Each failure names its reason, as the log does.
    EXPECT_EQ(login->ssoButtons()[0]->state(), SsoLoginWidget::State::failed);
    const QString brokenText = login->ssoButtons()[0]->failureLabel()->text();
    EXPECT_TRUE(brokenText.startsWith("Error retrieving info: Broken ID: ")) << brokenText.toStdString();
    // Longer than the prefix alone means that a reason follows it; its wording is left open.
    EXPECT_GT(brokenText.size(), QString("Error retrieving info: Broken ID: ").size());
    EXPECT_EQ(login->ssoButtons()[2]->state(), SsoLoginWidget::State::failed);
    const QString evilText = login->ssoButtons()[2]->failureLabel()->text();
    // The direction override is written out as "<U+202E>", so the name can be read but can't
    // reorder the text after it.
    EXPECT_TRUE(evilText.startsWith(QString::fromUtf8("Error retrieving info: Evil<U+202E> ID: "))) << evilText.toStdString();
    EXPECT_TRUE(evilText.contains("only https, or http to this machine, is accepted")) << evilText.toStdString();
    EXPECT_FALSE(evilText.contains("tenant=x"));
    EXPECT_FALSE(evilText.contains(QChar(0x202E)));
    // The long reason wraps and is shown whole, not cut to the height of a button.
    login->resize(420, 900);
    // The label gets its real width only once the page is shown and laid out, and the height
    // needed for wrapped text depends on that width.
    login->show();
    QLabel* evilLabel = login->ssoButtons()[2]->failureLabel();
    ASSERT_TRUE(waitUntil([&] { return evilLabel->isVisible() && evilLabel->width() > 0; }));
    EXPECT_TRUE(evilLabel->wordWrap());
    EXPECT_TRUE(waitUntil([&] { return evilLabel->height() >= evilLabel->heightForWidth(evilLabel->width()); }))
        << evilLabel->height() << " < " << evilLabel->heightForWidth(evilLabel->width());
    EXPECT_EQ(login->ssoButtons()[1]->state(), SsoLoginWidget::State::ready);
    EXPECT_EQ(login->ssoButtons()[1]->button()->text(), "Loopback ID Login");
    EXPECT_FALSE(login->ssoButtons()[1]->button()->icon().isNull());
    // Two lines for the two failing providers; the working one between them adds none.
    EXPECT_EQ(log_.count("Error getting client: "), 2);
    ASSERT_NE(login->form(), nullptr);
    EXPECT_TRUE(login->signInButton()->isEnabled());
}

TEST_F(Login, TheWindowGoesFromServerSelectionThroughTheLoginToTheHomePage) {
    platform::WindowService windowService;
    const auto routed = routedWindow(windowService, [](const SignInContext&) { return new QWidget; });
    MainWindow& window = *routed;
    window.show();
    window.pushReplacementNamed("/server_selection");
    auto* selection = routePage<ServerSelectionWidget>(window.currentPage());
    ASSERT_NE(selection, nullptr);
    EXPECT_EQ(selection->objectName(), "/server_selection");
    // The page has to finish loading its server list before a typed name can match an entry.
    ASSERT_TRUE(waitUntil([&] { return selection->state() == ServerSelectionWidget::State::ready; }));
    // Typed in lower case and connected without picking a suggestion; the login page must still
    // show the name as listed, "Tessmoor".
    QTest::keyClicks(selection->nameField(), "tessmoor");
    selection->connectButton()->click();

    // Checked without a wait: connecting changes the route within the click. The login page is a
    // new widget and is looked up again from the window.
    ASSERT_EQ(window.currentRoute(), "/login");
    auto* login = routePage<LoginPage>(window.currentPage());
    ASSERT_NE(login, nullptr);
    EXPECT_TRUE(login->serverLine()->text().contains("<b>Tessmoor</b>"));
    ASSERT_EQ(login->ssoButtons().size(), 1);
    QTest::keyClicks(login->usernameField(), "bob");
    QTest::keyClicks(login->passwordField(), "bob-pass");
    login->signInButton()->click();
    ASSERT_TRUE(waitUntil([&] { return window.currentRoute() == "/homepage"; }));
    // The home page may be the routed page itself or a widget inside it; both are accepted.
    EXPECT_TRUE(routePage<HomePageWidget>(window.currentPage()) ||
                window.currentPage()->findChild<HomePageWidget*>());
    ASSERT_TRUE(client_->currentUser().has_value());
    EXPECT_EQ(client_->currentUser()->sub(), "bob");
}

// A name that differs only by a selector that draws nothing after a Latin letter: listed
// apart, and the login page of each says which one was chosen.
TEST_F(Login, ALookAlikeWithAnIgnorableSelectorIsListedApartAndNamedOnItsLoginPage) {
    const std::string base = server->baseUrl().toStdString();
    // Two entries whose names differ only by U+FE0F. Their addresses differ too, by "/vs", which
    // later proves which entry was picked.
    server->setDocument("/server_addresses_1.1.json",
                        Json{{"server_addresses",
                              {{"Tessmoor", {{"kaplet_url", base}}},
                               {"Tessmoor\uFE0F", {{"kaplet_url", base + "/vs"}}}}}});
    platform::WindowService windowService;
    const auto routed = routedWindow(windowService, [](const SignInContext&) { return new QWidget; });
    MainWindow& window = *routed;
    window.show();
    // Takes the look-alike first, then the plain name, in the same window. The second round also
    // shows that the earlier choice doesn't carry over.
    for (const auto& [choice, shownName, address] :
         std::vector<std::tuple<int, QString, std::string>>{
             {1, QStringLiteral("Tessmoor<U+FE0F>"), base + "/vs"}, {0, QStringLiteral("Tessmoor"), base}}) {
        window.pushReplacementNamed("/server_selection");
        auto* selection = routePage<ServerSelectionWidget>(window.currentPage());
        ASSERT_NE(selection, nullptr);
        ASSERT_TRUE(waitUntil([&] { return selection->state() == ServerSelectionWidget::State::ready; }));
        QTest::keyClicks(selection->nameField(), "tess");
        // "tess" matches both names, and the order here fixes the row numbers used as choice: 0 is
        // the plain name, 1 the one with the selector.
        ASSERT_EQ(selection->suggestions(), QStringList({"Tessmoor", "Tessmoor<U+FE0F>"}));
        QListWidget* list = selection->suggestionList();
        // Item views take mouse events on their viewport, and visualItemRect gives the row's place
        // in the viewport's coordinates.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(choice)).center());
        ASSERT_TRUE(waitUntil([&] { return selection->chosenServer().has_value(); }));
        EXPECT_EQ(selection->chosenServer()->kapletUrl.toStdString(), address);
        selection->connectButton()->click();
        ASSERT_EQ(window.currentRoute(), "/login");
        auto* login = routePage<LoginPage>(window.currentPage());
        ASSERT_NE(login, nullptr);
        const QString line = login->serverLine()->text();
        // The line is rich text, so the visible "<U+FE0F>" is expected escaped, as
        // "&lt;U+FE0F&gt;". In the second round the closing tag right after "Tessmoor" rules out
        // the longer name.
        EXPECT_TRUE(line.contains("<b>" + shownName.toHtmlEscaped() + "</b>")) << line.toStdString();
        EXPECT_FALSE(line.contains(QChar(0xFE0F)));
    }
}

TEST_F(Login, TheFormOpensWithTheFocusInTheUserNameAndIsUsableFromTheKeyboard) {
    platform::WindowService windowService;
    const auto routed = routedWindow(windowService, [](const SignInContext&) { return new QWidget; });
    MainWindow& window = *routed;
    window.show();
    window.activateWindow();
    // QApplication::focusWidget() gives a widget only while a window of the program is active, so
    // the checks below depend on this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // The server is chosen up front because this test goes straight to the login route and skips
    // the selection page.
    chooseTessmoor();
    window.pushReplacementNamed("/login");
    auto* login = routePage<LoginPage>(window.currentPage());
    ASSERT_NE(login, nullptr);
    ASSERT_NE(login->usernameField(), nullptr);
    // Focus may arrive after the page is shown, so it is waited for. The test itself never calls
    // setFocus; that would hide a page that fails to do it.
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == login->usernameField(); }));

    // Typed where the focus is: the name, Tab, the password, Enter.
    QTest::keyClicks(QApplication::focusWidget(), "alice");
    // Each key goes to whichever widget has the focus at that moment, so a wrong tab order would
    // put the password elsewhere and fail the next check.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), login->passwordField());
    QTest::keyClicks(QApplication::focusWidget(), "alice-pass");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(login->usernameField()->text(), "alice");
    EXPECT_EQ(login->passwordField()->text(), "alice-pass");
    ASSERT_TRUE(login->lastSignIn().has_value());
    ASSERT_TRUE(waitUntil([&] { return window.currentRoute() == "/homepage"; }));
    ASSERT_TRUE(client_->currentUser().has_value());
    EXPECT_EQ(client_->currentUser()->sub(), "alice");
}

}  // namespace
}  // namespace vardelo::testing
