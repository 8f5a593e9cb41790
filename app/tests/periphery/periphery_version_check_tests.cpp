// The version check and the updates dialog against the document the loopback Kaplet server
// publishes as "/vardelo_versions.json", offscreen.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "session/session_settings.h"
#include "settings/version.h"
#include "widgets/titled_dialog.h"
#include "screens/periphery/updates_dialog.h"
#include "screens/periphery/version_checker_widget.h"
#include "screens/router.h"
#include "screens/sign_in/login_page.h"
#include "loopback_suite.h"
#include "session_test_support.h"
#include "startup/session_wiring.h"
#include "sync_client/default_packages.hpp"
#include "ui_common/url_launcher.h"
#include "widgets/connection_aware_widget.h"
#include "test_program.h"

namespace vardelo {
namespace {

using Json = nlohmann::ordered_json;
using testing::waitUntil;

// Checks how the program reads the published versions document and what it does with it: require
// an update, offer one or stay quiet. The helpers build the document as JSON, the loopback server
// publishes it, and the model fetches and judges it against a running version that most tests
// choose themselves. The widgets then show the result, which is read back as lists of label and
// button texts. Countdown ticks are made by hand, and shutdown, links and log go to recorders. The
// server and the flag for an update already offered outlive a test, so the fixture resets them.
Json versionRecord(const std::string& date, const std::string& changelog, Json downloads = nullptr,
                   bool forceUpdate = false) {
    Json r = {{"release_date", date}, {"status", "released"}, {"deprecated", false},
              {"force_update", forceUpdate}, {"changelog", changelog}};
    // Without downloads the key is left out altogether instead of being written as null, so the
    // reader meets a record that has no such field.
    if (!downloads.is_null()) r["downloads"] = std::move(downloads);
    return r;
}

// There is no RPM address, so a Linux panel built from this shows two buttons and not three.
Json linuxDownloads(const std::string& version) {
    return {{"linux",
             {{"appimage_url", "https://downloads.example.invalid/vardelo-" + version + ".AppImage"},
              {"deb_url", "https://downloads.example.invalid/vardelo-" + version + ".deb"}}}};
}

// 1.2.0 runs; 1.3.0 and 1.4.0 are newer stable versions, 1.4.0-beta.2 and 1.5.0-beta.1
// newer betas, 1.4.0-rc.1 a candidate in no group.
Json releasedVersions(const std::string& minimum = "1.0.0") {
    Json latest = versionRecord("2026-03-02", "Faster plots and a new tab strip.", linuxDownloads("1.4.0"));
    latest["features"] = {"Tabs that keep their order", "Heatmaps with colour bars"};
    Json beta = versionRecord("2026-03-20", "Try the sync console.", linuxDownloads("1.5.0-beta.1"));
    beta["features"] = {"Sync console"};
    // 1.4.0 stands before 1.3.0 on purpose of the lists checked below: they must show 1.3.0 first,
    // so the order has to come from comparing versions and not from the document.
    return {{"latest_version", "1.4.0"},
            {"minimum_supported_version", minimum},
            {"releases_url", "https://docs.example.invalid/vardelo_releases.html"},
            {"versions",
             {{"1.2.0", versionRecord("2025-11-01", "First release.")},
              {"1.4.0", latest},
              {"1.3.0", versionRecord("2026-01-15", "Fixes in the file list.")},
              {"1.4.0-beta.2", versionRecord("2026-02-10", "Beta of 1.4.")},
              {"1.4.0-rc.1", versionRecord("2026-02-25", "Candidate.")},
              {"1.5.0-beta.1", beta}}}};
}

// Notes the calls in their order instead of ending the test process.
class RecordingShutdown : public AppShutdownService {
public:
    void closeMainWindow() override { steps << "close"; }
    void endApplication() override { steps << "end"; }
    QStringList steps;
};

using testing::appLogText;

// Qt returns children in the order they were added, parents before their own children, so the list
// reads like the dialog from top to bottom. Empty labels are skipped because they show nothing.
QStringList labelTexts(const QWidget* root) {
    QStringList out;
    for (const QLabel* label : root->findChildren<QLabel*>())
        if (!label->text().isEmpty()) out << label->text();
    return out;
}

QStringList buttonTexts(const QWidget* root) {
    QStringList out;
    for (const QPushButton* button : root->findChildren<QPushButton*>()) out << button->text();
    return out;
}

// Takes the first button with exactly this text and returns null if there is none. The tests click
// the result directly, so ask only for a button that must be there.
QPushButton* buttonNamed(const QWidget* root, const QString& text) {
    for (QPushButton* button : root->findChildren<QPushButton*>())
        if (button->text() == text) return button;
    return nullptr;
}

class VersionCheckLoopback : public testing::LoopbackSuite {
protected:
    void SetUp() override {
        server->reset();
        server->clearRequests();
        SessionSettings::setServerListHost(server->baseUrl());
        ui::setUrlLauncherBackend(&launcher_);
        // The flag is shared by the process and would stop the updates dialog from being offered
        // in every test after the first one that showed it.
        updatesDialogOfferedThisRun() = false;
    }
    void TearDown() override {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QDialog*>(w)) delete w;
        // The backend is a member of the fixture, so the global pointer must go before the fixture
        // does.
        ui::setUrlLauncherBackend(nullptr);
        SessionSettings::setServerListHost(QString());
        updatesDialogOfferedThisRun() = false;
    }
    void publish(const Json& document) { server->setDocument(kVersionInfoPath, document); }

