// The home page's pages by role, the "More" menu, the navigation tour's start rule, the tab
// strip's rules and the opened dataset panel, offscreen.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QSet>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QUuid>
#include <QWindow>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QUrl>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QTextLayout>

#include "kaplet_client/records/serializers.hpp"
#include "settings/globals.h"
#include "models/query_selection.h"

#include "models/ds_list_notifier.h"
#include "models/opened_datasets.h"
#include "screens/home/browser_app.h"
#include "screens/home/home_page.h"
#include "screens/home/vardelo_pages.h"
#include "ui_common/icons.h"
#include "screens/home/title_bar.h"
#include "screens/main_window.h"
#include "screens/router.h"
#include "platform/window_service.h"
#include "platform/file_opener.h"
#include "settings/globals.h"
#include "ui_common/snack_bar.h"
#include <QVBoxLayout>
#include <memory>
#include "screens/opened_dataset/opened_datasets_panel.h"
#include "screens/tabs/multi_tab.h"
#include "services/onboarding/sync_tour.h"
#include "services/onboarding/tour_overlay.h"
#include "settings/settings_manager.h"
#include "settings/theme_notifier.h"
#include "services/frame_services.h"
#include "prefs_store/storage_service.h"
#include "session/session_hooks.h"
#include "startup/session_wiring.h"
#include <QAbstractButton>
#include "test_support.h"
#include "timer_waits.h"
#include "ui_common/elided_label.h"
#include "ui_common/plain_text.h"
#include "gateway/dataset_refresh.h"
#include "startup/session_wiring.h"
#include "startup/shell_objects.h"
#include <nlohmann/json.hpp>
#include <QFile>
#include <QTextDocument>
#include <QToolTip>
#include <QHelpEvent>
#include "test_program.h"
#include "panel_cases.h"

namespace vardelo {
namespace {

using kaplet_client::Role;

// Drives the home page, the tab strip, the opened dataset panel and the browser page as live
// widgets and reads the outcome back through their accessors. Fixtures feed them in-memory
// answers: user records from futures that are already complete, labels in place of dataset panels,
// callbacks that record what they were given. The tour overlay, the preference storage, the scope
// selection and several notifiers belong to the whole process, so tests clear what they touch and
// put changed values back. A menu holds up the press that opens it, so a single-shot timer is
// started before the press, works the menu while it is open and closes it.
QStringList labels(const std::vector<Page>& pages) {
    QStringList out;
    for (const auto& p : pages) out << p.label;
    return out;
}

// The comparison is by order as well as content, because tests further down pick pages by index:
// "Logs" is 4 for a superuser, "Sync Agent" is 1 for a user. A missing role gives the same three
// pages as Role::user, so a page added for plain users must suit that state too.
TEST(HomePages, ByRole) {
    struct Case {
        std::optional<Role> role;
        QStringList pages;
    };
    const Case cases[] = {
        {Role::superuser, {"Vardelo", "Scope management", "Schema Management", "Users & Groups", "Logs", "Sync Agent", "Your account"}},
        {Role::admin, {"Vardelo", "Scope management", "Schema Management", "Users & Groups", "Sync Agent", "Your account"}},
        {Role::scopeAdmin, {"Vardelo", "Scope management", "Schema Management", "Groups Management", "Sync Agent", "Your account"}},
        {Role::user, {"Vardelo", "Sync Agent", "Your account"}},
        {std::nullopt, {"Vardelo", "Sync Agent", "Your account"}},
    };
    for (const auto& c : cases) EXPECT_EQ(labels(pagesForRole(c.role)), c.pages);
}

// Having a token adds two entries to the four others: "Report" goes in third place and "Settings"
// at the end, while the rest keep their order. The logs folder test finds its row by the text
// "Open logs folder", so a new wording has to be changed there as well.
TEST(HomeMoreMenu, EntriesWithAndWithoutToken) {
    auto texts = [](bool token) {
        QStringList out;
        for (const auto& e : moreMenuEntries(token)) out << e.text;
        return out;
    };
    EXPECT_EQ(texts(false), QStringList({"About", "Updates", "Open logs folder", "Change server"}));
    EXPECT_EQ(texts(true), QStringList({"About", "Updates", "Report", "Open logs folder", "Change server", "Settings"}));
}

// Supplies the page model's dependencies from plain fields, so that a test can change the token or
// the next role between two refreshes and count the requests made. The callbacks hold a pointer to
// the fixture; the pages are locals of the test bodies and so are gone before it.
class HomePageTest : public ::testing::Test {
protected:
    // The tour overlay is shared by the whole process. Dropping the navigation tour here keeps one
    // that an earlier page started from being pending or shown when the next test begins.
    // ensureApp() goes first because widgets need a QApplication.
    void SetUp() override {
        testing::ensureApp();
        testProgram().services().tour.unregisterTour(onboarding::SyncTour::navTourName);
    }
    // The held role is copied into its callback and stays the same for the life of the page,
    // whereas token_ and nextRole_ are read through the fixture at each call. A test may therefore
    // change those two after the page is built.
    HomePageModel::Deps deps(std::optional<Role> held) {
        HomePageModel::Deps d;
        d.heldRole = [held] { return held; };
        d.hasAccessToken = [this] { return token_; };
        // Answers with a future that is already complete, so the new role is in place when
        // _updateUserData() returns and the tests can check it on the next line without waiting.
        d.fetchUser = [this] {
            ++fetches_;
            // Just two answers exist: Role::user gives a user record, and anything else, an unset
            // nextRole_ included, gives an admin. A test that needs another role from the refresh
            // has to add its record here.
            const char* text = nextRole_ == Role::user
                                   ? R"({"firstname":"A","lastname":"B","role":"user","sub":"s","is_enabled":true,)"
                                     R"("created":"2024-01-02T00:00:00Z","modified":"2024-01-02T00:00:00Z"})"
                                   : R"({"firstname":"A","lastname":"B","role":"admin","sub":"s","is_enabled":true,)"
                                     R"("created":"2024-01-02T00:00:00Z","modified":"2024-01-02T00:00:00Z"})";
            auto user = kaplet_client::standardSerializers().fromJsonText<kaplet_client::UserReadV3>(text);
            return rest::Future<kaplet_client::UserReadV3>::ready(user);
        };
        return d;
    }
    bool token_ = true;
    int fetches_ = 0;
    // The role the next fetch reports, as opposed to the role already held that deps() is given.
    // Setting it changes nothing until _updateUserData() runs.
    std::optional<Role> nextRole_;
};

// Every title-bar page's icon is a glyph its font has: a missing one draws as an empty box.
TEST(HomePages, EveryPageIconIsAGlyphOfItsFont) {
    testing::ensureApp();
    using vardelo::ui::IconSet;
    // Both fonts must be loaded before glyphs are looked up: Qt quietly substitutes another family
    // for a missing one, and the checks below would then examine the wrong font.
    ASSERT_TRUE(vardelo::ui::iconFontAvailable(IconSet::MaterialIcons));
    ASSERT_TRUE(vardelo::ui::iconFontAvailable(IconSet::MaterialSymbols));
    const QFontMetrics symbols(vardelo::ui::iconFont(IconSet::MaterialSymbols, 18));
    const QFont named = vardelo::ui::iconFont(IconSet::MaterialIcons, 18);
    for (const PageId id : {PageId::browser, PageId::scopeMgmt, PageId::schemaMgmt, PageId::usersAndGroupsMgmt,
                            PageId::GroupsMgmt, PageId::logs, PageId::syncAgent, PageId::userMe}) {
        const Page& page = VardeloPages::byId(id);
        // A page names its icon in one of two ways. Without a materialName it is a single code
        // point of the symbols font, which can be looked up directly; with one it needs the layout
        // below.
        if (page.materialName.isEmpty()) {
            EXPECT_TRUE(symbols.inFontUcs4(page.symbolCodePoint)) << page.label.toStdString();
            continue;
        }
        // A name is a ligature: laid out in the font it becomes one glyph, not its letters.
        QTextLayout layout(page.materialName, named);
        // glyphRuns() reports glyphs for lines that have been laid out, and lines can be created
        // just between beginLayout() and endLayout(). Without a line the list would stay empty and
        // the count below would be 0.
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        QList<quint32> glyphs;
        // Glyphs are gathered from every run, because text that falls back to a second font is
        // split into several runs; looking at the first alone could hide leftover letters.
        for (const QGlyphRun& run : layout.glyphRuns()) glyphs += run.glyphIndexes();
        EXPECT_EQ(glyphs.size(), 1) << page.label.toStdString();
        // Index 0 is the font's glyph for a missing character. One such box would satisfy the
        // count of 1 above, so it has to be ruled out separately.
        EXPECT_FALSE(glyphs.contains(0u)) << page.label.toStdString();
    }
}

// The selected index 4 is valid among the superuser's seven pages but not among the user's three,
// so the selection falls back to 0. Keeping the old index would point past the end of the new
// list.
TEST_F(HomePageTest, RoleChangeRebuildsPagesAndAShorterListSelectsTheFirst) {
    HomePageWidget page(testProgram().services(), deps(Role::superuser));
    auto* selector = page.pageSelector();
    ASSERT_EQ(selector->pageButtons().size(), 7);
    selector->selectIndex(4);  // "Logs"
    EXPECT_EQ(selector->pages()[4].label, "Logs");
    nextRole_ = Role::user;
    page.model()._updateUserData();
    EXPECT_EQ(fetches_, 1);
    EXPECT_EQ(labels(selector->pages()), QStringList({"Vardelo", "Sync Agent", "Your account"}));
    EXPECT_EQ(selector->selectedIndex(), 0);
    EXPECT_EQ(selector->pageButtons().size(), 3);
    EXPECT_EQ(selector->pageButtons()[1]->toolTip(), "Sync Agent");
    // The timer's period is checked as a number, 15000 ms, and not waited for: the tests call
    // _updateUserData() themselves to stand for a tick.
    EXPECT_EQ(page.refreshTimer().interval(), 15000);
}

// The server state is read afresh at each refresh, through a reference to the local flag. While it
// is true the fetch must not even be made: nextRole_ is already admin, so a request slipping
// through would show both in the count and in the role. Once it is false the same model recovers
// on its next refresh without being rebuilt.
TEST_F(HomePageTest, WhileTheSessionWaitsForItsServerTheRefreshAsksNothing) {
    bool away = true;
    HomePageModel::Deps d = deps(Role::user);
    d.serverAway = [&away] { return away; };
    HomePageModel model(testProgram().services().session, d);
    nextRole_ = Role::admin;
    model._updateUserData();
    EXPECT_EQ(fetches_, 0);
    EXPECT_EQ(model.role(), Role::user);
    away = false;
    model._updateUserData();
    EXPECT_EQ(fetches_, 1);
    EXPECT_EQ(model.role(), Role::admin);
}

TEST_F(HomePageTest, TheUserRefreshWithTheSameRoleKeepsTheBarAndItsOpenMoreMenu) {
    HomePageWidget page(testProgram().services(), deps(Role::admin));
    page.resize(1200, 700);
    page.show();
    auto* selector = page.pageSelector();
    // Guarded pointers, because a rebuild would delete the bar and its menu while this test still
    // refers to them. They turn null instead of dangling, and the checks in the timer's callback
    // test for that.
    QPointer<QWidget> bar = selector->titleBar();
    auto* more = bar->findChild<QToolButton*>("moreButton");
    ASSERT_NE(more, nullptr);
    QPointer<QMenu> menu = more->menu();
    bool openBefore = false, openAfter = false;
    QWidget* barAfter = nullptr;
    QList<QToolButton*> buttonsBefore = selector->pageButtons();
    // While the menu is open (the press below returns only when it closes): the 15 s tick.
    QTimer tick;
    tick.setSingleShot(true);
    QObject::connect(&tick, &QTimer::timeout, &page, [&] {
        openBefore = menu && menu->isVisible();
        nextRole_ = Role::admin;
        page.model()._updateUserData();
        // Gives whatever the refresh posted a chance to run before the menu is looked at again; a
        // closing or rebuild that is merely queued would otherwise go unnoticed.
        QCoreApplication::processEvents();
        openAfter = menu && menu->isVisible();
        barAfter = selector->titleBar();
        // The press further down is still waiting inside the open menu. Closing it here is what
        // lets that press return and the test go on.
        if (menu) menu->close();
    });
    // Started before the click, since nothing after the click runs while the menu is open. The 150
    // ms leave the menu time to appear.
    tick.start(150);
    QTest::mouseClick(more, Qt::LeftButton);
    // Matters when the menu did not open and the click returned at once: the callback still has to
    // run before the flags it sets are read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tick.isActive(); }, 30000));
    EXPECT_EQ(fetches_, 1);
    EXPECT_TRUE(openBefore);
    EXPECT_TRUE(openAfter);
    EXPECT_EQ(barAfter, bar.data());
    // Compares the button objects, not their count or texts, so a bar refilled with equal looking
    // icons would fail as well.
    EXPECT_EQ(selector->pageButtons(), buttonsBefore);
    // A click on a page icon moves the mark, in the same bar.
    QTest::mouseClick(selector->pageButtons()[1], Qt::LeftButton);
    EXPECT_EQ(selector->selectedIndex(), 1);
    EXPECT_EQ(selector->titleBar(), bar.data());
    // A changed role: a new bar with the icons of the new pages.
    nextRole_ = Role::user;
    page.model()._updateUserData();
    // The guarded pointer makes this hold in both cases: if the old bar is still alive the
    // addresses differ, and if it was deleted the pointer is null, even should the new bar occupy
    // the same memory.
    EXPECT_NE(selector->titleBar(), bar.data());
    ASSERT_EQ(selector->pageButtons().size(), 3);
    EXPECT_EQ(selector->pageButtons()[1]->toolTip(), "Sync Agent");
}

TEST_F(HomePageTest, TabReachesEveryTitleBarButtonAndTheMoreMenuMarksItsRow) {
    HomePageWidget page(testProgram().services(), deps(Role::user));
    page.resize(1200, 700);
    page.show();
    // Keyboard focus belongs to the active window, so without activation focusWidget() would stay
    // null and the Tab presses would lead nowhere.
    QApplication::setActiveWindow(&page);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
    auto* bar = page.pageSelector()->titleBar();
    QList<QAbstractButton*> buttons = bar->findChildren<QAbstractButton*>();
    // Guards the loops that follow: with an empty list of buttons they would pass without having
    // checked anything.
    ASSERT_GE(buttons.size(), 6);
    // Tab goes round the whole window and meets every button of the bar.
    QSet<QWidget*> reached;
    // Bounded, because a hidden button in the list cannot be reached and the set would then stay
    // short of the full count. In that case all 200 presses are made and the loop below leaves the
    // hidden ones out.
    for (int i = 0; i < 200 && reached.size() < buttons.size(); ++i) {
        // Before the first Tab no widget may have the focus, so the key then goes to the page
        // itself.
        QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : &page;
        QTest::keyClick(focus, Qt::Key_Tab);
        if (auto* b = qobject_cast<QAbstractButton*>(QApplication::focusWidget()); b && buttons.contains(b)) reached.insert(b);
    }
    for (auto* b : buttons) {
        if (b->isVisible()) {
            EXPECT_TRUE(reached.contains(b)) << b->objectName().toStdString();
        }
    }
    // A click leaves the focus where it was.
    for (auto* b : buttons) EXPECT_EQ(b->focusPolicy(), Qt::TabFocus) << b->objectName().toStdString();
    auto* more = bar->findChild<QToolButton*>("moreButton");
    ASSERT_NE(more, nullptr);
    for (int i = 0; i < 200 && !more->hasFocus(); ++i)
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &page, Qt::Key_Tab);
    ASSERT_TRUE(more->hasFocus());
    QPointer<QMenu> menu = more->menu();
    bool open = false, marked = false, othersPlain = true;
    QTimer act;
    act.setSingleShot(true);
    QObject::connect(&act, &QTimer::timeout, &page, [&] {
        open = menu && menu->isVisible();
        // A menu that did not open needs no closing, and open stays false, so the test fails on
        // its own check below.
        if (!open) return;
        QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Down);
        const QList<QAction*> actions = menu->actions();
        // The first Down marks row 0 and the second row 1. A menu that opened with a row already
        // marked would end one further down and fail here.
        marked = actions.size() > 2 && menu->activeAction() == actions[1];
        const QImage image = menu->grab().toImage();
        const QColor highlight = menu->palette().color(QPalette::Highlight);
        // Reads one pixel 6 from the menu's left edge at half the row's height, and compares it
        // with the palette's highlight. This proves that the mark is painted, which activeAction()
        // alone does not tell.
        const auto at = [&](QAction* a) { return image.pixelColor(6, menu->actionGeometry(a).center().y()).rgb(); };
        marked = marked && at(actions[1]) == highlight.rgb();
        othersPlain = at(actions[0]) != highlight.rgb() && at(actions[2]) != highlight.rgb();
        // Closes the menu, so that the Space press that opened it can return.
        QTest::keyClick(menu, Qt::Key_Escape);
    });
    act.start(150);
    // Space opens the menu from the keyboard; it returns when the menu closes.
    QTest::keyClick(more, Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !act.isActive(); }, 30000));
    EXPECT_TRUE(open);
    EXPECT_TRUE(marked);
    EXPECT_TRUE(othersPlain);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !menu || !menu->isVisible(); }, 30000));
}

