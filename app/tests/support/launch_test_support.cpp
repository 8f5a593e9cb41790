/*
 * Prepares everything a launch screen depends on, runs the screen until it has routed or shows
 * another view, and gives tests the means to plant and read stored state. Sign-in tokens, settings
 * and the legacy file are written before launch(), as an earlier run would have left them. The
 * dependencies refer back to the fixture, so its counters and recorded routes show what the launch
 * did.
 */
#include "launch_test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "session/session_settings.h"
#include "settings/settings_manager.h"

namespace vardelo::testing {

void LaunchTest::SetUp() {
    SessionTest::SetUp();
    SessionSettings::setServerListHost(server->baseUrl());
    // The manager is reset along with its file, so that neither values in memory nor values on
    // disk reach the next test.
    SettingsManager::resetForTesting();
    QFile::remove(settingsFile());
    // kinds_ is read at each call, so a test can change the connectivity answer after SetUp().
    conn_ = std::make_unique<ConnCheck>([this] { return kinds_; }, &log_.logger());
    storage_ = std::make_unique<prefs::StorageService>();
}

void LaunchTest::TearDown() {
    // Work still queued may use storage_, so it gets to run before the store is destroyed.
    spin(20);
    storage_.reset();
    SettingsManager::resetForTesting();
    QFile::remove(settingsFile());
    SessionSettings::setServerListHost(QString());
    SessionTest::TearDown();
}

// Most of the callbacks capture this, so the result must not outlive the fixture; the two paths
// are captured by value.
LaunchDeps LaunchTest::launchDeps() {
    LaunchDeps d{*client_};
    d.navigator = [this]() -> Navigator* { return &navigator_; };
    d.log = &log_.logger();
    const QString legacy = legacyFile();
    d.legacySettingsPath = [legacy] { return legacy; };
    d.storage = [this]() -> prefs::StorageService& { return *storage_; };
    const QString nosql = nosqlDir();
    d.nosqlDir = [nosql] { return nosql; };
    d.connectivity = conn_.get();
    // Counts the load and answers with a finished future, so the launch does not wait for
    // preferences.
    d.loadPreferences = [this](ApiClient&) {
        ++launchPreferenceLoads_;
        return rest::Future<rest::Unit>::ready(rest::Unit{});
    };
    d.startWebViewSetup = [this] { ++webViewStarts_; };
    d.confirmReset = [](QWidget*, std::function<void()> reset) { reset(); };
    return d;
}

bool LaunchTest::settled(const LaunchScreen& screen) const {
    // Leaving the progress view is enough. While it is still up, the launch must have finished and
    // a route must have been pushed.
    return screen.view() != LaunchScreen::View::progress ||
           (screen.launchFuture().isFinished() && !navigator_.routes.isEmpty());
}

void LaunchTest::waitSettled(const LaunchScreen& screen) {
    ASSERT_TRUE(waitUntil([&] { return settled(screen); }, 30000));
    // Work started without waiting (a sign-out) ends: its requests are answered, a read of the
    // sign-in row comes after its writes (the database has one worker), and what they queued
    // here has run.
    ASSERT_TRUE(waitUntil([&] {
        return client_->authHttpClient()->callsInFlight() == 0 && client_->plainHttpClient()->callsInFlight() == 0;
    }));
    row();
    QCoreApplication::processEvents();
}

std::unique_ptr<LaunchScreen> LaunchTest::launch() {
    auto screen = std::make_unique<LaunchScreen>(&navigator_, launchDeps());
    // A fatal failure in there only leaves waitSettled(), so a screen is returned even after a
    // timeout.
    waitSettled(*screen);
    return screen;
}

void LaunchTest::storeTokens(const std::string& access, const std::string& refresh, qint64 expiresInSeconds,
                             bool openId) {
    nlohmann::ordered_json token;
    token["access_token"] = access;
    token["refresh_token"] = refresh;
    // An absolute time in epoch seconds: -60 stores a token that ran out a minute ago.
    token["expires_at"] = static_cast<double>(QDateTime::currentSecsSinceEpoch() + expiresInSeconds);
    const std::string clientId = openId ? "vardelo-desktop" : "";
    const std::string config = openId ? server->baseUrl().toStdString() + "/oidc/.well-known/openid-configuration"
                                      : passwordSignInConfigText(server->baseUrl());
    // get() blocks until the row is written, so the new client below cannot read the older one.
    dao().updateAuth(clientId, config, server->baseUrl().toStdString(), token.dump(), std::string("alice")).get();
    // A cold start: the session holds nothing of it yet.
    makeClient();
}

void LaunchTest::storeIssuedTokens(qint64 expiresInSeconds, bool openId) {
    // The server grants an hour whatever the argument says; expiresInSeconds only changes the
    // stored expiry. With -60 the token looks expired here while the server's own hour is still
    // running.
    const nlohmann::ordered_json issued = server->issueToken("alice", 3600);
    storeTokens(issued["access_token"].get<std::string>(), issued["refresh_token"].get<std::string>(),
                expiresInSeconds, openId);
}

QString LaunchTest::settingsFile() const { return SettingsManager::settingsFilePath(); }

QJsonObject LaunchTest::settingsOnDisk() const {
    // Content that does not parse gives an empty object.
    return QJsonDocument::fromJson(readFile(settingsFile()).toUtf8()).object();
}

void LaunchTest::writeSettings(const QJsonObject& values) const {
    // Opening a file for writing does not create its folder.
    QDir().mkpath(QFileInfo(settingsFile()).absolutePath());
    QFile f(settingsFile());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QJsonDocument(values).toJson());
}

// Takes raw bytes, so a test can also leave a damaged file.
void LaunchTest::writeLegacy(const QByteArray& content) const {
    QDir().mkpath(QFileInfo(legacyFile()).absolutePath());
    QFile f(legacyFile());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
}

int LaunchTest::serverListRequests() {
    return static_cast<int>(requestsTo("GET", ServerInfoMgr::kDocumentPath.toStdString()).size());
}

}  // namespace vardelo::testing
