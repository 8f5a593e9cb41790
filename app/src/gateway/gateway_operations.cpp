// The gateway operations of ApiClient: one method per server action that a screen needs.
// Failed requests reach the caller as the HTTP client's request error, after the 401
// handling of the session's interceptors.

#include <nlohmann/json.hpp>

#include "core/background_task.h"
#include "core/futures.h"
#include "gateway/gateway_views.h"
#include "models/dataset_db.h"
#include "models/dataset_utils.h"
#include "models/file_db.h"
#include "models/query_selection.h"
#include "session/api_client.h"
#include "utils/file_db_type.h"
#include "utils/transfer_exceptions.h"
#include "utils/upload_utils.h"

namespace vardelo {

namespace kc = kaplet_client;

namespace {

// Milliseconds become microseconds: 1500 ms after the epoch is sent as 1500000. The epoch count
// does not depend on the time zone of the QDateTime, so local and UTC values of one instant give
// the same result.
wire::DateTime toWire(const QDateTime& t) {
    return wire::DateTime::fromMicrosUtc(t.toMSecsSinceEpoch() * 1000);
}

wire::DateTime toWire(const fenlow::DateTime& t) {
    // The count is passed on unscaled, which relies on the local database's time type counting
    // microseconds since the epoch.
    return wire::DateTime::fromMicrosUtc(t.time_since_epoch().count());
}

// Callers cannot tell an answer without a list from an empty list. Where that difference matters,
// as in getS3Resources and getBuckets, the optional is checked instead.
template <class R>
std::vector<typename wire::ValueTraits<R>::Cpp> listOrEmpty(
    const std::optional<wire::ListOf<R>>& list) {
    return list ? list->toVector() : std::vector<typename wire::ValueTraits<R>::Cpp>{};
}

// The membership calls take a list of ids; this wraps the single id that the screens pass.
QStringList oneUid(const QString& uid) {
    return QStringList{uid};
}

// The last instant the server's date-time form can carry, to the millisecond.
QDateTime latestWireTime() {
    // Given in UTC, so that the limit is the same instant in every time zone.
    return QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999), Qt::UTC);
}

}  // namespace

DatasetDBPtr remoteDatasetView(const kc::DatasetRead& dataset) {
    return DatasetDB::fromRemoteDataset(dataset);
}

// ---- datasets and files ----

rest::Future<std::optional<kc::DatasetRead>> ApiClient::getDataset(QString datasetUuid) {
    // A failed request leaves through the co_await as an exception; an empty result means that the
    // server answered without a record.
    const auto answer = co_await getDatasetsApi().readDatasetByUuidApiV2DatasetGet(datasetUuid);
    co_return answer.data;
}

// The caller decides which keys the body holds; the ranking write, for example, sets one. A
// failure passes through unchanged, and writeDatasetRanking tells a refusal from a missing answer
// by it.
rest::Future<rest::Unit> ApiClient::updateDataset(QString datasetUuid, kc::DatasetUpdate update) {
    co_await getDatasetsApi().updateDatasetApiV2DatasetPatch(update, datasetUuid);
    co_return rest::Unit{};
}

rest::Future<rest::Unit> ApiClient::createEmptyDataset(QString datasetUuid) {
    // Both preconditions are checked before any request, so a missing scope or user leaves nothing
    // on the server. The body is complete before the wait, and the reference into the selection is
    // not used after it.
    const auto& scope = QuerySelectionNotifier::instance().scopeUuid();
    if (!scope) throw SessionStateError("A new dataset needs a selected scope");
    if (!currentUser()) throw SessionStateError("A new dataset needs a signed-in user");
    const std::string creator = currentUser()->sub();
    const kc::DatasetCreate body = kc::DatasetCreate::make([&](kc::DatasetCreateBuilder& b) {
        b.uuid(datasetUuid.toStdString())
            .collected(wire::DateTime::nowUtc())
            .name("New Dataset")
            .creator(creator)
            .ranking(0)
            .scopeUuid(scope->toStdString());
        b.keywords();
    });
    co_await getDatasetsApi().createDatasetApiV2DatasetPost(body);
    co_return rest::Unit{};
}

