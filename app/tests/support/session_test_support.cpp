/*
 * Runs a real ApiClient against a loopback server that one test suite shares, with a new database,
 * log and client for each test. SetUp clears the server and the shared selection, then builds the
 * client from deps(), whose callbacks write into the fixture's own members. Those callbacks hold
 * the fixture's address, so TearDown lets requests finish and destroys the gateway, the client and
 * the database in that order. waitUntil and spin keep the Qt event loop turning meanwhile, since
 * answers arrive through it.
 */
#include "session_test_support.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include "core/futures.h"
#include "session/token_interceptors.h"
#include "models/query_selection.h"
#include "session/server_config.h"
#include "startup/session_wiring.h"
#include "test_program.h"

namespace vardelo::testing {

namespace {

// Does its recording inside the filter's question: the event is kept and the answer is false,
// which turns it away from the output. The list is shared with RecordingLog, which reads it back.
class RecordingFilter : public applog::LogFilter {
public:
    explicit RecordingFilter(std::shared_ptr<std::vector<applog::LogEvent>> events) : events_(std::move(events)) {}
    bool shouldLog(const applog::LogEvent& event) const override {
        events_->push_back(event);
        return false;
    }

private:
    std::shared_ptr<std::vector<applog::LogEvent>> events_;
};

class NoOutput : public applog::LogOutput {
public:
    void output(const QStringList&) override {}
};

}  // namespace

// The list is made first because the filter takes a share of it; this relies on events_ being
// declared before logger_ in the class.
RecordingLog::RecordingLog()
    : events_(std::make_shared<std::vector<applog::LogEvent>>()),
      logger_(std::make_unique<applog::AppLogger>(std::make_unique<RecordingFilter>(events_),
                                                  std::make_unique<NoOutput>())) {}

QStringList RecordingLog::messages(applog::Level level) const {
    QStringList out;
    for (const auto& e : *events_)
        if (e.level == level) out.append(e.message);
    return out;
}

QStringList RecordingLog::allMessages() const {
    QStringList out;
    for (const auto& e : *events_) out.append(e.message);
    return out;
}

bool RecordingLog::contains(const QString& text) const { return count(text) > 0; }

// Counts events, not matches: one whose message and error both hold the text adds 1.
int RecordingLog::count(const QString& text) const {
    int n = 0;
    for (const auto& e : *events_)
        if (e.message.contains(text) || (e.error && e.error->contains(text))) ++n;
    return n;
}

// Tests the condition before looking at the clock, so a condition already true succeeds even with
// a limit of 0, and one made true by the last round of events still counts.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents();
    }
    return true;
}

