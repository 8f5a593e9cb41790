/*
 * Runs the dataset, file and scope operations against the server as coroutines over the session's
 * generated client. Searches take their criteria from the shared selection, so it decides what the
 * dataset list, the days and the allowed attributes contain. Optional answer bodies are unwrapped
 * into records, views or empty results before they reach the caller. An upload is a fixed chain of
 * hash, announcement, link, transfer and confirmation, and a failing step ends it with an
 * exception.
 */
#include "gateway/server_gateway.h"

#include <nlohmann/json.hpp>

#include "core/background_task.h"
#include "core/futures.h"
#include "gateway/gateway_answers.h"
#include "gateway/gateway_views.h"
#include "models/dataset_utils.h"
#include "models/query_selection.h"
#include "models/session_data.h"
#include "session/api_client.h"
#include "utils/file_db_type.h"
#include "utils/transfer_exceptions.h"
#include "utils/upload_utils.h"

namespace vardelo {

namespace kc = kaplet_client;
using gateway_answers::listOrEmpty;
using gateway_answers::oneUid;

namespace {

// Milliseconds since the epoch are counted in UTC whatever zone the QDateTime carries, so no
// conversion is needed first. The factor scales to microseconds: 1500 ms becomes 1500000.
wire::DateTime toWire(const QDateTime& t) {
    return wire::DateTime::fromMicrosUtc(t.toMSecsSinceEpoch() * 1000);
}

// The tick count is passed on unscaled, which is right only while fenlow::DateTime counts in
// microseconds; a change of its resolution needs a factor here.
wire::DateTime toWire(const fenlow::DateTime& t) {
    return wire::DateTime::fromMicrosUtc(t.time_since_epoch().count());
}

// The last instant the server's date-time form can carry, to the millisecond.
QDateTime latestWireTime() {
    return QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999), Qt::UTC);
}

}  // namespace

DatasetDBPtr remoteDatasetView(const kc::DatasetRead& dataset) {
    return DatasetDB::fromRemoteDataset(dataset);
}

// All three are kept as references, so the session, the selection and the data must outlive the
// gateway and its pending operations.
ServerGateway::ServerGateway(ApiClient& session, QuerySelectionNotifier& selection,
                             SessionData& data)
    : session_(session), selection_(selection), data_(data) {}

const kc::KapletClient& ServerGateway::kaplet() const {
    return session_.kaplet();
}

// ---- datasets and files ----

rest::Future<std::optional<kc::DatasetRead>> ServerGateway::getDataset(QString datasetUuid) {
    const auto answer =
        co_await kaplet().getDatasetsApi().readDatasetByUuidApiV2DatasetGet(datasetUuid);
    co_return answer.data;
}

// The parameters are taken by value because a coroutine keeps its own copies across the wait;
// references could dangle once the caller has returned. Note that the generated call takes the
// body before the uuid.
rest::Future<rest::Unit> ServerGateway::updateDataset(QString datasetUuid,
                                                      kc::DatasetUpdate update) {
    co_await kaplet().getDatasetsApi().updateDatasetApiV2DatasetPatch(update, datasetUuid);
    co_return rest::Unit{};
}

// Both preconditions are checked before the request, so without a scope or a signed-in user
// nothing is sent. The caller chooses the uuid and therefore knows it before the server answers.
rest::Future<rest::Unit> ServerGateway::createEmptyDataset(QString datasetUuid) {
    const auto& scope = selection_.scopeUuid();
    if (!scope) throw SessionStateError("A new dataset needs a selected scope");
    if (!session_.currentUser()) throw SessionStateError("A new dataset needs a signed-in user");
    const std::string creator = session_.currentUser()->sub();
    // The body is complete before the wait below, so a scope change or sign-out during the request
    // no longer affects it. This matters because scope refers into the selection rather than
    // holding a copy.
    const kc::DatasetCreate body = kc::DatasetCreate::make([&](kc::DatasetCreateBuilder& b) {
        b.uuid(datasetUuid.toStdString())
            .collected(wire::DateTime::nowUtc())
            .name("New Dataset")
            .creator(creator)
            .ranking(0)
            .scopeUuid(scope->toStdString());
        b.keywords();
    });
    co_await kaplet().getDatasetsApi().createDatasetApiV2DatasetPost(body);
    co_return rest::Unit{};
}

