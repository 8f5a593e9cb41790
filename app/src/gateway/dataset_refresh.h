#pragma once

// Lookups and additions of datasets that reach both the server and the local database.
// The refreshes of one view are members of DatasetDB (models/dataset_db.h).

#include <QString>
#include <string>

#include "models/dataset_db.h"
#include "models/file_db.h"
#include "rest/future.h"

namespace vardelo {

// The dataset merged from the local database and the server, or null when neither knows
// it. A server failure is logged and gives the local view only; a local failure fails it.
rest::Future<DatasetDBPtr> getDatasetDBFromUuid(std::string datasetUuid);

// Uploads a new version (from DatasetUtils::ioFile2FileDB) to the server. When that fails
// in any way (no upload link and a refused confirmation included) the file is copied
// into the data folder and its row added as complete and not synchronised; a failure of
// that fallback fails the call.
rest::Future<rest::Unit> addFileToDataset(FileDBPtr file, QString filePath);

// The same, telling where the version ended up.
enum class AddFileOutcome { uploaded, keptLocally };
rest::Future<AddFileOutcome> addFileToDatasetWithOutcome(FileDBPtr file, QString filePath);

}  // namespace vardelo
