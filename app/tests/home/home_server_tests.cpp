// The home page against the loopback server and a real local database: the pages the
// server's role allows, the "More" menu by the held token, a change of server, the live
// tab found in the database another connection writes to, and the dataset panel's polling
// and file drops with real uploads.
#include <QDir>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <set>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <sqlite3.h>

#include "gateway/dataset_refresh.h"
#include "gateway/local_dataset_views.h"
#include "dataset_views_support.h"
#include "models/ds_list_notifier.h"
#include "models/opened_datasets.h"
#include "models/query_selection.h"
#include "logging/uncaught_errors.h"
#include "platform/folders.h"
#include "session/session_observers.h"
#include "platform/window_service.h"
#include "screens/browser/search/day_picker.h"
#include "screens/browser/measurement_list.h"
#include "screens/browser/measurement_list_state.h"
#include "screens/browser/measurement_tiles.h"
#include "screens/home/browser_app.h"
#include "services/key_intents.h"
#include "screens/home/home_page.h"
#include "screens/home/title_bar.h"
#include "screens/main_window.h"
#include "widgets/titled_dialog.h"
#include "screens/router.h"
#include "screens/opened_dataset/opened_datasets_panel.h"
#include "screens/tabs/multi_tab.h"
#include "settings/settings_manager.h"
#include "ui_common/snack_bar.h"
#include "startup/composition_root.h"
#include "startup/session_wiring.h"
#include "test_program.h"
#include "focus_window_keys.h"
#include "session_end_notices.h"
#include "widgets/connection_aware_widget.h"
#include "screens/sign_in/login_page.h"
#include "startup/shell_objects.h"

using namespace vardelo;
using namespace vardelo::testing;
using kaplet_client::Role;

