// The refresh operations of a dataset view and its synchronisation into the local
// database. The three updates never fail while the gateway and the database stay: they log and
// leave the view as it was.

#include "gateway/dataset_refresh.h"

#include <stdexcept>
#include <unordered_set>

#include "core/futures.h"
#include "fenlow/file_dao.h"
#include "gateway/gateway_views.h"
#include "gateway/local_dataset_views.h"
#include "gateway/server_gateway.h"
#include "gateway/unfinished_uploads.h"
#include "models/dataset_services.h"
#include "models/dataset_utils.h"
#include "models/session_data.h"
#include "models/unconfirmed_uploads.h"
#include "rest/request_error.h"
#include "session/api_client.h"
#include "session/local_db_manager.h"
#include "session/server_reachability.h"
#include "utils/qt_text.h"
#include "utils/transfer_support.h"

namespace vardelo {

namespace kc = kaplet_client;

namespace {

// A poll that fails the same way every few seconds is logged once per streak, with its
// stack, not at every pass.
void logFailure(DatasetDB& view, const char* operation, std::exception_ptr failure) {
    const QString text = transfer::failureText(failure);
    QString& last = view.refreshFailures[operation];
    if (last == text) return;
    last = text;
    datasetLog().e(QStringLiteral("error when %1: ").arg(QLatin1String(operation)) +
                   datasetFailureText(failure));
}

void endStreak(DatasetDB& view, const char* operation) {
    view.refreshFailures.erase(operation);
}

// Notes whether a server fetch found the dataset deleted there.
void noteServerAnswer(DatasetDB& view, std::exception_ptr failure) {
    view.serverUnreachable = failure && isServerUnreachable(failure);
    const auto error = rest::asRequestError(failure);
    if (error && error->statusCode() == 404)
        view.goneFromServer = true;
    else if (!failure)
        view.goneFromServer = false;
}

rest::Future<rest::Unit> updateLocal(LocalDbManager& localDb, DatasetDB& view) {
    const auto self = view.weak_from_this().lock();
    std::exception_ptr failure;
    try {
        auto found = co_await localDb.getDatasetsLocalFromUuid(view.uuid);
        if (found) {
            view.localDataset = std::move(*found);
            view.remerge();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        logFailure(view, "updateLocalDs", failure);
    else
        endStreak(view, "updateLocalDs");
    co_return rest::Unit{};
}

// The server's record of the view, read in the view's order of reads: none when a read
// begun later has been applied already (nothing of this answer is applied or logged).
// Otherwise the answer is noted (gone, unreachable), failure holds a failed read and the
// ticket is given for `endPass`.
rest::Future<std::optional<PollOrder::Ticket>> readInOrder(ServerGateway& gateway, DatasetDB& view,
                                                           std::optional<kc::DatasetRead>& record,
                                                           std::exception_ptr& failure) {
    const auto self = view.weak_from_this().lock();
    const PollOrder::Ticket ticket = view.serverReads.begin();
    try {
        record = co_await gateway.getDataset(q(view.uuid));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!view.serverReads.answered(ticket)) co_return std::nullopt;
    noteServerAnswer(view, failure);
    co_return ticket;
}

// The end of a pass over a server read: logged or the streak ended. A pass whose later steps
// (the local copy) end after a newer read was applied says nothing: the newer pass speaks
// for the view, and an old success must not end the streak a newer failure began.
void endPass(DatasetDB& view, PollOrder::Ticket ticket, const char* operation,
             std::exception_ptr failure) {
    if (!view.serverReads.newest(ticket)) return;
    if (failure)
        logFailure(view, operation, failure);
    else
        endStreak(view, operation);
}

rest::Future<rest::Unit> updateRemote(ServerGateway& gateway, DatasetDB& view) {
    const auto self = view.weak_from_this().lock();
    std::optional<kc::DatasetRead> record;
    std::exception_ptr failure;
    const auto ticket = co_await readInOrder(gateway, view, record, failure);
    if (!ticket) co_return rest::Unit{};
    try {
        if (!failure && record) {
            view.remoteDataset = std::move(*record);
            view.keptEdits = &gateway.data().keptEdits;
            view.remerge(DatasetDB::OnEqualTimes::takeRemote);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    endPass(view, *ticket, "updateRemoteDs", failure);
    co_return rest::Unit{};
}

fenlow::FilesCompanion localRowFor(const DatasetDB& view, const kc::FileRead& file) {
    if (!view.localDataset) throw std::runtime_error("Local dataset is null, cannot insert files");
    fenlow::FilesCompanion values = DatasetUtils::remote2LocalFile(file, view.scopeUuid, view.uuid);
    values.scopeId = view.localDataset->scope.id;
    values.datasetId = view.localDataset->dataset.id;
    return values;
}

rest::Future<rest::Unit> insertBatch(LocalDbManager& localDb, DatasetDB& view,
                                     std::vector<kc::FileRead> files) {
    const auto self = view.weak_from_this().lock();
    datasetConsole(
        QStringLiteral("inserting %1 remote files to local DB in batch").arg(files.size()));
    if (files.empty()) co_return rest::Unit{};
    if (!view.localDataset && view.remoteDataset)
        view.localDataset = co_await addRemoteDataset(localDb, *view.remoteDataset);
    if (!view.localDataset) throw std::runtime_error("Local dataset is null, cannot insert files");
    std::vector<fenlow::FilesCompanion> rows;
    rows.reserve(files.size());
    for (const kc::FileRead& file : files) rows.push_back(localRowFor(view, file));
    co_await toFuture(localDb.fileDao().addFilesBatch(std::move(rows)));
    co_return rest::Unit{};
}

rest::Future<rest::Unit> insertOne(LocalDbManager& localDb, DatasetDB& view, kc::FileRead file) {
    const auto self = view.weak_from_this().lock();
    if (!view.localDataset && view.remoteDataset)
        view.localDataset = co_await addRemoteDataset(localDb, *view.remoteDataset);
    co_await toFuture(localDb.fileDao().addFile(localRowFor(view, file)));
    co_return rest::Unit{};
}

rest::Future<rest::Unit> syncRemoteToLocal(LocalDbManager& localDb, DatasetDB& view) {
    const auto self = view.weak_from_this().lock();
    if (view.remoteDataset && !view.localDataset) {
        view.localDataset = co_await addRemoteDataset(localDb, *view.remoteDataset);
    } else if (view.remoteDataset && view.localDataset) {
        std::vector<kc::FileRead> missing =
            getMissingRemoteFiles(view.remoteFileList(), view.localDataset->files);
        if (!missing.empty()) {
            datasetConsole(
                QStringLiteral("adding %1 remote files to local DB in batch").arg(missing.size()));
            co_await insertBatch(localDb, view, std::move(missing));
        }
    }
    co_await updateLocal(localDb, view);
    co_return rest::Unit{};
}

rest::Future<rest::Unit> updateRemoteAndSync(ServerGateway& gateway, LocalDbManager& localDb,
                                             DatasetDB& view) {
    const auto self = view.weak_from_this().lock();
    std::optional<kc::DatasetRead> record;
    std::exception_ptr failure;
    const auto ticket = co_await readInOrder(gateway, view, record, failure);
    if (!ticket) co_return rest::Unit{};
    try {
        if (failure) std::rethrow_exception(failure);
        if (record) view.remoteDataset = std::move(*record);
        co_await syncRemoteToLocal(localDb, view);
        // The local row was just copied from this record: equal times, the server's fields.
        view.keptEdits = &gateway.data().keptEdits;
        view.remerge(record ? DatasetDB::OnEqualTimes::takeRemote : DatasetDB::OnEqualTimes::keep);
    } catch (...) {
        failure = std::current_exception();
    }
    endPass(view, *ticket, "updateRemoteDsAndSyncToLocalDb", failure);
    co_return rest::Unit{};
}

rest::Future<DatasetDBPtr> datasetFromUuid(ServerGateway& gateway, LocalDbManager& localDb,
                                           std::string datasetUuid) {
    const auto local = co_await localDb.getDatasetsLocalFromUuid(datasetUuid);
    std::optional<kc::DatasetRead> remote;
    std::exception_ptr failure;
    try {
        remote = co_await gateway.getDataset(q(datasetUuid));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) datasetLog().e(datasetFailureText(failure));
    std::vector<DatasetDBPtr> entries;
    if (local) entries.push_back(DatasetDB::fromLocalDataset(*local));
    if (remote) entries.push_back(DatasetDB::fromRemoteDataset(*remote));
    if (entries.empty()) co_return DatasetDBPtr{};
    for (const DatasetDBPtr& entry : entries) entry->keptEdits = &gateway.data().keptEdits;
    co_return DatasetDB::mergeDatasets(entries);
}

// The local fallback of a new version that is not on the server: a copy in the data folder,
// its row complete and not synchronised.
rest::Future<rest::Unit> keepFileLocally(LocalDbManager& localDb, UnconfirmedUploads& unconfirmed,
                                         FileDBPtr file, DatasetDBPtr dataset, QString filePath) {
    if (!dataset) throw std::logic_error("The file view " + file->filename + " has no dataset");
    co_await updateLocal(localDb, *dataset);
    if (!dataset->localDataset) co_await syncRemoteToLocal(localDb, *dataset);
    co_await addFileFromFileDB(localDb, *file, filePath);
    // A poll may already have stored the server's announced record of this version (the
    // storage step failed after it), which the copy's row did not replace: the row says what
    // is true, a complete copy here that is not on the server.
    fenlow::FilesCompanion kept;
    kept.status = fenlow::LocalFileStatus::complete;
    kept.synchronized = false;
    kept.localPath = DatasetUtils::fileDB2fileCompanion(*file).localPath;
    co_await toFuture(localDb.fileDao().updateFile(kept, file->uuid, file->versionId));
    // Kept here: nothing is left for a later start to report, announced or still queued.
    unconfirmed.remove(file->uuid, file->versionId);
    unconfirmed.removeQueued(dataset->uuid, {filePath});
    co_return rest::Unit{};
}

rest::Future<AddFileOutcome> addFile(ServerGateway& gateway, LocalDbManager& localDb,
                                     FileDBPtr file, QString filePath) {
    if (!file) throw std::invalid_argument("addFileToDataset needs a file view");
    // Held for the whole upload: the fallback needs the dataset also when its tab is gone.
    const DatasetDBPtr dataset = file->dataset.lock();
    LocalDbManager* db = &localDb;
    UploadsInFlight& inFlight = gateway.data().uploadsInFlight;
    UnconfirmedUploads* unconfirmed = &gateway.data().unconfirmedUploads;
    const int upload = inFlight.begin(UploadsInFlight::Upload{
        file->uuid, file->versionId, dataset ? dataset->uuid : std::string(),
        dataset ? q(dataset->name) : QString(), [db, unconfirmed, file, dataset, filePath] {
            return keepFileLocally(*db, *unconfirmed, file, dataset, filePath);
        }});
    std::exception_ptr failure;
    bool sent = false;
    try {
        // The program is ending: nothing is sent any more, the file is kept.
        if (!inFlight.handedOver(upload)) {
            // Recorded before the announcement goes out: a program killed at any step after
            // it is told at its next start that the version did not reach the server.
            unconfirmed->add(UnconfirmedUploads::Entry{
                serverAddressOf(gateway), file->uuid, file->versionId, q(file->name),
                dataset ? dataset->uuid : std::string(), dataset ? q(dataset->name) : QString(),
                filePath});
            co_await gateway.uploadFileFromFileDB(*file, filePath);
            sent = true;
            unconfirmed->remove(file->uuid, file->versionId);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && !inFlight.handedOver(upload)) {
        datasetLog().e(
            QStringLiteral("Remote upload failed for %1, persisting locally as unsynchronized: ")
                .arg(q(file->name)) +
            datasetFailureText(failure));
        // Kept before the upload counts as ended: a quit meanwhile waits for this keeping,
        // and a viewer told of the end finds the copy.
        inFlight.keepNow(upload);
    }
    // Kept once, by the fallback: after a failure, or a quit that came before the end.
    if (const auto keeping = inFlight.keeping(upload)) {
        std::exception_ptr keepFailure;
        try {
            co_await *keeping;
        } catch (...) {
            keepFailure = std::current_exception();
        }
        // Confirmed on the server while it was being kept: the copy's row says it is there.
        if (sent && !keepFailure) {
            try {
                fenlow::FilesCompanion sent;
                sent.synchronized = true;
                co_await toFuture(localDb.fileDao().updateFile(sent, file->uuid, file->versionId));
            } catch (...) {
                keepFailure = std::current_exception();
            }
        }
        inFlight.end(upload);
        if (keepFailure) std::rethrow_exception(keepFailure);
        co_return AddFileOutcome::keptLocally;
    }
    inFlight.end(upload);
    co_return AddFileOutcome::uploaded;
}

rest::Future<rest::Unit> addFileDiscardingOutcome(ServerGateway& gateway, LocalDbManager& localDb,
                                                  FileDBPtr file, QString filePath) {
    co_await addFile(gateway, localDb, std::move(file), std::move(filePath));
    co_return rest::Unit{};
}

}  // namespace

std::vector<kc::FileRead> getMissingRemoteFiles(const std::vector<kc::FileRead>& remoteFiles,
                                                const std::vector<fenlow::File>& localFiles) {
    std::unordered_set<std::string> stored;
    for (const fenlow::File& row : localFiles)
        stored.insert(row.uuid + "_" + std::to_string(row.versionId));
    std::vector<kc::FileRead> missing;
    for (const kc::FileRead& file : remoteFiles)
        if (!stored.count(file.uuid() + "_" + std::to_string(file.versionId())))
            missing.push_back(file);
    return missing;
}

std::vector<CoroutineOwner::Watch> DatasetRefresh::coroutineWatches() const {
    return {gateway_->coroutineWatch(), localDb_->coroutineWatch()};
}

rest::Future<rest::Unit> DatasetRefresh::updateLocalDs(DatasetDB& view) const {
    return updateLocal(*localDb_, view);
}

rest::Future<rest::Unit> DatasetRefresh::updateRemoteDs(DatasetDB& view) const {
    return updateRemote(*gateway_, view);
}

rest::Future<rest::Unit> DatasetRefresh::updateRemoteDsAndSyncToLocalDb(DatasetDB& view) const {
    return updateRemoteAndSync(*gateway_, *localDb_, view);
}

rest::Future<rest::Unit> DatasetRefresh::syncRemoteToLocalIfMissing(DatasetDB& view) const {
    return syncRemoteToLocal(*localDb_, view);
}

rest::Future<rest::Unit> DatasetRefresh::insertLocalFilesInLocalDbFromRemoteFilesBatch(
    DatasetDB& view, std::vector<kc::FileRead> files) const {
    return insertBatch(*localDb_, view, std::move(files));
}

rest::Future<rest::Unit> DatasetRefresh::insertLocalFileInLocalDbFromRemoteFile(
    DatasetDB& view, kc::FileRead file) const {
    return insertOne(*localDb_, view, std::move(file));
}

rest::Future<DatasetDBPtr> DatasetRefresh::getDatasetDBFromUuid(std::string datasetUuid) const {
    return datasetFromUuid(*gateway_, *localDb_, std::move(datasetUuid));
}

rest::Future<rest::Unit> DatasetRefresh::addFileToDataset(FileDBPtr file, QString filePath) const {
    return addFileDiscardingOutcome(*gateway_, *localDb_, std::move(file), std::move(filePath));
}

int DatasetRefresh::queueDrop(const DatasetDB& dataset, const QStringList& paths) const {
    SessionData& data = gateway_->data();
    data.unconfirmedUploads.addQueued(serverAddressOf(*gateway_), dataset.uuid, q(dataset.name),
                                      std::vector<QString>(paths.begin(), paths.end()));
    return data.uploadsInFlight.queue(dataset.uuid, q(dataset.name), int(paths.size()));
}

void DatasetRefresh::takeFromDrop(int queueId) const {
    gateway_->data().uploadsInFlight.takeFromQueue(queueId);
}

void DatasetRefresh::stopDrop(int queueId, const DatasetDB& dataset, const QStringList& notBegun) const {
    SessionData& data = gateway_->data();
    data.unconfirmedUploads.removeQueued(dataset.uuid,
                                         std::vector<QString>(notBegun.begin(), notBegun.end()));
    data.uploadsInFlight.dropQueue(queueId);
}

bool DatasetRefresh::quitting() const {
    return gateway_->data().uploadsInFlight.quitting();
}

rest::Future<AddFileOutcome> DatasetRefresh::addFileToDatasetWithOutcome(FileDBPtr file,
                                                                         QString filePath) const {
    return addFile(*gateway_, *localDb_, std::move(file), std::move(filePath));
}

}  // namespace vardelo
