// A sync record's log: the walks over nested tasks, errors-only filtering, the counts of the
// detail dialog's tabs, the cards of the log view, and dates shown in UTC under any zone.

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <cstdlib>
#include <ctime>

#include "screens/sync/shared/error_card.h"
#include "screens/sync/sync_item/sync_log_tree.h"
#include "screens/sync/sync_item/sync_logs_widget.h"
#include "sync_client/serializers.hpp"
#include "test_support.h"

using namespace vardelo;
using json = nlohmann::ordered_json;

namespace {

// The three builders write the wire form of a log entry, told apart by the "type" key, and
// decode() turns them into typed entries.
json logLine(const char* message) { return {{"type", "log"}, {"message", message}, {"date", "2024-03-01T10:00:00Z"}}; }
// The date is half an hour before midnight UTC, so a zone to the east shows the next day and a
// label in local time stands out. The exception is set on each error and the stack trace on
// request, which gives cards with one section and with two.
json error(const char* message, bool withTrace = false) {
    json e = {{"type", "error"}, {"message", message}, {"exception", std::string("Boom: ") + message}, {"date", "2024-03-01T23:30:00Z"}};
    if (withTrace) e["stacktrace"] = "line 1\nline 2";
    return e;
}
// A null content leaves the "content" key out, which is a different input from an empty array. In
// the same way an unset hasErrors leaves "has_errors" out instead of sending false.
json task(const char* name, json content, std::optional<bool> hasErrors = std::nullopt) {
    json t = {{"type", "task"}, {"name", name}, {"sync_iteration", 7}, {"date", "2024-03-01T09:00:00Z"}};
    if (!content.is_null()) t["content"] = std::move(content);
    if (hasErrors) t["has_errors"] = *hasErrors;
    return t;
}

// Wraps the entries in a whole sync record and reads it with the client's own serializers, so the
// walks are tested on what decoding really yields. The logs list is dereferenced, so pass an
// array, which may be empty.
LogEntries decode(const json& logs) {
    const json record = {{"sync_time", "2024-03-01T12:00:00Z"}, {"logs", logs}};
    return sync_client::customSerializers().decodeAs<sync_client::DatasetSyncRecordData>(record).logs()->toVector();
}

// Reduces entries to kind and text so that a failed comparison prints something readable. What is
// neither a task nor an error is read as a log line, so a further kind of entry needs its own
// branch before the last one.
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
    // The old value is copied into a string before setenv, because the pointer from getenv may not
    // stay valid once the variable changes.
    explicit ZoneScope(const char* zone) {
        const char* old = std::getenv("TZ");
        if (old) saved_ = old;
        // Remembers whether TZ was set at all, since an empty value and a missing one do not mean
        // the same to the C library.
        had_ = old != nullptr;
        setenv("TZ", zone, 1);
        // The C library keeps the zone it has read, so tzset makes it take up the new value.
        tzset();
    }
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
    // Six entries cover the reasons to stay or go: "flagged" stays by its flag alone, "deep" by an
    // error two levels down, "top" as an error itself. The line "start" and the two tasks without
    // flag or error drop out.
    const auto logs = decode(json::array({
        logLine("start"),
        task("flagged", json::array({logLine("only a line")}), true),        // flagged, no error inside
        task("deep", json::array({logLine("sibling"), task("middle", json::array({logLine("x"), error("two down")}))})),
        task("empty", json::array()),                                          // no flag, nothing inside
        task("no content", nullptr),
        error("top"),
    }));
    EXPECT_EQ(kinds(filterLogs(logs, true)), (std::vector<std::string>{"task flagged", "task deep", "error top"}));
    // With the filter off the same call keeps all six.
    EXPECT_EQ(filterLogs(logs, false).size(), logs.size());

    // Inside the deep task the sibling line drops out at every level.
    const auto deep = *sync_client::asTaskEntry(logs[2]);
    // The content comes from the unfiltered task and is filtered by a call of its own, one level
    // at a time.
    EXPECT_EQ(kinds(filterLogs(taskContent(deep), true)), (std::vector<std::string>{"task middle"}));
    // Index 1 is "middle", since the unfiltered content still has "sibling" at 0.
    const auto middle = *sync_client::asTaskEntry(taskContent(deep)[1]);
    EXPECT_EQ(kinds(filterLogs(taskContent(middle), true)), (std::vector<std::string>{"error two down"}));
}

