#pragma once

// The thumbnail lookups of one program's objects: the last 400 pending or answered lookups by
// file version (least recently used first) and the four download slots with their waiters.
// The thumbnail cache (gateway/thumbnail_cache.h) works on the ones of the gateway's session
// data; a sign-out forgets the lookups, so the next user's tiles ask anew. The files on disk
// stay: they are the version's bytes, whoever asked. On the UI thread.

#include <QString>

#include <cstdint>
#include <deque>
#include <list>
#include <optional>
#include <string>
#include <unordered_map>

#include "rest/future.h"

namespace vardelo {

class ThumbnailLookups {
  public:
    using Result = rest::Future<std::optional<QString>>;

    static constexpr std::size_t kMaxEntries = 400;
    static constexpr int kMaxDownloads = 4;

    // The held lookup of the key, made the most recently used; none when there is none.
    std::optional<Result> use(const std::string& key);
    // The held lookup of the key, or none; keeps the order of use.
    std::optional<Result> peek(const std::string& key) const;
    // Holds a new lookup of the key as the most recently used one, letting the least
    // recently used go beyond kMaxEntries. Answers its id for forget.
    std::uint64_t hold(const std::string& key, Result result);
    // Lets the key's lookup go, only when it is still the one of that id.
    void forget(const std::string& key, std::uint64_t id);
    // A sign-out: every lookup goes; running downloads keep their slots until they end.
    void forgetAll();

    // A download slot: ready while fewer than kMaxDownloads run, else once one is released.
    rest::Future<rest::Unit> acquireSlot();
    // The slot passes to the first waiter, if any.
    void releaseSlot();

    std::size_t entryCount() const { return order_.size(); }
    int activeDownloads() const { return active_; }
    int waitingCount() const { return static_cast<int>(waiting_.size()); }
    // Forgets the lookups and the slot state (tests).
    void reset();

  private:
    struct Entry {
        std::string key;
        Result result;
        std::uint64_t id = 0;
    };
    std::list<Entry> order_;
    std::unordered_map<std::string, std::list<Entry>::iterator> index_;
    int active_ = 0;
    std::deque<rest::Promise<rest::Unit>> waiting_;
    std::uint64_t nextId_ = 1;
};

}  // namespace vardelo
