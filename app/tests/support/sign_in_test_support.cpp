/*
 * Stands in for the user's browser and window during sign-in. FakeBrowser fetches the address the
 * session opens and, depending on its mode, follows the redirect back, alters it, or does nothing.
 * SignInTest adds this browser to the SessionTest fixture, points the server list at the loopback
 * server, and hands pages a context whose callbacks record errors and stored names. Fetches finish
 * on the event loop, so a test has to wait for their results after open() returns.
 */
#include "sign_in_test_support.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrlQuery>

#include "session/session_settings.h"
#include "platform/window_service.h"
#include "screens/home/home_route.h"
#include "screens/main_window.h"
#include "screens/router.h"
#include "startup/session_wiring.h"
#include "test_program.h"

namespace vardelo::testing {

FakeBrowser::FakeBrowser() : network_(std::make_unique<QNetworkAccessManager>()) {}
FakeBrowser::~FakeBrowser() = default;

// Records the address in every mode, even when it refuses, so a test can take a held address from
// opened and pass it to visit() later.
bool FakeBrowser::open(const QUrl& url) {
    opened.append(url);
    switch (mode) {
    case Mode::refuse: return false;
    case Mode::hold: return true;
    case Mode::forgeState: forge(url); return true;
    case Mode::follow: visit(url); return true;
    }
    return true;
}

void FakeBrowser::visit(const QUrl& url) {
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // No connection is kept open for the next test.
    request.setRawHeader("Connection", "close");
    QNetworkReply* reply = network_->get(request);
    // A failed fetch finishes here too: with no HTTP answer the status is 0, yet pagesLoaded still
    // grows. lastUrl is the address after redirects, not the one asked for.
    QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply] {
        lastPage = reply->readAll();
        lastStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        lastUrl = reply->url();
        ++pagesLoaded;
        reply->deleteLater();
    });
}

void FakeBrowser::forge(const QUrl& url) {
    QNetworkRequest request(url);
    // Redirects are not followed here, so the provider's answer can be caught and changed before
    // the listener sees it.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setRawHeader("Connection", "close");
    QNetworkReply* reply = network_->get(request);
    QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply] {
        QUrl location = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
        // A redirect may be relative, so it is resolved against the address that sent it. Then
        // only state is replaced: "?code=abc&state=xyz" becomes "?code=abc&state=forged-state".
        location = reply->url().resolved(location);
        QUrlQuery query(location);
        query.removeAllQueryItems(QStringLiteral("state"));
        query.addQueryItem(QStringLiteral("state"), QStringLiteral("forged-state"));
        location.setQuery(query);
        reply->deleteLater();
        visit(location);
    });
}

void SignInTest::SetUp() {
    SessionTest::SetUp();
    browser_.mode = FakeBrowser::Mode::follow;
    // Needs the server's address, and the setting outlives the fixture, so TearDown puts it back
    // to an empty host.
    SessionSettings::setServerListHost(server->baseUrl());
    // Only loopback is up here, which counts as no connection: the notice would cover
    // every page. Pinned to a connected answer; the notice's own tests choose theirs.
    connCheck().setQuery([] { return QStringList{QStringLiteral("ethernet")}; });
    connCheck().checkConnectionPlus().get(2000);
}

void SignInTest::TearDown() {
    // Sign-ins still on their way end before the session goes.
    spin(50);
    SessionSettings::setServerListHost(QString());
    SessionTest::TearDown();
}

// Takes the session that client_ holds at the time of the call, so ask for a new context after
// makeClient. The callbacks use the fixture's members and must not run after it is gone.
SignInContext SignInTest::context() {
    SignInContext c{*client_};
    c.navigator = [this]() -> Navigator* { return &navigator_; };
    c.showError = [this](QWidget* page, std::exception_ptr failure) { shownErrors_.push_back({page, failure}); };
    c.storeServerName = [this](const QString& name) {
        storedServerNames_.append(name);
        serverName_ = name;
    };
    c.storedServerName = [this] { return serverName_; };
    c.sso.browser = [this]() -> platform::SystemBrowser& { return browser_; };
    c.sso.storeProviderName = [this](const QString& name) { storedProviderNames_.append(name); };
    return c;
}

std::unique_ptr<MainWindow> SignInTest::routedWindow(platform::WindowService& windowService,
                                                     std::function<QWidget*(const SignInContext&)> firstPage) {
    client_->server().reset();
    serverName_.reset();
    // The window needs the context to be built, and the context needs the window as its navigator.
    // The shared slot breaks the circle: copies of the context share it, and the navigator answers
    // null until the window is stored below.
    auto shown = std::make_shared<MainWindow*>(nullptr);
    SignInContext signIn = context();
    signIn.navigator = [shown]() -> Navigator* { return *shown; };
    // The home route without page views, over the program's services.
    const PageServices services = testProgram().services();
    auto window = std::make_unique<MainWindow>(windowService, services,
                                               applicationRoutes(signIn, [services] { return buildHomeRoute(services); }),
                                               [signIn, firstPage](Navigator*) { return firstPage(signIn); });
    *shown = window.get();
    return window;
}

std::vector<ServerConfig> SignInTest::loopbackServers() { return await(ServerInfoMgr::getConfigs()); }

// Sets the session's server, the remembered name and the client's address together, so pages and
// requests agree. If the name is not listed, the test is marked failed but runs on with a default
// config.
ServerConfig SignInTest::chooseTessmoor() {
    for (const ServerConfig& s : loopbackServers()) {
        if (s.name == QStringLiteral("Tessmoor")) {
            client_->server() = s;
            serverName_ = s.name;
            client_->updateKapletUrl(s.kapletUrl);
            return s;
        }
    }
    ADD_FAILURE() << "no Tessmoor in the loopback server list";
    return {};
}

}  // namespace vardelo::testing