void spin(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// One server for the whole suite, made and deleted by the suite's set-up and tear-down; what a
// test leaves on it is cleared in SetUp.
fakes::KapletFakeServer* SessionTest::server = nullptr;

void SessionTest::SetUpTestSuite() {
    ensureApp();
    // The sessions tell the test program's observers (made with it, as the application's
    // start does): sign-out clears the selection, the returning server's scope is read anew,
    // preferences load (when deps() leaves that to the session); the data managers read the
    // test program's session and search selection.
    server = new fakes::KapletFakeServer();
    server->start();
}

void SessionTest::TearDownTestSuite() {
    delete server;
    server = nullptr;
}

void SessionTest::SetUp() {
    ASSERT_TRUE(dir_.isValid());
    server->reset();
    server->clearFaults();
    server->clearRequests();
    // Has to exist before makeClient, because the session reaches its settings through dao(),
    // which dereferences db_.
    db_ = std::make_unique<fenlow::FenlowDb>((dir_.path() + QStringLiteral("/kaplet_db.sql")).toStdString());
    testProgram().selection().resetAll();
    testProgram().selection().scopeRecordNotifier().setValue(std::nullopt);
    // deps() copies the timings, so they are set before makeClient; a test that changes them later
    // must call makeClient again. The short lock waits keep retries quick.
    timings_ = SessionTimings{};
    timings_.lockRetryBase = std::chrono::milliseconds(2);
    timings_.lockRetryJitter = std::chrono::milliseconds(3);
    // Longer than the product's own: a refresh that never ends only ends a hung test.
    timings_.refreshTimeout = std::chrono::milliseconds(60000);
    rest::ClientOptions plainOptions;
    plainOptions.connectTimeout = rest::Milliseconds(15000);
    plain_ = std::make_shared<rest::HttpClient>(plainOptions);
    makeClient();
}

void SessionTest::TearDown() {
    // Work the test started without waiting (a sign-out, the loads of a dialog it closed)
    // ends before the session and this fixture's log go: its answers would reach them.
    // The limit only ends a request held on purpose.
    if (client_) waitUntil([&] { return client_->authHttpClient()->callsInFlight() == 0; }, 20000);
    spin(30);
    // The gateway is built over the client, so it goes first; the database goes last, and the wait
    // on close() finishes it before its object is destroyed.
    gateway_.reset();
    client_.reset();
    if (db_) db_->close().get();
    db_.reset();
}

ApiClientDeps SessionTest::deps() {
    ApiClientDeps d;
    d.userSettingsDao = [this]() -> fenlow::UserSettingsDao& { return dao(); };
    d.observers = &testProgram().observers();
    d.sessionEnd = &testProgram().sessionEnd();
    d.timings = timings_;
    d.log = &log_.logger();
    d.console = [this](const QString& line) { console_.append(line); };
    d.openUrl = [this](const QUrl& url) {
        opened_.append(url);
        return true;
    };
    d.navigator = [this]() -> Navigator* { return &navigator_; };
    d.plainHttp = plain_;
    d.loadPreferences = [this]() {
        ++preferenceLoads_;
        return rest::Future<rest::Unit>::ready(rest::Unit{});
    };
    // The loopback server, chosen as "Tessmoor".
    ServerConfig tessmoor;
    tessmoor.name = QStringLiteral("Tessmoor");
    tessmoor.kapletUrl = server->baseUrl();
    d.server = tessmoor;
    // Notes the wait the session asked for and then really waits that long, so retries keep their
    // timing while the test can check the pauses.
    d.lockRetryPause = [this](std::chrono::milliseconds wait) {
        lockPauses_.push_back(wait);
        return delayFor(wait);
    };
    return d;
}

ApiClient& SessionTest::makeClient() {
    // Gives work queued by the old session a moment to run before it is replaced. References to
    // the old client or gateway are not valid after this call.
    if (client_) spin(20);
    gateway_.reset();
    client_ = std::make_unique<ApiClient>(deps());
    return *client_;
}

ServerGateway& SessionTest::gateway() {
    // A test may also put a session of its own into client_.
    if (!gateway_ || &gateway_->session() != client_.get()) {
        gateway_.reset();
        gateway_ = std::make_unique<ServerGateway>(*client_, testProgram().selection(), data_);
    }
    return *gateway_;
}

nlohmann::ordered_json SessionTest::signInWithIssuedToken(int secondsLeft, const std::string& sub) {
    // The server is asked for 3600 whatever secondsLeft says; only the client's expiresAt follows
    // it. With secondsLeft = -10 the client sees a token that ran out ten seconds ago.
    const nlohmann::ordered_json issued = server->issueToken(sub, 3600);
    StoredTokens& tokens = client_->tokens();
    tokens.accessToken = QString::fromStdString(issued["access_token"].get<std::string>());
    tokens.refreshToken = QString::fromStdString(issued["refresh_token"].get<std::string>());
    tokens.expiresAt = QDateTime::currentDateTime().addSecs(secondsLeft);
    tokens.tokenType = TokenType::kapletToken;
    tokens.openIdConfig = QString::fromStdString(passwordSignInConfigText(server->baseUrl()));
    tokens.clientId = QString();
    // The stored text is made from the tokens filled in above, so this comes after them, and the
    // wait ensures the row is written before the test goes on.
    dao().updateAuth(std::string(), passwordSignInConfigText(server->baseUrl()), server->baseUrl().toStdString(),
                     passwordSignInTokenText(tokens), sub)
        .get();
    client_->setOAuthToken(*tokens.accessToken);
    return issued;
}

std::vector<fakes::LoggedRequest> SessionTest::requestsTo(const std::string& method, const std::string& path) {
    std::vector<fakes::LoggedRequest> out;
    for (const auto& r : server->requests())
        if (r.method == method && r.decodedPath == path) out.push_back(r);
    return out;
}

// The scheme must stand at the very start, in this exact case; 7 is the length of "Bearer " with
// its space. "Bearer abc" gives "abc", and another scheme or no header gives nullopt.
std::optional<std::string> SessionTest::bearerOf(const fakes::LoggedRequest& request) {
    const auto header = request.header("Authorization");
    if (!header || header->rfind("Bearer ", 0) != 0) return std::nullopt;
    return header->substr(7);
}

}  // namespace vardelo::testing
