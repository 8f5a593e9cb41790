#pragma once

#include <QString>
#include <QStringList>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>

#include "logging/app_logger.h"
#include "rest/future.h"
#include "rest/headers.h"
#include "rest/http_client.h"

namespace vardelo {

struct DownloadOptions {
    // After every received chunk: bytes so far and the "content-length" total, or -1.
    std::function<void(qint64 received, qint64 total)> onReceiveProgress;
    // The folder the destination must lie in; empty: the per-user base folder.
    QString root;
    // Empty: the application logger.
    applog::AppLogger* logger = nullptr;
    // A bound of its own besides the recorded size (thumbnails), or none.
    std::optional<qint64> maxBytes;
    // The MD5 the file's server record gives (32 hex digits), or none. The storage's own
    // digest only proves that the bytes match what it holds; this proves they are the file's.
    std::optional<QString> recordMd5;
    // Stops the download when cancelled, once every caller sharing it has stopped it too; it
    // then fails with a request error of kind Cancel and leaves no ".part" file.
    std::optional<rest::CancelToken> cancel;
};

// How long a download may go without receiving a byte (headers included) before it fails
// with DownloadStalledException. Read by every download when it starts.
std::chrono::milliseconds downloadIdleTimeout();
void setDownloadIdleTimeout(std::chrono::milliseconds timeout);
inline constexpr std::chrono::milliseconds kDefaultDownloadIdleTimeout{60000};

// The least a download must bring in each window once the storage's answer began: a drip
// that keeps the idle wait alive still ends (a request error of kind TooSlow). Read by every
// download when it starts.
rest::RateFloor downloadRateFloor();
void setDownloadRateFloor(const rest::RateFloor& floor);
inline constexpr rest::RateFloor kDefaultDownloadRateFloor{4096, std::chrono::milliseconds(60000)};

// Ends the downloads running on worker threads, for the program's end: each is cancelled, its
// ".part" file removed and its thread ended, and its failure reaches its caller before this
// returns. On the UI thread, before the HTTP clients end; also run when the application goes.
void endDownloads();

// The bound of a download whose size is not known.
inline constexpr qint64 kUnknownSizeCap = 16ll * 1024 * 1024 * 1024;

// The digest an object-storage answer announces, as 32 lower-case hex digits: its
// "content-md5" decoded, else an "etag" without "-" (quotes removed, lower case), else none.
// A repeated digest header fails with S3DownloadException, a "content-md5" that is not
// Base64 with FormatException.
std::optional<QString> extractMd5(const rest::Headers& headers, const QString& fileName = {});

// Streams url into "<destinationPath>.part" while its MD5 is computed, verifies it against
// the announced digest (or, without one, the byte count against expectedSize) and only
// then renames it to destinationPath; with options.recordMd5 the content must match that too.
// Fails with S3DownloadException (a status other than 200 within 200-299, a size mismatch;
// DownloadTooLargeException, DownloadStalledException), ChecksumException, UnsafePathException (a
// destination outside the root), or the client's or the file system's error, with the
// link's query removed from its texts; on every failure the ".part" file is removed and
// the destination is untouched. An answer that grows past expectedSize (0 included; a
// negative size counts as unknown and is capped at kUnknownSizeCap) or options.maxBytes fails
// at once, before its first byte past the bound is written, so an endless body costs no more
// than that. A second
// call for a destination that is being downloaded shares the running transfer.
// Called on the UI thread, the reading, hashing and writing run on a thread of their own with
// a client of the same settings, and the progress and the result come back to the UI thread;
// a refused certificate is tried once more through the caller's client and its interceptors.
// The client must outlive the call.
rest::Future<rest::Unit> downloadAndVerify(rest::HttpClient& client, const QString& url,
                                           const QString& destinationPath, qint64 expectedSize,
                                           const QString& fileName, DownloadOptions options = {});

// Number of downloads running now (their destinations are taken).
int runningDownloadCount();

// Removes the ".part" files that an earlier run left under the roots when it ended mid-way:
// only those last written before `before`, so a download of this run is never touched.
// Links are removed, never followed. Returns how many were removed.
int removeLeftoverPartFiles(const QStringList& roots, std::filesystem::file_time_type before);

}  // namespace vardelo
