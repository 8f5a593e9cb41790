// A sync record's log: the walks over nested tasks, errors-only filtering, the counts of the
// detail dialog's tabs, the log model and its tree view, and dates shown in UTC under any zone.

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QLabel>
#include <QTest>
#include <QTreeView>
#include <cstdlib>
#include <ctime>

#include "screens/sync/sync_item/sync_log_tree.h"
#include "screens/sync/sync_item/sync_log_model.h"
#include "screens/sync/sync_item/sync_logs_widget.h"
#include "sync_client/serializers.hpp"
#include "test_support.h"
#include "ui_common/plain_text.h"

using namespace vardelo;
using json = nlohmann::ordered_json;

namespace {

// Checks a sync record's log from its decoded entries up to the tree on screen. The helpers build
// log lines, errors and tasks as JSON, and decode() passes them through the client's own
// serializers, so the tests work on the entries the program would get. The first tests cover the
// plain functions for filtering, counting and dates, the next ones the model's rows and roles, and
// the widget tests the real tree with clicks, scrolling and copying. The fixed dates and the
// iteration number in the helpers are expected values further down, so changing them breaks those
// checks.
json logLine(const char* message) { return {{"type", "log"}, {"message", message}, {"date", "2024-03-01T10:00:00Z"}}; }
// The time is late in the UTC day, so a date wrongly shown in a zone ahead of UTC, such as Tokyo,
// would fall on the next day. The stack trace key is left out unless asked for.
json error(const char* message, bool withTrace = false) {
    json e = {{"type", "error"}, {"message", message}, {"exception", std::string("Boom: ") + message}, {"date", "2024-03-01T23:30:00Z"}};
    if (withTrace) e["stacktrace"] = "line 1\nline 2";
    return e;
}
// A null content leaves the key out, which is a different case from an empty array; has_errors is
// likewise absent unless a value is given, so false and "not sent" can be told apart.
json task(const char* name, json content, std::optional<bool> hasErrors = std::nullopt) {
    json t = {{"type", "task"}, {"name", name}, {"sync_iteration", 7}, {"date", "2024-03-01T09:00:00Z"}};
    if (!content.is_null()) t["content"] = std::move(content);
    if (hasErrors) t["has_errors"] = *hasErrors;
    return t;
}

// Wraps the entries in a minimal record, as the log is decoded as part of one.
LogEntries decode(const json& logs) {
    const json record = {{"sync_time", "2024-03-01T12:00:00Z"}, {"logs", logs}};
    return sync_client::customSerializers().decodeAs<sync_client::DatasetSyncRecordData>(record).logs()->toVector();
}

// Lists one level only, without going into tasks. What is neither a task nor an error is taken to
// be a log line.
std::vector<std::string> kinds(const LogEntries& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) {
        if (auto t = sync_client::asTaskEntry(e)) out.push_back("task " + t->name());
        else if (auto x = sync_client::asErrorEntry(e)) out.push_back("error " + x->message());
        else out.push_back("log " + sync_client::asLogEntry(e)->message());
    }
    return out;
}

