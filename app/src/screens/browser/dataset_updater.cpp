#include "screens/browser/dataset_updater.h"

#include <memory>

#include "api_client/api_client.h"
#include "api_client/local_db_manager.h"
#include "fenlow/dataset_dao.h"
#include "models/dataset_services.h"

namespace vardelo {

namespace kc = kaplet_client;

rest::Future<rest::Unit> whenAllSettled(const std::vector<rest::Future<rest::Unit>>& futures) {
    struct Pending {
        std::size_t left = 0;
        std::vector<std::exception_ptr> failures;
        rest::Promise<rest::Unit> promise;
    };
    auto pending = std::make_shared<Pending>();
    pending->left = futures.size();
    pending->failures.resize(futures.size());
    if (futures.empty()) pending->promise.resolve(rest::Unit{});
    const auto result = pending->promise.future();
    for (std::size_t i = 0; i < futures.size(); ++i) {
        futures[i].onFinished([pending, i](const rest::Future<rest::Unit>& f) {
            if (f.hasError()) pending->failures[i] = f.error();
            if (--pending->left > 0) return;
            for (const auto& failure : pending->failures) {
                if (failure) return pending->promise.reject(failure);
            }
            pending->promise.resolve(rest::Unit{});
        });
    }
    return result;
}

rest::Future<rest::Unit> DatasetUpdater::_updateDataset(const DatasetDBPtr& dataset, std::int64_t ranking) {
    // Only the ranking is set, so the server's body has no other key.
    const kc::DatasetUpdate update = kc::DatasetUpdate::make([ranking](auto& b) { b.ranking(ranking); });
    fenlow::DatasetsCompanion companion;
    companion.ranking = ranking;
    std::vector<rest::Future<rest::Unit>> writes;
    try {
        if (dataset->hasRemote) writes.push_back(datasetApi().updateDataset(QString::fromStdString(dataset->uuid), update));
    } catch (...) {
        writes.push_back(rest::Future<rest::Unit>::failed(std::current_exception()));
    }
    try {
        if (dataset->hasLocal)
            writes.push_back(toFuture(datasetLocalDb().datasetDao().updateDataset(dataset->uuid, companion))
                                 .then([](const std::int64_t&) {}));
    } catch (...) {
        writes.push_back(rest::Future<rest::Unit>::failed(std::current_exception()));
    }
    return whenAllSettled(writes);
}

rest::Future<rest::Unit> DatasetUpdater::updateSingleDataset(const DatasetDBPtr& dataset, std::int64_t ranking) {
    return _updateDataset(dataset, ranking);
}

rest::Future<rest::Unit> DatasetUpdater::updateMultipleDatasets(const std::vector<DatasetDBPtr>& datasets,
                                                                std::int64_t ranking) {
    std::vector<rest::Future<rest::Unit>> writes;
    writes.reserve(datasets.size());
    for (const auto& dataset : datasets) writes.push_back(_updateDataset(dataset, ranking));
    return whenAllSettled(writes);
}

}  // namespace vardelo
