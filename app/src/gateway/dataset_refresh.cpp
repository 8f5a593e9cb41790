// The refresh operations of a dataset view and its synchronisation into the local
// database. The three updates never fail: they log and leave the view as it was.

#include "gateway/dataset_refresh.h"

#include <stdexcept>
#include <unordered_set>

#include "core/futures.h"
#include "fenlow/file_dao.h"
#include "gateway/gateway_views.h"
#include "gateway/local_dataset_views.h"
#include "gateway/session_dataset_services.h"
#include "models/dataset_services.h"
#include "models/dataset_utils.h"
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

}  // namespace

rest::Future<rest::Unit> DatasetDB::updateLocalDs() {
    const auto self = weak_from_this().lock();
    std::exception_ptr failure;
    try {
        auto found = co_await datasetLocalDb().getDatasetsLocalFromUuid(uuid);
        if (found) {
            localDataset = std::move(*found);
            remerge();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        logFailure(*this, "updateLocalDs", failure);
    else
        endStreak(*this, "updateLocalDs");
    co_return rest::Unit{};
}

rest::Future<rest::Unit> DatasetDB::updateRemoteDs() {
    const auto self = weak_from_this().lock();
    std::exception_ptr failure;
    try {
        auto record = co_await datasetApi().getDataset(q(uuid));
        noteServerAnswer(*this, nullptr);
        if (record) {
            remoteDataset = std::move(*record);
            remerge(OnEqualTimes::takeRemote);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        noteServerAnswer(*this, failure);
        logFailure(*this, "updateRemoteDs", failure);
    } else {
        endStreak(*this, "updateRemoteDs");
    }
    co_return rest::Unit{};
}

rest::Future<rest::Unit> DatasetDB::updateRemoteDsAndSyncToLocalDb() {
    const auto self = weak_from_this().lock();
    std::exception_ptr failure;
    try {
        std::optional<kc::DatasetRead> record;
        try {
            record = co_await datasetApi().getDataset(q(uuid));
        } catch (...) {
            noteServerAnswer(*this, std::current_exception());
            throw;
        }
        noteServerAnswer(*this, nullptr);
        if (record) remoteDataset = std::move(*record);
        co_await syncRemoteToLocalIfMissing();
        // The local row was just copied from this record: equal times, the server's fields.
        remerge(record ? OnEqualTimes::takeRemote : OnEqualTimes::keep);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        logFailure(*this, "updateRemoteDsAndSyncToLocalDb", failure);
    else
        endStreak(*this, "updateRemoteDsAndSyncToLocalDb");
    co_return rest::Unit{};
}

rest::Future<rest::Unit> DatasetDB::syncRemoteToLocalIfMissing() {
    const auto self = weak_from_this().lock();
    if (remoteDataset && !localDataset) {
        localDataset = co_await addRemoteDataset(datasetLocalDb(), *remoteDataset);
    } else if (remoteDataset && localDataset) {
        std::vector<kc::FileRead> missing =
            getMissingRemoteFiles(remoteFileList(), localDataset->files);
        if (!missing.empty()) {
            datasetConsole(
                QStringLiteral("adding %1 remote files to local DB in batch").arg(missing.size()));
            co_await insertLocalFilesInLocalDbFromRemoteFilesBatch(std::move(missing));
        }
    }
    co_await updateLocalDs();
    co_return rest::Unit{};
}

std::vector<kc::FileRead> DatasetDB::getMissingRemoteFiles(
    const std::vector<kc::FileRead>& remoteFiles, const std::vector<fenlow::File>& localFiles) {
    std::unordered_set<std::string> stored;
    for (const fenlow::File& row : localFiles)
        stored.insert(row.uuid + "_" + std::to_string(row.versionId));
    std::vector<kc::FileRead> missing;
    for (const kc::FileRead& file : remoteFiles)
        if (!stored.count(file.uuid() + "_" + std::to_string(file.versionId())))
            missing.push_back(file);
    return missing;
}

fenlow::FilesCompanion DatasetDB::localRowFor(const kc::FileRead& file) const {
    if (!localDataset) throw std::runtime_error("Local dataset is null, cannot insert files");
    fenlow::FilesCompanion values = DatasetUtils::remote2LocalFile(file, scopeUuid, uuid);
    values.scopeId = localDataset->scope.id;
    values.datasetId = localDataset->dataset.id;
    return values;
}

rest::Future<rest::Unit> DatasetDB::insertLocalFilesInLocalDbFromRemoteFilesBatch(
    std::vector<kc::FileRead> files) {
    const auto self = weak_from_this().lock();
    datasetConsole(
        QStringLiteral("inserting %1 remote files to local DB in batch").arg(files.size()));
    if (files.empty()) co_return rest::Unit{};
    if (!localDataset && remoteDataset)
        localDataset = co_await addRemoteDataset(datasetLocalDb(), *remoteDataset);
    if (!localDataset) throw std::runtime_error("Local dataset is null, cannot insert files");
    std::vector<fenlow::FilesCompanion> rows;
    rows.reserve(files.size());
    for (const kc::FileRead& file : files) rows.push_back(localRowFor(file));
    co_await toFuture(datasetLocalDb().fileDao().addFilesBatch(std::move(rows)));
    co_return rest::Unit{};
}

rest::Future<rest::Unit> DatasetDB::insertLocalFileInLocalDbFromRemoteFile(kc::FileRead file) {
    const auto self = weak_from_this().lock();
    if (!localDataset && remoteDataset)
        localDataset = co_await addRemoteDataset(datasetLocalDb(), *remoteDataset);
    co_await toFuture(datasetLocalDb().fileDao().addFile(localRowFor(file)));
    co_return rest::Unit{};
}

rest::Future<DatasetDBPtr> getDatasetDBFromUuid(std::string datasetUuid) {
    const auto local = co_await datasetLocalDb().getDatasetsLocalFromUuid(datasetUuid);
    std::optional<kc::DatasetRead> remote;
    std::exception_ptr failure;
    try {
        remote = co_await datasetApi().getDataset(q(datasetUuid));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) datasetLog().e(datasetFailureText(failure));
    std::vector<DatasetDBPtr> entries;
    if (local) entries.push_back(DatasetDB::fromLocalDataset(*local));
    if (remote) entries.push_back(DatasetDB::fromRemoteDataset(*remote));
    if (entries.empty()) co_return DatasetDBPtr{};
    co_return DatasetDB::mergeDatasets(entries);
}

rest::Future<rest::Unit> addFileToDataset(FileDBPtr file, QString filePath) {
    co_await addFileToDatasetWithOutcome(std::move(file), std::move(filePath));
    co_return rest::Unit{};
}

rest::Future<AddFileOutcome> addFileToDatasetWithOutcome(FileDBPtr file, QString filePath) {
    if (!file) throw std::invalid_argument("addFileToDataset needs a file view");
    std::exception_ptr failure;
    try {
        co_await datasetApi().uploadFileFromFileDB(*file, filePath);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return AddFileOutcome::uploaded;

    datasetLog().e(
        QStringLiteral("Remote upload failed for %1, persisting locally as unsynchronized: ")
            .arg(q(file->name)) +
        datasetFailureText(failure));
    const DatasetDBPtr dataset = file->dataset.lock();
    if (!dataset) throw std::logic_error("The file view " + file->filename + " has no dataset");
    co_await dataset->updateLocalDs();
    if (!dataset->localDataset) co_await dataset->syncRemoteToLocalIfMissing();
    co_await addFileFromFileDB(datasetLocalDb(), *file, filePath);
    // A poll may already have stored the server's announced record of this version (the
    // storage step failed after it), which the copy's row did not replace: the row says what
    // is true, a complete copy here that is not on the server.
    fenlow::FilesCompanion kept;
    kept.status = fenlow::LocalFileStatus::complete;
    kept.synchronized = false;
    kept.localPath = DatasetUtils::fileDB2fileCompanion(*file).localPath;
    co_await toFuture(datasetLocalDb().fileDao().updateFile(kept, file->uuid, file->versionId));
    co_return AddFileOutcome::keptLocally;
}

}  // namespace vardelo
