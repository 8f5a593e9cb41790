#pragma once

// The thirteen operation groups of the Kaplet server's REST interface. Each method maps
// its arguments onto its row of the operation table (kaplet_client/operations.h) and
// completes later, on the calling thread's event loop, with the typed answer
// (rest::TypedResponse: the decoded value, or none when the answer had no body, with the
// status, headers, redirects and the request as sent) or fails with a rest::RequestError:
//  - kind BadResponse for a status outside 200 to 299, carrying the answer and its body;
//  - kind Unknown for a body that cannot be encoded (nothing is sent) or an answer that
//    does not fit its type (the answer is kept, with its status);
//  - the HTTP client's own kinds for time-outs, cancellation and connection failures.
// Arguments come in the order body, path parameters, query values. Path parameters go
// into the path as exactly one percent-encoded segment each; texts in the query are
// percent-encoded by the query encoder. No operation retries.
// Writes whose answer no caller reads (memberships, and the creations and updates of
// users, groups and schemas) answer untyped JSON: any 2xx body is a success.
//
// Callers that read an untyped JSON answer include <nlohmann/json.hpp>.

#include "kaplet_client/records/accounts.hpp"
#include "kaplet_client/records/datasets.hpp"
#include "kaplet_client/records/files.hpp"
#include "kaplet_client/records/releases.hpp"
#include "kaplet_client/records/schemas.hpp"
#include "kaplet_client/records/scopes.hpp"
#include "kaplet_client/records/scopes_v3.hpp"
#include "kaplet_client/records/storage.hpp"
#include "kaplet_client/records/tokens.hpp"
#include "kaplet_client/records/users.hpp"
#include "rest/date.h"
#include "rest/future.h"
#include "rest/http_client.h"
#include "rest/response.h"

#include <nlohmann/json_fwd.hpp>

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace wire {
class Serializers;
}

namespace kaplet_client {

template <class T>
using Answer = rest::Future<rest::TypedResponse<T>>;
// Any JSON value; a body of another content type arrives as a JSON string.
using JsonAnswer = Answer<nlohmann::ordered_json>;
// The HTTP client's answer as it came, whatever its body.
using RawAnswer = rest::Future<rest::Response>;

template <class R>
using ListAnswer = Answer<wire::ListOf<R>>;

// A list answer read record by record: the records that decode, and how many did not.
template <class R>
struct PartialList {
  std::vector<R> items;
  std::size_t unreadable = 0;
};
template <class R>
using PartialListAnswer = Answer<PartialList<R>>;

// What every group holds: the HTTP client and the codec registry of the client that made it.
class OperationGroup {
 public:
  OperationGroup(std::shared_ptr<rest::HttpClient> client, const wire::Serializers& registry);

  const std::shared_ptr<rest::HttpClient>& httpClient() const { return client_; }
  const wire::Serializers& registry() const { return *registry_; }

