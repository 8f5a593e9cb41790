#pragma once

// ServerGateway: the server operations the screens need, over a sign-in session. The session
// (ApiClient) holds the tokens and the HTTP client; the gateway turns a screen's action into
// requests of the generated client and its answers into the program's records. Failed
// requests reach the caller as the HTTP client's request error, after the 401 handling of the
// session's interceptors. One gateway lives as long as its session: its operations complete
// later on the UI thread's event loop and use it meanwhile.

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

#include "core/coroutine_owner.h"
#include "kaplet_client/kaplet_client.h"
#include "models/dataset_db.h"
#include "models/file_db.h"
#include "rest/future.h"

namespace vardelo {

class ApiClient;
class QuerySelectionNotifier;
struct SessionData;

// The values of one attribute key, keys and values in the server's order.
using AttributeValues = QList<QPair<QString, QStringList>>;

// Its coroutines, and those given it, end where they wait once it is gone.
class ServerGateway : public CoroutineOwner {
  public:
    // The search operations read the selection (scope, day, attributes, text, ranking); the
    // writes and uploads keep their marks in data.
    ServerGateway(ApiClient& session, QuerySelectionNotifier& selection, SessionData& data);
    ServerGateway(const ServerGateway&) = delete;
    ServerGateway& operator=(const ServerGateway&) = delete;

    ApiClient& session() const { return session_; }
    QuerySelectionNotifier& selection() const { return selection_; }
    SessionData& data() const { return data_; }

    // ---- datasets and files ----
    rest::Future<std::optional<kaplet_client::DatasetRead>> getDataset(QString datasetUuid);
    rest::Future<rest::Unit> updateDataset(QString datasetUuid,
                                           kaplet_client::DatasetUpdate update);
    rest::Future<rest::Unit> createEmptyDataset(QString datasetUuid);
    // fromDateOnwards: a UTC time sent unchanged as the start.
    rest::Future<std::vector<std::shared_ptr<DatasetDB>>> getMeasurementsList(
        std::optional<QDateTime> fromDateOnwards = std::nullopt,
        std::optional<qint64> limit = std::nullopt, std::optional<qint64> offset = std::nullopt);
    // The search body getMeasurementsList sends (fails without a selected scope).
    kaplet_client::DatasetSearch measurementsSearchBody(
        std::optional<QDateTime> fromDateOnwards) const;
    rest::Future<AttributeValues> getDistinctAttributes(kaplet_client::DatasetSelection selection);
    // Local midnights of the days that hold datasets of the search selection.
    rest::Future<QList<QDateTime>> getDistinctDates();
    // Announces the version, uploads the file to its presigned link and confirms it with
    // its MD5 (hashed once, off the UI thread); answers the file's uuid. Fails with
    // UploadLinkMissingException when the server gives no upload link, UploadFailedException
    // when the upload fails, and when the confirmation is not 202 (the server may not hold
    // the content, so nothing that has not surely arrived counts as uploaded).
    rest::Future<QString> uploadFileFromFileDB(const FileDB& file, QString localFilePath);
    rest::Future<std::optional<kaplet_client::FileRead>> getFileWithVersion(QString fileUuid,
                                                                            qint64 versionId);
    rest::Future<rest::Unit> updateFile(kaplet_client::FileUpdate update, QString fileUuid,
                                        qint64 versionId);
    // ---- datasets and files: further operations of the browser ----
    // Creates the dataset as the body gives it.
    rest::Future<rest::Unit> createDataset(kaplet_client::DatasetCreate body);

    // ---- scopes ----
    rest::Future<std::vector<kaplet_client::ScopeReadV3>> getScopesV3();
    rest::Future<std::optional<kaplet_client::ScopeReadV3>> getScopeReadV3FromUuid(
        QString scopeUid);
    rest::Future<std::vector<kaplet_client::UserGroupRead>> getUserGroupsOfScope(QString scopeUid);
    rest::Future<rest::Unit> addUserGroupToScope(QString scopeUid, QString groupUid);
    rest::Future<rest::Unit> removeUserGroupFromScope(QString scopeUid, QString groupUid);

