/*
 * Defines what version 2 of the interface exchanges about datasets: the full record, the bodies
 * that create and change one, and the filters that pick several. DatasetRead nests a ScopeRead and
 * a list of FileRead, which is why the scope and file headers are included first. The create body
 * refers to its scope by scopeUuid alone and has no files row. Field lists are separate for each
 * record, so a new dataset field has to be added to each list that should carry it.
 */
#pragma once
// Dataset records of interface version 2.
#include "kaplet_client/records/files.hpp"
#include "kaplet_client/records/scopes.hpp"

namespace kaplet_client {

// The attributes row has two shapes in this header. Here, and in the create and update bodies, it
// maps a name to one text, as in {"colour": "red"}; in DatasetSearch and DatasetSelection it maps
// a name to a list of texts, as in {"colour": ["red", "blue"]}. Attributes taken from a dataset
// that was read therefore need each value wrapped in a list before they can serve as a filter.
#define KAPLET_DATASET_READ(F)                                                    \
    F(uuid, "uuid", std::string, wire::Required)                                  \
    F(altUid, "alt_uid", std::string, wire::OptionalNullable)                     \
    F(collected, "collected", wire::DateTime, wire::Required)                     \
    F(name, "name", std::string, wire::Required)                                  \
    F(creator, "creator", std::string, wire::Required)                            \
    F(description, "description", std::string, wire::OptionalNullable)            \
    F(notes, "notes", std::string, wire::OptionalNullable)                        \
    F(keywords, "keywords", wire::ListOf<std::string>, wire::Required)            \
    F(ranking, "ranking", std::int64_t, wire::Required)                           \
    F(created, "created", wire::DateTime, wire::Required)                         \
    F(modified, "modified", wire::DateTime, wire::Required)                       \
    F(scope, "scope", ScopeRead, wire::Required)                                  \
    F(attributes, "attributes", wire::MapOf<std::string>, wire::OptionalNullable) \
    F(files, "files", wire::ListOf<FileRead>, wire::Required)
// Not every field read here can be sent back. DatasetCreate drops created, modified, scope and
// files, but requires uuid, so the caller has to supply that identifier. DatasetUpdate goes
// further and has no uuid, collected, creator or scope row; what remains is OptionalNullable,
// including keywords and ranking, which are Required here. DatasetSearch and DatasetSelection
// start with the same two rows, so a change to either row in one list needs the same change in the
// other if they are to stay alike.
WIRE_RECORD(DatasetRead, KAPLET_DATASET_READ)

#define KAPLET_DATASET_CREATE(F)                                       \
    F(uuid, "uuid", std::string, wire::Required)                       \
    F(altUid, "alt_uid", std::string, wire::OptionalNullable)          \
    F(collected, "collected", wire::DateTime, wire::Required)          \
    F(name, "name", std::string, wire::Required)                       \
    F(creator, "creator", std::string, wire::Required)                 \
    F(description, "description", std::string, wire::OptionalNullable) \
    F(notes, "notes", std::string, wire::OptionalNullable)             \
    F(keywords, "keywords", wire::ListOf<std::string>, wire::Required) \
    F(ranking, "ranking", std::int64_t, wire::Required)                \
    F(scopeUuid, "scope_uuid", std::string, wire::Required)            \
    F(attributes, "attributes", wire::MapOf<std::string>, wire::OptionalNullable)
WIRE_RECORD(DatasetCreate, KAPLET_DATASET_CREATE)

#define KAPLET_DATASET_UPDATE(F)                                               \
    F(altUid, "alt_uid", std::string, wire::OptionalNullable)                  \
    F(name, "name", std::string, wire::OptionalNullable)                       \
    F(description, "description", std::string, wire::OptionalNullable)         \
    F(notes, "notes", std::string, wire::OptionalNullable)                     \
    F(keywords, "keywords", wire::ListOf<std::string>, wire::OptionalNullable) \
    F(ranking, "ranking", std::int64_t, wire::OptionalNullable)                \
    F(attributes, "attributes", wire::MapOf<std::string>, wire::OptionalNullable)
WIRE_RECORD(DatasetUpdate, KAPLET_DATASET_UPDATE)

#define KAPLET_DATASET_SEARCH(F)                                                                \
    F(scopeUuids, "scope_uuids", wire::ListOf<std::string>, wire::OptionalNullable)             \
    F(attributes, "attributes", wire::MapOf<wire::ListOf<std::string>>, wire::OptionalNullable) \
    F(searchQuery, "search_query", std::string, wire::OptionalNullable)                         \
    F(ranking, "ranking", std::int64_t, wire::OptionalNullable)                                 \
    F(hasNotes, "has_notes", bool, wire::OptionalNullable)                                      \
    F(startDate, "start_date", wire::DateTime, wire::OptionalNullable)                          \
    F(endDate, "end_date", wire::DateTime, wire::OptionalNullable)                              \
    F(timeZone, "time_zone", std::string, wire::OptionalNullable)
WIRE_RECORD(DatasetSearch, KAPLET_DATASET_SEARCH)

#define KAPLET_DATASET_SELECTION(F)                                                 \
    F(scopeUuids, "scope_uuids", wire::ListOf<std::string>, wire::OptionalNullable) \
    F(attributes, "attributes", wire::MapOf<wire::ListOf<std::string>>, wire::OptionalNullable)
WIRE_RECORD(DatasetSelection, KAPLET_DATASET_SELECTION)

}  // namespace kaplet_client