// Enter on a focused page icon of the title bar opens its page, as Space does; before, only
// Space did and a keyboard user could not reach the sync page or the account page by Enter.
TEST_F(HomePageTest, EnterOnAFocusedPageIconInTheWindowOpensItsPage) {
    // Declared before the window that is built with it, so it is destroyed after the window.
    platform::WindowService service;
    HomePageWidget* page = nullptr;
    // The window makes its own home page through this builder. The assignment inside the lambda
    // hands the test a pointer to it, and it is checked for null further down before use.
    MainWindow window(service, testProgram().services(), RouteTable{}, [&](Navigator*) { return page = new HomePageWidget(testProgram().services(), deps(Role::user)); });
    window.resize(1024, 700);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ASSERT_NE(page, nullptr);
    auto* selector = page->pageSelector();
    ASSERT_EQ(selector->pageButtons().size(), 3);
    struct Case {
        int button;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int selected;
    };
    // The cases run in order in one window and each starts from the selection the one before left.
    // Space goes back to 0 just before the last case on purpose: Ctrl+Return on button 1 has to
    // leave 0 selected, which would prove nothing if 1 were selected already.
    const Case cases[] = {
        {1, Qt::Key_Return, Qt::NoModifier, 1},  // Sync Agent
        {2, Qt::Key_Enter, Qt::KeypadModifier, 2},  // Your account, the keypad's Enter
        {0, Qt::Key_Space, Qt::NoModifier, 0},
        {1, Qt::Key_Return, Qt::ControlModifier, 0},  // with a modifier: not a press
    };
    for (const auto& c : cases) {
        QToolButton* button = selector->pageButtons()[c.button];
        button->setFocus(Qt::TabFocusReason);
        // The window's focus may move a little later than setFocus() returns, and a key sent
        // before that would not test a focused icon.
        ASSERT_TRUE(QTest::qWaitFor([&] { return button->hasFocus(); }, 30000)) << c.button;
        QTest::keyClick(button, c.key, c.modifiers);
        EXPECT_EQ(selector->selectedIndex(), c.selected) << c.button << " " << c.key;
    }
}