// Turns the current selection into the search body and throws without a selected scope. Filters
// that are not set are left out of the body instead of being sent empty.
kc::DatasetSearch ApiClient::measurementsSearchBody(std::optional<QDateTime> fromDateOnwards) {
    const QuerySelectionNotifier& selection = QuerySelectionNotifier::instance();
    if (!selection.scopeUuid()) throw SessionStateError("A dataset search needs a selected scope");
    const std::optional<QDateTime>& day = selection.selectedDay();
    // An explicit start wins over the selected day, but the day still sets the end. With 5 March
    // 00:00 at UTC+1 selected, the range is 4 March 23:00 to 5 March 23:00 UTC; a given start of 5
    // March 07:00 UTC moves just the beginning. A start without a selected day leaves the range
    // open at its end.
    std::optional<QDateTime> start = fromDateOnwards;
    if (!start && day) start = day->toUTC();
    std::optional<QDateTime> end;
    if (day) end = day->addSecs(24 * 60 * 60).toUTC();
    const auto attributes = selection.nonEmptyAttributes();
    return kc::DatasetSearch::make([&](kc::DatasetSearchBuilder& b) {
        writeScopeAndAttributes(b, selection.scopeUuid(), attributes);
        if (selection.searchText()) b.searchQuery(selection.searchText()->toStdString());
        if (selection.ranking()) b.ranking(*selection.ranking());
        if (start) b.startDate(toWire(*start));
        if (end) b.endDate(toWire(*end));
    });
}

rest::Future<std::vector<DatasetDBPtr>> ApiClient::getMeasurementsList(
    std::optional<QDateTime> fromDateOnwards, std::optional<qint64> limit,
    std::optional<qint64> offset) {
    // The wire form ends with the year 9999: a start past it cannot be written, and
    // nothing can have been collected after it.
    if (fromDateOnwards &&
        fromDateOnwards->toMSecsSinceEpoch() > latestWireTime().toMSecsSinceEpoch()) {
        measurementsSearchBody(std::nullopt);  // still fails without a selected scope
        co_return std::vector<DatasetDBPtr>{};
    }
    // Built before the wait, so the request reflects the selection at the time of the call, even
    // if the user changes it meanwhile.
    const kc::DatasetSearch body = measurementsSearchBody(fromDateOnwards);
    const auto answer =
        co_await getDatasetsApi().datasetSearchApiV2DatasetsSearchPost(body, offset, limit);
    std::vector<DatasetDBPtr> out;
    const auto datasets = listOrEmpty<kc::DatasetRead>(answer.data);
    // A page holds at most what was asked for: a longer answer would be kept, and polled
    // again, in full. Said once while the server keeps doing it: the list polls every 2 s.
    const std::size_t kept =
        limit && *limit >= 0 && static_cast<std::size_t>(*limit) < datasets.size()
            ? static_cast<std::size_t>(*limit)
            : datasets.size();
    // Example: 70 entries for a limit of 50 keep 50 and log once. The next page that fits its
    // limit clears the flag, so a later oversized page is logged again. Calls without a limit
    // leave the flag alone, and a negative limit cuts nothing.
    if (kept < datasets.size() && !oversizedPageLogged_) {
        oversizedPageLogged_ = true;
        log().w(QStringLiteral(
                    "The dataset search answered %1 entries for a page of %2; the rest is left out")
                    .arg(datasets.size())
                    .arg(kept));
    } else if (kept == datasets.size() && limit) {
        oversizedPageLogged_ = false;
    }
    for (std::size_t i = 0; i < kept; ++i) out.push_back(DatasetDB::fromRemoteDataset(datasets[i]));
    co_return out;
}

