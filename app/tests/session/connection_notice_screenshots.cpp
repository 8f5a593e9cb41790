// The notices of a lost connection in a real window under a virtual X server: the login page
// after a lost session and after a start that could not reach the server, and the dataset
// list while the server cannot be reached. Writes session_ended_login.png,
// server_unreachable_login.png and list_server_unreachable.png into the screenshot folder.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QTest>
#include <functional>

#include "screenshot_support.h"
#include "session/session_end.h"
#include "models/ds_list_notifier.h"
#include "models/query_selection.h"
#include "screens/browser/measurement_list.h"
#include "screens/browser/measurement_list_state.h"
#include "screens/sign_in/login_page.h"
#include "gateway/dataset_refresh.h"
#include "startup/session_wiring.h"
#include "test_support.h"
#include "test_program.h"

using namespace vardelo;
using vardelo::testing::saveScreenshot;

namespace {

// The login page shown with the notice the session end left, saved under `name`; the notice's
// text is handed to `check`.
void saveLoginPage(const QString& name, const std::function<void(const QString&)>& check) {
    LoginPage page(SignInContext{testProgram().services().session});
    page.resize(720, 560);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    ASSERT_NE(page.sessionNotice(), nullptr);
    EXPECT_TRUE(page.sessionNotice()->isVisible());
    check(page.sessionNotice()->text());
    QTest::qWait(100);
    saveScreenshot(&page, name);
    // The notice is drawn whole: inside the page, and its text needs no more room than it has.
    QLabel* notice = page.sessionNotice();
    EXPECT_TRUE(page.rect().contains(QRect(notice->mapTo(&page, QPoint(0, 0)), notice->size())));
    if (notice->wordWrap())
        EXPECT_LE(notice->heightForWidth(notice->width()), notice->height());
    else
        EXPECT_LE(notice->fontMetrics().horizontalAdvance(notice->text()), notice->contentsRect().width());
}

TEST(ConnectionNoticeScreenshots, LoginPageAfterALostSession) {
    vardelo::testing::ensureApp();
    testProgram().sessionEnd().markLost(std::string("alice"));
    saveLoginPage(QStringLiteral("session_ended_login.png"),
                  [](const QString& text) { EXPECT_EQ(text, "Your session has ended; please sign in again."); });
    testProgram().sessionEnd().forget();
}

TEST(ConnectionNoticeScreenshots, LoginPageAfterAStartWithoutTheServer) {
    vardelo::testing::ensureApp();
    testProgram().sessionEnd().markServerUnreachable();
    saveLoginPage(QStringLiteral("server_unreachable_login.png"),
                  [](const QString& text) { EXPECT_EQ(text, kServerUnreachableNotice); });
    testProgram().sessionEnd().forget();
}

TEST(ConnectionNoticeScreenshots, ListWhileTheServerCannotBeReached) {
    vardelo::testing::ensureApp();
    std::vector<DatasetDBPtr> local;
    for (int i = 0; i < 25; ++i) {
        auto d = std::make_shared<DatasetDB>();
        char uuid[37];
        std::snprintf(uuid, sizeof uuid, "5e7c1a00-0000-4000-8000-%012d", 100 + i);
        d->uuid = uuid;
        d->name = "Local run " + std::to_string(i + 1);
        d->creator = "alice";
        d->collected = fenlow::utcDateTime(2024, 3, 1) - std::chrono::minutes(30 * i);
        d->modified = d->collected;
        d->hasLocal = true;
        local.push_back(d);
    }
    DsListNotifier list;
    QuerySelectionNotifier selection;
    selection.updateScope(QStringLiteral("physics"));
    MeasurementListSources sources;
    sources.local = [local](std::optional<fenlow::DateTime>, std::int64_t limit, std::int64_t offset) {
        std::vector<DatasetDBPtr> out;
        for (std::int64_t i = offset; i < static_cast<std::int64_t>(local.size()) && i < offset + limit; ++i)
            out.push_back(local[static_cast<std::size_t>(i)]);
        return rest::Future<std::vector<DatasetDBPtr>>::ready(out);
    };
    sources.remote = [](std::optional<fenlow::DateTime>, std::optional<qint64>, std::optional<qint64>) {
        return rest::Future<std::vector<DatasetDBPtr>>::failed(std::runtime_error("connection refused"));
    };
    sources.scopeReady = [] { return true; };
    sources.connected = [] { return false; };
    sources.schedule = [](int, std::function<void()>) {};  // the retry never comes here
    QWidget window;
    window.resize(560, 640);
    auto* widget = new MeasurementList(list, nullptr, true, {}, DatasetRefresh(testProgram().services().gateway, testProgram().services().localDb), selection, sources, &window);
    widget->setGeometry(0, 0, 560, 640);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return widget->serverNotice()->isVisible() && widget->state().shownDatasets().size() == 20u; }, 30000));
    QTest::qWait(300);  // the page settles for the picture
    EXPECT_TRUE(widget->serverNotice()->isVisible());
    EXPECT_EQ(widget->state().shownDatasets().size(), 20u);
    saveScreenshot(&window, QStringLiteral("list_server_unreachable.png"));
}

}  // namespace
