/*
 * Describes the agent's condition through lists of rows: each list is a macro that takes another
 * macro and applies it to every row, and WIRE_ENUM or WIRE_RECORD receives that list by name. The
 * enumerations come first because SyncStatusReadV1 names two of them as field types. A recorded
 * error is read as SyncStatusErrors, while its update body carries the viewed flag alone.
 */
#pragma once
// The agent's report on itself: the states of its services and its own state, the errors
// it recorded, the body of a user's error report, and its two log services.
#include <cstdint>
#include <string>

#include "wire/wire.hpp"

namespace sync_client {

// The quoted text is what travels, so it must match the agent exactly, while the first name is for
// C++ code. Rows are joined by trailing backslashes, so a line comment after a row would swallow
// the rows below it.
#define SYNC_SERVICE_STATUS(E)            \
    E(notInstalled, "not_installed")      \
    E(notEnabled, "not_enabled")          \
    E(notRunning, "not_running")          \
    E(running, "running")
// SyncStatusReadV1 uses this type twice, for the API service and for the agent service.
WIRE_ENUM(ServiceStatus, SYNC_SERVICE_STATUS)

#define SYNC_AGENT_STATUS(E)           \
    E(running, "running")              \
    E(error, "error")                  \
    E(noConnection, "no_connection")   \
    E(notLoggedIn, "not_logged_in")    \
    E(stopped, "stopped")              \
    E(unavailable, "unavailable")
WIRE_ENUM(SyncAgentStatus, SYNC_AGENT_STATUS)

#define SYNC_LOG_SERVICE(E) E(api, "api") E(syncAgent, "sync_agent")
WIRE_ENUM(LogService, SYNC_LOG_SERVICE)

#define SYNC_STATUS_READ_V1(F)                                                   \
    F(syncApiService, "sync_api_service", ServiceStatus, wire::Required)         \
    F(syncAgentService, "sync_agent_service", ServiceStatus, wire::Required)     \
    F(syncAgentStatus, "sync_agent_status", SyncAgentStatus, wire::Required)     \
    F(syncIterationCount, "sync_iteration_count", std::int64_t, wire::Required)  \
    F(lastUpdate, "last_update", wire::DateTime, wire::Required)
WIRE_RECORD(SyncStatusReadV1, SYNC_STATUS_READ_V1)

#define SYNC_STATUS_ERRORS(F)                                                 \
    F(id, "id", std::int64_t, wire::Required)                                 \
    F(syncIteration, "sync_iteration", std::int64_t, wire::Required)          \
    F(logException, "log_exception", std::string, wire::Required)             \
    F(logContext, "log_context", std::string, wire::OptionalNullable)         \
    F(logTraceback, "log_traceback", std::string, wire::OptionalNullable)     \
    F(logTimestamp, "log_timestamp", wire::DateTime, wire::Required)          \
    F(viewed, "viewed", bool, wire::Optional, false)
WIRE_RECORD(SyncStatusErrors, SYNC_STATUS_ERRORS)

#define SYNC_STATUS_ERROR_UPDATE(F) F(viewed, "viewed", bool, wire::Required)
WIRE_RECORD(SyncStatusErrorUpdate, SYNC_STATUS_ERROR_UPDATE)

#define SYNC_BODY_REPORT_SYNC_AGENT(F) F(message, "message", std::string, wire::Required)
WIRE_RECORD(BodyReportSyncAgentApiV1SyncAgentReportErrorPost, SYNC_BODY_REPORT_SYNC_AGENT)

}  // namespace sync_client