// Sets the process's zone for the rest of the scope.
class ZoneScope {
public:
    // The old value is copied before setenv, which may invalidate the pointer getenv returned.
    // had_ keeps a variable that was unset apart from one that was empty, and tzset makes the C
    // library take up the change.
    explicit ZoneScope(const char* zone) {
        const char* old = std::getenv("TZ");
        if (old) saved_ = old;
        had_ = old != nullptr;
        setenv("TZ", zone, 1);
        tzset();
    }
    // Puts the zone back as it was, unsetting the variable if there was none, so later tests don't
    // run in this one's zone.
    ~ZoneScope() {
        if (had_) setenv("TZ", saved_.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

private:
    std::string saved_;
    bool had_ = false;
};

}  // namespace

TEST(SyncLogTree, ErrorsFoundThroughTasksAtAnyDepth) {
    const auto logs = decode(json::array({
        logLine("start"),
        task("flagged", json::array({logLine("only a line")}), true),        // flagged, no error inside
        task("deep", json::array({logLine("sibling"), task("middle", json::array({logLine("x"), error("two down")}))})),
        task("empty", json::array()),                                          // no flag, nothing inside
        task("no content", nullptr),
        error("top"),
    }));
    // "flagged" stays by its flag alone and "deep" by the error two levels down; the line "start"
    // and the two tasks with neither flag nor error drop out.
    EXPECT_EQ(kinds(filterLogs(logs, true)), (std::vector<std::string>{"task flagged", "task deep", "error top"}));
    EXPECT_EQ(filterLogs(logs, false).size(), logs.size());

    // Inside the deep task the sibling line drops out at every level.
    const auto deep = *sync_client::asTaskEntry(logs[2]);
    // The content is filtered again for each task opened, which is how "sibling" disappears here.
    EXPECT_EQ(kinds(filterLogs(taskContent(deep), true)), (std::vector<std::string>{"task middle"}));
    // Index 1, because taskContent gives the unfiltered entries and "sibling" still stands at 0.
    const auto middle = *sync_client::asTaskEntry(taskContent(deep)[1]);
    EXPECT_EQ(kinds(filterLogs(taskContent(middle), true)), (std::vector<std::string>{"error two down"}));
}

// A task counts as an entry itself, on top of what it holds. In "nested tasks" that makes a, b, x,
// y and z, so 5 logs and 2 errors; a has_errors flag adds nothing to the errors.
TEST(SyncLogTree, CountsIncludeEntriesInsideTasks) {
    struct Case {
        const char* name;
        json logs;
        int logsCount;
        int errorsCount;
    };
    const Case cases[] = {
        {"a task with two lines and an error", json::array({task("t", json::array({logLine("a"), logLine("b"), error("e")}))}), 4, 1},
        {"a flagged task counts no error", json::array({task("t", json::array({logLine("a")}), true)}), 2, 0},
        {"nested tasks", json::array({task("a", json::array({task("b", json::array({error("x"), error("y")}))})), logLine("z")}), 5, 2},
        {"twelve lines", [] { json a = json::array(); for (int i = 0; i < 12; ++i) a.push_back(logLine("l")); return a; }(), 12, 0},
        {"nothing", json::array(), 0, 0},
    };
    for (const auto& c : cases) {
        const auto logs = decode(c.logs);
        EXPECT_EQ(countLogs(logs), c.logsCount) << c.name;
        EXPECT_EQ(countErrors(logs), c.errorsCount) << c.name;
    }
}

TEST(SyncLogTree, UtcDatesAreTheSameInEveryZone) {
    const auto at = wire::DateTime::parseIso8601("2024-03-01T23:30:00Z");
    for (const char* zone : {"UTC", "Asia/Tokyo", "America/Los_Angeles"}) {
        // Ends with each turn of the loop, so the zone is restored before the next one is set.
        ZoneScope scope(zone);
        EXPECT_EQ(utcDateText(at), "2024-03-01 23:30:00") << zone;
    }
    ZoneScope tokyo("Asia/Tokyo");
    // Tokyo is nine hours ahead of UTC, so 23:30 becomes 08:30 on the following day.
    EXPECT_EQ(localDateText(at), "2024-03-02 08:30:00");
}

TEST(SyncLogsWidget, EmptyTextsOfBothModes) {
    vardelo::testing::ensureApp();
    const auto lines = decode(json::array({logLine("a"), logLine("b")}));
    // There are two entries but no error among them, so the text must speak of errors and not of
    // an empty log.
    SyncLogsWidget errorsOnly(lines, true);
    ASSERT_NE(errorsOnly.findChild<QLabel*>("logsEmptyText"), nullptr);
    EXPECT_EQ(errorsOnly.findChild<QLabel*>("logsEmptyText")->text(), "No errors found");
    // With nothing to show, the widget makes the label and no tree; callers have to expect a null
    // view().
    EXPECT_EQ(errorsOnly.view(), nullptr);
    SyncLogsWidget none(LogEntries{}, false);
    EXPECT_EQ(none.findChild<QLabel*>("logsEmptyText")->text(), "No logs available");
    SyncLogsWidget all(lines, false);
    ASSERT_NE(all.view(), nullptr);
    EXPECT_EQ(all.model()->rowCount(), 2);
    EXPECT_EQ(all.findChild<QLabel*>("logsEmptyText"), nullptr);
}

namespace {

// The tree's rows as "kind text" lines, children indented by two spaces, walked with a stack.
QStringList treeLines(const QAbstractItemModel& model) {
    // Indexed by the number KindRole gives, so the order here must follow the model's kinds.
    static const char* names[] = {"log", "error", "task", "unknown", "section", "note"};
    QStringList out;
    std::vector<std::pair<QModelIndex, int>> pending;
    // Pushed last row first, so that the stack gives them back from the top down.
    for (int r = model.rowCount() - 1; r >= 0; --r) pending.emplace_back(model.index(r, 0), 0);
    while (!pending.empty()) {
        const auto [index, depth] = pending.back();
        pending.pop_back();
        QString line = QString(depth * 2, QLatin1Char(' ')) + QLatin1String(names[index.data(SyncLogModel::KindRole).toInt()]) +
                       QLatin1Char(' ');
        // Only rows with a label get the "label: text" form, as in "section Exception: Boom:
        // inner".
        const QString label = index.data(SyncLogModel::SectionLabelRole).toString();
        line += label.isEmpty() ? index.data().toString() : label + QStringLiteral(": ") + index.data().toString();
        out << line;
        // The children go on top of the stack, so a row's whole subtree comes out before its next
        // sibling.
        for (int r = model.rowCount(index) - 1; r >= 0; --r) pending.emplace_back(model.index(r, 0, index), depth + 1);
    }
    return out;
}

}  // namespace

// The tree holds what the cards held: a flagged task whose lines are filtered away has a
// note, a deep task only its error, an error its exception and stack trace; dates in UTC.
TEST(SyncLogModel, ErrorsOnlyTreeWithSectionsAndNotes) {
    vardelo::testing::ensureApp();
    const auto logs = decode(json::array({
        task("flagged", json::array({logLine("only a line")}), true),
        task("deep", json::array({logLine("sibling"), error("inner", true)})),
        error("no trace"),
        logLine("dropped"),
    }));
    SyncLogModel errors(logs, true);
    // Watches the model for broken indexes, parents and row counts, and aborts the test on the
    // first one.
    QAbstractItemModelTester tester(&errors, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(treeLines(errors), (QStringList{
                                     "task flagged",
                                     "  note No additional content",
                                     "task deep",
                                     "  error inner",
                                     "    section Exception: Boom: inner",
                                     "    section Stack Trace: line 1\nline 2",
                                     "error no trace",
                                     "  section Exception: Boom: no trace",
                                 }));
    EXPECT_TRUE(errors.index(0, 0).data(SyncLogModel::HasErrorsRole).toBool());
    EXPECT_EQ(errors.index(0, 0).data(SyncLogModel::IterationRole).toLongLong(), 7);
    // The third top row is the error "no trace", as the line "dropped" is filtered out; its date
    // stays in UTC.
    EXPECT_EQ(errors.index(2, 0).data(SyncLogModel::SubtitleRole).toString(), "2024-03-01 23:30:00");

    SyncLogModel all(logs, false);
    QAbstractItemModelTester allTester(&all, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(all.rowCount(), 4);
    // Without the filter the flagged task shows its own line where the note stood before.
    EXPECT_EQ(treeLines(all).mid(0, 3), (QStringList{"task flagged", "  log only a line", "task deep"}));
}

// A long exception shows its first lines, each a bounded prefix; the copy keeps it whole.
TEST(SyncLogModel, LongSectionsShowABoundedPrefix) {
    std::string many;
    for (int i = 0; i < 40; ++i) many += "frame " + std::to_string(i) + "\n";
    json e = error("big");
    e["exception"] = std::string(1 << 20, 'x');
    e["stacktrace"] = many;
    SyncLogModel model(decode(json::array({e})), false);
    // An error's sections are its child rows: the exception first, then the stack trace.
    const QModelIndex exception = model.index(0, 0, model.index(0, 0));
    const QModelIndex trace = model.index(1, 0, model.index(0, 0));
    // The shown text may be one character over the limit, while FullTextRole still gives all
    // 1,048,576.
    EXPECT_LE(exception.data().toString().size(), ui::kShownTextLimit + 1);
    EXPECT_EQ(exception.data(SyncLogModel::FullTextRole).toString().size(), 1 << 20);
    // Lines are one more than the line breaks between them; the 40 frames are cut to
    // kSectionLines, and the ellipsis at the end marks the cut.
    EXPECT_EQ(trace.data().toString().count(QLatin1Char('\n')) + 1, SyncLogModel::kSectionLines);
    EXPECT_TRUE(trace.data().toString().endsWith(QChar(0x2026)));
    EXPECT_EQ(trace.data(SyncLogModel::FullTextRole).toString(), QString::fromStdString(many));
}

// Tasks nested hundreds deep make a tree of that depth, built without recursion.
TEST(SyncLogModel, DeeplyNestedTasks) {
    json inner = json::array({error("bottom")});
    // Each turn wraps the previous array in one more task, so the error ends up below 300 of them.
    for (int i = 0; i < 300; ++i) inner = json::array({task("level", inner)});
    SyncLogModel model(decode(inner), true);
    QModelIndex at = model.index(0, 0);
    int depth = 0;
    // The kind has to be checked too: the error at the bottom has a section row of its own, and
    // going by the row count alone would step into it.
    while (model.rowCount(at) > 0 && model.kindOf(at) == SyncLogModel::Kind::task) {
        at = model.index(0, 0, at);
        ++depth;
    }
    EXPECT_EQ(depth, 300);
    EXPECT_EQ(model.kindOf(at), SyncLogModel::Kind::error);
    // Goes down to the error's section and back up, so parent() is checked at the deepest level as
    // well.
    EXPECT_EQ(model.parent(model.index(0, 0, at)), at);
}

// A record of 5,000 entries, some tasks among them, costs a handful of widgets however far
// it is opened and scrolled.
TEST(SyncLogsWidget, FiveThousandEntriesMakeFewWidgets) {
    vardelo::testing::ensureApp();
    json logs = json::array();
    for (int i = 0; i < 5000; ++i) {
        // Every 50th entry is a task, which makes 100 tasks with two entries each; those inner
        // entries don't add to the 5,000 top rows.
        if (i % 50 == 0)
            logs.push_back(task("batch", json::array({logLine("inside"), error("failed inside", true)})));
        else
            logs.push_back(i % 7 == 0 ? error("failed") : logLine("line"));
    }
    SyncLogsWidget view(decode(logs), false);
    view.resize(800, 600);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ASSERT_NE(view.view(), nullptr);
    EXPECT_EQ(view.model()->rowCount(), 5000);
    // The worst case for the widget count: everything is opened and the far end is scrolled into
    // view.
    view.view()->expandAll();
    view.view()->scrollToBottom();
    QApplication::processEvents();
    // Counts children at all levels, so a widget made per row would go far over the limit.
    EXPECT_LT(view.findChildren<QWidget*>().size(), 50);
}

// A click opens a task and then its error, which shows its sections; the painted rows carry
// their texts, and a second click closes the task again.
TEST(SyncLogsWidget, ClicksOpenTasksAndErrors) {
    vardelo::testing::ensureApp();
    const auto logs = decode(json::array({
        task("deep", json::array({logLine("sibling"), error("inner", true)})),
        error("no trace"),
    }));
    SyncLogsWidget view(logs, false);
    view.resize(700, 600);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QTreeView* tree = view.view();
    const QModelIndex deep = view.model()->index(0, 0);
    const auto click = [&](const QModelIndex& index) {
        // The rectangle is read at the time of the click, since opening a row moves those below
        // it.
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(index).center());
    };
    click(deep);
    ASSERT_TRUE(tree->isExpanded(deep));
    // Row 1, as the unfiltered model keeps "sibling" in front of the error.
    const QModelIndex inner = view.model()->index(1, 0, deep);
    ASSERT_EQ(view.model()->kindOf(inner), SyncLogModel::Kind::error);
    click(inner);
    ASSERT_TRUE(tree->isExpanded(inner));
    // The newly opened sections need to be laid out before their rectangles and heights are read.
    QApplication::processEvents();
    const QModelIndex trace = view.model()->index(1, 0, inner);
    EXPECT_TRUE(tree->visualRect(trace).isValid());
    EXPECT_EQ(trace.data(SyncLogModel::SectionLabelRole).toString(), "Stack Trace");
    // The section row is tall enough for its two lines.
    EXPECT_GT(tree->visualRect(trace).height(), 2 * QFontMetrics(QFontDatabase::systemFont(QFontDatabase::FixedFont)).height());
    click(deep);
    EXPECT_FALSE(tree->isExpanded(deep));
    // Ctrl+C on the current row copies its whole text.
    tree->setCurrentIndex(view.model()->index(1, 0));
    tree->setFocus();
    // The key goes to the tree, so the copy is taken from its current row, the second top one.
    QTest::keyClick(tree, Qt::Key_C, Qt::ControlModifier);
    // The whole text of an error row is its message; the exception belongs to the section row
    // below it.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "no trace");
}
