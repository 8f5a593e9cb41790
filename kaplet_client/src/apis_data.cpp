// Datasets, files, log bundles and version-3 scopes.
#include "group_support.h"

namespace kaplet_client {

using detail::body;
using detail::ordered_json;
using detail::textListBody;
using detail::typed;
using detail::untyped;
using Args = rest::OperationArgs;
using Id = OperationId;

namespace {

// Each element through the calendar-date codec; a text with a zone gives its UTC date.
std::vector<rest::Date> decodeDates(const ordered_json& value) {
  // The check has to come first because nlohmann iterates more than arrays: an object would yield
  // its values, a single text would yield itself as one item, and null would pass as an empty
  // list.
  if (!value.is_array()) throw std::invalid_argument("expected a list of dates");
  std::vector<rest::Date> dates;
  dates.reserve(value.size());
  // Order and repeated dates are kept as received. An exception from the codec leaves the
  // function, so one bad element discards the whole list rather than being skipped.
  for (const auto& item : value) dates.push_back(rest::DateSerializer::decode(item));
  return dates;
}

}  // namespace

// DatasetsApi

Answer<DatasetRead> DatasetsApi::readDatasetByUuidApiV2DatasetGet(const QString& datasetUuid) const {
  // The helper first compares the row's answer kind with Typed. A mismatch throws std::logic_error
  // straight out of this method instead of coming back inside the Answer.
  return typed<DatasetRead>(*this, Id::readDatasetByUuidApiV2DatasetGet, Args().query("dataset_uuid", datasetUuid));
}

JsonAnswer DatasetsApi::updateDatasetApiV2DatasetPatch(const DatasetUpdate& datasetUpdate,
                                                       const QString& datasetUuid) const {
  // The uuid in the query selects the dataset and the body carries only the changes. body() copies
  // datasetUpdate into its encoder, which runs later when the request is built, so the encoder
  // does not depend on the caller's object.
  return untyped(*this, Id::updateDatasetApiV2DatasetPatch,
                 Args().query("dataset_uuid", datasetUuid).jsonBody(body<DatasetUpdate>(*this, datasetUpdate)));
}

JsonAnswer DatasetsApi::createDatasetApiV2DatasetPost(const DatasetCreate& datasetCreate) const {
  return untyped(*this, Id::createDatasetApiV2DatasetPost,
                 Args().jsonBody(body<DatasetCreate>(*this, datasetCreate)));
}

ListAnswer<DatasetRead> DatasetsApi::datasetSearchApiV2DatasetsSearchPost(const DatasetSearch& datasetSearch,
                                                                         std::optional<qint64> offset,
                                                                         std::optional<qint64> limit) const {
  // Only parameters that hold a value are added. The test is for presence, not for non-zero: an
  // offset of 0 with no limit adds offset=0 and leaves limit out, which the row permits because
  // both are declared optional.
  Args args;
  if (offset) args.query("offset", *offset);
  if (limit) args.query("limit", *limit);
  return typed<wire::ListOf<DatasetRead>>(*this, Id::datasetSearchApiV2DatasetsSearchPost,
                                          args.jsonBody(body<DatasetSearch>(*this, datasetSearch)));
}

Answer<wire::MapOf<wire::ListOf<std::string>>> DatasetsApi::datasetGetAttributesApiV2DatasetsAttributesPost(
    const DatasetSelection& datasetSelection) const {
  // The answer is decoded as a JSON object whose values are lists of texts, so no record type is
  // involved.
  return typed<wire::MapOf<wire::ListOf<std::string>>>(
      *this, Id::datasetGetAttributesApiV2DatasetsAttributesPost,
      Args().jsonBody(body<DatasetSelection>(*this, datasetSelection)));
}

Answer<std::vector<rest::Date>> DatasetsApi::datasetGetDistinctDatesApiV2DatasetsDistinctDatesPost(
    const DatasetSearch& datasetSearch) const {
  // The dates bypass the registry and go through decodeDates, hence typedWith instead of typed.
  // The row must still be declared Typed, since both helpers demand that kind.
  return detail::typedWith<std::vector<rest::Date>>(*this, Id::datasetGetDistinctDatesApiV2DatasetsDistinctDatesPost,
                                                    Args().jsonBody(body<DatasetSearch>(*this, datasetSearch)),
                                                    decodeDates);
}

// FilesApi

JsonAnswer FilesApi::addFileApiV2FilePost(const FileCreate& fileCreate) const {
  return untyped(*this, Id::addFileApiV2FilePost, Args().jsonBody(body<FileCreate>(*this, fileCreate)));
}

Answer<FileSignedUploadLink> FilesApi::getPresignedLinkSingleApiV2FilePresignedLinkSinglePartGet(
    const QString& fileUuid, qint64 versionId) const {
  // Both parameters are declared required in the row, and the version is passed as a number
  // together with the uuid.
  return typed<FileSignedUploadLink>(*this, Id::getPresignedLinkSingleApiV2FilePresignedLinkSinglePartGet,
                                     Args().query("file_uuid", fileUuid).query("version_id", versionId));
}

JsonAnswer FilesApi::validateUploadSingleApiV2FileValidateUploadSinglePartPost(const FileValidate& fileValidate) const {
  return untyped(*this, Id::validateUploadSingleApiV2FileValidateUploadSinglePartPost,
                 Args().jsonBody(body<FileValidate>(*this, fileValidate)));
}

ListAnswer<FileRead> FilesApi::readFile2ApiV2FileReadGet(const QString& uuid, qint64 versionId) const {
  // Although one uuid and one version are asked for, the answer is decoded as a list, so callers
  // must not assume a single record.
  return typed<wire::ListOf<FileRead>>(*this, Id::readFile2ApiV2FileReadGet,
                                       Args().query("uuid", uuid).query("version_id", versionId));
}

JsonAnswer FilesApi::updateFileApiV2FilePatch(const FileUpdate& fileUpdate, const QString& uuid,
                                              qint64 versionId) const {
  // The uuid and version in the query pick the file, while the body holds only the FileUpdate
  // record.
  return untyped(*this, Id::updateFileApiV2FilePatch,
                 Args().query("uuid", uuid).query("version_id", versionId).jsonBody(body<FileUpdate>(*this, fileUpdate)));
}

// LogsApi

ListAnswer<UserLogRead> LogsApi::getLogsApiV2LogsGet(const QString& username) const {
  // The row also declares offset 0 and limit 50 as fixed values. This method has no arguments for
  // them, so a caller cannot page further through it.
  return typed<wire::ListOf<UserLogRead>>(*this, Id::getLogsApiV2LogsGet, Args().query("username", username));
}

Answer<UserLogUploadInfo> LogsApi::depositLogCreateApiV2LogsDepositCreatePost(const QString& fileName,
                                                                              const QString& reason) const {
  // This is a POST without a body: the row declares BodyKind::None and both texts travel as query
  // parameters.
  return typed<UserLogUploadInfo>(*this, Id::depositLogCreateApiV2LogsDepositCreatePost,
                                  Args().query("file_name", fileName).query("reason", reason));
}

JsonAnswer LogsApi::depositLogConfirmApiV2LogsDepositConfirmPost(const QString& key) const {
  return untyped(*this, Id::depositLogConfirmApiV2LogsDepositConfirmPost, Args().query("key", key));
}

// ScopesApi

ListAnswer<ScopeReadV3> ScopesApi::getScopesApiV3ScopesGet(const std::vector<ScopeInclude>& include) const {
  // The list is encoded as a whole (its elements become their wire texts) before it is
  // written in the repeated-key form; the encoding runs before the request exists.
  QList<rest::QueryValue> values;
  // Unlike a JSON body, whose encoder is handed over to run later, this encoding happens right
  // here. Without the catch, a value that cannot be encoded would throw out of the method instead
  // of arriving as a failed answer.
  try {
    values = rest::encodeCollectionQueryParameter(registry().encodeAs<wire::ListOf<ScopeInclude>>(
        wire::ListOf<ScopeInclude>(include)));
  } catch (...) {
    return ListAnswer<ScopeReadV3>::failed(std::current_exception());
  }
  // The include list is passed on even when it is empty, because the row declares it with
  // requiredList. getScopeApiV3ScopesScopeUidGet differs here.
  return typed<wire::ListOf<ScopeReadV3>>(*this, Id::getScopesApiV3ScopesGet,
                                          Args().queryList("include", std::move(values)));
}

Answer<ScopeReadV3> ScopesApi::getScopeApiV3ScopesScopeUidGet(const QString& scopeUid,
                                                               const std::vector<ScopeInclude>& include) const {
  Args args;
  // The key must match the {scope_uid} placeholder in the row's path.
  args.path("scope_uid", scopeUid);
  // An empty list means the parameter is left out altogether, which the row's optionalList allows.
  if (!include.empty()) {
    QList<rest::QueryValue> values;
    try {
      values = rest::encodeCollectionQueryParameter(registry().encodeAs<wire::ListOf<ScopeInclude>>(
          wire::ListOf<ScopeInclude>(include)));
    } catch (...) {
      // Returning here means no request is performed once the encoding has failed.
      return Answer<ScopeReadV3>::failed(std::current_exception());
    }
    args.queryList("include", std::move(values));
  }
  return typed<ScopeReadV3>(*this, Id::getScopeApiV3ScopesScopeUidGet, std::move(args));
}

ListAnswer<UserGroupRead> ScopesApi::getScopeUsergroupsApiV3ScopesScopeUidMembersUsergroupsGet(
    const QString& scopeUid) const {
  return typed<wire::ListOf<UserGroupRead>>(*this, Id::getScopeUsergroupsApiV3ScopesScopeUidMembersUsergroupsGet,
                                            Args().path("scope_uid", scopeUid));
}

JsonAnswer ScopesApi::addScopeUsergroupsApiV3ScopesScopeUidMembersUsergroupsPost(
    const QStringList& usergroupUids, const QString& scopeUid) const {
  // textListBody builds the array at once, keeping order and duplicates, and only its JSON
  // encoding is deferred.
  return untyped(
      *this, Id::addScopeUsergroupsApiV3ScopesScopeUidMembersUsergroupsPost,
      Args().path("scope_uid", scopeUid).jsonBody(textListBody(*this, usergroupUids)));
}

JsonAnswer ScopesApi::removeScopeUsergroupsApiV3ScopesScopeUidMembersUsergroupsDelete(
    const QStringList& usergroupUids, const QString& scopeUid) const {
  // This DELETE carries a JSON body naming the groups to remove. The path is the same as for
  // adding, so only the method in the row tells the two operations apart.
  return untyped(
      *this, Id::removeScopeUsergroupsApiV3ScopesScopeUidMembersUsergroupsDelete,
      Args().path("scope_uid", scopeUid).jsonBody(textListBody(*this, usergroupUids)));
}

}  // namespace kaplet_client
