#pragma once

// Walks over a sync record's log entries, which nest through tasks to any depth. The walks
// keep their own stack, so a deeply nested log cannot exhaust the thread's.

#include <QString>
#include <vector>

#include "sync_client/records.hpp"

namespace vardelo {

using LogEntries = std::vector<sync_client::DatasetSyncRecordDataLogsInner>;

// The entries of a task's content, empty without content.
LogEntries taskContent(const sync_client::TaskEntry& task);

// An entry has an error when one of its alternatives is an error entry, a task flagged
// has_errors, or a task whose content holds an entry with an error.
bool isErrorLog(const sync_client::DatasetSyncRecordDataLogsInner& entry);
// All entries, or with errorsOnly those that have an error, in their order.
LogEntries filterLogs(const LogEntries& logs, bool errorsOnly);

// Every entry counts once, entries inside tasks included.
int countLogs(const LogEntries& logs);
// Error alternatives, inside tasks included; a task's has_errors flag is not counted.
int countErrors(const LogEntries& logs);

// A log date as sent, in UTC, "yyyy-MM-dd HH:mm:ss" without a zone mark.
QString utcDateText(const wire::DateTime& date);
// A date converted to local time with the pattern.
QString localDateText(const wire::DateTime& date,
                      const QString& pattern = QStringLiteral("yyyy-MM-dd HH:mm:ss"));

}  // namespace vardelo
