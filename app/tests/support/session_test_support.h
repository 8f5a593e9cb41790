#pragma once

// A session against the loopback Kaplet server, with its own sign-in database, a log that
// records every event, the standard-output lines, the addresses handed to the browser and
// the pages the navigator was asked for.

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gateway/server_gateway.h"
#include "session/api_client.h"
#include "fenlow/fenlow_db.h"
#include "fenlow/user_settings_dao.h"
#include "kaplet_client/records/serializers.hpp"
#include "kaplet_fake_server.h"
#include "logging/app_logger.h"
#include "models/session_data.h"
#include "rest/future.h"
#include "screens/router.h"
#include "test_support.h"

namespace vardelo {

// What tests reach of a session's insides (ApiClient names it its friend).
struct ApiClientTestAccess {
    // The expiry test the interceptors run before each request.
    static bool isTokenExpired(const ApiClient& session) { return session.isTokenExpired(); }
    // A session that has lost its user while keeping its tokens.
    static void forgetUser(ApiClient& session) { session.currentUser_.reset(); }
    // Hands the address to the session's browser.
    static bool openUrl(const ApiClient& session, const QUrl& url) { return session.openUrl(url); }
};

}  // namespace vardelo

namespace vardelo::testing {

// A group of the generated operations over a session's HTTP client (its tokens and
// interceptors), for tests that set up or look at the server past the gateway.
template <class Group>
Group generatedOperations(const ApiClient& session) {
    return Group(session.authHttpClient(), kaplet_client::standardSerializers());
}

// The storage resource the loopback server starts with.
inline const std::string kResource = "5e7c1a00-0000-4000-8000-000000000001";
// Its scope "Physics", the schema "Measurement" and the scope's first dataset.
inline const QString kPhysics = QStringLiteral("5e7c1a00-0000-4000-8000-000000000010");
inline const std::string kMeasurement = "5e7c1a00-0000-4000-8000-000000000003";
inline const QString kDataset1 = QStringLiteral("5e7c1a00-0000-4000-8000-000000000101");

// Records every event and writes nothing.
class RecordingLog {
public:
    RecordingLog();
    applog::AppLogger& logger() { return *logger_; }
    const std::vector<applog::LogEvent>& events() const { return *events_; }
    // Messages of that level, in order.
    QStringList messages(applog::Level level) const;
    QStringList allMessages() const;
    // Whether some message (of any level) contains the text.
    bool contains(const QString& text) const;
    int count(const QString& text) const;
    void clear() { events_->clear(); }

private:
    std::shared_ptr<std::vector<applog::LogEvent>> events_;
    std::unique_ptr<applog::AppLogger> logger_;
};

class RecordingNavigator : public Navigator {
public:
    void pushReplacementNamed(const QString& route) override { routes.append(route); }
    QString currentRoute() const override { return routes.isEmpty() ? QString() : routes.last(); }
    QStringList routes;
};

// Waits on the event loop for the future (fails the test after timeoutMs) and answers it.
template <class T>
T await(const rest::Future<T>& future, int timeoutMs = 60000) {
    return future.get(timeoutMs);
}

// Spins the event loop until the condition holds or the time is over.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 60000);
// Spins the event loop for that long.
void spin(int ms);

// Another program on the loopback server, signed in on its own as `sub`.
inline OtherWriter otherWriter(fakes::KapletFakeServer& server, const std::string& sub = "admin") {
    return OtherWriter(server.baseUrl(), server.accessToken(sub));
}

class SessionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // A session built with the test's dependencies (call again after changing them).
    ApiClient& makeClient();
    ApiClientDeps deps();
    // A gateway over the current session, the test program's search selection and this
    // test's data; a new session gets a new one.
    ServerGateway& gateway();

    fenlow::UserSettingsDao& dao() { return db_->userSettingsDao(); }
    std::optional<fenlow::UserSettingsData> row() { return dao().readUserSettings().get(); }
    // Tokens issued by the server for the user, held and stored as after a password
    // sign-in, expiring `secondsLeft` from now.
    nlohmann::ordered_json signInWithIssuedToken(int secondsLeft, const std::string& sub = "alice");
    // The requests whose path is exactly this, in order.
    std::vector<fakes::LoggedRequest> requestsTo(const std::string& method, const std::string& path);
    static std::optional<std::string> bearerOf(const fakes::LoggedRequest& request);

    static fakes::KapletFakeServer* server;
    QTemporaryDir dir_;
    std::unique_ptr<fenlow::FenlowDb> db_;
    RecordingLog log_;
    QStringList console_;
    QList<QUrl> opened_;
    RecordingNavigator navigator_;
    int preferenceLoads_ = 0;
    // Every pause the session took after a busy token lock, as it asked for it.
    std::vector<std::chrono::milliseconds> lockPauses_;
    SessionTimings timings_;
    std::shared_ptr<rest::HttpClient> plain_;
    // The marks and uploads of this test's gateways, fresh for every test.
    SessionData data_;
    std::unique_ptr<ApiClient> client_;
    std::unique_ptr<ServerGateway> gateway_;
};

}  // namespace vardelo::testing