TEST(SyncLogTree, CountsIncludeEntriesInsideTasks) {
    struct Case {
        const char* name;
        json logs;
        int logsCount;
        int errorsCount;
    };
    // A task counts as one log entry besides its content, and errors count as log entries too. For
    // the nested case that is a, b, x, y and z, so 5, of which x and y are the 2 errors. The
    // has_errors flag adds nothing to the error count.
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
    // 23:30 UTC is 08:30 of the next day in Tokyo and 15:30 in Los Angeles on this date, so a text
    // made from local time would fail in both.
    for (const char* zone : {"UTC", "Asia/Tokyo", "America/Los_Angeles"}) {
        ZoneScope scope(zone);
        EXPECT_EQ(utcDateText(at), "2024-03-01 23:30:00") << zone;
    }
    // The contrast to the loop: nine hours ahead, the local text moves to 2 March. This also shows
    // that ZoneScope really changes the zone.
    ZoneScope tokyo("Asia/Tokyo");
    EXPECT_EQ(localDateText(at), "2024-03-02 08:30:00");
}

TEST(SyncLogsWidget, EmptyTextsOfBothModes) {
    vardelo::testing::ensureApp();
    const auto lines = decode(json::array({logLine("a"), logLine("b")}));
    // Two plain lines and the errors-only mode leave nothing to list. The text follows the mode,
    // so a log that has lines still reads "No errors found".
    SyncLogsWidget errorsOnly(lines, true);
    ASSERT_NE(errorsOnly.findChild<QLabel*>("logsEmptyText"), nullptr);
    EXPECT_EQ(errorsOnly.findChild<QLabel*>("logsEmptyText")->text(), "No errors found");
    SyncLogsWidget none(LogEntries{}, false);
    EXPECT_EQ(none.findChild<QLabel*>("logsEmptyText")->text(), "No logs available");
    SyncLogsWidget all(lines, false);
    EXPECT_EQ(all.cards().size(), 2);
}

TEST(SyncLogsWidget, ExpandingCardsShowsSectionsAndFilteredContent) {
    vardelo::testing::ensureApp();
    const auto logs = decode(json::array({
        task("flagged", json::array({logLine("only a line")}), true),
        task("deep", json::array({logLine("sibling"), error("inner", true)})),
        error("no trace"),
    }));
    // All three top entries survive the errors-only mode, so the cards below are indexed 0 to 2 in
    // the order of the log.
    SyncLogsWidget view(logs, true);
    view.resize(700, 600);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ASSERT_EQ(view.cards().size(), 3);
    // Clicks near the left end of the header and hands the card back. It uses EXPECT because the
    // ASSERT macros need a function that returns void.
    const auto expand = [](QWidget* card) {
        auto* c = qobject_cast<ExpandableCard*>(card);
        EXPECT_NE(c, nullptr);
        QTest::mouseClick(c->headerRow(), Qt::LeftButton, {}, QPoint(30, 10));
        EXPECT_TRUE(c->isExpanded());
        return c;
    };
    // A flagged task whose lines are filtered away has nothing more to show.
    auto* flagged = expand(view.cards()[0]);
    ASSERT_NE(flagged->body(), nullptr);
    EXPECT_NE(flagged->body()->findChild<QLabel*>("noAdditionalContent"), nullptr);
    EXPECT_NE(flagged->findChild<QLabel*>("containsErrors"), nullptr);
    // The deep task holds only its error, whose card shows both sections.
    auto* deep = expand(view.cards()[1]);
    EXPECT_EQ(deep->body()->findChild<QLabel*>("taskContentHeading")->text(), "Task Content:");
    const auto inner = deep->body()->findChildren<ExpandableCard*>();
    // findChildren searches at every depth, so a single card shows that "sibling" was filtered out
    // of the task.
    ASSERT_EQ(inner.size(), 1);
    EXPECT_EQ(inner[0]->property("logKind").toString(), "error");
    expand(inner[0]);
    QStringList labels;
    for (auto* l : inner[0]->findChildren<QLabel*>("infoSectionLabel")) labels << l->text();
    EXPECT_EQ(labels, (QStringList{"Exception:", "Stack Trace:"}));
    // Without a stack trace only the exception.
    auto* plain = expand(view.cards()[2]);
    labels.clear();
    for (auto* l : plain->findChildren<QLabel*>("infoSectionLabel")) labels << l->text();
    EXPECT_EQ(labels, QStringList{"Exception:"});
    EXPECT_EQ(plain->findChild<QLabel*>("infoSectionText")->text(), "Boom: no trace");
    // Plain text keeps angle brackets in an exception from being rendered as markup.
    EXPECT_EQ(plain->findChild<QLabel*>("infoSectionText")->textFormat(), Qt::PlainText);
    EXPECT_EQ(plain->findChild<QLabel*>("logDate")->text(), "2024-03-01 23:30:00");
}
