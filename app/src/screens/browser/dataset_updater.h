#pragma once

#include <cstdint>
#include <vector>

#include "models/dataset_db.h"
#include "rest/future.h"

namespace vardelo {

// Writes a new ranking (-1 hidden, 0 normal, 1 favourite) of datasets to the server and to
// the local row at the same time. It only writes: callers re-read the records afterwards.
class DatasetUpdater {
public:
    // Fails with the first failure, once both writes have ended.
    static rest::Future<rest::Unit> updateSingleDataset(const DatasetDBPtr& dataset, std::int64_t ranking);
    // Every dataset's writes at once; fails with the first failure once all have ended.
    static rest::Future<rest::Unit> updateMultipleDatasets(const std::vector<DatasetDBPtr>& datasets, std::int64_t ranking);
    static rest::Future<rest::Unit> _updateDataset(const DatasetDBPtr& dataset, std::int64_t ranking);

    DatasetUpdater() = delete;
};

// Completes when every future has ended: with the first failure in list order, if any.
rest::Future<rest::Unit> whenAllSettled(const std::vector<rest::Future<rest::Unit>>& futures);

}  // namespace vardelo
