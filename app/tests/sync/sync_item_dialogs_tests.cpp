// The item detail dialog over items of the loopback agent, and the agent error dialog with
// its records, its empty and failed loads and "Retry".

#include <QAbstractItemModelTester>
#include <QClipboard>
#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTreeView>
#include <QPointer>
#include <QSignalSpy>
#include <QTabBar>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <cstdlib>
#include <ctime>

#include "screens/sync/shared/error_card.h"
#include "screens/sync/shared/report_error_form.h"
#include "screens/sync/sync_item/sync_item_detail_dialog.h"
#include "screens/sync/sync_item/sync_logs_widget.h"
#include "screens/sync/sync_top_bar/sync_agent_error_dialog.h"
#include "sync_agent_support.h"
#include "sync_client/client.hpp"
#include "ui_common/plain_label.h"
#include "ui_common/plain_text.h"
#include "vardelo_testing/loopback_sockets.hpp"
#include "test_program.h"
#include "startup/session_wiring.h"
#include "startup/shell_objects.h"

using namespace vardelo;
using namespace vardelo::testing;

namespace {

// Drives the two dialogs as a user would, by clicks and keys, and compares what they show with
// what the loopback agent holds. A test first changes the agent's data or adds a fault, then calls
// showWindow(), then opens a dialog over that window; a dialog reads the agent when it opens, so
// this order matters. Since the agent's answers arrive through the event loop, checks on loaded
// content wait for a view state first. The fixture owns the window and destroys it before the base
// suite is torn down. The later tests cover very long texts, the keyboard and text selection.
class ItemDialogTest : public AgentSuite {
public:
    // The item as the agent sends it.
    sync_client::SyncItemReadV1 item(std::int64_t id) {
        // Waits here for the agent's answer, so a test gets the item as a plain value; an empty
        // answer is recorded as a failure.
        auto answer = testProgram().services().sync.getSyncItem(id).get(5000);
        EXPECT_TRUE(answer.has_value());
        return *answer;
    }
    void TearDown() override {
        // The window goes first, with whatever it owns, while the suite underneath is still up.
        holder.reset();
        AgentSuite::TearDown();
    }
    // Owns the window; `window` below is only a plain pointer to the same widget for passing on.
    std::unique_ptr<QWidget> holder;
    QWidget* window = nullptr;
    // Call this before opening a dialog: the dialogs take it as their parent, and the size checks
    // build on 1500 x 1000. Waiting for the exposure means that the geometry is real by the time a
    // dialog measures itself.
    void showWindow() {
        holder = std::make_unique<QWidget>();
        window = holder.get();
        window->resize(1500, 1000);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
    }
};

// Titles in tab order, so one comparison checks the number of tabs, their order and the counts
// written into them.
QStringList tabTitles(QTabWidget* tabs) {
    QStringList out;
    for (int i = 0; i < tabs->count(); ++i) out << tabs->tabText(i);
    return out;
}

// Walks through all four tabs of an item that has everything: a record, a file group, logs and an
// error.
TEST_F(ItemDialogTest, RecordWithFilesLogsAndErrors) {
    showWindow();
    auto* dialog = SyncItemDetailDialog::show(window, testProgram().services(), item(101));
    // 80 % of the 1500 x 1000 window: 1500 x 0.8 = 1200 and 1000 x 0.8 = 800.
    EXPECT_EQ(dialog->size(), QSize(1200, 800));
    EXPECT_EQ(dialog->title(), "Sync Item Details - run-001");
    EXPECT_EQ(tabTitles(dialog->tabs()), (QStringList{"Details", "Logs (4)", "Errors (1)", "Report Error"}));
    EXPECT_EQ(dialog->tabs()->currentIndex(), 0);
    EXPECT_EQ(dialog->detailValue("ID"), "101");
    EXPECT_EQ(dialog->detailValue("Owner"), "alice");
    EXPECT_EQ(dialog->detailValue("Has Priority"), "No");
    EXPECT_EQ(dialog->detailValue("Status"), "Synced");
    EXPECT_EQ(dialog->detailValue("Version"), "1");
    EXPECT_EQ(dialog->detailValue("Dataset Sync Path"), "/data/run-001");

    // One group, its files in their own text form once expanded.
    auto* details = dialog->tabs()->widget(0);
    EXPECT_EQ(details->findChild<QLabel*>("fileGroupName")->text(), "raw");
    EXPECT_EQ(details->findChild<QLabel*>("fileGroupCount")->text(), "2 file(s)");
    // Climbs three parents from the name label to its card. The cast gives null if the nesting
    // changes, which the next line catches before the card is used.
    auto* group = qobject_cast<ExpandableCard*>(details->findChild<QLabel*>("fileGroupName")->parentWidget()->parentWidget()->parentWidget());
    ASSERT_NE(group, nullptr);
    // The file labels are looked for only after expanding.
    group->setExpanded(true);
    const auto lines = group->findChildren<QLabel*>("fileRecordText");
    ASSERT_EQ(lines.size(), 2);
    // Read from the agent a second time, so the labels are compared with the record and not with
    // the dialog's own copy.
    const auto files = item(101).syncRecord()->files()->get("raw")->toVector();
    // Shown with break marks in its long runs; the text itself is the record's.
    EXPECT_EQ(ui::fullText(lines[0]).toStdString(), files[0].toString());
    EXPECT_TRUE(lines[0]->text().startsWith("FileUploadInfo {\n  filename=a.h5,\n"));
    // The second file carries an error, which appears as one more line of its text form.
    EXPECT_TRUE(lines[1]->text().contains("  error=permission denied,\n"));

    // The errors tab lists the flagged task only.
    auto* errors = qobject_cast<SyncLogsWidget*>(dialog->tabs()->widget(2));
    ASSERT_NE(errors, nullptr);
    EXPECT_EQ(errors->shownEntries().size(), 1u);
    auto* logs = qobject_cast<SyncLogsWidget*>(dialog->tabs()->widget(1));
    // Two entries are shown although the tab title says 4: the title's number is not the number of
    // entries in the view.
    EXPECT_EQ(logs->shownEntries().size(), 2u);

    // The report tab reports this item.
    auto* form = qobject_cast<ReportErrorForm*>(dialog->tabs()->widget(3));
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->state().kind(), "Sync Item");
    // Waits for the submission to end; only then can the report be expected in the agent's state,
    // which the next line reads.
    form->state().submitReport().wait(30000);
    // The newest report is the last one, and its target is the id of the item shown.
    EXPECT_EQ(agent().state()["reports"].back()["target"], 101);
}