// Covers the path from a menu row to the notice the user reads when no opener is found. The first
// callback of the opener records each program it is asked to run, the second is asked where a
// program is and answers with an empty path, so the list of runs must still be empty at the end.
TEST_F(HomePageTest, OpenLogsFolderFromTheMoreMenuSaysWhenNoProgramCanOpenIt) {
    // Neither xdg-open nor gio is installed.
    QStringList runs;
    platform::DesktopFileOpener opener(
        [&](const QString& program, const QStringList&) {
            runs << program;
            return rest::Future<ProgramResult>::ready({});
        },
        [](const QString&) { return QString(); });
    // The process-wide opener now refers to a local object, which is why it is set back to null
    // before this test returns.
    platform::setFileOpener(&opener);
    // Notices are kept by one manager for the whole process. Clearing them first means the text
    // found below was put up by this test.
    ui::SnackBarManager::instance().dismissAll();
    HomePageWidget page(testProgram().services(), deps(Role::user));
    page.resize(1200, 700);
    page.show();
    auto* more = page.pageSelector()->titleBar()->findChild<QToolButton*>("moreButton");
    ASSERT_NE(more, nullptr);
    QPointer<QMenu> menu = more->menu();
    bool chosen = false;
    QTimer act;
    act.setSingleShot(true);
    QObject::connect(&act, &QTimer::timeout, &page, [&] {
        if (!menu || !menu->isVisible()) return;
        // Walks down until the row has the wanted text instead of relying on its position. With a
        // token the order is About, Updates, Report, Open logs folder, so the fourth press finds
        // it; after ten the search gives up.
        for (int i = 0; i < 10 && !chosen; ++i) {
            QTest::keyClick(menu, Qt::Key_Down);
            chosen = menu->activeAction() && menu->activeAction()->text() == "Open logs folder";
        }
        // Both keys close the menu, so the click that opened it returns whether or not the row was
        // found.
        QTest::keyClick(menu, chosen ? Qt::Key_Return : Qt::Key_Escape);
    });
    act.start(150);
    QTest::mouseClick(more, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !act.isActive(); }, 30000));
    ASSERT_TRUE(chosen);
    const QString notice = "No default app available to open this file " + loggingDirectory();
    EXPECT_TRUE(QTest::qWaitFor([&] { return ui::SnackBarManager::instance().visibleTexts().contains(notice); }, 30000))
        << ui::SnackBarManager::instance().visibleTexts().join(" | ").toStdString();
    EXPECT_TRUE(runs.isEmpty());
    platform::setFileOpener(nullptr);
    ui::SnackBarManager::instance().dismissAll();
}

// The missing token stops the refresh before any request, and the pages stay those of the role
// held at the start, six for an admin. An empty answer must not be mistaken for a lost role.
TEST_F(HomePageTest, WithoutATokenTheTickAsksNothing) {
    token_ = false;
    HomePageWidget page(testProgram().services(), deps(Role::admin));
    page.model()._updateUserData();
    EXPECT_EQ(fetches_, 0);
    EXPECT_EQ(page.pageSelector()->pages().size(), 6u);
}

TEST_F(HomePageTest, PageViewsSurviveSwitchesAndTheSelectedIconIsMarked) {
    HomePageWidget page(testProgram().services(), deps(Role::user));
    auto* selector = page.pageSelector();
    // The first page's widget is remembered to show that a switch hides a page instead of
    // destroying it. Whatever the user left in that page is still there on coming back.
    QWidget* first = selector->currentPageView();
    selector->selectIndex(2);
    EXPECT_NE(selector->currentPageView(), first);
    selector->selectIndex(0);
    EXPECT_EQ(selector->currentPageView(), first);
    // The log-out action follows the page icons in the bar.
    auto* bar = static_cast<WindowTopBar*>(selector->titleBar());
    // The log-out button has to stay last when page icons are added, so it is compared with the
    // last action and not with a fixed index.
    EXPECT_EQ(bar->actions().last(), page.logOutButton());
    EXPECT_EQ(page.logOutButton()->toolTip(), "Log out");
}

TEST_F(HomePageTest, SyncIconTellsTheLauncherOtherIconsDoNot) {
    HomePageWidget page(testProgram().services(), deps(Role::user));
    int opened = 0;
    // Its address, not its value, tells the launcher who published. The same address must be given
    // to clear() below.
    int owner = 0;
    onboarding::SyncPageTourLauncher::publish(testProgram().services().tour, &owner, [&] { ++opened; });
    // For Role::user button 2 is "Your account" and button 1 "Sync Agent". The wrong icon is
    // clicked first, so that the launcher's count is still 0 when it is checked.
    page.pageSelector()->pageButtons()[2]->click();
    // The launcher is told from a zero-time single shot of the click: one made now runs after it.
    ASSERT_TRUE(vardelo::testing::waitPastZeroTimers());
    EXPECT_EQ(opened, 0);
    page.pageSelector()->pageButtons()[1]->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened == 1; }, 30000));
    // The published callback refers to the local counter and the overlay outlives this test, so
    // the callback has to be withdrawn before the counter goes.
    onboarding::SyncPageTourLauncher::clear(testProgram().services().tour, &owner);
}

TEST_F(HomePageTest, NavTourStartsOnlyWhenItsVersionIsNewer) {
    // No user record: the seen version reads as none.
    HomePageWidget page(testProgram().services(), deps(Role::user));
    page.resize(1200, 700);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    auto& overlay = testProgram().services().tour;
    // The tour passes through two states after the page shows: first pending, then its step shown.
    // The check between the two waits makes sure that it does not jump straight onto a window that
    // has just appeared.
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlay.isPending(onboarding::SyncTour::navTourName); }, 30000));
    EXPECT_FALSE(overlay.isStepShown(onboarding::SyncTour::navTourName));
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlay.isStepShown(onboarding::SyncTour::navTourName); }, 30000));
    EXPECT_EQ(overlay.card(onboarding::SyncTour::navTourName)->titleLabel()->text(), "New: Sync Agent");
    // A click on the highlighted icon opens the sync page.
    overlay.clickTarget(onboarding::SyncTour::navTourName);
    // Selecting page 1 is the effect of the icon's own click, so the overlay has to pass the press
    // on to its target and not just end the step.
    EXPECT_EQ(page.pageSelector()->selectedIndex(), 1);
}

// While the first tour shows, the window's own title bar takes its presses: its close button
// (without a window manager the only close) hears a click sent to the window where it is,
// while a press beside the bar's target on the page below still meets the shade, and a
// press on the target, in the bar, still counts as the step's.
TEST_F(HomePageTest, TheNavTourLeavesTheWindowsTitleBarUsable) {
    HomePageWidget page(testProgram().services(), deps(Role::user));
    page.resize(1200, 700);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    auto& overlay = testProgram().services().tour;
    const QString tour = onboarding::SyncTour::navTourName;
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlay.isStepShown(tour); }, 30000));
    auto* captions = page.findChild<platform::WindowCaptionButtons*>();
    ASSERT_NE(captions, nullptr);
    QToolButton* close = captions->closeButton();
    ASSERT_TRUE(close->isVisible());
    QWindow* window = page.windowHandle();
    // Disconnected from the window service: the click is heard, nothing closes.
    QObject::disconnect(close, &QToolButton::clicked, nullptr, nullptr);
    int closes = 0;
    QObject::connect(close, &QToolButton::clicked, [&] { ++closes; });
    // Sent to the QWindow and not to the button: Qt then chooses the receiving widget by position,
    // as for a real press. A click sent straight to the button would reach it even with the shade
    // lying on top.
    QTest::mouseClick(window, Qt::LeftButton, {}, close->mapTo(&page, close->rect().center()));
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(overlay.isStepShown(tour));
    // Below the bar the shade still holds the page.
    EXPECT_EQ(page.childAt(QPoint(page.width() / 2, page.height() / 2)), overlay.dimmer(tour));
    // The bar is shaded all the same, around the target: a spot of its free stretch is darker
    // than once the tour is over.
    const QPoint spot(page.width() / 3, 3);
    // The grabbed picture is in device pixels while the spot is in widget coordinates, hence the
    // multiplication: at a ratio of 2, x = 400 is read at pixel 800.
    const auto lightnessAt = [&] {
        const QImage shot = page.grab().toImage();
        return shot.pixelColor(spot * shot.devicePixelRatio()).lightness();
    };
    // Has to be taken now, because the click that follows ends the tour and takes the shade away.
    const int shaded = lightnessAt();
    // The target, on the bar, is the step's: its click opens the sync page and ends the tour.
    QWidget* target = page.pageSelector()->pageButtons()[1];
    QTest::mouseClick(window, Qt::LeftButton, {}, target->mapTo(&page, target->rect().center()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !overlay.isStepShown(tour); }, 30000));
    EXPECT_EQ(page.pageSelector()->selectedIndex(), 1);
    // Asks for a clear difference on the 0 to 255 scale and not just any: a shaded value of 60
    // needs more than 100 afterwards.
    EXPECT_LT(shaded + 40, lightnessAt());
}

// The process-wide preference store opens once, in a folder that lasts as long as the process.
QString preferenceStoreDir() {
    // Static, so the first caller creates the folder and later ones get the same path, whichever
    // test runs first. A folder owned by one test would be removed while the store still had it
    // open.
    static QTemporaryDir dir;
    return dir.path();
}

// Each case stores a seen version, builds a fresh page and asks it directly whether the tour would
// start. A user is loaded first so that the version has preferences to be stored in, and those are
// cleared before and after so that nothing carries over.
TEST_F(HomePageTest, NavTourStartRuleFollowsTheUsersSeenVersion) {
    testProgram().services().storage.initialize(preferenceStoreDir());
    testProgram().services().storage.clearCurrentUserPrefs();
    testProgram().services().storage.loadUserPrefs(QStringLiteral("srv::nav-tour"));
    struct Case {
        std::optional<QString> seen;
        bool starts;
    };
    // The tour starts for versions that count as older than 2.0.0 and for none stored; 2.0.0
    // itself and anything later do not start it. The two-part "2.0" still starts it, so it is not
    // treated as equal to "2.0.0".
    const Case cases[] = {{std::nullopt, true}, {"1.9.9", true}, {"2.0", true}, {"2.0.0", false}, {"2.1.0", false}};
    for (const auto& c : cases) {
        SettingsManager::setSyncPageDiscoverySeenVersion(c.seen);
        HomePageWidget page(testProgram().services(), deps(Role::user));
        page.resize(1000, 600);
        page.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
        // Showing the page can start the tour by itself. Dropping it here makes the next line's
        // result that of the explicit call, not of a tour already under way.
        testProgram().services().tour.unregisterTour(onboarding::SyncTour::navTourName);
        EXPECT_EQ(page.pageSelector()->tryStartTour(), c.starts) << c.seen.value_or("none").toStdString();
        testProgram().services().tour.unregisterTour(onboarding::SyncTour::navTourName);
    }
    testProgram().services().storage.clearCurrentUserPrefs();
}

