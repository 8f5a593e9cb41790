/*
 * Runs the launch screen, the web view setup, the connectivity check and the saving of a user's
 * selection against fakes and files under the test folders. The launch tests put a state in place
 * (connection kinds, a broken store file), let the screen settle, then read its view, its texts
 * and the routes sent to the navigator. The web view tests swap in a platform of replaceable
 * functions and wait on the future that a start returns. The last tests share the program's one
 * storage, selection and preferences, so each puts back what it changed there. Sign-in checks and
 * fakes hold references into a test and must be replaced before a later test could call them.
 */
#include <gtest/gtest.h>

#include <QFile>

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QPushButton>
#include <QTimer>
#include <QWebEngineProfile>
#include <QtWebEngineCore/qtwebenginecoreglobal.h>

#include "launch_test_support.h"
#include "widgets/titled_dialog.h"
#include "models/query_selection.h"
#include "webview/web_view_setup.h"
#include "gateway/session_preferences.h"
#include "test_program.h"
#include "startup/session_wiring.h"
#include "startup/shell_objects.h"

namespace vardelo::testing {
namespace {

// Collects the texts in child order, so callers can compare whole lists. isVisibleTo(root) asks
// whether a label would show if root were shown, which lets a screen that never had show() called
// be tested while the labels of its hidden views are left out.
QStringList labelTexts(const QWidget* root) {
    QStringList out;
    for (const QLabel* label : root->findChildren<QLabel*>())
        if (label->isVisibleTo(root)) out.append(label->text());
    return out;
}

TEST_F(LaunchTest, TheViewsShowTheirTexts) {
    auto screen = std::make_unique<LaunchScreen>(&navigator_, launchDeps());
    screen->resize(800, 600);
    EXPECT_TRUE(labelTexts(screen.get()).contains("Initializing Vardelo..."));
    waitSettled(*screen);

    // With "none" as the only connection kind the next run ends in the general error view. The
    // value stays in place for the storage part below.
    kinds_ = {QStringLiteral("none")};
    screen->run();
    waitSettled(*screen);
    ASSERT_EQ(screen->view(), LaunchScreen::View::error);
    EXPECT_EQ(labelTexts(screen.get()),
              QStringList({"Something went wrong while initializing Vardelo.",
                           "Please check your internet connection, network settings (including VPN if required), "
                           "and verify that the target server is accessible and running.",
                           "If the problem persists, please log out and log in again."}));

    // The store file is replaced by bytes that are no database, behind a newly made service. The
    // kinds are still "none" here, so this also checks that a storage failure shows its own view
    // and not the connection error.
    QDir().mkpath(nosqlDir() + "/prefs_store");
    QFile::remove(prefsFile());
    storage_ = std::make_unique<prefs::StorageService>();
    {
        // The inner block closes the file, and with that flushes it, before the screen runs and
        // tries to open it.
        QFile f(prefsFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(2048, 'y'));
    }
    screen->run();
    waitSettled(*screen);
    ASSERT_EQ(screen->view(), LaunchScreen::View::storageError);
    const QStringList texts = labelTexts(screen.get());
    // An assertion, not an expectation, because the lines below index into the list.
    ASSERT_EQ(texts.size(), 2);
    EXPECT_EQ(texts[0], "The local database could not be opened.");
    EXPECT_EQ(texts[1], QString::fromUtf8(
                            "This usually happens after switching between different app versions (the stored data "
                            "is from a newer version than this one).\n\nYou can reset the local data to continue. "
                            "This only clears your local preferences and \"last viewed file\" history \u2014 it "
                            "does NOT affect any of your datasets or files on the server."));
    // Both failure views have a retry button, so only the buttons of the view on show are
    // gathered.
    QStringList buttons;
    for (const QPushButton* b : screen->findChildren<QPushButton*>())
        if (b->isVisibleTo(screen.get())) buttons.append(b->text());
    EXPECT_EQ(buttons, QStringList({"Reset local data and continue", "Retry"}));
}

// The shown reset question, or none.
TitledDialog* shownResetQuestion() {
    // Searches below each top-level widget, since findChildren never returns the widget it is
    // called on. It reaches a dialog that is a window of its own too, as long as it has a parent.
    // Hidden dialogs are passed over, so one answered earlier is not taken for the new one.
    for (QWidget* w : QApplication::topLevelWidgets())
        for (auto* d : w->findChildren<TitledDialog*>("confirmationDialog"))
            if (d->isVisible() && d->title() == "Reset local data") return d;
    return nullptr;
}

// The shared question, with no nested event loop: the keyboard starts on "Cancel", so Return
// resets nothing; "Reset" is taken by Tab and Return.
TEST_F(LaunchTest, TheResetDialogAsksFirst) {
    QDir().mkpath(nosqlDir() + "/prefs_store");
    {
        // The length of 4096 bytes doubles as a marker: the same size after "Cancel" means the
        // file was left alone, another size after "Reset" means it was replaced.
        QFile f(prefsFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
    }
    LaunchDeps deps = launchDeps();
    deps.confirmReset = {};  // the screen's own dialog
    LaunchScreen screen(&navigator_, deps);
    screen.resize(900, 700);
    screen.show();
    waitSettled(screen);
    ASSERT_EQ(screen.view(), LaunchScreen::View::storageError);

    // Clicks the reset button and gives back the question once it holds the keyboard, or null when
    // either wait runs out after 30 seconds. The key presses below go to the application's focus
    // widget, so they must not be sent before the focus lies inside the dialog.
    const auto ask = [&]() -> TitledDialog* {
        screen.findChild<QPushButton*>("resetLocalData")->click();
        TitledDialog* question = nullptr;
        if (!QTest::qWaitFor([&] { return (question = shownResetQuestion()) != nullptr; }, 30000)) return nullptr;
        // The application has a focus widget only while one of its windows is active, so the
        // dialog is made active by hand instead of leaving that to the window system.
        QApplication::setActiveWindow(question);
        if (!QTest::qWaitFor([&] { return question->isAncestorOf(QApplication::focusWidget()); }, 30000))
            return nullptr;
        return question;
    };
    // The pointer turns null by itself if the dialog is deleted on closing, so the wait below can
    // accept either a deleted or a hidden dialog without touching freed memory.
    QPointer<TitledDialog> question = ask();
    ASSERT_TRUE(question);
    EXPECT_EQ(question->findChild<QLabel*>("confirmationText")->text(),
              "This clears your local preferences and \"last viewed file\" history so the app can start with "
              "a fresh local database. Your datasets and files on the server are not affected.\n\nContinue?");
    EXPECT_EQ(QApplication::focusWidget(), question->findChild<QPushButton*>("cancel"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return question.isNull() || !question->isVisible(); }, 30000));
    // "Cancel" leaves the screen on the same failure view, so the question can be asked a second
    // time below.
    EXPECT_EQ(screen.view(), LaunchScreen::View::storageError);
    EXPECT_EQ(QFileInfo(prefsFile()).size(), 4096);

    question = ask();
    ASSERT_TRUE(question);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    // One Tab must lead from "cancel" to "confirm". This is asserted before Return is pressed, as
    // Return acts on whichever button has the focus.
    ASSERT_EQ(QApplication::focusWidget(), question->findChild<QPushButton*>("confirm"));
    EXPECT_EQ(question->findChild<QPushButton*>("confirm")->text(), "Reset");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    waitSettled(screen);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !navigator_.routes.isEmpty(); }, 30000));
    // After the reset the launch goes on without another key or click and arrives at the server
    // selection.
    EXPECT_EQ(navigator_.routes, QStringList({kRouteServerSelection}));
    EXPECT_NE(QFileInfo(prefsFile()).size(), 4096);
}