// Item 102 has neither record nor owner: a row without a value is left out, while the tabs stay
// and show a text in place of their lists.
TEST_F(ItemDialogTest, ItemWithoutRecordOrOwner) {
    showWindow();
    auto* dialog = SyncItemDetailDialog::show(window, testProgram().services(), item(102));
    EXPECT_EQ(tabTitles(dialog->tabs()), (QStringList{"Details", "Logs (0)", "Errors (0)", "Report Error"}));
    EXPECT_FALSE(dialog->hasDetailRow("Owner"));
    EXPECT_TRUE(dialog->hasDetailRow("Attempts"));
    EXPECT_NE(dialog->tabs()->widget(0)->findChild<QLabel*>("noSyncRecord"), nullptr);
    for (int tab : {1, 2}) {
        // Without logs the tab's page is itself a label and not a SyncLogsWidget, so the cast
        // succeeds just in the empty case.
        auto* text = qobject_cast<QLabel*>(dialog->tabs()->widget(tab));
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->text(), "No logs available");
    }
    EXPECT_EQ(dialog->detailValue("Status"), "Pending");
}

// Covers a record that exists but is sparse, as opposed to no record at all in the test above.
TEST_F(ItemDialogTest, RecordWithoutVersionPathFilesOrLogs) {
    auto items = agent().state()["items"];
    // Neither version nor dataset path is given. Files and logs are present but empty, written out
    // as object and array because a bare brace pair would not say which is meant.
    items[1]["sync_record"] = {{"sync_time", "2024-03-01T23:30:00Z"}, {"files", json::object()}, {"logs", json::array()}};
    agent().seed({{"items", items}});
    showWindow();
    auto* dialog = SyncItemDetailDialog::show(window, testProgram().services(), item(102));
    EXPECT_EQ(dialog->detailValue("Version"), "1");
    EXPECT_FALSE(dialog->hasDetailRow("Dataset Sync Path"));
    EXPECT_TRUE(dialog->hasDetailRow("Sync Time"));
    // An empty file map gives no card at all, not an empty one.
    EXPECT_EQ(dialog->tabs()->widget(0)->findChild<QWidget*>("filesCard"), nullptr);
    EXPECT_EQ(qobject_cast<QLabel*>(dialog->tabs()->widget(1))->text(), "No logs available");
}

