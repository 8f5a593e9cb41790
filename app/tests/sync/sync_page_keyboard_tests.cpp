// The sync agent page as the program puts it together, driven by the keyboard alone against
// the loopback agent's demo data: a tile opened with Enter, a source edited, deleted and created
// through the tiles' menu and the dialogs, an item row opened, and rings only where the keyboard is.

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QPlainTextEdit>
#include <QSet>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTableView>
#include <QToolButton>

#include "platform/window_service.h"
#include "screens/browser/search/search_bar.h"
#include "screens/home/home_page.h"
#include "screens/home/home_route.h"
#include "screens/main_window.h"
#include "screens/router.h"
#include "screens/sync/sync_top_bar/sync_top_bar.h"
#include "screens/sync/sync_dashboard.h"
#include "screens/sync/sync_dashboard_state.h"
#include "screens/sync/sync_item/sync_item_list.h"
#include "screens/sync/sync_source/source_dialogs.h"
#include "screens/sync/sync_source/sync_source_list.h"
#include "keyboard_walk_support.h"
#include "startup/composition_root.h"
#include "startup/session_wiring.h"
#include "sync_agent_support.h"
#include "ui_common/keyboard_focus.h"
#include "widgets/header_band_dialog.h"
#include "widgets/keyboard_return.h"
#include "services/onboarding/sync_tour.h"
#include "services/onboarding/tour_overlay.h"
#include "test_program.h"
#include "focus_window_keys.h"
#include "startup/shell_objects.h"

namespace vardelo::sync_page_keys {

using testing::keys::activeIs;
using testing::keys::focus;
using testing::keys::key;
using testing::keys::tabUntil;

class SyncPageKeyboardTest : public testing::SyncAgentSuite {
protected:
    void SetUp() override {
        SyncAgentSuite::SetUp();
        ui::installKeyboardFocusRing(qApp);
        agent().reset(true);
        seedStatus("stopped");
    }
    void TearDown() override {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->inherits("QDialog") || w->inherits("QMenu")) w->close();
        QApplication::processEvents();
        SyncAgentSuite::TearDown();
    }
    // Each step of the shown tour takes the keyboard and goes on with one Return, until the
    // tour is over.
    template <class Tour>
    static void walkTourByReturn(Tour& tour, const QString& name) {
        for (int step = 0; step < 10 && tour.isStepShown(name); ++step) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return focus() == tour.dimmer(name); }, 30000));
            const auto at = tour.currentStepKey(name);
            key(Qt::Key_Return);
            ASSERT_TRUE(QTest::qWaitFor([&] { return !tour.isStepShown(name) || tour.currentStepKey(name) != at; }, 30000));
        }
    }
};

HeaderBandDialog* shownDialogTitled(const QString& title) {
    for (QWidget* w : QApplication::allWidgets())
        if (auto* dialog = qobject_cast<HeaderBandDialog*>(w); dialog && w->isVisible())
            for (auto* label : w->findChildren<QLabel*>())
                if (label->text() == title) return dialog;
    return nullptr;
}

QWidget* shownNamed(const QString& name) {
    for (QWidget* w : QApplication::allWidgets())
        if (w->objectName() == name && w->isVisible()) return w;
    return nullptr;
}

QString shownName(QWidget* page) {
    for (auto* label : page->findChildren<QLabel*>(QStringLiteral("rowValue")))
        if (label->property("row").toString() == QStringLiteral("Name") && label->isVisibleTo(page)) return label->text();
    return {};
}

// Whether the pixel is the highlight colour, give or take the ring's smoothing.
bool nearHighlight(const QColor& c, const QColor& highlight) {
    return std::abs(c.red() - highlight.red()) < 60 && std::abs(c.green() - highlight.green()) < 60 &&
           std::abs(c.blue() - highlight.blue()) < 60;
}

// The left edge of the ring around the tile, halfway down.
QColor tileRingPixel(QListView* tiles, int row) {
    const QRect tile = tiles->visualRect(tiles->model()->index(row, 0));
    const QImage image = tiles->viewport()->grab().toImage();
    const qreal dpr = image.devicePixelRatio();
    return image.pixelColor(int((tile.left() + 6) * dpr), int(tile.center().y() * dpr));
}

int countRequests(const std::string& method, const std::string& path) { return testing::SyncAgentSuite::requestsTo(method, path); }