// Returns the server's attribute keys with their values, narrowed to the schema's attributes only
// if the scope's first schema asks for it. Each missing link on the way to that schema (scope,
// included part, schema list) returns the values unfiltered.
rest::Future<AttributeValues> ApiClient::getDistinctAttributes(kc::DatasetSelection selection) {
    const auto answer =
        co_await getDatasetsApi().datasetGetAttributesApiV2DatasetsAttributesPost(selection);
    AttributeValues values;
    if (answer.data) {
        for (const auto& [key, list] : answer.data->entries()) {
            QStringList texts;
            for (const std::string& v : list) texts.append(QString::fromStdString(v));
            values.append({QString::fromStdString(key), texts});
        }
    }
    // The scope's first schema may restrict which attributes its datasets carry.
    const auto& scope = currentScopeRecord().value();
    if (!scope) co_return values;
    const auto included = scope->included();
    if (!included) co_return values;
    const auto schemas = included->schemas();
    if (!schemas || schemas->empty()) co_return values;
    const kc::SchemaDefinitionV3Output definition = (*schemas)[0].schema();
    // An absent setting counts as not restricting.
    if (!definition.restrictAttributes().value_or(false)) co_return values;
    QStringList allowed;
    for (const kc::SchemaAttributeV3& attribute :
         listOrEmpty<kc::SchemaAttributeV3>(definition.attributes()))
        allowed.append(QString::fromStdString(attribute.name()));
    // The schema filters but adds nothing: if the server has values for A and B and the schema
    // names B and C, the result is B alone. A restricting schema without attributes gives an empty
    // result. The server's order is kept.
    AttributeValues restricted;
    for (const auto& entry : values)
        if (allowed.contains(entry.first)) restricted.append(entry);
    co_return restricted;
}

rest::Future<QList<QDateTime>> ApiClient::getDistinctDates() {
    // The body comes from the selection itself, not from measurementsSearchBody, so changes to
    // that method do not reach this query.
    const kc::DatasetSearch body = QuerySelectionNotifier::instance().getDatsetSearch();
    const auto answer =
        co_await getDatasetsApi().datasetGetDistinctDatesApiV2DatasetsDistinctDatesPost(body);
    QList<QDateTime> days;
    if (answer.data)
        for (const rest::Date& date : *answer.data) days.append(rest::localMidnight(date));
    co_return days;
}

namespace {

// Announce, upload to the presigned link, confirm.
rest::Future<QString> uploadFileVersion(ApiClient& api, FileDB view, QString localFilePath) {
    // The view is a copy taken before the first wait: the caller's may change meanwhile.
    // One digest, computed off the UI thread, serves the upload's check and the confirmation.
    // Named, not a temporary of the co_await: g++ 12 destroys a capturing lambda temporary
    // there twice.
    rest::Future<QByteArray> hashing =
        runInBackground([path = localFilePath] { return _calculateMd5(path); });
    // The raw digest goes to the upload, its hexadecimal text to the confirmation. Both come from
    // this one reading of the file.
    const QByteArray digest = co_await hashing;
    const QString md5 = QString::fromLatin1(digest.toHex());
    // The view refers weakly to its dataset, which may have gone while the file was hashed. The
    // lock keeps it alive for the rest of the upload, and the check comes before anything is
    // announced.
    const auto dataset = view.dataset.lock();
    if (!dataset) throw SessionStateError("The file view has no dataset");
    const kc::FileType type = TypeDBConverter::parseFileDBType2Remote(view.type);
    // The uuid and version id given here identify the file in all later steps: the link request
    // and the confirmation must carry the same pair.
    const kc::FileCreate announcement = kc::FileCreate::make([&](kc::FileCreateBuilder& b) {
        b.name(view.name)
            .uuid(view.uuid)
            .filename(view.filename)
            .immutable(true)
            .fileGenerator("Vardelo")
            .versionId(view.versionId)
            .creator(view.creator)
            .collected(toWire(view.collected))
            .size(view.size)
            .type(type)
            .ranking(view.ranking)
            .dsUuid(dataset->uuid);
    });
    const kc::FilesApi files = api.getFilesApi();
    // The announcement comes first, because the link is then requested for the version it names. A
    // failure here ends the upload before any file data is sent.
    co_await files.addFileApiV2FilePost(announcement);
    const auto link = co_await files.getPresignedLinkSingleApiV2FilePresignedLinkSinglePartGet(
        QString::fromStdString(view.uuid), view.versionId);
    if (!link.data) {
        // Without a link nothing was uploaded: the file must stay marked as not synchronised.
        api.log().e(QStringLiteral("upload info is null"));
        throw UploadLinkMissingException(QString::fromStdString(view.filename));
    }
    // A presigned link carries its own authorisation in the URL, so the upload does not go through
    // the generated API. The shared pointer is held in a local because the upload works on a
    // reference to the client across its waits.
    const std::shared_ptr<rest::HttpClient> plain = api.plainHttpClient();
    UploadOptions options;
    options.preUploadDigest = digest;
    co_await uploadFileWithRetry(*plain, localFilePath, QString::fromStdString(link.data->url()),
                                 std::move(options));
    const kc::FileValidate validation = kc::FileValidate::make([&](kc::FileValidateBuilder& b) {
        b.uuid(view.uuid).versionId(view.versionId).uploadId("").md5Checksum(md5.toStdString());
    });
    const auto confirmation =
        co_await files.validateUploadSingleApiV2FileValidateUploadSinglePartPost(validation);
    // Only 202 counts as confirmed; another success status such as 200 is treated as a failure
    // too. The exception keeps the caller from taking the file as uploaded.
    if (confirmation.statusCode != 202) {
        const QString message =
            QStringLiteral("upload validation failed with status code %1, message: %2")
                .arg(confirmation.statusCode)
                .arg(confirmation.statusMessage);
        api.log().e(message);
        throw std::runtime_error(message.toStdString());
    }
    // Reached only after the confirmation, so a returned uuid means that announcement, upload and
    // confirmation all went through.
    co_return QString::fromStdString(view.uuid);
}

}  // namespace

