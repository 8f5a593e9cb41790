/*
 * Finds a local file for a dataset thumbnail and keeps the disk cache of downloaded ones within
 * age and size limits. get() first asks the session data's lookups for a held result; failing
 * that, it holds a new promise there and _resolve() tries the version's own copy, then the cached
 * file, then a download. An outcome with the retry flag drops the held entry so that a later get()
 * starts again; without the flag the answer stays held, even an empty one. Pruning works on the
 * file system alone, which lets prune() run it in place and startPrune() on a pool thread.
 */
#include "gateway/thumbnail_cache.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QThreadPool>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <filesystem>
#include <list>
#include <system_error>
#include <unordered_map>

#include "core/futures.h"
#include "gateway/server_gateway.h"
#include "models/dataset_db.h"
#include "models/dataset_services.h"
#include "models/session_data.h"
#include "platform/folders.h"
#include "session/api_client.h"
#include "ui_common/outside_text.h"
#include "utils/download_utils.h"
#include "utils/qt_text.h"
#include "utils/safe_paths.h"

namespace vardelo {

namespace kc = kaplet_client;
namespace fs = std::filesystem;

namespace {

QString datasetUuidOf(const FileDB& file) {
    // The link to the dataset is weak; once the dataset is gone the text is empty, which does no
    // harm because it only goes into log lines.
    if (auto dataset = file.dataset.lock()) return q(dataset->uuid);
    return QString();
}

// Length is the whole test and no hash is read, so a partly written file of another length counts
// as absent and the lookup moves on.
bool hasLength(const QString& path, std::int64_t size) {
    const QFileInfo info(path);
    return info.exists() && info.isFile() && info.size() == size;
}

QString systemErrorText(const std::error_code& error) {
    return QString::fromStdString(error.message());
}

QString pathText(const fs::path& path) {
    return QString::fromStdString(path.string());
}

// Runs while _resolve holds a download slot. Failures leave as exceptions, whereas a file that
// cannot be fetched yet comes back as notYet. The path is taken by value because the coroutine
// needs it after its waits.
rest::Future<ThumbnailCache::_Outcome> download(ServerGateway& gateway, FileDBPtr file,
                                                QString cachePath) {
    using Outcome = ThumbnailCache::_Outcome;
    // Needs remoteFile to be set, which _resolve tests before it asks for a slot. The copy can be
    // replaced by a fresher record without touching the original until that record is accepted.
    kc::FileRead record = *file->remoteFile;
    if (record.status() != kc::FileStatus::secured || ThumbnailCache::_isS3LinkExpired(record)) {
        const auto fresh = co_await gateway.getFileWithVersion(q(file->uuid), file->versionId);
        if (!fresh || fresh->status() != kc::FileStatus::secured) co_return Outcome::notYet();
        record = *fresh;
        // Stored on the file view too, so the next lookup starts from the new link instead of
        // asking the server again.
        file->remoteFile = record;
    }
    const auto link = record.s3Link();
    if (!link) co_return Outcome::notYet();
    const QString folder = QFileInfo(cachePath).absolutePath();
    if (!QDir().mkpath(folder))
        throw std::runtime_error(
            QStringLiteral("Cannot create the folder %1").arg(folder).toStdString());
    const std::shared_ptr<rest::HttpClient> client = gateway.session().plainHttpClient();
    if (!client) throw std::logic_error("No HTTP client for object storage");
    DownloadOptions options;
    options.root = getThumbnailCacheDir();
    options.logger = &datasetLog();
    options.maxBytes = ThumbnailCache::kSizeLimit;
    if (const auto md5 = record.md5Checksum()) options.recordMd5 = q(*md5);
    co_await downloadAndVerify(*client, q(*link), cachePath, file->size, q(file->name),
                               std::move(options));
    // The path is reported only if a file is really there after the download; otherwise the empty
    // answer is final and is not retried.
    if (QFileInfo::exists(cachePath)) co_return Outcome::found(cachePath);
    co_return Outcome::noThumbnail();
}

}  // namespace

QString ThumbnailCache::_cachePathFor(const FileDB& file) {
    requireUuidText(file.uuid, "The thumbnail's file UUID");
    // The remote record's name wins over the local one when both are known.
    const QString name = file.remoteFile ? q(file.remoteFile->filename()) : q(file.filename);
    // Hidden characters only go from the cached copy's name (fittedFileName drops them).
    if (!isSafeFileComponent(ui::withoutHiddenCharacters(name)))
        throw UnsafePathException(
            QStringLiteral("The thumbnail file name is not a single file name: %1").arg(name));
    const QString root = getThumbnailCacheDir();
    // Version 3 of a file ends up in <root>/<uuid>/3/<name>. With the version as a folder of its
    // own, a newer version never picks up an older version's file, even under the same name.
    const QString path = root + QLatin1Char('/') + q(file.uuid) + QLatin1Char('/') +
                         QString::number(file.versionId) + QLatin1Char('/') + fittedFileName(name);
    requireUnderRoot(path, root);
    return path;
}

bool ThumbnailCache::_isS3LinkExpired(const kc::FileRead& record) {
    const auto validity = record.s3Validity();
    // A link without a validity counts as expired, which makes download() fetch a fresh record.
    if (!validity) return true;
    // The validity is in seconds since the epoch, whole or fractional, and is compared in
    // milliseconds: 1700000000.5 becomes 1700000000500. Rounding avoids losing a millisecond to
    // the floating-point product.
    const std::int64_t ms =
        validity->isInteger()
            ? validity->asInteger() * 1000
            : static_cast<std::int64_t>(std::llround(validity->asReal() * 1000.0));
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    return ms < now;
}

// Everything that can throw sits inside the outer try, and a failure ends as a log line and
// noThumbnail. get() relies on this. Since that outcome has no retry flag, a failed download is
// not repeated while its entry is held.
rest::Future<ThumbnailCache::_Outcome> ThumbnailCache::_resolve(ServerGateway& gateway,
                                                                FileDBPtr file) {
    const QString fileName = q(file->name);
    const QString datasetUuid = datasetUuidOf(*file);
    std::exception_ptr failure;
    try {
        // The limit itself still passes: 524288 bytes are accepted, 524289 are not. Checked first,
        // so an oversized file costs neither disk access nor a slot.
        if (file->size > kSizeLimit) {
            datasetLog().i(QStringLiteral("Skipping thumbnail %1 of dataset %2: %3 bytes exceeds "
                                          "the %4 bytes thumbnail limit.")
                               .arg(fileName, datasetUuid)
                               .arg(file->size)
                               .arg(kSizeLimit));
            co_return _Outcome::noThumbnail();
        }
        if (file->localFile && file->localFile->localPath) {
            const QString local = q(*file->localFile->localPath);
            if (hasLength(local, file->size)) co_return _Outcome::found(local);
        }
        const QString cachePath = _cachePathFor(*file);
        if (hasLength(cachePath, file->size)) co_return _Outcome::found(cachePath);
        // Without a remote record there is nothing to download from, but one may arrive later,
        // hence notYet rather than noThumbnail.
        if (!file->remoteFile) co_return _Outcome::notYet();

        // The session data outlives the gateways over it.
        ThumbnailLookups& lookups = gateway.data().thumbnails;
        // Asked for only after both disk checks have missed, so thumbnails already on disk never
        // queue behind running downloads.
        co_await lookups.acquireSlot();
        std::optional<_Outcome> outcome;
        // The failure is parked so that releaseSlot() runs on both paths before it is rethrown. A
        // slot that was not given back would lower the number of parallel downloads for the rest
        // of the session.
        std::exception_ptr downloadFailure;
        try {
            outcome = co_await download(gateway, file, cachePath);
        } catch (...) {
            downloadFailure = std::current_exception();
        }
        lookups.releaseSlot();
        if (downloadFailure) std::rethrow_exception(downloadFailure);
        co_return *outcome;
    } catch (...) {
        failure = std::current_exception();
    }
    datasetLog().w(QStringLiteral("Could not load thumbnail %1 of dataset %2: %3")
                       .arg(fileName, datasetUuid, datasetFailureText(failure)));
    co_return _Outcome::noThumbnail();
}

ThumbnailCache::Result ThumbnailCache::get(ServerGateway& gateway, const FileDBPtr& file) {
    ThumbnailLookups& lookups = gateway.data().thumbnails;
    const std::string key = file->uuidAndVersionId();
    if (std::optional<Result> held = lookups.use(key)) return *held;
    rest::Promise<std::optional<QString>> promise;
    // Held before _resolve() starts, so a second get() for the same version during the download
    // shares this future, and the entry already exists should the lookup finish at once.
    const std::uint64_t id = lookups.hold(key, promise.future());
    _resolve(gateway, file).onFinished([&lookups, promise, key, id](const rest::Future<_Outcome>& done) {
        // _resolve never fails; a failure here would be a fault of its own handling.
        const _Outcome outcome = done.hasValue() ? done.value() : _Outcome::noThumbnail();
        // Forgotten before the promise is resolved: a waiter that reacts by calling get() again
        // then starts a new lookup instead of receiving this empty one.
        if (outcome.retry) lookups.forget(key, id);
        promise.resolve(outcome.file);
    });
    return promise.future();
}

std::optional<ThumbnailCache::Result> ThumbnailCache::peek(const ServerGateway& gateway,
                                                           const FileDB& file) {
    return gateway.data().thumbnails.peek(file.uuidAndVersionId());
}

namespace {

// The walk of prune over the cache folder. It only touches the file system, so it may run on
// any thread; what it would log comes back as lines.
QStringList pruneFolder(const fs::path& root) {
    QStringList warnings;
    try {
        std::error_code error;
        // A cache folder that does not exist yet is no fault and gives no warning.
        if (!fs::is_directory(root, error)) return warnings;
        const auto cutOff =
            std::chrono::system_clock::now() - std::chrono::seconds(ThumbnailCache::kMaxAgeSeconds);

        struct Kept {
            fs::path path;
            std::chrono::system_clock::time_point modified;
            std::uintmax_t size = 0;
        };
        std::vector<fs::path> folders;
        std::vector<Kept> kept;
        auto warn = [&warnings](const fs::path& path, const QString& reason) {
            warnings << QStringLiteral("Could not prune cached thumbnail %1: %2")
                            .arg(pathText(path), reason);
        };

        // Links are neither followed nor counted.
        // A failing listing step throws and ends pruning below.
        for (fs::recursive_directory_iterator it(root, fs::directory_options::none), end; it != end;
             ++it) {
            const fs::path path = it->path();
            const fs::file_status status = it->symlink_status(error);
            if (error) {
                warn(path, systemErrorText(error));
                error.clear();
                continue;
            }
            if (fs::is_directory(status)) {
                folders.push_back(path);
                continue;
            }
            if (!fs::is_regular_file(status)) continue;
            const auto written = fs::last_write_time(path, error);
            // The size is read only if the time was, because a successful second call would clear
            // the first error.
            const auto size = error ? 0 : fs::file_size(path, error);
            if (error) {
                warn(path, systemErrorText(error));
                error.clear();
                continue;
            }
            const auto modified = std::chrono::file_clock::to_sys(written);
            if (modified < cutOff) {
                // remove() returns false without an error when the file is already gone, so both
                // results are looked at.
                if (!fs::remove(path, error) || error)
                    warn(path, error ? systemErrorText(error) : QStringLiteral("not deleted"));
                error.clear();
            } else {
                kept.push_back(Kept{path, modified, size});
            }
        }

        // Newest first, so the size budget goes to the most recently written files.
        std::sort(kept.begin(), kept.end(),
                  [](const Kept& a, const Kept& b) { return a.modified > b.modified; });
        std::uintmax_t total = 0;
        bool over = false;
        for (const Kept& file : kept) {
            total += file.size;
            // Once over, it stays over: after files of 300000000 and 300000000 bytes, a third of
            // 1000 bytes is deleted as well, though it would fit beside the first. No older file
            // outlives a newer one that was dropped for space.
            if (!over && total > static_cast<std::uintmax_t>(ThumbnailCache::kMaxTotalBytes))
                over = true;
            if (!over) continue;
            if (!fs::remove(file.path, error) || error)
                warn(file.path, error ? systemErrorText(error) : QStringLiteral("not deleted"));
            error.clear();
        }

        // A folder's path is longer than its parent's, so this order removes children first and
        // lets the parents become empty in the same pass. The root is not in the list, as the
        // iterator only yields what lies below it.
        std::sort(folders.begin(), folders.end(), [](const fs::path& a, const fs::path& b) {
            return a.native().size() > b.native().size();
        });
        for (const fs::path& folder : folders) {
            if (!fs::is_directory(fs::symlink_status(folder, error)) || error) {
                error.clear();
                continue;
            }
            if (!fs::is_empty(folder, error) || error) {
                if (error)
                    warnings << QStringLiteral("Could not prune empty thumbnail dir %1: %2")
                                    .arg(pathText(folder), systemErrorText(error));
                error.clear();
                continue;
            }
            // This removes a single empty folder, never a tree: if a download puts a file there
            // after the check above, the call fails and the file stays.
            fs::remove(folder, error);
            if (error)
                warnings << QStringLiteral("Could not prune empty thumbnail dir %1: %2")
                                .arg(pathText(folder), systemErrorText(error));
            error.clear();
        }
    } catch (...) {
        warnings << QStringLiteral("Thumbnail cache pruning failed: %1")
                        .arg(datasetFailureText(std::current_exception()));
    }
    return warnings;
}

}  // namespace

void ThumbnailCache::prune() {
    for (const QString& line : pruneFolder(fs::path(getThumbnailCacheDir().toStdString())))
        datasetLog().w(line);
}

rest::Future<rest::Unit> ThumbnailCache::startPrune() {
    // Walking a large cache takes seconds: off the UI thread, so the first screen does not
    // wait for it. The warnings are logged back on the UI thread.
    rest::Promise<rest::Unit> promise;
    // Worked out on the calling thread, so the worker gets a finished path.
    const fs::path root(getThumbnailCacheDir().toStdString());
    QThreadPool::globalInstance()->start([promise, root] {
        QStringList warnings = pruneFolder(root);
        // Called from a pool thread, this queues the block on the application's thread. The
        // promise is resolved there after the last warning is logged, so continuations also run on
        // that thread.
        QMetaObject::invokeMethod(qApp, [promise, warnings = std::move(warnings)] {
            for (const QString& line : warnings) datasetLog().w(line);
            promise.resolve(rest::Unit{});
        });
    });
    return promise.future();
}

}  // namespace vardelo
