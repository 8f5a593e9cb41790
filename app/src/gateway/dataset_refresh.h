#pragma once

// The refreshes of a dataset view, its synchronisation into the local database, and the
// lookups and additions of datasets that reach both the server and the local database.

#include <QString>
#include <QStringList>
#include <string>
#include <vector>

#include "core/coroutine_owner.h"
#include "models/dataset_db.h"
#include "models/file_db.h"
#include "rest/future.h"

namespace vardelo {

class LocalDbManager;
class ServerGateway;

enum class AddFileOutcome { uploaded, keptLocally };

// The server's versions the local rows lack (by file UUID and version).
std::vector<kaplet_client::FileRead> getMissingRemoteFiles(
    const std::vector<kaplet_client::FileRead>& remoteFiles,
    const std::vector<fenlow::File>& localFiles);

// These operations over one gateway and one local database. A copy is cheap and may be a
// temporary: the running operations hold the gateway and the database, not the copy. An
// operation that waits while either of them goes ends there; its future fails with
// CoroutineOwnerGone (the updates that never fail included).
class DatasetRefresh {
  public:
    DatasetRefresh(ServerGateway& gateway, LocalDbManager& localDb)
        : gateway_(&gateway), localDb_(&localDb) {}

    ServerGateway& gateway() const { return *gateway_; }
    LocalDbManager& localDb() const { return *localDb_; }
    // A coroutine given this copy ends where it waits once the gateway or the database is gone.
    std::vector<CoroutineOwner::Watch> coroutineWatches() const;

    // ---- refresh and synchronisation of a view ----
    // The three updates never fail while the gateway and the database stay: they log and
    // leave the view as it was.
    rest::Future<rest::Unit> updateLocalDs(DatasetDB& view) const;
    rest::Future<rest::Unit> updateRemoteDs(DatasetDB& view) const;
    rest::Future<rest::Unit> updateRemoteDsAndSyncToLocalDb(DatasetDB& view) const;
    // Stores the server dataset locally when it has no local row, or inserts the server's
    // versions the local row lacks; then re-reads the local row. Database errors fail it.
    rest::Future<rest::Unit> syncRemoteToLocalIfMissing(DatasetDB& view) const;
    rest::Future<rest::Unit> insertLocalFilesInLocalDbFromRemoteFilesBatch(
        DatasetDB& view, std::vector<kaplet_client::FileRead> files) const;
    rest::Future<rest::Unit> insertLocalFileInLocalDbFromRemoteFile(
        DatasetDB& view, kaplet_client::FileRead file) const;

    // The dataset merged from the local database and the server, or null when neither
    // knows it. A server failure is logged and gives the local view only; a local failure
    // fails it.
    rest::Future<DatasetDBPtr> getDatasetDBFromUuid(std::string datasetUuid) const;

    // Uploads a new version (from DatasetUtils::ioFile2FileDB) to the server. When that
    // fails in any way (no upload link and a refused confirmation included) the file is
    // copied into the data folder and its row added as complete and not synchronised; a
    // failure of that fallback fails the call.
    rest::Future<rest::Unit> addFileToDataset(FileDBPtr file, QString filePath) const;
    // The same, telling where the version ended up.
    rest::Future<AddFileOutcome> addFileToDatasetWithOutcome(FileDBPtr file,
                                                             QString filePath) const;

    // A drop of files onto the dataset, from the moment it is dropped: every file is in the
    // record of unconfirmed uploads (by its source path) and counted as unfinished until
    // its upload begins. The id goes to the two calls below.
    int queueDrop(const DatasetDB& dataset, const QStringList& paths) const;
    // One file of the drop begins its upload (before addFileToDataset*).
    void takeFromDrop(int queueId) const;
    // The rest of the drop will not begin: forgotten by the record and the count.
    void stopDrop(int queueId, const DatasetDB& dataset, const QStringList& notBegun) const;
    // A quit is keeping the files: the rest of a drop begins without pauses.
    bool quitting() const;

  private:
    ServerGateway* gateway_;
    LocalDbManager* localDb_;
};

}  // namespace vardelo