TEST_F(HomePageTest, NavTourNotStartedWithoutTheSyncPageOrWhileHidden) {
    // This page is built but show() is not called, so there are no icons on screen for a tour to
    // point at and the start must be refused.
    HomePageWidget hidden(testProgram().services(), deps(Role::user));
    EXPECT_FALSE(hidden.pageSelector()->tryStartTour());
}

// ---- tab strip ----

DatasetDBPtr dataset(const std::string& uuid, const std::string& name) {
    // Sets no more than the uuid and the name. Tests that depend on files or on a local state fill
    // these in on the returned record.
    auto d = std::make_shared<DatasetDB>();
    d->uuid = uuid;
    d->name = name;
    return d;
}

// A strip over a real notifier, with plain labels as its pages, so the rules of the tabs are
// tested without building dataset panels. The strip refers to the notifier and the list; it is
// declared after them and is therefore destroyed first.
class TabStripTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::ensureApp();
        // Reads the field at each call, so a test can switch the preference in the middle by
        // assigning showLive_.
        opened_.setShowLivePlotSource([this] { return showLive_; });
        // Each page is a label holding the dataset's full name, which lets a test tell which page
        // is shown by its text. Plain text format keeps a name with markup from being interpreted
        // by the label itself.
        strip_ = std::make_unique<MultiTab>(opened_, &list_, [](const PanelDescription& d, QWidget* parent) {
            auto* w = new QLabel(QString::fromStdString(d.dataset->name), parent);
            w->setTextFormat(Qt::PlainText);
            w->setProperty("panelKey", QVariant::fromValue<qulonglong>(d.key));
            return w;
        }, testProgram().services().localDb, testProgram().selection());
        // Without its timer the strip looks for a live dataset just when a test calls
        // updateLiveDataset(), so no pass can change the selection halfway through a test.
        strip_->liveTimer().stop();
    }
    // Opens u0 up to u(n-1) and leaves the last of them current. The uuids are the same at every
    // call, and one that is already open gets no second tab, so a repeated call fills up the
    // missing ones.
    void open(int n) {
        for (int i = 0; i < n; ++i) {
            QString index = QString::number(i);
            opened_.addNewDataset(opened_.makeOpenedDataset(
                dataset(QStringLiteral("u%1").arg(index).toStdString(), QStringLiteral("Run %1").arg(index).toStdString())));
        }
    }
    // Indexes the opened datasets alone; the live tab is not counted. The index is not checked, so
    // the caller must have opened enough tabs.
    OpenedDatasetPtr tab(int i) { return opened_.openedDatasets()[static_cast<std::size_t>(i)]; }
    // Gives -1 when no dataset is current, as after the last tab has been closed.
    int current() { return strip_->_getTabIndex(opened_.currentViewDataset()); }

    bool showLive_ = true;
    OpenedDatasetsNotifier opened_;
    DsListNotifier list_;
    std::unique_ptr<MultiTab> strip_;
};

// The estimate depends on the first line of the name: "Run 42" is 112 wide with or without a
// second line. It is held between 100 and the given maximum, and the lower bound wins when the two
// conflict, so a maximum of 50 still gives 100.
TEST(TabStripRules, WidthEstimate) {
    EXPECT_EQ(MultiTab::_calculateTabWidth("a", 300), 100);
    EXPECT_EQ(MultiTab::_calculateTabWidth("Run 42", 300), 112);
    EXPECT_EQ(MultiTab::_calculateTabWidth(QString(40, u'x'), 300), 300);
    EXPECT_EQ(MultiTab::_calculateTabWidth(QString(40, u'x'), 150), 150);
    EXPECT_EQ(MultiTab::_calculateTabWidth("Run 42\nsecond line that is long", 300), 112);
    EXPECT_EQ(MultiTab::_calculateTabWidth(QString(40, u'x'), 50), 100);  // never below 100
}

// The new index is the place the tab has after the move. With tab 2 selected, moving 1 to 3 closes
// the gap on its left and the selection becomes 1; moving 3 to 0 pushes it right to 3. A move that
// does not reach past the selected tab leaves its index alone, and the selected tab itself is
// followed to its new place.
TEST(TabStripRules, ReorderKeepsTheCurrentTab) {
    struct Case {
        int oldIndex, newIndex, selected, expected;
    };
    const Case cases[] = {{0, 4, 0, 4}, {1, 3, 2, 1}, {3, 0, 2, 3}, {0, 1, 3, 3}, {4, 3, 1, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(MultiTab::selectedIndexAfterReorder(c.oldIndex, c.newIndex, c.selected), c.expected);
}

// The target puts the tab's middle at the middle of the viewport. For tab 2 that is 50 in front of
// the tabs, 300 for the two before it, 50 for half its own width, less 50 for half of the 100
// pixel view: 350. For tab 0 in a view of 1000 the sum is negative and becomes 0. An index past
// the end, or a last argument of 0, gives no target.
TEST(TabStripRules, ScrollTarget) {
    std::vector<int> widths{100, 200, 100};
    EXPECT_EQ(MultiTab::scrollTargetFor(widths, 2, 100, 1000), 50 + 300 + 50 - 50);
    EXPECT_EQ(MultiTab::scrollTargetFor(widths, 0, 1000, 80), 0);
    EXPECT_FALSE(MultiTab::scrollTargetFor(widths, 3, 100, 1000));
    EXPECT_FALSE(MultiTab::scrollTargetFor(widths, 1, 100, 0));
}

// Each newly opened dataset's tab is in view at once, also from the sixth on, when the strip
// is wider than its 900 pixels; switching back by the keys brings the first into view again.
TEST_F(TabStripTest, EachNewTabIsScrolledIntoViewOnceLaidOut) {
    strip_->resize(900, 400);
    strip_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(strip_.get()));
    auto* area = qobject_cast<QScrollArea*>(strip_->findChild<QScrollArea*>());
    ASSERT_NE(area, nullptr);
    auto inView = [&](int k) {
        // The tab widgets may lag behind the list of datasets; answering false makes the
        // surrounding wait try again instead of reading past the end.
        if (k >= strip_->tabWidgets().size()) return false;
        // Every tab laid out after its left neighbour, none stacked at the start.
        for (int i = 1; i < strip_->tabWidgets().size(); ++i) {
            const QWidget* left = strip_->tabWidgets()[i - 1];
            if (strip_->tabWidgets()[i]->x() != left->x() + left->width()) return false;
        }
        QWidget* tab = strip_->tabWidgets()[k];
        // The tab's rectangle is translated into the viewport's coordinates, so the scroll
        // position is already counted in, and a tab cut at either edge is not contained.
        const QRect shown(tab->mapTo(area->viewport(), QPoint(0, 0)), tab->size());
        return area->viewport()->rect().contains(shown);
    };
    for (int i = 0; i < 8; ++i) {
        opened_.addNewDataset(opened_.makeOpenedDataset(
            dataset(QStringLiteral("s%1").arg(i).toStdString(), QStringLiteral("A longer dataset name %1").arg(i).toStdString())));
        ASSERT_EQ(current(), i);
        EXPECT_TRUE(QTest::qWaitFor([&] { return inView(i); }, 30000)) << "tab " << i;
    }
    // Shows that the eight tabs really overflowed the strip. Had they all fitted, each check above
    // would have passed without any scrolling.
    EXPECT_GT(area->horizontalScrollBar()->value(), 0);
    // The strip's own keys: Left walks back, round the end to the last tab.
    strip_->setFocus(Qt::TabFocusReason);
    // The last tab, 7, is current here, so seven presses lead from 6 down to 0. One more, after
    // the loop, wraps round to 7 and has to scroll all the way back.
    for (int i = 6; i >= 0; --i) {
        QTest::keyClick(strip_.get(), Qt::Key_Left);
        ASSERT_EQ(current(), i);
        EXPECT_TRUE(QTest::qWaitFor([&] { return inView(i); }, 30000)) << "tab " << i;
    }
    QTest::keyClick(strip_.get(), Qt::Key_Left);
    EXPECT_EQ(current(), 7);
    EXPECT_TRUE(QTest::qWaitFor([&] { return inView(7); }, 30000));
}

// A strip made narrower (a window going from 1600 to 1024 pixels) keeps the current last
// tab in view, and its arrows reach every cut tab without changing the current one.
TEST_F(TabStripTest, ANarrowedStripKeepsTheCurrentTabInViewAndItsArrowsReachTheRest) {
    strip_->resize(1300, 400);
    strip_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(strip_.get()));
    for (int i = 0; i < 6; ++i)
        opened_.addNewDataset(opened_.makeOpenedDataset(dataset(QStringLiteral("n%1").arg(i).toStdString(),
                                                                QStringLiteral("Measurement series %1").arg(i).toStdString())));
    ASSERT_EQ(current(), 5);
    auto* area = strip_->findChild<QScrollArea*>();
    ASSERT_NE(area, nullptr);
    auto fullyShown = [&](int k) {
        // value() gives null for an index that has no tab yet, which counts as not shown while the
        // wait goes on.
        QWidget* tab = strip_->tabWidgets().value(k);
        if (!tab || !tab->isVisible()) return false;
        const QRect shown(tab->mapTo(area->viewport(), QPoint(0, 0)), tab->size());
        return area->viewport()->rect().contains(shown);
    };
    QToolButton* left = strip_->scrollLeftButton();
    QToolButton* right = strip_->scrollRightButton();
    // Six tabs of about 230 pixels fit in 1300: no arrows.
    ASSERT_TRUE(QTest::qWaitFor([&] { return fullyShown(0) && fullyShown(5); }, 30000));
    EXPECT_FALSE(left->isVisible());
    EXPECT_FALSE(right->isVisible());
    // Every scroll the new tabs asked for is done: the wide strip rests at its start.
    QCoreApplication::processEvents();
    ASSERT_EQ(area->horizontalScrollBar()->value(), 0);

    strip_->resize(680, 400);
    EXPECT_TRUE(QTest::qWaitFor([&] { return fullyShown(5); }, 30000)) << "the current tab is cut";
    // Both arrows appear as soon as the tabs no longer fit; whether an arrow can still scroll is
    // told by its being enabled. At the right end the left one is enabled and the right one is
    // not.
    ASSERT_TRUE(QTest::qWaitFor([&] { return left->isVisible() && right->isVisible(); }, 30000));
    EXPECT_TRUE(left->isEnabled());
    EXPECT_FALSE(right->isEnabled());  // already at the end
    EXPECT_FALSE(fullyShown(0));
    // The left arrow, clicked as a user would, walks back to the first tab.
    for (int clicks = 0; clicks < 10 && !fullyShown(0); ++clicks) QTest::mouseClick(left, Qt::LeftButton);
    EXPECT_TRUE(fullyShown(0));
    EXPECT_FALSE(left->isEnabled());
    EXPECT_TRUE(right->isEnabled());
    // The arrows move the view and not the selection, so the current tab is still 5 although it
    // may have been scrolled out of sight.
    EXPECT_EQ(current(), 5);
    // At every step of the right arrow, a tab cut on the left keeps no close button at the
    // strip's edge; every tab whose start is shown keeps its own.
    auto closeButtonsFollowTheCut = [&] {
        // A tab's x and the scroll value are both measured from the start of the strip's content.
        // At a scroll value of 300 a tab starting at 230 is cut and must hide its close button,
        // while one starting at 460 keeps it.
        const int from = area->horizontalScrollBar()->value();
        for (QWidget* tab : strip_->tabWidgets()) {
            auto* close = tab->findChild<QToolButton*>("closeTab");
            if (!close || close->isVisible() != (tab->x() >= from)) return false;
        }
        return true;
    };
    // Counts the steps at which the first tab was really cut. Without it the rule could pass at
    // every step with no cut tab to apply it to.
    int cutSteps = 0;
    for (int clicks = 0; clicks < 10 && right->isEnabled(); ++clicks) {
        QTest::mouseClick(right, Qt::LeftButton);
        QCoreApplication::processEvents();
        EXPECT_TRUE(closeButtonsFollowTheCut()) << clicks;
        if (strip_->tabWidgets()[0]->x() < area->horizontalScrollBar()->value()) ++cutSteps;
    }
    EXPECT_GT(cutSteps, 0);
    EXPECT_FALSE(strip_->tabWidgets()[0]->findChild<QToolButton*>("closeTab")->isVisible());
    for (int clicks = 0; clicks < 10 && left->isEnabled(); ++clicks) QTest::mouseClick(left, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_TRUE(closeButtonsFollowTheCut());
    EXPECT_TRUE(strip_->tabWidgets()[0]->findChild<QToolButton*>("closeTab")->isVisible());
    for (int clicks = 0; clicks < 10 && !fullyShown(5); ++clicks) QTest::mouseClick(right, Qt::LeftButton);
    EXPECT_TRUE(fullyShown(5));
    EXPECT_FALSE(right->isEnabled());

    // Wide again: everything fits and the arrows go.
    strip_->resize(1500, 400);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !left->isVisible() && !right->isVisible(); }, 30000));
    EXPECT_TRUE(fullyShown(0));
    EXPECT_TRUE(fullyShown(5));
}

