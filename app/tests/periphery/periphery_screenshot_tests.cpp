// The updates dialog with its stable and beta groups, the required-update dialog, the about
// dialog and the dialog of all licences, in a
// real window under a virtual X server, with the document the loopback Kaplet server
// publishes; the pictures go to the build folder's screenshots.

#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "screenshot_support.h"
#include "session/session_settings.h"
#include "licences/licence_registry.h"
#include "screens/periphery/licence_dialog.h"
#include "screens/periphery/about_dialog.h"
#include "widgets/titled_dialog.h"
#include "screens/periphery/updates_dialog.h"
#include "screens/periphery/version_checker_widget.h"
#include "session_test_support.h"
#include "settings/settings_manager.h"
#include "startup/session_wiring.h"
#include "startup/shell_objects.h"
#include "test_program.h"

namespace vardelo {
namespace {

using Json = nlohmann::ordered_json;

// Draws the periphery dialogs in real windows and saves a picture of each. A loopback server
// publishes the versions document, the updates dialog and the version check read it from there,
// and the test changes the document between the two to force a required update. Each picture is
// taken only after its window is exposed and a short wait has let it paint. Settings, hosts and
// licences are shared by the process, so the test puts them back at its end.
Json record(const std::string& date, const std::string& changelog, Json features = Json::array()) {
    return {{"release_date", date},
            {"status", "released"},
            {"deprecated", false},
            {"force_update", false},
            {"changelog", changelog},
            {"features", std::move(features)},
            {"downloads", {{"linux", {{"appimage_url", "https://downloads.example.invalid/v.AppImage"},
                                      {"deb_url", "https://downloads.example.invalid/v.deb"},
                                      {"rpm_url", "https://downloads.example.invalid/v.rpm"}}}}}};
}

// In these nested lists a pair that starts with a string becomes an object member, while a list of
// plain strings becomes an array. That is how "versions" turns into an object and the features
// into arrays.
Json document() {
    return {{"latest_version", "1.4.0"},
            {"minimum_supported_version", "1.0.0"},
            {"releases_url", "https://docs.example.invalid/vardelo_releases.html"},
            {"versions",
             {{"1.3.0", record("2026-01-15", "Fixes in the file list and faster thumbnails.")},
              {"1.4.0", record("2026-03-02", "Faster plots and a new tab strip.",
                               {"Tabs that keep their order", "Heatmaps with colour bars"})},
              {"1.4.0-beta.2", record("2026-02-10", "Beta of the 1.4 release.")},
              {"1.5.0-beta.1", record("2026-03-20", "Try the sync console.", {"Sync console"})}}}};
}

TEST(PeripheryScreenshots, UpdatesDialogWithBothGroupsAndRequiredUpdate) {
    testing::ensureApp();
    // The updates dialog compares against the running version, and without initialised settings
    // that is "unknown", which cannot be compared and would end in the failed phase.
    SettingsManager::init();
    fakes::KapletFakeServer server;
    server.start();
    // The document and the host must be in place before the dialog opens, since it starts reading
    // at once.
    server.setDocument(kVersionInfoPath, document());
    SessionSettings::setServerListHost(server.baseUrl());

    QWidget window;
    window.resize(1400, 900);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    TitledDialog* updates = showUpdatesDialog(&window);
    auto* content = updates->findChild<UpdatesContent*>();
    ASSERT_TRUE(QTest::qWaitFor([&] { return content->phase() == UpdatesContent::Phase::loaded; }, 30000));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(updates));
    QTest::qWait(200);
    // Both groups are within the dialog, the body no wider than 800 pixels.
    auto* body = updates->findChild<QWidget*>("updatesBody");
    ASSERT_NE(body, nullptr);
    // The parent window is 1400 wide, so the limit of 800 has to come from the dialog itself.
    EXPECT_LE(body->width(), 800);
    QStringList headings;
    for (QLabel* l : updates->findChildren<QLabel*>("groupHeading")) headings << l->text();
    EXPECT_EQ(headings, QStringList({"Stable", "Beta"}));
    testing::saveScreenshot(updates, "updates_dialog.png");
    auto* scroll = updates->findChild<QScrollArea*>("updatesScroll");
    EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0) << "nothing reaches beyond the dialog's width";
    // The content may be taller than the dialog, so a second picture is taken from the bottom end,
    // where the beta group stands.
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    QTest::qWait(100);
    testing::saveScreenshot(updates, "updates_dialog_beta.png");
    updates->close();

    VersionCheckDeps deps;
    deps.probe = [] { return rest::Future<rest::Unit>::ready(rest::Unit{}); };
    deps.status = [] { return std::optional(ConnectionStatus::connected); };
    deps.runningVersion = [] { return QStringLiteral("0.9.0"); };
    Json required = document();
    // Version 0.9.0 lies below this minimum, so the check must end in the required dialog.
    required["minimum_supported_version"] = "1.3.0";
    server.setDocument(kVersionInfoPath, required);
    VersionCheckerWidget checker(new QLabel("page"), deps, false);
    checker.resize(1000, 700);
    checker.show();
    auto done = checker.model().checkVersion();
    // Waiting this way keeps the event loop running, which the answer and the dialog need.
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.isFinished(); }, 30000));
    ASSERT_NE(checker.requiredDialog(), nullptr);
    // The countdown starts at 300 seconds, so 239 ticks leave 61 and the picture shows about one
    // minute. It must not reach zero here.
    for (int i = 0; i < 239; ++i) checker.model().countdownTick();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(checker.requiredDialog()));
    QTest::qWait(200);
    testing::saveScreenshot(checker.requiredDialog(), "update_required_dialog.png");
    checker.requiredDialog()->close();

    // Gives the about picture a server name to show.
    SettingsManager::setServerName("Tessmoor");
    TitledDialog* about = showAboutDialog(&window, testProgram().services().licences);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(about));
    QTest::qWait(100);
    testing::saveScreenshot(about, "about_dialog.png");
    about->close();

    // Clearing before registering keeps entries left by other tests out of the picture.
    testProgram().services().licences.clear();
    registerNativeLibraryLicenses(testProgram().services().licences);
    TitledDialog* licences = showAllLicenseDialog(&window, testProgram().services().licences);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(licences));
    QTest::qWait(100);
    testing::saveScreenshot(licences, "all_licences_dialog.png");
    licences->close();
    testProgram().services().licences.clear();
    SessionSettings::setServerListHost(QString());
    SettingsManager::resetForTesting();
}

}  // namespace
}  // namespace vardelo