rest::Future<QString> ApiClient::uploadFileFromFileDB(const FileDB& file, QString localFilePath) {
    // The file is copied into the coroutine's parameter, so the caller's reference need not
    // outlive this call. The ApiClient is passed by reference and must live until the upload has
    // ended.
    return uploadFileVersion(*this, file, std::move(localFilePath));
}

rest::Future<std::optional<kc::FileRead>> ApiClient::getFileWithVersion(QString fileUuid,
                                                                        qint64 versionId) {
    const auto answer = co_await getFilesApi().readFile2ApiV2FileReadGet(fileUuid, versionId);
    // The answer is a list, so the version is checked again here: when version 2 is asked for and
    // the list holds 1 and 2, the second is returned. Without a match the result is empty, not an
    // error.
    for (const kc::FileRead& file : listOrEmpty<kc::FileRead>(answer.data))
        if (file.versionId() == versionId) co_return file;
    co_return std::nullopt;
}

// ---- scopes ----

rest::Future<std::vector<kc::ScopeReadV3>> ApiClient::getScopesV3() {
    // getDistinctAttributes reads the schemas from the scope record, so a scope taken from this
    // list has to bring them along.
    const std::vector<kc::ScopeInclude> include{kc::ScopeInclude::schemas};
    const auto answer = co_await getScopesApi().getScopesApiV3ScopesGet(include);
    co_return listOrEmpty<kc::ScopeReadV3>(answer.data);
}

rest::Future<std::optional<kc::ScopeReadV3>> ApiClient::getScopeReadV3FromUuid(QString scopeUid) {
    // With its schemas, as the scope list has them: the restored scope restricts the
    // attributes by them.
    const std::vector<kc::ScopeInclude> include{kc::ScopeInclude::schemas};
    const auto answer = co_await getScopesApi().getScopeApiV3ScopesScopeUidGet(scopeUid, include);
    co_return answer.data;
}

rest::Future<std::vector<kc::UserGroupRead>> ApiClient::getUserGroupsOfScope(QString scopeUid) {
    const auto answer =
        co_await getScopesApi().getScopeUsergroupsApiV3ScopesScopeUidMembersUsergroupsGet(scopeUid);
    co_return listOrEmpty<kc::UserGroupRead>(answer.data);
}

rest::Future<rest::Unit> ApiClient::addUserGroupToScope(QString scopeUid, QString groupUid) {
    // The list names what is added and the last argument where. Both ids are QStrings, so swapping
    // them would compile and ask for the wrong membership.
    co_await getScopesApi().addScopeUsergroupsApiV3ScopesScopeUidMembersUsergroupsPost(
        oneUid(groupUid), scopeUid);
    co_return rest::Unit{};
}

