#pragma once
// The entries of a sync record's log: task, error and plain log entries, and the any-of
// wrapper that holds one entry as every kind it reads as. A task holds a list of such
// wrappers, so a log nests to any depth.
#include <cstdint>
#include <optional>
#include <string>

#include "wire/wire.hpp"

namespace sync_client {

#define SYNC_TASK_ENTRY_TYPE_ENUM(E) E(task, "task")
WIRE_ENUM(TaskEntryTypeEnum, SYNC_TASK_ENTRY_TYPE_ENUM)

#define SYNC_ERROR_ENTRY_TYPE_ENUM(E) E(error, "error")
WIRE_ENUM(ErrorEntryTypeEnum, SYNC_ERROR_ENTRY_TYPE_ENUM)

#define SYNC_LOG_ENTRY_TYPE_ENUM(E) E(log, "log")
WIRE_ENUM(LogEntryTypeEnum, SYNC_LOG_ENTRY_TYPE_ENUM)

class ErrorEntry;
class TaskEntry;
class LogEntry;

// Positions: 0 ErrorEntry, 1 TaskEntry, 2 LogEntry.
using LogEntryKinds = wire::AnyOfT<ErrorEntry, TaskEntry, LogEntry>;
#define SYNC_DATASET_SYNC_RECORD_DATA_LOGS_INNER(F) \
    F(anyOf, "anyOf", LogEntryKinds, wire::Required)
WIRE_RECORD(DatasetSyncRecordDataLogsInner, SYNC_DATASET_SYNC_RECORD_DATA_LOGS_INNER)

#define SYNC_TASK_ENTRY(F)                                                                     \
    F(name, "name", std::string, wire::Required)                                              \
    F(syncIteration, "sync_iteration", std::int64_t, wire::Required)                          \
    F(content, "content", wire::ListOf<DatasetSyncRecordDataLogsInner>, wire::Optional)       \
    F(hasErrors, "has_errors", bool, wire::Optional, false)                                   \
    F(date, "date", wire::DateTime, wire::Required)                                           \
    F(type, "type", TaskEntryTypeEnum, wire::Optional, TaskEntryTypeEnum::task)
WIRE_RECORD(TaskEntry, SYNC_TASK_ENTRY)

#define SYNC_ERROR_ENTRY(F)                                          \
    F(message, "message", std::string, wire::Required)              \
    F(exception, "exception", std::string, wire::Required)          \
    F(stacktrace, "stacktrace", std::string, wire::OptionalNullable) \
    F(date, "date", wire::DateTime, wire::Required)                 \
    F(type, "type", ErrorEntryTypeEnum, wire::Optional, ErrorEntryTypeEnum::error)
WIRE_RECORD(ErrorEntry, SYNC_ERROR_ENTRY)

#define SYNC_LOG_ENTRY(F)                               \
    F(message, "message", std::string, wire::Required) \
    F(date, "date", wire::DateTime, wire::Required)    \
    F(type, "type", LogEntryTypeEnum, wire::Optional, LogEntryTypeEnum::log)
WIRE_RECORD(LogEntry, SYNC_LOG_ENTRY)

// The wrapper holding one entry of the given kind alone.
DatasetSyncRecordDataLogsInner logEntryOf(const ErrorEntry& entry);
DatasetSyncRecordDataLogsInner logEntryOf(const TaskEntry& entry);
DatasetSyncRecordDataLogsInner logEntryOf(const LogEntry& entry);

// The kept alternatives of a wrapper. A reader that wants one entry takes the first kept
// one in position order (an entry read as error and log entry shows as an error entry).
std::optional<ErrorEntry> asErrorEntry(const DatasetSyncRecordDataLogsInner& wrapper);
std::optional<TaskEntry> asTaskEntry(const DatasetSyncRecordDataLogsInner& wrapper);
std::optional<LogEntry> asLogEntry(const DatasetSyncRecordDataLogsInner& wrapper);

}  // namespace sync_client