namespace {

QStringList labels(const std::vector<Page>& pages) {
    QStringList out;
    for (const auto& p : pages) out << p.label;
    return out;
}

class HomeOnServer : public DatasetViewsTest {
protected:
    void SetUp() override {
        DatasetViewsTest::SetUp();
    }
    void TearDown() override {
        testProgram().selection().updateScope(std::nullopt);
        DatasetViewsTest::TearDown();
    }
    // The home page over this test's session.
    HomePageModel::Deps homeDeps() {
        HomePageModel::Deps d;
        d.heldRole = [this]() -> std::optional<Role> {
            if (!client_->currentUser()) return std::nullopt;
            return client_->currentUser()->role();
        };
        d.hasAccessToken = [this] { return accessTokenHeld(*client_); };
        d.fetchUser = [this] { return client_->getUserMe(); };
        return d;
    }
    void giveAliceTheRole(const char* role) {
        server->seed({{"users", {{{"sub", "alice"}, {"firstname", "Alice"}, {"lastname", "Adams"}, {"role", role}}}}});
    }
};

TEST_F(HomeOnServer, PagesFollowTheRoleTheServerGivesAndARoleChange) {
    struct Case {
        const char* role;
        QStringList pages;
    };
    const Case cases[] = {
        {"superuser", {"Vardelo", "Scope management", "Schema Management", "Users & Groups", "Logs", "Sync Agent", "Your account"}},
        {"admin", {"Vardelo", "Scope management", "Schema Management", "Users & Groups", "Sync Agent", "Your account"}},
        {"scope_admin", {"Vardelo", "Scope management", "Schema Management", "Groups Management", "Sync Agent", "Your account"}},
        {"user", {"Vardelo", "Sync Agent", "Your account"}},
    };
    for (const auto& c : cases) {
        giveAliceTheRole(c.role);
        await(client_->getUserMe());
        HomePageWidget page(services(), homeDeps());
        EXPECT_EQ(labels(page.pageSelector()->pages()), c.pages) << c.role;
        EXPECT_EQ(page.pageSelector()->pageButtons().size(), c.pages.size()) << c.role;
    }

    // The 15-second tick asks the server again; a shorter list selects the first page.
    giveAliceTheRole("superuser");
    await(client_->getUserMe());
    // The tick's fetches of the user, counted as the model starts them.
    int userFetches = 0;
    HomePageModel::Deps counted = homeDeps();
    counted.fetchUser = [this, &userFetches] {
        ++userFetches;
        return client_->getUserMe();
    };
    HomePageWidget page(services(), counted);
    page.pageSelector()->selectIndex(4);
    ASSERT_EQ(page.pageSelector()->pages()[4].label, "Logs");
    giveAliceTheRole("user");
    const auto before = requestsTo("GET", "/api/v3/me").size();
    page.model()._updateUserData();
    ASSERT_TRUE(waitUntil([&] { return page.pageSelector()->pages().size() == 3u; }));
    EXPECT_EQ(requestsTo("GET", "/api/v3/me").size(), before + 1);
    EXPECT_EQ(labels(page.pageSelector()->pages()), QStringList({"Vardelo", "Sync Agent", "Your account"}));
    EXPECT_EQ(page.pageSelector()->selectedIndex(), 0);

    // Signed out: the tick asks nothing, not even of the session (which would refuse it
    // without a request).
    await(client_->logOut(false, false));
    const auto afterLogOut = server->requests().size();
    const int fetchesBefore = userFetches;
    page.model()._updateUserData();
    EXPECT_EQ(userFetches, fetchesBefore);
    QCoreApplication::processEvents();
    EXPECT_EQ(server->requests().size(), afterLogOut);
}

// On a link so slow that a read of the user outlasts the tick, the ticks while it is out start
// no other: one read at a time, and the next tick after its answer asks again.
TEST_F(HomeOnServer, TicksWhileAReadOfTheUserIsOutStartNoOther) {
    HomePageModel home(*client_, homeDeps());
    server->addFault({{"method", "GET"}, {"path", "/api/v3/me"}, {"action", "hold"}, {"seconds", 60}, {"times", 1}});
    const auto before = requestsTo("GET", "/api/v3/me").size();
    home._updateUserData();
    ASSERT_TRUE(waitUntil([&] { return requestsTo("GET", "/api/v3/me").size() == before + 1; }));
    for (int i = 0; i < 5; ++i) {
        home._updateUserData();
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(home.userReadOut());
    EXPECT_EQ(home.userAnswersHandled(), 0);
    server->clearFaults();  // the held answer comes
    ASSERT_TRUE(waitUntil([&] { return home.userAnswersHandled() == 1; }));
    EXPECT_FALSE(home.userReadOut());
    EXPECT_EQ(requestsTo("GET", "/api/v3/me").size(), before + 1);
    home._updateUserData();
    ASSERT_TRUE(waitUntil([&] { return home.userAnswersHandled() == 2; }));
    EXPECT_EQ(requestsTo("GET", "/api/v3/me").size(), before + 2);
}

// A role change during the session keeps the page the user is on where the new role may open
// it, at its new place in the bar (the place alone was kept: "Sync Agent" became "Scope
// management"), and else goes to the home page.
TEST_F(HomeOnServer, ARoleChangeKeepsThePageTheUserIsOnWhenTheNewRoleMayOpenIt) {
    struct Case {
        const char* from;
        const char* page;
        const char* to;
        const char* shown;
    };
    const Case cases[] = {
        {"user", "Sync Agent", "admin", "Sync Agent"},
        {"admin", "Sync Agent", "user", "Sync Agent"},
        {"scope_admin", "Your account", "superuser", "Your account"},
        {"superuser", "Logs", "admin", "Vardelo"},
        {"admin", "Users & Groups", "scope_admin", "Vardelo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " on " + c.page + " to " + c.to);
        giveAliceTheRole(c.from);
        await(client_->getUserMe());
        HomePageWidget page(services(), homeDeps());
        page.resize(1200, 800);
        page.show();
        PageSelectorWidget* selector = page.pageSelector();
        const QStringList before = labels(selector->pages());
        ASSERT_TRUE(before.contains(c.page));
        QToolButton* icon = page.findChild<QToolButton*>(QStringLiteral("page-") + c.page);
        ASSERT_NE(icon, nullptr);
        QTest::mouseClick(icon, Qt::LeftButton);
        ASSERT_EQ(selector->pages()[static_cast<std::size_t>(selector->selectedIndex())].label, c.page);
        giveAliceTheRole(c.to);
        page.model()._updateUserData();
        ASSERT_TRUE(waitUntil([&] { return labels(selector->pages()) != before; }));
        const Page& shown = selector->pages()[static_cast<std::size_t>(selector->selectedIndex())];
        EXPECT_EQ(shown.label, c.shown);
        EXPECT_EQ(selector->currentPageView(), selector->pageView(shown.id));
        // The new bar's icon at that place is the page's (the old bar goes later).
        ASSERT_LT(selector->selectedIndex(), selector->pageButtons().size());
        EXPECT_EQ(selector->pageButtons()[selector->selectedIndex()]->objectName(), QStringLiteral("page-") + c.shown);
    }
}

// The two polls that ask the server for the signed-in user and for the days with datasets,
// against a server failing both paths: each run of failures is one line in the application
// log, never an uncaught error, and a new run after an answer is logged again.
TEST_F(HomeOnServer, FailingUserAndDayPollsLogOneLinePerRunAndNothingUncaught) {
    const QString logFile = getLogDir() + "/" + QDate::currentDate().toString("yyyy-MM-dd") + "_vardelo_APP.log";
    const qsizetype logStart = readFile(logFile).size();
    auto newLog = [&] { return readFile(logFile).mid(logStart); };
    testProgram().selection().updateScope(QString::fromStdString(kScope));
    const char* mePath = "/api/v3/me";
    const char* daysPath = "/api/v2/datasets/distinct_dates/";
    auto failBoth = [&] {
        server->addFault({{"path", mePath}, {"action", "status"}, {"status", 503}, {"body", {{"detail", "down for maintenance"}}}});
        server->addFault({{"path", daysPath}, {"action", "status"}, {"status", 503}, {"body", {{"detail", "down for maintenance"}}}});
    };
    failBoth();  // before the picker's first load
    HomePageModel::Deps deps = homeDeps();
    deps.serverAway = [] { return false; };
    HomePageModel home(*client_, deps);
    DayPickerSources sources;
    sources.serverDays = [this] { return gateway().getDistinctDates(); };
    sources.localDays = [] { return rest::Future<QList<QDateTime>>::ready({}); };
    DatePickerState days(sources, testProgram().selection());
    // One tick of each poll, waited for until both have handled their answer (and logged
    // what they log for it).
    auto tick = [&] {
        const int me = home.userAnswersHandled();
        const int asked = days.serverAnswersHandled();
        home._updateUserData();
        days.fetchDates();
        ASSERT_TRUE(waitUntil([&] { return home.userAnswersHandled() > me && days.serverAnswersHandled() > asked; }));
    };
    for (int i = 0; i < 6; ++i) tick();
    const QString userLine = "failed refreshing the signed-in user: ";
    const QString daysLine = "failed fetching the days with datasets from the server: ";
    EXPECT_EQ(newLog().count(userLine), 1);
    EXPECT_EQ(newLog().count(daysLine), 1);
    EXPECT_TRUE(newLog().contains("503"));
    EXPECT_FALSE(newLog().contains(uncaughtErrorText(UncaughtSource::runtime)));
    EXPECT_FALSE(newLog().contains("Uncaught error"));

    // The server answers again, then fails again: a second run, a second line each.
    server->clearFaults();
    tick();
    failBoth();
    for (int i = 0; i < 3; ++i) tick();
    EXPECT_EQ(newLog().count(userLine), 2);
    EXPECT_EQ(newLog().count(daysLine), 2);
    EXPECT_FALSE(newLog().contains("Uncaught error"));
    server->clearFaults();
}

TEST_F(HomeOnServer, TheMoreMenuHoldsReportAndSettingsOnlyWhileSignedIn) {
    platform::WindowService service;
    WindowTopBar bar(service, services(), {});
    QMenu menu;
    auto entries = [&] {
        bar.fillMoreMenu(&menu);
        QStringList out;
        for (QAction* a : menu.actions()) out << a->text();
        return out;
    };
    EXPECT_EQ(entries(), QStringList({"About", "Updates", "Report", "Open logs folder", "Change server", "Settings"}));
    await(client_->logOut(false, false));
    EXPECT_EQ(entries(), QStringList({"About", "Updates", "Open logs folder", "Change server"}));
}

TEST_F(HomeOnServer, AChangeOfServerEndsOnServerSelectionWithNoTabs) {
    platform::WindowService service;
    MainWindow* shown = nullptr;
    {
        ApiClientDeps d = deps();
        d.navigator = [&shown]() -> Navigator* { return shown; };
        client_ = std::make_unique<ApiClient>(d);
        gateway_ = std::make_unique<ServerGateway>(*client_, testProgram().selection(), data_);
        signInWithIssuedToken(3600);
        useSessionDatasetServices(SessionDatasetParts{*gateway_, *localDb_, &log_.logger(),
                                                      [this](const QString& line) { console_.append(line); }});
    }
    RouteTable routes;
    routes.set(kRouteHomepage, [this] {
        auto* scope = new OpenedDatasetsScope(testProgram().sessionEnd());
        auto* layout = new QVBoxLayout(scope);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new HomePageWidget(services(), homeDeps(), scope, CompositionRoot(services()).pageViews()));
        return scope;
    });
    routes.set(kRouteServerSelection, [] {
        auto* page = new QWidget;
        page->setObjectName(QStringLiteral("/server_selection"));
        return page;
    });
    MainWindow window(service, services(), std::move(routes), [](Navigator*) { return new QWidget; });
    shown = &window;
    window.resize(1200, 800);
    window.pushReplacementNamed(kRouteHomepage);
    auto* scope = window.currentPage()->findChild<OpenedDatasetsScope*>();
    if (!scope) scope = qobject_cast<OpenedDatasetsScope*>(window.currentPage());
    ASSERT_NE(scope, nullptr);
    QPointer<OpenedDatasetsScope> firstScope = scope;
    auto view = DatasetDB::fromRemoteDataset(serverDataset());
    scope->notifier().addNewDataset(scope->notifier().makeOpenedDataset(view));
    ASSERT_EQ(scope->notifier().openedDatasets().size(), 1u);

    await(client_->changeServer());
    EXPECT_EQ(window.currentRoute(), "/server_selection");
    EXPECT_FALSE(client_->tokens().accessToken.has_value());
    EXPECT_FALSE(SettingsManager::getServerName().has_value());
    ASSERT_TRUE(waitUntil([&] { return firstScope.isNull(); }, 30000)) << "the old tab model outlived its route";

    // The next home page starts without tabs.
    window.pushReplacementNamed(kRouteHomepage);
    auto* next = window.currentPage()->findChild<OpenedDatasetsScope*>();
    if (!next) next = qobject_cast<OpenedDatasetsScope*>(window.currentPage());
    ASSERT_NE(next, nullptr);
    EXPECT_TRUE(next->notifier().openedDatasets().empty());
    EXPECT_EQ(next->notifier().liveDataset(), nullptr);
}

// The session ends on its own while a form stands over the home page, shown inside the window
// (a child of its shade, not of the window) with a word typed: the form and its shade go with
// the page, the window's own login page says "Your session has ended" and what went unsaved,
// and the keys typed there after a click reach its fields (the form stayed alive under the
// login page, took the focus back and pressed its own button on Return).
TEST_F(HomeOnServer, ASessionThatEndsUnderAnOpenDialogEndsOnTheLoginPageSayingSo) {
    platform::WindowService service;
    MainWindow* shown = nullptr;
    {
        ApiClientDeps d = deps();
        d.navigator = [&shown]() -> Navigator* { return shown; };
        client_ = std::make_unique<ApiClient>(d);
        gateway_ = std::make_unique<ServerGateway>(*client_, testProgram().selection(), data_);
        signInWithIssuedToken(3600);
        await(client_->getUserMe());
    }
    MainWindow window(service, services(), applicationRoutes(services()), [](Navigator*) { return new QWidget; });
    shown = &window;
    window.resize(1200, 800);
    window.show();
    ASSERT_TRUE(giveKeyboardTo(&window));
    window.pushReplacementNamed(kRouteHomepage);
    QPointer<TitledDialog> dialog = new TitledDialog(QStringLiteral("Token name"), &window);
    auto* field = new QLineEdit;
    dialog->setBody(field);
    dialog->setHasChanges([field] { return !field->text().isEmpty(); });
    int saves = 0;
    QObject::connect(dialog->addAction(QStringLiteral("Save")), &QPushButton::clicked, [&saves] { ++saves; });
    dialog->setOpensInsideWindow();
    dialog->open();
    ASSERT_TRUE(waitUntil([&] { return dialog && dialog->isVisible() && QApplication::focusWidget() == field; }));
    ASSERT_NE(dialog->parentWidget(), &window);  // inside the window, over its shade
    typeToFocusWindow(QStringLiteral("XRD"));
    ASSERT_EQ(field->text(), "XRD");
    // Tab reaches the form's button, where a Return would press it.
    keyToFocusWindow(Qt::Key_Tab);

    // As after a refresh the issuer refused: the session is lost, not ended by the user.
    await(client_->logOutLostSession(false));
    ASSERT_TRUE(waitUntil([&] { return window.currentRoute() == kRouteLogin; }));
    EXPECT_TRUE(waitUntil([&] { return dialog.isNull(); }, 30000)) << "the form outlived its page";
    EXPECT_TRUE(waitUntil([&] { return window.findChildren<QWidget*>("inWindowShade").isEmpty(); }, 30000));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    LoginPage* login = nullptr;
    ASSERT_NO_FATAL_FAILURE(expectSessionEndedUnder(window.currentPage(), QStringLiteral("Token name"), login));

    // The sign-in is typed where the user clicked.
    QTest::mouseClick(login->usernameField(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == login->usernameField(); }));
    spin(50);
    typeToFocusWindow(QStringLiteral("alice"));
    keyToFocusWindow(Qt::Key_Tab);
    typeToFocusWindow(QStringLiteral("alice-pass"));
    EXPECT_EQ(login->usernameField()->text(), "alice");
    EXPECT_EQ(login->passwordField()->text(), "alice-pass");
    keyToFocusWindow(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return window.currentRoute() == kRouteHomepage; }, 30000));
    EXPECT_EQ(saves, 0);
}

