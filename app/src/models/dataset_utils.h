#pragma once

#include <QString>
#include <chrono>
#include <optional>
#include <string>

#include "fenlow/dataset_results.h"
#include "kaplet_client/records/datasets.hpp"
#include "models/dataset_db.h"
#include "models/instants.h"

namespace vardelo {

// Conversions between the server's records, the local database's value sets and the
// merged views.
class DatasetUtils {
  public:
    // The input record for storing a server dataset: synchronized, files unavailable,
    // the scope's modified time taken from the dataset. Notes are not stored.
    static fenlow::DatasetScopeFileAttrCompanion remote2LocalDataset(
        const kaplet_client::DatasetRead& dataset);
    static fenlow::FilesCompanion remote2LocalFile(const kaplet_client::FileRead& file,
                                                   const std::string& scopeUuid,
                                                   const std::string& datasetUuid);

    // "<data>/<scope uuid>/<dataset uuid>/<file uuid>/<version>/<file name>". The UUIDs must
    // be UUID text and the file name becomes one safe component; throws
    // UnsafePathException otherwise. The data folder is created when missing.
    static QString makeFilePath(const std::string& scopeUuid, const std::string& datasetUuid,
                                const std::string& fileUuid, std::int64_t versionId,
                                const std::string& fileName);
    // The same under another data folder.
    static QString makeFilePathIn(const QString& dataDir, const std::string& scopeUuid,
                                  const std::string& datasetUuid, const std::string& fileUuid,
                                  std::int64_t versionId, const std::string& fileName);

    // A new local row of a view: complete, not synchronized, its path in the data folder.
    // Throws std::logic_error when the view's dataset has no local query result.
    static fenlow::FilesCompanion fileDB2fileCompanion(const FileDB& file);

    // A new version of a new file of the dataset, described from a file on disk, made by the
    // signed-in user `creator` ("unknown" without one). Throws
    // std::filesystem::filesystem_error when its status cannot be read.
    static FileDBPtr ioFile2FileDB(const QString& path, const DatasetDBPtr& dataset,
                                   const std::optional<QString>& name = std::nullopt,
                                   std::int64_t ranking = 0,
                                   const std::optional<std::string>& creator = std::nullopt);
};

}  // namespace vardelo