TEST_F(SyncPageKeyboardTest, ASourceIsOpenedEditedDeletedAndCreatedWithoutTheMouse) {
    SyncDashboard page(nullptr, testProgram().services(), CompositionRoot(testProgram().services()).syncPage());
    page.resize(1600, 1000);
    page.show();
    QApplication::setActiveWindow(&page);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.state().passesCompleted() >= 1 && !page.state().loading(); }, 30000));
    QListView* tiles = page.sourceList()->listView();
    ASSERT_TRUE(QTest::qWaitFor([&] { return tiles->model()->rowCount() == 2; }, 30000));
    if (!focus()) page.setFocus();

    // Tab reaches the tiles; the first tile is current and ringed.
    ASSERT_TRUE(tabUntil([&](QWidget* w) { return w == tiles; }));
    EXPECT_EQ(tiles->currentIndex().row(), 0);
    EXPECT_TRUE(ui::keyboardSteers(tiles));
    const QColor highlight = tiles->window()->palette().color(QPalette::Highlight);
    EXPECT_TRUE(nearHighlight(tileRingPixel(tiles, 0), highlight));
    EXPECT_FALSE(nearHighlight(tileRingPixel(tiles, 1), highlight));
    key(Qt::Key_Down);
    EXPECT_EQ(tiles->currentIndex().row(), 1);
    EXPECT_TRUE(nearHighlight(tileRingPixel(tiles, 1), highlight));
    key(Qt::Key_Up);

    // Enter opens the current tile, as a click does.
    key(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownName(&page) == QStringLiteral("Beamline A"); }, 30000));

    // Its items: Tab reaches the table, Enter opens the current row, the menu key its menu.
    SyncItemList* items = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        items = page.findChild<SyncItemList*>();
        return items && items->isVisibleTo(&page) && items->state().loadedCount() == 6;
    }, 30000));
    QTableView* body = items->table()->body();
    ASSERT_TRUE(tabUntil([&](QWidget* w) { return w == body; }));
    EXPECT_TRUE(ui::keyboardSteers(body));
    key(Qt::Key_Down);
    EXPECT_EQ(body->currentIndex().row(), 1);
    key(Qt::Key_Return);
    QWidget* detail = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (detail = shownNamed(QStringLiteral("syncItemDetailDialog"))); }, 30000));
    ASSERT_TRUE(activeIs(detail->window()));
    key(Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !detail->isVisible(); }, 30000));
    ASSERT_TRUE(activeIs(&page));
    ASSERT_EQ(focus(), body);
    key(Qt::Key_Menu);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownNamed(QStringLiteral("itemRowMenu")) != nullptr; }, 30000));
    key(Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownNamed(QStringLiteral("itemRowMenu")) == nullptr; }, 30000));

    // Back to the tiles with Shift+Tab; the menu key opens the tile's menu, "Edit" is chosen
    // with the arrows and Enter.
    ASSERT_TRUE(QTest::qWaitFor([&] { return focus() == body; }, 30000));
    for (int i = 0; i < 60 && focus() != tiles; ++i) QTest::keyClick(focus(), Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_EQ(focus(), tiles);
    ASSERT_EQ(tiles->currentIndex().row(), 0);
    QPointer<QMenu> menu;
    const auto menuOpens = [&] {
        return QTest::qWaitFor([&] {
            menu = page.sourceList()->openMenu();
            return menu && menu->isVisible();
        }, 30000);
    };
    key(Qt::Key_Menu);
    ASSERT_TRUE(menuOpens());
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    ASSERT_NE(menu->activeAction(), nullptr);
    ASSERT_EQ(menu->activeAction()->text(), QStringLiteral("Edit"));
    key(Qt::Key_Return);
    HeaderBandDialog* edit = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (edit = shownDialogTitled(QStringLiteral("Edit Sync Source"))); }, 30000));
    auto* form = static_cast<sync_source::SourceFormDialog*>(edit);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->bodyState() == QStringLiteral("form"); }, 30000));
    ASSERT_TRUE(activeIs(edit));
    auto* name = qobject_cast<QLineEdit*>(form->field(QStringLiteral("name")));
    ASSERT_NE(name, nullptr);
    // Tab walks the fields before the footer's buttons.
    ASSERT_TRUE(tabUntil([&](QWidget* w) { return w == name || w == form->cancelButton(); }));
    EXPECT_EQ(focus(), name);
    ASSERT_TRUE(tabUntil([&](QWidget* w) { return w == form->field(QStringLiteral("follow_links")) || w == form->cancelButton(); }));
    EXPECT_EQ(focus(), form->field(QStringLiteral("follow_links")));
    key(Qt::Key_Tab);
    EXPECT_EQ(focus(), form->cancelButton());
    key(Qt::Key_Tab);
    EXPECT_EQ(focus(), form->submitButton());
    // The list field lets Tab go on to the next field, without a tab character in it.
    QWidget* patterns = form->field(QStringLiteral("patterns"));
    ASSERT_NE(patterns, nullptr);
    ASSERT_TRUE(tabUntil([&](QWidget* w) { return w == patterns; }));
    const QString patternsText = form->state().value(QStringLiteral("patterns")).toString();
    key(Qt::Key_Tab);
    EXPECT_NE(focus(), patterns);
    EXPECT_EQ(form->state().value(QStringLiteral("patterns")).toString(), patternsText);
    EXPECT_NE(ui::keyboardFocusRingOf(focus()), nullptr);
    ASSERT_TRUE(tabUntil([&](QWidget* w) { return w == name; }));
    EXPECT_NE(ui::keyboardFocusRingOf(name), nullptr);
    key(Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(name, "Beamline K");
    key(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return countRequests("PATCH", "/api/v1/sync/sources/1") == 1; }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownDialogTitled(QStringLiteral("Edit Sync Source")) == nullptr; }, 30000));
    EXPECT_EQ(agent().state()["sources"][0]["name"], "Beamline K");

    // Shift+F10 opens the menu too; "Delete" and Enter in the question delete the source.
    ASSERT_TRUE(activeIs(&page));
    ASSERT_EQ(focus(), tiles);
    EXPECT_TRUE(ui::keyboardSteers(tiles));
    // The menu of the last choice is gone first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.sourceList()->openMenu() == nullptr; }, 30000));
    key(Qt::Key_F10, Qt::ShiftModifier);
    ASSERT_TRUE(menuOpens());
    for (int i = 0; i < 3; ++i) key(Qt::Key_Down);
    ASSERT_NE(menu->activeAction(), nullptr);
    ASSERT_EQ(menu->activeAction()->text(), QStringLiteral("Delete"));
    key(Qt::Key_Return);
    QWidget* remove = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (remove = shownNamed(QStringLiteral("syncSourceDeleteDialog"))); }, 30000));
    ASSERT_TRUE(activeIs(remove->window()));
    // The keyboard starts on "Cancel": Return alone deletes nothing, "Delete" is a Tab away.
    ASSERT_EQ(focus(), remove->findChild<QPushButton*>(QStringLiteral("cancel")));
    ASSERT_TRUE(tabUntil([&](QWidget* w) { return w == remove->findChild<QPushButton*>(QStringLiteral("confirm")); }));
    key(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return countRequests("DELETE", "/api/v1/sync/sources/1") == 1; }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return tiles->model()->rowCount() == 1; }, 30000));

    // "New Sync Source" by Tab and Space; the connector chosen with the arrows keeps the focus
    // in its box while the form grows; a name and Enter create the source.
    ASSERT_TRUE(activeIs(&page));
    auto* create = page.findChild<QPushButton*>(QStringLiteral("newSyncSource"));
    ASSERT_TRUE(tabUntil([&](QWidget* w) { return w == create; }));
    EXPECT_NE(ui::keyboardFocusRingOf(create), nullptr);
    key(Qt::Key_Space);
    HeaderBandDialog* made = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (made = shownDialogTitled(QStringLiteral("Create Sync Source"))); }, 30000));
    auto* createForm = static_cast<sync_source::SourceFormDialog*>(made);
    ASSERT_TRUE(QTest::qWaitFor([&] { return createForm->bodyState() == QStringLiteral("form"); }, 30000));
    ASSERT_TRUE(activeIs(made));
    ASSERT_TRUE(tabUntil([&](QWidget* w) { return w == createForm->connectorBox(); }));
    key(Qt::Key_Down);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const auto* chosen = createForm->state().selectedConnector();
        return chosen && chosen->name() == "Folder" && createForm->field(QStringLiteral("default_scope")) != nullptr &&
               focus() == createForm->connectorBox();
    }, 30000));
    key(Qt::Key_Down);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const auto* chosen = createForm->state().selectedConnector();
        return chosen && chosen->name() == "Archive" && createForm->field(QStringLiteral("default_scope")) == nullptr &&
               focus() == createForm->connectorBox();
    }, 30000));
    ASSERT_TRUE(tabUntil([&](QWidget* w) { return w == createForm->field(QStringLiteral("name")); }));
    QTest::keyClicks(focus(), "Keyboard source");
    key(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return countRequests("POST", "/api/v1/sync/sources") == 1; }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return tiles->model()->rowCount() == 2; }, 30000));
    EXPECT_EQ(agent().state()["sources"][1]["name"], "Keyboard source");
    EXPECT_EQ(agent().state()["sources"][1]["connector_identifier"], "archive");
}