// Runs under a zone far from UTC, so that the local times of the details and the UTC times of the
// logs cannot agree by chance.
TEST_F(ItemDialogTest, DetailsInLocalTimeLogsInUtc) {
    const char* old = std::getenv("TZ");
    // Copied before setenv, which may overwrite or free the string that getenv pointed to.
    // Afterwards `old` serves only to tell whether the variable was set.
    const std::string saved = old ? old : "";
    setenv("TZ", "Asia/Tokyo", 1);
    // Makes the C library read the changed variable; this has to happen before the dialog formats
    // its times.
    tzset();
    showWindow();
    auto* dialog = SyncItemDetailDialog::show(window, testProgram().services(), item(101));
    // Tokyo is nine hours ahead of UTC and has no summer time: 11:30 + 9 h = 20:30 on the same
    // day.
    EXPECT_EQ(dialog->detailValue("Sync Time"), "2024-05-01 20:30:00");  // 11:30 UTC
    auto* logs = qobject_cast<SyncLogsWidget*>(dialog->tabs()->widget(1));
    QStringList dates;
    const auto* model = logs->model();
    // Collects the subtitles of both levels, the top rows and their children, so the checks below
    // do not depend on which level carries a time.
    for (int r = 0; r < model->rowCount(); ++r) {
        const QModelIndex top = model->index(r, 0);
        dates << top.data(SyncLogModel::SubtitleRole).toString();
        for (int c = 0; c < model->rowCount(top); ++c) dates << model->index(c, 0, top).data(SyncLogModel::SubtitleRole).toString();
    }
    EXPECT_TRUE(dates.contains("2024-05-01 11:30:00"));
    EXPECT_TRUE(dates.contains("2024-05-01 11:29:00"));
    // A variable that was not set is removed rather than set to an empty text, because an empty TZ
    // means something else than none.
    if (old) setenv("TZ", saved.c_str(), 1);
    else unsetenv("TZ");
    // Reads the restored zone again, so that later tests in this process do not run on Tokyo time.
    tzset();
}

// Adds nothing but a name: GoogleTest groups tests by fixture class, so the error dialog's tests
// get a suite of their own with the same window handling.
class AgentErrorDialogTest : public ItemDialogTest {};

// The labels of a record's section rows.
QStringList sectionLabels(const QAbstractItemModel* model, int row) {
    QStringList out;
    // The model is a tree of two levels: a record is a top row, and its sections are the rows
    // below it.
    const QModelIndex record = model->index(row, 0);
    for (int r = 0; r < model->rowCount(record); ++r)
        out << model->index(r, 0, record).data(ErrorRecordModel::SectionLabelRole).toString();
    return out;
}

// Three records: one with all sections, one with an exception alone, and an added one whose
// context and traceback are empty strings. An empty string counts as absent, so the added one also
// has a single section.
TEST_F(AgentErrorDialogTest, RecordsShowOnlyTheSectionsPresent) {
    auto errors = agent().state()["errors"];
    // More than 400 characters with a recognizable end, to show further down that a text of this
    // length is not shortened in its section.
    errors.push_back({{"id", 3}, {"sync_iteration", 9}, {"log_exception", std::string(400, 'x') + " end of a long exception"},
                      {"log_context", ""}, {"log_traceback", ""}, {"log_timestamp", "2024-05-01T12:00:00Z"}});
    agent().seed({{"errors", errors}});
    showWindow();
    auto* dialog = SyncAgentErrorDialog::show(window, testProgram().services());
    EXPECT_EQ(dialog->size(), QSize(900, 700));
    EXPECT_EQ(dialog->title(), "Sync Agent Errors");
    EXPECT_EQ(tabTitles(dialog->tabs()), (QStringList{"View Errors", "Report Error"}));
    // The records are loaded after the dialog is shown; until the state is "list" the row count
    // says nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->viewState() == "list"; }, 30000));
    const auto* model = dialog->recordsModel();
    ASSERT_EQ(model->rowCount(), 3);
    EXPECT_EQ(sectionLabels(model, 0), (QStringList{"Exception", "Context", "Traceback"}));
    EXPECT_EQ(sectionLabels(model, 1), QStringList{"Exception"});
    EXPECT_EQ(sectionLabels(model, 2), QStringList{"Exception"});
    // The first row has iteration 3 although the added record has 9: the added record, last in the
    // agent's data, is also last in the model.
    EXPECT_EQ(model->index(0, 0).data(ErrorRecordModel::IterationRole).toLongLong(), 3);
    EXPECT_EQ(model->index(0, 0).data().toString(), "ConnectionError: server unreachable");
    // Index (0, 0) below record 0 is its first section, which repeats the exception that the
    // record's own row shows.
    EXPECT_EQ(model->index(0, 0, model->index(0, 0)).data().toString(), "ConnectionError: server unreachable");
    EXPECT_EQ(model->index(1, 0, model->index(0, 0)).data().toString(), "upload");
    EXPECT_TRUE(model->index(0, 0, model->index(2, 0)).data().toString().endsWith("end of a long exception"));

    // A click on a record opens its sections, a second closes them; Ctrl+C copies the row's whole text.
    auto* tree = dialog->recordsView();
    // Lets the tree lay out its new rows, since visualRect below needs their final places.
    QApplication::processEvents();
    const QModelIndex first = model->index(0, 0);
    // Sent to the viewport because an item view takes its mouse events there, and visualRect is
    // given in the viewport's coordinates.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(first).center());
    ASSERT_TRUE(tree->isExpanded(first));
    const QModelIndex traceback = model->index(2, 0, first);
    // The tree may put off its layout after expanding; without this the section could still have
    // an empty rectangle.
    QApplication::processEvents();
    EXPECT_FALSE(tree->visualRect(traceback).isEmpty());
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(traceback).center());
    // The copy below acts on the current row, so the click must have moved it from the record to
    // the traceback.
    EXPECT_EQ(tree->currentIndex(), traceback);
    QTest::keyClick(tree, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "Traceback (most recent call last): ...");
    // The rectangle is asked for again, as the rows may have moved since the first click.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(first).center());
    EXPECT_FALSE(tree->isExpanded(first));

    auto* form = qobject_cast<ReportErrorForm*>(dialog->tabs()->widget(1));
    ASSERT_NE(form, nullptr);
    // The same form as in the item dialog, but reporting on the agent itself.
    EXPECT_EQ(form->state().kind(), "Sync Agent");
}