TEST_F(LaunchTest, TheChainStartsTheWebViewSetupWithoutWaitingForIt) {
    int created = 0;
    platform::WebViewSetupPlatform fake;
    fake.runtimeVersion = [] { return std::optional<QString>("118.0"); };
    fake.applicationSupportDir = [this] { return dir_.path() + "/support"; };
    // Fails: its failure must not reach the chain.
    fake.createEnvironment = [&](const QString&) -> QWebEngineProfile* {
        // Counted before the throw, so the count shows that the creation was reached although it
        // never returns.
        ++created;
        throw std::runtime_error("no environment");
    };
    fake.log = &log_.logger();
    platform::setWebViewSetupPlatformForTesting(fake);
    LaunchDeps deps = launchDeps();
    deps.startWebViewSetup = {};  // the real start
    LaunchScreen screen(&navigator_, deps);
    waitSettled(screen);
    EXPECT_EQ(navigator_.routes, QStringList({kRouteServerSelection}));
    EXPECT_EQ(created, 1);  // it ran, and its failure did not reach the chain
    EXPECT_EQ(platform::webViewEnvironment(), nullptr);
    // The fake's functions refer to this test's counter and fixture, so it is taken out before
    // they go away.
    platform::setWebViewSetupPlatformForTesting({});
}