// The page tour walked with Return, then one more Return: the keyboard is back where nothing
// acts by itself, so the agent neither starts nor stops (it went to "Start", and the next
// Return started the agent). "New Sync Source" then opens on its first field, where Return
// leaves the dialog open (the close button had the keyboard).
TEST_F(SyncPageKeyboardTest, AReturnAfterTheTourOrInANewSourceDialogActsOnNothing) {
    installKeyboardReturn(qApp, testProgram().services().tour);
    SyncDashboard page(nullptr, testProgram().services(), CompositionRoot(testProgram().services()).syncPage());
    page.resize(1600, 1000);
    page.show();
    QApplication::setActiveWindow(&page);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.state().passesCompleted() >= 1 && !page.state().loading(); }, 30000));
    auto* toggle = page.findChild<QPushButton*>(QStringLiteral("toggleAgent"));
    ASSERT_NE(toggle, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return toggle->isVisibleTo(&page) && toggle->text() == QStringLiteral("Start"); }, 30000));
    // Nothing chosen yet: the keyboard starts on no button (Qt's own pick was the first Tab
    // stop, "Sync Settings", whose Return opened the dialog).
    ASSERT_TRUE(QTest::qWaitFor([&] { return focus() && !qobject_cast<QAbstractButton*>(focus()); }, 30000))
        << (focus() ? focus()->objectName().toStdString() : std::string());

    auto& tour = testProgram().services().tour;
    const QString name = onboarding::SyncTour::pageTourName;
    QTest::mouseClick(page.replayButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tour.isStepShown(name); }, 30000));
    walkTourByReturn(tour, name);
    ASSERT_FALSE(tour.isStepShown(name));
    ASSERT_TRUE(activeIs(&page));
    EXPECT_FALSE(qobject_cast<QAbstractButton*>(focus())) << focus()->objectName().toStdString();
    const int passes = page.state().passesCompleted();
    key(Qt::Key_Return);
    EXPECT_TRUE(toggle->isEnabled());
    // Two more passes of the page's poll: a start would have been sent and shown by now.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.state().passesCompleted() >= passes + 2; }, 30000));
    EXPECT_EQ(countRequests("POST", "/api/v1/sync/agent/start"), 0);
    EXPECT_EQ(countRequests("POST", "/api/v1/sync/agent/stop"), 0);
    EXPECT_EQ(toggle->text(), QStringLiteral("Start"));
    // Nor did it open a dialog.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(w != &page && w->isVisible() && w->inherits("QDialog")) << w->objectName().toStdString();

    auto* create = page.findChild<QPushButton*>(QStringLiteral("newSyncSource"));
    ASSERT_NE(create, nullptr);
    QTest::mouseClick(create, Qt::LeftButton);
    HeaderBandDialog* made = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (made = shownDialogTitled(QStringLiteral("Create Sync Source"))); }, 30000));
    QPointer<HeaderBandDialog> alive(made);
    ASSERT_TRUE(activeIs(made));
    EXPECT_NE(focus(), made->closeButton());
    key(Qt::Key_Return);
    auto* form = static_cast<sync_source::SourceFormDialog*>(made);
    ASSERT_TRUE(QTest::qWaitFor([&] { return alive.isNull() || form->bodyState() == QStringLiteral("form"); }, 30000));
    ASSERT_FALSE(alive.isNull());
    EXPECT_TRUE(made->isVisible());
    // Once the form is there, the keyboard is on its name; Return there keeps it open too.
    ASSERT_TRUE(QTest::qWaitFor([&] { return focus() == form->field(QStringLiteral("name")); }, 30000))
        << (focus() ? focus()->metaObject()->className() : "none") << " "
        << (focus() ? focus()->objectName().toStdString() : std::string());
    key(Qt::Key_Return);
    QApplication::processEvents();
    ASSERT_FALSE(alive.isNull());
    EXPECT_TRUE(made->isVisible());
    EXPECT_EQ(countRequests("POST", "/api/v1/sync/sources"), 0);
}

