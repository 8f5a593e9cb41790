#pragma once

// The launch chain against the loopback Kaplet server: a session of its own, a preference
// store in the test's folder, a connectivity answer the test sets and an older settings
// file the test may write or damage.

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

#include "session/server_config.h"
#include "prefs_store/storage_service.h"
#include "session/connectivity.h"
#include "screens/launch/launch_sequence.h"
#include "screens/launch_screen.h"
#include "session_test_support.h"

namespace vardelo::testing {

class LaunchTest : public SessionTest {
protected:
    void SetUp() override;
    void TearDown() override;

    LaunchDeps launchDeps();
    // A launch screen over launchDeps(), run until it routed or shows an error view.
    std::unique_ptr<LaunchScreen> launch();
    bool settled(const LaunchScreen& screen) const;
    void waitSettled(const LaunchScreen& screen);

    // Tokens in the sign-in row as another run of the program left them.
    void storeTokens(const std::string& access, const std::string& refresh, qint64 expiresInSeconds,
                     bool openId = false);
    // Valid tokens issued by the server for alice.
    void storeIssuedTokens(qint64 expiresInSeconds, bool openId = false);

    QString settingsFile() const;
    QJsonObject settingsOnDisk() const;
    void writeSettings(const QJsonObject& values) const;
    QString legacyFile() const { return dir_.path() + QStringLiteral("/roaming/legacy_settings.json"); }
    void writeLegacy(const QByteArray& content) const;
    QString nosqlDir() const { return dir_.path() + QStringLiteral("/nosql"); }
    QString prefsFile() const { return nosqlDir() + QStringLiteral("/prefs_store/prefs.db"); }
    int serverListRequests();

    QStringList kinds_{QStringLiteral("ethernet")};
    std::unique_ptr<ConnCheck> conn_;
    std::unique_ptr<prefs::StorageService> storage_;
    int webViewStarts_ = 0;
    int launchPreferenceLoads_ = 0;
};

}  // namespace vardelo::testing
