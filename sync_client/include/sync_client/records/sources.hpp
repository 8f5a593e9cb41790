/*
 * Defines what is exchanged about a sync source, with separate shapes for reading, creating and
 * changing it. The read form carries the id, status and item counts, the create form only what a
 * caller chooses, and in the update form every field may be absent or null. Scope mappings follow
 * the same pattern: the read form has both ids, the create form drops them, and the update form
 * keeps the scope UUID alone. SyncSourceReadV1 nests the mappings it reads, so their record has to
 * be declared before it.
 */
#pragma once
// Sync sources: the source as the agent reports it, the bodies that create and change
// one, its recorded errors and its scope mappings.
#include <cstdint>
#include <string>

#include "sync_client/json_value.hpp"
#include "sync_client/records/connectors.hpp"
#include "wire/wire.hpp"

namespace sync_client {

// How many rows share a line has no meaning; only the pairs count. Names such as error and stopped
// also occur in SyncAgentStatus, and noCredentials in SyncItemStatus, with the same texts. They
// can live side by side in one namespace, as records.hpp includes them all, because each name
// belongs to its own enumeration. A status of a source is therefore not interchangeable with one
// of the agent or of an item, even where the text is equal.
#define SYNC_SOURCE_STATUS(E)                                                           \
    E(syncing, "syncing") E(scanning, "scanning") E(error, "error") E(stopped, "stopped") \
    E(noCredentials, "no_credentials")
// The status occurs in SyncSourceReadV1 and in neither the create nor the update body, so those
// bodies cannot set it. When carrying values from one form to another, note that the connector is
// keyed "connector_identifier" when read but "connector" when created, and that the update form
// has no connector at all. The autoassign flag has a default of false when read or created, but
// none in the update form, where leaving it out is distinct from sending false.
WIRE_ENUM(SyncSourceStatus, SYNC_SOURCE_STATUS)

#define SYNC_SOURCE_ERROR(F)                                                \
    F(id, "id", std::int64_t, wire::Required)                               \
    F(syncSourceId, "sync_source_id", std::int64_t, wire::Required)         \
    F(syncIteration, "sync_iteration", std::int64_t, wire::Required)        \
    F(logException, "log_exception", std::string, wire::Required)           \
    F(logContext, "log_context", std::string, wire::OptionalNullable)       \
    F(logTraceback, "log_traceback", std::string, wire::OptionalNullable)   \
    F(logTimestamp, "log_timestamp", wire::DateTime, wire::Required)        \
    F(viewed, "viewed", bool, wire::Optional, false)
WIRE_RECORD(SyncSourceError, SYNC_SOURCE_ERROR)

#define SYNC_SOURCE_ERROR_UPDATE(F) F(viewed, "viewed", bool, wire::Required)
WIRE_RECORD(SyncSourceErrorUpdate, SYNC_SOURCE_ERROR_UPDATE)

#define SYNC_SOURCE_SCOPE_MAPPING_READ(F)                                 \
    F(id, "id", std::int64_t, wire::Required)                            \
    F(syncSourceId, "sync_source_id", std::int64_t, wire::Required)      \
    F(scopeIdentifier, "scope_identifier", std::string, wire::Required)  \
    F(scopeUuid, "scope_uuid", std::string, wire::Required)
WIRE_RECORD(SyncSourceScopeMappingRead, SYNC_SOURCE_SCOPE_MAPPING_READ)

#define SYNC_SOURCE_SCOPE_MAPPING_CREATE(F)                               \
    F(scopeIdentifier, "scope_identifier", std::string, wire::Required)  \
    F(scopeUuid, "scope_uuid", std::string, wire::Required)
WIRE_RECORD(SyncSourceScopeMappingCreate, SYNC_SOURCE_SCOPE_MAPPING_CREATE)

#define SYNC_SOURCE_SCOPE_MAPPING_UPDATE(F) F(scopeUuid, "scope_uuid", std::string, wire::Required)
WIRE_RECORD(SyncSourceScopeMappingUpdate, SYNC_SOURCE_SCOPE_MAPPING_UPDATE)

// "config_data" maps parameter names to any JSON value, null included (see
// serializers.cpp); its entries keep their order.
#define SYNC_SOURCE_READ_V1(F)                                                                     \
    F(id, "id", std::int64_t, wire::Required)                                                     \
    F(name, "name", std::string, wire::Required)                                                  \
    F(connectorIdentifier, "connector_identifier", std::string, wire::Required)                   \
    F(status, "status", SyncSourceStatus, wire::Required)                                         \
    F(owner, "owner", std::string, wire::OptionalNullable)                                        \
    F(hasOwner, "has_owner", bool, wire::Optional, false)                                         \
    F(itemsTotal, "items_total", std::int64_t, wire::Required)                                    \
    F(itemsSynchronized, "items_synchronized", std::int64_t, wire::Required)                      \
    F(itemsFailed, "items_failed", std::int64_t, wire::Required)                                  \
    F(itemsUnmappedScopeCount, "items_unmapped_scope_count", std::int64_t, wire::Optional, 0)     \
    F(scopeRequirement, "scope_requirement", ScopeRequirement, wire::OptionalNullable)            \
    F(supportsScopeMapping, "supports_scope_mapping", bool, wire::OptionalNullable)               \
    F(autoassignScopeMapping, "autoassign_scope_mapping", bool, wire::Optional, false)            \
    F(lastUpdate, "last_update", wire::DateTime, wire::Required)                                  \
    F(configData, "config_data", wire::MapOf<Json>, wire::Required)                               \
    F(defaultScope, "default_scope", std::string, wire::OptionalNullable)                         \
    F(scopeMappings, "scope_mappings", wire::ListOf<SyncSourceScopeMappingRead>, wire::Optional)
WIRE_RECORD(SyncSourceReadV1, SYNC_SOURCE_READ_V1)

#define SYNC_SOURCE_CREATE_V1(F)                                                          \
    F(name, "name", std::string, wire::Required)                                         \
    F(connector, "connector", std::string, wire::Required)                               \
    F(configData, "config_data", wire::MapOf<Json>, wire::Required)                      \
    F(defaultScope, "default_scope", std::string, wire::OptionalNullable)                \
    F(autoassignScopeMapping, "autoassign_scope_mapping", bool, wire::Optional, false)
WIRE_RECORD(SyncSourceCreateV1, SYNC_SOURCE_CREATE_V1)

#define SYNC_SOURCE_UPDATE_V1(F)                                                    \
    F(name, "name", std::string, wire::OptionalNullable)                           \
    F(defaultScope, "default_scope", std::string, wire::OptionalNullable)          \
    F(configData, "config_data", wire::MapOf<Json>, wire::OptionalNullable)        \
    F(autoassignScopeMapping, "autoassign_scope_mapping", bool, wire::OptionalNullable)
WIRE_RECORD(SyncSourceUpdateV1, SYNC_SOURCE_UPDATE_V1)

}  // namespace sync_client