TEST_F(SyncPageKeyboardTest, AClickLeavesNoRingWhereTheFocusMovesOnByItself) {
    SyncDashboard page(nullptr, testProgram().services(), CompositionRoot(testProgram().services()).syncPage());
    page.resize(1600, 1000);
    page.show();
    QApplication::setActiveWindow(&page);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
    auto* toggle = page.findChild<QPushButton*>(QStringLiteral("toggleAgent"));
    ASSERT_NE(toggle, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return toggle->isVisibleTo(&page) && toggle->text() == QStringLiteral("Start"); }, 30000));
    // Held back by the agent, so the button stays disabled while the test looks.
    agent().addFault({{"method", "POST"}, {"path", "/api/v1/sync/agent/start"}, {"action", "delay"}, {"seconds", 3}});

    // Start by the pointer: the button is disabled while starting and its place keeps the
    // keyboard.
    QTest::mouseClick(toggle, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !toggle->isEnabled(); }, 30000));
    ASSERT_NE(focus(), toggle);
    for (QWidget* w : page.findChildren<QWidget*>()) EXPECT_EQ(ui::keyboardFocusRingOf(w), nullptr) << w->objectName().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return toggle->isEnabled(); }, 30000));

    // The same by the keyboard: the ring shows where the keyboard is.
    ASSERT_TRUE(tabUntil([&](QWidget* w) { return w == toggle; }));
    agent().addFault({{"method", "POST"}, {"path", "/api/v1/sync/agent/stop"}, {"action", "delay"}, {"seconds", 3}});
    key(Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !toggle->isEnabled(); }, 30000));
    ASSERT_NE(focus(), toggle);
    EXPECT_NE(ui::keyboardFocusRingOf(focus()), nullptr);
}

}  // namespace vardelo::sync_page_keys