// Base of the tests that drive the web view setup directly, without a launch screen. The installed
// platform is global, so TearDown puts an empty one back after every test; the fakes refer to
// locals of the test body and would otherwise outlive them.
class WebViewSetup : public ::testing::Test {
protected:
    void SetUp() override { ensureApp(); }
    void TearDown() override { platform::setWebViewSetupPlatformForTesting({}); }
    RecordingLog log_;
};

TEST_F(WebViewSetup, AMissingRuntimeIsLoggedAndLookedUpAgain) {
    int lookups = 0;
    // Empty stands for a machine without the runtime. The fake reads it by reference at each
    // lookup, so setting it later acts like an installation while the program runs.
    std::optional<QString> installed;
    platform::WebViewSetupPlatform fake;
    fake.runtimeVersion = [&] {
        ++lookups;
        return installed;
    };
    fake.applicationSupportDir = [] { return testRoot() + "/support"; };
    QStringList folders;
    // A real profile, so that the environment handed out can be compared by address.
    QWebEngineProfile stand(QStringLiteral("standIn"));
    fake.createEnvironment = [&](const QString& folder) {
        folders.append(folder);
        return &stand;
    };
    fake.log = &log_.logger();
    platform::setWebViewSetupPlatformForTesting(fake);

    auto first = platform::initWebviewWindowsIfNeeded();
    EXPECT_FALSE(first.isFinished());  // runs on the event loop, after the call
    // A missing runtime is no failure of the run: the future finishes normally, the error goes to
    // the log, and both version and environment stay empty.
    EXPECT_NO_THROW(first.get(10000));
    EXPECT_EQ(log_.messages(applog::Level::error), QStringList({"The web view engine is not available on this machine."}));
    EXPECT_FALSE(platform::webViewRuntimeVersion().has_value());
    EXPECT_EQ(platform::webViewEnvironment(), nullptr);

    installed = "118.0";
    // Two calls at once share one run and one environment.
    auto a = platform::initWebviewWindowsIfNeeded();
    auto b = platform::initWebviewWindowsIfNeeded();
    a.get(10000);
    b.get(10000);
    // One lookup came from the first run and one from the run that both calls share, which makes
    // 2. Separate runs would have made 3 and added a second folder.
    EXPECT_EQ(lookups, 2);
    EXPECT_EQ(folders, QStringList({testRoot() + "/support/InAppWebView"}));
    EXPECT_EQ(platform::webViewEnvironment(), &stand);
    EXPECT_EQ(platform::webViewRuntimeVersion(), "118.0");
    // Once both are known nothing is looked up again.
    platform::initWebviewWindowsIfNeeded().get(10000);
    EXPECT_EQ(lookups, 2);
    EXPECT_EQ(folders.size(), 1);
}

TEST_F(WebViewSetup, AFailingCreationFailsTheRunAndIsTriedAgain) {
    int attempts = 0;
    platform::WebViewSetupPlatform fake;
    fake.runtimeVersion = [] { return std::optional<QString>("118.0"); };
    fake.applicationSupportDir = [] { return testRoot() + "/support"; };
    QWebEngineProfile stand(QStringLiteral("standIn2"));
    fake.createEnvironment = [&](const QString&) -> QWebEngineProfile* {
        // Only the first attempt throws; the second returns the profile.
        if (++attempts == 1) throw std::runtime_error("profile refused");
        return &stand;
    };
    platform::setWebViewSetupPlatformForTesting(fake);
    // Unlike a missing runtime, a failed creation comes out of the future as its exception. The
    // failed run must not be kept as the result, or the next call would repeat the error instead
    // of trying again.
    EXPECT_THROW(platform::initWebviewWindowsIfNeeded().get(10000), std::runtime_error);
    EXPECT_EQ(platform::webViewEnvironment(), nullptr);
    platform::initWebviewWindowsIfNeeded().get(10000);
    EXPECT_EQ(platform::webViewEnvironment(), &stand);
}

