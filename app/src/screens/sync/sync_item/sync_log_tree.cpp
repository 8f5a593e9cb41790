/*
 * Explores nested log entries for filtering and counting, and formats their dates. Each walk pops
 * an entry from a vector, tests it and pushes a task's content back on, so depth costs heap memory
 * instead of call frames. Both date texts go through the same rounding to milliseconds.
 */
#include "screens/sync/sync_item/sync_log_tree.h"

#include <QDateTime>
#include <QTimeZone>

namespace vardelo {

using sync_client::DatasetSyncRecordDataLogsInner;

namespace {

// The task alternative of an entry, when it has one.
std::optional<sync_client::TaskEntry> taskOf(const DatasetSyncRecordDataLogsInner& entry) {
    return sync_client::asTaskEntry(entry);
}

// Rounds down on both sides of the epoch, since plain division would round negative values towards
// zero: 1500 µs gives 1 ms, -1500 gives -(2499 / 1000) = -2, and -1000 gives exactly -1.
qint64 millisOf(const wire::DateTime& date) {
    const auto us = date.microsSinceEpoch();
    return us >= 0 ? us / 1000 : -((-us + 999) / 1000);
}

}  // namespace

LogEntries taskContent(const sync_client::TaskEntry& task) {
    const auto content = task.content();
    return content ? content->toVector() : LogEntries{};
}

bool isErrorLog(const DatasetSyncRecordDataLogsInner& entry) {
    std::vector<DatasetSyncRecordDataLogsInner> pending{entry};
    while (!pending.empty()) {
        const auto current = pending.back();
        pending.pop_back();
        if (sync_client::asErrorEntry(current)) return true;
        if (const auto task = taskOf(current)) {
            // The flag alone decides, so the content of a flagged task is not opened.
            if (task->hasErrors().value_or(false)) return true;
            for (const auto& child : taskContent(*task)) pending.push_back(child);
        }
    }
    return false;
}

// Filters this level only: a task that is kept still carries its whole content, and a caller
// showing the children has to filter them again.
LogEntries filterLogs(const LogEntries& logs, bool errorsOnly) {
    if (!errorsOnly) return logs;
    LogEntries out;
    for (const auto& entry : logs)
        if (isErrorLog(entry)) out.push_back(entry);
    return out;
}

int countLogs(const LogEntries& logs) {
    int count = 0;
    std::vector<DatasetSyncRecordDataLogsInner> pending(logs.rbegin(), logs.rend());
    while (!pending.empty()) {
        const auto current = pending.back();
        pending.pop_back();
        ++count;
        // The task itself was counted above, so a task with two plain entries adds 3.
        if (const auto task = taskOf(current))
            for (const auto& child : taskContent(*task)) pending.push_back(child);
    }
    return count;
}

int countErrors(const LogEntries& logs) {
    int count = 0;
    std::vector<DatasetSyncRecordDataLogsInner> pending(logs.rbegin(), logs.rend());
    while (!pending.empty()) {
        const auto current = pending.back();
        pending.pop_back();
        // Not an else-branch with the task test: an entry offering both alternatives is counted
        // and its content is walked too.
        if (sync_client::asErrorEntry(current)) ++count;
        if (const auto task = taskOf(current))
            for (const auto& child : taskContent(*task)) pending.push_back(child);
    }
    return count;
}

QString utcDateText(const wire::DateTime& date) {
    return QDateTime::fromMSecsSinceEpoch(millisOf(date), QTimeZone::utc())
        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString localDateText(const wire::DateTime& date, const QString& pattern) {
    return QDateTime::fromMSecsSinceEpoch(millisOf(date)).toLocalTime().toString(pattern);
}

}  // namespace vardelo