    // The probe succeeds at once and the status is always connected, so a check goes straight on
    // to the document. The version is copied into its function, while shutdown and log are plain
    // pointers to the fixture's members, which outlive the widgets a test creates.
    VersionCheckerModel::Deps deps(const QString& running) {
        VersionCheckerModel::Deps d;
        d.probe = [] { return rest::Future<rest::Unit>::ready(rest::Unit{}); };
        d.status = [] { return std::optional(ConnectionStatus::connected); };
        d.runningVersion = [running] { return running; };
        d.shutdown = &shutdown_;
        d.log = &log_.logger();
        return d;
    }
    // A wrapper whose first check has acted.
    std::unique_ptr<VersionCheckerWidget> checkedWrapper(const QString& running) {
        auto wrapper = std::make_unique<VersionCheckerWidget>(new QLabel("page"), deps(running), false);
        // One hour in milliseconds: the timer never fires during a test, and the countdown moves
        // only when a test calls countdownTick.
        wrapper->model().setCountdownInterval(60 * 60 * 1000);
        wrapper->show();
        auto done = wrapper->model().checkVersion();
        // This function returns a value, and GoogleTest's ASSERT macros work only in functions
        // that return nothing, so a check that hangs is reported here and the wrapper is still
        // returned.
        EXPECT_TRUE(waitUntil([&] { return done.isFinished(); }));
        return wrapper;
    }

    ui::RecordingUrlLauncher launcher_;
    RecordingShutdown shutdown_;
    testing::RecordingLog log_;
};


// The versions document is public. One plain GET must do, without the session's token or cookie.
TEST_F(VersionCheckLoopback, FetchReadsThePublishedDocumentWithoutCredentials) {
    publish(releasedVersions());
    const VardeloVersionInfo info = fetchVardeloVersionInfo().get(10000);
    EXPECT_EQ(info.latestVersion, "1.4.0");
    EXPECT_EQ(info.versions.size(), 6u);
    ASSERT_NE(info.find("1.4.0"), nullptr);
    EXPECT_EQ(info.find("1.4.0")->features.size(), 2);
    const auto requests = server->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, kVersionInfoPath);
    EXPECT_FALSE(requests[0].hasHeader("Authorization"));
    EXPECT_FALSE(requests[0].hasHeader("Cookie"));
}

