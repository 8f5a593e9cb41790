// The item detail dialog over items of the loopback agent, and the agent error dialog with
// its records, its empty and failed loads and "Retry".

#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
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
#include "sync_items_support.h"
#include "ui_common/plain_text.h"
#include "vardelo_testing/loopback_sockets.hpp"

using namespace vardelo;
using namespace sync_items_test;

namespace {

// Opens the item detail dialog and the agent error dialog over records of the loopback agent and
// checks their tabs, rows, sections, sizes and ways of closing. Item tests fetch a record with
// item() and hand it to the dialog; the error dialog loads its records itself, so its tests wait
// on viewState(). Both need the window from showWindow() first. Tests that need other data change
// a copy of the agent's state and seed it back before they fetch or open anything. The window is
// owned by the fixture and is destroyed before the agent suite is torn down.
class ItemDialogTest : public AgentSuite {
public:
    // The item as the agent sends it.
    sync_client::SyncItemReadV1 item(std::int64_t id) {
        auto answer = sync_client::SyncMgr::instance().getSyncItem(id).get(5000);
        EXPECT_TRUE(answer.has_value());
        return *answer;
    }
    void TearDown() override {
        holder.reset();
        AgentSuite::TearDown();
    }
    // Owns the window; the plain pointer below is only a view of it and is not valid after the
    // reset in TearDown().
    std::unique_ptr<QWidget> holder;
    QWidget* window = nullptr;
    void showWindow() {
        holder = std::make_unique<QWidget>();
        window = holder.get();
        // The expected size of the detail dialog follows from this one: 1500 * 0.8 = 1200 and 1000
        // * 0.8 = 800.
        window->resize(1500, 1000);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
    }
};

QStringList tabTitles(QTabWidget* tabs) {
    QStringList out;
    for (int i = 0; i < tabs->count(); ++i) out << tabs->tabText(i);
    return out;
}

// Collects the headings by object name, in the order of the child widgets, so comparing the list
// checks both which sections exist and their order.
QStringList sectionLabels(QWidget* w) {
    QStringList out;
    for (auto* l : w->findChildren<QLabel*>("infoSectionLabel")) out << l->text();
    return out;
}

TEST_F(ItemDialogTest, RecordWithFilesLogsAndErrors) {
    showWindow();
    auto* dialog = SyncItemDetailDialog::show(window, item(101));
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
    // Climbs three levels from the name label to its card. The path depends on how the card nests
    // its widgets; if that changes, the cast gives null and the assertion below reports it.
    auto* group = qobject_cast<ExpandableCard*>(details->findChild<QLabel*>("fileGroupName")->parentWidget()->parentWidget()->parentWidget());
    ASSERT_NE(group, nullptr);
    group->setExpanded(true);
    const auto lines = group->findChildren<QLabel*>("fileRecordText");
    ASSERT_EQ(lines.size(), 2);
    // The item is fetched again and its files are turned into text by their own toString(), so the
    // label has to match that text exactly. The literal fragments checked after it pin the format
    // itself, which a comparison with the same function could not do.
    const auto files = item(101).syncRecord()->files()->get("raw")->toVector();
    EXPECT_EQ(lines[0]->text().toStdString(), files[0].toString());
    EXPECT_TRUE(lines[0]->text().startsWith("FileUploadInfo {\n  filename=a.h5,\n"));
    EXPECT_TRUE(lines[1]->text().contains("  error=permission denied,\n"));

    // The errors tab lists the flagged task only.
    auto* errors = qobject_cast<SyncLogsWidget*>(dialog->tabs()->widget(2));
    ASSERT_NE(errors, nullptr);
    EXPECT_EQ(errors->shownEntries().size(), 1u);
    auto* logs = qobject_cast<SyncLogsWidget*>(dialog->tabs()->widget(1));
    // The 4 in the tab's title is not the number of shown entries, which is 2 here, so the two are
    // checked separately.
    EXPECT_EQ(logs->shownEntries().size(), 2u);

    // The report tab reports this item.
    auto* form = qobject_cast<ReportErrorForm*>(dialog->tabs()->widget(3));
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->state().kind(), "Sync Item");
    // Waits for the report to be answered before the agent's state is read; the newest report is
    // the last in the list and has to carry this item's id, 101.
    form->state().submitReport().wait(5000);
    EXPECT_EQ(agent().state()["reports"].back()["target"], 101);
}

