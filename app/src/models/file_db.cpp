/*
 * Builds a view of one file version from a server record, a local row or both, and brings that
 * version's content onto disk. Opening runs from getFileFromDisk through download and
 * _downloadFromS3 to fetchFromStorage, which does the transfer and, for this program's own rows,
 * has the row marked complete. The steps share localFile, remoteFile and pendingDownload, and each
 * may replace them, so later steps read the members again instead of keeping earlier copies. The
 * coroutines hold a shared pointer to their own view across suspensions, which works only for
 * views owned by a shared_ptr.
 */
#include "models/file_db.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <chrono>
#include <cmath>
#include <functional>
#include <stdexcept>

#include "core/futures.h"
#include "models/dataset_services.h"
#include "models/instants.h"
#include "platform/folders.h"
#include "ui_common/outside_text.h"
#include "utils/download_failure_text.h"
#include "utils/download_utils.h"
#include "utils/qt_text.h"
#include "utils/safe_paths.h"
#include "utils/transfer_exceptions.h"
#include "utils/transfer_support.h"

namespace vardelo {

namespace kc = kaplet_client;

namespace {

// Counts all tries, the first included. The log texts in fetchFromStorage spell out the 3
// themselves, so they have to change along with this value.
constexpr int kChecksumAttempts = 3;

QString optionalText(const std::optional<std::string>& text) {
    return text ? q(*text) : QStringLiteral("null");
}

QString instantText(fenlow::DateTime t) {
    return q(fenlow::dateTimeText(t));
}

// The instant at which a presigned link stops working: its validity in seconds since the
// epoch, times 1000, rounded to whole milliseconds.
fenlow::DateTime linkExpiry(const wire::Number& seconds) {
    using namespace std::chrono;
    // Whole seconds stay in integer arithmetic; only a fractional validity goes through floating
    // point. For example 2.0006 s becomes 2000.6, is rounded to 2001 ms and ends as 2001000
    // microseconds.
    const std::int64_t ms =
        seconds.isInteger() ? seconds.asInteger() * 1000
                            : static_cast<std::int64_t>(std::llround(seconds.asReal() * 1000.0));
    return fenlow::DateTime(duration_cast<microseconds>(milliseconds(ms)));
}

// The comparison is strict: a link whose validity equals the current microsecond still counts as
// usable.
bool linkExpired(const kc::FileRead& record) {
    // A record without a validity counts as expired, so a fresh record is asked for.
    const auto validity = record.s3Validity();
    if (!validity) return true;
    return linkExpiry(*validity) < std::chrono::time_point_cast<std::chrono::microseconds>(
                                       std::chrono::system_clock::now());
}

rest::Future<std::optional<fenlow::File>> readRow(std::string uuid, std::int64_t versionId) {
    return datasetServices()->localFileRow(std::move(uuid), versionId);
}

}  // namespace

// Leaves localFile empty: the view knows only the server's side until a merge or a download adds
// the row. Dates are converted to the local database's microsecond instants, so they can be
// compared directly with those of a row.
FileDBPtr FileDB::fromRemoteFile(const kc::FileRead& record,
                                 const std::shared_ptr<DatasetDB>& dataset) {
    auto view = std::make_shared<FileDB>();
    view->name = record.name();
    view->filename = record.filename();
    view->fileGenerator = record.fileGenerator();
    view->uuid = record.uuid();
    view->versionId = record.versionId();
    view->creator = record.creator();
    view->type = TypeDBConverter::parseFileTypeRemote(record.type());
    view->collected = toInstant(record.collected());
    view->created = toInstant(record.created());
    view->modified = toInstant(record.modified());
    view->size = record.size();
    view->remoteFile = record;
    view->dataset = dataset;
    // A record without a ranking reads as 0, the same as the field's default.
    view->ranking = record.ranking().value_or(0);
    return view;
}

// The mirror of fromRemoteFile: remoteFile stays empty, and the kind goes through the parser for
// local types, as the row has its own type enumeration.
FileDBPtr FileDB::fromLocalFile(const fenlow::File& row,
                                const std::shared_ptr<DatasetDB>& dataset) {
    auto view = std::make_shared<FileDB>();
    view->name = row.name;
    view->filename = row.filename;
    view->fileGenerator = row.fileGenerator;
    view->uuid = row.uuid;
    view->versionId = row.versionId;
    view->creator = row.creator;
    view->type = TypeDBConverter::parseFileTypeLocal(row.type);
    view->collected = row.collected;
    view->created = row.created;
    view->modified = row.modified;
    view->size = row.size;
    view->localFile = row;
    view->dataset = dataset;
    view->ranking = row.ranking;
    return view;
}

// Needs a ranking mark, a row later than the record and a mark later than the record. With the
// record at 100 and the row at 120, a mark at 110 wins and a mark at 90 does not, since the row's
// move to 120 then came from some other write. A mark without a time is taken to be as old as the
// row, here 120, and wins.
bool FileDB::rankingKeptOver(const FileDB& local, const FileDB& remote,
                             const KeptEdits::Times& marks) {
    const auto mark = marks.find(KeptEdits::kRanking);
    if (mark == marks.end() || !(local.modified > remote.modified)) return false;
    // A mark counts only for the write that made it, not for the row's later writes.
    return mark->second.value_or(local.modified) > remote.modified;
}

// With a mark at 110, a record at 110 or later settles it. With the record at 100, a row still at
// 105 does not yet hold the marked write, so an equal ranking proves nothing and the answer is
// false; once the row is at 110 or later, equal rankings settle it. Without a mark there is
// nothing to settle, hence false.
bool FileDB::rankingMarkDone(const FileDB& local, const FileDB& remote,
                             const KeptEdits::Times& marks) {
    const auto mark = marks.find(KeptEdits::kRanking);
    if (mark == marks.end()) return false;
    const fenlow::DateTime markedAt = mark->second.value_or(local.modified);
    if (!(markedAt > remote.modified)) return true;
    // Until the row holds the write, its ranking is the one before it.
    return !(local.modified < markedAt) && local.ranking == remote.ranking;
}

// Returns one of the two views passed in, changed in place, not a new one; callers should treat
// both arguments as used up. The winner keeps its own fields and receives the other side's record,
// so the result carries both.
FileDBPtr FileDB::mergeLocalRemoteFile(FileDBPtr local, FileDBPtr remote,
                                       const KeptEdits::Times& marks) {
    if (!local && !remote)
        throw std::invalid_argument("At least one of localFile or remoteFile must be provided.");
    if (!local) return remote;
    if (!remote) return local;
    if (local->localFile && local->localFile->synchronized && local->modified != remote->modified) {
        // A synchronised row holds the server's fields of when it was written: its time also
        // moves when only its download state or path is written, which makes them no newer.
        // Only a ranking changed here, whose mark is newer than the record, is the row's.
        remote->localFile = local->localFile;
        // The time is taken together with the ranking, so the merged view does not show the row's
        // ranking under the server's older time. The other fields stay the server's.
        if (rankingKeptOver(*local, *remote, marks)) {
            remote->ranking = local->ranking;
            remote->modified = local->modified;
        }
        return remote;
    }
    // Reached by rows that are not synchronised, and by synchronised ones with equal times. Here
    // the later time decides for all fields at once; on a tie the local view is returned below.
    if (remote->modified > local->modified) {
        remote->localFile = local->localFile;
        return remote;
    }
    local->remoteFile = remote->remoteFile;
    return local;
}

// Cache files of type HDF5_CACHE are left out even when they are complete and unsynchronised. A
// server record alone does not end the kept state: it must have reached the status secured.
bool FileDB::isKeptLocally() const {
    if (!localFile || localFile->synchronized) return false;
    if (localFile->type == fenlow::LocalFileType::HDF5_CACHE) return false;
    if (localFile->status != fenlow::LocalFileStatus::complete) return false;
    return !remoteFile || remoteFile->status() != kc::FileStatus::secured;
}

QString FileDB::toString() const {
    // The first arg call fills %1 to %9, which leaves %10 and %11 for the second.
    return QStringLiteral(
               "FileDB(name: %1, filename: %2, fileGenerator: %3, uuid: %4, versionId: %5, "
               "creator: %6, type: %7, "
               "collected: %8, created: %9, modified: %10, size: %11)")
        .arg(q(name), q(filename), optionalText(fileGenerator), q(uuid), QString::number(versionId),
             q(creator), vardelo::toString(type), instantText(collected), instantText(created))
        .arg(instantText(modified), QString::number(size));
}

// ---- the local file ----

FileNotOnThisComputer::FileNotOnThisComputer(const QString& path)
    : std::runtime_error(
          (download_failure_texts::kNotOnThisComputer + path).toStdString()),
      path_(path) {}

// The text was stored as UTF-8 by toStdString in the constructor, so reading it back the same way
// keeps non-ASCII paths intact.
QString FileNotOnThisComputer::message() const {
    return QString::fromStdString(what());
}

rest::Future<std::optional<QString>> FileDB::getFileFromDisk(ProgressFn onReceiveProgress,
                                                             std::optional<rest::CancelToken> stop) {
    // Keeps the view alive while the download runs.
    const auto self = weak_from_this().lock();
    // A second caller waits first and then runs the checks below against the state the finished
    // download left, so it normally finds the file instead of fetching it again. If the awaited
    // download failed, its exception reaches this caller too.
    if (pendingDownload) co_await *pendingDownload;

    // A version not secured on the server may have been kept here since this view was made
    // (its upload failed or was cut short): that copy, not synchronised, is what there is to
    // open.
    const bool completeHere = localFile && localFile->localPath &&
                              localFile->status == fenlow::LocalFileStatus::complete;
    // The database is asked only when the view has no complete copy and the server has none to
    // offer. The row replaces localFile only if it passes every test; otherwise the view stays as
    // it was and the download path below decides.
    if (!completeHere && remoteFile && remoteFile->status() != kc::FileStatus::secured) {
        std::optional<fenlow::File> row = co_await datasetServices()->localFileRow(uuid, versionId);
        if (row && row->localPath && !row->synchronized &&
            row->status == fenlow::LocalFileStatus::complete)
            localFile = std::move(row);
    }

    // A row another program wrote may name a file in its own folder (done, or still being
    // written): it is read where it lies, and never downloaded to, moved or deleted there.
    if (localFile && localFile->localPath) {
        const QString path = q(*localFile->localPath);
        // This branch always ends in a return or a throw, so the code after it deals only with
        // paths inside the data folder or with views that have no path. No length is compared for
        // a foreign file.
        if (!isUnderRoot(path, getDataDir())) {
            if (localFile->status != fenlow::LocalFileStatus::unavailable &&
                isReadableRegularFile(path))
                co_return path;
            datasetLog().w(QStringLiteral("The file of another program is not there: ") + path);
            // The server's version, when it has one, is fetched into this program's own
            // folder for viewing; the other program's row stays as it is.
            if (auto own = co_await ownCopyOfServerVersion(std::move(onReceiveProgress), stop))
                co_return *own;
            // An exception, not an empty result, as the path tells the user which file is absent.
            // It is reached when the dataset view is gone, the server has no such version or its
            // link could not be renewed.
            throw FileNotOnThisComputer(path);
        }
    }

    if (localFile && localFile->localPath &&
        (localFile->status == fenlow::LocalFileStatus::complete ||
         localFile->status == fenlow::LocalFileStatus::writing)) {
        const QString path = q(*localFile->localPath);
        const QFileInfo info(path);
        if (info.exists() && info.isFile()) {
            // Without a server record there is nothing to fetch instead, so the file is returned
            // whatever its length.
            if (!remoteFile) co_return path;
            // A measurement may still be writing it.
            if (localFile->status == fenlow::LocalFileStatus::writing) co_return path;
            // Only the length is compared here; the checksum is verified during a download. With a
            // size of 4096, a file of 4000 bytes is removed below and fetched again.
            if (info.size() == size) co_return path;
            // The row comes from the shared database: nothing outside the data folder is deleted.
            requireUnderRoot(path, getDataDir());
            datasetLog().w(
                QStringLiteral(
                    "File %1 already present on disk, but with wrong length -- removing file.")
                    .arg(q(filename)));
            QFile stale(path);
            // Stops before the download when the old file cannot be removed, so no transfer starts
            // while the wrong content still occupies the path.
            if (!stale.remove())
                throw std::runtime_error(QStringLiteral("Cannot remove %1: %2")
                                             .arg(path, stale.errorString())
                                             .toStdString());
        }
    }

    const DownloadOutcome outcome =
        co_await awaitAsPending(download(std::move(onReceiveProgress), std::move(stop)));
    // Nothing was fetched: a file at the path is not a verified copy.
    if (outcome == DownloadOutcome::notAvailable) co_return std::nullopt;
    // The path is read from the row again: download may have just added the row, and
    // _downloadFromS3 may have shortened or cleaned the file name.
    if (localFile && localFile->localPath && QFileInfo(q(*localFile->localPath)).isFile())
        co_return q(*localFile->localPath);
    co_return std::nullopt;
}

// Takes a download already started and publishes it in pendingDownload until it ends. The
// exception is held back so that the member is cleared on both outcomes; otherwise later callers
// would keep waiting on a failed download and get its old error.
rest::Future<DownloadOutcome> FileDB::awaitAsPending(rest::Future<DownloadOutcome> running) {
    const auto self = weak_from_this().lock();
    pendingDownload = running;
    DownloadOutcome outcome = DownloadOutcome::notAvailable;
    std::exception_ptr failure;
    try {
        outcome = co_await running;
    } catch (...) {
        failure = std::current_exception();
    }
    pendingDownload.reset();
    if (failure) std::rethrow_exception(failure);
    co_return outcome;
}

rest::Future<DownloadOutcome> FileDB::download(ProgressFn onReceiveProgress,
                                              std::optional<rest::CancelToken> stop) {
    const auto self = weak_from_this().lock();
    // A row is added only when there is a server record to make it from. With neither,
    // _downloadFromS3 reports what is missing and throws.
    if (!localFile && remoteFile) {
        const std::shared_ptr<DatasetDB> owner = dataset.lock();
        // The insert needs the dataset view, which this view holds only weakly, so it may have
        // been destroyed in the meantime.
        if (!owner) throw std::logic_error("The file view " + filename + " has no dataset");
        co_await datasetServices()->insertLocalFileFromRemoteFile(*owner, *remoteFile);
        // Read back from the database, since the download needs the path stored in the row. If no
        // row comes back, localFile stays empty and _downloadFromS3 throws.
        localFile = co_await readRow(remoteFile->uuid(), remoteFile->versionId());
        if (localFile)
            datasetConsole(QStringLiteral("adding file to localDB: ") + q(localFile->name));
    }
    const rest::Future<DownloadOutcome> running =
        _downloadFromS3(std::move(onReceiveProgress), std::move(stop));
    // Published here as well, because download can be called directly and getFileFromDisk must
    // still find the running transfer.
    pendingDownload = running;
    std::exception_ptr failure;
    DownloadOutcome outcome = DownloadOutcome::notAvailable;
    try {
        outcome = co_await running;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        pendingDownload.reset();
        std::rethrow_exception(failure);
    }
    co_return outcome;
}

rest::Future<DownloadOutcome> FileDB::_downloadFromS3(ProgressFn onReceiveProgress,
                                                     std::optional<rest::CancelToken> stop) {
    const auto self = weak_from_this().lock();
    const std::shared_ptr<DatasetServices> services = datasetServices();
    applog::AppLogger& log = services->log();
    const QString name = q(filename);
    log.i(QStringLiteral("Starting download for file: ") + name);

    const bool hasRemote = remoteFile.has_value();
    const bool hasLocal = localFile.has_value();
    const bool hasPath = hasLocal && localFile->localPath.has_value();
    // Each of the three is required: the record gives the link, the row is what gets marked
    // complete, and its path is the destination. The message names each one's state, for example
    // "remoteFile: true, localFile: true, localPath: false".
    if (!hasRemote || !hasLocal || !hasPath) {
        const std::function<QString(bool)> flag = [](bool present) {
            return present ? QStringLiteral("true") : QStringLiteral("false");
        };
        const QString message = QStringLiteral(
                                    "Error downloading file: %1 - Missing required data: "
                                    "remoteFile: %2, localFile: %3, localPath: %4")
                                    .arg(name, flag(hasRemote), flag(hasLocal), flag(hasPath));
        log.e(message);
        throw std::runtime_error(message.toStdString());
    }
    QString path = q(*localFile->localPath);
    const QString dataDir = getDataDir();
    // The row comes from the shared database: only paths inside the data folder are written.
    if (!isUnderRoot(path, dataDir)) {
        const UnsafePathException unsafe(
            QStringLiteral("Path %1 lies outside %2").arg(path, dataDir));
        log.e(QStringLiteral("Error during file download: ") + unsafe.message());
        throw unsafe;
    }
    // A row stored before long names were cut, or before hidden characters, controls or
    // names another platform refuses were taken from them, names a file that is not written:
    // it gets the name the same record is given now, so the copy is found again later.
    {
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        const QString last = path.mid(slash + 1);
        // The limit counts UTF-8 bytes, not characters: a name of 100 "é" takes 200 bytes. Only
        // the last component is refitted; the folders before it stay as stored.
        if (last.toUtf8().size() > kMaxComponentBytes || !isSafeFileComponent(last)) {
            path = path.left(slash + 1) + fittedFileName(last);
            fenlow::FilesCompanion values{.localPath = fenlow::OptText(path.toStdString())};
            // The database is updated before the transfer and the view's copy right after it, so
            // both name the file that is about to be written.
            co_await services->updateLocalFileRow(values, uuid, versionId);
            localFile->localPath = path.toStdString();
        }
    }
    co_return co_await fetchFromStorage(path, std::move(onReceiveProgress), true, std::move(stop));
}

// Serves two callers: _downloadFromS3 writes to the row's path and marks it complete,
// ownCopyOfServerVersion writes to a path of its own and leaves the row alone. The result
// notAvailable stands only for a link that could not be refreshed; the other failures are thrown.
rest::Future<DownloadOutcome> FileDB::fetchFromStorage(QString path, ProgressFn onReceiveProgress,
                                                       bool markRowComplete,
                                                       std::optional<rest::CancelToken> stop) {
    const auto self = weak_from_this().lock();
    const std::shared_ptr<DatasetServices> services = datasetServices();
    applog::AppLogger& log = services->log();
    const QString name = q(filename);
    const QString dataDir = getDataDir();
    if (!remoteFile) throw std::logic_error("The file view " + filename + " has no server record");
    if (remoteFile->status() != kc::FileStatus::secured) {
        log.i(QStringLiteral("File status is not secured, getting updated status from remote API"));
        std::exception_ptr failure;
        try {
            const auto fresh = co_await services->fileWithVersion(q(uuid), versionId);
            if (!fresh)
                throw std::runtime_error(
                    QStringLiteral("The server has no record of file %1 version %2")
                        .arg(name)
                        .arg(versionId)
                        .toStdString());
            // Stored before the status is tested, so the view keeps the newer record even when the
            // download is refused.
            remoteFile = *fresh;
            if (remoteFile->status() != kc::FileStatus::secured)
                throw RemoteFileStatusException(
                    QStringLiteral("Remote file status is not secured. Try again download later"));
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            log.e(QStringLiteral("Failed to get updated file status: ") +
                  transfer::failureText(failure));
            std::rethrow_exception(failure);
        }
    }

    // Comes after the status check because that step may already have brought a record with a
    // fresh link, which saves a second request.
    if (linkExpired(*remoteFile)) {
        log.i(QStringLiteral("S3 link expired, requesting a new one"));
        std::optional<kc::FileRead> fresh;
        std::exception_ptr failure;
        try {
            fresh = co_await services->fileWithVersion(q(uuid), versionId);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            log.e(QStringLiteral("Failed to refresh S3 link: ") + transfer::failureText(failure));
            // Unlike a failed status request, a failed link refresh is logged and reported as a
            // result, which getFileFromDisk turns into an empty path.
            co_return DownloadOutcome::notAvailable;
        }
        if (!fresh) {
            log.e(QStringLiteral("Could not refresh S3 link"));
            co_return DownloadOutcome::notAvailable;
        }
        remoteFile = *fresh;
        // Thrown, not reported as notAvailable, since the request itself succeeded and it is the
        // record that cannot be used.
        if (!remoteFile->s3Validity())
            throw S3DownloadException(
                name,
                QStringLiteral("The server record of file %1 has no link validity").arg(name));
    }

    std::exception_ptr failure;
    try {
        if (!QDir().mkpath(QFileInfo(path).absolutePath()))
            throw std::runtime_error(QStringLiteral("Cannot create the folder of %1")
                                         .arg(QFileInfo(path).absolutePath())
                                         .toStdString());
        QElapsedTimer stopwatch;
        stopwatch.start();
        const std::shared_ptr<rest::HttpClient> client = services->objectStoreClient();
        if (!client) throw std::logic_error("No HTTP client for object storage");
        // Has no end condition: it is left by the break after a verified download or by an
        // exception. Only a checksum mismatch is retried, so attempts 1 and 2 log a warning and
        // attempt 3 rethrows; a network error or a cancellation ends the loop at once.
        for (int attempt = 1;; ++attempt) {
            try {
                const auto link = remoteFile->s3Link();
                if (!link)
                    throw S3DownloadException(name,
                                              QStringLiteral("No download link for file: ") + name);
                // Built anew for each attempt, as the previous options were moved into the call.
                DownloadOptions options;
                options.root = dataDir;
                options.logger = &log;
                options.cancel = stop;
                if (const auto md5 = remoteFile->md5Checksum()) options.recordMd5 = q(*md5);
                if (onReceiveProgress) {
                    options.onReceiveProgress = [onReceiveProgress](qint64 received, qint64 total) {
                        // Reports with a total of -1 are dropped, so the caller's callback never
                        // has to handle that value.
                        if (total != -1) onReceiveProgress(received, total);
                    };
                }
                co_await downloadAndVerify(*client, q(*link), path, size, name, std::move(options));
                break;
            } catch (const ChecksumException&) {
                if (attempt >= kChecksumAttempts) {
                    log.e(QStringLiteral(
                        "Checksum verification failed after 3 attempts, giving up."));
                    throw;
                }
                log.w(QStringLiteral(
                          "Checksum verification failed (attempt %1/3), retrying download.")
                          .arg(attempt));
            }
        }
        // Runs only after verification, so a row is not marked complete for content that failed
        // it. A failure here counts as a failure of the whole download, although the file is
        // already on disk.
        if (markRowComplete) co_await _setFileStatusComplete();
        log.i(
            QStringLiteral("Download of %1 completed in %2 ms").arg(name).arg(stopwatch.elapsed()));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        log.e(QStringLiteral("Error during file download: ") + transfer::failureText(failure));
        std::rethrow_exception(failure);
    }
    co_return DownloadOutcome::downloaded;
}

rest::Future<rest::Unit> FileDB::_setFileStatusComplete() {
    const auto self = weak_from_this().lock();
    std::exception_ptr failure;
    try {
        co_await datasetServices()->markLocalFileComplete(uuid, versionId);
        // Reads the row back so the view shows the stored state, which the next getFileFromDisk
        // relies on. If the row is no longer found, the previous localFile is kept.
        if (auto row = co_await readRow(uuid, versionId)) localFile = std::move(row);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        datasetLog().e(QStringLiteral("Failed to update file status to complete: ") +
                       transfer::failureText(failure));
        std::rethrow_exception(failure);
    }
    co_return rest::Unit{};
}

}  // namespace vardelo