TEST_F(VersionCheckLoopback, FetchFailures) {
    // Nothing published: the server answers 404.
    try {
        fetchVardeloVersionInfo().get(10000);
        FAIL() << "no failure";
    } catch (const VersionInfoUnavailable& e) {
        EXPECT_STREQ(e.what(), "Failed to load Vardelo version info");
    }
    Json broken = releasedVersions();
    // One record without its changelog spoils the whole document, although the other five are
    // complete. No partial result is returned.
    broken["versions"]["1.3.0"].erase("changelog");
    publish(broken);
    EXPECT_THROW(fetchVardeloVersionInfo().get(10000), VersionInfoFormatError);
    // Valid JSON of the wrong shape, an array where an object is needed, counts as a format error
    // too and not as an unavailable document.
    server->setDocument(kVersionInfoPath, Json::array());
    EXPECT_THROW(fetchVardeloVersionInfo().get(10000), VersionInfoFormatError);
}

TEST_F(VersionCheckLoopback, AnEndlessDocumentFailsAtItsBoundAndChecksNeverOverlap) {
    // The fault applies to one request only, so the reads after it get normal answers again.
    server->addFault({{"method", "GET"}, {"path", kVersionInfoPath}, {"action", "endless"}, {"times", 1}});
    try {
        fetchVardeloVersionInfo().get(20000);
        FAIL() << "no failure";
    } catch (const rest::RequestError& e) {
        // The limit is 1024 times 1024 bytes. The read has to stop by itself there, since this
        // answer would never end.
        EXPECT_EQ(e.message(), "The answer is too large: more than 1048576 bytes");
    }

    // A document that trickles in: the checks asked for meanwhile start no second read.
    publish(releasedVersions());
    server->addFault({{"method", "GET"}, {"path", kVersionInfoPath}, {"action", "trickle"},
                      {"body", releasedVersions()}, {"interval", 0.0005}, {"times", 1}});
    // The oversized read above was recorded as well, so the list is emptied for the counts below
    // to start at zero.
    server->clearRequests();
    VersionCheckerModel model(deps("1.4.0"));
    auto first = model.checkVersion();
    EXPECT_TRUE(model.checkRunning());
    // The second and third call arrive while the first read is still under way. They get futures
    // that finish along with it, and the server sees a single request.
    auto second = model.checkVersion();
    auto third = model.checkVersion();
    EXPECT_TRUE(waitUntil([&] { return first.isFinished() && second.isFinished() && third.isFinished(); }, 30000));
    EXPECT_FALSE(model.checkRunning());
    EXPECT_EQ(server->requests().size(), 1u);
    ASSERT_TRUE(model.lastInfo().has_value());
    EXPECT_EQ(model.lastInfo()->latestVersion, "1.4.0");
    // Once it has ended, the next check reads again.
    model.checkVersion().get(10000);
    EXPECT_EQ(server->requests().size(), 2u);
}

TEST_F(VersionCheckLoopback, ACheckMadeWithoutItsFunctionsUsesTheProgramsOwn) {
    // This build's version, the process's connectivity check and the published document.
    publish(releasedVersions());
    // Probe, status and running version are left unset, so the model must fill them in itself.
    // Shutdown and log remain recorders, because a real shutdown would end the test run.
    VersionCheckerModel::Deps d;
    d.shutdown = &shutdown_;
    d.log = &log_.logger();
    VersionCheckerModel model(std::move(d));
    const QString running = vardeloVersion();
    EXPECT_EQ(model.runningVersion(), running);
    // Only the requests of the check itself are to be counted.
    server->clearRequests();
    model.checkVersion().get(30000);
    // The loopback server counts as reachable, so the document was read and judged against
    // the build's version (a test build without package data runs "unknown", which no
    // version compares with).
    EXPECT_EQ(server->requests().size(), 1u);
    EXPECT_TRUE(model.lastInfo().has_value() || log_.contains("\"" + running + "\" cannot be compared"))
        << log_.allMessages().join("\n").toStdString();
    EXPECT_TRUE(shutdown_.steps.isEmpty());
}

