// User groups, version-2 scopes, users, storage, schemas, accounts, API tokens, the
// signed-in user and the token endpoint.
#include "group_support.h"

namespace kaplet_client {

using detail::body;
using detail::raw;
using detail::textListBody;
using detail::typed;
using detail::typedWith;
using detail::untyped;
using Args = rest::OperationArgs;
using Id = OperationId;

// UserGroupsApi

ListAnswer<UserGroupRead> UserGroupsApi::getUsergroupsApiV3UsergroupsGet() const {
  // Read as a ListOf, so one unreadable group fails the whole answer and there is no shorter list
  // to fall back on.
  return typed<wire::ListOf<UserGroupRead>>(*this, Id::getUsergroupsApiV3UsergroupsGet, Args());
}

// The body is encoded while the arguments are evaluated, before untyped() is entered. No record
// type is named for the reply, so the caller gets JSON.
JsonAnswer UserGroupsApi::createUsergroupApiV3UsergroupsPost(const UserGroupCreate& userGroupCreate) const {
  return untyped(*this, Id::createUsergroupApiV3UsergroupsPost,
                              Args().jsonBody(body<UserGroupCreate>(*this, userGroupCreate)));
}

// The uid goes into the path and the changes into the body. Members left unset in the update are
// not written, so {"name":"n"} carries no statement about the description.
JsonAnswer UserGroupsApi::updateUsergroupApiV3UsergroupsUsergroupUidPatch(
    const UserGroupUpdate& userGroupUpdate, const QString& usergroupUid) const {
  return untyped(
      *this, Id::updateUsergroupApiV3UsergroupsUsergroupUidPatch,
      Args().path("usergroup_uid", usergroupUid).jsonBody(body<UserGroupUpdate>(*this, userGroupUpdate)));
}

// Uses raw(), which names no type for the reply, unlike the JSON and record answers of the
// neighbouring methods.
RawAnswer UserGroupsApi::deleteUsergroupApiV3UsergroupsUsergroupUidDelete(const QString& usergroupUid) const {
  return raw(*this, Id::deleteUsergroupApiV3UsergroupsUsergroupUidDelete, Args().path("usergroup_uid", usergroupUid));
}

ListAnswer<UserReadV3> UserGroupsApi::getUsergroupUsersApiV3UsergroupsUsergroupUidUsersGet(
    const QString& usergroupUid) const {
  return typed<wire::ListOf<UserReadV3>>(*this, Id::getUsergroupUsersApiV3UsergroupsUsergroupUidUsersGet,
                                         Args().path("usergroup_uid", usergroupUid));
}

// The group is named in the path and the users to add form the body, a list of texts holding their
// subs.
JsonAnswer UserGroupsApi::addUsersToGroupApiV3UsergroupsUsergroupUidUsersPost(
    const QStringList& subs, const QString& usergroupUid) const {
  return untyped(
      *this, Id::addUsersToGroupApiV3UsergroupsUsergroupUidUsersPost,
      Args().path("usergroup_uid", usergroupUid).jsonBody(textListBody(*this, subs)));
}

// The users to remove travel in the body of this delete operation, as they do when adding. A
// change that dropped bodies from deletes would leave the request without its list of users.
JsonAnswer UserGroupsApi::removeUsersFromGroupApiV3UsergroupsUsergroupUidUsersDelete(
    const QStringList& subs, const QString& usergroupUid) const {
  return untyped(
      *this, Id::removeUsersFromGroupApiV3UsergroupsUsergroupUidUsersDelete,
      Args().path("usergroup_uid", usergroupUid).jsonBody(textListBody(*this, subs)));
}

ListAnswer<ScopeReadV3> UserGroupsApi::getUsergroupScopesApiV3UsergroupsUsergroupUidScopesGet(
    const QString& usergroupUid) const {
  return typed<wire::ListOf<ScopeReadV3>>(*this, Id::getUsergroupScopesApiV3UsergroupsUsergroupUidScopesGet,
                                          Args().path("usergroup_uid", usergroupUid));
}

// Same shape as adding users, but the listed texts are scope uids.
JsonAnswer UserGroupsApi::addScopesToGroupApiV3UsergroupsUsergroupUidScopesPost(
    const QStringList& scopeUids, const QString& usergroupUid) const {
  return untyped(
      *this, Id::addScopesToGroupApiV3UsergroupsUsergroupUidScopesPost,
      Args().path("usergroup_uid", usergroupUid).jsonBody(textListBody(*this, scopeUids)));
}

// Like the removal of users, this delete depends on its body, which lists the scopes to detach.
JsonAnswer UserGroupsApi::removeScopesFromGroupApiV3UsergroupsUsergroupUidScopesDelete(
    const QStringList& scopeUids, const QString& usergroupUid) const {
  return untyped(
      *this, Id::removeScopesFromGroupApiV3UsergroupsUsergroupUidScopesDelete,
      Args().path("usergroup_uid", usergroupUid).jsonBody(textListBody(*this, scopeUids)));
}

// ScopeApi

ListAnswer<ScopeReadWithUsers> ScopeApi::getScopesApiV2ScopesGet() const {
  return typed<wire::ListOf<ScopeReadWithUsers>>(*this, Id::getScopesApiV2ScopesGet, Args());
}

// The version-2 scope calls identify the scope by a query parameter, where the version-3 group
// calls put the uid in the path.
Answer<ScopeReadWithUsers> ScopeApi::getScopeApiV2ScopeGet(const QString& scopeUuid) const {
  return typed<ScopeReadWithUsers>(*this, Id::getScopeApiV2ScopeGet, Args().query("scope_uuid", scopeUuid));
}

JsonAnswer ScopeApi::createScopeApiV2ScopePost(const ScopeCreate& scopeCreate) const {
  return untyped(*this, Id::createScopeApiV2ScopePost, Args().jsonBody(body<ScopeCreate>(*this, scopeCreate)));
}

// Query and body are both used: scope_uuid picks the scope and the body holds the changes.
JsonAnswer ScopeApi::updateScopeApiV2ScopePatch(const ScopeUpdate& scopeUpdate, const QString& scopeUuid) const {
  return untyped(*this, Id::updateScopeApiV2ScopePatch,
                 Args().query("scope_uuid", scopeUuid).jsonBody(body<ScopeUpdate>(*this, scopeUpdate)));
}

// Both ids are query parameters and the request has no body.
JsonAnswer ScopeApi::assignSchemaToScopeApiV2ScopeAssignSchemaPut(const QString& scopeUuid,
                                                                  const QString& schemaUuid) const {
  return untyped(*this, Id::assignSchemaToScopeApiV2ScopeAssignSchemaPut,
                 Args().query("scope_uuid", scopeUuid).query("schema_uuid", schemaUuid));
}

// Takes the scope alone. No schema uuid is sent, so the request cannot say which schema is meant.
JsonAnswer ScopeApi::removeSchemaFromScopeApiV2ScopeRemoveSchemaDelete(const QString& scopeUuid) const {
  return untyped(*this, Id::removeSchemaFromScopeApiV2ScopeRemoveSchemaDelete, Args().query("scope_uuid", scopeUuid));
}

// The member is identified by username here, while the version-3 group calls identify users by
// sub. The two are separate fields and must not be swapped.
JsonAnswer ScopeApi::assignUserToScopeApiV2ScopeAssignMembersPut(const QString& scopeUuid,
                                                                 const QString& username) const {
  return untyped(*this, Id::assignUserToScopeApiV2ScopeAssignMembersPut,
                 Args().query("scope_uuid", scopeUuid).query("username", username));
}

// Removes one user per call through query parameters, unlike the group removals, which send a list
// in the body.
JsonAnswer ScopeApi::removeUserFromScopeApiV2ScopeRemoveMembersDelete(const QString& scopeUuid,
                                                                      const QString& username) const {
  return untyped(*this, Id::removeUserFromScopeApiV2ScopeRemoveMembersDelete,
                 Args().query("scope_uuid", scopeUuid).query("username", username));
}

// UsersApi

ListAnswer<UserReadV3> UsersApi::getUsersApiV3UsersGet() const {
  return typed<wire::ListOf<UserReadV3>>(*this, Id::getUsersApiV3UsersGet, Args());
}

JsonAnswer UsersApi::createUserApiV3UsersPost(const UserCreateV3& userCreateV3) const {
  return untyped(*this, Id::createUserApiV3UsersPost,
                           Args().jsonBody(body<UserCreateV3>(*this, userCreateV3)));
}

// The sub in the path selects the user. A body built with isEnabled(false) is
// {"is_enabled":false}, so the other fields are not mentioned.
JsonAnswer UsersApi::updateUserApiV3UsersSubPatch(const UserUpdateV3& userUpdateV3, const QString& sub) const {
  return untyped(*this, Id::updateUserApiV3UsersSubPatch,
                           Args().path("sub", sub).jsonBody(body<UserUpdateV3>(*this, userUpdateV3)));
}

RawAnswer UsersApi::deleteUserApiV3UsersSubDelete(const QString& sub) const {
  return raw(*this, Id::deleteUserApiV3UsersSubDelete, Args().path("sub", sub));
}

// The counterpart of getUsergroupUsersApiV3UsergroupsUsergroupUidUsersGet: it starts from one user
// and lists the groups.
ListAnswer<UserGroupRead> UsersApi::getUserUsergroupsApiV3UsersSubUsergroupsGet(const QString& sub) const {
  return typed<wire::ListOf<UserGroupRead>>(*this, Id::getUserUsergroupsApiV3UsersSubUsergroupsGet,
                                            Args().path("sub", sub));
}

ListAnswer<ScopeReadV3> UsersApi::getUserScopesApiV3UsersSubScopesGet(const QString& sub) const {
  return typed<wire::ListOf<ScopeReadV3>>(*this, Id::getUserScopesApiV3UsersSubScopesGet, Args().path("sub", sub));
}

// S3ManagementApi

ListAnswer<S3ResourceRead> S3ManagementApi::readS3ResourcesApiV2S3ResourceReadGet() const {
  return typed<wire::ListOf<S3ResourceRead>>(*this, Id::readS3ResourcesApiV2S3ResourceReadGet, Args());
}

// The encoded body holds the access and secret keys in full, since just the record's text form
// hides them. Log the record through toString(), not this body.
JsonAnswer S3ManagementApi::createS3ResourceApiV2S3ResourceCreatePost(const S3ResourceCreate& s3ResourceCreate) const {
  return untyped(*this, Id::createS3ResourceApiV2S3ResourceCreatePost,
                 Args().jsonBody(body<S3ResourceCreate>(*this, s3ResourceCreate)));
}

// An unset resourceUuid leaves the parameter out of the request. An optional that holds an empty
// string still sends the key, so callers should pass nullopt when they want no filter.
ListAnswer<S3BucketRead> S3ManagementApi::readS3BucketsApiV2S3BucketReadGet(
    const std::optional<QString>& resourceUuid) const {
  Args args;
  if (resourceUuid) args.query("resource_uuid", *resourceUuid);
  return typed<wire::ListOf<S3BucketRead>>(*this, Id::readS3BucketsApiV2S3BucketReadGet, args);
}

// Everything is sent as query parameters, with no JSON body. The trailing underscore in public_
// avoids the C++ keyword; the name sent is "public", and it goes out for false as well as true.
JsonAnswer S3ManagementApi::createS3BucketApiV2S3BucketCreatePost(const QString& resourceUuid,
                                                                  const QString& bucketName, bool public_) const {
  return untyped(*this, Id::createS3BucketApiV2S3BucketCreatePost,
                 Args().query("resource_uuid", resourceUuid).query("bucket_name", bucketName).query("public", public_));
}

// SchemasApi

ListAnswer<SchemaReadV3> SchemasApi::getSchemasApiV3SchemasGet() const {
  return typed<wire::ListOf<SchemaReadV3>>(*this, Id::getSchemasApiV3SchemasGet, Args());
}

JsonAnswer SchemasApi::createSchemaApiV3SchemasPost(const SchemaCreateV3& schemaCreateV3) const {
  return untyped(*this, Id::createSchemaApiV3SchemasPost,
                             Args().jsonBody(body<SchemaCreateV3>(*this, schemaCreateV3)));
}

// The schema is chosen by the uuid in the path, and the body holds the new values.
JsonAnswer SchemasApi::updateSchemaApiV3SchemasSchemaUuidPatch(const SchemaUpdateV3& schemaUpdateV3,
                                                                         const QString& schemaUuid) const {
  return untyped(
      *this, Id::updateSchemaApiV3SchemasSchemaUuidPatch,
      Args().path("schema_uuid", schemaUuid).jsonBody(body<SchemaUpdateV3>(*this, schemaUpdateV3)));
}

RawAnswer SchemasApi::deleteSchemaApiV3SchemasSchemaUuidDelete(const QString& schemaUuid) const {
  return raw(*this, Id::deleteSchemaApiV3SchemasSchemaUuidDelete, Args().path("schema_uuid", schemaUuid));
}

// UserApi

ListAnswer<UserRead> UserApi::getUsersApiV2UsersGet() const {
  // The strict form of the listing: one user that cannot be read fails the answer.
  // getReadableUsersApiV2UsersGet sends the same operation and tolerates such records.
  return typed<wire::ListOf<UserRead>>(*this, Id::getUsersApiV2UsersGet, Args());
}

// Sends the same request as getUsersApiV2UsersGet but decodes record by record, keeping the users
// that can be read and counting the rest. With three records of which the second lacks its
// username, the result has two items and unreadable is 1.
PartialListAnswer<UserRead> UserApi::getReadableUsersApiV2UsersGet() const {
  // The lambda copies this pointer and not the API object, so the registry has to live for as long
  // as the decoder may still be run.
  const wire::Serializers* registry = &this->registry();
  return typedWith<PartialList<UserRead>>(
      *this, Id::getUsersApiV2UsersGet, Args(), [registry](const ordered_json& body) {
        // A reply that is not a list stays an error. Without this check a JSON null would loop
        // zero times and look like an empty user list, and an object would have its member values
        // tried as users.
        if (!body.is_array()) throw std::runtime_error("the user list is not a JSON array");
        PartialList<UserRead> out;
        for (const ordered_json& record : body) {
          // The try block sits inside the loop, so a failure skips one record and the loop goes
          // on. Around the loop it would drop the records after the first bad one.
          try {
            out.items.push_back(registry->decodeAs<UserRead>(record));
          } catch (const std::exception&) {
            // The reason is discarded and just the count is kept, so a caller can tell that the
            // list is incomplete but not why.
            ++out.unreadable;
          }
        }
        return out;
      });
}

// The user is named by the username query parameter and is not repeated in the body's arguments
// here.
JsonAnswer UserApi::updateMeApiV2UserMePatch(const UserUpdateMe& userUpdateMe, const QString& username) const {
  return untyped(*this, Id::updateMeApiV2UserMePatch,
                 Args().query("username", username).jsonBody(body<UserUpdateMe>(*this, userUpdateMe)));
}

// No query or path parameter is set. The username is part of the body, next to the old and the new
// password.
JsonAnswer UserApi::updatePasswordApiV2UserUpdatePasswordPatch(const UserPasswordUpdate& userPasswordUpdate) const {
  return untyped(*this, Id::updatePasswordApiV2UserUpdatePasswordPatch,
                 Args().jsonBody(body<UserPasswordUpdate>(*this, userPasswordUpdate)));
}

// APITokensApi

ListAnswer<APITokenRead> APITokensApi::getApiTokenApiV3ApiTokensGet(const std::optional<QString>& sub) const {
  // Without a sub the parameter is left out instead of being sent empty, as with the bucket
  // listing.
  Args args;
  if (sub) args.query("sub", *sub);
  return typed<wire::ListOf<APITokenRead>>(*this, Id::getApiTokenApiV3ApiTokensGet, args);
}

// Unlike the other create calls here, the reply is decoded into a record, because it carries the
// new token. A reply without api_token fails to decode.
Answer<APITokenCreateResponse> APITokensApi::createApiTokenApiV3ApiTokensPost(
    const APITokenCreate& apiTokenCreate) const {
  return typed<APITokenCreateResponse>(*this, Id::createApiTokenApiV3ApiTokensPost,
                                       Args().jsonBody(body<APITokenCreate>(*this, apiTokenCreate)));
}

RawAnswer APITokensApi::deleteApiTokenApiV3ApiTokensApiTokenUidDelete(const QString& apiTokenUid) const {
  return raw(*this, Id::deleteApiTokenApiV3ApiTokensApiTokenUidDelete, Args().path("api_token_uid", apiTokenUid));
}

// MeApi

Answer<UserReadV3> MeApi::getMeApiV3MeGet() const {
  // Sends no parameter that names a user, so the request arguments alone do not say whose record
  // is wanted.
  return typed<UserReadV3>(*this, Id::getMeApiV3MeGet, Args());
}

// TokenApi

Answer<TokenResponse> TokenApi::getTokenApiV3TokenPost(const QString& grantType, const TokenGrantFields& fields) const {
  // Sent as a form, not JSON. Fields that are unset are skipped, so a call with username and
  // password gives grant_type, username, password, client_id, client_secret in that order. Nothing
  // here checks that the fields suit the grant type; that is up to the caller.
  rest::FormFields form{{QStringLiteral("grant_type"), grantType}};
  if (fields.username) form.append({QStringLiteral("username"), *fields.username});
  if (fields.password) form.append({QStringLiteral("password"), *fields.password});
  if (fields.refreshToken) form.append({QStringLiteral("refresh_token"), *fields.refreshToken});
  // The two client entries are added for every grant, whatever fields holds.
  form.append({QStringLiteral("client_id"), QString()});
  form.append({QStringLiteral("client_secret"), QString()});
  // The form is moved into the arguments and must not be used after this. The reply needs
  // access_token, refresh_token and expires_at, while a missing token_type is read as bearer.
  return typed<TokenResponse>(*this, Id::getTokenApiV3TokenPost, Args().formBody(std::move(form)));
}

}  // namespace kaplet_client
