// What a session does with a function of its dependencies that nobody filled: the
// program's own, as the program itself leaves them empty.

#include <gtest/gtest.h>

#include <QUrl>

#include "platform/system_browser.h"
#include "session/session_observers.h"
#include "settings/globals.h"
#include "session_test_support.h"

namespace vardelo::testing::session_defaults {

class RecordingBrowser : public platform::SystemBrowser {
public:
    bool open(const QUrl& url) override {
        opened.append(url);
        return true;
    }
    QList<QUrl> opened;
};

class RecordingNavigatorKey : public RecordingNavigator {};

class SessionDefaults : public SessionTest {};

TEST_F(SessionDefaults, FunctionsLeftEmptyAreTheProgramsOwn) {
    SessionObservers observers;
    int loads = 0;
    observers.setPreferencesLoader([&loads](ApiClient&) {
        ++loads;
        return rest::Future<rest::Unit>::ready(rest::Unit{});
    });
    ApiClientDeps d;
    d.userSettingsDao = [this]() -> fenlow::UserSettingsDao& { return dao(); };
    d.observers = &observers;
    d.log = &log_.logger();
    d.timings = timings_;
    ServerConfig tessmoor;
    tessmoor.kapletUrl = server->baseUrl();
    d.server = tessmoor;
    // One emptied on purpose as well as those never set.
    d.lockRetryPause = nullptr;
    ApiClient session(std::move(d));

    // Standard output.
    ::testing::internal::CaptureStdout();
    session.console(QStringLiteral("a line of the session for standard output"));
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("a line of the session for standard output"), std::string::npos) << out;

    // The system's browser in use.
    RecordingBrowser browser;
    platform::setSystemBrowser(&browser);
    const QUrl address(QStringLiteral("https://provider.example/logout"));
    EXPECT_TRUE(ApiClientTestAccess::openUrl(session, address));
    platform::setSystemBrowser(nullptr);
    EXPECT_EQ(browser.opened, QList<QUrl>{address});

    // The main window's navigator.
    RecordingNavigatorKey window;
    setNavigatorKey(&window);
    EXPECT_EQ(session.navigator(), &window);
    setNavigatorKey(nullptr);
    EXPECT_EQ(session.navigator(), nullptr);

    // The preference loading registered with its observers.
    await(session.loadPreferences());
    EXPECT_EQ(loads, 1);
}

}  // namespace vardelo::testing::session_defaults