TEST_F(VersionCheckLoopback, RecordMissingChangelogFailsTheCheckAndIsLogged) {
    // The minimum of 1.3.0 would force an update on 1.2.0 if the document were readable. The
    // broken record must prevent that: no dialog, no countdown, just one line in the log.
    Json broken = releasedVersions("1.3.0");
    broken["versions"]["1.3.0"].erase("changelog");
    publish(broken);
    auto wrapper = checkedWrapper("1.2.0");
    EXPECT_EQ(wrapper->requiredDialog(), nullptr);
    EXPECT_EQ(wrapper->offeredDialog(), nullptr);
    EXPECT_FALSE(wrapper->model().countdownRunning());
    EXPECT_EQ(log_.count("Error checking version: "), 1);
    EXPECT_TRUE(log_.contains("\"changelog\" is missing"));
}

// 1.2.1 is below the minimum of 1.3.0, so an update is required, yet the panel presents the latest
// version, 1.4.0, and not the minimum.
TEST_F(VersionCheckLoopback, RequiredUpdateDialogWithPanelAndCountdown) {
    publish(releasedVersions("1.3.0"));
    auto wrapper = checkedWrapper("1.2.1");
    TitledDialog* dialog = wrapper->requiredDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->title(), " Update Required");
    const QStringList texts = labelTexts(dialog);
    for (const char* expected :
         {" Update Required", VersionCheckerWidget::kRequiredMessage.toUtf8().constData(), "Current version: ", "1.2.1",
          "Latest version: ", "1.4.0", "Release date: 2026-03-02", "Status: released", "Changelog:",
          "Faster plots and a new tab strip.", "New features:", "• Tabs that keep their order",
          "The app will shut down in 05:00 minutes."})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(expected))) << expected;
    EXPECT_EQ(buttonTexts(dialog), QStringList({"Download AppImage 1.4.0", "Download DEB 1.4.0", "OK"}));

    // The countdown starts at 300 seconds. After 239 ticks 61 are left, shown as 01:01, which
    // checks the split into minutes and seconds and the leading zeros.
    for (int i = 0; i < 239; ++i) wrapper->model().countdownTick();
    EXPECT_EQ(wrapper->countdownLabel()->text(), "The app will shut down in 01:01 minutes.");

    buttonNamed(dialog, "Download DEB 1.4.0")->click();
    ASSERT_EQ(launcher_.opened.size(), 1u);
    EXPECT_EQ(launcher_.opened[0], QUrl("https://downloads.example.invalid/vardelo-1.4.0.deb"));

    // OK closes it; the countdown goes on and the next check shows it again.
    buttonNamed(dialog, "OK")->click();
    ASSERT_TRUE(waitUntil([&] { return wrapper->requiredDialog() == nullptr; }));
    EXPECT_FALSE(wrapper->model().requiredDialogShowing());
    // The dialog is closed, yet this tick still counts: 61 becomes 60.
    wrapper->model().countdownTick();
    EXPECT_EQ(wrapper->model().countdownValue(), 60);
    // A new check brings the dialog back with the 60 seconds that are left. It must not start
    // again from five minutes, or closing the dialog would put off the shutdown.
    auto again = wrapper->model().checkVersion();
    ASSERT_TRUE(waitUntil([&] { return again.isFinished(); }));
    ASSERT_NE(wrapper->requiredDialog(), nullptr);
    EXPECT_EQ(wrapper->countdownLabel()->text(), "The app will shut down in 01:00 minutes.");
    // From 60 these ticks go one past the end. The steps must still hold a single close and a
    // single end, in this order.
    for (int i = 0; i < 61; ++i) wrapper->model().countdownTick();
    EXPECT_EQ(shutdown_.steps, QStringList({"close", "end"}));
    EXPECT_TRUE(log_.contains("Shutting down the app due to required update."));
}