TEST_F(HomeOnServer, ASavedNewDatasetOpensAsATabOnlyWhenTheDatabaseKnowsIt) {
    await(datasets().updateRemoteDsAndSyncToLocalDb(*DatasetDB::fromRemoteDataset(serverDataset())));
    OpenedDatasetsNotifier opened(openedPanelFactory());
    opened.setShowLivePlotSource([] { return true; });
    BrowserApp page(services(), opened, nullptr, CompositionRoot(services()).browserPage());
    page.resize(1200, 700);
    page.show();
    // The database answers in the order it is asked: once a later lookup is back, the page
    // has handled its own.
    const auto pastLookups = [&] { await(services().localDb.getDatasetsLocalFromUuid(kDataset)); };
    page.openSavedDataset(uuidN(999));
    pastLookups();
    EXPECT_TRUE(opened.openedDatasets().empty());
    page.openSavedDataset(kDataset);
    ASSERT_TRUE(waitUntil([&] { return !opened.openedDatasets().empty(); }, 30000));
    EXPECT_EQ(opened.currentViewDataset()->dataset()->uuid, kDataset);
    EXPECT_TRUE(opened.currentViewDataset()->dataset()->localDataset.has_value());
    // Off screen: nothing opens.
    opened.removeAllDatasets();
    page.hide();
    page.openSavedDataset(kDataset);
    pastLookups();
    EXPECT_TRUE(opened.openedDatasets().empty());
}