// Closing the last tab with the mouse while its panel has the focus: the focus stays in the
// strip, not passed on as by Tab to the next button of the window, so no ring appears.
TEST_F(TabStripTest, ClosingTheFocusedTabByMouseLeavesNoRingAnywhere) {
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* pageButton = new QToolButton(&window);
    pageButton->setFocusPolicy(Qt::TabFocus);
    column->addWidget(pageButton);
    strip_->setParent(&window);
    // Back to the fixture before the window goes, whatever happens below.
    struct Unparent {
        // Both the window, as parent, and the fixture's unique_ptr would delete the strip. Being
        // declared after the window, this guard is destroyed before it and takes the strip out in
        // time, also when an ASSERT leaves the test early.
        QWidget* strip;
        ~Unparent() { strip->setParent(nullptr); }
    } unparent{strip_.get()};
    column->addWidget(strip_.get(), 1);
    window.resize(900, 400);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    open(1);
    QWidget* panel = strip_->currentPage();
    ASSERT_NE(panel, nullptr);
    // A label does not accept focus by default, and the case needs the focus inside the page that
    // is about to be closed.
    panel->setFocusPolicy(Qt::StrongFocus);
    panel->setFocus(Qt::MouseFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), panel);
    QTest::mouseClick(strip_->tabWidgets()[0]->findChild<QToolButton*>("closeTab"), Qt::LeftButton);
    EXPECT_TRUE(opened_.openedDatasets().empty());
    EXPECT_NE(QApplication::focusWidget(), pageButton);
    EXPECT_EQ(QApplication::focusWidget(), strip_.get());
    // Qt sets this attribute on a window when the focus moves by the keyboard, and styles consult
    // it before drawing a focus ring. It must stay unset after a close by mouse.
    EXPECT_FALSE(window.testAttribute(Qt::WA_KeyboardFocusChange));
}

TEST_F(TabStripTest, ClosingRules) {
    struct Case {
        const char* what;
        int tabs, current, close;
        int expectedCount, expectedCurrent;
        bool liveSelected;
    };
    // In the middle case tab 1 of 0, 1, 2 is closed and its right neighbour slides into index 1,
    // so the expected index is unchanged although the dataset is another. With the last tab closed
    // there is no right neighbour and 2 becomes 1. Closing the only tab leaves no current dataset,
    // hence -1, and selects the live tab.
    const Case cases[] = {
        {"the only tab", 1, 0, 0, 0, -1, true},
        {"current in the middle: right neighbour", 3, 1, 1, 2, 1, false},
        {"current last: left neighbour", 3, 2, 2, 2, 1, false},
        {"another tab: current kept", 3, 0, 2, 2, 0, false},
    };
    for (const auto& c : cases) {
        // Empties the list first, so every case starts with exactly the number of tabs it names.
        opened_.removeAllDatasets();
        open(c.tabs);
        opened_.setCurrentViewDataset(tab(c.current));
        auto currentTab = opened_.currentViewDataset();
        strip_->_removeTab(tab(c.close));
        EXPECT_EQ(static_cast<int>(opened_.openedDatasets().size()), c.expectedCount) << c.what;
        EXPECT_EQ(current(), c.expectedCurrent) << c.what;
        EXPECT_EQ(opened_.isLiveTabSelected(), c.liveSelected) << c.what;
        // The index alone could match by accident, so for a close elsewhere the entry itself is
        // compared with the one noted before.
        if (c.close != c.current) {
            EXPECT_EQ(opened_.currentViewDataset(), currentTab) << c.what;
        }
    }
    // A tab no longer in the list changes nothing.
    open(2);
    // Holding the entry keeps it alive after its removal from the list, as a menu still open on a
    // closed tab might.
    auto gone = tab(0);
    opened_.removeDatasetAtIndex(0);
    strip_->_removeTab(gone);
    EXPECT_EQ(opened_.openedDatasets().size(), 1u);
}

TEST_F(TabStripTest, MenuClosesAndStripShowsOnlyLiveTabAfterCloseAll) {
    open(4);
    // The last tab has nothing to its right, so the command changes neither the list nor the
    // current tab.
    strip_->runTabMenu(TabMenuIems::closeAllRight, tab(3));
    EXPECT_EQ(opened_.openedDatasets().size(), 4u);
    EXPECT_EQ(current(), 3);
    // This closes u2 and u3, and u3 was the current one. The tab the menu was opened on takes its
    // place, which is index 1.
    strip_->runTabMenu(TabMenuIems::closeAllRight, tab(1));
    EXPECT_EQ(opened_.getUUIDS(), QStringList({"u0", "u1"}));
    EXPECT_EQ(current(), 1);
    // u0 and u1 are still open and are not added twice, so the list becomes u0 to u3 and tab(2) is
    // u2. With duplicates it would be u0, and the check below would fail.
    open(4);
    strip_->runTabMenu(TabMenuIems::closeAllOther, tab(2));
    EXPECT_EQ(opened_.getUUIDS(), QStringList({"u2"}));
    EXPECT_EQ(current(), 0);
    strip_->runTabMenu(TabMenuIems::closeAll, tab(0));
    EXPECT_TRUE(opened_.openedDatasets().empty());
    EXPECT_TRUE(opened_.isLiveTabSelected());
    EXPECT_EQ(strip_->tabBar(), nullptr);
    EXPECT_EQ(toString(TabMenuIems::closeAllOther), "TabMenuIems.closeAllOther");
}

TEST_F(TabStripTest, MouseButtonsWheelAndReorder) {
    open(3);
    // The argument holds every button pressed at that moment. A middle press with another button
    // down is not taken as a close, and the right button follows the same rule further down.
    EXPECT_FALSE(strip_->onMiddleClick(Qt::MiddleButton | Qt::LeftButton, tab(0)));
    EXPECT_EQ(opened_.openedDatasets().size(), 3u);
    EXPECT_TRUE(strip_->onMiddleClick(Qt::MiddleButton, tab(0)));
    EXPECT_EQ(opened_.getUUIDS(), QStringList({"u1", "u2"}));
    EXPECT_FALSE(strip_->onRightClick(Qt::RightButton | Qt::LeftButton, tab(0), {}));
    EXPECT_TRUE(strip_->onRightClick(Qt::RightButton, tab(0), QPoint(10, 10)));
    ASSERT_TRUE(strip_->lastMenu);
    strip_->lastMenu->close();
    // Wheel down on the last tab and up on the first keep the selection.
    // (a positive amount scrolls down, towards the later tabs)
    strip_->_onScroll(120);
    EXPECT_EQ(current(), 1);
    strip_->_onScroll(-120);
    EXPECT_EQ(current(), 0);
    strip_->_onScroll(-120);
    EXPECT_EQ(current(), 0);
    strip_->_onScroll(0);
    EXPECT_EQ(current(), 0);
}

