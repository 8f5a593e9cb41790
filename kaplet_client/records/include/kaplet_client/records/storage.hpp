/*
 * Describes object-storage resources, the buckets on them and the transfer of a scope to a bucket.
 * A transfer status holds a full ScopeRead and an S3BucketRead, and that bucket holds an
 * S3ResourceRead with its creator and permissions, so one answer nests several levels deep. These
 * are fuller than the S3BucketInfo summary inside the ScopeRead. The secret key appears in the
 * create and update bodies but not in the read record, so it cannot be read back from there.
 * Fields with credentials add wire::Secret to their presence flag, and a new credential field
 * needs it too.
 */
#pragma once
// Object-storage resources, buckets and scope transfers.
#include "kaplet_client/records/scopes.hpp"
#include "kaplet_client/records/users.hpp"

namespace kaplet_client {

// Neither flag has a default, so a permission missing from an answer is an error and does not turn
// into a silent false.
#define KAPLET_S3_RESOURCE_PERMISSION(F)                            \
    F(canCreateBuckets, "can_create_buckets", bool, wire::Required) \
    F(canAddUsers, "can_add_users", bool, wire::Required)
// Declared ahead of S3ResourceRead, which has a field of this type. The same order runs through
// the rest of the lists: S3ResourceRead comes before S3BucketRead, and both that and the status
// enumeration come before S3TransferStatus, whose byte counts are 64-bit because a transfer can
// pass 2147483647 bytes.
WIRE_RECORD(S3ResourcePermission, KAPLET_S3_RESOURCE_PERMISSION)

#define KAPLET_S3_RESOURCE_READ(F)                                \
    F(name, "name", std::string, wire::Required)                  \
    F(type, "type", ObjectStoreType, wire::Required)              \
    F(resourceUuid, "resource_uuid", std::string, wire::Required) \
    F(endpoint, "endpoint", std::string, wire::Required)          \
    F(region, "region", std::string, wire::OptionalNullable)      \
    F(accessKey, "access_key", std::string, wire::Required | wire::Secret) \
    F(createdBy, "created_by", UserReadV3, wire::Required)        \
    F(public_, "public", bool, wire::OptionalNullable)            \
    F(permissions, "permissions", S3ResourcePermission, wire::Required)
WIRE_RECORD(S3ResourceRead, KAPLET_S3_RESOURCE_READ)

#define KAPLET_S3_BUCKET_READ(F)                              \
    F(name, "name", std::string, wire::Required)              \
    F(public_, "public", bool, wire::OptionalNullable)        \
    F(bucketUuid, "bucket_uuid", std::string, wire::Required) \
    F(resource, "resource", S3ResourceRead, wire::Required)
WIRE_RECORD(S3BucketRead, KAPLET_S3_BUCKET_READ)

#define KAPLET_S3_RESOURCE_CREATE(F)                                       \
    F(name, "name", std::string, wire::Required)                           \
    F(type, "type", ObjectStoreType, wire::Required)                       \
    F(endpoint, "endpoint", std::string, wire::Required)                   \
    F(region, "region", std::string, wire::OptionalNullable)               \
    F(accessKey, "access_key", std::string, wire::Required | wire::Secret) \
    F(secretKey, "secret_key", std::string, wire::Required | wire::Secret) \
    F(public_, "public", bool, wire::OptionalNullable)
WIRE_RECORD(S3ResourceCreate, KAPLET_S3_RESOURCE_CREATE)

#define KAPLET_S3_RESOURCE_UPDATE(F)                                \
    F(name, "name", std::string, wire::OptionalNullable)            \
    F(accessKey, "access_key", std::string, wire::OptionalNullable | wire::Secret) \
    F(secretKey, "secret_key", std::string, wire::OptionalNullable | wire::Secret)
WIRE_RECORD(S3ResourceUpdate, KAPLET_S3_RESOURCE_UPDATE)

// clang-format off
#define KAPLET_S3_SCOPE_TRANSFER_STATUS(E) \
    E(PENDING, "PENDING") \
    E(IN_PROGRESS, "IN_PROGRESS") \
    E(COMPLETED, "COMPLETED") \
    E(FAILED, "FAILED") \
    E(CANCELLED, "CANCELLED")
// clang-format on
WIRE_ENUM(S3ScopeTransferStatus, KAPLET_S3_SCOPE_TRANSFER_STATUS)

#define KAPLET_S3_TRANSFER_STATUS(F)                                       \
    F(scopeTransferId, "scope_transfer_id", std::int64_t, wire::Required)  \
    F(scope, "scope", ScopeRead, wire::Required)                           \
    F(bucket, "bucket", S3BucketRead, wire::Required)                      \
    F(status, "status", S3ScopeTransferStatus, wire::Required)             \
    F(bytesTransferred, "bytes_transferred", std::int64_t, wire::Required) \
    F(totalBytes, "total_bytes", std::int64_t, wire::Required)
WIRE_RECORD(S3TransferStatus, KAPLET_S3_TRANSFER_STATUS)

}  // namespace kaplet_client