TEST_F(ItemDialogTest, ItemWithoutRecordOrOwner) {
    showWindow();
    auto* dialog = SyncItemDetailDialog::show(window, item(102));
    EXPECT_EQ(tabTitles(dialog->tabs()), (QStringList{"Details", "Logs (0)", "Errors (0)", "Report Error"}));
    // A missing owner leaves the whole row out instead of showing an empty value.
    EXPECT_FALSE(dialog->hasDetailRow("Owner"));
    EXPECT_TRUE(dialog->hasDetailRow("Attempts"));
    EXPECT_NE(dialog->tabs()->widget(0)->findChild<QLabel*>("noSyncRecord"), nullptr);
    // Without a record both log tabs hold a plain label in place of the SyncLogsWidget, which is
    // why the cast is to QLabel.
    for (int tab : {1, 2}) {
        auto* text = qobject_cast<QLabel*>(dialog->tabs()->widget(tab));
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->text(), "No logs available");
    }
    EXPECT_EQ(dialog->detailValue("Status"), "Pending");
}

TEST_F(ItemDialogTest, RecordWithoutVersionPathFilesOrLogs) {
    auto items = agent().state()["items"];
    // Entry 1 is item 102, which has no record of its own. This one carries a time, an empty file
    // map and an empty log list, but neither version nor path.
    items[1]["sync_record"] = {{"sync_time", "2024-03-01T23:30:00Z"}, {"files", json::object()}, {"logs", json::array()}};
    agent().seed({{"items", items}});
    showWindow();
    auto* dialog = SyncItemDetailDialog::show(window, item(102));
    // The seeded record names no version, yet the row reads 1, while the missing path has no row
    // at all.
    EXPECT_EQ(dialog->detailValue("Version"), "1");
    EXPECT_FALSE(dialog->hasDetailRow("Dataset Sync Path"));
    EXPECT_TRUE(dialog->hasDetailRow("Sync Time"));
    // An empty file map gives no files card, not a card without groups.
    EXPECT_EQ(dialog->tabs()->widget(0)->findChild<QWidget*>("filesCard"), nullptr);
    EXPECT_EQ(qobject_cast<QLabel*>(dialog->tabs()->widget(1))->text(), "No logs available");
}