TEST_F(WebViewSetup, TheRealEnvironmentIsOffTheRecordAndEmptiesItsPagesFolder) {
    // createEnvironment is left unset, so the setup's own creation runs. Only the version and the
    // support folder are supplied.
    platform::WebViewSetupPlatform real;
    real.runtimeVersion = [] { return std::optional<QString>(QStringLiteral("engine")); };
    real.applicationSupportDir = [] { return testRoot() + "/real-support"; };
    platform::setWebViewSetupPlatformForTesting(real);
    platform::initWebviewWindowsIfNeeded().get(15000);
    QWebEngineProfile* profile = platform::webViewEnvironment();
    ASSERT_NE(profile, nullptr);
    // Pages of datasets keep nothing between runs; only large pages' files live in the
    // folder, and those a crashed run left are gone at the next start.
    EXPECT_TRUE(profile->isOffTheRecord());
    EXPECT_EQ(profile->httpCacheType(), QWebEngineProfile::MemoryHttpCache);
    EXPECT_TRUE(QFileInfo(testRoot() + "/real-support/InAppWebView").isDir());
    EXPECT_EQ(platform::webPagesFolder(), testRoot() + "/real-support/InAppWebView/pages");
    EXPECT_TRUE(QFileInfo(platform::webPagesFolder()).isDir());
    {
        // Opening for writing is enough to create an empty file, which plays the page left by a
        // crashed run.
        QFile left(platform::webPagesFolder() + "/page_left.html");
        ASSERT_TRUE(left.open(QIODevice::WriteOnly));
    }
    // Installing the platform again acts as a new program start: without it the known environment
    // would be reused and the folder not emptied.
    platform::setWebViewSetupPlatformForTesting(real);
    platform::initWebviewWindowsIfNeeded().get(15000);
    EXPECT_FALSE(QFileInfo::exists(testRoot() + "/real-support/InAppWebView/pages/page_left.html"));
}

TEST_F(WebViewSetup, TheRuntimeIsTheEnginesHelperProcess) {
    platform::WebViewSetupPlatform partial;
    partial.applicationSupportDir = [] { return testRoot() + "/helper-support"; };
    QWebEngineProfile stand(QStringLiteral("standIn3"));
    partial.createEnvironment = [&](const QString&) { return &stand; };
    partial.log = &log_.logger();
    platform::setWebViewSetupPlatformForTesting(partial);

    // The variable belongs to the whole process, so its value is kept and put back for later
    // tests. An unset variable reads as empty, which is why an empty value is restored by
    // unsetting it.
    const QByteArray saved = qgetenv("QTWEBENGINEPROCESS_PATH");
    qputenv("QTWEBENGINEPROCESS_PATH", (testRoot() + "/no/such/QtWebEngineProcess").toUtf8());
    platform::initWebviewWindowsIfNeeded().get(10000);
    EXPECT_FALSE(platform::webViewRuntimeVersion().has_value());
    // The real cause, not another system's text.
    EXPECT_EQ(log_.count("The web view cannot run: its helper program " + testRoot() +
                         "/no/such/QtWebEngineProcess is missing or cannot be run."),
              1);

    if (saved.isEmpty())
        qunsetenv("QTWEBENGINEPROCESS_PATH");
    else
        qputenv("QTWEBENGINEPROCESS_PATH", saved);
    // The failed lookup was not kept: with the path restored, the same call now finds the helper
    // and reports the engine's Chromium version.
    platform::initWebviewWindowsIfNeeded().get(10000);
    EXPECT_EQ(platform::webViewRuntimeVersion(), QString::fromLatin1(qWebEngineChromiumVersion()));
    EXPECT_EQ(platform::webViewEnvironment(), &stand);
}

// One row of the table: the status before the check, what the query answers, and the status
// expected after. An empty status means that no check has given one yet. An empty list of kinds is
// an answer, while no list at all makes the query throw.
struct ProbeCase {
    const char* name;
    std::optional<QStringList> kinds;  // none: the query fails
    std::optional<ConnectionStatus> before;
    std::optional<ConnectionStatus> after;
};

// GoogleTest finds this by its name and the argument's type, and prints the case's name instead of
// the bytes of the struct.
void PrintTo(const ProbeCase& c, std::ostream* os) { *os << c.name; }