// 5,000 records from an agent that ignores the page size: a tree over a model, fewer than 50
// widgets with every record open; the model passes Qt's checks through a load and a "Retry".
TEST_F(AgentErrorDialogTest, FiveThousandRecordsMakeFewWidgets) {
    const int kRecords = 5000;
    json many = json::array();
    for (int i = 0; i < kRecords; ++i)
        many.push_back({{"id", i}, {"sync_iteration", i}, {"log_exception", "Error " + std::to_string(i)},
                        {"log_context", i % 2 ? "ctx" : ""}, {"log_traceback", "Traceback\n  line " + std::to_string(i)},
                        {"log_timestamp", "2024-05-01T12:00:00Z"}});
    // Replaces the answer to one request only; after that the agent answers with its own data
    // again.
    agent().addFault({{"method", "GET"}, {"path", "/api/v1/sync/agent/errors"}, {"action", "status"}, {"status", 200},
                      {"body", many}, {"times", 1}});
    showWindow();
    auto* dialog = SyncAgentErrorDialog::show(window, testProgram().services());
    // Attached before the answer arrives, so the change from empty to full is checked as well.
    // Fatal mode ends the program at the first broken model rule.
    QAbstractItemModelTester tester(dialog->recordsModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->viewState() == "list"; }, 30000));
    ASSERT_EQ(dialog->recordsModel()->rowCount(), kRecords);
    dialog->recordsView()->expandAll();
    QApplication::processEvents();
    // Brings the last rows into view too, so that widgets made for rows on being shown would be
    // counted at both ends of the list.
    dialog->recordsView()->scrollToBottom();
    QApplication::processEvents();
    // findChildren goes through all levels, so the count includes the view's own parts such as
    // viewport and scroll bars.
    EXPECT_LT(dialog->errorsView()->findChildren<QWidget*>().size(), 50);

    // The agent fails once, then answers its own two records: the model resets each time.
    agent().addFault({{"method", "GET"}, {"path", "/api/v1/sync/agent/errors"}, {"action", "status"}, {"status", 500},
                      {"body", {{"detail", "log store unavailable"}}}, {"times", 1}});
    dialog->close();
    // The waits below capture the pointer by reference and therefore look at this new dialog. It
    // has a model of its own, hence the second tester.
    dialog = SyncAgentErrorDialog::show(window, testProgram().services());
    QAbstractItemModelTester second(dialog->recordsModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    // The first dialog with its 5,000 open records is deleted meanwhile: within the wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->viewState() == "error"; }, 30000));
    // The failure was good for one request, so this retry gets the agent's two records.
    QTest::mouseClick(dialog->errorsView()->findChild<QPushButton*>("retry"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->viewState() == "list"; }, 30000));
    EXPECT_EQ(dialog->recordsModel()->rowCount(), 2);
    dialog->state().load();
    // Waits on the loading flag, because the view state is already "list" and would let the check
    // through before the reload ends.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->state().loading(); }, 30000));
    // Still 2 and not 4: a load replaces the records and does not append to them.
    EXPECT_EQ(dialog->recordsModel()->rowCount(), 2);
}