// Builds the time window from the selected day and the optional start. With 10 May 00:00 at UTC+2
// selected, the window runs from 9 May 22:00 to 10 May 22:00 UTC. A given fromDateOnwards replaces
// only the start, and the day still sets the end. Without a day there is no end, and without
// either the search is unbounded in time.
kc::DatasetSearch ServerGateway::measurementsSearchBody(
    std::optional<QDateTime> fromDateOnwards) const {
    const QuerySelectionNotifier& selection = selection_;
    if (!selection.scopeUuid()) throw SessionStateError("A dataset search needs a selected scope");
    const std::optional<QDateTime>& day = selection.selectedDay();
    std::optional<QDateTime> start = fromDateOnwards;
    if (!start && day) start = day->toUTC();
    std::optional<QDateTime> end;
    if (day) end = day->addSecs(24 * 60 * 60).toUTC();
    const auto attributes = selection.nonEmptyAttributes();
    return kc::DatasetSearch::make([&](kc::DatasetSearchBuilder& b) {
        writeScopeAndAttributes(b, selection.scopeUuid(), attributes);
        // Criteria that are not set are left off the body, so they do not narrow the search.
        if (selection.searchText()) b.searchQuery(selection.searchText()->toStdString());
        if (selection.ranking()) b.ranking(*selection.ranking());
        if (start) b.startDate(toWire(*start));
        if (end) b.endDate(toWire(*end));
    });
}

rest::Future<std::vector<DatasetDBPtr>> ServerGateway::getMeasurementsList(
    std::optional<QDateTime> fromDateOnwards, std::optional<qint64> limit,
    std::optional<qint64> offset) {
    // The wire form ends with the year 9999: a start past it cannot be written, and
    // nothing can have been collected after it.
    if (fromDateOnwards &&
        fromDateOnwards->toMSecsSinceEpoch() > latestWireTime().toMSecsSinceEpoch()) {
        measurementsSearchBody(std::nullopt);  // still fails without a selected scope
        co_return std::vector<DatasetDBPtr>{};
    }
    const kc::DatasetSearch body = measurementsSearchBody(fromDateOnwards);
    // The generated call takes offset before limit, the reverse of this method's own parameters.
    // Both are optional integers, so swapping them would still compile.
    const auto answer = co_await kaplet().getDatasetsApi().datasetSearchApiV2DatasetsSearchPost(
        body, offset, limit);
    std::vector<DatasetDBPtr> out;
    const auto datasets = listOrEmpty<kc::DatasetRead>(answer.data);
    // A page holds at most what was asked for: a longer answer would be kept, and polled
    // again, in full. Said once while the server keeps doing it: the list polls every 2 s.
    const std::size_t kept =
        limit && *limit >= 0 && static_cast<std::size_t>(*limit) < datasets.size()
            ? static_cast<std::size_t>(*limit)
            : datasets.size();
    // With a limit of 50 and 60 entries, 50 are kept and the warning is logged once. The next
    // answer that fits its limit clears the flag, so a later relapse is logged again. A call
    // without a limit keeps everything and leaves the flag as it was.
    if (kept < datasets.size() && !oversizedPageLogged_) {
        oversizedPageLogged_ = true;
        session_.log().w(
            QStringLiteral(
                "The dataset search answered %1 entries for a page of %2; the rest is left out")
                .arg(datasets.size())
                .arg(kept));
    } else if (kept == datasets.size() && limit) {
        oversizedPageLogged_ = false;
    }
    for (std::size_t i = 0; i < kept; ++i) {
        out.push_back(DatasetDB::fromRemoteDataset(datasets[i]));
        // Each view borrows the address of the session's kept edits, so the views must not use it
        // after the session data is gone.
        out.back()->keptEdits = &data_.keptEdits;
    }
    co_return out;
}