TEST_F(VersionCheckLoopback, PanelWithoutLatestEntry) {
    Json document = releasedVersions("1.3.0");
    // No record exists for 1.6.0. The update is still required, because that depends on the
    // minimum, and only the panel falls back to its message.
    document["latest_version"] = "1.6.0";
    publish(document);
    auto wrapper = checkedWrapper("1.2.1");
    ASSERT_NE(wrapper->requiredDialog(), nullptr);
    EXPECT_TRUE(labelTexts(wrapper->requiredDialog()).contains("Unable to get latest version information."));
}

TEST_F(VersionCheckLoopback, UpdatesDialogOfferedOncePerRun) {
    // The minimum equals the running version, which is enough to keep running. Newer versions
    // exist, so the dialog is offered and not required.
    publish(releasedVersions("1.2.0"));
    auto first = checkedWrapper("1.2.0");
    EXPECT_EQ(first->requiredDialog(), nullptr);
    ASSERT_NE(first->offeredDialog(), nullptr);
    EXPECT_EQ(first->offeredDialog()->title(), "Vardelo Updates");
    auto* content = first->offeredDialog()->findChild<UpdatesContent*>();
    ASSERT_NE(content, nullptr);
    ASSERT_TRUE(waitUntil([&] { return content->phase() == UpdatesContent::Phase::loaded; }));
    first->offeredDialog()->close();

    // Neither a new wrapper nor another check of the first one offers it again, so the memory
    // belongs to the run and not to the widget.
    auto second = checkedWrapper("1.2.0");
    EXPECT_EQ(second->offeredDialog(), nullptr);
    auto again = first->model().checkVersion();
    ASSERT_TRUE(waitUntil([&] { return again.isFinished(); }));
    EXPECT_EQ(first->offeredDialog(), nullptr);
}

TEST_F(VersionCheckLoopback, UpdatesDialogListsBothGroups) {
    publish(releasedVersions());
    auto* dialog = showUpdatesDialog(nullptr);
    EXPECT_EQ(dialog->title(), "Vardelo Updates");
    EXPECT_EQ(buttonTexts(dialog).last(), "Close");
    auto* content = dialog->findChild<UpdatesContent*>();
    ASSERT_NE(content, nullptr);
    // The dialog judges the build's own version, which may be "unknown" and fail, so any end of
    // loading is accepted. The exact content is checked below with a fixed version.
    ASSERT_TRUE(waitUntil([&] { return content->phase() != UpdatesContent::Phase::loading; }));
    QPointer<TitledDialog> guard(dialog);
    buttonNamed(dialog, "Close")->click();
    ASSERT_TRUE(waitUntil([&] { return guard.isNull(); }));

    auto* explicitContent = new UpdatesContent({}, "1.2.0", DownloadPlatform::other);
    ASSERT_TRUE(waitUntil([&] { return explicitContent->phase() == UpdatesContent::Phase::loaded; }));
    // Both groups are compared with the running 1.2.0, so 1.4.0-beta.2 is listed although the
    // stable 1.4.0 has come out. The running version itself and the candidate are left out.
    const QStringList lines = labelTexts(explicitContent);
    const QStringList expectedOrder = {"Your current Vardelo version is: 1.2.0.",
                                       "Update to the latest stable release!",
                                       "Stable",
                                       "Version 1.3.0 (2026-01-15)",
                                       "Fixes in the file list.",
                                       "Version 1.4.0 (2026-03-02)",
                                       "Faster plots and a new tab strip.",
                                       "New features:",
                                       "• Tabs that keep their order",
                                       "• Heatmaps with colour bars",
                                       "Beta",
                                       "To try our latest features, update to our latest beta release:",
                                       "Version 1.4.0-beta.2 (2026-02-10)",
                                       "Beta of 1.4.",
                                       "Version 1.5.0-beta.1 (2026-03-20)",
                                       "Try the sync console.",
                                       "New features:",
                                       "• Sync console",
                                       UpdatesContent::kSuggestHint};
    EXPECT_EQ(lines, expectedOrder);
    EXPECT_FALSE(lines.join('\n').contains("rc.1"));
    // Buttons appear only for 1.4.0 and 1.5.0-beta.1, the two records that carry downloads.
    EXPECT_EQ(buttonTexts(explicitContent),
              QStringList({"Download AppImage 1.4.0", "Download DEB 1.4.0", "Download AppImage 1.5.0-beta.1",
                           "Download DEB 1.5.0-beta.1", UpdatesContent::kSuggest}));
    buttonNamed(explicitContent, "Download AppImage 1.5.0-beta.1")->click();
    buttonNamed(explicitContent, UpdatesContent::kSuggest)->click();
    ASSERT_EQ(launcher_.opened.size(), 2u);
    EXPECT_EQ(launcher_.opened[0], QUrl("https://downloads.example.invalid/vardelo-1.5.0-beta.1.AppImage"));
    EXPECT_EQ(launcher_.opened[1], QUrl(SessionSettings::issueTrackerAddress()));
    // This widget has no parent and is not a dialog, so the fixture's clean-up would not delete
    // it.
    delete explicitContent;
}

