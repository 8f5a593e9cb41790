#pragma once

// The local database's datasets and files as the views of the browser (DatasetDB, FileDB)
// and the server's records: the conversions on top of the local database instance.

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fenlow/dataset_results.h"
#include "kaplet_client/records/datasets.hpp"
#include "models/dataset_db.h"
#include "rest/future.h"

namespace vardelo {

class LocalDbManager;

// One page of local datasets for the current search selection (a scope must be selected):
// collected after fromDateOnwards (else after the selected day) and before the selected
// day's end; newest first.
rest::Future<std::vector<DatasetDBPtr>> getDatasetsLocal(
    LocalDbManager& db, std::optional<fenlow::DateTime> fromDateOnwards = std::nullopt,
    std::int64_t limit = 1000, std::int64_t offset = 0);

// Stores a server dataset with its scope, attributes and files, unless a dataset with its
// UUID is stored already; answers the stored state either way.
rest::Future<fenlow::DatasetScopeFileAttr> addRemoteDataset(
    LocalDbManager& db, const kaplet_client::DatasetRead& dataset);

// Copies the file into the data folder and adds its row (complete, not synchronized);
// answers the file UUID. The view's dataset must have a local row.
rest::Future<std::string> addFileFromFileDB(LocalDbManager& db, const FileDB& file,
                                            const QString& filePath);

}  // namespace vardelo
