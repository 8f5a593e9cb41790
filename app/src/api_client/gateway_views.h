#pragma once

#include "kaplet_client/records/datasets.hpp"
#include "models/dataset_db.h"

namespace vardelo {

// The merged view of a dataset known only on the server, with its file views.
DatasetDBPtr remoteDatasetView(const kaplet_client::DatasetRead& dataset);

}  // namespace vardelo
