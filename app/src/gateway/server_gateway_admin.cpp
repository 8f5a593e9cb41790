// The administration operations of the gateway: groups, users, storage, schemas, API tokens.

#include <nlohmann/json.hpp>

#include "core/futures.h"
#include "gateway/gateway_answers.h"
#include "gateway/server_gateway.h"
#include "session/api_client.h"

namespace vardelo {

namespace kc = kaplet_client;
using gateway_answers::listOrEmpty;
using gateway_answers::oneUid;

// ---- groups, users, storage, schemas, API tokens ----

rest::Future<std::vector<kc::UserGroupRead>> ServerGateway::getUserGroups() {
    // The answer is kept in a named local of the coroutine frame, and listOrEmpty turns its data
    // into the plain vector promised here, so callers have no optional to test. The other list
    // reads have this shape, except the two S3 reads and getReadableUsers, which can answer
    // nullopt.
    const auto answer = co_await kaplet().getUserGroupsApi().getUsergroupsApiV3UsergroupsGet();
    co_return listOrEmpty<kc::UserGroupRead>(answer.data);
}

// The group is taken by value so that the coroutine frame owns it while the request is pending; a
// reference could dangle once the caller's object is gone. The client's answer is dropped: Unit
// says only that the awaited call did not throw, and a caller that needs the new group has to read
// the groups again.
rest::Future<rest::Unit> ServerGateway::createUserGroup(kc::UserGroupCreate group) {
    co_await kaplet().getUserGroupsApi().createUsergroupApiV3UsergroupsPost(group);
    co_return rest::Unit{};
}

rest::Future<rest::Unit> ServerGateway::updateUserGroup(QString groupUid,
                                                        kc::UserGroupUpdate update) {
    // The client takes the body first and the uid second, the reverse of this method's own
    // parameters. The same turn is made in updateScope, updateUser, updateSchema and updateMe.
    co_await kaplet().getUserGroupsApi().updateUsergroupApiV3UsergroupsUsergroupUidPatch(update,
                                                                                         groupUid);
    co_return rest::Unit{};
}

// The whole list goes out in one request. Nothing is checked here, so an empty list is sent like
// any other.
rest::Future<rest::Unit> ServerGateway::addUsersToGroup(QString groupUid, QStringList subs) {
    co_await kaplet().getUserGroupsApi().addUsersToGroupApiV3UsergroupsUsergroupUidUsersPost(
        subs, groupUid);
    co_return rest::Unit{};
}

// Counterpart of addUsersToGroup with the same argument order: the subs to take out travel as one
// list, and the group uid comes second.
rest::Future<rest::Unit> ServerGateway::removeUsersFromGroup(QString groupUid, QStringList subs) {
    co_await kaplet().getUserGroupsApi().removeUsersFromGroupApiV3UsergroupsUsergroupUidUsersDelete(
        subs, groupUid);
    co_return rest::Unit{};
}

rest::Future<rest::Unit> ServerGateway::addScopeToUserGroup(QString groupUid, QString scopeUid) {
    // The client call works on several scopes, so oneUid adapts the single uid to it. The group
    // uid goes last here, although it is this method's first parameter.
    co_await kaplet().getUserGroupsApi().addScopesToGroupApiV3UsergroupsUsergroupUidScopesPost(
        oneUid(scopeUid), groupUid);
    co_return rest::Unit{};
}

// Takes out one scope per call. A caller removing several awaits several requests, and a failure
// midway leaves the earlier removals done.
rest::Future<rest::Unit> ServerGateway::removeScopeFromUserGroup(QString groupUid,
                                                                 QString scopeUid) {
    co_await kaplet().getUserGroupsApi()
        .removeScopesFromGroupApiV3UsergroupsUsergroupUidScopesDelete(oneUid(scopeUid), groupUid);
    co_return rest::Unit{};
}

rest::Future<std::vector<kc::ScopeReadV3>> ServerGateway::getUserGroupScopes(QString groupUid) {
    const auto answer =
        co_await kaplet().getUserGroupsApi().getUsergroupScopesApiV3UsergroupsUsergroupUidScopesGet(
            groupUid);
    co_return listOrEmpty<kc::ScopeReadV3>(answer.data);
}

rest::Future<std::vector<kc::UserReadV3>> ServerGateway::getUserGroupUsers(QString groupUid) {
    const auto answer =
        co_await kaplet().getUserGroupsApi().getUsergroupUsersApiV3UsergroupsUsergroupUidUsersGet(
            groupUid);
    co_return listOrEmpty<kc::UserReadV3>(answer.data);
}

// Goes through getUsersApi. The similarly named getUserApi is a different accessor, used by
// getReadableUsers, updatePassword and updateMe, so check which one a new operation belongs to.
rest::Future<std::vector<kc::UserReadV3>> ServerGateway::getUsersV3() {
    const auto answer = co_await kaplet().getUsersApi().getUsersApiV3UsersGet();
    co_return listOrEmpty<kc::UserReadV3>(answer.data);
}

// The lookup opposite to getUserGroupUsers: it starts from a user's sub and asks the users API,
// not the groups API, for the groups.
rest::Future<std::vector<kc::UserGroupRead>> ServerGateway::getGroupsOfUser(QString sub) {
    const auto answer =
        co_await kaplet().getUsersApi().getUserUsergroupsApiV3UsersSubUsergroupsGet(sub);
    co_return listOrEmpty<kc::UserGroupRead>(answer.data);
}

rest::Future<std::vector<kc::ScopeReadV3>> ServerGateway::getUserScopes(QString sub) {
    const auto answer = co_await kaplet().getUsersApi().getUserScopesApiV3UsersSubScopesGet(sub);
    co_return listOrEmpty<kc::ScopeReadV3>(answer.data);
}

// All three parameters are QStrings, so a wrong order compiles. The new password comes first:
// updatePassword("new", "old", "ann") sends username "ann", password "old" and newPassword "new".
rest::Future<rest::Unit> ServerGateway::updatePassword(QString newPassword, QString currentPassword,
                                                       QString userIdentifier) {
    // The body is a named local, so it stays alive in the frame while the request is awaited. The
    // lambda may capture by reference because the parameters live in that same frame.
    const kc::UserPasswordUpdate body =
        kc::UserPasswordUpdate::make([&](kc::UserPasswordUpdateBuilder& b) {
            b.username(userIdentifier.toStdString())
                .password(currentPassword.toStdString())
                .newPassword(newPassword.toStdString());
        });
    co_await kaplet().getUserApi().updatePasswordApiV2UserUpdatePasswordPatch(body);
    co_return rest::Unit{};
}

// Unlike the listOrEmpty reads, this keeps two cases apart: nullopt when the answer carries no
// data, and an empty vector when it carries an empty list.
rest::Future<std::optional<std::vector<kc::S3ResourceRead>>> ServerGateway::getS3Resources() {
    const auto answer =
        co_await kaplet().getS3ManagementApi().readS3ResourcesApiV2S3ResourceReadGet();
    // This test has to come before the dereference in the next line.
    if (!answer.data) co_return std::nullopt;
    co_return answer.data->toVector();
}

rest::Future<rest::Unit> ServerGateway::createS3Resource(kc::S3ResourceCreate resource) {
    co_await kaplet().getS3ManagementApi().createS3ResourceApiV2S3ResourceCreatePost(resource);
    co_return rest::Unit{};
}

// Makes the same distinction between nullopt and an empty vector as getS3Resources. An unset
// resourceUuid is passed on as it is, with no default put in its place.
rest::Future<std::optional<std::vector<kc::S3BucketRead>>> ServerGateway::getBuckets(
    std::optional<QString> resourceUuid) {
    const auto answer =
        co_await kaplet().getS3ManagementApi().readS3BucketsApiV2S3BucketReadGet(resourceUuid);
    if (!answer.data) co_return std::nullopt;
    co_return answer.data->toVector();
}

rest::Future<rest::Unit> ServerGateway::createS3Bucket(QString bucketName, bool isPublic,
                                                       QString resourceUuid) {
    // The resource moves to the front for the client. createS3Bucket("logs", false, "r1") sends
    // "r1", "logs", false; swapping the two strings would still compile.
    co_await kaplet().getS3ManagementApi().createS3BucketApiV2S3BucketCreatePost(
        resourceUuid, bucketName, isPublic);
    co_return rest::Unit{};
}

rest::Future<std::vector<kc::SchemaReadV3>> ServerGateway::getSchemas() {
    const auto answer = co_await kaplet().getSchemasApi().getSchemasApiV3SchemasGet();
    co_return listOrEmpty<kc::SchemaReadV3>(answer.data);
}

// The optional sub reaches the client unchanged, so an unset one is not replaced by the signed-in
// user.
rest::Future<std::vector<kc::APITokenRead>> ServerGateway::getApiKeys(std::optional<QString> sub) {
    const auto answer = co_await kaplet().getAPITokensApi().getApiTokenApiV3ApiTokensGet(sub);
    co_return listOrEmpty<kc::APITokenRead>(answer.data);
}

// The only create operation in this source that hands the answer's data back; the others drop it.
// A nullopt means the call ended without data, while a failed call throws out of the co_await.
rest::Future<std::optional<kc::APITokenCreateResponse>> ServerGateway::createApiKey(
    kc::APITokenCreate token) {
    const auto answer = co_await kaplet().getAPITokensApi().createApiTokenApiV3ApiTokensPost(token);
    co_return answer.data;
}

rest::Future<rest::Unit> ServerGateway::deleteApiKey(QString tokenUid) {
    co_await kaplet().getAPITokensApi().deleteApiTokenApiV3ApiTokensApiTokenUidDelete(tokenUid);
    co_return rest::Unit{};
}

// ---- administration: further operations of the administration pages ----

rest::Future<std::vector<kc::ScopeReadWithUsers>> ServerGateway::getScopesWithUsers() {
    const auto answer = co_await kaplet().getScopeApi().getScopesApiV2ScopesGet();
    co_return listOrEmpty<kc::ScopeReadWithUsers>(answer.data);
}

// The optional is passed through, so the caller must test it before use. Nothing here tells an
// unknown scope from an answer without data.
rest::Future<std::optional<kc::ScopeReadWithUsers>> ServerGateway::getScopeWithUsers(
    QString scopeUuid) {
    const auto answer = co_await kaplet().getScopeApi().getScopeApiV2ScopeGet(scopeUuid);
    co_return answer.data;
}

rest::Future<rest::Unit> ServerGateway::createScope(kc::ScopeCreate scope) {
    co_await kaplet().getScopeApi().createScopeApiV2ScopePost(scope);
    co_return rest::Unit{};
}

rest::Future<rest::Unit> ServerGateway::updateScope(QString scopeUuid, kc::ScopeUpdate update) {
    co_await kaplet().getScopeApi().updateScopeApiV2ScopePatch(update, scopeUuid);
    co_return rest::Unit{};
}

// Identifies the user by username, where updateUser, deleteUser and the group operations take a
// sub. Both are QStrings, so the compiler does not catch a mix-up.
rest::Future<rest::Unit> ServerGateway::assignUserToScope(QString scopeUuid, QString username) {
    co_await kaplet().getScopeApi().assignUserToScopeApiV2ScopeAssignMembersPut(scopeUuid,
                                                                                username);
    co_return rest::Unit{};
}

rest::Future<rest::Unit> ServerGateway::removeUserFromScope(QString scopeUuid, QString username) {
    co_await kaplet().getScopeApi().removeUserFromScopeApiV2ScopeRemoveMembersDelete(scopeUuid,
                                                                                     username);
    co_return rest::Unit{};
}

rest::Future<rest::Unit> ServerGateway::assignSchemaToScope(QString scopeUuid, QString schemaUuid) {
    co_await kaplet().getScopeApi().assignSchemaToScopeApiV2ScopeAssignSchemaPut(scopeUuid,
                                                                                 schemaUuid);
    co_return rest::Unit{};
}

// Only the scope is named, so the caller does not choose which schema is detached.
// assignSchemaToScope, by contrast, takes both uuids.
rest::Future<rest::Unit> ServerGateway::removeSchemaFromScope(QString scopeUuid) {
    co_await kaplet().getScopeApi().removeSchemaFromScopeApiV2ScopeRemoveSchemaDelete(scopeUuid);
    co_return rest::Unit{};
}

// Hands back the PartialList itself and does not flatten it into a vector as getUsersV3 does, so
// whatever the list type carries besides its entries stays available to the caller.
rest::Future<std::optional<kc::PartialList<kc::UserRead>>> ServerGateway::getReadableUsers() {
    const auto answer = co_await kaplet().getUserApi().getReadableUsersApiV2UsersGet();
    co_return answer.data;
}

rest::Future<rest::Unit> ServerGateway::createUser(kc::UserCreateV3 user) {
    co_await kaplet().getUsersApi().createUserApiV3UsersPost(user);
    co_return rest::Unit{};
}

// The sub selects the user and the update is the body; the client wants them in the opposite
// order.
rest::Future<rest::Unit> ServerGateway::updateUser(QString sub, kc::UserUpdateV3 update) {
    co_await kaplet().getUsersApi().updateUserApiV3UsersSubPatch(update, sub);
    co_return rest::Unit{};
}

rest::Future<rest::Unit> ServerGateway::deleteUser(QString sub) {
    co_await kaplet().getUsersApi().deleteUserApiV3UsersSubDelete(sub);
    co_return rest::Unit{};
}

rest::Future<rest::Unit> ServerGateway::deleteUserGroup(QString groupUid) {
    co_await kaplet().getUserGroupsApi().deleteUsergroupApiV3UsergroupsUsergroupUidDelete(groupUid);
    co_return rest::Unit{};
}

rest::Future<rest::Unit> ServerGateway::createSchema(kc::SchemaCreateV3 schema) {
    co_await kaplet().getSchemasApi().createSchemaApiV3SchemasPost(schema);
    co_return rest::Unit{};
}

// Both parameters are by value, so they outlive the suspension even when the caller passes
// temporaries.
rest::Future<rest::Unit> ServerGateway::updateSchema(QString schemaUuid,
                                                     kc::SchemaUpdateV3 update) {
    co_await kaplet().getSchemasApi().updateSchemaApiV3SchemasSchemaUuidPatch(update, schemaUuid);
    co_return rest::Unit{};
}

rest::Future<rest::Unit> ServerGateway::deleteSchema(QString schemaUuid) {
    co_await kaplet().getSchemasApi().deleteSchemaApiV3SchemasSchemaUuidDelete(schemaUuid);
    co_return rest::Unit{};
}

// ---- account, logs and reports: further operations ----

rest::Future<rest::Unit> ServerGateway::updateMe(QString username, kc::UserUpdateMe update) {
    // The account is chosen by the username given here, not taken from the session, so the caller
    // has to supply the right one.
    co_await kaplet().getUserApi().updateMeApiV2UserMePatch(update, username);
    co_return rest::Unit{};
}

}  // namespace vardelo