// Works in two steps: the server's values are collected first, then filtered by the selected
// scope's first schema. Each early return below hands back the unfiltered values, because a scope
// without a record, included data or schemas has nothing to restrict by.
rest::Future<AttributeValues> ServerGateway::getDistinctAttributes(kc::DatasetSelection selection) {
    const auto answer =
        co_await kaplet().getDatasetsApi().datasetGetAttributesApiV2DatasetsAttributesPost(
            selection);
    AttributeValues values;
    if (answer.data) {
        for (const auto& [key, list] : answer.data->entries()) {
            QStringList texts;
            for (const std::string& v : list) texts.append(QString::fromStdString(v));
            values.append({QString::fromStdString(key), texts});
        }
    }
    // The scope's first schema may restrict which attributes its datasets carry.
    const auto& scope = selection_.scopeRecord();
    if (!scope) co_return values;
    const auto included = scope->included();
    if (!included) co_return values;
    const auto schemas = included->schemas();
    if (!schemas || schemas->empty()) co_return values;
    const kc::SchemaDefinitionV3Output definition = (*schemas)[0].schema();
    // An absent flag counts as false, so a schema must ask for the restriction explicitly.
    if (!definition.restrictAttributes().value_or(false)) co_return values;
    QStringList allowed;
    for (const kc::SchemaAttributeV3& attribute :
         listOrEmpty<kc::SchemaAttributeV3>(definition.attributes()))
        allowed.append(QString::fromStdString(attribute.name()));
    AttributeValues restricted;
    // Filtering the server's list, rather than walking the schema's, keeps the server's order. The
    // names are compared case-sensitively: keys a, b and c with c and a allowed leave a, then c.
    for (const auto& entry : values)
        if (allowed.contains(entry.first)) restricted.append(entry);
    co_return restricted;
}

rest::Future<QList<QDateTime>> ServerGateway::getDistinctDates() {
    const kc::DatasetSearch body = selection_.getDatsetSearch();
    const auto answer =
        co_await kaplet().getDatasetsApi().datasetGetDistinctDatesApiV2DatasetsDistinctDatesPost(
            body);
    QList<QDateTime> days;
    // A date without a time becomes midnight in the machine's zone, so its UTC instant depends on
    // where the program runs. An answer without a body gives an empty list.
    if (answer.data)
        for (const rest::Date& date : *answer.data) days.append(rest::localMidnight(date));
    co_return days;
}

namespace {

// Announce, upload to the presigned link, confirm.
rest::Future<QString> uploadFileVersion(ApiClient& api, kc::FilesApi files,
                                        UploadProgress& progress, FileDB view,
                                        QString localFilePath) {
    // The view is a copy taken before the first wait: the caller's may change meanwhile.
    // One digest, computed off the UI thread, serves the upload's check and the confirmation.
    // Named, not a temporary of the co_await: g++ 12 destroys a capturing lambda temporary
    // there twice.
    rest::Future<QByteArray> hashing =
        runInBackground([path = localFilePath] { return _calculateMd5(path); });
    const QByteArray digest = co_await hashing;
    // The raw 16-byte digest goes to the upload's check, while the confirmation gets the same
    // digest as 32 hexadecimal characters.
    const QString md5 = QString::fromLatin1(digest.toHex());
    // The view does not own its dataset, which may have been released while the file was hashed.
    // Locking it here fails before anything is announced, and the shared pointer then keeps the
    // dataset alive for the rest of the upload.
    const auto dataset = view.dataset.lock();
    if (!dataset) throw SessionStateError("The file view has no dataset");
    const kc::FileType type = TypeDBConverter::parseFileDBType2Remote(view.type);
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
    // The link below is requested for this uuid and version, so the announcement has to complete
    // first.
    co_await files.addFileApiV2FilePost(announcement);
    const auto link = co_await files.getPresignedLinkSingleApiV2FilePresignedLinkSinglePartGet(
        QString::fromStdString(view.uuid), view.versionId);
    if (!link.data) {
        // Without a link nothing was uploaded: the file must stay marked as not synchronised.
        api.log().e(QStringLiteral("upload info is null"));
        throw UploadLinkMissingException(QString::fromStdString(view.filename));
    }
    // Holding the shared pointer in the coroutine keeps the client alive until the transfer ends,
    // since only the dereferenced client is handed on.
    const std::shared_ptr<rest::HttpClient> plain = api.plainHttpClient();
    UploadOptions options;
    options.preUploadDigest = digest;
    options.progress = &progress;
    co_await uploadFileWithRetry(*plain, localFilePath, QString::fromStdString(link.data->url()),
                                 std::move(options));
    const kc::FileValidate validation = kc::FileValidate::make([&](kc::FileValidateBuilder& b) {
        b.uuid(view.uuid).versionId(view.versionId).uploadId("").md5Checksum(md5.toStdString());
    });
    const auto confirmation =
        co_await files.validateUploadSingleApiV2FileValidateUploadSinglePartPost(validation);
    // Only 202 is accepted here; even another success code such as 200 ends the upload as failed.
    if (confirmation.statusCode != 202) {
        const QString message =
            QStringLiteral("upload validation failed with status code %1, message: %2")
                .arg(confirmation.statusCode)
                .arg(confirmation.statusMessage);
        api.log().e(message);
        throw std::runtime_error(message.toStdString());
    }
    co_return QString::fromStdString(view.uuid);
}

}  // namespace