// Goes through empty, failed and empty again, and checks that an open dialog does not read on its
// own.
TEST_F(AgentErrorDialogTest, NoRecordsAndAFailedRetry) {
    agent().seed({{"errors", json::array()}});
    showWindow();
    auto* dialog = SyncAgentErrorDialog::show(window, testProgram().services());
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->viewState() == "empty"; }, 30000));
    EXPECT_EQ(dialog->errorsView()->findChild<QLabel*>("noAgentErrors")->text(), "No agent errors");
    // The dialog asks for at most 50 records, whatever the agent holds.
    EXPECT_EQ(agent().lastRequest().queryValue("limit"), "50");

    // The agent stops answering: nothing changes until "Retry".
    agent().addFault({{"method", "GET"}, {"path", "/api/v1/sync/agent/errors"}, {"action", "status"}, {"status", 500},
                      {"body", {{"detail", "log store unavailable"}}}});
    // The dialog reads once per opening and has no timer: a reload could only be already on
    // its way or queued.
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(dialog->state().loading());
    // With no call in flight, a request sent earlier would have ended and shown its failure by
    // now.
    ASSERT_TRUE(QTest::qWaitFor([] { return testProgram().services().sync.client().httpClient().callsInFlight() == 0; }, 30000));
    EXPECT_EQ(dialog->viewState(), "empty");
    // The next opening reads them again.
    dialog->close();
    dialog = SyncAgentErrorDialog::show(window, testProgram().services());
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->viewState() == "error"; }, 30000));
    auto* text = dialog->errorsView()->findChild<QLabel*>("loadErrorText");
    // The text joins a fixed beginning with the "detail" of the agent's answer.
    EXPECT_EQ(text->text(), "Failed to load errors: log store unavailable");
    // Must come before the click, or the retry would meet the same failure.
    agent().clearFaults();
    QTest::mouseClick(dialog->errorsView()->findChild<QPushButton*>("retry"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->viewState() == "empty"; }, 30000));
}

// Both ways of closing have to delete the dialog, not merely hide it: a QPointer turns null only
// on destruction.
TEST_F(AgentErrorDialogTest, ClosesByItsButtonAndByAClickOutside) {
    showWindow();
    QPointer<SyncAgentErrorDialog> dialog = SyncAgentErrorDialog::show(window, testProgram().services());
    QTest::mouseClick(dialog->closeButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }, 30000));
    QPointer<SyncItemDetailDialog> details = SyncItemDetailDialog::show(window, testProgram().services(), item(102));
    // The point is in the barrier's own coordinates, close to its top left corner and so away from
    // the dialog's middle.
    QTest::mouseClick(details->barrier(), Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_TRUE(QTest::qWaitFor([&] { return details.isNull(); }, 30000));
}

}  // namespace

namespace {

// The close button lies inside the dialog, and the dialog inside the window's screen area.
void expectFits(QDialog* dialog, QToolButton* close, QWidget* window) {
    EXPECT_LE(dialog->width(), window->width());
    EXPECT_LE(dialog->height(), window->height());
    // A button's position is relative to its direct parent, which need not be the dialog, so its
    // corner is mapped into the dialog first.
    const QRect closeRect(close->mapTo(dialog, QPoint(0, 0)), close->size());
    EXPECT_TRUE(dialog->rect().contains(closeRect)) << "close button off the dialog";
    EXPECT_TRUE(close->isVisible());
}

}  // namespace

