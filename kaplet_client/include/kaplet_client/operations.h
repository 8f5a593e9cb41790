#pragma once

// The operation table of the Kaplet server's REST interface: every operation of the client
// as one row (group, method name, HTTP method, path, query keys, body kind, answer kind,
// security entries). The group classes only map their arguments onto a row; building,
// authenticating, sending and decoding is the same for all of them (rest/operation.h).

#include "rest/operation.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace kaplet_client {

// One value per row of the table, in table order.
enum class OperationId {
  // DatasetsApi
  readDatasetByUuidApiV2DatasetGet,
  updateDatasetApiV2DatasetPatch,
  createDatasetApiV2DatasetPost,
  datasetSearchApiV2DatasetsSearchPost,
  datasetGetAttributesApiV2DatasetsAttributesPost,
  datasetGetDistinctDatesApiV2DatasetsDistinctDatesPost,
  // FilesApi
  addFileApiV2FilePost,
  getPresignedLinkSingleApiV2FilePresignedLinkSinglePartGet,
  validateUploadSingleApiV2FileValidateUploadSinglePartPost,
  readFile2ApiV2FileReadGet,
  updateFileApiV2FilePatch,
  // LogsApi
  getLogsApiV2LogsGet,
  depositLogCreateApiV2LogsDepositCreatePost,
  depositLogConfirmApiV2LogsDepositConfirmPost,
  // ScopesApi
  getScopesApiV3ScopesGet,
  getScopeApiV3ScopesScopeUidGet,
  getScopeUsergroupsApiV3ScopesScopeUidMembersUsergroupsGet,
  addScopeUsergroupsApiV3ScopesScopeUidMembersUsergroupsPost,
  removeScopeUsergroupsApiV3ScopesScopeUidMembersUsergroupsDelete,
  // UserGroupsApi
  getUsergroupsApiV3UsergroupsGet,
  createUsergroupApiV3UsergroupsPost,
  updateUsergroupApiV3UsergroupsUsergroupUidPatch,
  deleteUsergroupApiV3UsergroupsUsergroupUidDelete,
  getUsergroupUsersApiV3UsergroupsUsergroupUidUsersGet,
  addUsersToGroupApiV3UsergroupsUsergroupUidUsersPost,
  removeUsersFromGroupApiV3UsergroupsUsergroupUidUsersDelete,
  getUsergroupScopesApiV3UsergroupsUsergroupUidScopesGet,
  addScopesToGroupApiV3UsergroupsUsergroupUidScopesPost,
  removeScopesFromGroupApiV3UsergroupsUsergroupUidScopesDelete,
  // ScopeApi
  getScopesApiV2ScopesGet,
  getScopeApiV2ScopeGet,
  createScopeApiV2ScopePost,
  updateScopeApiV2ScopePatch,
  assignSchemaToScopeApiV2ScopeAssignSchemaPut,
  removeSchemaFromScopeApiV2ScopeRemoveSchemaDelete,
  assignUserToScopeApiV2ScopeAssignMembersPut,
  removeUserFromScopeApiV2ScopeRemoveMembersDelete,
  // UsersApi
  getUsersApiV3UsersGet,
  createUserApiV3UsersPost,
  updateUserApiV3UsersSubPatch,
  deleteUserApiV3UsersSubDelete,
  getUserUsergroupsApiV3UsersSubUsergroupsGet,
  getUserScopesApiV3UsersSubScopesGet,
  // S3ManagementApi
  readS3ResourcesApiV2S3ResourceReadGet,
  createS3ResourceApiV2S3ResourceCreatePost,
  readS3BucketsApiV2S3BucketReadGet,
  createS3BucketApiV2S3BucketCreatePost,
  // SchemasApi
  getSchemasApiV3SchemasGet,
  createSchemaApiV3SchemasPost,
  updateSchemaApiV3SchemasSchemaUuidPatch,
  deleteSchemaApiV3SchemasSchemaUuidDelete,
  // UserApi
  getUsersApiV2UsersGet,
  updateMeApiV2UserMePatch,
  updatePasswordApiV2UserUpdatePasswordPatch,
  // APITokensApi
  getApiTokenApiV3ApiTokensGet,
  createApiTokenApiV3ApiTokensPost,
  deleteApiTokenApiV3ApiTokensApiTokenUidDelete,
  // MeApi
  getMeApiV3MeGet,
  // TokenApi
  getTokenApiV3TokenPost,
};

inline constexpr int kOperationCount = 59;

// All rows, indexed by OperationId.
const std::vector<rest::OperationSpec>& operationTable();
const rest::OperationSpec& operationSpec(OperationId id);
// The row of that group and method name, or nullptr.
const rest::OperationSpec* findOperation(const QString& group, const QString& name);
// The 13 group names, in table order.
QStringList operationGroups();

}  // namespace kaplet_client