namespace vardelo::sync_page_keys {

// The part of the page a Tab stop belongs to: 0 the bar, 1 the sources, 2 the detail panel,
// 3 the item table's bar, 4 its rows; -1 elsewhere.
int blockOf(SyncDashboard& page, QWidget* w) {
    QWidget* bar = page.findChild<QWidget*>(QStringLiteral("syncAppBar"));
    auto inside = [w](QWidget* block) { return block && (block == w || block->isAncestorOf(w)); };
    if (inside(bar)) return 0;
    if (inside(page.sourceList())) return 1;
    if (inside(page.detailPanel())) return 2;
    if (auto* items = page.findChild<SyncItemList*>(); items && inside(items))
        return inside(items->table()->body()) ? 4 : 3;
    return -1;
}

// A page with its first source opened, and the keyboard in its window.
struct OpenedPage {
    SyncDashboard page{nullptr, testProgram().services(), CompositionRoot(testProgram().services()).syncPage()};
    SyncItemList* items = nullptr;
    OpenedPage() {
        page.resize(1600, 1000);
        page.show();
        QApplication::setActiveWindow(&page);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&page));
        EXPECT_TRUE(QTest::qWaitFor([&] { return page.state().passesCompleted() >= 1 && !page.state().loading(); }, 30000));
        EXPECT_TRUE(QTest::qWaitFor([&] {
            items = page.findChild<SyncItemList*>();
            return items && items->isVisibleTo(&page) && items->state().loadedCount() > 0;
        }, 30000));
    }
};

// One recorded chain: from the bar's first stop, Tab runs the bar, the sources, the detail
// panel, the item bar and the table, in that order, never stopping on a bare scroll area.
TEST_F(SyncPageKeyboardTest, TabRunsBarSourcesDetailItemBarAndTableInOrder) {
    OpenedPage opened;
    SyncDashboard& page = opened.page;
    page.topBar()->toggleButton()->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(focus(), page.topBar()->toggleButton());
    QList<QWidget*> chain;
    QStringList names;
    for (int i = 0; i < 80; ++i) {
        chain << focus();
        names << QString::fromLatin1(focus()->metaObject()->className()) + "#" + focus()->objectName();
        key(Qt::Key_Tab);
        if (focus() == chain.front()) break;
    }
    ASSERT_EQ(focus(), chain.front()) << names.join(", ").toStdString();
    int last = 0;
    QSet<int> seen;
    for (int i = 0; i < chain.size(); ++i) {
        QWidget* w = chain[i];
        const int block = blockOf(page, w);
        EXPECT_GE(block, last) << "stop " << i << " of " << names.join(", ").toStdString();
        last = std::max(last, block);
        seen.insert(block);
        auto* area = qobject_cast<QAbstractScrollArea*>(w);
        EXPECT_TRUE(!area || qobject_cast<QAbstractItemView*>(w) || qobject_cast<QPlainTextEdit*>(w))
            << "a bare scroll area at stop " << i << ": " << names[i].toStdString();
    }
    EXPECT_EQ(seen, (QSet<int>{0, 1, 2, 3, 4})) << names.join(", ").toStdString();
}