// A megabyte path, identifier and error: the dialogs keep their size and their close button,
// the long sections sit in scrolling views.
TEST_F(ItemDialogTest, MegabyteTextsKeepTheDetailDialogInItsBounds) {
    // 1 << 20 is 1,048,576 characters, without a space at which a line could break.
    const std::string mega(1 << 20, 'p');
    auto items = agent().state()["items"];
    items[0]["data_identifier"] = "id-" + mega;
    items[0]["sync_record"]["dataset_sync_path"] = "/data/" + mega;
    items[0]["sync_record"]["logs"][0]["content"][0]["message"] = "bad " + mega;
    agent().seed({{"items", items}});
    showWindow();
    QPointer<SyncItemDetailDialog> dialog = SyncItemDetailDialog::show(window, testProgram().services(), item(101));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    QApplication::processEvents();
    // Same size as for the short texts of item 101: the content has no influence on it.
    EXPECT_EQ(dialog->size(), QSize(1200, 800));  // 80 % of the window
    expectFits(dialog, dialog->closeButton(), window);
    EXPECT_TRUE(dialog->title().startsWith("Sync Item Details - id-ppp"));
    // The bound holds for the whole title, including the 20 characters of "Sync Item Details - ",
    // and not for the identifier alone.
    EXPECT_LE(dialog->title().size(), ui::kShownTextLimit + 1);
    EXPECT_TRUE(dialog->detailValue("Dataset Sync Path").startsWith("/data/ppp"));
    EXPECT_LE(dialog->detailValue("Dataset Sync Path").size(), ui::kShownTextLimit + 1);
    for (int tab : {1, 2}) {
        // Clicks the tab itself instead of setting the index, which also shows that the tab bar
        // can still be reached beside such texts.
        QTest::mouseClick(dialog->tabs()->tabBar(), Qt::LeftButton, {}, dialog->tabs()->tabBar()->tabRect(tab).center());
        QApplication::processEvents();
        expectFits(dialog, dialog->closeButton(), window);
    }
    QTest::mouseClick(dialog->closeButton(), Qt::LeftButton);
    // Closed may mean hidden or already deleted; the null test comes first so that a deleted
    // dialog is not asked for its visibility.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.isNull() || !dialog->isVisible(); }, 30000));
}

TEST_F(AgentErrorDialogTest, MegabyteErrorsOpenInBoundedSections) {
    const std::string mega(1 << 20, 'e');
    // All three sections are long in their own way; the traceback also starts with a line of 2,000
    // characters before its first line break.
    agent().seed({{"errors", json::array({{{"id", 1}, {"sync_iteration", 1}, {"log_exception", "Boom " + mega},
                                           {"log_context", mega}, {"log_traceback", std::string(2000, 't') + "\n" + mega},
                                           {"log_timestamp", "2024-05-01T12:00:00Z"}}})}});
    showWindow();
    QPointer<SyncAgentErrorDialog> dialog = SyncAgentErrorDialog::show(window, testProgram().services());
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->viewState() == "list"; }, 30000));
    auto* tree = dialog->recordsView();
    const auto* model = dialog->recordsModel();
    QApplication::processEvents();
    QElapsedTimer shown;
    shown.start();
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(model->index(0, 0)).center());
    ASSERT_TRUE(tree->isExpanded(model->index(0, 0)));
    // repaint() paints at once instead of queueing, so the time measured includes the painting.
    dialog->repaint();
    // Only written to the test report; no limit is set on it here.
    RecordProperty("expand_and_paint_ms", static_cast<int>(shown.elapsed()));
    expectFits(dialog, dialog->closeButton(), window);
    // Bounded prefixes in the rows, the whole texts with a copy.
    EXPECT_LE(model->index(0, 0).data().toString().size(), ui::kShownTextLimit + 1);
    ASSERT_EQ(model->rowCount(model->index(0, 0)), 3);
    for (int r = 0; r < 3; ++r) {
        const QModelIndex section = model->index(r, 0, model->index(0, 0));
        EXPECT_LE(section.data().toString().size(), ui::kShownTextLimit + ErrorRecordModel::kSectionLines + 1);
        // The full text role returns everything: 1,048,581 characters for the exception, 1,048,576
        // for the context and 1,050,577 for the traceback.
        EXPECT_GE(section.data(ErrorRecordModel::FullTextRole).toString().size(), 1 << 20);
        // A row stays at 1,000 pixels or less, however long its text is.
        EXPECT_LE(tree->visualRect(section).height(), 1000);
    }
    EXPECT_TRUE(model->index(0, 0, model->index(0, 0)).data().toString().startsWith("Boom eee"));
    QTest::mouseClick(dialog->closeButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.isNull() || !dialog->isVisible(); }, 30000));
}