    // ---- groups, users, storage, schemas, API tokens ----
    rest::Future<std::vector<kaplet_client::UserGroupRead>> getUserGroups();
    rest::Future<rest::Unit> createUserGroup(kaplet_client::UserGroupCreate group);
    rest::Future<rest::Unit> updateUserGroup(QString groupUid,
                                             kaplet_client::UserGroupUpdate update);
    rest::Future<rest::Unit> addUsersToGroup(QString groupUid, QStringList subs);
    rest::Future<rest::Unit> removeUsersFromGroup(QString groupUid, QStringList subs);
    rest::Future<rest::Unit> addScopeToUserGroup(QString groupUid, QString scopeUid);
    rest::Future<rest::Unit> removeScopeFromUserGroup(QString groupUid, QString scopeUid);
    rest::Future<std::vector<kaplet_client::ScopeReadV3>> getUserGroupScopes(QString groupUid);
    rest::Future<std::vector<kaplet_client::UserReadV3>> getUserGroupUsers(QString groupUid);
    rest::Future<std::vector<kaplet_client::UserReadV3>> getUsersV3();
    rest::Future<std::vector<kaplet_client::UserGroupRead>> getGroupsOfUser(QString sub);
    rest::Future<std::vector<kaplet_client::ScopeReadV3>> getUserScopes(QString sub);
    rest::Future<rest::Unit> updatePassword(QString newPassword, QString currentPassword,
                                            QString userIdentifier);
    // None when the answer has no body.
    rest::Future<std::optional<std::vector<kaplet_client::S3ResourceRead>>> getS3Resources();
    rest::Future<rest::Unit> createS3Resource(kaplet_client::S3ResourceCreate resource);
    rest::Future<std::optional<std::vector<kaplet_client::S3BucketRead>>> getBuckets(
        std::optional<QString> resourceUuid = std::nullopt);
    rest::Future<rest::Unit> createS3Bucket(QString bucketName, bool isPublic,
                                            QString resourceUuid);
    rest::Future<std::vector<kaplet_client::SchemaReadV3>> getSchemas();
    rest::Future<std::vector<kaplet_client::APITokenRead>> getApiKeys(
        std::optional<QString> sub = std::nullopt);
    rest::Future<std::optional<kaplet_client::APITokenCreateResponse>> createApiKey(
        kaplet_client::APITokenCreate token);
    rest::Future<rest::Unit> deleteApiKey(QString tokenUid);
    // ---- administration: further operations of the administration pages ----
    // The version-2 scopes with their users; none for an answer without a list.
    rest::Future<std::vector<kaplet_client::ScopeReadWithUsers>> getScopesWithUsers();
    rest::Future<std::optional<kaplet_client::ScopeReadWithUsers>> getScopeWithUsers(
        QString scopeUuid);
    rest::Future<rest::Unit> createScope(kaplet_client::ScopeCreate scope);
    rest::Future<rest::Unit> updateScope(QString scopeUuid, kaplet_client::ScopeUpdate update);
    rest::Future<rest::Unit> assignUserToScope(QString scopeUuid, QString username);
    rest::Future<rest::Unit> removeUserFromScope(QString scopeUuid, QString username);
    rest::Future<rest::Unit> assignSchemaToScope(QString scopeUuid, QString schemaUuid);
    rest::Future<rest::Unit> removeSchemaFromScope(QString scopeUuid);
    // The version-2 users read record by record (the unreadable ones counted); none when
    // the answer has no body.
    rest::Future<std::optional<kaplet_client::PartialList<kaplet_client::UserRead>>>
    getReadableUsers();
    // The answer's body is not read: any 2xx is a success.
    rest::Future<rest::Unit> createUser(kaplet_client::UserCreateV3 user);
    rest::Future<rest::Unit> updateUser(QString sub, kaplet_client::UserUpdateV3 update);
    rest::Future<rest::Unit> deleteUser(QString sub);
    rest::Future<rest::Unit> deleteUserGroup(QString groupUid);
    rest::Future<rest::Unit> createSchema(kaplet_client::SchemaCreateV3 schema);
    rest::Future<rest::Unit> updateSchema(QString schemaUuid, kaplet_client::SchemaUpdateV3 update);
    rest::Future<rest::Unit> deleteSchema(QString schemaUuid);

    // ---- account, logs and reports: further operations ----
    // The signed-in user's own record (PATCH "/api/v2/user/me" for that user name).
    rest::Future<rest::Unit> updateMe(QString username, kaplet_client::UserUpdateMe update);
    // The log bundles users deposited with their bug reports, for one user name (the first
    // page of 50); none when the answer has no body.
    rest::Future<std::vector<kaplet_client::UserLogRead>> getLogs(QString username);
    // Announces a log archive; answers where to upload it and its key, none when the answer
    // has no body.
    rest::Future<std::optional<kaplet_client::UserLogUploadInfo>> createLogDeposit(
        QString fileName, QString reason);
    // Confirms the uploaded archive of the key.
    rest::Future<rest::Unit> confirmLogDeposit(QString key);

  private:
    // The session's generated operations, which the gateway alone reaches.
    const kaplet_client::KapletClient& kaplet() const;

    ApiClient& session_;
    QuerySelectionNotifier& selection_;
    SessionData& data_;
    // A server that answers searches with more than a page is said once, until it stops.
    bool oversizedPageLogged_ = false;
};

}  // namespace vardelo