// ---- the browser page by keyboard alone ----

// Datasets of the selected scope in the local database, newest first.
std::vector<DatasetDBPtr> storeKeyboardDatasets(LocalDbManager& db, int count) {
    std::vector<DatasetDBPtr> records;
    for (int n = 1; n <= count; ++n) {
        ordered_json j = datasetJson();
        j["uuid"] = uuidN(700 + n);
        j["name"] = "Keyboard " + std::to_string(n);
        j["alt_uid"] = "keys-" + std::to_string(n);
        j["collected"] = "2024-03-0" + std::to_string(8 - n) + "T10:00:00Z";
        j["files"] = ordered_json::array();
        records.push_back(DatasetDB::fromLocalDataset(await(addRemoteDataset(db, decodeDataset(j)))));
    }
    return records;
}

void pressKey(QWidget* fallback, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(focus ? focus : fallback, key, modifiers);
    QApplication::processEvents();
}

TEST_F(HomeOnServer, TabsAreSwitchedAndClosedByTheKeyboardAndTabGoesFromTheListToTheStrip) {
    const auto records = storeKeyboardDatasets(db(), 2);
    OpenedDatasetsNotifier opened(openedPanelFactory());
    opened.setShowLivePlotSource([] { return false; });
    BrowserApp page(services(), opened, nullptr, CompositionRoot(services()).browserPage());
    installHomeKeyTable(&page, testProgram().services().keys);
    page.resize(1200, 700);
    page.show();
    QApplication::setActiveWindow(&page);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
    page.multiTab()->liveTimer().stop();
    page.openSavedDataset(records[0]->uuid);
    ASSERT_TRUE(waitUntil([&] { return opened.openedDatasets().size() == 1; }, 30000));
    page.openSavedDataset(records[1]->uuid);
    ASSERT_TRUE(waitUntil([&] { return opened.openedDatasets().size() == 2; }, 30000));
    auto currentName = [&] {
        return opened.currentViewDataset() ? opened.currentViewDataset()->dataset()->name : std::string();
    };
    ASSERT_EQ(currentName(), "Keyboard 2");
    MultiTab* strip = page.multiTab();

    // Ctrl+Shift+Tab and Ctrl+Tab switch from wherever the focus is in the page, round the ends.
    auto* search = page.findChild<QLineEdit*>();
    ASSERT_NE(search, nullptr);
    search->setFocus(Qt::OtherFocusReason);
    pressKey(&page, Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(currentName(), "Keyboard 1");
    pressKey(&page, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(currentName(), "Keyboard 2");
    pressKey(&page, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(currentName(), "Keyboard 1");
    // An X server sends Ctrl+Shift+Tab as Backtab with Shift and Control.
    pressKey(&page, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(currentName(), "Keyboard 2");
    pressKey(&page, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(currentName(), "Keyboard 1");

    // Tab from the list reaches the strip next, then the panel.
    page.dsListNotifier().addDatasets(records);
    auto* listView = page.findChild<MeasurementList*>()->view();
    ASSERT_TRUE(waitUntil([&] { return listView->isVisible(); }, 30000));
    listView->setFocus(Qt::OtherFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), listView);
    QStringList passed;
    for (int i = 0; i < 10 && QApplication::focusWidget() != strip; ++i) {
        pressKey(&page, Qt::Key_Tab);
        passed << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString("none"));
    }
    ASSERT_EQ(QApplication::focusWidget(), strip) << passed.join(", ").toStdString();
    EXPECT_LE(passed.size(), 2) << passed.join(", ").toStdString();
    // On the focused strip Left and Right switch; the strip keeps the focus for the next key.
    pressKey(&page, Qt::Key_Right);
    EXPECT_EQ(currentName(), "Keyboard 2");
    EXPECT_EQ(QApplication::focusWidget(), strip);
    pressKey(&page, Qt::Key_Left);
    EXPECT_EQ(currentName(), "Keyboard 1");
    // Tab goes on into the current tab's panel, past the live tab's button.
    for (int i = 0; i < 3 && !strip->currentPage()->isAncestorOf(QApplication::focusWidget()) &&
                    QApplication::focusWidget() != strip->currentPage();
         ++i)
        pressKey(&page, Qt::Key_Tab);
    QWidget* inPanel = QApplication::focusWidget();
    EXPECT_TRUE(inPanel == strip->currentPage() || strip->currentPage()->isAncestorOf(inPanel))
        << (inPanel ? inPanel->objectName().toStdString() : std::string("none"));
    // Ctrl+W closes the current tab; its neighbour is current.
    pressKey(&page, Qt::Key_W, Qt::ControlModifier);
    ASSERT_EQ(opened.openedDatasets().size(), 1u);
    EXPECT_EQ(currentName(), "Keyboard 2");
    opened.removeAllDatasets();
}

TEST_F(HomeOnServer, ATileOpensInANewTabAndShowsItsMenuByTheKeyboard) {
    storeKeyboardDatasets(db(), 3);
    testProgram().selection().updateScope(QString::fromStdString(kScope));
    DsListNotifier listModel;
    OpenedDatasetsNotifier opened;
    opened.setShowLivePlotSource([] { return false; });
    MeasurementListSources sources;
    sources.scopeReady = [] { return testProgram().selection().scopeUuid().has_value(); };
    sources.connected = [] { return false; };
    QWidget window;
    auto* row = new QHBoxLayout(&window);
    auto* list = new MeasurementList(listModel, &opened, false, {}, datasets(), testProgram().selection(), sources, &window);
    row->addWidget(list);
    auto* strip = new MultiTab(opened, &listModel, [&](const PanelDescription& d, QWidget* parent) -> QWidget* {
        OpenedDatasetsPanel::Deps deps;
        deps.refreshingThrough(datasets());
        deps.isConnected = [] { return false; };
        return new OpenedDatasetsPanel(d, opened, &listModel, deps, parent);
    }, db(), testProgram().selection(), &window);
    strip->liveTimer().stop();
    row->addWidget(strip, 1);
    installHomeKeyTable(&window, testProgram().services().keys);
    window.resize(1200, 700);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Until the first page has come whole: the local rows show in steps, and a row that arrives
    // later would move the tiles under the keys.
    auto& state = list->state();
    ASSERT_TRUE(waitUntil(
        [&] {
            return list->model()->datasets().size() >= 3 && !state.runningStep() &&
                   (state.page() >= 1 || state.isAllRetrieved());
        },
        30000));
    QListView* view = list->view();
    auto currentName = [&] {
        return opened.currentViewDataset() ? opened.currentViewDataset()->dataset()->name : std::string();
    };
    auto rowName = [&](int row) { return list->model()->datasetAt(row)->name; };
    // The list reached by Tab: its first tile is current and ringed.
    view->clearFocus();
    view->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(list->currentRow(), 0);
    EXPECT_TRUE(view->property("keyboardFocus").toBool());
    // Enter opens the current tile in a tab.
    pressKey(&window, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return opened.openedDatasets().size() == 1; }, 30000));
    EXPECT_EQ(currentName(), rowName(0));
    // Back in the list, Ctrl+Down moves the current tile alone; Enter opens it in a second tab.
    view->setFocus(Qt::BacktabFocusReason);
    pressKey(&window, Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(list->currentRow(), 1);
    EXPECT_EQ(opened.openedDatasets().size(), 1u);
    pressKey(&window, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return opened.openedDatasets().size() == 2; }, 30000));
    EXPECT_EQ(currentName(), rowName(1));
    // Enter on a tile whose dataset is open shows its tab, no third one.
    view->setFocus(Qt::BacktabFocusReason);
    pressKey(&window, Qt::Key_Up, Qt::ControlModifier);
    pressKey(&window, Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return currentName() == rowName(0); }, 30000));
    EXPECT_EQ(opened.openedDatasets().size(), 2u);

    // The menu key opens the current tile's copy menu; Escape closes it. Shift+F10 likewise.
    for (const auto& [key, modifiers] : std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>>{
             {Qt::Key_Menu, Qt::NoModifier}, {Qt::Key_F10, Qt::ShiftModifier}}) {
        view->setFocus(Qt::BacktabFocusReason);
        pressKey(&window, key, modifiers);
        ASSERT_TRUE(waitUntil([&] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; }, 30000));
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        EXPECT_EQ(menu->objectName(), "datasetMenu");
        QStringList entries;
        for (QAction* a : menu->actions()) entries << a->text();
        EXPECT_TRUE(entries.contains("UUID") && entries.contains("Python Import")) << entries.join(", ").toStdString();
        QTest::keyClick(menu, Qt::Key_Escape);
        EXPECT_TRUE(waitUntil([&] { return QApplication::activePopupWidget() == nullptr; }, 30000));
    }
    opened.removeAllDatasets();
    testProgram().selection().updateScope(std::nullopt);
}