namespace {

// Enter on the focused "Preview Report Content" opens the preview and copies nothing; Escape
// with a typed report asks first, "Cancel" keeps the dialog and the text, "Discard" closes.
TEST_F(ItemDialogTest, ReportTabKeysPressTheFocusedControlAndATypedReportIsNotLostUnasked) {
    // Stands in for the clipboard and records what is copied, so an empty list further down proves
    // that Enter copied nothing.
    ui::RecordingClipboard clipboard;
    ui::setClipboard(&clipboard);
    showWindow();
    QPointer<SyncItemDetailDialog> dialog = SyncItemDetailDialog::show(window, testProgram().services(), item(101));
    // Without an active window there is no focus widget, and the keys below are sent to exactly
    // that.
    QApplication::setActiveWindow(dialog);
    dialog->tabs()->setCurrentIndex(3);
    auto* form = qobject_cast<ReportErrorForm*>(dialog->tabs()->currentWidget());
    ASSERT_NE(form, nullptr);
    QTest::keyClicks(form->descriptionField(), "The upload stops at 40 %");
    form->previewToggle()->setFocus(Qt::TabFocusReason);
    ASSERT_FALSE(form->previewExpanded());
    // Goes to whatever holds the focus, as a real key would, so a focus that has moved elsewhere
    // makes the test fail.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(form->previewExpanded());
    EXPECT_TRUE(dialog->isVisible());
    // Runs whatever the key press has queued; a delayed copy would show up in the check that
    // follows.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(clipboard.texts.isEmpty());

    // Escape: the question; "Cancel" keeps everything.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    // The question is a separate top-level dialog, found by its object name, and it must be
    // visible to count.
    QDialog* ask = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (auto* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible() && d->objectName() == "confirmationDialog") ask = d;
        return ask != nullptr;
    }, 30000));
    EXPECT_TRUE(dialog->isVisible());
    QTest::mouseClick(ask->findChild<QPushButton*>("cancel"), Qt::LeftButton);
    // The first question has to be gone before Escape is pressed again, or the search below could
    // find it instead of the second one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ask->isVisible(); }, 30000));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(form->descriptionField()->toPlainText(), "The upload stops at 40 %");

    // Escape again, "Discard": closed.
    dialog->activateWindow();
    QTest::keyClick(form->descriptionField(), Qt::Key_Escape);
    // Cleared because the old pointer would end the wait below at once, before the new question is
    // up.
    ask = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (auto* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible() && d->objectName() == "confirmationDialog") ask = d;
        return ask != nullptr;
    }, 30000));
    QTest::mouseClick(ask->findChild<QPushButton*>("confirm"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog || !dialog->isVisible(); }, 30000));
    ui::setClipboard(nullptr);
}

// Without a typed report, Escape closes at once.
TEST_F(ItemDialogTest, EscapeWithoutATypedReportClosesAtOnce) {
    showWindow();
    QPointer<SyncItemDetailDialog> dialog = SyncItemDetailDialog::show(window, testProgram().services(), item(101));
    // The report tab is open but its field is untouched: it is the typed text, not the tab, that
    // brings up the question.
    dialog->tabs()->setCurrentIndex(3);
    QTest::keyClick(dialog, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog || !dialog->isVisible(); }, 30000));
}

// Enter and Space open and close the current record, as a click does.
TEST_F(AgentErrorDialogTest, EnterAndSpaceOpenAndCloseTheCurrentRecord) {
    showWindow();
    auto* dialog = SyncAgentErrorDialog::show(window, testProgram().services());
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->viewState() == "list"; }, 30000));
    auto* tree = dialog->recordsView();
    const QModelIndex first = dialog->recordsModel()->index(0, 0);
    tree->setFocus(Qt::TabFocusReason);
    // The keys act on the current row, so it is set explicitly here instead of by a click, which
    // would already open it.
    tree->setCurrentIndex(first);
    QTest::keyClick(tree, Qt::Key_Return);
    EXPECT_TRUE(tree->isExpanded(first));
    QTest::keyClick(tree, Qt::Key_Space);
    EXPECT_FALSE(tree->isExpanded(first));
    // The keypad's Enter is a key code of its own in Qt, apart from Key_Return, and must do the
    // same.
    QTest::keyClick(tree, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_TRUE(tree->isExpanded(first));
    // In a QDialog, Enter can also press a default button; the dialog still being there shows that
    // the tree kept the key.
    EXPECT_TRUE(dialog->isVisible());
}

}  // namespace