TEST_F(VersionCheckLoopback, UpdatesDialogOnWindowsWithoutWindowsDownload) {
    publish(releasedVersions());
    UpdatesContent content({}, "1.2.0", DownloadPlatform::windows);
    ASSERT_TRUE(waitUntil([&] { return content.phase() == UpdatesContent::Phase::loaded; }));
    // Four versions are listed but the note appears twice, for 1.4.0 and 1.5.0-beta.1, whose
    // downloads cover Linux alone. Records without any downloads show neither a button nor a note.
    EXPECT_EQ(labelTexts(&content).count(kDownloadNotAvailable), 2);
    EXPECT_EQ(buttonTexts(&content), QStringList({UpdatesContent::kSuggest}));
}

TEST_F(VersionCheckLoopback, UpdatesDialogUpToDateAndFailure) {
    publish(releasedVersions());
    // 2.0.0 is newer than everything published, so both groups are empty and their headings must
    // disappear with them.
    UpdatesContent upToDate({}, "2.0.0", DownloadPlatform::other);
    ASSERT_TRUE(waitUntil([&] { return upToDate.phase() == UpdatesContent::Phase::loaded; }));
    const QStringList lines = labelTexts(&upToDate);
    EXPECT_TRUE(lines.contains("\nYou are up to date! No new stable or beta versions are yet available."));
    EXPECT_FALSE(lines.contains("Stable"));
    EXPECT_FALSE(lines.contains("Beta"));

    Json broken = releasedVersions();
    // A text where a boolean belongs is refused and not converted, even though "yes" looks clear
    // enough.
    broken["versions"]["1.4.0"]["force_update"] = "yes";
    publish(broken);
    const qsizetype before = appLogText().size();
    UpdatesContent failed({}, "1.2.0", DownloadPlatform::other);
    ASSERT_TRUE(waitUntil([&] { return failed.phase() == UpdatesContent::Phase::failed; }));
    EXPECT_TRUE(labelTexts(&failed).contains("Sorry, something went wrong."));
    EXPECT_TRUE(appLogText().mid(before).contains("\"force_update\" is not true or false"));

    // A running version that cannot be compared fails the same way.
    publish(releasedVersions());
    UpdatesContent unknown({}, "unknown", DownloadPlatform::other);
    ASSERT_TRUE(waitUntil([&] { return unknown.phase() == UpdatesContent::Phase::failed; }));
}