// ---- the live tab ----

// A second connection to the local database file, as the sync agent holds one.
class SecondConnection {
public:
    explicit SecondConnection(const QString& file) {
        if (sqlite3_open_v2(file.toUtf8().constData(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            throw std::runtime_error("cannot open the database a second time");
        sqlite3_busy_timeout(db_, 5000);
    }
    ~SecondConnection() { sqlite3_close(db_); }
    // The rows keep their UUIDs without dashes.
    void setFileStatus(std::string uuid, const char* status) {
        std::erase(uuid, '-');
        const std::string sql = "UPDATE files SET status = '" + std::string(status) + "' WHERE uuid = '" + uuid + "'";
        char* error = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            const std::string text = error ? error : "unknown";
            sqlite3_free(error);
            throw std::runtime_error(text);
        }
        if (sqlite3_changes(db_) < 1) {
            std::string rows;
            sqlite3_exec(db_, "SELECT uuid, status FROM files", [](void* out, int n, char** values, char**) {
                for (int i = 0; i < n; ++i) *static_cast<std::string*>(out) += std::string(values[i] ? values[i] : "null") + " ";
                return 0;
            }, &rows, nullptr);
            throw std::runtime_error("no file row " + uuid + "; rows: " + rows);
        }
    }

private:
    sqlite3* db_ = nullptr;
};

TEST_F(HomeOnServer, TheLiveTabIsFoundWhenAnotherConnectionMarksAFileRowWriting) {
    auto view = DatasetDB::fromRemoteDataset(serverDataset());
    await(datasets().updateRemoteDsAndSyncToLocalDb(*view));
    testProgram().selection().updateScope(QString::fromStdString(kScope));
    OpenedDatasetsNotifier opened;
    opened.setShowLivePlotSource([] { return true; });
    DsListNotifier list;
    MultiTab strip(opened, &list, [](const PanelDescription& d, QWidget* parent) -> QWidget* {
        return new QLabel(QString::fromStdString(d.dataset->name), parent);
    }, db(), testProgram().selection());
    strip.resize(900, 500);
    strip.show();
    // The first pass finds a dataset that nobody writes.
    ASSERT_TRUE(waitUntil([&] { return strip.liveChecks() >= 1; }, 30000));
    EXPECT_EQ(opened.liveDataset(), nullptr);

    ASSERT_TRUE(storedFile(kFile, 1).has_value());
    SecondConnection agent(dir_.path() + "/views/kaplet_db.sql");
    agent.setFileStatus(kFile, "writing");
    ASSERT_TRUE(waitUntil([&] { return opened.liveDataset() != nullptr; }, 30000));
    EXPECT_EQ(opened.liveDataset()->dataset()->uuid, kDataset);
    EXPECT_TRUE(opened.liveDataset()->isWriting);
    EXPECT_TRUE(opened.isLiveTabSelected());
    EXPECT_EQ(strip.shownPage(), strip.livePage());

    // Writing ends: the same entry stays, no longer marked.
    auto entry = opened.liveDataset();
    agent.setFileStatus(kFile, "complete");
    ASSERT_TRUE(waitUntil([&] { return !opened.liveDataset()->isWriting; }, 30000));
    EXPECT_EQ(opened.liveDataset(), entry);
}

// ---- the dataset panel ----

class PanelOnServer : public HomeOnServer {
protected:
    void SetUp() override {
        HomeOnServer::SetUp();
        opened_.setShowLivePlotSource([] { return true; });
        view_ = DatasetDB::fromRemoteDataset(serverDataset());
        await(datasets().updateRemoteDsAndSyncToLocalDb(*view_));
        opened_.addNewDataset(opened_.makeOpenedDataset(view_));
    }
    void TearDown() override {
        panel_.reset();
        opened_.removeAllDatasets();
        HomeOnServer::TearDown();
    }
    OpenedDatasetsPanel& panel() {
        OpenedDatasetsPanel::Deps d;
        d.refreshingThrough(datasets());
        d.isConnected = [this] { return connected_; };
        d.addFile = [this, add = d.addFile](FileDBPtr f, QString path) {
            ++addsStarted_;
            return add(std::move(f), std::move(path));
        };
        panel_ = std::make_unique<OpenedDatasetsPanel>(opened_.currentViewDataset()->tabContent()->description(),
                                                       opened_, &list_, d);
        // The timers are driven by hand here.
        panel_->localTimer().stop();
        panel_->remoteTimer().stop();
        return *panel_;
    }
    std::size_t datasetReads() {
        std::size_t n = 0;
        for (const auto& r : server->requests())
            if (r.method == "GET" && r.decodedPath.find("/dataset") != std::string::npos) ++n;
        return n;
    }
    std::size_t storagePuts() {
        std::size_t n = 0;
        for (const auto& r : server->requests())
            if (r.method == "PUT" && r.decodedPath.rfind("/s3/", 0) == 0) ++n;
        return n;
    }
    bool refreshed(OpenedDatasetsPanel& p, bool remote) {
        bool done = false;
        if (remote)
            p.refreshDatasetRemote([&] { done = true; });
        else
            p.refreshDatasetLocal([&] { done = true; });
        return waitUntil([&] { return done; }, 30000);
    }

    OpenedDatasetsNotifier opened_;
    DsListNotifier list_;
    DatasetDBPtr view_;
    bool connected_ = true;
    std::unique_ptr<OpenedDatasetsPanel> panel_;
    // Uploads the panel has started, counted where it starts them.
    int addsStarted_ = 0;
};

TEST_F(PanelOnServer, PollsTheServerOnlyWhileOnScreenAndConnected) {
    auto& p = panel();
    EXPECT_EQ(p.localTimer().interval(), 1000);
    EXPECT_EQ(p.remoteTimer().interval(), 3000);
    server->clearRequests();
    ASSERT_TRUE(refreshed(p, true));
    EXPECT_GE(datasetReads(), 1u);

    connected_ = false;
    server->clearRequests();
    ASSERT_TRUE(refreshed(p, true));
    ASSERT_TRUE(refreshed(p, false));
    EXPECT_EQ(datasetReads(), 0u);

    // Connected again, but another tab is in front.
    connected_ = true;
    auto other = DatasetDB::fromRemoteDataset(serverDataset(uuidN(102)));
    opened_.addNewDataset(opened_.makeOpenedDataset(other));
    ASSERT_FALSE(p.isDatasetViewed());
    server->clearRequests();
    ASSERT_TRUE(refreshed(p, true));
    EXPECT_EQ(datasetReads(), 0u);
}

TEST_F(PanelOnServer, AThreeFileDropUploadsEachAndSelectsTheThird) {
    QStringList paths;
    for (const char* name : {"one.txt", "two.txt", "three.txt"}) {
        const QString path = dir_.path() + "/" + name;
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("dropped ") + name);
        paths << path;
    }
    auto& p = panel();
    const std::size_t putsBefore = storagePuts();
    QSignalSpy finished(&p, &OpenedDatasetsPanel::uploadsFinished);
    ASSERT_TRUE(p.dropFiles(paths));
    // Started a pause apart, on a timer: the first at once, none more from what the call posted.
    EXPECT_EQ(addsStarted_, 1);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(addsStarted_, 1);
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }, 30000));
    EXPECT_EQ(addsStarted_, 3);
    EXPECT_EQ(storagePuts(), putsBefore + 3);
    ASSERT_NE(p.selectedFile().value(), nullptr);
    EXPECT_EQ(p.selectedFile().value()->filename, "three.txt");
    EXPECT_EQ(p.initFileSelected(), p.selectedFile().value());
    // The server's record holds all three.
    QStringList names;
    for (const auto& f : serverDataset().files()) names << QString::fromStdString(f.filename());
    EXPECT_TRUE(names.contains("one.txt") && names.contains("two.txt") && names.contains("three.txt"))
        << names.join(",").toStdString();
}

