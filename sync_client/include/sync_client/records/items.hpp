#pragma once
// The sync items of a source: the rows of the item list, one item with its sync record,
// the body of an item's error report, and the item list's sort column and direction.
#include <cstdint>
#include <string>

#include "sync_client/records/sync_record.hpp"
#include "wire/wire.hpp"

namespace sync_client {

#define SYNC_ITEM_STATUS(E)               \
    E(pending, "pending")                 \
    E(synchronized, "synchronized")       \
    E(error, "error")                     \
    E(noMapping, "no_mapping")            \
    E(noCredentials, "no_credentials")
WIRE_ENUM(SyncItemStatus, SYNC_ITEM_STATUS)

// The priority column is "syncpriority", one word, unlike the item's key "sync_priority".
#define SYNC_ITEM_SORT_KEY(E) \
    E(id, "id") E(lastUpdate, "last_update") E(attempts, "attempts") E(syncpriority, "syncpriority")
WIRE_ENUM(SyncItemSortKey, SYNC_ITEM_SORT_KEY)

#define SYNC_ORDER_DIRECTION(E) E(asc, "asc") E(desc, "desc")
WIRE_ENUM(OrderDirection, SYNC_ORDER_DIRECTION)

#define SYNC_ITEM_SUMMARY_FIELDS(F)                                         \
    F(id, "id", std::int64_t, wire::Required)                               \
    F(dataIdentifier, "data_identifier", std::string, wire::Required)       \
    F(datasetUuid, "dataset_uuid", std::string, wire::Required)             \
    F(syncPriority, "sync_priority", wire::Number, wire::Required)          \
    F(hasPriority, "has_priority", bool, wire::Required)                    \
    F(owner, "owner", std::string, wire::OptionalNullable)                  \
    F(attempts, "attempts", std::int64_t, wire::Required)                   \
    F(status, "status", SyncItemStatus, wire::Required)                     \
    F(lastUpdate, "last_update", wire::DateTime, wire::Required)
WIRE_RECORD(SyncItemReadSummaryV1, SYNC_ITEM_SUMMARY_FIELDS)

#define SYNC_ITEM_READ_V1(F)  \
    SYNC_ITEM_SUMMARY_FIELDS(F) \
    F(syncRecord, "sync_record", DatasetSyncRecordData, wire::OptionalNullable)
WIRE_RECORD(SyncItemReadV1, SYNC_ITEM_READ_V1)

#define SYNC_BODY_REPORT_SYNC_ITEM(F) F(message, "message", std::string, wire::Required)
WIRE_RECORD(BodyReportSyncItemApiV1SyncItemsSyncItemIdReportErrorPost, SYNC_BODY_REPORT_SYNC_ITEM)

}  // namespace sync_client
