// The sync item table with its chips, the item detail dialog's logs tab with a task opened
// and its details, and the agent error dialog with its report tab, in real windows under a
// virtual X server, items from the loopback agent. Writes
// sync_item_table.png, sync_item_detail_logs.png, sync_item_detail_details.png,
// sync_agent_errors.png and sync_agent_report_form.png into the screenshot folder.

#include <QTabWidget>
#include <QTreeView>

#include "screens/sync/shared/error_card.h"
#include "screens/sync/sync_item/sync_item_detail_dialog.h"
#include "screens/sync/sync_item/sync_item_list.h"
#include "screens/sync/sync_item/sync_logs_widget.h"
#include "screens/sync/sync_top_bar/sync_agent_error_dialog.h"
#include "sync_screenshot_support.h"
#include "test_program.h"
#include "startup/session_wiring.h"
#include "startup/shell_objects.h"

using namespace vardelo;
using namespace vardelo::testing;

namespace {

// Drives the sync item table, the item detail dialog and the agent error dialog as real windows,
// and saves pictures of them with a few checks along the way. Each test puts its screen in or over
// a plain parent window, gives it time to load and paint, opens the part of interest and then
// grabs it. The agent's data and the application's palette are shared state, so a test that
// changes them does so before it makes the window that shows them.
class SyncItemsScreenshot : public AgentScreenshotSuite {};

TEST_F(SyncItemsScreenshot, ItemTableWithItsChips) {
    json items = itemRows(14);
    // The fourth row gets a path far longer than its neighbours' identifiers, so the picture shows
    // how the column copes with it.
    items[3]["data_identifier"] = "beamline-a/2024-05-01/run-0042/detector_frames_very_long_name.h5";
    // Seeded before the list exists, so that its first load already finds these rows.
    agent().seed({{"items", items}});
    QWidget window;
    window.setWindowTitle(QStringLiteral("Sync items"));
    window.resize(1200, 620);
    // The window has no layout, so the list is sized by hand to fill it; as a child it is deleted
    // with the window.
    auto* list = new SyncItemList(1, testProgram().services(), &window);
    list->setGeometry(0, 0, 1200, 620);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The rows come from the agent while the event loop runs, so an exposed window alone may still
    // be without its table.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->contentState() == "table"; }, 30000));
    QTest::qWait(300);  // lets the screen paint before its picture
    const QImage shot = window.grab().toImage();
    EXPECT_TRUE(shot.save(path("sync_item_table.png")));
    EXPECT_EQ(list->table()->displayData().size(), 14u);
}

TEST_F(SyncItemsScreenshot, DetailDialogLogsTab) {
    QWidget window;
    window.resize(1300, 900);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // This test seeds nothing itself: it counts on item 101 being in the agent's data, with a task
    // as the first entry of its log.
    const auto item = testProgram().services().sync.getSyncItem(101).get(5000);
    ASSERT_TRUE(item.has_value());
    auto* dialog = SyncItemDetailDialog::show(&window, testProgram().services(), *item);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    // The logs tab has to be the current one before any click, since the row rectangles used below
    // are only meaningful for a tree that is laid out.
    dialog->tabs()->setCurrentIndex(1);
    auto* logs = qobject_cast<SyncLogsWidget*>(dialog->tabs()->widget(1));
    ASSERT_NE(logs, nullptr);
    // The task opened by a click, and the error inside it too.
    QTreeView* tree = logs->view();
    // The logs widget has no tree when there is nothing to list, so this also rules out an empty
    // log.
    ASSERT_NE(tree, nullptr);
    const QModelIndex task = logs->model()->index(0, 0);
    ASSERT_EQ(logs->model()->kindOf(task), SyncLogModel::Kind::task);
    // visualRect gives viewport coordinates, so the click is sent to the viewport and not to the
    // tree itself.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(task).center());
    ASSERT_TRUE(tree->isExpanded(task));
    QModelIndex inner;
    // Looks through the task's direct children only; with several errors the last one is taken, as
    // the loop doesn't stop at a match.
    for (int r = 0; r < logs->model()->rowCount(task); ++r)
        if (logs->model()->kindOf(logs->model()->index(r, 0, task)) == SyncLogModel::Kind::error) inner = logs->model()->index(r, 0, task);
    ASSERT_TRUE(inner.isValid());
    // Lets the tree settle after the task has opened, so the error's rectangle is read at its
    // final place.
    QApplication::processEvents();
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(inner).center());
    ASSERT_TRUE(tree->isExpanded(inner));
    QApplication::processEvents();
    const QImage shot = dialog->grab().toImage();
    EXPECT_TRUE(shot.save(path("sync_item_detail_logs.png")));
    // The tab's title carries the count of the log's entries, which ties this test to the four
    // that item 101 has.
    EXPECT_EQ(dialog->tabs()->tabText(1), "Logs (4)");
    // The details with the files group opened.
    dialog->tabs()->setCurrentIndex(0);
    // The search goes through all levels of the details tab and opens every card it finds, so the
    // files group needs no name here.
    for (auto* group : dialog->tabs()->widget(0)->findChildren<ExpandableCard*>()) group->setExpanded(true);
    QTest::qWait(300);  // lets the screen paint before its picture
    EXPECT_TRUE(dialog->grab().toImage().save(path("sync_item_detail_details.png")));
}

