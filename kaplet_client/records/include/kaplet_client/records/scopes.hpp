/*
 * Describes scopes, the buckets that hold them and the resources behind the buckets as field
 * lists. WIRE_RECORD or WIRE_ENUM expands each list here to declare the type, and scopes.cpp
 * expands the same list again to define it, so an edit to a list changes both sides. The types
 * nest: S3ResourceInfo sits in S3BucketInfo, which sits in the scope records that show a bucket.
 * The lists that extend KAPLET_SCOPE_READ and KAPLET_SCHEMA_READ repeat their fields in a new,
 * separate record; there is no base class to convert to.
 */
#pragma once
// Scope records of interface version 2, with their storage summaries.
#include "kaplet_client/records/schemas.hpp"
#include "kaplet_client/records/users.hpp"

namespace kaplet_client {

// Each entry pairs the C++ enumerator with its text in JSON. The list is a macro because
// scopes.cpp has to expand it a second time.
#define KAPLET_OBJECT_STORE_TYPE(E) E(RUZ, "RUZ") E(AWS, "AWS") E(AZURE, "AZURE") E(SWIFT, "SWIFT")
// Has to come before S3ResourceInfo, whose type field names ObjectStoreType::AWS as its default.
WIRE_ENUM(ObjectStoreType, KAPLET_OBJECT_STORE_TYPE)

#define KAPLET_S3_RESOURCE_INFO(F)                                         \
    F(name, "name", std::string, wire::Required, "")                       \
    F(type, "type", ObjectStoreType, wire::Required, ObjectStoreType::AWS) \
    F(resourceUuid, "resource_uuid", std::string, wire::Required, "")      \
    F(endpoint, "endpoint", std::string, wire::Required, "")               \
    F(region, "region", std::string, wire::OptionalNullable)
WIRE_RECORD(S3ResourceInfo, KAPLET_S3_RESOURCE_INFO)

// The resource every new bucket builder starts with: "default" texts, AWS, no region.
S3ResourceInfo defaultBucketResource();

// The Required fields have defaults, so a scope whose JSON has no bucket still reads: it gets name
// and bucket_uuid "default" and the resource from defaultBucketResource(). The optional public
// flag has no default and stays out of the written JSON when unset. The member is called public_
// because public is a C++ keyword.
#define KAPLET_S3_BUCKET_INFO(F)                                         \
    F(name, "name", std::string, wire::Required, "default")              \
    F(public_, "public", bool, wire::OptionalNullable)                   \
    F(bucketUuid, "bucket_uuid", std::string, wire::Required, "default") \
    F(resource, "resource", S3ResourceInfo, wire::Required, &defaultBucketResource)
// The resource default is the address of a function, so its declaration above is enough here and
// the body can stay in scopes.cpp.
WIRE_RECORD(S3BucketInfo, KAPLET_S3_BUCKET_INFO)

#define KAPLET_SCOPE_READ(F)                                   \
    F(name, "name", std::string, wire::Required)               \
    F(uuid, "uuid", std::string, wire::Required)               \
    F(description, "description", std::string, wire::Required) \
    F(archived, "archived", bool, wire::Required)              \
    F(bucket, "bucket", S3BucketInfo, wire::Required)          \
    F(created, "created", wire::DateTime, wire::Required)      \
    F(modified, "modified", wire::DateTime, wire::Required)    \
    F(schema, "schema", SchemaRead, wire::RequiredNullable)
WIRE_RECORD(ScopeRead, KAPLET_SCOPE_READ)

#define KAPLET_SCOPE_READ_NO_SCHEMA(F)                         \
    F(name, "name", std::string, wire::Required)               \
    F(uuid, "uuid", std::string, wire::Required)               \
    F(description, "description", std::string, wire::Required) \
    F(archived, "archived", bool, wire::Required)              \
    F(bucket, "bucket", S3BucketInfo, wire::Required)
WIRE_RECORD(ScopeReadNoSchema, KAPLET_SCOPE_READ_NO_SCHEMA)

#define KAPLET_SCOPE_READ_WITH_USERS(F) \
    KAPLET_SCOPE_READ(F)                \
    F(users, "users", wire::ListOf<UserRead>, wire::Required)
WIRE_RECORD(ScopeReadWithUsers, KAPLET_SCOPE_READ_WITH_USERS)

#define KAPLET_SCOPE_CREATE(F)                                 \
    F(name, "name", std::string, wire::Required)               \
    F(uuid, "uuid", std::string, wire::Required)               \
    F(description, "description", std::string, wire::Required) \
    F(bucketUuid, "bucket_uuid", std::string, wire::Required)
WIRE_RECORD(ScopeCreate, KAPLET_SCOPE_CREATE)

#define KAPLET_SCOPE_UPDATE(F)                                         \
    F(name, "name", std::string, wire::OptionalNullable)               \
    F(description, "description", std::string, wire::OptionalNullable) \
    F(archived, "archived", bool, wire::OptionalNullable)
WIRE_RECORD(ScopeUpdate, KAPLET_SCOPE_UPDATE)

#define KAPLET_SCHEMA_READ_WITH_SCOPES(F) \
    KAPLET_SCHEMA_READ(F)                 \
    F(scopes, "scopes", wire::ListOf<ScopeReadNoSchema>, wire::Required)
WIRE_RECORD(SchemaReadWithScopes, KAPLET_SCHEMA_READ_WITH_SCOPES)

}  // namespace kaplet_client
