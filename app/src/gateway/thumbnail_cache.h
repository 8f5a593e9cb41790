#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <string>

#include "kaplet_client/records/files.hpp"
#include "models/file_db.h"
#include "models/thumbnail_lookups.h"
#include "rest/future.h"

namespace vardelo {

class ServerGateway;

// The local files of dataset thumbnails, shared by every tile and preview of one program's
// objects that shows the same file version. A lookup tries the version's local copy, then the
// disk cache under getThumbnailCacheDir(), then a download into that cache; the last 400
// lookups are kept in the memory of the gateway's session data (ThumbnailLookups), and at
// most four of its downloads run at a time. All on the UI thread except the pruning walk of
// startPrune.
class ThumbnailCache {
  public:
    using Result = ThumbnailLookups::Result;

    static constexpr std::size_t kMaxEntries = ThumbnailLookups::kMaxEntries;
    static constexpr int kMaxDownloads = ThumbnailLookups::kMaxDownloads;
    static constexpr std::int64_t kSizeLimit = 524288;
    static constexpr std::int64_t kMaxAgeSeconds = 2592000;
    static constexpr std::int64_t kMaxTotalBytes = 524288000;

    // The shared pending lookup of the version's key; it never fails. A download goes through
    // the gateway, which outlives it.
    static Result get(ServerGateway& gateway, const FileDBPtr& file);
    // The held lookup of the key in the gateway's session data, or none; starts nothing and
    // keeps the order of use.
    static std::optional<Result> peek(const ServerGateway& gateway, const FileDB& file);
    // Deletes cached files older than 30 days, then the oldest ones beyond 500 MiB, then
    // the folders left empty. Never fails.
    static void prune();
    // The same on a worker thread; the warnings are logged on the UI thread, and the future
    // ends there once all is done. Started by start-up, not awaited.
    static rest::Future<rest::Unit> startPrune();

    // ---- internals, reachable for tests ----
    struct _Outcome {
        std::optional<QString> file;
        bool retry = false;
        static _Outcome found(QString path) { return {std::move(path), false}; }
        static _Outcome noThumbnail() { return {std::nullopt, false}; }
        static _Outcome notYet() { return {std::nullopt, true}; }
    };
    // thumbnails/<file UUID>/<version>/<file name>; throws UnsafePathException when the
    // UUID is not in its dashed form, the name is no single safe component, or the path
    // would leave the cache folder.
    static QString _cachePathFor(const FileDB& file);
    static bool _isS3LinkExpired(const kaplet_client::FileRead& record);
    static rest::Future<_Outcome> _resolve(ServerGateway& gateway, FileDBPtr file);

    ThumbnailCache() = delete;
};

}  // namespace vardelo