// Enter presses the focused button, never another: Start, then "View Agent Errors".
TEST_F(SyncPageKeyboardTest, EnterPressesTheFocusedButton) {
    OpenedPage opened;
    SyncDashboard& page = opened.page;
    QPushButton* toggle = page.topBar()->toggleButton();
    ASSERT_EQ(toggle->text(), QStringLiteral("Start"));
    toggle->setFocus(Qt::TabFocusReason);
    key(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return countRequests("POST", "/api/v1/sync/agent/start") == 1; }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return toggle->text() == QStringLiteral("Stop") && toggle->isEnabled(); }, 30000));

    agent().seed({{"status", testing::statusJson("error")}});
    QToolButton* errors = page.topBar()->errorsButton();
    ASSERT_TRUE(QTest::qWaitFor([&] { return errors->isVisibleTo(&page); }, 30000));
    errors->setFocus(Qt::TabFocusReason);
    key(Qt::Key_Enter, Qt::KeypadModifier);
    QWidget* dialog = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (dialog = shownNamed(QStringLiteral("syncAgentErrorDialog"))); }, 30000));
    EXPECT_EQ(countRequests("POST", "/api/v1/sync/agent/stop"), 0);
}

// Return on Start starts the agent; while the start waits the keyboard stays at the button,
// where Return acts on nothing (it went to "Sync Settings"), and it is back on the button
// after, so the next Return stops the agent.
TEST_F(SyncPageKeyboardTest, ReturnReturnOnStartStartsThenStopsTheAgent) {
    OpenedPage opened;
    SyncDashboard& page = opened.page;
    QPushButton* toggle = page.topBar()->toggleButton();
    ASSERT_EQ(toggle->text(), QStringLiteral("Start"));
    ASSERT_TRUE(tabUntil([&](QWidget* w) { return w == toggle; }));
    // Held back by the agent, so the button is seen waiting.
    agent().addFault({{"method", "POST"}, {"path", "/api/v1/sync/agent/start"}, {"action", "delay"}, {"seconds", 2}});
    key(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !toggle->isEnabled(); }, 30000));
    QWidget* holder = focus();
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->window(), &page);
    EXPECT_FALSE(qobject_cast<QAbstractButton*>(holder)) << holder->objectName().toStdString();
    EXPECT_EQ(holder->geometry(), toggle->geometry());
    EXPECT_NE(ui::keyboardFocusRingOf(holder), nullptr);
    key(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return toggle->text() == QStringLiteral("Stop") && toggle->isEnabled(); }, 30000));
    EXPECT_EQ(countRequests("POST", "/api/v1/sync/agent/start"), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return focus() == toggle; }, 30000));
    EXPECT_NE(ui::keyboardFocusRingOf(toggle), nullptr);
    EXPECT_EQ(agent().state()["status"]["sync_agent_status"], "running");

    key(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return countRequests("POST", "/api/v1/sync/agent/stop") == 1; }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return toggle->text() == QStringLiteral("Start") && toggle->isEnabled(); }, 30000));
    EXPECT_EQ(agent().state()["status"]["sync_agent_status"], "stopped");
    EXPECT_EQ(countRequests("POST", "/api/v1/sync/agent/start"), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return focus() == toggle; }, 30000));
    // No Return reached "Sync Settings".
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(w != &page && w->isVisible() && w->inherits("QDialog")) << w->objectName().toStdString();
}

