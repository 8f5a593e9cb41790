// The window's title bar over the launch screen against the loopback server: the bar shows
// no page icons and carries the screen's own "Log out", which signs out.
#include <gtest/gtest.h>

#include <QToolButton>

#include "launch_test_support.h"
#include "platform/window_service.h"
#include "screens/home/title_bar.h"
#include "screens/main_window.h"
#include "settings/settings_manager.h"
#include "startup/session_wiring.h"
#include "test_program.h"

namespace vardelo::testing {
namespace {

TEST_F(LaunchTest, TheWindowBarCarriesTheLaunchScreensLogOut) {
    writeSettings({{SettingsManager::kServerName, "Tessmoor"}});
    storeIssuedTokens(3600);
    // The chain waits on the server list meanwhile.
    server->addFault({{"path", ServerInfoMgr::kDocumentPath.toStdString()}, {"action", "delay"},
                      {"seconds", 0.5}, {"times", 1}});
    platform::WindowService service;
    auto* screen = new LaunchScreen(&navigator_, launchDeps());
    std::unique_ptr<QWidget> framed(windowsBuilder(service, testProgram().services(), screen, QString()));
    const auto bars = framed->findChildren<WindowTopBar*>();
    ASSERT_EQ(bars.size(), 1);
    WindowTopBar* bar = bars[0];
    ASSERT_EQ(bar->actions().size(), 1);
    auto* logOut = qobject_cast<QToolButton*>(bar->actions()[0]);
    ASSERT_NE(logOut, nullptr);
    EXPECT_EQ(logOut->objectName(), "logOut");
    EXPECT_EQ(logOut->toolTip(), "Log out");
    EXPECT_TRUE(bar->isAncestorOf(logOut));
    // Only the bar's own buttons besides it: no page icons on this screen.
    for (auto* button : bar->findChildren<QToolButton*>()) {
        EXPECT_NE(button->toolTip(), "Vardelo");
        EXPECT_NE(button->toolTip(), "Sync Agent");
    }
    EXPECT_NE(bar->moreButton(), nullptr);

    logOut->click();
    ASSERT_TRUE(waitUntil([&] { return navigator_.routes.contains(kRouteLogin); }));
    waitSettled(*screen);
    ASSERT_TRUE(row().has_value());
    EXPECT_FALSE(row()->token.has_value());
}

}  // namespace
}  // namespace vardelo::testing
