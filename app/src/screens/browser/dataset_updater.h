#pragma once

#include <cstdint>
#include <vector>

#include "gateway/dataset_refresh.h"
#include "gateway/dataset_writes.h"
#include "models/dataset_db.h"
#include "rest/future.h"

namespace vardelo {

// Writes a new ranking (-1 hidden, 0 normal, 1 favourite) of datasets for the menus, each
// through the one ranking write of the gateway (writeDatasetRanking). It only writes:
// callers re-read the records afterwards.
class DatasetUpdater {
  public:
    // Fails with the first failure, once both writes have ended; a server write that failed
    // while the local one succeeded keeps the ranking locally and fails with
    // ServerWriteRefused.
    static rest::Future<rest::Unit> updateSingleDataset(DatasetRefresh datasets,
                                                        const DatasetDBPtr& dataset,
                                                        std::int64_t ranking);
    // Every dataset's writes at once; fails with the first failure once all have ended.
    static rest::Future<rest::Unit> updateMultipleDatasets(
        DatasetRefresh datasets, const std::vector<DatasetDBPtr>& views, std::int64_t ranking);
    static rest::Future<rest::Unit> _updateDataset(DatasetRefresh datasets,
                                                   const DatasetDBPtr& dataset,
                                                   std::int64_t ranking);

    DatasetUpdater() = delete;
};

// Completes when every future has ended: with the first failure in list order, if any.
rest::Future<rest::Unit> whenAllSettled(const std::vector<rest::Future<rest::Unit>>& futures);

}  // namespace vardelo
