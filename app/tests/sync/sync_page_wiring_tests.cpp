// The sync agent page as the program puts it together, driven with the mouse against the
// loopback agent's demo data: a tile shows its detail panel and items, and the panel, the top
// bar, the list and the item table open their dialogs.

#include <QApplication>
#include <QLabel>
#include <QContextMenuEvent>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>

#include "widgets/header_band_dialog.h"
#include "screens/sync/sync_dashboard.h"
#include "screens/sync/sync_dashboard_state.h"
#include "screens/sync/sync_item/sync_item_list.h"
#include "screens/sync/sync_source/sync_source_list.h"
#include "screens/sync/sync_top_bar/sync_top_bar.h"
#include "startup/composition_root.h"
#include "startup/session_wiring.h"
#include "sync_agent_support.h"
#include "test_program.h"

namespace vardelo {
namespace {

class SyncPageWiringTest : public testing::SyncAgentSuite {
protected:
    void SetUp() override {
        SyncAgentSuite::SetUp();
        // The demo data ("Beamline A" with six items, "Lab B", agent errors), the agent in error.
        agent().reset(true);
        seedStatus("error");
    }
    void TearDown() override {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->inherits("QDialog") || w->inherits("QMenu")) w->close();
        QApplication::processEvents();
        SyncAgentSuite::TearDown();
    }
};

// The first widget of the page's window with this object name that is shown.
QWidget* shownDialog(QWidget* window, const QString& name) {
    for (QWidget* w : window->findChildren<QWidget*>(name))
        if (w->isVisible()) return w;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == name && w->isVisible()) return w;
    return nullptr;
}

// A dialog of the page shown with this title in its header band, or none.
QWidget* shownDialogTitled(QWidget* window, const QString& title) {
    for (QWidget* w : window->findChildren<QWidget*>())
        if (qobject_cast<HeaderBandDialog*>(w) && w->isVisible())
            for (auto* label : w->findChildren<QLabel*>())
                if (label->text() == title) return w;
    return nullptr;
}

void closeWithItsButton(QWidget* dialog) {
    QToolButton* close = nullptr;
    for (auto* b : dialog->findChildren<QToolButton*>())
        if (b->isVisible() && (b->toolTip() == QStringLiteral("Close") || b->text() == QStringLiteral("Close")))
            close = b;
    ASSERT_NE(close, nullptr);
    QTest::mouseClick(close, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->isVisible(); }, 30000));
}

QString shownName(QWidget* page) {
    for (auto* label : page->findChildren<QLabel*>(QStringLiteral("rowValue")))
        if (label->property("row").toString() == QStringLiteral("Name") && label->isVisibleTo(page)) return label->text();
    return {};
}

TEST_F(SyncPageWiringTest, EveryPieceOfThePageIsReachedThroughTheMouse) {
    SyncDashboard page(nullptr, testProgram().services(), CompositionRoot(testProgram().services()).syncPage());
    page.resize(1600, 1000);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.state().passesCompleted() >= 1 && !page.state().loading(); }, 30000));

    // A tap on the first tile shows that source in the detail panel and its items in the table.
    QListView* tiles = page.sourceList()->listView();
    ASSERT_TRUE(QTest::qWaitFor([&] { return tiles->model()->rowCount() == 2; }, 30000));
    const QModelIndex first = tiles->model()->index(0, 0);
    QTest::mouseClick(tiles->viewport(), Qt::LeftButton, {}, tiles->visualRect(first).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownName(&page) == QStringLiteral("Beamline A"); }, 30000));
    SyncItemList* items = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        items = page.findChild<SyncItemList*>();
        return items && items->isVisibleTo(&page) && items->state().loadedCount() == 6;
    }, 30000));

    // The panel's "Edit" opens the edit dialog of that source.
    QPushButton* edit = nullptr;
    for (auto* b : page.findChildren<QPushButton*>(QStringLiteral("edit")))
        if (b->isVisibleTo(&page)) edit = b;
    ASSERT_NE(edit, nullptr);
    QTest::mouseClick(edit, Qt::LeftButton);
    QWidget* dialog = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (dialog = shownDialogTitled(&page, QStringLiteral("Edit Sync Source"))); }, 30000));
    closeWithItsButton(dialog);

    // "New Sync Source" opens the creation dialog.
    QTest::mouseClick(page.findChild<QPushButton*>(QStringLiteral("newSyncSource")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return (dialog = shownDialogTitled(&page, QStringLiteral("Create Sync Source"))); }, 30000));
    closeWithItsButton(dialog);

    // The top bar's settings and agent-error buttons open their dialogs.
    QTest::mouseClick(page.findChild<QToolButton*>(QStringLiteral("syncSettings")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return (dialog = shownDialog(&page, QStringLiteral("syncSettingsDialog"))); }, 30000));
    closeWithItsButton(dialog);
    auto* errors = page.findChild<QToolButton*>(QStringLiteral("viewAgentErrors"));
    ASSERT_NE(errors, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return errors->isVisibleTo(&page); }, 30000));
    QTest::mouseClick(errors, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return (dialog = shownDialog(&page, QStringLiteral("syncAgentErrorDialog"))); }, 30000));
    closeWithItsButton(dialog);

    // A tap on an item row opens its details.
    QTableView* body = items->table()->body();
    QTest::mouseClick(body->viewport(), Qt::LeftButton, {}, body->visualRect(body->model()->index(0, 1)).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return (dialog = shownDialog(&page, QStringLiteral("syncItemDetailDialog"))); }, 30000));
    closeWithItsButton(dialog);

    // The tile's context menu offers "Delete", which asks before deleting.
    const QRect tile = tiles->visualRect(first);
    QContextMenuEvent event(QContextMenuEvent::Mouse, tile.center(), tiles->viewport()->mapToGlobal(tile.center()));
    QApplication::sendEvent(tiles->viewport(), &event);
    QMenu* menu = page.sourceList()->openMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    QAction* remove = nullptr;
    for (QAction* a : menu->actions())
        if (a->text() == QStringLiteral("Delete")) remove = a;
    ASSERT_NE(remove, nullptr);
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(remove).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownDialog(&page, QStringLiteral("syncSourceDeleteDialog")) != nullptr; }, 30000));
    EXPECT_EQ(requestsTo("DELETE", "/api/v1/sync/sources/1"), 0);
}

}  // namespace
}  // namespace vardelo