rest::Future<rest::Unit> ApiClient::removeUserGroupFromScope(QString scopeUid, QString groupUid) {
    co_await getScopesApi().removeScopeUsergroupsApiV3ScopesScopeUidMembersUsergroupsDelete(
        oneUid(groupUid), scopeUid);
    co_return rest::Unit{};
}

// ---- groups, users, storage, schemas, API tokens ----

rest::Future<std::vector<kc::UserGroupRead>> ApiClient::getUserGroups() {
    const auto answer = co_await getUserGroupsApi().getUsergroupsApiV3UsergroupsGet();
    co_return listOrEmpty<kc::UserGroupRead>(answer.data);
}

rest::Future<rest::Unit> ApiClient::createUserGroup(kc::UserGroupCreate group) {
    // The server's answer is dropped; a caller that needs the new group reads the groups again.
    co_await getUserGroupsApi().createUsergroupApiV3UsergroupsPost(group);
    co_return rest::Unit{};
}

rest::Future<rest::Unit> ApiClient::updateUserGroup(QString groupUid, kc::UserGroupUpdate update) {
    // The generated call takes the body first and the id second, the reverse of this method's
    // order.
    co_await getUserGroupsApi().updateUsergroupApiV3UsergroupsUsergroupUidPatch(update, groupUid);
    co_return rest::Unit{};
}

rest::Future<rest::Unit> ApiClient::addUsersToGroup(QString groupUid, QStringList subs) {
    // All users go in one request, so there is a single outcome for the whole list.
    co_await getUserGroupsApi().addUsersToGroupApiV3UsergroupsUsergroupUidUsersPost(subs, groupUid);
    co_return rest::Unit{};
}

rest::Future<rest::Unit> ApiClient::removeUsersFromGroup(QString groupUid, QStringList subs) {
    co_await getUserGroupsApi().removeUsersFromGroupApiV3UsergroupsUsergroupUidUsersDelete(
        subs, groupUid);
    co_return rest::Unit{};
}

rest::Future<rest::Unit> ApiClient::addScopeToUserGroup(QString groupUid, QString scopeUid) {
    // The counterpart of addUserGroupToScope with the roles reversed: here the scope is in the
    // list and the group is the target.
    co_await getUserGroupsApi().addScopesToGroupApiV3UsergroupsUsergroupUidScopesPost(
        oneUid(scopeUid), groupUid);
    co_return rest::Unit{};
}

rest::Future<rest::Unit> ApiClient::removeScopeFromUserGroup(QString groupUid, QString scopeUid) {
    co_await getUserGroupsApi().removeScopesFromGroupApiV3UsergroupsUsergroupUidScopesDelete(
        oneUid(scopeUid), groupUid);
    co_return rest::Unit{};
}

rest::Future<std::vector<kc::ScopeReadV3>> ApiClient::getUserGroupScopes(QString groupUid) {
    const auto answer =
        co_await getUserGroupsApi().getUsergroupScopesApiV3UsergroupsUsergroupUidScopesGet(
            groupUid);
    // An answer without a list reads as a group that has no scopes.
    co_return listOrEmpty<kc::ScopeReadV3>(answer.data);
}

rest::Future<std::vector<kc::UserReadV3>> ApiClient::getUserGroupUsers(QString groupUid) {
    const auto answer =
        co_await getUserGroupsApi().getUsergroupUsersApiV3UsergroupsUsergroupUidUsersGet(groupUid);
    co_return listOrEmpty<kc::UserReadV3>(answer.data);
}

rest::Future<std::vector<kc::UserReadV3>> ApiClient::getUsersV3() {
    const auto answer = co_await getUsersApi().getUsersApiV3UsersGet();
    co_return listOrEmpty<kc::UserReadV3>(answer.data);
}

rest::Future<std::vector<kc::UserGroupRead>> ApiClient::getGroupsOfUser(QString sub) {
    const auto answer = co_await getUsersApi().getUserUsergroupsApiV3UsersSubUsergroupsGet(sub);
    co_return listOrEmpty<kc::UserGroupRead>(answer.data);
}