TEST_F(ItemDialogTest, DetailsInLocalTimeLogsInUtc) {
    const char* old = std::getenv("TZ");
    // Copied because setenv() may invalidate the pointer from getenv(). Afterwards the pointer
    // only tells whether the variable was set.
    const std::string saved = old ? old : "";
    // Tokyo is nine hours ahead of UTC all year, so local time and UTC cannot be mistaken for each
    // other: 11:30 UTC reads 20:30.
    setenv("TZ", "Asia/Tokyo", 1);
    tzset();
    showWindow();
    auto* dialog = SyncItemDetailDialog::show(window, item(101));
    EXPECT_EQ(dialog->detailValue("Sync Time"), "2024-05-01 20:30:00");  // 11:30 UTC
    auto* logs = qobject_cast<SyncLogsWidget*>(dialog->tabs()->widget(1));
    QStringList dates;
    const auto* model = logs->model();
    // The log model is a tree, so the subtitles of the top rows and of their children are both
    // collected.
    for (int r = 0; r < model->rowCount(); ++r) {
        const QModelIndex top = model->index(r, 0);
        dates << top.data(SyncLogModel::SubtitleRole).toString();
        for (int c = 0; c < model->rowCount(top); ++c) dates << model->index(c, 0, top).data(SyncLogModel::SubtitleRole).toString();
    }
    // The same 11:30 that the details show as 20:30 stays unconverted in the logs.
    EXPECT_TRUE(dates.contains("2024-05-01 11:30:00"));
    EXPECT_TRUE(dates.contains("2024-05-01 11:29:00"));
    if (old) setenv("TZ", saved.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

// Shares the window and item() of the item tests, but runs as a suite with its own name.
class AgentErrorDialogTest : public ItemDialogTest {};

TEST_F(AgentErrorDialogTest, CardsShowOnlyTheSectionsPresent) {
    auto errors = agent().state()["errors"];
    // Added as the third record: 400 characters without a space force the title to be cut, and the
    // empty context and traceback must count as absent.
    errors.push_back({{"id", 3}, {"sync_iteration", 9}, {"log_exception", std::string(400, 'x') + " end of a long exception"},
                      {"log_context", ""}, {"log_traceback", ""}, {"log_timestamp", "2024-05-01T12:00:00Z"}});
    agent().seed({{"errors", errors}});
    showWindow();
    auto* dialog = SyncAgentErrorDialog::show(window);
    EXPECT_EQ(dialog->size(), QSize(900, 700));
    EXPECT_EQ(dialog->title(), "Sync Agent Errors");
    EXPECT_EQ(tabTitles(dialog->tabs()), (QStringList{"View Errors", "Report Error"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->viewState() == "list"; }, 30000));
    const auto cards = dialog->errorsView()->findChildren<ExpandableCard*>();
    ASSERT_EQ(cards.size(), 3);
    // The sections are read only after each card has been opened by a click on its header.
    for (auto* card : cards) QTest::mouseClick(card->headerRow(), Qt::LeftButton, {}, QPoint(20, 10));
    EXPECT_EQ(sectionLabels(cards[0]), (QStringList{"Exception:", "Context:", "Traceback:"}));
    EXPECT_EQ(sectionLabels(cards[1]), QStringList{"Exception:"});
    EXPECT_EQ(sectionLabels(cards[2]), QStringList{"Exception:"});
    EXPECT_EQ(cards[0]->findChild<QLabel*>("iterationPill")->text(), "Iteration 3");

    // The long exception: two lines in the title, whole in its section.
    auto* title = cards[2]->findChild<ClampedLabel*>("errorCardTitle");
    // shownLines() gives the lines as they are drawn, so the cut and its closing ellipsis can be
    // checked, while the section below still has the full text.
    const auto shown = title->shownLines();
    EXPECT_EQ(shown.size(), 2);
    EXPECT_TRUE(shown.last().endsWith(QChar(0x2026)));
    EXPECT_TRUE(cards[2]->findChild<QLabel*>("infoSectionText")->text().endsWith("end of a long exception"));

    auto* form = qobject_cast<ReportErrorForm*>(dialog->tabs()->widget(1));
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->state().kind(), "Sync Agent");
}

TEST_F(AgentErrorDialogTest, NoRecordsAndAFailedRetry) {
    agent().seed({{"errors", json::array()}});
    showWindow();
    auto* dialog = SyncAgentErrorDialog::show(window);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->viewState() == "empty"; }, 30000));
    EXPECT_EQ(dialog->errorsView()->findChild<QLabel*>("noAgentErrors")->text(), "No agent errors");
    // The dialog asks the agent for at most 50 errors.
    EXPECT_EQ(agent().lastRequest().queryValue("limit"), "50");

    // The agent stops answering: nothing changes until "Retry".
    agent().addFault({{"method", "GET"}, {"path", "/api/v1/sync/agent/errors"}, {"action", "status"}, {"status", 500},
                      {"body", {{"detail", "log store unavailable"}}}});
    QTest::qWait(100);  // time for a wrong reload to come
    EXPECT_EQ(dialog->viewState(), "empty");
    // The next opening reads them again.
    dialog->close();
    dialog = SyncAgentErrorDialog::show(window);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->viewState() == "error"; }, 30000));
    auto* text = dialog->errorsView()->findChild<QLabel*>("loadErrorText");
    // The text after the colon is the "detail" field of the agent's answer, not the status code.
    EXPECT_EQ(text->text(), "Failed to load errors: log store unavailable");
    // The fault has to go before the click, or the retry would fail again. The seeded error list
    // is still empty, so a successful load ends in "empty".
    agent().clearFaults();
    QTest::mouseClick(dialog->errorsView()->findChild<QPushButton*>("retry"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->viewState() == "empty"; }, 30000));
}

TEST_F(AgentErrorDialogTest, ClosesByItsButtonAndByAClickOutside) {
    showWindow();
    // A QPointer turns null when its object is deleted, so the waits below prove that the dialogs
    // are destroyed and not merely hidden.
    QPointer<SyncAgentErrorDialog> dialog = SyncAgentErrorDialog::show(window);
    QTest::mouseClick(dialog->closeButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }, 30000));
    QPointer<SyncItemDetailDialog> details = SyncItemDetailDialog::show(window, item(102));
    // The press goes to the barrier itself, near its top-left corner, and not to the dialog.
    QTest::mouseClick(details->barrier(), Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_TRUE(QTest::qWaitFor([&] { return details.isNull(); }, 30000));
}

}  // namespace