TEST(DownloadControl, ButtonsSideBySideWrapWhereTheWidthEnds) {
    testing::ensureApp();
    VardeloVersion record;
    record.downloads.linuxAppImageUrl = "https://a";
    record.downloads.linuxDebUrl = "https://d";
    record.downloads.linuxRpmUrl = "https://r";
    // The control comes without a parent, so the test owns it and must delete it.
    std::unique_ptr<QWidget> control(buildDownloadButton("1.5.0-beta.1", record, DownloadPlatform::other, true));
    const auto buttons = control->findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 3);
    // The height depends on how many rows the width allows, so it is asked for anew with each
    // width.
    control->resize(1200, control->heightForWidth(1200));
    control->show();
    QApplication::processEvents();
    EXPECT_EQ(buttons[1]->y(), buttons[0]->y());
    EXPECT_EQ(buttons[2]->y(), buttons[0]->y());
    // Qt's right() is the last pixel inside the button. Adding 1 gives the first one beyond it,
    // and 8 is the gap between two buttons.
    EXPECT_EQ(buttons[1]->x(), buttons[0]->geometry().right() + 1 + 8);
    // Wide enough for the first button and 20 pixels more, which no second button fits into, so
    // each button takes a row of its own.
    const int narrow = buttons[0]->sizeHint().width() + 20;
    control->resize(narrow, control->heightForWidth(narrow));
    // The layout places the buttons while events are processed; their positions would still be the
    // old ones without this.
    QApplication::processEvents();
    EXPECT_GT(buttons[1]->y(), buttons[0]->y());
    EXPECT_GT(buttons[2]->y(), buttons[1]->y());
    EXPECT_GE(control->height(), buttons[2]->geometry().bottom());
}

// The order matters: the connection notice is outermost, the version check sits inside it and the
// page is the innermost. routePage must reach the page through both wrappers.
TEST_F(VersionCheckLoopback, LoginRouteIsWrappedByNoticeThenVersionCheck) {
    publish(releasedVersions());
    std::unique_ptr<QWidget> routed(applicationRoutes(testProgram().services()).build(kRouteLogin));
    auto* notice = qobject_cast<ConnectionAwareWidget*>(routed.get());
    ASSERT_NE(notice, nullptr);
    auto* checker = qobject_cast<VersionCheckerWidget*>(notice->child());
    ASSERT_NE(checker, nullptr);
    EXPECT_NE(qobject_cast<LoginPage*>(checker->child()), nullptr);
    EXPECT_EQ(routePage<LoginPage>(routed.get()), checker->child());
}

// The run command points the package catalogues at the loopback server, which publishes
// the maker's two catalogues beside the versions document.
TEST_F(VersionCheckLoopback, TheLoopbackServerServesBothPackageCatalogues) {
    // The host is shared by the process, so the former one is kept and put back.
    const QString builtIn = sync_client::DefaultPackagesMgr::catalogueHost();
    ASSERT_TRUE(sync_client::DefaultPackagesMgr::setCatalogueHost(server->baseUrl()));
    const auto connectors = sync_client::DefaultPackagesMgr::getDefaultConnectors().get(10000);
    const auto converters = sync_client::DefaultPackagesMgr::getDefaultConverters().get(10000);
    // Restored before the assertions, because a failing ASSERT leaves the test at once and later
    // tests would go on using the loopback host.
    sync_client::DefaultPackagesMgr::setCatalogueHost(builtIn);
    ASSERT_EQ(connectors.size(), 1u);
    EXPECT_EQ(connectors[0].packageName(), "vardelo-folder-connector");
    ASSERT_EQ(converters.size(), 1u);
    EXPECT_EQ(converters[0].packageName(), "vardelo-converters");
    EXPECT_EQ(sync_client::DefaultPackagesMgr::catalogueHost(), builtIn);
}

}  // namespace
}  // namespace vardelo
