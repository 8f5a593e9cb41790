#pragma once

#include <QString>

#include "kaplet_client/records/datasets.hpp"
#include "models/dataset_db.h"
#include "models/file_db.h"
#include "rest/future.h"

namespace vardelo {

class ApiClient;

// The merged view of a dataset known only on the server, with its file views
// (DatasetDB::fromRemoteDataset).
DatasetDBPtr remoteDatasetView(const kaplet_client::DatasetRead& dataset);

}  // namespace vardelo