// This is a plain function that starts the coroutine. The file is copied into the coroutine's
// by-value parameter during the call, so the caller's reference need not outlive it.
rest::Future<QString> ServerGateway::uploadFileFromFileDB(const FileDB& file,
                                                          QString localFilePath) {
    return uploadFileVersion(session_, kaplet().getFilesApi(), data_.uploadProgress, file,
                             std::move(localFilePath));
}

rest::Future<rest::Unit> ServerGateway::updateFile(kc::FileUpdate update, QString fileUuid,
                                                  qint64 versionId) {
    co_await kaplet().getFilesApi().updateFileApiV2FilePatch(update, fileUuid, versionId);
    co_return rest::Unit{};
}

// The answer is a list, so the entry is matched by version again. If the list holds versions 1 and
// 2 and 3 was asked for, the result is none rather than a neighbouring version.
rest::Future<std::optional<kc::FileRead>> ServerGateway::getFileWithVersion(QString fileUuid,
                                                                            qint64 versionId) {
    const auto answer =
        co_await kaplet().getFilesApi().readFile2ApiV2FileReadGet(fileUuid, versionId);
    for (const kc::FileRead& file : listOrEmpty<kc::FileRead>(answer.data))
        if (file.versionId() == versionId) co_return file;
    co_return std::nullopt;
}

// ---- scopes ----

rest::Future<std::vector<kc::ScopeReadV3>> ServerGateway::getScopesV3() {
    // The schemas must be requested explicitly. getDistinctAttributes reads them from the selected
    // scope's record, and a record without them would silently leave the attributes unrestricted.
    const std::vector<kc::ScopeInclude> include{kc::ScopeInclude::schemas};
    const auto answer = co_await kaplet().getScopesApi().getScopesApiV3ScopesGet(include);
    co_return listOrEmpty<kc::ScopeReadV3>(answer.data);
}

rest::Future<std::optional<kc::ScopeReadV3>> ServerGateway::getScopeReadV3FromUuid(
    QString scopeUid) {
    // With its schemas, as the scope list has them: the restored scope restricts the
    // attributes by them.
    const std::vector<kc::ScopeInclude> include{kc::ScopeInclude::schemas};
    const auto answer =
        co_await kaplet().getScopesApi().getScopeApiV3ScopesScopeUidGet(scopeUid, include);
    co_return answer.data;
}

rest::Future<std::vector<kc::UserGroupRead>> ServerGateway::getUserGroupsOfScope(QString scopeUid) {
    const auto answer =
        co_await kaplet().getScopesApi().getScopeUsergroupsApiV3ScopesScopeUidMembersUsergroupsGet(
            scopeUid);
    co_return listOrEmpty<kc::UserGroupRead>(answer.data);
}

// The generated call takes a body, here made from the one group, before the scope, the reverse of
// this method's parameters.
rest::Future<rest::Unit> ServerGateway::addUserGroupToScope(QString scopeUid, QString groupUid) {
    co_await kaplet().getScopesApi().addScopeUsergroupsApiV3ScopesScopeUidMembersUsergroupsPost(
        oneUid(groupUid), scopeUid);
    co_return rest::Unit{};
}

rest::Future<rest::Unit> ServerGateway::removeUserGroupFromScope(QString scopeUid,
                                                                 QString groupUid) {
    // The group to remove travels in the body of the call, as in addUserGroupToScope, and the
    // scope identifies the membership list.
    co_await kaplet().getScopesApi()
        .removeScopeUsergroupsApiV3ScopesScopeUidMembersUsergroupsDelete(oneUid(groupUid),
                                                                         scopeUid);
    co_return rest::Unit{};
}

// ---- datasets and files: further operations of the browser ----

rest::Future<rest::Unit> ServerGateway::createDataset(kc::DatasetCreate body) {
    // Unlike createEmptyDataset, this checks neither scope nor user and fills nothing in, so the
    // caller must supply a complete body.
    co_await kaplet().getDatasetsApi().createDatasetApiV2DatasetPost(body);
    co_return rest::Unit{};
}

}  // namespace vardelo