// The pressed tab keeps the mouse grab: its release arrives there, in its own coordinates,
// wherever the pointer is.
void pressAndRelease(QWidget* pressed, QWidget* over) {
    QPoint inPressed(pressed->width() / 2, pressed->height() / 2);
    // The two tabs are siblings, and mapTo() works towards an ancestor, so the point goes through
    // the window's coordinates and comes back into those of the pressed tab below.
    QPoint releaseAt = over->mapTo(pressed->window(), QPoint(over->width() / 2, over->height() / 2));
    QTest::mousePress(pressed, Qt::LeftButton, {}, inPressed);
    QTest::mouseRelease(pressed, Qt::LeftButton, {}, pressed->mapFrom(pressed->window(), releaseAt));
}

TEST_F(TabStripTest, ClicksSelectTabsAndAPressReleasedOverAnotherTabMovesIt) {
    strip_->resize(1200, 400);
    strip_->show();
    open(3);
    QCoreApplication::processEvents();
    ASSERT_EQ(strip_->tabWidgets().size(), 3);
    EXPECT_EQ(current(), 2);
    // A click on the current tab and one on another: each selects the clicked tab.
    pressAndRelease(strip_->tabWidgets()[2], strip_->tabWidgets()[2]);
    EXPECT_EQ(current(), 2);
    QCoreApplication::processEvents();
    pressAndRelease(strip_->tabWidgets()[0], strip_->tabWidgets()[0]);
    EXPECT_EQ(current(), 0);
    EXPECT_FALSE(opened_.isLiveTabSelected());
    QCoreApplication::processEvents();
    EXPECT_TRUE(strip_->tabWidgets()[0]->property("selected").toBool());
    // From the live tab a click on a tab shows that tab again.
    QTest::mouseClick(strip_->liveTabButton(), Qt::LeftButton);
    EXPECT_TRUE(opened_.isLiveTabSelected());
    QCoreApplication::processEvents();
    pressAndRelease(strip_->tabWidgets()[1], strip_->tabWidgets()[1]);
    EXPECT_FALSE(opened_.isLiveTabSelected());
    EXPECT_EQ(current(), 1);
    QCoreApplication::processEvents();
    // The current tab released over the last one moves there and stays current.
    auto moved = tab(1);
    // From u0, u1, u2 the current u1 is dropped on index 2: u2 moves left and the order becomes
    // u0, u2, u1. The selection follows the entry and not the index, so it goes from 1 to 2.
    pressAndRelease(strip_->tabWidgets()[1], strip_->tabWidgets()[2]);
    EXPECT_EQ(opened_.getUUIDS(), QStringList({"u0", "u2", "u1"}));
    EXPECT_EQ(opened_.currentViewDataset(), moved);
    EXPECT_EQ(strip_->controllerIndex(), 2);
    EXPECT_TRUE(strip_->isReordering());
    QCoreApplication::processEvents();
    // A tab that is not current, released over the first: moved, the current one kept.
    pressAndRelease(strip_->tabWidgets()[1], strip_->tabWidgets()[0]);
    // Here u2 goes from index 1 to 0 and u0 makes room. The current u1 lies outside the range of
    // the move and stays at 2.
    EXPECT_EQ(opened_.getUUIDS(), QStringList({"u2", "u0", "u1"}));
    EXPECT_EQ(opened_.currentViewDataset(), moved);
    EXPECT_EQ(strip_->controllerIndex(), 2);
}

TEST_F(TabStripTest, PagesAndTabLabels) {
    EXPECT_EQ(qobject_cast<QLabel*>(strip_->shownPage())->text(), "To get started click on a dataset or run a measurement.");
    // A line break in the name shows the difference between the places: the tab has room for the
    // first line alone, while its tooltip and the page carry the whole name.
    opened_.addNewDataset(opened_.makeOpenedDataset(dataset("m", "Two\nlines")));
    ASSERT_EQ(strip_->tabWidgets().size(), 1);
    EXPECT_EQ(strip_->tabWidgets()[0]->findChild<ui::ElidedLabel*>("tabLabel")->fullText(), "Two");
    EXPECT_EQ(strip_->tabWidgets()[0]->toolTip(), ui::plainToolTip("Two\nlines"));
    EXPECT_EQ(qobject_cast<QLabel*>(strip_->shownPage())->text(), "Two\nlines");
    opened_.selectLiveTab();
    EXPECT_EQ(strip_->shownPage(), strip_->livePage());
    // The max width preference: every tab at most 150 after the change.
    maxTabWidthNotifier().setValue(150);
    EXPECT_EQ(strip_->maxTabWidth(), 150);
    EXPECT_LE(strip_->tabWidgets()[0]->maximumWidth(), 150);
    maxTabWidthNotifier().setValue(40);  // raised to 100, the range never inverts
    EXPECT_EQ(strip_->maxTabWidth(), 100);
    // The notifier serves the whole process, so its value is taken back at the end; with none set
    // the width returns to 300.
    maxTabWidthNotifier().setValue(std::nullopt);
    EXPECT_EQ(strip_->maxTabWidth(), 300);
}

// Resident memory of this process in MiB.
long residentMiB() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    // The second field of statm is the number of resident pages, taken here as 4096 bytes each:
    // 25600 pages give 100 MiB. A file that cannot be opened or has too few fields gives 0.
    return fields.size() > 1 ? fields[1].toLong() * 4096 / (1024 * 1024) : 0;
}

TEST_F(TabStripTest, AHoveredTabShowsANameWithMarkupLiterallyWithMemoryFlat) {
    // Shown as rich text, this name would make the tooltip load an image from a device that has no
    // end, and memory would grow. The bold tag and the ampersand check that markup and entities
    // come out as typed too.
    const std::string name = "<img src=\"/dev/zero\"><b>x</b> R&D";
    strip_->resize(800, 300);
    strip_->show();
    opened_.addNewDataset(opened_.makeOpenedDataset(dataset("m", name)));
    QCoreApplication::processEvents();
    ASSERT_EQ(strip_->tabWidgets().size(), 1);
    QWidget* tab = strip_->tabWidgets()[0];
    EXPECT_EQ(tab->findChild<ui::ElidedLabel*>("tabLabel")->fullText(), QString::fromStdString(name));
    const long before = residentMiB();
    // The hover's tooltip event, as the window system sends it after a rest of the pointer.
    const QPoint at(tab->width() / 2, tab->height() / 2);
    QHelpEvent hover(QEvent::ToolTip, at, tab->mapToGlobal(at));
    // Delivered directly to the tab, so the test does not depend on how long the pointer has to
    // rest before a tooltip appears.
    QApplication::sendEvent(tab, &hover);
    QCoreApplication::processEvents();
    EXPECT_TRUE(QToolTip::isVisible());
    QTextDocument shown;
    // The tooltip's text is read back the way a rich text label would read it. If the markup was
    // escaped properly, the plain text of the document is the original name and no image is left
    // in it.
    shown.setHtml(QToolTip::text());
    EXPECT_EQ(shown.toPlainText(), QString::fromStdString(name));
    EXPECT_FALSE(shown.toHtml().contains(QStringLiteral("<img")));
    EXPECT_LT(residentMiB() - before, 100);
    QToolTip::hideText();
}

TEST_F(TabStripTest, LivePassFollowsTheWritingDataset) {
    testProgram().selection().updateScope(QStringLiteral("scope-1"));
    DatasetDBPtr answer;
    // The query returns whatever answer holds at the time of the call, already complete, so each
    // step below sets it and then runs one pass by hand.
    strip_->setLiveQuery([&](const QString&) { return rest::Future<DatasetDBPtr>::ready(answer); });
    // Whether a dataset counts as being written is decided here by the status of its one local
    // file; both variants are otherwise the same record.
    auto writing = [](const std::string& uuid, bool isWriting) {
        auto d = dataset(uuid, "Live " + uuid);
        fenlow::DatasetScopeFileAttr local;
        fenlow::File row;
        row.status = isWriting ? fenlow::LocalFileStatus::writing : fenlow::LocalFileStatus::complete;
        local.files.push_back(row);
        d->localDataset = local;
        d->hasLocal = true;
        return d;
    };
    answer = writing("a", false);
    strip_->updateLiveDataset();
    EXPECT_EQ(opened_.liveDataset(), nullptr);  // not being written: not live
    answer = writing("a", true);
    strip_->updateLiveDataset();
    ASSERT_NE(opened_.liveDataset(), nullptr);
    EXPECT_EQ(opened_.liveDataset()->dataset()->uuid, "a");
    EXPECT_TRUE(opened_.liveDataset()->isWriting);
    auto liveEntry = opened_.liveDataset();
    answer = writing("a", false);
    strip_->updateLiveDataset();
    // The end of writing is recorded on the existing live entry instead of removing or replacing
    // it, so the user keeps looking at the finished plot.
    EXPECT_EQ(opened_.liveDataset(), liveEntry);  // same entry, writing ended
    EXPECT_FALSE(opened_.liveDataset()->isWriting);
    // With the switch-to-live preference off the current tab stays shown.
    showLive_ = false;
    // Opening a tab leaves the live one. The next live dataset must still become the live entry,
    // but may not take the user there while the preference is off.
    open(1);
    answer = writing("b", true);
    strip_->updateLiveDataset();
    EXPECT_EQ(opened_.liveDataset()->dataset()->uuid, "b");
    EXPECT_FALSE(opened_.isLiveTabSelected());
    // Without a scope the pass leaves the live entry as it was. Clearing it here also resets the
    // shared selection for the tests that follow.
    testProgram().selection().updateScope(std::nullopt);
    answer = writing("c", true);
    strip_->updateLiveDataset();
    EXPECT_EQ(opened_.liveDataset()->dataset()->uuid, "b");  // no scope: unchanged
}

// ---- panel ----

using panel_cases::file;