namespace {

// The close button lies inside the dialog, and the dialog inside the window's screen area.
void expectFits(QDialog* dialog, QToolButton* close, QWidget* window) {
    EXPECT_LE(dialog->width(), window->width());
    EXPECT_LE(dialog->height(), window->height());
    // The button may sit inside nested widgets, so its corner is mapped into the dialog's
    // coordinates first. The check then asks for the whole button, not just its corner, to lie
    // inside.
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
    // Entry 0 is item 101. The long text goes into three places with different displays: the
    // title, a detail row and a log message.
    items[0]["data_identifier"] = "id-" + mega;
    items[0]["sync_record"]["dataset_sync_path"] = "/data/" + mega;
    items[0]["sync_record"]["logs"][0]["content"][0]["message"] = "bad " + mega;
    agent().seed({{"items", items}});
    showWindow();
    QPointer<SyncItemDetailDialog> dialog = SyncItemDetailDialog::show(window, item(101));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    QApplication::processEvents();
    EXPECT_EQ(dialog->size(), QSize(1200, 800));  // 80 % of the window
    expectFits(dialog, dialog->closeButton(), window);
    EXPECT_TRUE(dialog->title().startsWith("Sync Item Details - id-ppp"));
    // The bound holds for the whole title, its "Sync Item Details - " prefix included, with one
    // character allowed above the limit.
    EXPECT_LE(dialog->title().size(), ui::kShownTextLimit + 1);
    EXPECT_TRUE(dialog->detailValue("Dataset Sync Path").startsWith("/data/ppp"));
    EXPECT_LE(dialog->detailValue("Dataset Sync Path").size(), ui::kShownTextLimit + 1);
    for (int tab : {1, 2}) {
        // Switches tabs through the tab bar as a user would, then measures again, because the long
        // log message is first laid out when its tab is shown.
        QTest::mouseClick(dialog->tabs()->tabBar(), Qt::LeftButton, {}, dialog->tabs()->tabBar()->tabRect(tab).center());
        QApplication::processEvents();
        expectFits(dialog, dialog->closeButton(), window);
    }
    QTest::mouseClick(dialog->closeButton(), Qt::LeftButton);
    // Accepts a hidden dialog as well as a deleted one, since either means that the close button
    // worked.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.isNull() || !dialog->isVisible(); }, 30000));
}

TEST_F(AgentErrorDialogTest, MegabyteErrorsOpenInBoundedSections) {
    const std::string mega(1 << 20, 'e');
    // All three sections get oversized text; the traceback has a first line of 2000 characters
    // before its break, so both a long line and a long text are covered.
    agent().seed({{"errors", json::array({{{"id", 1}, {"sync_iteration", 1}, {"log_exception", "Boom " + mega},
                                           {"log_context", mega}, {"log_traceback", std::string(2000, 't') + "\n" + mega},
                                           {"log_timestamp", "2024-05-01T12:00:00Z"}}})}});
    showWindow();
    QPointer<SyncAgentErrorDialog> dialog = SyncAgentErrorDialog::show(window);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->viewState() == "list"; }, 10000));
    auto* card = dialog->errorsView()->findChild<ExpandableCard*>();
    ASSERT_NE(card, nullptr);
    QTest::mouseClick(card->headerRow(), Qt::LeftButton, {}, QPoint(20, 10));
    QApplication::processEvents();
    expectFits(dialog, dialog->closeButton(), window);
    EXPECT_EQ(card->findChild<ClampedLabel*>("errorCardTitle")->shownLines().size(), 2);
    // Short sections use a QLabel under this same object name; finding three text views shows that
    // each of the long ones got a scrolling view instead.
    const auto views = card->findChildren<QPlainTextEdit*>("infoSectionText");
    ASSERT_EQ(views.size(), 3);
    for (auto* view : views) {
        EXPECT_TRUE(view->isReadOnly());
        // At most 240 pixels high, however long the text, so three open sections cannot push the
        // dialog out of its size.
        EXPECT_LE(view->height(), 240);
    }
    EXPECT_TRUE(views[0]->toPlainText().startsWith("Boom eee"));
    // The view holds only the start of the exception, followed by a note about the characters left
    // out.
    EXPECT_TRUE(views[0]->toPlainText().endsWith("more characters)"));
    QTest::mouseClick(dialog->closeButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.isNull() || !dialog->isVisible(); }, 30000));
}
