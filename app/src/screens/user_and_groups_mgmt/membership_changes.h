#pragma once

// What the administration dialogs share when they save memberships: the differences
// between the list as loaded and the list as selected, and batches of parallel requests
// that fail when any of their requests failed.

#include <QString>
#include <QStringList>

#include <exception>
#include <memory>
#include <vector>

#include "rest/future.h"

namespace vardelo::admin {

// Entries of `of` that `without` lacks, in the order of `of`.
template <class T, class List>
List missingFrom(const List& of, const List& without) {
    List out;
    for (const T& x : of)
        if (std::find(without.begin(), without.end(), x) == without.end()) out.push_back(x);
    return out;
}

inline QStringList addedIds(const QStringList& loaded, const QStringList& selected) {
    return missingFrom<QString>(selected, loaded);
}
inline QStringList removedIds(const QStringList& loaded, const QStringList& selected) {
    return missingFrom<QString>(loaded, selected);
}

// Completes when every request has completed; fails with the first failure in list order.
inline rest::Future<rest::Unit> settleAll(const std::vector<rest::Future<rest::Unit>>& requests) {
    struct Pending {
        std::size_t left = 0;
        std::vector<std::exception_ptr> failures;
        rest::Promise<rest::Unit> promise;
    };
    auto pending = std::make_shared<Pending>();
    pending->left = requests.size();
    pending->failures.resize(requests.size());
    const auto result = pending->promise.future();
    if (requests.empty()) pending->promise.resolve(rest::Unit{});
    for (std::size_t i = 0; i < requests.size(); ++i) {
        requests[i].onFinished([pending, i](const rest::Future<rest::Unit>& f) {
            if (f.hasError()) pending->failures[i] = f.error();
            if (--pending->left > 0) return;
            for (const auto& failure : pending->failures)
                if (failure) return pending->promise.reject(failure);
            pending->promise.resolve(rest::Unit{});
        });
    }
    return result;
}

}  // namespace vardelo::admin
