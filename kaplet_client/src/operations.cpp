/*
 * Describes the client's HTTP operations as data: method, path, query parameters, body kind,
 * answer kind and security. The group methods name an operation by its OperationId, and
 * operationSpec() turns that id into the row from which the request is performed. The rows are
 * written out once, checked for order and count, stripped of their ids and kept in a static table,
 * so a row's position is its id. A new operation therefore needs an enum value, a raised
 * kOperationCount and a row at the matching position.
 */
#include "kaplet_client/operations.h"

#include <stdexcept>

namespace kaplet_client {

namespace {

using rest::AnswerKind;
using rest::BodyKind;
using rest::OperationSpec;
using Q = rest::QuerySpec;
using Id = OperationId;

// Pairs a description with its id only while the table is being built. buildTable() uses the id to
// check the position and then drops it, because afterwards the index carries the same information.
struct Row {
  Id id;
  // The initializers below fill this by position: group, name, HTTP method, path, query
  // parameters, body kind, answer kind, security. The two kinds sit side by side as single
  // letters, so "N, T" reads as no body and a typed answer.
  OperationSpec opSpec;
};

// The value of the fixed "name" and "email" parameters in the version-3 list rows for scopes, user
// groups, users and schemas. Those rows declare the parameter with this value rather than leaving
// it out.
const QString kEmpty;

// The table of every operation. Version-2 paths end with "/" (but for the two under
// "/api/v2/user/"), version-3 paths do not; both are sent exactly as written here.
std::vector<Row> rows() {
  // Shared by all rows but the one for the token request. Security is stated row by row with no
  // default, so a new operation that needs the bearer token has to name this list itself.
  const rest::SecurityList oauth = {rest::oauth2PasswordBearerEntry()};
  // An empty list, meaning the operation declares no security scheme.
  const rest::SecurityList none;
  // The letters only keep the rows short. None does not follow from the HTTP method: the two log
  // deposit POSTs and the two scope assign PUTs send everything in the query and have no body.
  const auto N = BodyKind::None;
  // Rows marked Json belong to methods that supply an encoder through jsonBody(). Several DELETE
  // rows are among them, because they send the list of members to remove as a body.
  const auto J = BodyKind::Json;
  // Used by the token request alone.
  const auto F = BodyKind::Form;
  // The answer kind must agree with the helper the group method calls: typed() and typedWith()
  // require Typed. A wrong letter is not noticed while the table is built. It shows only when the
  // operation is called, as a std::logic_error from rowOf().
  const auto T = AnswerKind::Typed;
  // For methods that return a JsonAnswer through untyped(), where the JSON is not decoded into a
  // record.
  const auto U = AnswerKind::UntypedJson;
  // For methods that go through raw(). The rows that use it delete a user group, a user, a schema
  // or an API token, whereas the DELETE rows that remove a member or an assignment answer with
  // untyped JSON.
  const auto R = AnswerKind::Raw;
  // clang-format off
  return {
    // DatasetsApi
    {Id::readDatasetByUuidApiV2DatasetGet, {"DatasetsApi", "readDatasetByUuidApiV2DatasetGet", "GET",
        "/api/v2/dataset/", {Q::required("dataset_uuid")}, N, T, oauth}},
    {Id::updateDatasetApiV2DatasetPatch, {"DatasetsApi", "updateDatasetApiV2DatasetPatch", "PATCH",
        "/api/v2/dataset/", {Q::required("dataset_uuid")}, J, U, oauth}},
    {Id::createDatasetApiV2DatasetPost, {"DatasetsApi", "createDatasetApiV2DatasetPost", "POST",
        "/api/v2/dataset/", {}, J, U, oauth}},
    {Id::datasetSearchApiV2DatasetsSearchPost, {"DatasetsApi", "datasetSearchApiV2DatasetsSearchPost", "POST",
        "/api/v2/datasets/search/", {Q::optional("offset"), Q::optional("limit")}, J, T, oauth}},
    {Id::datasetGetAttributesApiV2DatasetsAttributesPost, {"DatasetsApi",
        "datasetGetAttributesApiV2DatasetsAttributesPost", "POST", "/api/v2/datasets/attributes/", {}, J, T, oauth}},
    {Id::datasetGetDistinctDatesApiV2DatasetsDistinctDatesPost, {"DatasetsApi",
        "datasetGetDistinctDatesApiV2DatasetsDistinctDatesPost", "POST", "/api/v2/datasets/distinct_dates/", {}, J, T,
        oauth}},

    // FilesApi
    {Id::addFileApiV2FilePost, {"FilesApi", "addFileApiV2FilePost", "POST", "/api/v2/file/", {}, J, U, oauth}},
    {Id::getPresignedLinkSingleApiV2FilePresignedLinkSinglePartGet, {"FilesApi",
        "getPresignedLinkSingleApiV2FilePresignedLinkSinglePartGet", "GET", "/api/v2/file/presigned_link/single_part/",
        {Q::required("file_uuid"), Q::required("version_id")}, N, T, oauth}},
    {Id::validateUploadSingleApiV2FileValidateUploadSinglePartPost, {"FilesApi",
        "validateUploadSingleApiV2FileValidateUploadSinglePartPost", "POST",
        "/api/v2/file/validate_upload/single_part/", {}, J, U, oauth}},
    {Id::readFile2ApiV2FileReadGet, {"FilesApi", "readFile2ApiV2FileReadGet", "GET", "/api/v2/file/read/",
        {Q::required("uuid"), Q::required("version_id")}, N, T, oauth}},
    {Id::updateFileApiV2FilePatch, {"FilesApi", "updateFileApiV2FilePatch", "PATCH", "/api/v2/file/",
        {Q::required("uuid"), Q::required("version_id")}, J, U, oauth}},

    // LogsApi
    {Id::getLogsApiV2LogsGet, {"LogsApi", "getLogsApiV2LogsGet", "GET", "/api/v2/logs/",
        {Q::required("username"), Q::fixed("offset", qint64(0)), Q::fixed("limit", qint64(50))}, N, T, oauth}},
    {Id::depositLogCreateApiV2LogsDepositCreatePost, {"LogsApi", "depositLogCreateApiV2LogsDepositCreatePost", "POST",
        "/api/v2/logs/deposit/create/", {Q::required("file_name"), Q::required("reason")}, N, T, oauth}},
    {Id::depositLogConfirmApiV2LogsDepositConfirmPost, {"LogsApi", "depositLogConfirmApiV2LogsDepositConfirmPost",
        "POST", "/api/v2/logs/deposit/confirm/", {Q::required("key")}, N, U, oauth}},

    // ScopesApi
    {Id::getScopesApiV3ScopesGet, {"ScopesApi", "getScopesApiV3ScopesGet", "GET", "/api/v3/scopes",
        {Q::fixed("name", kEmpty), Q::requiredList("include")}, N, T, oauth}},
    {Id::getScopeApiV3ScopesScopeUidGet, {"ScopesApi", "getScopeApiV3ScopesScopeUidGet", "GET",
        "/api/v3/scopes/{scope_uid}", {Q::optionalList("include")}, N, T, oauth}},
    {Id::getScopeUsergroupsApiV3ScopesScopeUidMembersUsergroupsGet, {"ScopesApi",
        "getScopeUsergroupsApiV3ScopesScopeUidMembersUsergroupsGet", "GET",
        "/api/v3/scopes/{scope_uid}/members/usergroups", {}, N, T, oauth}},
    {Id::addScopeUsergroupsApiV3ScopesScopeUidMembersUsergroupsPost, {"ScopesApi",
        "addScopeUsergroupsApiV3ScopesScopeUidMembersUsergroupsPost", "POST",
        "/api/v3/scopes/{scope_uid}/members/usergroups", {}, J, U, oauth}},
    {Id::removeScopeUsergroupsApiV3ScopesScopeUidMembersUsergroupsDelete, {"ScopesApi",
        "removeScopeUsergroupsApiV3ScopesScopeUidMembersUsergroupsDelete", "DELETE",
        "/api/v3/scopes/{scope_uid}/members/usergroups", {}, J, U, oauth}},

    // UserGroupsApi
    {Id::getUsergroupsApiV3UsergroupsGet, {"UserGroupsApi", "getUsergroupsApiV3UsergroupsGet", "GET",
        "/api/v3/usergroups", {Q::fixed("name", kEmpty)}, N, T, oauth}},
    {Id::createUsergroupApiV3UsergroupsPost, {"UserGroupsApi", "createUsergroupApiV3UsergroupsPost", "POST",
        "/api/v3/usergroups", {}, J, U, oauth}},
    {Id::updateUsergroupApiV3UsergroupsUsergroupUidPatch, {"UserGroupsApi",
        "updateUsergroupApiV3UsergroupsUsergroupUidPatch", "PATCH", "/api/v3/usergroups/{usergroup_uid}", {}, J, U,
        oauth}},
    {Id::deleteUsergroupApiV3UsergroupsUsergroupUidDelete, {"UserGroupsApi",
        "deleteUsergroupApiV3UsergroupsUsergroupUidDelete", "DELETE", "/api/v3/usergroups/{usergroup_uid}", {}, N, R,
        oauth}},
    {Id::getUsergroupUsersApiV3UsergroupsUsergroupUidUsersGet, {"UserGroupsApi",
        "getUsergroupUsersApiV3UsergroupsUsergroupUidUsersGet", "GET", "/api/v3/usergroups/{usergroup_uid}/users", {},
        N, T, oauth}},
    {Id::addUsersToGroupApiV3UsergroupsUsergroupUidUsersPost, {"UserGroupsApi",
        "addUsersToGroupApiV3UsergroupsUsergroupUidUsersPost", "POST", "/api/v3/usergroups/{usergroup_uid}/users", {},
        J, U, oauth}},
    {Id::removeUsersFromGroupApiV3UsergroupsUsergroupUidUsersDelete, {"UserGroupsApi",
        "removeUsersFromGroupApiV3UsergroupsUsergroupUidUsersDelete", "DELETE",
        "/api/v3/usergroups/{usergroup_uid}/users", {}, J, U, oauth}},
    {Id::getUsergroupScopesApiV3UsergroupsUsergroupUidScopesGet, {"UserGroupsApi",
        "getUsergroupScopesApiV3UsergroupsUsergroupUidScopesGet", "GET", "/api/v3/usergroups/{usergroup_uid}/scopes",
        {}, N, T, oauth}},
    {Id::addScopesToGroupApiV3UsergroupsUsergroupUidScopesPost, {"UserGroupsApi",
        "addScopesToGroupApiV3UsergroupsUsergroupUidScopesPost", "POST", "/api/v3/usergroups/{usergroup_uid}/scopes",
        {}, J, U, oauth}},
    {Id::removeScopesFromGroupApiV3UsergroupsUsergroupUidScopesDelete, {"UserGroupsApi",
        "removeScopesFromGroupApiV3UsergroupsUsergroupUidScopesDelete", "DELETE",
        "/api/v3/usergroups/{usergroup_uid}/scopes", {}, J, U, oauth}},

    // ScopeApi
    {Id::getScopesApiV2ScopesGet, {"ScopeApi", "getScopesApiV2ScopesGet", "GET", "/api/v2/scopes/",
        {Q::fixed("offset", qint64(0))}, N, T, oauth}},
    {Id::getScopeApiV2ScopeGet, {"ScopeApi", "getScopeApiV2ScopeGet", "GET", "/api/v2/scope/",
        {Q::required("scope_uuid")}, N, T, oauth}},
    {Id::createScopeApiV2ScopePost, {"ScopeApi", "createScopeApiV2ScopePost", "POST", "/api/v2/scope/", {}, J, U,
        oauth}},
    {Id::updateScopeApiV2ScopePatch, {"ScopeApi", "updateScopeApiV2ScopePatch", "PATCH", "/api/v2/scope/",
        {Q::required("scope_uuid")}, J, U, oauth}},
    {Id::assignSchemaToScopeApiV2ScopeAssignSchemaPut, {"ScopeApi", "assignSchemaToScopeApiV2ScopeAssignSchemaPut",
        "PUT", "/api/v2/scope/assign_schema/", {Q::required("scope_uuid"), Q::required("schema_uuid")}, N, U, oauth}},
    {Id::removeSchemaFromScopeApiV2ScopeRemoveSchemaDelete, {"ScopeApi",
        "removeSchemaFromScopeApiV2ScopeRemoveSchemaDelete", "DELETE", "/api/v2/scope/remove_schema/",
        {Q::required("scope_uuid")}, N, U, oauth}},
    {Id::assignUserToScopeApiV2ScopeAssignMembersPut, {"ScopeApi", "assignUserToScopeApiV2ScopeAssignMembersPut",
        "PUT", "/api/v2/scope/assign_members/", {Q::required("scope_uuid"), Q::required("username")}, N, U, oauth}},
    {Id::removeUserFromScopeApiV2ScopeRemoveMembersDelete, {"ScopeApi",
        "removeUserFromScopeApiV2ScopeRemoveMembersDelete", "DELETE", "/api/v2/scope/remove_members/",
        {Q::required("scope_uuid"), Q::required("username")}, N, U, oauth}},

    // UsersApi
    {Id::getUsersApiV3UsersGet, {"UsersApi", "getUsersApiV3UsersGet", "GET", "/api/v3/users",
        {Q::fixed("name", kEmpty), Q::fixed("email", kEmpty)}, N, T, oauth}},
    {Id::createUserApiV3UsersPost, {"UsersApi", "createUserApiV3UsersPost", "POST", "/api/v3/users", {}, J, U,
        oauth}},
    {Id::updateUserApiV3UsersSubPatch, {"UsersApi", "updateUserApiV3UsersSubPatch", "PATCH", "/api/v3/users/{sub}",
        {}, J, U, oauth}},
    {Id::deleteUserApiV3UsersSubDelete, {"UsersApi", "deleteUserApiV3UsersSubDelete", "DELETE",
        "/api/v3/users/{sub}", {}, N, R, oauth}},
    {Id::getUserUsergroupsApiV3UsersSubUsergroupsGet, {"UsersApi", "getUserUsergroupsApiV3UsersSubUsergroupsGet",
        "GET", "/api/v3/users/{sub}/usergroups", {}, N, T, oauth}},
    {Id::getUserScopesApiV3UsersSubScopesGet, {"UsersApi", "getUserScopesApiV3UsersSubScopesGet", "GET",
        "/api/v3/users/{sub}/scopes", {Q::fixed("show_archived", false), Q::fixed("show_public", false)}, N, T,
        oauth}},

    // S3ManagementApi
    {Id::readS3ResourcesApiV2S3ResourceReadGet, {"S3ManagementApi", "readS3ResourcesApiV2S3ResourceReadGet", "GET",
        "/api/v2/S3/resource/read/", {}, N, T, oauth}},
    {Id::createS3ResourceApiV2S3ResourceCreatePost, {"S3ManagementApi", "createS3ResourceApiV2S3ResourceCreatePost",
        "POST", "/api/v2/S3/resource/create/", {}, J, U, oauth}},
    {Id::readS3BucketsApiV2S3BucketReadGet, {"S3ManagementApi", "readS3BucketsApiV2S3BucketReadGet", "GET",
        "/api/v2/S3/bucket/read/", {Q::optional("resource_uuid")}, N, T, oauth}},
    {Id::createS3BucketApiV2S3BucketCreatePost, {"S3ManagementApi", "createS3BucketApiV2S3BucketCreatePost", "POST",
        "/api/v2/S3/bucket/create/", {Q::required("resource_uuid"), Q::required("bucket_name"), Q::required("public")},
        N, U, oauth}},

    // SchemasApi
    {Id::getSchemasApiV3SchemasGet, {"SchemasApi", "getSchemasApiV3SchemasGet", "GET", "/api/v3/schemas",
        {Q::fixed("name", kEmpty), Q::fixed("include_deprecated", true)}, N, T, oauth}},
    {Id::createSchemaApiV3SchemasPost, {"SchemasApi", "createSchemaApiV3SchemasPost", "POST", "/api/v3/schemas", {},
        J, U, oauth}},
    {Id::updateSchemaApiV3SchemasSchemaUuidPatch, {"SchemasApi", "updateSchemaApiV3SchemasSchemaUuidPatch", "PATCH",
        "/api/v3/schemas/{schema_uuid}", {}, J, U, oauth}},
    {Id::deleteSchemaApiV3SchemasSchemaUuidDelete, {"SchemasApi", "deleteSchemaApiV3SchemasSchemaUuidDelete",
        "DELETE", "/api/v3/schemas/{schema_uuid}", {}, N, R, oauth}},

    // UserApi
    {Id::getUsersApiV2UsersGet, {"UserApi", "getUsersApiV2UsersGet", "GET", "/api/v2/users/",
        {Q::fixed("offset", qint64(0)), Q::fixed("limit", qint64(500))}, N, T, oauth}},
    {Id::updateMeApiV2UserMePatch, {"UserApi", "updateMeApiV2UserMePatch", "PATCH", "/api/v2/user/me",
        {Q::required("username")}, J, U, oauth}},
    {Id::updatePasswordApiV2UserUpdatePasswordPatch, {"UserApi", "updatePasswordApiV2UserUpdatePasswordPatch",
        "PATCH", "/api/v2/user/update_password", {}, J, U, oauth}},

    // APITokensApi
    {Id::getApiTokenApiV3ApiTokensGet, {"APITokensApi", "getApiTokenApiV3ApiTokensGet", "GET", "/api/v3/api-tokens",
        {Q::optional("sub")}, N, T, oauth}},
    {Id::createApiTokenApiV3ApiTokensPost, {"APITokensApi", "createApiTokenApiV3ApiTokensPost", "POST",
        "/api/v3/api-tokens", {}, J, T, oauth}},
    {Id::deleteApiTokenApiV3ApiTokensApiTokenUidDelete, {"APITokensApi",
        "deleteApiTokenApiV3ApiTokensApiTokenUidDelete", "DELETE", "/api/v3/api-tokens/{api_token_uid}", {}, N, R,
        oauth}},

    // MeApi
    {Id::getMeApiV3MeGet, {"MeApi", "getMeApiV3MeGet", "GET", "/api/v3/me", {}, N, T, oauth}},

    // TokenApi: the one operation without a security entry, so no credential is ever added to it.
    {Id::getTokenApiV3TokenPost, {"TokenApi", "getTokenApiV3TokenPost", "POST", "/api/v3/token", {}, F, T, none}},
  };
  // clang-format on
}

// Turns the rows into the plain table and refuses to return one that operationSpec() could not
// index correctly. Both checks throw std::logic_error, so a mistake in the rows surfaces at the
// first use of the table and not as a request sent to the wrong path.
std::vector<OperationSpec> buildTable() {
  std::vector<OperationSpec> table;
  // The position expected for the next row. It is compared first and advanced afterwards, so the
  // first row must have id 0. A row with id 5 standing in fifth place is compared as 5 against 4
  // and throws, naming that row.
  int index = 0;
  // The temporary vector lives until the loop ends, and the non-const reference lets each
  // description be moved out of it.
  for (auto& row : rows()) {
    // The rows must stay in OperationId order: operationSpec() indexes by it.
    if (static_cast<int>(row.id) != index++)
      throw std::logic_error("operation table out of order at " + row.opSpec.name.toStdString());
    // The move comes after the check because the error message still reads the name from the row.
    table.push_back(std::move(row.opSpec));
  }
  // The order check cannot see rows missing at the end: with the last one left out, the remaining
  // ids still run 0, 1, 2 and so on without a gap. Comparing the size with kOperationCount catches
  // that case.
  if (static_cast<int>(table.size()) != kOperationCount) throw std::logic_error("operation table incomplete");
  return table;
}

}  // namespace

// The one access point to the table, used by all the lookups below. The returned reference stays
// valid after the call because the vector is static and const.
const std::vector<rest::OperationSpec>& operationTable() {
  // Built on the first call, and C++ guarantees that concurrent first calls initialise it only
  // once. If buildTable() throws, the static remains uninitialised and the next call tries again,
  // so a faulty table fails every time and is never handed out half filled.
  static const std::vector<rest::OperationSpec> table = buildTable();
  return table;
}

// Finds a description in constant time by using the id as an index, which is correct only because
// buildTable() has verified the order. The reference points into the static table, so callers
// neither own nor copy it.
const rest::OperationSpec& operationSpec(OperationId id) {
  // at() checks the bounds, so a number cast to OperationId beyond the last row throws
  // std::out_of_range. A negative one becomes a very large index and throws as well.
  return operationTable().at(static_cast<std::size_t>(id));
}

// Looks up a description by text instead of by id, scanning the table from the start. Group and
// name must both match exactly, including case: "LogsApi" with "getLogsApiV2LogsGet" finds its
// row, while "logsapi" with the same name finds nothing. The caller must not delete the result,
// which points into the static table.
const rest::OperationSpec* findOperation(const QString& group, const QString& name) {
  // The loop variable has to be a reference. With a copy, the address returned below would dangle
  // as soon as the function ends.
  for (const auto& opSpec : operationTable())
    if (opSpec.group == group && opSpec.name == name) return &opSpec;
  // An unknown pair is reported as null and not as an exception, unlike an id out of range in
  // operationSpec(), so callers must test the result.
  return nullptr;
}

// Derives the group names from the table, so a new group appears here as soon as it has a row. The
// order is that of first appearance: DatasetsApi, FilesApi, LogsApi, ScopesApi and so on, ending
// with TokenApi.
QStringList operationGroups() {
  QStringList groups;
  // Each name is appended only if it is not in the list yet. The six DatasetsApi rows therefore
  // give one entry, and the result would stay free of duplicates even if the rows of a group were
  // not adjacent.
  for (const auto& opSpec : operationTable())
    if (!groups.contains(opSpec.group)) groups.append(opSpec.group);
  return groups;
}

}  // namespace kaplet_client