 private:
  std::shared_ptr<rest::HttpClient> client_;
  const wire::Serializers* registry_;
};

class DatasetsApi : public OperationGroup {
 public:
  using OperationGroup::OperationGroup;
  Answer<DatasetRead> readDatasetByUuidApiV2DatasetGet(const QString& datasetUuid) const;
  JsonAnswer updateDatasetApiV2DatasetPatch(const DatasetUpdate& datasetUpdate, const QString& datasetUuid) const;
  JsonAnswer createDatasetApiV2DatasetPost(const DatasetCreate& datasetCreate) const;
  ListAnswer<DatasetRead> datasetSearchApiV2DatasetsSearchPost(const DatasetSearch& datasetSearch,
                                                              std::optional<qint64> offset = std::nullopt,
                                                              std::optional<qint64> limit = std::nullopt) const;
  Answer<wire::MapOf<wire::ListOf<std::string>>> datasetGetAttributesApiV2DatasetsAttributesPost(
      const DatasetSelection& datasetSelection) const;
  Answer<std::vector<rest::Date>> datasetGetDistinctDatesApiV2DatasetsDistinctDatesPost(
      const DatasetSearch& datasetSearch) const;
};

class FilesApi : public OperationGroup {
 public:
  using OperationGroup::OperationGroup;
  JsonAnswer addFileApiV2FilePost(const FileCreate& fileCreate) const;
  Answer<FileSignedUploadLink> getPresignedLinkSingleApiV2FilePresignedLinkSinglePartGet(const QString& fileUuid,
                                                                                         qint64 versionId) const;
  JsonAnswer validateUploadSingleApiV2FileValidateUploadSinglePartPost(const FileValidate& fileValidate) const;
  ListAnswer<FileRead> readFile2ApiV2FileReadGet(const QString& uuid, qint64 versionId) const;
  JsonAnswer updateFileApiV2FilePatch(const FileUpdate& fileUpdate, const QString& uuid, qint64 versionId) const;
};

class LogsApi : public OperationGroup {
 public:
  using OperationGroup::OperationGroup;
  // Always the first page: offset 0, limit 50.
  ListAnswer<UserLogRead> getLogsApiV2LogsGet(const QString& username) const;
  Answer<UserLogUploadInfo> depositLogCreateApiV2LogsDepositCreatePost(const QString& fileName,
                                                                       const QString& reason) const;
  JsonAnswer depositLogConfirmApiV2LogsDepositConfirmPost(const QString& key) const;
};

class ScopesApi : public OperationGroup {
 public:
  using OperationGroup::OperationGroup;
  // Sends name= (always empty) and include once per value.
  ListAnswer<ScopeReadV3> getScopesApiV3ScopesGet(const std::vector<ScopeInclude>& include) const;
  // Sends include once per value, and no include when the list is empty.
  Answer<ScopeReadV3> getScopeApiV3ScopesScopeUidGet(const QString& scopeUid,
                                                     const std::vector<ScopeInclude>& include = {}) const;
  ListAnswer<UserGroupRead> getScopeUsergroupsApiV3ScopesScopeUidMembersUsergroupsGet(const QString& scopeUid) const;
  JsonAnswer addScopeUsergroupsApiV3ScopesScopeUidMembersUsergroupsPost(
      const QStringList& usergroupUids, const QString& scopeUid) const;
  JsonAnswer removeScopeUsergroupsApiV3ScopesScopeUidMembersUsergroupsDelete(
      const QStringList& usergroupUids, const QString& scopeUid) const;
};

class UserGroupsApi : public OperationGroup {
 public:
  using OperationGroup::OperationGroup;
  ListAnswer<UserGroupRead> getUsergroupsApiV3UsergroupsGet() const;
  JsonAnswer createUsergroupApiV3UsergroupsPost(const UserGroupCreate& userGroupCreate) const;
  JsonAnswer updateUsergroupApiV3UsergroupsUsergroupUidPatch(const UserGroupUpdate& userGroupUpdate,
                                                                        const QString& usergroupUid) const;
  RawAnswer deleteUsergroupApiV3UsergroupsUsergroupUidDelete(const QString& usergroupUid) const;
  ListAnswer<UserReadV3> getUsergroupUsersApiV3UsergroupsUsergroupUidUsersGet(const QString& usergroupUid) const;
  JsonAnswer addUsersToGroupApiV3UsergroupsUsergroupUidUsersPost(const QStringList& subs,
                                                                             const QString& usergroupUid) const;
  JsonAnswer removeUsersFromGroupApiV3UsergroupsUsergroupUidUsersDelete(const QStringList& subs,
                                                                                    const QString& usergroupUid) const;
  ListAnswer<ScopeReadV3> getUsergroupScopesApiV3UsergroupsUsergroupUidScopesGet(const QString& usergroupUid) const;
  JsonAnswer addScopesToGroupApiV3UsergroupsUsergroupUidScopesPost(const QStringList& scopeUids,
                                                                                const QString& usergroupUid) const;
  JsonAnswer removeScopesFromGroupApiV3UsergroupsUsergroupUidScopesDelete(
      const QStringList& scopeUids, const QString& usergroupUid) const;
};

class ScopeApi : public OperationGroup {
 public:
  using OperationGroup::OperationGroup;
  // Sends offset=0 and no limit.
  ListAnswer<ScopeReadWithUsers> getScopesApiV2ScopesGet() const;
  Answer<ScopeReadWithUsers> getScopeApiV2ScopeGet(const QString& scopeUuid) const;
  JsonAnswer createScopeApiV2ScopePost(const ScopeCreate& scopeCreate) const;
  JsonAnswer updateScopeApiV2ScopePatch(const ScopeUpdate& scopeUpdate, const QString& scopeUuid) const;
  JsonAnswer assignSchemaToScopeApiV2ScopeAssignSchemaPut(const QString& scopeUuid, const QString& schemaUuid) const;
  JsonAnswer removeSchemaFromScopeApiV2ScopeRemoveSchemaDelete(const QString& scopeUuid) const;
  JsonAnswer assignUserToScopeApiV2ScopeAssignMembersPut(const QString& scopeUuid, const QString& username) const;
  JsonAnswer removeUserFromScopeApiV2ScopeRemoveMembersDelete(const QString& scopeUuid,
                                                              const QString& username) const;
};

class UsersApi : public OperationGroup {
 public:
  using OperationGroup::OperationGroup;
  // Sends name= and email=, both empty.
  ListAnswer<UserReadV3> getUsersApiV3UsersGet() const;
  JsonAnswer createUserApiV3UsersPost(const UserCreateV3& userCreateV3) const;
  JsonAnswer updateUserApiV3UsersSubPatch(const UserUpdateV3& userUpdateV3, const QString& sub) const;
  RawAnswer deleteUserApiV3UsersSubDelete(const QString& sub) const;
  ListAnswer<UserGroupRead> getUserUsergroupsApiV3UsersSubUsergroupsGet(const QString& sub) const;
  // Sends show_archived=false and show_public=false.
  ListAnswer<ScopeReadV3> getUserScopesApiV3UsersSubScopesGet(const QString& sub) const;
};

class S3ManagementApi : public OperationGroup {
 public:
  using OperationGroup::OperationGroup;
  ListAnswer<S3ResourceRead> readS3ResourcesApiV2S3ResourceReadGet() const;
  JsonAnswer createS3ResourceApiV2S3ResourceCreatePost(const S3ResourceCreate& s3ResourceCreate) const;
  ListAnswer<S3BucketRead> readS3BucketsApiV2S3BucketReadGet(
      const std::optional<QString>& resourceUuid = std::nullopt) const;
  // "public" always goes out, as true or false.
  JsonAnswer createS3BucketApiV2S3BucketCreatePost(const QString& resourceUuid, const QString& bucketName,
                                                   bool public_) const;
};

class SchemasApi : public OperationGroup {
 public:
  using OperationGroup::OperationGroup;
  // Sends name= (empty) and include_deprecated=true.
  ListAnswer<SchemaReadV3> getSchemasApiV3SchemasGet() const;
  JsonAnswer createSchemaApiV3SchemasPost(const SchemaCreateV3& schemaCreateV3) const;
  JsonAnswer updateSchemaApiV3SchemasSchemaUuidPatch(const SchemaUpdateV3& schemaUpdateV3,
                                                               const QString& schemaUuid) const;
  RawAnswer deleteSchemaApiV3SchemasSchemaUuidDelete(const QString& schemaUuid) const;
};

class UserApi : public OperationGroup {
 public:
  using OperationGroup::OperationGroup;
  // Always the first 500: offset=0&limit=500.
  static constexpr std::size_t kUsersPageLimit = 500;
  ListAnswer<UserRead> getUsersApiV2UsersGet() const;
  // The same page with every record that decodes; one that does not is counted, not fatal.
  PartialListAnswer<UserRead> getReadableUsersApiV2UsersGet() const;
  JsonAnswer updateMeApiV2UserMePatch(const UserUpdateMe& userUpdateMe, const QString& username) const;
  JsonAnswer updatePasswordApiV2UserUpdatePasswordPatch(const UserPasswordUpdate& userPasswordUpdate) const;
};

class APITokensApi : public OperationGroup {
 public:
  using OperationGroup::OperationGroup;
  ListAnswer<APITokenRead> getApiTokenApiV3ApiTokensGet(const std::optional<QString>& sub = std::nullopt) const;
  Answer<APITokenCreateResponse> createApiTokenApiV3ApiTokensPost(const APITokenCreate& apiTokenCreate) const;
  RawAnswer deleteApiTokenApiV3ApiTokensApiTokenUidDelete(const QString& apiTokenUid) const;
};

class MeApi : public OperationGroup {
 public:
  using OperationGroup::OperationGroup;
  Answer<UserReadV3> getMeApiV3MeGet() const;
};

// The optional fields of the token endpoint's form, each sent only when given.
struct TokenGrantFields {
  std::optional<QString> username = std::nullopt;
  std::optional<QString> password = std::nullopt;
  std::optional<QString> refreshToken = std::nullopt;
};

class TokenApi : public OperationGroup {
 public:
  using OperationGroup::OperationGroup;
  // A form body: grant_type, then username, password and refresh_token when given, then
  // client_id and client_secret, both always empty. Declares no security entry, so it
  // never carries the bearer token.
  Answer<TokenResponse> getTokenApiV3TokenPost(const QString& grantType, const TokenGrantFields& fields = {}) const;
};

}  // namespace kaplet_client