class PanelTest : public panel_cases::PanelFixture {
protected:
    OpenedDatasetsPanel::Deps deps() {
        OpenedDatasetsPanel::Deps d;
        d.refreshingThrough(DatasetRefresh(testProgram().services().gateway, testProgram().services().localDb));
        count(d);
        return d;
    }
    // Describes the panel from the dataset current at the time of the call, so a test has to
    // replace the dataset first and build the panel afterwards. The caller owns the result.
    std::unique_ptr<OpenedDatasetsPanel> panel() {
        return std::make_unique<OpenedDatasetsPanel>(opened_.currentViewDataset()->tabContent()->description(), opened_,
                                                     &list_, deps());
    }
};

TEST_F(PanelTest, NextAndPreviousWrap) {
    record_->files = std::make_shared<DatasetDB::FileList>(
        DatasetDB::FileList{file("a", 1, "a.txt", 1), file("b", 1, "b.txt", 2), file("c", 1, "c.txt", 3)});
    opened_.replaceCurrentlyViewedDataset(record_);
    auto p = panel();
    // The panel starts on c, the last of the three. One step forward wraps to a and one back wraps
    // to c again; the viewer made for c is used a second time, which is why two remain and not
    // three.
    EXPECT_EQ(p->selectedFile().value()->uuid, "c");
    p->selectNextFile();
    EXPECT_EQ(p->selectedFile().value()->uuid, "a");
    p->selectPreviousFile();
    EXPECT_EQ(p->selectedFile().value()->uuid, "c");
    EXPECT_EQ(p->fileViewers().size(), 2u);  // kept for every version shown
}

TEST_F(PanelTest, TheStripTogglesFollowTheFilesAndTheirState) {
    for (const auto& c : panel_cases::switchCases()) {
        record_->files = std::make_shared<DatasetDB::FileList>(c.files);
        opened_.replaceCurrentlyViewedDataset(record_);
        auto p = panel();
        // The panel has not been shown yet, so isVisible() would be false for every child.
        // isHidden() tells whether the button itself was hidden.
        EXPECT_EQ(!p->galleryToggle()->isHidden(), c.gallery) << c.what;
        EXPECT_EQ(!p->hiddenFilesToggle()->isHidden(), c.hiddenToggle) << c.what;
    }
    // The last case: both toggles act on a press of the mouse and tell what a press does next.
    auto p = panel();
    p->resize(800, 600);
    p->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(p.get()));
    EXPECT_EQ(p->galleryToggle()->toolTip(), "Gallery view (Ctrl + G)");
    QTest::mouseClick(p->galleryToggle(), Qt::LeftButton);
    EXPECT_TRUE(p->showGallery());
    EXPECT_EQ(p->galleryToggle()->toolTip(), "Single file view (Ctrl + G)");
    QTest::mouseClick(p->galleryToggle(), Qt::LeftButton);
    EXPECT_FALSE(p->showGallery());
    EXPECT_EQ(p->hiddenFilesToggle()->toolTip(), "Show hidden files");
    QTest::mouseClick(p->hiddenFilesToggle(), Qt::LeftButton);
    EXPECT_TRUE(p->showHiddenFiles());
    EXPECT_EQ(p->hiddenFilesToggle()->toolTip(), "Hide hidden files");
}

TEST_F(PanelTest, ADragShowsTheOverlayInTheThemesTintOnlyOnThePanelShown) {
    auto p = panel();
    p->resize(600, 400);
    auto* overlay = p->findChild<QLabel*>(QStringLiteral("dropOverlay"));
    ASSERT_NE(overlay, nullptr);
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.txt"))});
    // Sends the event straight to the panel and reports whether it was accepted, which is what
    // decides if a drop could follow.
    auto enter = [&] {
        QDragEnterEvent event(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(p.get(), &event);
        return event.isAccepted();
    };
    auto leave = [&] {
        QDragLeaveEvent event;
        QCoreApplication::sendEvent(p.get(), &event);
    };
    // The theme is replaced by one that lives for a single pass of the loop. The saved copy is put
    // back afterwards, so the shared services do not keep a pointer to it.
    const FrameServices saved = frameServices();
    for (bool dark : {false, true}) {
        ThemeNotifier theme(dark);
        frameServices().theme = &theme;
        EXPECT_TRUE(enter());
        EXPECT_FALSE(overlay->isHidden());
        EXPECT_EQ(overlay->text(), "Drop files here to add them to this dataset (Panel dataset)");
        EXPECT_EQ(overlay->geometry(), p->rect());
        EXPECT_TRUE(overlay->styleSheet().contains(dark ? "rgba(0,0,0,128)" : "rgba(255,255,255,128)"))
            << overlay->styleSheet().toStdString();
        leave();
        EXPECT_TRUE(overlay->isHidden());
    }
    frameServices() = saved;
    // Behind the live tab: the drag is not taken.
    opened_.selectLiveTab();
    EXPECT_FALSE(enter());
    EXPECT_TRUE(overlay->isHidden());
}

TEST_F(PanelTest, TheDropOverlayFitsANarrowPanelWhateverTheNameIsLong) {
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.txt"))});
    struct Case {
        const char* what;
        std::string name;
        int width;
    };
    // The three cases strain different things: a narrow panel, one word of 400 characters that
    // offers no place to wrap, and about 1000 characters in short words that wrap into many lines.
    const Case cases[] = {
        {"a short name in a narrow panel", "Sample A diffraction", 390},
        {"a long name of one word", std::string(400, 'x'), 390},
        {"a long name of many words", [] {
             std::string n;
             for (int i = 0; i < 200; ++i) n += "word ";
             return n;
         }(), 500},
    };
    for (const auto& c : cases) {
        record_->name = c.name;
        // The changed name reaches the panel through the notifier, so the record is handed over
        // again before the panel is built.
        opened_.replaceCurrentlyViewedDataset(record_);
        auto p = panel();
        p->resize(c.width, 400);
        QDragEnterEvent event(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(p.get(), &event);
        auto* overlay = p->findChild<QLabel*>(QStringLiteral("dropOverlay"));
        ASSERT_NE(overlay, nullptr) << c.what;
        ASSERT_FALSE(overlay->isHidden()) << c.what;
        const QString text = overlay->text();
        EXPECT_TRUE(text.startsWith("Drop files here to add them to this dataset (")) << c.what;
        EXPECT_TRUE(text.endsWith(")")) << c.what;
        EXPECT_TRUE(overlay->wordWrap()) << c.what;
        // Every word fits the overlay's width, so the wrapped lines show whole.
        const QFontMetrics metrics = overlay->fontMetrics();
        // The room for text is the label's contents rectangle, which leaves out its frame and
        // margins; the full width would let a slightly too long word pass.
        const int room = overlay->contentsRect().width();
        for (const QString& word : text.split(' ', Qt::SkipEmptyParts))
            EXPECT_LE(metrics.horizontalAdvance(word), room) << c.what << ": " << word.left(40).toStdString();
        // And the wrapped text is no taller than the panel.
        EXPECT_LE(overlay->heightForWidth(overlay->width()), p->height()) << c.what;
        // Shortening is accepted for long names alone. "Sample A diffraction" has 20 characters
        // and must appear in full.
        if (c.name.size() < 30) {
            EXPECT_TRUE(text.contains(QString::fromStdString(c.name))) << c.what;
        }
    }
}

TEST_F(PanelTest, AChangeOfTheAttributeOrderRebuildsThePanel) {
    auto p = panel();
    const int before = p->rebuilds();
    // Adds one to the present value, so that it is a real change whatever earlier tests left in
    // this process-wide notifier.
    attributeOrderNotifier().setValue(attributeOrderNotifier().value() + 1);
    EXPECT_EQ(p->rebuilds(), before + 1);
    p.reset();
    // A gone panel no longer listens.
    attributeOrderNotifier().setValue(attributeOrderNotifier().value() + 1);
}

TEST_F(PanelTest, TheGallerySlotGetsTheNewestVersionOfEachPictureAndItsTapOpensOne) {
    record_->files = std::make_shared<DatasetDB::FileList>(DatasetDB::FileList{
        file("p", 1, "plot.png", 1), file("p", 2, "plot.png", 2), file("q", 1, "photo.jpg", 3), file("t", 1, "log.txt", 4)});
    opened_.replaceCurrentlyViewedDataset(record_);
    std::vector<FileDBPtr> given;
    std::function<void(const FileDBPtr&)> open;
    int made = 0;
    OpenedDatasetsPanel::Deps withGallery = deps();
    // Takes the place of the gallery: it keeps the pictures and the open callback it is handed and
    // counts how often it is asked. Calling the kept callback below plays the part of a tap on a
    // picture.
    withGallery.gallery =
        [&](std::vector<FileDBPtr> images, std::function<void(const FileDBPtr&)> onOpen, QWidget* parent) -> QWidget* {
            ++made;
            given = std::move(images);
            open = std::move(onOpen);
            return new QLabel(QStringLiteral("gallery"), parent);
        };
    auto p = std::make_unique<OpenedDatasetsPanel>(opened_.currentViewDataset()->tabContent()->description(), opened_,
                                                   &list_, withGallery);
    p->switchToGalleryView();
    ASSERT_EQ(made, 1);
    ASSERT_TRUE(p->showGallery());
    // Four files give two pictures: p has two versions, of which version 2 is kept, q has one, and
    // log.txt is no picture.
    ASSERT_EQ(given.size(), 2u);
    EXPECT_EQ(given[0]->uuid, "p");
    EXPECT_EQ(given[0]->versionId, 2);
    EXPECT_EQ(given[1]->uuid, "q");
    EXPECT_EQ(p->shownViewer()->objectName(), OpenedDatasetsPanelModel::kGalleryKey);
    // Opening a picture has to do three things together: leave the gallery, select that file and
    // show its viewer, whose object name is made of the uuid and the version.
    open(given[1]);
    EXPECT_FALSE(p->showGallery());
    EXPECT_EQ(p->selectedFile().value(), given[1]);
    EXPECT_EQ(p->shownViewer()->objectName(), QString::fromStdString(given[1]->uuidAndVersionId()));
}

// ---- browser page: the live plot switch and the create command ----

class BrowserPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::ensureApp();
        // Each test asks for the same folder of the process-wide store. Preferences and selection
        // are reset both before and after, so these tests neither inherit a scope or a user nor
        // leave one behind.
        testProgram().services().storage.initialize(preferenceStoreDir());
        testProgram().services().storage.clearCurrentUserPrefs();
        testProgram().selection().resetAll();
    }
    void TearDown() override {
        testProgram().services().storage.clearCurrentUserPrefs();
        testProgram().selection().resetAll();
    }
};

