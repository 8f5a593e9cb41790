/*
 * Turns ranking writes for one or many datasets into a single future to wait for. Each write goes
 * through _updateDataset, which makes a thrown exception a failed future, and whenAllSettled joins
 * those of a group.
 */
#include "screens/browser/dataset_updater.h"

#include <memory>

namespace vardelo {

rest::Future<rest::Unit> whenAllSettled(const std::vector<rest::Future<rest::Unit>>& futures) {
    struct Pending {
        std::size_t left = 0;
        std::vector<std::exception_ptr> failures;
        rest::Promise<rest::Unit> promise;
    };
    // Shared with the callbacks, which may run after this function has returned.
    auto pending = std::make_shared<Pending>();
    pending->left = futures.size();
    pending->failures.resize(futures.size());
    // Without futures no callback would ever complete the promise.
    if (futures.empty()) pending->promise.resolve(rest::Unit{});
    const auto result = pending->promise.future();
    for (std::size_t i = 0; i < futures.size(); ++i) {
        futures[i].onFinished([pending, i](const rest::Future<rest::Unit>& f) {
            if (f.hasError()) pending->failures[i] = f.error();
            if (--pending->left > 0) return;
            // Failures sit in the slot of their future, so if number 2 fails before number 1,
            // number 1 is still the one reported.
            for (const auto& failure : pending->failures) {
                if (failure) return pending->promise.reject(failure);
            }
            pending->promise.resolve(rest::Unit{});
        });
    }
    return result;
}

rest::Future<rest::Unit> DatasetUpdater::_updateDataset(DatasetRefresh datasets,
                                                        const DatasetDBPtr& dataset,
                                                        std::int64_t ranking) {
    // An exception escaping here would break off the loop in updateMultipleDatasets and leave
    // later datasets unwritten.
    try {
        return writeDatasetRanking(datasets, dataset, ranking);
    } catch (...) {
        return rest::Future<rest::Unit>::failed(std::current_exception());
    }
}

rest::Future<rest::Unit> DatasetUpdater::updateSingleDataset(DatasetRefresh datasets,
                                                             const DatasetDBPtr& dataset,
                                                             std::int64_t ranking) {
    return _updateDataset(datasets, dataset, ranking);
}

rest::Future<rest::Unit> DatasetUpdater::updateMultipleDatasets(
    DatasetRefresh datasets, const std::vector<DatasetDBPtr>& views, std::int64_t ranking) {
    std::vector<rest::Future<rest::Unit>> writes;
    writes.reserve(views.size());
    for (const auto& dataset : views) writes.push_back(_updateDataset(datasets, dataset, ranking));
    return whenAllSettled(writes);
}

}  // namespace vardelo