// Escape closes a console dialog and the keyboard is back in the page where it was, with
// nobody (no window manager, no test) handing it over.
// "New Sync Source" clicked and a name typed at once, each key to the window that has the
// keyboard (the connectors not come yet): the name field gets every letter and no connector is
// chosen by one. Escape on that typed form asks first, as every form does; one untouched
// closes at once.
TEST_F(SyncPageKeyboardTest, ANameTypedRightAfterNewSyncSourceIsTheNameAndEscapeAsks) {
    SyncDashboard page(nullptr, testProgram().services(), CompositionRoot(testProgram().services()).syncPage());
    page.resize(1600, 1000);
    page.show();
    ASSERT_TRUE(testing::giveKeyboardTo(&page));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.state().passesCompleted() >= 1 && !page.state().loading(); }, 30000));
    auto* create = page.findChild<QPushButton*>(QStringLiteral("newSyncSource"));
    ASSERT_NE(create, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return create->isVisible(); }, 30000));
    auto openCreate = [&]() -> sync_source::SourceFormDialog* {
        QTest::mouseClick(create, Qt::LeftButton);
        HeaderBandDialog* made = nullptr;
        EXPECT_TRUE(QTest::qWaitFor([&] { return (made = shownDialogTitled(QStringLiteral("Create Sync Source"))); }, 30000));
        return static_cast<sync_source::SourceFormDialog*>(made);
    };
    auto question = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->objectName() == QStringLiteral("confirmationDialog")) return w;
        return static_cast<QWidget*>(nullptr);
    };

    // Untouched: Escape closes it at once.
    QPointer<sync_source::SourceFormDialog> untouched = openCreate();
    ASSERT_FALSE(untouched.isNull());
    ASSERT_TRUE(QTest::qWaitFor([&] { return untouched->bodyState() == QStringLiteral("form"); }, 30000));
    ASSERT_TRUE(testing::giveKeyboardTo(untouched));
    testing::keyToFocusWindow(Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return untouched.isNull() || !untouched->isVisible(); }, 30000));
    EXPECT_EQ(question(), nullptr);
    ASSERT_TRUE(testing::giveKeyboardTo(&page));

    QTest::mouseClick(create, Qt::LeftButton);
    testing::typeToFocusWindow(QStringLiteral("Beamline"));
    HeaderBandDialog* made = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (made = shownDialogTitled(QStringLiteral("Create Sync Source"))); }, 30000));
    QPointer<sync_source::SourceFormDialog> form = static_cast<sync_source::SourceFormDialog*>(made);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->bodyState() == QStringLiteral("form"); }, 30000));
    auto* name = qobject_cast<QLineEdit*>(form->field(QStringLiteral("name")));
    ASSERT_NE(name, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return name->text() == QStringLiteral("Beamline"); }, 30000))
        << name->text().toStdString();
    EXPECT_EQ(form->state().selectedConnector(), nullptr);
    EXPECT_EQ(form->connectorBox()->currentIndex(), -1);
    EXPECT_EQ(focus(), name);
    // Typed on once the form is there: the name still.
    ASSERT_TRUE(testing::giveKeyboardTo(form));
    testing::typeToFocusWindow(QStringLiteral(" A"));
    EXPECT_EQ(name->text(), QStringLiteral("Beamline A"));
    EXPECT_EQ(form->state().selectedConnector(), nullptr);

    testing::keyToFocusWindow(Qt::Key_Escape);
    QWidget* asked = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (asked = question()); }, 30000));
    EXPECT_EQ(asked->windowTitle(), QStringLiteral("Discard changes?"));
    ASSERT_FALSE(form.isNull());
    EXPECT_TRUE(form->isVisible());
    // "Keep editing" has the keyboard: Return keeps the form with its name.
    QPointer<QWidget> alive(asked);
    ASSERT_TRUE(testing::giveKeyboardTo(asked));
    testing::keyToFocusWindow(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return alive.isNull() || !alive->isVisible(); }, 30000));
    ASSERT_FALSE(form.isNull());
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(name->text(), QStringLiteral("Beamline A"));
    static_cast<QDialog*>(form.data())->done(QDialog::Rejected);
}

TEST_F(SyncPageKeyboardTest, EscapeOnADialogGivesTheKeyboardBackToThePage) {
    OpenedPage opened;
    SyncDashboard& page = opened.page;
    QTableView* body = opened.items->table()->body();
    body->setFocus(Qt::TabFocusReason);
    key(Qt::Key_Down);
    key(Qt::Key_Return);
    QWidget* detail = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (detail = shownNamed(QStringLiteral("syncItemDetailDialog"))); }, 30000));
    QApplication::setActiveWindow(detail);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == detail; }, 30000));
    key(Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !detail->isVisible(); }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &page; }, 30000));
    EXPECT_EQ(focus(), body);
    key(Qt::Key_Menu);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownNamed(QStringLiteral("itemRowMenu")) != nullptr; }, 30000));
    key(Qt::Key_Escape);
}

}  // namespace vardelo::sync_page_keys

namespace vardelo::sync_page_keys {

// On a 1024 x 700 screen the split stays 40:72, the detail panel scrolls within its share,
// at least four item rows are in view and the identifier column keeps its width.
TEST_F(SyncPageKeyboardTest, TheItemSideFitsA1024By700Screen) {
    auto rows = testing::itemRows(12, 1);
    for (const auto& r : testing::itemRows(12, 2, 100)) rows.push_back(r);
    agent().seed({{"items", rows}});
    OpenedPage opened;
    SyncDashboard& page = opened.page;
    page.resize(1024, 700);
    auto* body = opened.items->table()->body();
    auto* detailScroll = page.findChild<QScrollArea*>(QStringLiteral("sourceDetailScroll"));
    ASSERT_NE(detailScroll, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.width() == 1024 && page.height() == 700 && body->isVisible(); }, 30000))
        << page.width() << "x" << page.height() << ", least " << page.minimumSizeHint().width() << "x"
        << page.minimumSizeHint().height();
    QApplication::processEvents();
    const int rowHeight = opened.items->table()->rowHeight();
    EXPECT_GE(body->viewport()->height() / rowHeight, 4) << body->viewport()->height();
    const auto widths = opened.items->table()->columnWidths();
    ASSERT_FALSE(widths.empty());
    EXPECT_GE(widths[0], kIdentifierLeastWidth);
    // The shares follow the stretch factors (give or take the line between them).
    const double detailShare = double(detailScroll->height()) / (detailScroll->height() + opened.items->height());
    EXPECT_NEAR(detailShare, double(SyncDashboard::kDetailStretch) /
                                 (SyncDashboard::kDetailStretch + SyncDashboard::kItemsStretch), 0.03);
    // What does not fit of the panel scrolls.
    EXPECT_GE(detailScroll->widget()->height(), detailScroll->viewport()->height());
}

}  // namespace vardelo::sync_page_keys

