/*
 * Defines the scope and storage-summary types of both interface versions by expanding the field
 * lists of the two headers a second time.
 */
#include "kaplet_client/records/scopes.hpp"
#include "kaplet_client/records/scopes_v3.hpp"

namespace kaplet_client {

WIRE_DEFINE_ENUM(ObjectStoreType, KAPLET_OBJECT_STORE_TYPE)
WIRE_DEFINE_RECORD(S3ResourceInfo, KAPLET_S3_RESOURCE_INFO)

S3ResourceInfo defaultBucketResource() {
    // Sets each text explicitly because the defaults in S3ResourceInfo's own list are empty, not
    // "default". The region is left unset, so it is missing from the written JSON.
    return S3ResourceInfo::make([](S3ResourceInfoBuilder& b) {
        b.name("default").type(ObjectStoreType::AWS).resourceUuid("default").endpoint("default");
    });
}

WIRE_DEFINE_RECORD(S3BucketInfo, KAPLET_S3_BUCKET_INFO)
WIRE_DEFINE_RECORD(ScopeRead, KAPLET_SCOPE_READ)
WIRE_DEFINE_RECORD(ScopeReadNoSchema, KAPLET_SCOPE_READ_NO_SCHEMA)
WIRE_DEFINE_RECORD(ScopeReadWithUsers, KAPLET_SCOPE_READ_WITH_USERS)
WIRE_DEFINE_RECORD(ScopeCreate, KAPLET_SCOPE_CREATE)
WIRE_DEFINE_RECORD(ScopeUpdate, KAPLET_SCOPE_UPDATE)
WIRE_DEFINE_RECORD(SchemaReadWithScopes, KAPLET_SCHEMA_READ_WITH_SCOPES)

WIRE_DEFINE_ENUM(ScopeInclude, KAPLET_SCOPE_INCLUDE)
WIRE_DEFINE_RECORD(MemberRead, KAPLET_MEMBER_READ)
WIRE_DEFINE_RECORD(ScopeIncluded, KAPLET_SCOPE_INCLUDED)
WIRE_DEFINE_RECORD(ScopeReadV3, KAPLET_SCOPE_READ_V3)
WIRE_DEFINE_RECORD(ScopeCreateV3, KAPLET_SCOPE_CREATE_V3)
WIRE_DEFINE_RECORD(ScopeUpdateV3, KAPLET_SCOPE_UPDATE_V3)

}  // namespace kaplet_client