rest::Future<std::vector<kc::ScopeReadV3>> ApiClient::getUserScopes(QString sub) {
    const auto answer = co_await getUsersApi().getUserScopesApiV3UsersSubScopesGet(sub);
    co_return listOrEmpty<kc::ScopeReadV3>(answer.data);
}

rest::Future<rest::Unit> ApiClient::updatePassword(QString newPassword, QString currentPassword,
                                                   QString userIdentifier) {
    const kc::UserPasswordUpdate body =
        kc::UserPasswordUpdate::make([&](kc::UserPasswordUpdateBuilder& b) {
            // The body's password is the current one. All three parameters are QStrings, so a
            // changed order would compile; note that the new password comes first in this method's
            // signature.
            b.username(userIdentifier.toStdString())
                .password(currentPassword.toStdString())
                .newPassword(newPassword.toStdString());
        });
    co_await getUserApi().updatePasswordApiV2UserUpdatePasswordPatch(body);
    co_return rest::Unit{};
}

rest::Future<std::optional<std::vector<kc::S3ResourceRead>>> ApiClient::getS3Resources() {
    const auto answer = co_await getS3ManagementApi().readS3ResourcesApiV2S3ResourceReadGet();
    // No list in the answer stays distinct from an empty list: the caller gets nullopt for the
    // first and an empty vector for the second.
    if (!answer.data) co_return std::nullopt;
    co_return answer.data->toVector();
}

rest::Future<rest::Unit> ApiClient::createS3Resource(kc::S3ResourceCreate resource) {
    co_await getS3ManagementApi().createS3ResourceApiV2S3ResourceCreatePost(resource);
    co_return rest::Unit{};
}

rest::Future<std::optional<std::vector<kc::S3BucketRead>>> ApiClient::getBuckets(
    std::optional<QString> resourceUuid) {
    // The optional resource is handed on as it is, so an absent one reaches the generated call as
    // absent, not as an empty id.
    const auto answer =
        co_await getS3ManagementApi().readS3BucketsApiV2S3BucketReadGet(resourceUuid);
    if (!answer.data) co_return std::nullopt;
    co_return answer.data->toVector();
}

rest::Future<rest::Unit> ApiClient::createS3Bucket(QString bucketName, bool isPublic,
                                                   QString resourceUuid) {
    // The resource comes first in the generated call but last in this method; both are QStrings,
    // so the compiler would not notice a mix-up.
    co_await getS3ManagementApi().createS3BucketApiV2S3BucketCreatePost(resourceUuid, bucketName,
                                                                        isPublic);
    co_return rest::Unit{};
}

rest::Future<std::vector<kc::SchemaReadV3>> ApiClient::getSchemas() {
    const auto answer = co_await getSchemasApi().getSchemasApiV3SchemasGet();
    co_return listOrEmpty<kc::SchemaReadV3>(answer.data);
}

rest::Future<std::vector<kc::APITokenRead>> ApiClient::getApiKeys(std::optional<QString> sub) {
    // As with the buckets, an absent user is passed on as absent.
    const auto answer = co_await getAPITokensApi().getApiTokenApiV3ApiTokensGet(sub);
    co_return listOrEmpty<kc::APITokenRead>(answer.data);
}

rest::Future<std::optional<kc::APITokenCreateResponse>> ApiClient::createApiKey(
    kc::APITokenCreate token) {
    const auto answer = co_await getAPITokensApi().createApiTokenApiV3ApiTokensPost(token);
    // Unlike the other create methods here, this one returns the server's answer, which is empty
    // if the response carried no data.
    co_return answer.data;
}

rest::Future<rest::Unit> ApiClient::deleteApiKey(QString tokenUid) {
    // Completion means that the request did not fail; a refusal arrives as an exception, so the
    // caller should drop the token from view only afterwards.
    co_await getAPITokensApi().deleteApiTokenApiV3ApiTokensApiTokenUidDelete(tokenUid);
    co_return rest::Unit{};
}

}  // namespace vardelo
