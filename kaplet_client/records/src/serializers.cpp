/*
 * Builds the codec registry once and hands out references to its parts. The first call to any of
 * the three public functions constructs the Registry, which registers each kind, then the
 * remaining list and map types, and last derives the JSON variant. The same pass collects the
 * declared types for kindTypes(), so the codecs and that list cannot drift apart. A new kind needs
 * one line in the constructor, and the count given in the header changes with it.
 */
#include "kaplet_client/records/serializers.hpp"

#include "kaplet_client/records/records.hpp"

namespace kaplet_client {

namespace {

// Registers one record kind together with the builder for a list of it, and notes its type. The
// type R has to be given explicitly, since no argument reveals it.
template <class R>
void record(wire::Serializers& s, std::vector<wire::Type>& types) {
    s.addRecord(R::recordKind());
    // Answers of the REST client come as plain lists of any record kind.
    s.addBuilderFactory(wire::ValueTraits<wire::ListOf<R>>::type());
    // The order of these calls is the order that kindTypes() returns, so moving a line in the
    // constructor moves its entry.
    types.push_back(wire::ValueTraits<R>::type());
}

// Like record(), but without a list builder: a list of an enumeration would need its own
// addBuilderFactory call.
template <class E>
void enumeration(wire::Serializers& s, std::vector<wire::Type>& types) {
    s.addEnum(wire::enumKind<E>());
    types.push_back(wire::ValueTraits<E>::type());
}

// Holds the two registries and the type list together, so that one static object initializes them
// as a unit.
struct Registry {
    wire::Serializers plain;
    wire::Serializers standard;
    std::vector<wire::Type> types;

    // Makes 85 calls for kinds, 75 records and 10 enumerations, each adding one entry to types.
    Registry() {
        wire::Serializers& s = plain;
        auto& n = types;
        // Datasets, files, scopes and schemas.
        enumeration<AttributeType>(s, n);
        record<SchemaAttributes>(s, n);
        record<SchemaData>(s, n);
        record<SchemaRead>(s, n);
        record<SchemaCreate>(s, n);
        record<SchemaUpdate>(s, n);
        record<SchemaAttributeV3>(s, n);
        record<SchemaDefinitionV3Input>(s, n);
        record<SchemaDefinitionV3Output>(s, n);
        record<SchemaReadV3>(s, n);
        record<SchemaCreateV3>(s, n);
        record<SchemaUpdateV3>(s, n);
        enumeration<ObjectStoreType>(s, n);
        record<S3ResourceInfo>(s, n);
        record<S3BucketInfo>(s, n);
        record<ScopeRead>(s, n);
        record<ScopeReadNoSchema>(s, n);
        record<ScopeReadWithUsers>(s, n);
        record<ScopeCreate>(s, n);
        record<ScopeUpdate>(s, n);
        record<SchemaReadWithScopes>(s, n);
        enumeration<ScopeInclude>(s, n);
        record<MemberRead>(s, n);
        record<ScopeIncluded>(s, n);
        record<ScopeReadV3>(s, n);
        record<ScopeCreateV3>(s, n);
        record<ScopeUpdateV3>(s, n);
        enumeration<FileStatus>(s, n);
        enumeration<FileType>(s, n);
        record<FileRead>(s, n);
        record<FileCreate>(s, n);
        record<FileUpdate>(s, n);
        record<FileSelect>(s, n);
        record<FileValidate>(s, n);
        record<FileSignedUploadLink>(s, n);
        record<FileSignedUploadLinks>(s, n);
        record<DatasetRead>(s, n);
        record<DatasetCreate>(s, n);
        record<DatasetUpdate>(s, n);
        record<DatasetSearch>(s, n);
        record<DatasetSelection>(s, n);
        record<DatasetReadV3>(s, n);
        record<AttributesValue>(s, n);
        record<DatasetUuidOrUid>(s, n);
        // Users, groups, tokens, storage, logs and releases.
        enumeration<UserType>(s, n);
        enumeration<Role>(s, n);
        record<UserRead>(s, n);
        record<UserReadV3>(s, n);
        record<UserGroupRead>(s, n);
        record<S3ResourcePermission>(s, n);
        record<S3ResourceRead>(s, n);
        record<S3BucketRead>(s, n);
        record<S3ResourceCreate>(s, n);
        record<S3ResourceUpdate>(s, n);
        record<S3TransferStatus>(s, n);
        enumeration<S3ScopeTransferStatus>(s, n);
        record<UserCreateV3>(s, n);
        record<UserUpdateV3>(s, n);
        record<UserUpdateMe>(s, n);
        record<UserPasswordUpdate>(s, n);
        record<UserGroupCreate>(s, n);
        record<UserGroupUpdate>(s, n);
        record<UserReadWithScopes>(s, n);
        record<UserInfoV3>(s, n);
        record<UserCreate>(s, n);
        record<UserUpdate>(s, n);
        record<UserPasswordUpdateV3>(s, n);
        record<TokenResponse>(s, n);
        record<APITokenCreate>(s, n);
        record<APITokenCreateResponse>(s, n);
        record<APITokenRead>(s, n);
        enumeration<UserLogStatus>(s, n);
        record<UserLogUploadInfo>(s, n);
        record<UserLogRead>(s, n);
        enumeration<SoftwareType>(s, n);
        record<VersionRead>(s, n);
        record<VersionCreate>(s, n);
        record<VersionUpdate>(s, n);
        record<ReleaseCreate>(s, n);
        record<ReleaseRead>(s, n);
        record<Kapleterror>(s, n);
        record<HTTPValidationError>(s, n);
        record<ValidationError>(s, n);
        record<LocationInner>(s, n);
        record<HealthStatus>(s, n);
        // Answers that are not lists of records.
        s.addBuilderFactory(wire::ValueTraits<wire::ListOf<std::string>>::type());
        s.addBuilderFactory(wire::ValueTraits<wire::ListOf<wire::Date>>::type());
        s.addBuilderFactory(wire::ValueTraits<wire::MapOf<std::string>>::type());
        s.addBuilderFactory(wire::ValueTraits<wire::MapOf<wire::ListOf<std::string>>>::type());
        // The type of the attributes field in the version 3 dataset record, where a value may be a
        // text, an integer or a number.
        s.addBuilderFactory(wire::ValueTraits<wire::MapOf<AttributesValue>>::type());
        // Has to stay last: the JSON registry is derived from plain, so plain must have its full
        // set of kinds and builders by now.
        standard = plain.withJsonPlugin();
    }
};

// A function-local static is built on first use, and C++ makes concurrent first callers wait until
// it is finished. If the constructor throws, the next call tries again. The returned references
// stay valid until the program's static objects are destroyed.
const Registry& registry() {
    static const Registry r;
    return r;
}

}  // namespace

const wire::Serializers& serializers() {
    return registry().plain;
}
const wire::Serializers& standardSerializers() {
    return registry().standard;
}
const std::vector<wire::Type>& kindTypes() {
    return registry().types;
}

}  // namespace kaplet_client