TEST_F(BrowserPageTest, TheLivePlotSwitchReadsOnceAndStoresEachToggle) {
    {
        // Nobody signed in: on, and a toggle stores nothing.
        LivePlotSettingsWidget live;
        EXPECT_TRUE(live.showLivePlot());
        EXPECT_TRUE(live.toggle()->isChecked());
        EXPECT_EQ(live.toggle()->toolTip(), "Switch to live tab \n when new live plot");
        EXPECT_EQ(live.toggle()->sizeHint(), QSize(36, 22));  // 0.7 of 52 x 32
        live.toggle()->click();
        EXPECT_FALSE(live.showLivePlot());
        // The switch itself moved, but with no user loaded nothing was stored, and the setting
        // still reads as its default, on.
        EXPECT_TRUE(SettingsManager::getShowLivePlot());
    }
    testProgram().services().storage.loadUserPrefs(QStringLiteral("srv::live-switch"));
    // Stored before the widget is built, because the widget reads the preference at construction
    // and not again.
    SettingsManager::setShowLivePlot(false);
    LivePlotSettingsWidget live;
    EXPECT_FALSE(live.toggle()->isChecked());
    live.toggle()->click();
    EXPECT_TRUE(live.showLivePlot());
    EXPECT_TRUE(SettingsManager::getShowLivePlot());
    // Changes made elsewhere are not followed.
    SettingsManager::setShowLivePlot(false);
    EXPECT_TRUE(live.showLivePlot());
    EXPECT_TRUE(live.toggle()->isChecked());
}

TEST_F(BrowserPageTest, CreateWithoutAScopeOpensNoEditorAndWithOneHandsANewRecordToIt) {
    OpenedDatasetsNotifier opened(openedPanelFactory());
    std::vector<DatasetDBPtr> records;
    std::function<void()> saved;
    BrowserApp* shown = nullptr;
    BrowserApp::Deps deps;
    // Notes each record and the save callback instead of opening an editor. It compares the parent
    // with shown, which is filled in once the page exists; that is early enough, as the editor is
    // asked for on a click.
    deps.createDatasetEditor = [&](DatasetDBPtr record, std::function<void()> onSaved, DsListNotifier* list,
                                   QWidget* parent) {
        EXPECT_EQ(parent, shown);
        EXPECT_EQ(list, &shown->dsListNotifier());
        records.push_back(std::move(record));
        saved = std::move(onSaved);
    };
    BrowserApp page(testProgram().services(), opened, nullptr, deps);
    shown = &page;
    auto* create = page.findChild<QToolButton*>(QStringLiteral("createDataset"));
    ASSERT_NE(create, nullptr);
    EXPECT_EQ(create->toolTip(), "Create a new dataset");
    // SetUp() left no scope selected. A dataset has to belong to one, so the click must not reach
    // the editor.
    create->click();
    EXPECT_TRUE(records.empty());

    testProgram().selection().updateScope(QStringLiteral("5e7c1a00-0000-4000-8000-000000000010"));
    const auto before = std::chrono::system_clock::now();
    create->click();
    ASSERT_EQ(records.size(), 1u);
    const auto& r = *records[0];
    EXPECT_EQ(r.scopeUuid, "5e7c1a00-0000-4000-8000-000000000010");
    EXPECT_EQ(r.name, "New Dataset");
    // Random is version 4 of the UUID format; a fixed or empty uuid would not parse to it.
    EXPECT_EQ(QUuid::fromString(QString::fromStdString(r.uuid)).version(), QUuid::Random);
    EXPECT_EQ(r.creator, testProgram().session().signedInSub().value_or("unknown"));
    EXPECT_EQ(r.description, std::string());
    EXPECT_TRUE(r.attributes.empty());
    EXPECT_TRUE(r.keywords.empty());
    EXPECT_TRUE(r.files->empty());
    EXPECT_EQ(r.ranking, 0);
    EXPECT_FALSE(r.synchronized.has_value());
    EXPECT_FALSE(r.localDataset.has_value());
    EXPECT_FALSE(r.remoteDataset.has_value());
    // The lower limit is cut to the precision of DateTime, since the stored time is cut as well.
    // If that were whole milliseconds, 10.4 ms would be stored as 10 and would seem to lie before
    // an uncut limit.
    EXPECT_GE(r.collected, std::chrono::time_point_cast<fenlow::DateTime::duration>(before));
    EXPECT_EQ(r.created, r.collected);
    EXPECT_EQ(r.modified, r.collected);
    // Two presses, two different records.
    create->click();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_NE(records[0]->uuid, records[1]->uuid);
    ASSERT_TRUE(static_cast<bool>(saved));
}

// ---- browser page rules ----

TEST_F(BrowserPageTest, TwoPressesOfTheHiddenToggleNotifyOnceEachWithMinusOneThenZero) {
    OpenedDatasetsNotifier opened;
    BrowserApp page(testProgram().services(), opened);
    page.resize(1200, 700);
    page.show();
    auto& selection = testProgram().selection();
    // Each notification adds the ranking as it is at that moment, so the list shows both how often
    // listeners were told and with what. A press that notified twice would leave an extra element.
    std::vector<std::optional<qint64>> told;
    const int id = selection.addListener([&] { told.push_back(selection.ranking()); });
    QTest::mouseClick(page.hiddenButton(), Qt::LeftButton);
    EXPECT_EQ(told, (std::vector<std::optional<qint64>>{-1}));
    EXPECT_EQ(page.hiddenButton()->toolTip(), "Hide hidden datasets");
    QTest::mouseClick(page.hiddenButton(), Qt::LeftButton);
    EXPECT_EQ(told, (std::vector<std::optional<qint64>>{-1, 0}));
    // The search body carries 0: hidden datasets left out.
    const auto body = kaplet_client::standardSerializers().encodeAs<kaplet_client::DatasetSearch>(selection.getDatsetSearch());
    EXPECT_EQ(body["ranking"], 0);
    EXPECT_EQ(page.hiddenButton()->toolTip(), "Show hidden datasets");
    // The listener refers to locals of this test while the selection lives on, so it has to be
    // removed before they go.
    selection.removeListener(id);
}

TEST_F(BrowserPageTest, TheFilterBlockIsAtMost800PixelsWide) {
    OpenedDatasetsNotifier opened;
    BrowserApp page(testProgram().services(), opened);
    // Much wider than the limit, so the block would exceed it if it simply followed the page.
    page.resize(2400, 900);
    page.show();
    QApplication::processEvents();
    ASSERT_NE(page.filterBlock(), nullptr);
    EXPECT_LE(page.filterBlock()->width(), BrowserApp::kMaxFilterWidth);
    EXPECT_GT(page.filterBlock()->width(), 0);
}

// Without a given width the list gets 260 of 1000 pixels, is held to 330 in a page of 2000 and
// raised to 220 in one of 800. A drag adds its distance within limits: 700 + 200 stops at 750 and
// 230 - 50 is raised to 220. Both toggles work on one ranking value, so each replaces the other's:
// favourites turns -1 into 1, hidden turns 1 into -1. Switched off, favourites gives no ranking
// and hidden gives 0.
TEST(BrowserAppRules, ListWidthAndToggles) {
    EXPECT_EQ(BrowserApp::initialListWidth(std::nullopt, 1000), 260);
    EXPECT_EQ(BrowserApp::initialListWidth(std::nullopt, 2000), 330);
    EXPECT_EQ(BrowserApp::initialListWidth(std::nullopt, 800), 220);
    EXPECT_EQ(BrowserApp::draggedListWidth(700, 200, 1000), 750);
    EXPECT_EQ(BrowserApp::draggedListWidth(230, -50, 1000), 220);
    EXPECT_EQ(BrowserApp::favouritesToggled(std::nullopt), 1);
    EXPECT_EQ(BrowserApp::favouritesToggled(0), 1);
    EXPECT_EQ(BrowserApp::favouritesToggled(-1), 1);
    EXPECT_EQ(BrowserApp::favouritesToggled(1), std::nullopt);
    EXPECT_EQ(BrowserApp::hiddenToggled(std::nullopt), -1);
    EXPECT_EQ(BrowserApp::hiddenToggled(0), -1);
    EXPECT_EQ(BrowserApp::hiddenToggled(1), -1);
    EXPECT_EQ(BrowserApp::hiddenToggled(-1), 0);
}

}  // namespace
}  // namespace vardelo

namespace {
// The least a page needs in order to say that it brings its own title bar: a widget that also
// implements the interface and answers true.
struct OwnBarPage : QWidget, vardelo::TitleBarClient {
    bool drawsOwnTitleBar() const override { return true; }
};
}  // namespace

// A routed page comes inside its wrappers; a page drawing its own bar still gets no second one.
TEST(WindowFrame, OneTitleBarAlsoForAWrappedPage) {
    vardelo::testing::ensureApp();
    vardelo::platform::WindowService service;
    auto* wrapper = new QWidget;
    auto* layout = new QVBoxLayout(wrapper);
    // The page lies one level below the widget that is handed over, and the wrapper itself says
    // nothing about title bars. Asking the outermost widget alone would give this window a second
    // bar.
    layout->addWidget(new OwnBarPage);
    std::unique_ptr<QWidget> framed(vardelo::windowsBuilder(service, vardelo::testProgram().services(), wrapper, QString()));
    EXPECT_TRUE(framed->findChildren<QWidget*>(QStringLiteral("windowTopBar")).isEmpty());

    std::unique_ptr<QWidget> plain(vardelo::windowsBuilder(service, vardelo::testProgram().services(), new QLabel("page"), QString()));
    // The counterpart for an ordinary page, which gets exactly one bar. It also shows that the
    // search by object name does find a bar, so the empty result above means something.
    EXPECT_EQ(plain->findChildren<QWidget*>(QStringLiteral("windowTopBar")).size(), 1);
}
