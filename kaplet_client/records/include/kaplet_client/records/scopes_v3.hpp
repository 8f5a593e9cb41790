/*
 * Describes version 3 scopes, which carry a uid and keep their related records apart in an
 * optional included part. ScopeInclude names the kinds of related records, and ScopeIncluded has a
 * field of the same wire name for each of them. The read record shows no bucket, while the create
 * record must name one by bucket_uuid. The update record has no required field, so a change can
 * carry just the fields it touches, and it has no uid or bucket to change. The definitions are in
 * scopes.cpp, expanded from these same lists.
 */
#pragma once
// Scope records of interface version 3.
#include "kaplet_client/records/schemas.hpp"
#include "kaplet_client/records/users.hpp"

namespace kaplet_client {

// These four texts match the wire names of the fields in KAPLET_SCOPE_INCLUDED. Nothing in the
// code ties the two lists together, so a name added to one and forgotten in the other still
// compiles.
#define KAPLET_SCOPE_INCLUDE(E) \
    E(schemas, "schemas") E(users, "users") E(usergroups, "usergroups") E(members, "members")
// The members value has a record of its own, MemberRead, which holds both a user list and a group
// list.
WIRE_ENUM(ScopeInclude, KAPLET_SCOPE_INCLUDE)

#define KAPLET_MEMBER_READ(F)                                   \
    F(users, "users", wire::ListOf<UserReadV3>, wire::Required) \
    F(usergroups, "usergroups", wire::ListOf<UserGroupRead>, wire::Required)
WIRE_RECORD(MemberRead, KAPLET_MEMBER_READ)

#define KAPLET_SCOPE_INCLUDED(F)                                                     \
    F(schemas, "schemas", wire::ListOf<SchemaReadV3>, wire::OptionalNullable)        \
    F(users, "users", wire::ListOf<UserReadV3>, wire::OptionalNullable)              \
    F(usergroups, "usergroups", wire::ListOf<UserGroupRead>, wire::OptionalNullable) \
    F(members, "members", MemberRead, wire::OptionalNullable)
WIRE_RECORD(ScopeIncluded, KAPLET_SCOPE_INCLUDED)

#define KAPLET_SCOPE_READ_V3(F)                                        \
    F(name, "name", std::string, wire::Required)                       \
    F(description, "description", std::string, wire::OptionalNullable) \
    F(isRestricted, "is_restricted", bool, wire::OptionalNullable)     \
    F(isArchived, "is_archived", bool, wire::OptionalNullable)         \
    F(uid, "uid", std::string, wire::Required)                         \
    F(created, "created", wire::DateTime, wire::Required)              \
    F(modified, "modified", wire::DateTime, wire::Required)            \
    F(included, "included", ScopeIncluded, wire::OptionalNullable)
WIRE_RECORD(ScopeReadV3, KAPLET_SCOPE_READ_V3)

#define KAPLET_SCOPE_CREATE_V3(F)                                      \
    F(name, "name", std::string, wire::Required)                       \
    F(description, "description", std::string, wire::OptionalNullable) \
    F(isRestricted, "is_restricted", bool, wire::OptionalNullable)     \
    F(isArchived, "is_archived", bool, wire::OptionalNullable)         \
    F(uid, "uid", std::string, wire::Required)                         \
    F(bucketUuid, "bucket_uuid", std::string, wire::Required)
WIRE_RECORD(ScopeCreateV3, KAPLET_SCOPE_CREATE_V3)

#define KAPLET_SCOPE_UPDATE_V3(F)                                      \
    F(name, "name", std::string, wire::OptionalNullable)               \
    F(description, "description", std::string, wire::OptionalNullable) \
    F(isRestricted, "is_restricted", bool, wire::OptionalNullable)     \
    F(isArchived, "is_archived", bool, wire::OptionalNullable)
WIRE_RECORD(ScopeUpdateV3, KAPLET_SCOPE_UPDATE_V3)

}  // namespace kaplet_client
