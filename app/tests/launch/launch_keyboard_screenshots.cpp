// The start-up failure screens in a real window under a virtual X server without a window
// manager, driven by keys the X server itself delivers (xdotool): the window takes the
// keyboard at the retry when a failure shows, and Return or Space retries.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <stdexcept>

#include "platform/window_service.h"
#include "prefs_store/storage_service.h"
#include "screens/launch_screen.h"
#include "screens/main_window.h"
#include "screens/router.h"
#include "startup/session_wiring.h"
#include "screenshot_support.h"
#include "test_support.h"
#include "x_keyboard_support.h"
#include "test_program.h"

namespace vardelo {
namespace {

using testing::xdotool;

const QString kNextRoute = QStringLiteral("/next");

class LaunchKeyboard : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testing::readyForXKeys()) << "xdotool is missing";
    }
    // A 1024 x 700 window whose launch runs `chain`; "/next" is where a launch that goes on
    // arrives. None when the window never shows.
    std::unique_ptr<MainWindow> showLaunch(platform::WindowService& windowService, LaunchScreen::LaunchChain chain) {
        RouteTable routes;
        routes.set(kNextRoute, [] {
            auto* page = new QLabel(QStringLiteral("next"));
            page->setObjectName(QStringLiteral("nextPage"));
            return page;
        });
        const PageServices services = testProgram().services();
        auto window = std::make_unique<MainWindow>(windowService, services, std::move(routes), [chain, services](Navigator* nav) {
            return new LaunchScreen(nav, chain, services);
        });
        window->resize(1024, 700);
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get())) return nullptr;
        return window;
    }
    QString focusName() {
        QWidget* f = QApplication::focusWidget();
        return f ? QString::fromLatin1(f->metaObject()->className()) + " " + f->objectName() : QStringLiteral("none");
    }
};

// Each failure view, its retry button, and the key that retries from there.
struct FailureCase {
    const char* name;
    std::function<void()> fail;
    LaunchScreen::View view;
    const char* retry;
};

TEST_F(LaunchKeyboard, AFailureTakesTheKeyboardAtItsRetryAndAKeyRetries) {
    const FailureCase cases[] = {
        {"error", [] { throw std::runtime_error("server unreachable"); }, LaunchScreen::View::error, "retry"},
        {"storage", [] { throw prefs::StorageInitException(QStringLiteral("/tmp/store"), QStringLiteral("newer")); },
         LaunchScreen::View::storageError, "storageRetry"},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Fails twice, then goes on.
        int attempts = 0;
        platform::WindowService windowService;
        std::unique_ptr<MainWindow> shown = showLaunch(windowService, [&attempts, &c]() -> QString {
            if (++attempts <= 2) c.fail();
            return kNextRoute;
        });
        ASSERT_TRUE(shown);
        MainWindow& window = *shown;
        ASSERT_TRUE(QTest::qWaitFor([&] { return attempts == 1; }, 30000));
        auto* screen = window.findChild<LaunchScreen*>();
        ASSERT_NE(screen, nullptr);
        ASSERT_EQ(screen->view(), c.view);
        auto* retry = screen->findChild<QPushButton*>(QString::fromLatin1(c.retry));
        ASSERT_NE(retry, nullptr);

        // Without a window manager nobody but the program gives its window the keyboard.
        ASSERT_TRUE(testing::windowHasKeyboard(&window));
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == retry; }, 30000)) << focusName().toStdString();
        QTest::qWait(200);  // lets the screen paint before its picture
        testing::saveScreenshot(&window, QStringLiteral("launch_keyboard_%1.png").arg(c.name));
        // The retry is in the picture: shown inside the window, as wide as its face (icon, label)
        // needs.
        EXPECT_TRUE(retry->isVisible());
        EXPECT_TRUE(window.rect().contains(QRect(retry->mapTo(&window, QPoint(0, 0)), retry->size())));
        EXPECT_GE(retry->width(), retry->sizeHint().width());

        // Return retries; the second failure gives the retry the keyboard again.
        ASSERT_TRUE(xdotool({"key", "Return"}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return attempts == 2; }, 30000)) << attempts;
        ASSERT_EQ(screen->view(), c.view);
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == retry; }, 30000)) << focusName().toStdString();

        // Space retries as well; this launch goes on.
        ASSERT_TRUE(xdotool({"key", "space"}));
        EXPECT_TRUE(QTest::qWaitFor([&] { return window.findChild<QLabel*>(QStringLiteral("nextPage")) != nullptr; }, 30000))
            << attempts;
        EXPECT_EQ(attempts, 3);
    }
}

}  // namespace
}  // namespace vardelo
