/*
 * Defines the version-3 dataset record and the wrappers for values that may take one of several
 * types. AttributesValue is the map value of the attributes row in DatasetReadV3, so it has to be
 * declared before that record.
 */
#pragma once
// The version-3 dataset record and its two any-of wrappers.
#include "wire/wire.hpp"

namespace kaplet_client {

// Positions: 0 text, 1 integer, 2 number.
using AttributesValueKinds = wire::AnyOfT<std::string, std::int64_t, wire::Number>;
// The alias is needed: the preprocessor splits macro arguments at commas inside angle brackets, so
// AnyOfT written out here would break the row.
#define KAPLET_ATTRIBUTES_VALUE(F) F(anyOf, "anyOf", AttributesValueKinds, wire::Required)
// An integer such as 5 fits both position 1 and position 2, whereas 2.5 fits only position 2.
WIRE_RECORD(AttributesValue, KAPLET_ATTRIBUTES_VALUE)

// Positions: 0 the uuid, 1 the uid; both texts.
using DatasetUuidOrUidKinds = wire::AnyOfT<std::string, std::string>;
// Position, not C++ type, tells the two alternatives apart.
#define KAPLET_DATASET_UUID_OR_UID(F) F(anyOf, "anyOf", DatasetUuidOrUidKinds, wire::Required)
// Swapping the alias arguments would still compile, yet change nothing visible; code relies on the
// documented positions.
WIRE_RECORD(DatasetUuidOrUid, KAPLET_DATASET_UUID_OR_UID)

#define KAPLET_DATASET_READ_V3(F)                                                   \
    F(name, "name", std::string, wire::Required)                                    \
    F(description, "description", std::string, wire::RequiredNullable)              \
    F(collected, "collected", wire::DateTime, wire::Required)                       \
    F(uid, "uid", std::string, wire::RequiredNullable)                              \
    F(uuid, "uuid", std::string, wire::Required)                                    \
    F(scopeUid, "scope_uid", std::string, wire::Required)                           \
    F(schemaUid, "schema_uid", std::string, wire::Required)                         \
    F(rank, "rank", std::int64_t, wire::Required)                                   \
    F(tags, "tags", wire::ListOf<std::string>, wire::Required)                      \
    F(isMutable, "is_mutable", bool, wire::Required)                                \
    F(attributes, "attributes", wire::MapOf<AttributesValue>, wire::Required)       \
    F(creator, "creator", std::string, wire::RequiredNullable)                      \
    F(parentDatasets, "parent_datasets", wire::ListOf<std::string>, wire::Required) \
    F(childDatasets, "child_datasets", wire::ListOf<std::string>, wire::Required)   \
    F(created, "created", wire::DateTime, wire::Required)                           \
    F(modified, "modified", wire::DateTime, wire::Required)
WIRE_RECORD(DatasetReadV3, KAPLET_DATASET_READ_V3)

}  // namespace kaplet_client