// Fifty files against a storage that takes its time: the tab's notice counts files and bytes
// as they go; closing the tab stops the drop and the window says how many were sent and how
// many not, which is what the server holds.
TEST_F(PanelOnServer, ADropCountsFilesAndBytesAndAClosedTabSaysWhatWasSent) {
    QStringList paths;
    for (int i = 0; i < 50; ++i) {
        const QString path = dir_.path() + QString("/drop_%1.txt").arg(i, 2, 10, QChar('0'));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(20 * 1024, char('a' + i % 26)));
        paths << path;
    }
    server->addFault({{"method", "PUT"}, {"path_prefix", "/s3/"}, {"action", "delay"}, {"seconds", 0.4}});
    QWidget window;
    window.resize(900, 700);
    auto& p = panel();
    p.setParent(&window);
    p.resize(window.size());
    window.show();
    ASSERT_TRUE(p.dropFiles(paths));
    ASSERT_NE(p.uploadNotice(), nullptr);
    EXPECT_TRUE(p.uploadNotice()->isVisible());
    QStringList seen;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const QString text = p.uploadNotice()->text();
        if (seen.isEmpty() || seen.last() != text) seen << text;
    });
    watch.start(20);
    const QRegularExpression counted(R"(^Uploading (\d+) of 50 files, ([\d.]+) of 1000\.0 kB$)");
    auto filesDone = [&](const QString& text) {
        const auto m = counted.match(text);
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    };
    ASSERT_TRUE(waitUntil([&] { return filesDone(p.uploadNotice()->text()) >= 6; }, 60000))
        << seen.join(" | ").toStdString();
    watch.stop();
    // Every text has the form, and the count only grows, through several steps.
    std::set<int> steps;
    int last = -1;
    for (const QString& text : seen) {
        const int done = filesDone(text);
        ASSERT_GE(done, 0) << text.toStdString();
        EXPECT_GE(done, last) << text.toStdString();
        last = done;
        steps.insert(done);
    }
    EXPECT_GE(steps.size(), 3u) << seen.join(" | ").toStdString();
    EXPECT_TRUE(ui::SnackBarManager::instance().visibleTexts().filter("Uploading").isEmpty());
    // The tab with its notice, for looking at.
    QDir().mkpath(QStringLiteral(VARDELO_BINARY_DIR "/screenshots"));
    EXPECT_TRUE(window.grab().save(QStringLiteral(VARDELO_BINARY_DIR "/screenshots/drop_progress.png")));

    // The tab closes mid-drop.
    panel_.reset();
    EXPECT_TRUE(window.findChildren<QLabel*>("uploadProgress").isEmpty());
    const QRegularExpression stopped(
        R"(^Upload to .+ stopped when its tab was closed: (\d+) of 50 files sent, (\d+) not sent$)");
    QString said;
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const QString& text : ui::SnackBarManager::instance().visibleTexts())
                if (stopped.match(text).hasMatch()) said = text;
            return !said.isEmpty();
        },
        60000));
    EXPECT_TRUE(window.grab().save(QStringLiteral(VARDELO_BINARY_DIR "/screenshots/drop_stopped.png")));
    const auto m = stopped.match(said);
    const int sent = m.captured(1).toInt();
    EXPECT_EQ(sent + m.captured(2).toInt(), 50);
    EXPECT_GE(sent, 6);
    EXPECT_LT(sent, 50);
    // What the window said is what reached the server, and nothing goes out afterwards. Every
    // add the panel started had ended before it said so; a further one would start one pace
    // after the last start: a timer of twice that pace, started now, fires after it would have.
    const std::size_t puts = storagePuts();
    const int started = addsStarted_;
    bool pacedPast = false;
    QTimer::singleShot(2 * OpenedDatasetsPanelModel::kUploadPause, Qt::PreciseTimer, [&pacedPast] { pacedPast = true; });
    ASSERT_TRUE(waitUntil([&] { return pacedPast; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(addsStarted_, started);
    EXPECT_EQ(storagePuts(), puts);
    int secured = 0;
    for (const auto& f : serverDataset().files())
        if (QString::fromStdString(f.filename()).startsWith("drop_") &&
            f.status() == kaplet_client::FileStatus::secured)
            ++secured;
    EXPECT_EQ(secured, sent);
    server->clearFaults();
}

// Twenty files dropped while the storage holds every PUT: from the drop on, all twenty are
// unfinished (the quit question counts those not begun yet) and recorded by their source
// paths. "Quit anyway" keeps every one of them here, the ones not begun included, and only
// then is done; nothing is left for the next start to say.
TEST_F(PanelOnServer, ADropIsCountedWholeAndAQuitKeepsEveryFileOfIt) {
    data_.unconfirmedUploads.useFile(dir_.path() + "/own/unconfirmed_uploads.json");
    QStringList paths;
    for (int i = 0; i < 20; ++i) {
        const QString path = dir_.path() + QString("/queued_%1.txt").arg(i, 2, 10, QChar('0'));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("queued ") + QByteArray::number(i));
        paths << path;
    }
    server->addFault({{"method", "PUT"}, {"path_prefix", "/s3/"}, {"action", "hold"}, {"seconds", 120}});
    auto& p = panel();
    ASSERT_TRUE(p.dropFiles(paths));
    const QString name = QString::fromStdString(view_->name);
    EXPECT_EQ(data_.uploadsInFlight.closeQuestion(), "20 files are still being uploaded to " + name + ". Quit anyway?");
    EXPECT_LE(data_.uploadsInFlight.count(), 1);
    const auto recorded = data_.unconfirmedUploads.entries();
    ASSERT_EQ(recorded.size(), 20u);
    QStringList sources;
    for (const auto& e : recorded) sources << e.sourcePath;
    sources.sort();
    EXPECT_EQ(sources, paths);
    ASSERT_TRUE(waitUntil([&] { return storagePuts() >= 2; }, 30000));
    EXPECT_EQ(data_.uploadsInFlight.unfinishedCount(), 20);

    bool quitDone = false;
    data_.uploadsInFlight.keepAllLocally().onFinished([&](const rest::Future<rest::Unit>&) { quitDone = true; });
    ASSERT_TRUE(waitUntil([&] { return quitDone; }, 60000));
    EXPECT_EQ(data_.uploadsInFlight.queuedCount(), 0);
    int keptHere = 0;
    const auto afterQuit = stored();
    ASSERT_TRUE(afterQuit.has_value());
    for (const auto& f : afterQuit->files)
        if (QString::fromStdString(f.filename).startsWith("queued_") && !f.synchronized &&
            f.status == fenlow::LocalFileStatus::complete)
            ++keptHere;
    EXPECT_EQ(keptHere, 20);
    EXPECT_TRUE(data_.unconfirmedUploads.entries().empty());
    server->clearFaults();
    ASSERT_TRUE(waitUntil([&] { return client_->authHttpClient()->callsInFlight() == 0 && data_.uploadsInFlight.count() == 0; }, 60000));
}

// The log-out button while a drop's files are being sent asks as a quit does, the safe answer
// the default; "Sign out anyway" keeps every unfinished file here and only then signs out.
TEST_F(PanelOnServer, SigningOutDuringADropAsksAndKeepsTheUnfinishedFiles) {
    data_.unconfirmedUploads.useFile(dir_.path() + "/own/unconfirmed_uploads.json");
    HomePageWidget page(services(), homeDeps());
    page.resize(900, 600);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    QStringList paths;
    for (int i = 0; i < 6; ++i) {
        const QString path = dir_.path() + QString("/leaving_%1.txt").arg(i);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("leaving ") + QByteArray::number(i));
        paths << path;
    }
    server->addFault({{"method", "PUT"}, {"path_prefix", "/s3/"}, {"action", "hold"}, {"seconds", 120}});
    auto& p = panel();
    ASSERT_TRUE(p.dropFiles(paths));
    auto question = [&] { return page.findChild<QMessageBox*>("signOutDuringUpload"); };

    // The safe answer is the default: Return keeps the session and the uploads.
    QTest::mouseClick(page.logOutButton(), Qt::LeftButton);
    ASSERT_NE(question(), nullptr);
    EXPECT_EQ(question()->text(), "6 files are still being uploaded to " + QString::fromStdString(view_->name) +
                                      ". Sign out anyway?");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(question()));
    QTest::keyClick(question(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return question() == nullptr; }, 30000));
    EXPECT_TRUE(client_->tokens().accessToken.has_value());
    EXPECT_TRUE(navigator_.routes.isEmpty());

    // Sign out anyway: the files are kept first, then the session ends.
    int keptAtSignOut = -1;
    struct Registered {
        SessionObservers::ObserverId id;
        ~Registered() { testProgram().observers().remove(id); }
    } observer{testProgram().observers().addSignedOut([&] {
        keptAtSignOut = 0;
        const auto atSignOut = stored();
        if (!atSignOut) return;
        for (const auto& f : atSignOut->files)
            if (QString::fromStdString(f.filename).startsWith("leaving_") && !f.synchronized &&
                f.status == fenlow::LocalFileStatus::complete)
                ++keptAtSignOut;
    })};
    QTest::mouseClick(page.logOutButton(), Qt::LeftButton);
    ASSERT_NE(question(), nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(question()));
    QTest::mouseClick(question()->findChild<QPushButton*>("signOutAnyway"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return navigator_.routes == QStringList{"/login"}; }, 60000));
    EXPECT_EQ(keptAtSignOut, 6);
    EXPECT_FALSE(client_->tokens().accessToken.has_value());
    EXPECT_TRUE(data_.unconfirmedUploads.entries().empty());
    server->clearFaults();
    ASSERT_TRUE(waitUntil([&] { return data_.uploadsInFlight.count() == 0; }, 60000));
}

