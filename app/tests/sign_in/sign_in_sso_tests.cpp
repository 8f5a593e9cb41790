/*
 * Drives a provider sign-in end to end on the loopback interface: the authorize address goes to a
 * fake browser or a recording launcher, a local listener takes the redirect, the code is
 * exchanged, and the tests read back tokens, the stored row, page changes and shown errors. The
 * base fixture chooses a server with one provider and hands the flow hooks that record into its
 * own members. A second fixture swaps in a new client whose page changes go to a real main window
 * over a small local database. Much of the work ends asynchronously, so results are read after
 * await or waitUntil, and a server fault has to be added before the request it should meet.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTcpSocket>
#include <QUrlQuery>

#include "session/openid_client.h"
#include "session/session_exceptions.h"
#include "session/sso_flow.h"
#include "settings/settings_manager.h"
#include "screens/sign_in/login_page.h"
#include "contrast_test_support.h"
#include "settings/theme_notifier.h"
#include "sign_in_test_support.h"
#include "ui_common/contrast.h"
#include "ui_common/clipboard.h"
#include "ui_common/plain_label.h"
#include "ui_common/url_launcher.h"
#include "widgets/auth_dialogs.h"
#include "widgets/titled_dialog.h"
#include "dataset_views_support.h"
#include "platform/window_service.h"
#include "gateway/local_dataset_views.h"
#include "models/opened_datasets.h"
#include "screens/browser/measurement_list.h"
#include "screens/browser/measurement_list_state.h"
#include "screens/browser/measurement_tiles.h"
#include "screens/home/browser_app.h"
#include "screens/home/home_route.h"
#include "screens/main_window.h"
#include "screens/router.h"
#include "startup/composition_root.h"
#include "services/onboarding/sync_tour.h"
#include "services/onboarding/tour_overlay.h"

namespace vardelo::testing {
namespace {

using Json = nlohmann::ordered_json;

// Full decoding matters for values that carry reserved characters: the default form would leave
// "abc%2Bdef" as it is, while this gives "abc+def". A missing key gives an empty string, so
// comparing with a non-empty value also proves that the key is there.
QString param(const QUrl& url, const QString& key) {
    return QUrlQuery(url).queryItemValue(key, QUrl::FullyDecoded);
}

// Whether something still accepts connections at 127.0.0.1:port.
bool accepts(quint16 port) {
    // The blocking connect needs no running event loop, so it also works when the listener lives
    // in this same thread: the system completes the connection for any socket that listens. A
    // closed port gives false, as does no answer within 10 seconds.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    const bool connected = socket.waitForConnected(10000);
    // Drops the connection at once without sending anything, so a listener that is still waiting
    // sees a visitor that asks for nothing.
    socket.abort();
    return connected;
}

// The URL-safe alphabet without the "=" padding is the form that the parts of a JSON Web Token
// have.
std::string b64(const Json& part) {
    return QByteArray::fromStdString(part.dump())
        .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
        .toStdString();
}

// Header, claims and an empty signature after the last dot, which is the shape of an unsigned
// token. The tests that use it therefore turn on the claims alone.
std::string idToken(const Json& claims) { return b64({{"alg", "none"}}) + "." + b64(claims) + "."; }

class SingleSignOn : public SignInTest {
protected:
    // The size is checked before first() is called, because first() on an empty list is undefined.
    // A fatal failure here also keeps the test body from running.
    void SetUp() override {
        SignInTest::SetUp();
        tessmoor_ = chooseTessmoor();
        ASSERT_TRUE(tessmoor_.openIdProviders.has_value());
        ASSERT_EQ(tessmoor_.openIdProviders->size(), 1);
        provider_ = tessmoor_.openIdProviders->first();
    }

    // Blocks until the client with the provider's metadata is there, so a caller can pass
    // metadata() on straight away.
    std::shared_ptr<OpenIdClient> client() { return await(client_->getOidcClientWithMetadata(provider_)); }

    // The hooks capture the fixture, so a flow must have ended before the fixture goes. They write
    // to browser_, shownErrors_ and storedProviderNames_, which is where the tests look instead of
    // at real dialogs and settings.
    SsoFlowDeps flowDeps() {
        SsoFlowDeps deps;
        deps.browser = [this]() -> platform::SystemBrowser& { return browser_; };
        deps.showError = [this](std::exception_ptr failure) { shownErrors_.push_back({nullptr, failure}); };
        deps.storeProviderName = [this](const QString& name) { storedProviderNames_.append(name); };
        return deps;
    }

    // Returns the pending sign-in without waiting for it, so a test can act while the listener is
    // still open. Only the metadata is waited for, before the flow starts.
    rest::Future<OpenIdCredential> signIn() {
        auto c = client();
        return authenticate(*client_, provider_, c, provider_.scopes, c->metadata(), flowDeps());
    }

    // The port of the redirect address the browser was sent with.
    quint16 redirectPort() const {
        // last() needs a non-empty list, so 0 stands for "no address was opened".
        if (browser_.opened.isEmpty()) return 0;
        return static_cast<quint16>(QUrl(param(browser_.opened.last(), "redirect_uri")).port());
    }

    // The state a failed sign-in has to leave behind, in the database, in the client's memory, in
    // the settings and in the navigation. To be called once the flow has ended, since a flow still
    // running could store something after the check.
    void expectNothingStored() {
        // No row at all and a row with neither token nor client id both count as nothing stored.
        const auto stored = row();
        EXPECT_TRUE(!stored || !stored->token.has_value());
        EXPECT_TRUE(!stored || !stored->clientId.has_value());
        EXPECT_FALSE(client_->tokens().accessToken.has_value());
        EXPECT_TRUE(storedProviderNames_.isEmpty());
        EXPECT_FALSE(client_->server()->selectedOpenIdConfig.has_value());
        EXPECT_TRUE(navigator_.routes.isEmpty());
    }

    // The chosen server, kept so that the window fixture can build its own client for the same
    // server.
    ServerConfig tessmoor_;
    // Handed to the flow and also compared with what the flow stores, so a test should change a
    // copy and leave this one as it is.
    OpenIdConfig provider_;
};

TEST_F(SingleSignOn, TheProviderButtonSignsInThroughTheBrowser) {
    LoginPage page(context());
    ASSERT_EQ(page.ssoButtons().size(), 1);
    SsoLoginWidget* button = page.ssoButtons()[0];
    // Waits for the end of loading and not for "ready": a button that ends in another state then
    // fails at the next assertion at once, instead of running into the timeout.
    ASSERT_TRUE(waitUntil([&] { return button->state() != SsoLoginWidget::State::loading; }));
    ASSERT_EQ(button->state(), SsoLoginWidget::State::ready);
    button->button()->click();
    // The click itself starts the sign-in, so its future must be there as soon as click() returns.
    ASSERT_TRUE(button->lastSignIn().has_value());
    const OpenIdCredential credential = await(*button->lastSignIn());
    ASSERT_TRUE(waitUntil([&] { return !navigator_.routes.isEmpty(); }));
    EXPECT_EQ(navigator_.routes, QStringList({"/homepage"}));
    EXPECT_TRUE(shownErrors_.empty());

    // The sign-in request: code flow with an S256 proof key and a fresh state, back to a
    // loopback port; the scopes of the server list (the provider lists the standard ones).
    ASSERT_EQ(browser_.opened.size(), 1);
    const QUrl opened = browser_.opened[0];
    // The query is cut off because the state and the challenge are new at each sign-in; the fixed
    // parts are checked one by one below.
    EXPECT_EQ(opened.toString(QUrl::RemoveQuery), server->url("/oidc/authorize"));
    EXPECT_EQ(param(opened, "response_type"), "code");
    EXPECT_EQ(param(opened, "client_id"), "vardelo-desktop");
    EXPECT_EQ(param(opened, "code_challenge_method"), "S256");
    EXPECT_EQ(param(opened, "scope"), "openid profile email offline_access");
    EXPECT_GE(param(opened, "state").size(), 32);
    const QUrl redirect(param(opened, "redirect_uri"));
    EXPECT_EQ(redirect.scheme(), "http");
    EXPECT_EQ(redirect.host(), "localhost");
    EXPECT_EQ(redirect.path(), "/");
    EXPECT_GT(redirect.port(), 0);

    // The exchange proves the key that the challenge was made from.
    const auto exchanges = requestsTo("POST", "/oidc/token");
    ASSERT_EQ(exchanges.size(), 1u);
    const QUrlQuery form(QString::fromUtf8(exchanges[0].body));
    EXPECT_EQ(form.queryItemValue("grant_type"), "authorization_code");
    // OAuth has the exchange repeat the redirect address of the authorize request, so the two must
    // match to the character, port included.
    EXPECT_EQ(form.queryItemValue("redirect_uri", QUrl::FullyDecoded), redirect.toString());
    const QString verifier = form.queryItemValue("code_verifier", QUrl::FullyDecoded);
    // 43 is the shortest proof key the PKCE standard allows, and the length of 32 random bytes in
    // unpadded base64url: 256 bits at 6 per character make 42.7, rounded up.
    EXPECT_GE(verifier.size(), 43);
    // Computes the challenge again from the key in the exchange, as a provider would, which ties
    // the two requests to one sign-in.
    EXPECT_EQ(PkcePair::challengeFor(verifier), param(opened, "code_challenge"));

    // The browser was shown the answer page; the listener is gone.
    ASSERT_TRUE(waitUntil([&] { return browser_.pagesLoaded == 1; }));
    EXPECT_EQ(browser_.lastStatus, 200);
    EXPECT_TRUE(browser_.lastPage.contains("<title>Authorization Successful</title>"));
    EXPECT_TRUE(browser_.lastPage.contains("Vardelo has been authorized successfully"));
    EXPECT_TRUE(browser_.lastPage.contains("You can now close this tab."));
    // Tried from outside with a real connection, so a socket that was left open would show here.
    EXPECT_FALSE(accepts(static_cast<quint16>(redirect.port())));

    // Session, settings and the sign-in row.
    ASSERT_TRUE(credential.accessToken().has_value());
    EXPECT_EQ(client_->tokens().tokenType, TokenType::oidcToken);
    EXPECT_EQ(client_->tokens().accessToken, credential.accessToken());
    // The two tokens travel apart: the identity token in this header, the access token as the
    // bearer that the last check of this test reads.
    EXPECT_EQ(client_->authHttpClient()->options().headers.value("X-ID-Token"), credential.idToken());
    EXPECT_EQ(client_->server()->selectedOpenIdConfig, provider_);
    EXPECT_EQ(storedProviderNames_, QStringList({"Loopback ID"}));
    ASSERT_TRUE(client_->currentUser().has_value());
    EXPECT_EQ(client_->currentUser()->sub(), "alice");
    const auto stored = row();
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->clientId, std::optional<std::string>("vardelo-desktop"));
    EXPECT_EQ(stored->serverUrl, std::optional<std::string>(server->baseUrl().toStdString()));
    EXPECT_EQ(stored->userSub, std::optional<std::string>("alice"));
    ASSERT_TRUE(stored->token.has_value());
    const Json token = Json::parse(*stored->token);
    // The ordered JSON type keeps keys as they stand in the text, so begin() is the first key as
    // stored. A sorting type would put "access_token" first and hide the written order.
    EXPECT_EQ(token.begin().key(), "expires_at");
    EXPECT_EQ(token["access_token"], credential.token()["access_token"]);
    EXPECT_EQ(Json::parse(*stored->openIdConfig)["issuer"], server->url("/oidc").toStdString());
    // Exactly one load: a second one would mean that the sign-in ran its closing steps twice.
    EXPECT_EQ(preferenceLoads_, 1);
    // The provider's access token now reaches the server.
    const auto me = requestsTo("GET", "/api/v3/me");
    ASSERT_FALSE(me.empty());
    // The last request is taken, as it is the one sent with the newest token; back() needs the
    // non-empty check above.
    EXPECT_EQ(bearerOf(me.back()), credential.accessToken()->toStdString());
}

TEST_F(SingleSignOn, AnAnswerWithAnotherStateIsRefused) {
    // The browser answers with a state other than the one the flow sent out.
    browser_.mode = FakeBrowser::Mode::forgeState;
    const auto pending = signIn();
    // A catch block instead of EXPECT_THROW, because the code inside the exception is what tells
    // this refusal from others.
    try {
        await(pending);
        ADD_FAILURE() << "the forged answer was taken";
    } catch (const OpenIdException& e) {
        EXPECT_EQ(e.code(), "invalid_state");
    }
    // The page may arrive after the sign-in has failed, so it is waited for separately.
    ASSERT_TRUE(waitUntil([&] { return browser_.pagesLoaded == 1; }));
    EXPECT_EQ(browser_.lastStatus, 400);
    EXPECT_FALSE(browser_.lastPage.contains("authorized successfully"));
    // Proves that the forged answer really reached the listener, so the failure above has the
    // intended cause.
    EXPECT_EQ(param(browser_.lastUrl, "state"), "forged-state");
    // The code of a refused answer is never exchanged.
    EXPECT_TRUE(requestsTo("POST", "/oidc/token").empty());
    EXPECT_FALSE(accepts(redirectPort()));
    expectNothingStored();
}

// The provider's answer to the exchange is replaced in each round, so the identity token's claims
// are the one thing that varies.
TEST_F(SingleSignOn, TheIdentityTokenMustComeFromTheProviderForThisClient) {
    const std::string issuer = server->url("/oidc").toStdString();
    struct Case {
        const char* what;
        Json claims;
        bool accepted;
    };
    // The issuer must match to the character, hence the refused trailing slash, and the audience
    // may be one string or a list that contains this client. The accepted case has to stay last:
    // it stores a session and changes the page, and after that expectNothingStored() would fail
    // for a refused case. A braced pair such as {"a", "b"} turns into a JSON list here because its
    // members are plain strings.
    const std::vector<Case> cases = {
        {"another issuer", {{"iss", "http://127.0.0.1:1/oidc"}, {"aud", "vardelo-desktop"}, {"sub", "alice"}}, false},
        {"issuer with a trailing slash", {{"iss", issuer + "/"}, {"aud", "vardelo-desktop"}, {"sub", "alice"}}, false},
        {"no issuer", {{"aud", "vardelo-desktop"}, {"sub", "alice"}}, false},
        {"another audience", {{"iss", issuer}, {"aud", "someone-else"}, {"sub", "alice"}}, false},
        {"audience list without this client", {{"iss", issuer}, {"aud", {"a", "b"}}, {"sub", "alice"}}, false},
        {"no audience", {{"iss", issuer}, {"sub", "alice"}}, false},
        {"audience list with this client", {{"iss", issuer}, {"aud", {"kaplet", "vardelo-desktop"}}, {"sub", "alice"}},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The fault of the last round has no limit on its uses, so it is removed before the next
        // one is added. The request list is emptied too, or the count of one exchange below would
        // grow with each case.
        server->clearFaults();
        server->clearRequests();
        const std::string access = server->accessToken("alice").toStdString();
        const Json answer = {{"access_token", access}, {"token_type", "Bearer"}, {"expires_in", 300},
                             {"refresh_token", "ort_x"}, {"id_token", idToken(c.claims)}};
        // A "status" fault with 200 puts the given body in place of the server's own token answer.
        server->addFault({{"method", "POST"}, {"path", "/oidc/token"}, {"action", "status"}, {"status", 200},
                          {"body", answer}});
        const auto pending = signIn();
        if (c.accepted) {
            EXPECT_NO_THROW(await(pending));
            // Lets the flow reach its last step, the page change, before the test ends and the
            // fixture is torn down.
            ASSERT_TRUE(waitUntil([&] { return !navigator_.routes.isEmpty(); }));
            continue;
        }
        try {
            await(pending);
            ADD_FAILURE() << "the identity token was taken";
        } catch (const OpenIdException& e) {
            EXPECT_EQ(e.code(), "invalid_id_token");
        }
        // The exchange did take place, so the refusal comes from reading the identity token and
        // not from an earlier step.
        EXPECT_EQ(requestsTo("POST", "/oidc/token").size(), 1u);
        expectNothingStored();
    }
}

// A provider's lifetime too large for any clock: the sign-in goes through with a long one.
TEST_F(SingleSignOn, AProviderNameNobodyTakesGoesIntoTheSettings) {
    // The program's settings file (in the test program's own folder), as the start-up opens it.
    const bool wasOpen = SettingsManager::isInitialized();
    // Opened here only if no earlier test did it, and closed again under the same condition, so
    // the tests can run in any order within one process.
    if (!wasOpen) SettingsManager::init();
    // A shared_ptr runs its deleter even for a null pointer, which makes this a scope guard: it
    // also runs when an assertion returns early. A unique_ptr would skip the deleter for null.
    const std::shared_ptr<void> restore(nullptr, [wasOpen](void*) {
        if (!wasOpen) SettingsManager::resetForTesting();
    });
    // Writes a different name first, so that the final check cannot pass on a value left over from
    // before.
    SettingsManager::setOidcProviderName(QStringLiteral("another provider"));
    ASSERT_EQ(SettingsManager::getOidcProviderName(), QStringLiteral("another provider"));
    SsoFlowDeps deps = flowDeps();
    // Without this hook the flow writes the name through SettingsManager; the empty
    // storedProviderNames_ at the end shows that the recording hook was not used.
    deps.storeProviderName = nullptr;
    auto c = client();
    EXPECT_NO_THROW(await(authenticate(*client_, provider_, c, provider_.scopes, c->metadata(), deps)));
    EXPECT_EQ(SettingsManager::getOidcProviderName(), provider_.name);
    EXPECT_TRUE(storedProviderNames_.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !navigator_.routes.isEmpty(); }));
    EXPECT_TRUE(client_->tokens().accessToken.has_value());
}

TEST_F(SingleSignOn, ALifetimeThatWouldOverflowSignsIn) {
    const std::string issuer = server->url("/oidc").toStdString();
    // The first value is the largest signed 64-bit integer, so adding the present time to it would
    // overflow. The second is a floating-point number far beyond the range of any 64-bit integer,
    // where a plain conversion is undefined in C++.
    for (const Json& lifetime : {Json(9223372036854775807LL), Json(1e300)}) {
        SCOPED_TRACE(lifetime.dump());
        server->clearFaults();
        // Emptied in each round, or the wait below would end at once on the page change of the
        // round before.
        navigator_.routes.clear();
        const std::string access = server->accessToken("alice").toStdString();
        const Json answer = {{"access_token", access}, {"token_type", "Bearer"}, {"expires_in", lifetime},
                             {"refresh_token", "ort_x"},
                             {"id_token", idToken({{"iss", issuer}, {"aud", "vardelo-desktop"}, {"sub", "alice"}})}};
        server->addFault({{"method", "POST"}, {"path", "/oidc/token"}, {"action", "status"}, {"status", 200},
                          {"body", answer}});
        EXPECT_NO_THROW(await(signIn()));
        ASSERT_TRUE(waitUntil([&] { return !navigator_.routes.isEmpty(); }));
        ASSERT_TRUE(client_->currentUser().has_value());
        EXPECT_EQ(client_->currentUser()->sub(), "alice");
        const auto expiry = client_->tokens().expiresAt;
        ASSERT_TRUE(expiry.has_value());
        // The expiry has to lie more than 5 and less than 11 years ahead. That shows a bounded
        // lifetime: neither a wrapped value in the past nor a date at the end of the calendar.
        EXPECT_GT(*expiry, QDateTime::currentDateTimeUtc().addYears(5));
        EXPECT_LT(*expiry, QDateTime::currentDateTimeUtc().addYears(11));
    }
}

TEST_F(SingleSignOn, ABrowserThatCannotOpenTheAddressFailsAndClosesTheListener) {
    // The fake browser reports that it could not open the address, so no answer will ever come to
    // the listener.
    browser_.mode = FakeBrowser::Mode::refuse;
    const auto pending = signIn();
    try {
        await(pending);
        ADD_FAILURE() << "no failure";
    } catch (const BrowserLaunchError& e) {
        // The message carries the address, so only its start is compared; the query after "?"
        // differs from one sign-in to the next.
        EXPECT_TRUE(QString(e.what()).startsWith("Could not launch " + server->url("/oidc/authorize?"))) << e.what();
    }
    // Closed as the sign-in fails, not only once the listener is deleted later.
    EXPECT_FALSE(accepts(redirectPort()));
    expectNothingStored();
}

TEST_F(SingleSignOn, WithNoBrowserTheButtonOffersTheAddressToCopyAndTheSignInWaitsForIt) {
    // The desktop's own launcher, recording, that cannot open anything.
    ui::RecordingUrlLauncher launcher;
    // The launcher notes the address and reports failure, and that is what makes the button offer
    // the dialog.
    launcher.externalResult = false;
    ui::setUrlLauncherBackend(&launcher);
    ui::RecordingClipboard clipboard;
    // Both recorders are declared before the guard below, so they are destroyed after it has run.
    // The backends thus never point at an object that is gone. The page, declared later still,
    // goes before all of them.
    ui::setClipboard(&clipboard);
    // Back to the desktop's, also when an assertion ends the test early.
    const std::shared_ptr<void> restore(nullptr, [](void*) {
        ui::setClipboard(nullptr);
        ui::setUrlLauncherBackend(nullptr);
    });
    SignInContext withDesktopBrowser = context();
    // With no browser given, the page falls back on the desktop's launcher, which is the recording
    // one set above.
    withDesktopBrowser.sso.browser = nullptr;
    LoginPage page(withDesktopBrowser);
    page.resize(800, 700);
    page.show();
    SsoLoginWidget* button = page.ssoButtons()[0];
    ASSERT_TRUE(waitUntil([&] { return button->state() == SsoLoginWidget::State::ready; }));
    QTest::mouseClick(button->button(), Qt::LeftButton);

    TitledDialog* box = nullptr;
    // The search is repeated inside the wait because the dialog appears some time after the click;
    // box keeps the pointer that was found last.
    ASSERT_TRUE(waitUntil([&] { return (box = page.findChild<TitledDialog*>("noBrowserDialog")) != nullptr; }));
    ASSERT_EQ(launcher.opened.size(), 1u);
    // Fully encoded, because the label and the clipboard are compared with it character by
    // character.
    const QString address = launcher.opened[0].toString(QUrl::FullyEncoded);
    EXPECT_TRUE(address.startsWith(server->url("/oidc/authorize?"))) << address.toStdString();
    EXPECT_EQ(box->title(), "No browser");
    auto* text = box->findChild<QLabel*>("noBrowserText");
    auto* shownAddress = box->findChild<QLabel*>("noBrowserAddress");
    ASSERT_NE(text, nullptr);
    ASSERT_NE(shownAddress, nullptr);
    // Plain text keeps a label from reading the "&" and "<" of an address or a message as markup.
    EXPECT_EQ(text->textFormat(), Qt::PlainText);
    EXPECT_EQ(shownAddress->textFormat(), Qt::PlainText);
    EXPECT_TRUE(ui::fullText(text).startsWith("No browser could be opened")) << ui::fullText(text).toStdString();
    EXPECT_EQ(ui::fullText(shownAddress), address);
    // The missing browser counts as a pause and not as a failure: the dialog stands in for the
    // error, and the sign-in stays pending.
    EXPECT_TRUE(shownErrors_.empty());

    auto* copy = box->findChild<QPushButton*>("copyAddress");
    ASSERT_NE(copy, nullptr);
    QTest::mouseClick(copy, Qt::LeftButton);
    EXPECT_EQ(clipboard.texts, QStringList({address}));
    // Copying must leave the dialog open, so that the address can be copied again.
    EXPECT_TRUE(box->isVisible());

    // The user opens the copied address in a browser of their own: the sign-in goes on.
    browser_.visit(QUrl(clipboard.texts[0]));
    // The longer limit covers the whole chain in one wait: redirect, code exchange, user fetch and
    // page change.
    ASSERT_TRUE(waitUntil([&] { return !navigator_.routes.isEmpty(); }, 30000));
    EXPECT_EQ(navigator_.routes, QStringList({"/homepage"}));
    EXPECT_TRUE(shownErrors_.empty());
}

TEST_F(SingleSignOn, TheListenerWaitsForTheAnswerAndTakesAProviderRefusal) {
    // The fake browser notes the address but does not load it, so the sign-in stays open and the
    // test can play the browser's part itself.
    browser_.mode = FakeBrowser::Mode::hold;
    const auto pending = signIn();
    ASSERT_EQ(browser_.opened.size(), 1);
    const quint16 port = redirectPort();
    // This check is itself a connection without a request, and the listener must outlast it, as
    // the next steps show.
    ASSERT_TRUE(accepts(port));
    // A request of the browser's own is answered and the listener waits on.
    browser_.visit(QUrl(QString("http://127.0.0.1:%1/favicon.ico").arg(port)));
    ASSERT_TRUE(waitUntil([&] { return browser_.pagesLoaded == 1; }));
    EXPECT_EQ(browser_.lastStatus, 200);
    EXPECT_TRUE(browser_.lastPage.contains("<title>Authorization Successful</title>"));
    EXPECT_FALSE(pending.isFinished());
    EXPECT_TRUE(accepts(port));

    // The refusal carries the state of the real request. With another one the failure would be
    // "invalid_state", and the provider's own error code would not be tested.
    const QString state = param(browser_.opened[0], "state");
    // Qt also reads "%20" as a place marker, number 20. Each arg() fills the lowest marker left,
    // so the two calls fill %1 and %2 and the encoded spaces survive. A third arg() would
    // overwrite them.
    browser_.visit(QUrl(QString("http://127.0.0.1:%1/?error=access_denied&error_description=User%20said%20no&state=%2")
                            .arg(port)
                            .arg(state)));
    try {
        await(pending);
        ADD_FAILURE() << "no failure";
    } catch (const OpenIdException& e) {
        EXPECT_EQ(e.code(), "access_denied");
        EXPECT_EQ(e.description(), "User said no");
    }
    EXPECT_FALSE(accepts(port));
    EXPECT_TRUE(requestsTo("POST", "/oidc/token").empty());
    expectNothingStored();
}

TEST_F(SingleSignOn, AForbiddenUserFetchSignsOutAndShowsTheDialog) {
    // The exchange itself succeeds; it is the fetch of the user afterwards that gets the 403, so
    // the session has to be undone and not merely left unstarted.
    server->addFault({{"method", "GET"}, {"path", "/api/v3/me"}, {"action", "status"}, {"status", 403},
                      {"body", {{"detail", "Forbidden"}}}});
    // The sign-in still answers with its credential here: the failed user fetch is reported
    // through showError and does not become an error of the future.
    const OpenIdCredential credential = await(signIn());
    EXPECT_TRUE(credential.accessToken().has_value());
    ASSERT_EQ(shownErrors_.size(), 1u);
    EXPECT_EQ(AuthDialogs::authenticationErrorText(shownErrors_[0].failure).title, "Access Denied");
    EXPECT_TRUE(log_.contains("Failed to get user info: ForbiddenException: Access denied."));
    EXPECT_TRUE(console_.contains(
        "error: ForbiddenException: Access denied. Make sure you are connected to a network that has permission to "
        "access this server."));
    // The sign-out runs on its own and opens the provider's logout address.
    ASSERT_TRUE(waitUntil([&] { return !opened_.isEmpty(); }));
    // The logout address lands in opened_, a different record from browser_.opened, which holds
    // the sign-in address.
    EXPECT_EQ(opened_[0].toString(QUrl::RemoveQuery), server->url("/oidc/logout"));
    EXPECT_EQ(param(opened_[0], "id_token_hint"), credential.idToken());
    // Row and memory are cleared by the sign-out in its own time, so both are polled together. The
    // row itself stays, without its token.
    ASSERT_TRUE(waitUntil([&] {
        const auto stored = row();
        return stored && !stored->token.has_value() && !client_->tokens().accessToken.has_value();
    }));
    EXPECT_FALSE(client_->server()->selectedOpenIdConfig.has_value());
    EXPECT_TRUE(navigator_.routes.isEmpty());
}

// A provider that drips its answer to the code's exchange answers too slowly: the dialog says
// that of the sign-in service, not that something unexpected happened; nothing is stored.
TEST_F(SingleSignOn, AProviderTooSlowToReadIsSaidSoInTheDialog) {
    // The answer starts and then arrives in small pieces 0.2 seconds apart, so the time limit has
    // to cover the reading of the body and not just the wait for its first byte.
    server->addFault({{"method", "POST"}, {"path", "/oidc/token"}, {"action", "trickle"}, {"interval", 0.2},
                      {"body", {{"detail", std::string(400, 'd')}}}, {"times", 1}});
    const auto done = signIn();
    // Waits on the future itself and not through await(), because the test needs the stored error
    // as a value to hand to the dialog text. Two minutes leave room for the flow's own limit to
    // strike first.
    ASSERT_TRUE(done.wait(120000));
    ASSERT_TRUE(done.hasError());
    const AuthErrorText text = AuthDialogs::authenticationErrorText(done.error());
    EXPECT_EQ(text.title, "Network Error");
    EXPECT_EQ(text.text, "The sign-in service answers too slowly. Try again when the connection is better.");
    expectNothingStored();
    EXPECT_TRUE(requestsTo("GET", "/api/v3/me").empty());
}

TEST_F(SingleSignOn, ATokenAnswerWithoutAccessTokenEndsWithoutStoringAnything) {
    // A success status with a well-formed body that merely lacks the token: neither the transport
    // nor the JSON reading can catch it.
    server->addFault({{"method", "POST"}, {"path", "/oidc/token"}, {"action", "status"}, {"status", 200},
                      {"body", {{"token_type", "Bearer"}, {"expires_in", 300}}}});
    const OpenIdCredential credential = await(signIn());
    EXPECT_FALSE(credential.accessToken().has_value());
    // The sign-in's steps (the stores, the user's fetch) all end before it answers.
    expectNothingStored();
    EXPECT_TRUE(requestsTo("GET", "/api/v3/me").empty());
}

TEST(SingleSignOnScopes, TheStandardScopesAreAddedOnlyWhereTheProviderListsThem) {
    struct Case {
        QStringList given;
        Json supported;
        QStringList expected;
    };
    // The given scopes come first in their own order, then openid, profile and email as far as the
    // provider lists them and they are not there yet. In the second case openid is already given,
    // profile is not listed and email is added, which makes openid, api, email. A given scope
    // stays even when the provider does not list it, as offline_access shows.
    const std::vector<Case> cases = {
        {{"api"}, Json::array({"openid", "profile", "email", "api"}), {"api", "openid", "profile", "email"}},
        {{"openid", "api"}, Json::array({"openid", "email"}), {"openid", "api", "email"}},
        {{"api", "offline_access"}, Json::array({"api"}), {"api", "offline_access"}},
        {{"api"}, nullptr, {"api"}},
    };
    for (const Case& c : cases) {
        Json metadata = {{"issuer", "http://127.0.0.1:1"}, {"token_endpoint", "http://127.0.0.1:1/token"}};
        // Null stands for metadata without the key at all, which must leave the given scopes as
        // they are.
        if (!c.supported.is_null()) metadata["scopes_supported"] = c.supported;
        EXPECT_EQ(OpenIdClient::requestedScopes(c.given, metadata), c.expected);
    }
}

TEST(LoopbackListener, ListensOnTheLoopbackAddressOnlyAndStopsAfterTheAnswer) {
    // Sockets need an application object and its event loop, and this test has no fixture that
    // would set one up.
    ensureApp();
    // The callback judges the answer: a null exception pointer lets it through, so any state would
    // do in this test.
    LoopbackRedirectListener listener([](const QUrlQuery&) -> std::exception_ptr { return nullptr; });
    listener.listen();
    EXPECT_TRUE(listener.isListening());
    EXPECT_EQ(listener.boundAddress(), "127.0.0.1");
    EXPECT_GT(listener.port(), 0);
    FakeBrowser browser;
    // The code holds an encoded plus sign, to show that it comes back as "+" and not as a space.
    // "%2B" also looks like place marker 2 to Qt, so a second arg() on this string would spoil it.
    browser.visit(QUrl(QString("http://127.0.0.1:%1/?code=abc%2Bdef&state=s").arg(listener.port())));
    const QUrlQuery answer = await(listener.answer());
    EXPECT_EQ(answer.queryItemValue("code", QUrl::FullyDecoded), "abc+def");
    // Checked right after the answer, before the browser's page is waited for: the listener stops
    // as soon as it has what it needs, while the open connection still gets its page.
    EXPECT_FALSE(listener.isListening());
    EXPECT_TRUE(waitUntil([&] { return browser.pagesLoaded == 1; }));
    EXPECT_EQ(browser.lastPage, authorizationSuccessPage());
}

}  // namespace
}  // namespace vardelo::testing

namespace vardelo::testing {
namespace {

// Every text of the login page with a provider and the password form, its messages shown,
// reads 4.5 : 1 on the page in both themes and after a switch: the provider's button, the
// "(change)" link, the section labels and the messages were fixed colours made for light.
TEST_F(SingleSignOn, EveryTextOfTheLoginPageReadsInBothThemes) {
    // The palette belongs to the whole application, so it is put back for the tests that follow,
    // also after an early return.
    const QPalette before = QApplication::palette();
    const std::shared_ptr<void> restore(nullptr, [before](void*) { QApplication::setPalette(before); });
    // Dark comes twice: the third round catches a colour that was kept from the light one.
    for (const bool dark : {true, false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        QApplication::setPalette(buildTheme(dark).palette());
        LoginPage page(context());
        page.resize(900, 800);
        page.show();
        ASSERT_EQ(page.ssoButtons().size(), 1);
        SsoLoginWidget* sso = page.ssoButtons()[0];
        ASSERT_TRUE(waitUntil([&] { return sso->state() == SsoLoginWidget::State::ready; }));
        page.signInButton()->click();  // "Required field" under both fields
        ASSERT_TRUE(waitUntil([&] { return page.passwordError()->isVisible(); }));
        // Gives layout and painting a moment to settle, since the colours are read from the
        // picture taken next.
        spin(50);
        const QImage shot = page.grab().toImage();
        // The most frequent colour of the picture is taken as the ground, so the check follows the
        // theme without naming a colour.
        const QColor ground = dominantColorIn(shot, shot.rect());
        std::vector<QWidget*> texts;
        for (QLabel* label : page.findChildren<QLabel*>())
            if (label->isVisible() && !label->text().trimmed().isEmpty() && label->pixmap().isNull()) texts.push_back(label);
        texts.push_back(sso->button());
        // Guards against a loop over almost nothing: if the search for labels stopped finding
        // them, the contrast checks would pass without testing anything.
        ASSERT_GE(texts.size(), 6u);
        for (QWidget* w : texts) {
            // The picture starts at the page's own corner, so each widget's place is mapped from
            // its parent's coordinates to those of the page.
            const QRect rect(w->mapTo(&page, QPoint(0, 0)), w->size());
            const QString text = qobject_cast<QLabel*>(w) ? static_cast<QLabel*>(w)->text()
                                                          : static_cast<QPushButton*>(w)->text();
            EXPECT_GE(bestContrastIn(shot, rect, ground), 4.5) << text.toStdString();
        }
        // The link alone: its own colour, not only the black or white text beside it.
        const QString line = page.findChild<QLabel*>("serverLine")->text();
        // The colour is cut from the label's markup: "color:" has 6 characters and "#rrggbb" has
        // 7, so a hit at 30 reads characters 36 to 42. A space after the colon would break this.
        const auto at = line.indexOf("color:");
        ASSERT_GE(at, 0);
        const QColor link(line.mid(at + 6, 7));
        EXPECT_GE(ui::contrastRatio(link, ground), 4.5) << link.name().toStdString();
    }
}

}  // namespace
}  // namespace vardelo::testing

namespace vardelo::testing {
namespace {

// The sign-on in the program's window, with the home page's real views over this test's
// session and a local database of its own that holds two datasets of the chosen scope.
class SingleSignOnInTheWindow : public SingleSignOn {
protected:
    void SetUp() override {
        SingleSignOn::SetUp();
        // The flow's own page change goes to the window.
        ApiClientDeps d = deps();
        // The window is looked up at each call and not stored, because it does not exist yet here
        // and is replaced during a test. Until openWindow() runs, this gives null.
        d.navigator = [this]() -> Navigator* { return window_.get(); };
        d.server = tessmoor_;
        // Replaces the client of the base fixture, so whatever is built over the client has to
        // come after this line, the gateway below included.
        client_ = std::make_unique<ApiClient>(d);
        client_->updateKapletUrl(tessmoor_.kapletUrl);
        localDb_ = std::make_unique<LocalDbManager>(dir_.path() + "/views/kaplet_db.sql");
        readSelectionOf(*localDb_);
        ownGateway_ = std::make_unique<ServerGateway>(*client_, testProgram().selection(), data_);
        // Points the program's shared dataset services at this test's session and database.
        // TearDown has to point them back before the two objects go.
        useSessionDatasetServices(SessionDatasetParts{*ownGateway_, *localDb_, &log_.logger(),
                                                      [this](const QString& line) { console_.append(line); }});
        for (int n = 1; n <= 2; ++n) {
            ordered_json j = datasetJson();
            j["uuid"] = uuidN(760 + n);
            // The names differ, so the test that clicks a tile can tell which dataset was opened.
            j["name"] = "Tile " + std::to_string(n);
            j["alt_uid"] = "sso-" + std::to_string(n);
            j["files"] = ordered_json::array();
            await(addRemoteDataset(*localDb_, decodeDataset(j)));
        }
        testProgram().selection().updateScope(QString::fromStdString(kScope));
        // The launcher fails for each sign-in of this fixture, so the "No browser" dialog is the
        // normal way here.
        launcher_.externalResult = false;
        ui::setUrlLauncherBackend(&launcher_);
        ui::setClipboard(&clipboard_);
    }
    void TearDown() override {
        // The window goes first, since its pages work over the gateway and the database released
        // below; spinning then lets deferred deletions run while both still exist.
        window_.reset();
        spin(50);
        ui::setClipboard(nullptr);
        ui::setUrlLauncherBackend(nullptr);
        testProgram().selection().updateScope(std::nullopt);
        const PageServices program = testProgram().services();
        // Gives the shared services the program's own gateway and database again before this
        // test's are destroyed, so that later tests do not reach into freed objects.
        useSessionDatasetServices(SessionDatasetParts{program.gateway, program.localDb, nullptr, {}});
        localDb_->close();
        localDb_.reset();
        ownGateway_.reset();
        SingleSignOn::TearDown();
    }

    // The window on the login page of the chosen server; the desktop's launcher opens nothing.
    MainWindow& openWindow() {
        SignInContext signIn = context();
        // The login page gets the same late lookup as the client, so both change pages in
        // whichever window is current.
        signIn.navigator = [this]() -> Navigator* { return window_.get(); };
        signIn.sso.browser = nullptr;
        const PageServices services = servicesOver(*ownGateway_, *localDb_);
        // The route builders run later, at navigation, so the services are captured by value and
        // not by reference to this function's local.
        window_ = std::make_unique<MainWindow>(
            windowService_, services,
            applicationRoutes(signIn, [services] { return buildHomeRoute(services, CompositionRoot(services).pageViews()); }),
            [](Navigator*) { return new QWidget; });
        window_->resize(1400, 900);
        window_->show();
        window_->pushReplacementNamed(kRouteLogin);
        return *window_;
    }

    // Presses the provider's button with a real click and waits for the "No browser" dialog;
    // answers the address the user would copy from it.
    QString pressAndCopy(MainWindow& window, QPointer<QDialog>& dialog) {
        // The steps here return an empty string on failure, because the ASSERT macros work only in
        // functions that return void. Callers therefore have to check the address before using it.
        auto* login = routePage<LoginPage>(window.currentPage());
        if (!login || login->ssoButtons().size() != 1) return {};
        SsoLoginWidget* sso = login->ssoButtons()[0];
        if (!waitUntil([&] { return sso->state() == SsoLoginWidget::State::ready; })) return {};
        clickInWindow(sso->button());
        if (!waitUntil([&] { return sso->noBrowserDialog() && sso->noBrowserDialog()->isVisible(); })) return {};
        // A QPointer turns null when the dialog is deleted, so the caller can ask later whether it
        // has gone, whether it was hidden or destroyed.
        dialog = sso->noBrowserDialog();
        auto* copy = dialog->findChild<QPushButton*>("copyAddress");
        if (!copy) return {};
        QTest::mouseClick(copy, Qt::LeftButton);
        return clipboard_.texts.isEmpty() ? QString() : clipboard_.texts.last();
    }

    // A click as the window system delivers it: a modal dialog over the window takes it.
    void clickInWindow(QWidget* target, QPoint at = {}) {
        // A default QPoint is (0, 0) and counts as null, so the widget's centre is used; its exact
        // top-left corner cannot be asked for.
        if (at.isNull()) at = target->rect().center();
        QWidget* top = target->window();
        // Sent to the native window and not to the widget, as a click handed straight to a widget
        // would pass by the modal block. The window must have been shown before, or it has no
        // handle.
        QTest::mouseClick(top->windowHandle(), Qt::LeftButton, Qt::NoModifier, target->mapTo(top, at));
        QApplication::processEvents();
    }

    bool noDialogOver(QWidget& window) {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != &window && w->isVisible() && qobject_cast<QDialog*>(w)) return false;
        // Also catches a modal widget that is not a QDialog and would hold the window just the
        // same.
        return QApplication::activeModalWidget() == nullptr;
    }

    platform::WindowService windowService_;
    // Members are destroyed in reverse order, so on its own the window would outlive the gateway
    // and database declared below it. That is why TearDown resets it by hand.
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<LocalDbManager> localDb_;
    std::unique_ptr<ServerGateway> ownGateway_;
    ui::RecordingUrlLauncher launcher_;
    ui::RecordingClipboard clipboard_;
};

// The address opened by a browser of the user's own: the sign-in ends on the home page, the
// dialog gone with it, and a click on a tile opens the dataset's tab (the dialog stayed
// window-modal behind the page and took every click).
TEST_F(SingleSignOnInTheWindow, TheNoBrowserDialogGoesWhenTheSignInSucceeds) {
    MainWindow& window = openWindow();
    QPointer<QDialog> dialog;
    const QString address = pressAndCopy(window, dialog);
    ASSERT_FALSE(address.isEmpty());
    ASSERT_TRUE(dialog);
    browser_.visit(QUrl(address));
    ASSERT_TRUE(waitUntil([&] { return window.currentRoute() == kRouteHomepage; }, 30000));
    ASSERT_TRUE(waitUntil([&] { return dialog.isNull() || !dialog->isVisible(); }));
    ASSERT_TRUE(noDialogOver(window));

    auto* scope = qobject_cast<OpenedDatasetsScope*>(window.currentPage());
    // The scope may be the page itself or a widget inside it, and findChild() does not look at the
    // object it is called on.
    if (!scope) scope = window.currentPage()->findChild<OpenedDatasetsScope*>();
    ASSERT_NE(scope, nullptr);
    MeasurementList* list = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        list = window.findChild<MeasurementList*>();
        // The first page whole, both sides merged: a row coming later would move the tiles.
        return list && list->isVisible() && list->model()->rowCount() >= 2 && !list->state().runningStep() &&
               (list->state().page() >= 1 || list->state().isAllRetrieved());
    }, 30000)) << (list ? list->model()->rowCount() : -1) << " visible " << (list && list->isVisible()) << " scope "
               << testProgram().selection().scopeUuid().value_or(QString("none")).toStdString();
    // The page selector's tour comes after the first frame; the user sends it away with Escape.
    auto& tour = testProgram().services().tour;
    ASSERT_TRUE(waitUntil([&] { return tour.isStepShown(onboarding::SyncTour::navTourName); }, 30000));
    QTest::keyClick(window.windowHandle(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !tour.isStepShown(onboarding::SyncTour::navTourName); }));
    const QRect tile = list->view()->visualRect(list->model()->index(0));
    // Read from the model before the click, so the test does not depend on the order in which the
    // two tiles are shown.
    const std::string clicked = list->model()->datasetAt(0)->name;
    // visualRect() gives viewport coordinates, so the click is aimed at the viewport and not at
    // the view, whose frame could shift it.
    clickInWindow(list->view()->viewport(), QPoint(tile.left() + 120, tile.center().y()));
    ASSERT_TRUE(waitUntil([&] { return scope->notifier().openedDatasets().size() == 1u; }, 30000));
    EXPECT_EQ(scope->notifier().currentViewDataset()->dataset()->name, clicked);
}

// A sign-in that ends otherwise takes its dialog too: the login page stays, its error is
// shown, and the page takes the next click (a second sign-in starts).
TEST_F(SingleSignOnInTheWindow, TheNoBrowserDialogGoesWhenTheSignInFailsOrIsBrokenOff) {
    struct Case {
        const char* what;
        Json fault;          // on the loopback server, none for a refusal in the browser
        bool refuseInBrowser;
    };
    // The three ways to fail strike at different steps: at the exchange, after it when the session
    // is already there, and before any code is sent. The server faults count once, so they are
    // used up before the next case.
    const std::vector<Case> cases = {
        {"the code exchange is refused",
         {{"method", "POST"}, {"path", "/oidc/token"}, {"action", "status"}, {"status", 400},
          {"body", {{"error", "invalid_grant"}}}, {"times", 1}},
         false},
        {"the user fetch is forbidden",
         {{"method", "GET"}, {"path", "/api/v3/me"}, {"action", "status"}, {"status", 403},
          {"body", {{"detail", "Forbidden"}}}, {"times", 1}},
         false},
        {"the user broke the sign-in off", nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Emptied for each case, as the wait below ends with the first error it finds.
        shownErrors_.clear();
        if (!c.fault.is_null()) server->addFault(c.fault);
        MainWindow& window = openWindow();
        QPointer<QDialog> dialog;
        const QString address = pressAndCopy(window, dialog);
        ASSERT_FALSE(address.isEmpty());
        ASSERT_TRUE(dialog);
        if (c.refuseInBrowser) {
            const QUrl sent(address);
            // The authorize address is never visited in this case: port and state are read out of
            // it, and the refusal goes straight to the listener.
            const QUrl redirect(param(sent, "redirect_uri"));
            browser_.visit(QUrl(QString("http://127.0.0.1:%1/?error=access_denied&state=%2")
                                    .arg(redirect.port())
                                    .arg(param(sent, "state"))));
        } else {
            browser_.visit(QUrl(address));
        }
        ASSERT_TRUE(waitUntil([&] { return !shownErrors_.empty(); }, 30000));
        ASSERT_TRUE(waitUntil([&] { return dialog.isNull() || !dialog->isVisible(); }));
        ASSERT_TRUE(noDialogOver(window));
        EXPECT_EQ(window.currentRoute(), kRouteLogin);
        // The page is not held: a click on the button starts the next sign-in.
        auto* login = routePage<LoginPage>(window.currentPage());
        ASSERT_NE(login, nullptr);
        SsoLoginWidget* sso = login->ssoButtons()[0];
        // The launcher's list grows through all cases, so the new sign-in is recognised by one
        // more entry and not by a fixed count.
        const int launched = launcher_.opened.size();
        ASSERT_TRUE(waitUntil([&] { return sso->state() == SsoLoginWidget::State::ready; }));
        clickInWindow(sso->button());
        EXPECT_TRUE(waitUntil([&] { return launcher_.opened.size() == static_cast<std::size_t>(launched) + 1; }));
        ASSERT_TRUE(waitUntil([&] { return sso->noBrowserDialog() != nullptr; }));
        // The page goes: the dialog of its sign-in goes along.
        QPointer<QDialog> second = sso->noBrowserDialog();
        // Leaving the page in the middle of the second sign-in must take its dialog along,
        // although that sign-in has neither succeeded nor failed.
        window.pushReplacementNamed(kRouteServerSelection);
        ASSERT_TRUE(waitUntil([&] { return second.isNull() || !second->isVisible(); }));
        ASSERT_TRUE(noDialogOver(window));
        // The sign-out after the forbidden fetch is done before the next case.
        ASSERT_TRUE(waitUntil([&] { return !client_->tokens().accessToken.has_value(); }));
        // Destroyed before the next round builds its window: a plain assignment would construct
        // the new one while the old one still stood.
        window_.reset();
        spin(50);
    }
}

}  // namespace
}  // namespace vardelo::testing