namespace {

// A one-line exception of 400 characters reads whole in the open card of a 900 px dialog:
// wrapped onto lines that together hold all of it, the row as tall as they are.
TEST_F(AgentErrorDialogTest, ALongExceptionLineIsWrappedWholeInTheOpenCard) {
    std::string longLine;
    // Ten words of 6 characters make 60, then 49 words of 7 make 343: the loop stops at 403, and
    // the end mark brings the line to 410.
    for (int i = 0; longLine.size() < 400; ++i) longLine += "word" + std::to_string(i) + " ";
    longLine += "THE-END";
    // Context and traceback are left out entirely, so the exception is the only section, at row 0.
    agent().seed({{"errors", json::array({{{"id", 1}, {"sync_iteration", 1}, {"log_exception", longLine},
                                           {"log_timestamp", "2024-05-01T12:00:00Z"}}})}});
    showWindow();
    auto* dialog = SyncAgentErrorDialog::show(window, testProgram().services());
    ASSERT_EQ(dialog->width(), 900);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->viewState() == "list"; }, 30000));
    auto* tree = dialog->recordsView();
    const QModelIndex record = dialog->recordsModel()->index(0, 0);
    QApplication::processEvents();
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(record).center());
    ASSERT_TRUE(tree->isExpanded(record));
    const QModelIndex section = dialog->recordsModel()->index(0, 0, record);
    QApplication::processEvents();
    const QRect row = tree->visualRect(section);
    ASSERT_FALSE(row.isEmpty());
    // Wraps the text again with the font and the width less 32 pixels assumed for the row; both
    // have to match what the row is drawn with, or the height check means nothing.
    const QStringList lines = sectionLines(section.data().toString(), monoPixelFont(12), row.width() - 32);
    EXPECT_GT(lines.size(), 1);
    // U+2026 is the ellipsis; finding it would mean that a line was cut instead of wrapped.
    EXPECT_FALSE(lines.join("").contains(QChar(0x2026)));
    EXPECT_TRUE(lines.last().endsWith("THE-END"));
    // Compared without spaces, because a space at a line break may not survive the wrapping.
    EXPECT_EQ(lines.join("").remove(' '), QString::fromStdString(longLine).remove(' '));
    EXPECT_GE(row.height(), lines.size() * QFontMetrics(monoPixelFont(12)).lineSpacing());
}

}  // namespace

namespace {

// A section's text can be selected: a double click (or Enter) opens it in a read-only box
// over the row, whole, and Escape closes the box without closing the dialog.
TEST_F(AgentErrorDialogTest, ASectionsTextOpensForSelection) {
    // 12 + 300 + 5 = 317 characters with a long unbroken run; the exact comparisons below would
    // notice any character added for display.
    const std::string exception = "ValueError: " + std::string(300, 'v') + " tail";
    agent().seed({{"errors", json::array({{{"id", 1}, {"sync_iteration", 1}, {"log_exception", exception},
                                           {"log_timestamp", "2024-05-01T12:00:00Z"}}})}});
    showWindow();
    auto* dialog = SyncAgentErrorDialog::show(window, testProgram().services());
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->viewState() == "list"; }, 30000));
    auto* tree = dialog->recordsView();
    const QModelIndex record = dialog->recordsModel()->index(0, 0);
    QApplication::processEvents();
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(record).center());
    const QModelIndex section = dialog->recordsModel()->index(0, 0, record);
    QApplication::processEvents();
    ASSERT_TRUE(tree->isExpanded(record));
    // A double click on an empty rectangle would miss the row, so its layout is awaited first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tree->visualRect(section).isEmpty(); }, 30000));
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(section).center());
    QPlainTextEdit* box = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        // The box is a child of the viewport, and it is looked up anew on each try because it may
        // not exist yet.
        box = tree->viewport()->findChild<QPlainTextEdit*>("sectionText");
        return box && box->isVisible();
    }, 30000));
    EXPECT_TRUE(box->isReadOnly());
    EXPECT_EQ(box->toPlainText(), QString::fromStdString(exception));
    box->selectAll();
    // selectedText() gives paragraph breaks as U+2029 instead of a newline, so this equality
    // relies on the exception being a single line.
    EXPECT_EQ(box->textCursor().selectedText(), QString::fromStdString(exception));
    // Tells deletion from hiding; the wait below asks that Escape destroys the box.
    QPointer<QPlainTextEdit> alive(box);
    QTest::keyClick(box, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }, 30000));
    EXPECT_TRUE(dialog->isVisible());
    // Enter on the current section opens it too.
    tree->setFocus(Qt::TabFocusReason);
    tree->setCurrentIndex(section);
    QTest::keyClick(tree, Qt::Key_Return);
    // The first box was deleted above, so one found here can only come from Enter; there is no
    // wait, so it has to exist as soon as the key is handled.
    EXPECT_NE(tree->viewport()->findChild<QPlainTextEdit*>("sectionText"), nullptr);
}

}  // namespace