namespace vardelo::sync_page_keys {

// The path users take: the home page with the keyboard in its search field, then the title
// bar's "Sync Agent" (by a click, or by Shift+Tab and Space), the page tour walked with
// Return, and one more Return. The field hid with its page and Qt handed the keyboard down
// the chain to "Start": that Return started the agent, the next one stopped it.
TEST_F(SyncPageKeyboardTest, FromTheHomePagesSearchThroughTheTitleBarTheTourLeavesNoReturnOnStart) {
    installKeyboardReturn(qApp, testProgram().services().tour);
    auto& tour = testProgram().services().tour;
    for (const bool byClick : {true, false}) {
        SCOPED_TRACE(byClick ? "the icon clicked" : "the icon reached by Shift+Tab and Space");
        agent().reset(true);
        seedStatus("stopped");
        platform::WindowService windowService;
        RouteTable routes;
        routes.set(kRouteHomepage, [] {
            const PageServices services = testProgram().services();
            return buildHomeRoute(services, CompositionRoot(services).pageViews());
        });
        MainWindow window(windowService, testProgram().services(), std::move(routes), [](Navigator*) { return new QWidget; });
        window.resize(1600, 1000);
        window.pushReplacementNamed(kRouteHomepage);
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        // The page selector's own tour first; Escape sends it away.
        ASSERT_TRUE(QTest::qWaitFor([&] { return tour.isStepShown(onboarding::SyncTour::navTourName); }, 30000));
        key(Qt::Key_Escape);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !tour.isStepShown(onboarding::SyncTour::navTourName); }, 30000));
        auto* search = window.findChild<SearchBarApp*>();
        ASSERT_NE(search, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return focus() == search->searchField(); }, 30000));
        QTest::keyClicks(focus(), "beam");

        auto* icon = window.findChild<QToolButton*>(QStringLiteral("page-Sync Agent"));
        ASSERT_NE(icon, nullptr);
        if (byClick) {
            QTest::mouseClick(window.windowHandle(), Qt::LeftButton, Qt::NoModifier, icon->mapTo(&window, icon->rect().center()));
        } else {
            for (int i = 0; i < 40 && focus() != icon; ++i) QTest::keyClick(focus(), Qt::Key_Backtab, Qt::ShiftModifier);
            ASSERT_EQ(focus(), icon);
            key(Qt::Key_Space);
        }
        auto* page = window.findChild<SyncDashboard*>();
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return page->isVisible() && page->state().passesCompleted() >= 1 && !page->state().loading(); }, 30000));
        QPushButton* toggle = page->topBar()->toggleButton();
        ASSERT_TRUE(QTest::qWaitFor([&] { return toggle->isVisible() && toggle->text() == QStringLiteral("Start"); }, 30000));

        const QString name = onboarding::SyncTour::pageTourName;
        ASSERT_TRUE(QTest::qWaitFor([&] { return tour.isStepShown(name); }, 30000));
        walkTourByReturn(tour, name);
        ASSERT_FALSE(tour.isStepShown(name));
        ASSERT_TRUE(QTest::qWaitFor([&] { return focus() && focus()->window() == &window; }, 30000));
        EXPECT_FALSE(qobject_cast<QAbstractButton*>(focus())) << focus()->objectName().toStdString();
        const int passes = page->state().passesCompleted();
        key(Qt::Key_Return);
        // Two more passes of the page's poll: a start would have been sent and shown by now.
        ASSERT_TRUE(QTest::qWaitFor([&] { return page->state().passesCompleted() >= passes + 2; }, 30000));
        EXPECT_EQ(countRequests("POST", "/api/v1/sync/agent/start"), 0);
        EXPECT_EQ(countRequests("POST", "/api/v1/sync/agent/stop"), 0);
        EXPECT_EQ(toggle->text(), QStringLiteral("Start"));
        EXPECT_EQ(agent().state()["status"]["sync_agent_status"], "stopped");
        for (QWidget* w : QApplication::topLevelWidgets())
            EXPECT_FALSE(w != &window && w->isVisible() && w->inherits("QDialog")) << w->objectName().toStdString();
    }
}

}  // namespace vardelo::sync_page_keys