TEST_F(SyncItemsScreenshot, AgentErrorDialog) {
    QWidget window;
    window.resize(1300, 900);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* dialog = SyncAgentErrorDialog::show(&window, testProgram().services());
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->viewState() == "list"; }, 30000));
    // Without a row, index(0, 0) would be invalid and the click below would hit no record.
    ASSERT_GT(dialog->recordsModel()->rowCount(), 0);
    QApplication::processEvents();
    // Choosing the first record by a click puts its details into the picture.
    QTest::mouseClick(dialog->recordsView()->viewport(), Qt::LeftButton, {},
                      dialog->recordsView()->visualRect(dialog->recordsModel()->index(0, 0)).center());
    QTest::qWait(300);  // lets the screen paint before its picture
    EXPECT_TRUE(dialog->grab().toImage().save(path("sync_agent_errors.png")));
    // The second tab is the report form; it gets a moment to paint before it is grabbed.
    dialog->tabs()->setCurrentIndex(1);
    QTest::qWait(200);
    EXPECT_TRUE(dialog->grab().toImage().save(path("sync_agent_report_form.png")));
}

// Megabyte texts from the agent: the error dialog with its bounded sections and the item
// detail dialog with an elided title, in both themes. Writes sync_agent_errors_megabyte_*.png
// and sync_item_detail_megabyte_*.png.
TEST_F(SyncItemsScreenshot, MegabyteTextsInBothThemes) {
    // 1 << 20 is 1,048,576 characters without a space or line break, so there is no word boundary
    // to wrap at.
    const std::string mega(1 << 20, 'x');
    // A single record with all three of its long texts over a megabyte: the exception, for
    // example, is 12 + 1,048,576 characters.
    agent().seed({{"errors", json::array({{{"id", 1}, {"sync_iteration", 4}, {"log_exception", "ValueError: " + mega},
                                           {"log_context", "upload " + mega},
                                           {"log_traceback", "Traceback (most recent call last):\n" + mega},
                                           {"log_timestamp", "2024-05-01T12:00:00Z"}}})}});
    // A copy of the agent's items is changed and seeded back whole, so the other items stay as
    // they were. The long texts reach the detail dialog only if the first item is the one fetched
    // as 101 below.
    auto items = agent().state()["items"];
    items[0]["data_identifier"] = "run-" + mega;
    items[0]["sync_record"]["dataset_sync_path"] = "/data/" + mega;
    agent().seed({{"items", items}});
    for (const bool dark : {false, true}) {
        // The palette belongs to the application, so it is set before the window and its dialogs
        // are built.
        QApplication::setPalette(vardelo::buildTheme(dark).palette());
        const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
        QWidget window;
        window.resize(1300, 900);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        auto* dialog = SyncAgentErrorDialog::show(&window, testProgram().services());
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->viewState() == "list"; }, 30000));
        ASSERT_GT(dialog->recordsModel()->rowCount(), 0);
        QApplication::processEvents();
        QTest::mouseClick(dialog->recordsView()->viewport(), Qt::LeftButton, {},
                          dialog->recordsView()->visualRect(dialog->recordsModel()->index(0, 0)).center());
        QTest::qWait(300);  // lets the screen paint before its picture
        // The temporary byte array behind constData() lives until the end of the whole expression,
        // so the pointer holds while path() uses it.
        EXPECT_TRUE(dialog->grab().toImage().save(path(QStringLiteral("sync_agent_errors_megabyte_%1.png").arg(theme).toUtf8().constData())));
        // Closed before the next dialog opens over the same window.
        dialog->reject();
        auto item = testProgram().services().sync.getSyncItem(101).get(10000);
        ASSERT_TRUE(item.has_value());
        auto* details = SyncItemDetailDialog::show(&window, testProgram().services(), *item);
        QTest::qWait(300);  // lets the screen paint before its picture
        EXPECT_TRUE(details->grab().toImage().save(path(QStringLiteral("sync_item_detail_megabyte_%1.png").arg(theme).toUtf8().constData())));
        details->reject();
        // Runs the pending events of the closed dialogs while their parent window still exists, as
        // it goes out of scope at the end of this pass.
        QTest::qWait(100);
    }
}

// The logs tab opened all the way in both themes. Writes sync_item_detail_logs_*.png.
TEST_F(SyncItemsScreenshot, LogsTabInBothThemes) {
    for (const bool dark : {false, true}) {
        QApplication::setPalette(vardelo::buildTheme(dark).palette());
        QWidget window;
        window.resize(1300, 900);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        auto item = testProgram().services().sync.getSyncItem(101).get(10000);
        ASSERT_TRUE(item.has_value());
        auto* dialog = SyncItemDetailDialog::show(&window, testProgram().services(), *item);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
        dialog->tabs()->setCurrentIndex(1);
        auto* logs = qobject_cast<SyncLogsWidget*>(dialog->tabs()->widget(1));
        ASSERT_NE(logs, nullptr);
        ASSERT_NE(logs->view(), nullptr);
        // Opens the errors inside the tasks as well, so no clicks are needed as in
        // DetailDialogLogsTab.
        logs->view()->expandAll();
        QApplication::processEvents();
        const QString name = QStringLiteral("sync_item_detail_logs_%1.png").arg(dark ? QStringLiteral("dark") : QStringLiteral("light"));
        EXPECT_TRUE(dialog->grab().toImage().save(path(name.toUtf8().constData())));
        dialog->reject();
    }
    // The loop ends on the dark theme; the light one is put back because the palette outlives this
    // test.
    QApplication::setPalette(vardelo::buildTheme(false).palette());
}

}  // namespace