class ConnectivityProbe : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(ConnectivityProbe, SetsTheStatus) {
    const ProbeCase& c = GetParam();
    RecordingLog log;
    // Read by reference inside the query, so the same check object can get one answer for the
    // starting status and another for the case itself.
    std::optional<QStringList> answer;
    ConnCheck check(
        [&] {
            if (!answer) throw std::runtime_error("service gone");
            return *answer;
        },
        &log.logger());
    // The starting status is reached through a check of its own, not set from outside. For
    // "VpnBesideNone" the first check gets {"none"} and gives disconnected; the second gets
    // {"none", "vpn"} and gives connected, because one real kind outweighs "none".
    if (c.before) {
        answer = c.before == ConnectionStatus::connected ? QStringList{"wifi"} : QStringList{"none"};
        check.checkConnectionPlus();
    }
    answer = c.kinds;
    check.checkConnectionPlus();
    EXPECT_EQ(check.status(), c.after);
    // The error is logged exactly when the query threw; an empty list must leave no such line.
    EXPECT_EQ(log.contains("Error checking connectivity: service gone"), !c.kinds.has_value());
}

// The last argument names each test after its row. GoogleTest needs these names to be unique and
// made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Launch, ConnectivityProbe,
    ::testing::Values(
        ProbeCase{"OnlyNone", QStringList{"none"}, ConnectionStatus::connected, ConnectionStatus::disconnected},
        ProbeCase{"Wifi", QStringList{"wifi"}, std::nullopt, ConnectionStatus::connected},
        ProbeCase{"VpnBesideNone", QStringList{"none", "vpn"}, ConnectionStatus::disconnected, ConnectionStatus::connected},
        ProbeCase{"EmptyListKeepsTheStatus", QStringList{}, ConnectionStatus::disconnected, ConnectionStatus::disconnected},
        ProbeCase{"EmptyListBeforeAnyAnswer", QStringList{}, std::nullopt, std::nullopt},
        ProbeCase{"FailingServiceKeepsTheStatus", std::nullopt, ConnectionStatus::connected, ConnectionStatus::connected}),
    [](const ::testing::TestParamInfo<ProbeCase>& info) { return std::string(info.param.name); });

TEST(ConnectivitySystem, AnswersKnownKinds) {
    const QStringList kinds = systemConnectionKinds();
    ASSERT_FALSE(kinds.isEmpty());
    const QStringList known = {"bluetooth", "wifi", "ethernet", "mobile", "vpn", "other", "none"};
    for (const QString& k : kinds) EXPECT_TRUE(known.contains(k)) << k.toStdString();
    // "none" may only stand alone: a list such as {"wifi", "none"} would contradict itself.
    EXPECT_TRUE(kinds == QStringList({"none"}) || !kinds.contains("none"));
}

// Works on the program's shared storage, selection and preferences, so both SetUp and TearDown
// clear the current record and the selection. The record is dropped before the selection is
// cleared, so that the clearing is not saved into a user's record.
class Autosave : public ::testing::Test {
protected:
    void SetUp() override {
        ensureApp();
        auto& store = testProgram().services().storage;
        store.initialize(testRoot() + "/autosave-nosql");  // or the one an earlier test opened
        // Nothing of an earlier test: no current record, a user record of this test alone.
        store.clearCurrentUserPrefs();
        testProgram().selection().clear();
        // Static, so it counts on across the tests of this process and each one gets a user key of
        // its own, even where the store file is shared.
        static int run = 0;
        userKey_ = QStringLiteral("Tessmoor::autosave-%1").arg(++run);
        testProgram().preferences().setSignedInCheck([this] { return signedIn_; });
    }
    void TearDown() override {
        testProgram().services().storage.clearCurrentUserPrefs();
        testProgram().selection().clear();
        // The check refers to this fixture's signedIn_, so it has to go before the fixture does.
        testProgram().preferences().setSignedInCheck({});
    }
    bool signedIn_ = true;
    QString userKey_;
};

// Plays the load given to whileLoading. It does all its work during the call and returns a
// finished future, and its first line checks that the loading mark is already set by then.
rest::Future<rest::Unit> restoringLoad() {
    EXPECT_TRUE(testProgram().preferences().isLoading());
    // What a load does: the record's filters first, then its scope.
    testProgram().selection().setAttributes("sample", {"restored"});
    testProgram().selection().updateScope(QString("scope-of-record"));
    return rest::Future<rest::Unit>::ready(rest::Unit{});
}

