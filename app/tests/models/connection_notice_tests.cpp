// The connection notice over routed screens, with a fake connection-kinds query.

#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QTest>

#include "session/connectivity.h"
#include "screens/router.h"
#include "startup/session_wiring.h"
#include "test_support.h"
#include "widgets/connection_aware_widget.h"
#include "test_program.h"

namespace vardelo::testing {
namespace {

// Checks the notice in two layers: first the bare per-tick rules in ConnectionNoticeState, then
// real ConnectionAwareWidget objects in windows. The fixture hands a list of kind names to
// checker_, and the widgets read its status() through a callback. A test therefore changes the
// connectivity with probe() and then either ticks by hand or waits for the widget's own timer.
// Until the first probe the status has no value, and a tick then opens nothing.
class Notice : public ::testing::Test {
protected:
    void SetUp() override { ensureApp(); }
    void probe(QStringList kinds) {
        kinds_ = std::move(kinds);
        // Blocks until the check has ended, so status() already answers for the new kinds when
        // probe() returns.
        checker_.checkConnectionPlus().get(2000);
    }
    QStringList kinds_;
    // Members are destroyed in reverse order, so kinds_ must stay declared above the checker whose
    // callback reads it.
    ConnCheck checker_{[this] { return kinds_; }};
};

TEST_F(Notice, RulesOfOneTick) {
    using A = ConnectionNoticeState::Action;
    ConnectionNoticeState s;
    EXPECT_EQ(s.tick(std::nullopt), A::None);
    EXPECT_EQ(s.tick(ConnectionStatus::connected), A::None);
    EXPECT_EQ(s.tick(ConnectionStatus::disconnected), A::Open);
    // tick() only returns the wanted action. This report back is what turns the next disconnected
    // tick from Open into None.
    s.noticeOpened();
    EXPECT_EQ(s.tick(ConnectionStatus::disconnected), A::None);
    // A missing answer leaves an open notice alone; it takes a connected answer to get Close.
    EXPECT_EQ(s.tick(std::nullopt), A::None);
    EXPECT_EQ(s.tick(ConnectionStatus::connected), A::Close);
    s.noticeClosed();
    EXPECT_EQ(s.tick(ConnectionStatus::disconnected), A::Open);
}

TEST_F(Notice, OpensReturnsAfterDismissalAndClosesItself) {
    QWidget window;
    window.resize(800, 600);
    auto* wrapper = new ConnectionAwareWidget(new QLabel("page"), [this] { return checker_.status(); }, &window);
    window.show();

    wrapper->tick();  // no answer yet
    EXPECT_EQ(wrapper->notice(), nullptr);

    probe({"none"});
    wrapper->tick();
    ASSERT_NE(wrapper->notice(), nullptr);
    EXPECT_EQ(wrapper->notice()->windowTitle(), "No Internet Connection");
    QStringList texts;
    for (auto* label : wrapper->notice()->findChildren<QLabel*>()) texts << label->text();
    EXPECT_TRUE(texts.contains("Please connect to the internet to continue using the application."));
    QDialog* first = wrapper->notice();
    wrapper->tick();
    EXPECT_EQ(wrapper->notice(), first);  // one notice at a time

    first->reject();  // the user dismissed it, still disconnected
    EXPECT_EQ(wrapper->notice(), nullptr);
    wrapper->tick();
    ASSERT_NE(wrapper->notice(), nullptr);

    // Another dialog on top of the notice is not ours to close.
    QDialog other(&window);
    other.open();
    // A list that holds none beside a real kind counts as connected.
    probe({"none", "wifi"});
    EXPECT_EQ(checker_.status(), ConnectionStatus::connected);
    wrapper->tick();
    EXPECT_EQ(wrapper->notice(), nullptr);
    EXPECT_TRUE(other.isVisible());
}

TEST_F(Notice, ItsOwnTimerChecksWhileShown) {
    probe({"none"});
    QWidget window;
    int hiddenChecks = 0;
    auto* wrapper = new ConnectionAwareWidget(new QLabel("page"), [this, &hiddenChecks] {
        ++hiddenChecks;
        return checker_.status();
    }, &window);
    wrapper->setCheckInterval(20);
    // Taken after construction and setCheckInterval(), so a check made by either is not held
    // against the hidden widget.
    const int checksWhenMade = hiddenChecks;
    {
        // A shown one with the same interval, made after: once it has checked four times, the
        // hidden one has had four turns.
        QWidget otherWindow;
        int shownChecks = 0;
        auto* shown = new ConnectionAwareWidget(new QLabel("other"), [this, &shownChecks] {
            ++shownChecks;
            return checker_.status();
        }, &otherWindow);
        shown->setCheckInterval(20);
        otherWindow.show();
        // The wait ends as soon as the count is reached; 30000 ms is only the upper limit.
        ASSERT_TRUE(QTest::qWaitFor([&] { return shownChecks >= 4; }, 30000));
    }
    EXPECT_EQ(hiddenChecks, checksWhenMade);  // not shown: no checks
    EXPECT_EQ(wrapper->notice(), nullptr);
    window.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return wrapper->notice() != nullptr; }, 30000));
    probe({"ethernet"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return wrapper->notice() == nullptr; }, 30000));
}

TEST_F(Notice, DefaultPeriodIsFiveSeconds) {
    ConnectionAwareWidget wrapper(new QLabel("page"), [] { return std::optional(ConnectionStatus::disconnected); });
    EXPECT_EQ(ConnectionAwareWidget::kCheckIntervalMs, 5000);
    // routePage finds the page inside the wrapper.
    EXPECT_EQ(routePage<QLabel>(&wrapper)->text(), "page");
}

TEST_F(Notice, OnlyTheNamedRoutesAreWrapped) {
    const RouteTable routes = applicationRoutes(testProgram().services());
    // Whole lists are compared, so the order counts as well as the names, and a further route in
    // the table fails here.
    EXPECT_EQ(routes.routes(), QStringList({kRouteHomepage, kRouteLogin, kRouteServerSelection}));
}

}  // namespace
}  // namespace vardelo::testing
