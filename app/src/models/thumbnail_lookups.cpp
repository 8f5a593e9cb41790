/*
 * Keeps thumbnail lookups in a list ordered by use, with an index of iterators into it by key, and
 * rations the download slots. What hold stores is found by use or peek and let go by forget with
 * the id hold answered. Every acquireSlot needs one releaseSlot once its download ends, or the
 * waiters behind it stay waiting.
 */
#include "models/thumbnail_lookups.h"

#include <iterator>

namespace vardelo {

std::optional<ThumbnailLookups::Result> ThumbnailLookups::use(const std::string& key) {
    const auto it = index_.find(key);
    if (it == index_.end()) return std::nullopt;
    // Splicing moves the node without copying it, so the iterator kept in index_ stays valid.
    order_.splice(order_.end(), order_, it->second);
    return it->second->result;
}

std::optional<ThumbnailLookups::Result> ThumbnailLookups::peek(const std::string& key) const {
    const auto it = index_.find(key);
    if (it == index_.end()) return std::nullopt;
    return it->second->result;
}

std::uint64_t ThumbnailLookups::hold(const std::string& key, Result result) {
    const std::uint64_t id = nextId_++;
    order_.push_back(Entry{key, std::move(result), id});
    index_[key] = std::prev(order_.end());
    while (order_.size() > kMaxEntries) {
        index_.erase(order_.front().key);
        order_.pop_front();
    }
    return id;
}

void ThumbnailLookups::forget(const std::string& key, std::uint64_t id) {
    const auto it = index_.find(key);
    // The id keeps a late forget of an older lookup from dropping a newer one under the same key.
    if (it == index_.end() || it->second->id != id) return;
    order_.erase(it->second);
    index_.erase(it);
}

void ThumbnailLookups::forgetAll() {
    order_.clear();
    index_.clear();
}

rest::Future<rest::Unit> ThumbnailLookups::acquireSlot() {
    if (active_ >= kMaxDownloads) {
        rest::Promise<rest::Unit> waiter;
        waiting_.push_back(waiter);
        return waiter.future();
    }
    ++active_;
    return rest::Future<rest::Unit>::ready(rest::Unit{});
}

void ThumbnailLookups::releaseSlot() {
    if (waiting_.empty()) {
        if (active_ > 0) --active_;
        return;
    }
    // The slot passes to the first waiter; the count stays.
    const rest::Promise<rest::Unit> next = waiting_.front();
    // Popped before it is resolved, so code run by resolve finds the queue without this waiter.
    waiting_.pop_front();
    next.resolve(rest::Unit{});
}

void ThumbnailLookups::reset() {
    forgetAll();
    active_ = 0;
    waiting_.clear();
}

}  // namespace vardelo
