/*
 * Carries datasets and files between the local database and the browser's views. Rows read from
 * the database become dataset views, while a server dataset or a file view is first converted to
 * insertable values. A conversion that throws ends as a failed future, so callers meet conversion
 * and storage errors in one place.
 */
#include "gateway/local_dataset_views.h"

#include <utility>

#include "models/dataset_utils.h"
#include "session/local_db_manager.h"

namespace vardelo {

rest::Future<std::vector<DatasetDBPtr>> getDatasetsLocal(
    LocalDbManager& db, std::optional<fenlow::DateTime> fromDateOnwards, std::int64_t limit,
    std::int64_t offset) {
    return db.getDatasetRowsLocal(fromDateOnwards, limit, offset)
        .then([](const std::vector<fenlow::DatasetScopeFileAttr>& results) {
            std::vector<DatasetDBPtr> views;
            views.reserve(results.size());
            // Views keep the order of the rows, so the newest-first order of the page survives.
            for (const auto& result : results) views.push_back(DatasetDB::fromLocalDataset(result));
            return views;
        });
}

rest::Future<fenlow::DatasetScopeFileAttr> addRemoteDataset(
    LocalDbManager& db, const kaplet_client::DatasetRead& dataset) {
    fenlow::DatasetScopeFileAttrCompanion input;
    try {
        input = DatasetUtils::remote2LocalDataset(dataset);
    } catch (...) {
        return rest::Future<fenlow::DatasetScopeFileAttr>::failed(std::current_exception());
    }
    return db.addDatasetRows(std::move(input));
}

rest::Future<std::string> addFileFromFileDB(LocalDbManager& db, const FileDB& file,
                                            const QString& filePath) {
    fenlow::FilesCompanion values;
    try {
        values = DatasetUtils::fileDB2fileCompanion(file);
    } catch (...) {
        return rest::Future<std::string>::failed(std::current_exception());
    }
    // The continuation may run after the caller's file is gone, so it captures its own copy of the
    // uuid.
    const std::string uuid = file.uuid;
    return db.addFileCopy(std::move(values), filePath).then([uuid](const rest::Unit&) {
        return uuid;
    });
}

}  // namespace vardelo
