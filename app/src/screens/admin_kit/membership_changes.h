#pragma once

// What the administration dialogs share when they save memberships: the differences
// between the list as loaded and the list as selected, and batches of parallel requests
// that fail when any of their requests failed.

#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "core/form_changes.h"
#include "core/futures.h"
#include "rest/future.h"

namespace vardelo::admin {

inline QStringList addedIds(const QStringList& loaded, const QStringList& selected) {
    return changes::asList(changes::diffIds(loaded, selected).added);
}
inline QStringList removedIds(const QStringList& loaded, const QStringList& selected) {
    return changes::asList(changes::diffIds(loaded, selected).removed);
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

using IdRequest = std::function<rest::Future<rest::Unit>(const QString& id)>;

// Brings `loaded` to `selected`: all additions side by side, then, when every one went
// through, all removals. Each request that succeeds is written into `loaded` at once, so
// a retry sends only what is left. `owner` holds `loaded`; answers after it went change
// nothing.
inline rest::Future<rest::Unit> applyIdChanges(std::shared_ptr<void> owner, QStringList* loaded,
                                               std::shared_ptr<QStringList> selected, IdRequest add,
                                               IdRequest remove) {
    const std::weak_ptr<void> weak = owner;
    std::vector<rest::Future<rest::Unit>> adds;
    for (const QString& id : addedIds(*loaded, *selected))
        adds.push_back(add(id).then([weak, loaded, id](const rest::Unit&) {
            if (weak.lock()) loaded->append(id);
        }));
    co_await settleAll(adds);
    std::vector<rest::Future<rest::Unit>> removes;
    for (const QString& id : removedIds(*loaded, *selected))
        removes.push_back(remove(id).then([weak, loaded, id](const rest::Unit&) {
            if (weak.lock()) loaded->removeAll(id);
        }));
    co_await settleAll(removes);
    co_return rest::Unit{};
}

}  // namespace vardelo::admin