// A tab that closes after the last upload of its drop ended, while the panel still refreshes,
// stopped nothing: the window says the drop's ordinary result, never that the close stopped it.
TEST_F(PanelOnServer, ATabClosedAfterItsDropEndedSaysTheResult) {
    struct Case {
        const char* what;
        std::vector<ordered_json> faults;
        QString result;
    };
    const ordered_json slowRefresh = {
        {"method", "GET"}, {"path_prefix", "/api/v2/dataset"}, {"action", "delay"}, {"seconds", 3.0}};
    const Case cases[] = {
        {"uploaded", {slowRefresh}, "Uploaded"},
        {"refused",
         {{{"method", "POST"}, {"path_prefix", "/api/v2/file/"}, {"action", "status"}, {"status", 500}}, slowRefresh},
         "2 files kept on this computer; not on the server yet"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server->clearFaults();
        for (const auto& fault : c.faults) server->addFault(fault);
        ui::SnackBarManager::instance().dismissAll();
        QStringList paths;
        for (int i = 0; i < 2; ++i) {
            paths << dir_.path() + QString("/closed_%1.txt").arg(n++);
            QFile f(paths.last());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("one line\n");
        }
        QWidget window;
        window.resize(900, 700);
        auto& p = panel();
        p.setParent(&window);
        window.show();
        QSignalSpy finished(&p, &OpenedDatasetsPanel::uploadsFinished);
        ASSERT_TRUE(p.dropFiles(paths));
        ASSERT_TRUE(waitUntil([&] { return p.uploadNotice()->text().startsWith("Uploading 2 of 2 files"); }, 60000))
            << p.uploadNotice()->text().toStdString();
        ASSERT_EQ(finished.count(), 0);
        panel_.reset();
        ASSERT_TRUE(waitUntil([&] { return ui::SnackBarManager::instance().visibleTexts().contains(c.result); }, 60000))
            << ui::SnackBarManager::instance().visibleTexts().join(" | ").toStdString();
        EXPECT_TRUE(ui::SnackBarManager::instance().visibleTexts().filter("stopped when its tab was closed").isEmpty());
        ui::SnackBarManager::instance().dismissAll();
    }
    server->clearFaults();
}

TEST_F(PanelOnServer, ADropOnAPanelBehindTheLiveTabIsIgnored) {
    auto& p = panel();
    opened_.selectLiveTab();
    ASSERT_FALSE(p.isShownInTabArea());
    const QString path = dir_.path() + "/ignored.txt";
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("never sent");
    f.close();
    server->clearRequests();
    EXPECT_FALSE(p.dropFiles({path}));
    // An accepted drop starts its first add at once: none started.
    EXPECT_EQ(addsStarted_, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(storagePuts(), 0u);
    for (const auto& r : server->requests()) EXPECT_NE(r.method, "POST") << r.decodedPath;
}

}  // namespace