TEST_F(Autosave, SelectionChangesAreSavedExceptWhileLoading) {
    auto& store = testProgram().services().storage;
    // The result is ignored because an earlier test in the same process may have attached these
    // objects already. After this call they are attached in either case, so the next one must
    // return false.
    testProgram().preferences().attachAutoSave(testProgram().session(), testProgram().selection(), testProgram().services().storage);
    EXPECT_FALSE(testProgram().preferences().attachAutoSave(testProgram().session(), testProgram().selection(), testProgram().services().storage));  // once per program's objects
    EXPECT_TRUE(testProgram().preferences().isAttached());

    // Without a current record nothing is written.
    testProgram().selection().updateScope(QString("nobody"));
    store.loadUserPrefs(userKey_);
    // Loading makes the user's record the current one. Its scope is still empty, so "nobody" was
    // not written anywhere, nor carried over into the record loaded afterwards.
    EXPECT_FALSE(store.currentUserPrefs()->scopeUuid.has_value());

    testProgram().selection().setAttributes("instrument", {"XRD", "SEM"});
    testProgram().selection().updateScope(QString("5e7c1a00-0000-0000-0000-000000000010"));
    store.loadUserPrefs(userKey_);  // read back from the file
    ASSERT_NE(store.currentUserPrefs(), nullptr);
    EXPECT_EQ(store.currentUserPrefs()->scopeUuid, "5e7c1a00-0000-0000-0000-000000000010");
    EXPECT_EQ(store.currentUserPrefs()->attributesJson, R"({"instrument":["XRD","SEM"]})");

    // Held off while a load restores the selection step by step.
    store.currentUserPrefs()->scopeUuid = QString("scope-of-record");
    // A change made directly on the record reaches the file only through this save, and the checks
    // below read the file again.
    store.saveUserPrefs();
    testProgram().preferences().whileLoading(&restoringLoad).get(10000);
    EXPECT_FALSE(testProgram().preferences().isLoading());
    store.loadUserPrefs(userKey_);
    // Had the load's steps been saved, the "sample" filter set by restoringLoad would now be in
    // the record. The old filters show that saving was held off.
    EXPECT_EQ(store.currentUserPrefs()->attributesJson, R"({"instrument":["XRD","SEM"]})");
    EXPECT_EQ(store.currentUserPrefs()->scopeUuid, "scope-of-record");

    // A sign-out clears the selection while the record is still current: kept as it was.
    signedIn_ = false;
    testProgram().selection().clear();
    store.loadUserPrefs(userKey_);
    EXPECT_EQ(store.currentUserPrefs()->scopeUuid, "scope-of-record");
    EXPECT_EQ(store.currentUserPrefs()->attributesJson, R"({"instrument":["XRD","SEM"]})");
}

TEST_F(LaunchTest, ASignOutKeepsTheUsersSavedSelection) {
    auto& store = testProgram().services().storage;
    store.initialize(testRoot() + "/signout-nosql");
    testProgram().preferences().attachAutoSave(testProgram().session(), testProgram().selection(), testProgram().services().storage);
    // The check follows the client's access token, so saving stops once a sign-out has dropped the
    // token, before a cleared selection could overwrite the record.
    testProgram().preferences().setSignedInCheck([this] { return client_->tokens().accessToken.has_value(); });
    signInWithIssuedToken(3600);
    store.loadUserPrefs("Tessmoor::alice");
    // Saved at once into the record loaded above; the reload after the sign-out must find this
    // scope.
    testProgram().selection().updateScope(QString("5e7c1a00-0000-0000-0000-000000000010"));
    await(client_->logOut());
    EXPECT_EQ(navigator_.routes, QStringList({kRouteLogin}));
    // The sign-out also lets go of the current record, so it has to be loaded again before its
    // scope can be read.
    EXPECT_EQ(store.currentUserPrefs(), nullptr);
    store.loadUserPrefs("Tessmoor::alice");
    EXPECT_EQ(store.currentUserPrefs()->scopeUuid, "5e7c1a00-0000-0000-0000-000000000010");
    store.clearCurrentUserPrefs();
    testProgram().preferences().setSignedInCheck({});
}

}  // namespace
}  // namespace vardelo::testing
