#include "utils/download_utils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/folders.h"
#include "utils/file_db_type.h"
#include "utils/md5_digest.h"
#include "utils/safe_paths.h"
#include "utils/transfer_exceptions.h"
#include "utils/transfer_support.h"

namespace vardelo {

namespace {

using ProgressFn = std::function<void(qint64, qint64)>;

// Bytes the network layer keeps ahead of the chunk handler. Without a limit Qt gathers a
// fast answer in memory and hands it over in a few huge pieces.
// Bytes waiting for the hasher before the receiving side waits for it. MD5 is the slowest
// step of a fast transfer, so this stays full; it bridges short stalls of the receiving side.
constexpr qint64 kHashQueueBytes = qint64(16) << 20;
// MD5 over the chunks in the order given, computed on a thread of its own so that hashing
// overlaps receiving and writing. The chunks are shared, not copied.
class ChunkHasher {
  public:
    ChunkHasher() : thread_([this] { work(); }) {}
    ~ChunkHasher() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        ready_.notify_all();
        if (thread_.joinable()) thread_.join();
    }
    ChunkHasher(const ChunkHasher&) = delete;
    ChunkHasher& operator=(const ChunkHasher&) = delete;

    void add(const QByteArray& chunk) {
        std::unique_lock lock(mutex_);
        space_.wait(lock, [&] { return queued_ < kHashQueueBytes; });
        queue_.push_back(chunk);
        queued_ += chunk.size();
        ready_.notify_one();
    }
    // The digest of everything added; no add afterwards.
    QByteArray result() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        ready_.notify_all();
        if (thread_.joinable()) thread_.join();
        // After the join: the worker fed it last.
        return md5_.result();
    }

  private:
    void work() {
        for (;;) {
            QByteArray chunk;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [&] { return closed_ || !queue_.empty(); });
                if (queue_.empty()) return;
                chunk = std::move(queue_.front());
                queue_.pop_front();
            }
            md5_.add(chunk.constData(), chunk.size());
            {
                std::lock_guard lock(mutex_);
                queued_ -= chunk.size();
            }
            space_.notify_one();
        }
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable space_;
    std::deque<QByteArray> queue_;
    qint64 queued_ = 0;
    bool closed_ = false;
    Md5Digest md5_;
    std::thread thread_;
};

struct Download {
    QString destination;
    QString part;
    QString root;
    QString fileName;
    qint64 expectedSize = 0;
    std::optional<qint64> maxBytes;
    applog::AppLogger* log = nullptr;
    std::vector<ProgressFn> progress;

    int status = 0;
    std::unique_ptr<QFile> file;
    std::unique_ptr<ChunkHasher> md5 = std::make_unique<ChunkHasher>();
    qint64 received = 0;
    std::exception_ptr failure;  // raised inside the chunk handler
    rest::Future<rest::Unit> future;
};

std::map<QString, std::shared_ptr<Download>>& running() {
    static std::map<QString, std::shared_ptr<Download>> downloads;
    return downloads;
}

// Opens the ".part" file from empty. A leftover (or a link planted in its place) is removed
// first and the new file is created exclusively, so nothing outside the folder is written.
void openPart(Download& d) {
    QFile::remove(d.part);
    d.file = std::make_unique<QFile>(d.part);
    if (!d.file->open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        const QString reason = d.file->errorString();
        d.file.reset();
        throw std::runtime_error(
            QStringLiteral("Cannot write %1: %2").arg(d.part, reason).toStdString());
    }
}

// The most bytes the answer may bring: the recorded size (0 included), a download's own
// bound when that is smaller, and for an unknown size (below 0) that bound or a fixed cap.
qint64 byteBound(const Download& d) {
    qint64 bound = d.expectedSize >= 0 ? d.expectedSize : kUnknownSizeCap;
    if (d.maxBytes && *d.maxBytes < bound) bound = *d.maxBytes;
    return bound;
}

void onChunk(Download& d, const QByteArray& chunk) {
    if (!d.file && d.status != 200) {
        d.failure =
            std::make_exception_ptr(S3DownloadException(d.fileName, std::nullopt, d.status));
        throw std::runtime_error("refused status");
    }
    // Checked before anything is written: an endless body for an empty record leaves no file.
    const qint64 total = d.received + chunk.size();
    if (total > byteBound(d)) {
        d.failure = std::make_exception_ptr(S3DownloadException(
            d.fileName,
            QStringLiteral("The download is larger than the expected %1 bytes for file: %2")
                .arg(byteBound(d))
                .arg(d.fileName)));
        throw std::runtime_error("too large");
    }
    if (!d.file) {
        try {
            openPart(d);
        } catch (...) {
            d.failure = std::current_exception();
            throw;
        }
    }
    if (d.file->write(chunk) != chunk.size()) {
        d.failure =
            std::make_exception_ptr(std::runtime_error(QStringLiteral("Writing %1 failed: %2")
                                                           .arg(d.part, d.file->errorString())
                                                           .toStdString()));
        throw std::runtime_error("write failed");
    }
    d.md5->add(chunk);
    d.received += chunk.size();
}

void closePart(Download& d) {
    if (!d.file) return;
    const bool flushed = d.file->flush();
    const QString reason = d.file->errorString();
    d.file->close();
    d.file.reset();
    if (!flushed)
        throw std::runtime_error(
            QStringLiteral("Writing %1 failed: %2").arg(d.part, reason).toStdString());
}

void removePart(Download& d) {
    if (d.file) {
        d.file->close();
        d.file.reset();
    }
    if (!QFileInfo(d.part).isSymLink() && !QFileInfo::exists(d.part)) return;
    QFile part(d.part);
    if (!part.remove()) {
        transfer::loggerOr(d.log).w(
            QStringLiteral("Failed to delete temporary download file %1: %2")
                .arg(d.part, part.errorString()));
    }
}

// Steps 8 to 10: close, verify, rename.
void finish(Download& d, const rest::Response& response) {
    if (response.statusCode != 200)
        throw S3DownloadException(d.fileName, std::nullopt, response.statusCode);
    if (!d.file) openPart(d);  // an empty body
    closePart(d);
    const std::optional<QString> expected = extractMd5(response.headers, d.fileName);
    const QString computed = QString::fromLatin1(d.md5->result().toHex());
    if (expected) {
        if (computed != *expected) throw ChecksumException(computed, *expected, d.fileName);
        transfer::loggerOr(d.log).i(
            QStringLiteral("MD5 checksum verified for downloaded file: %1.").arg(d.fileName));
    } else if (d.received != d.expectedSize) {
        throw S3DownloadException(
            d.fileName,
            QStringLiteral(
                "Downloaded size (%1 bytes) does not match expected size (%2 bytes) for file: %3")
                .arg(d.received)
                .arg(d.expectedSize)
                .arg(d.fileName));
    }
    requireUnderRoot(d.destination, d.root);
    std::filesystem::rename(d.part.toStdString(), d.destination.toStdString());
}

std::optional<QString> singleHeader(const rest::Headers& headers, const QString& name,
                                    const QString& fileName) {
    const QStringList values = headers.values(name);
    if (values.isEmpty()) return std::nullopt;
    // Qt joins a repeated field into one value with ", ".
    if (values.size() > 1 || values.first().contains(QLatin1Char(','))) {
        throw S3DownloadException(
            fileName, QStringLiteral("The answer carries more than one %1 header for file: %2")
                          .arg(name, fileName));
    }
    return values.first().trimmed();
}

}  // namespace

std::optional<QString> extractMd5(const rest::Headers& headers, const QString& fileName) {
    std::optional<QString> candidate;
    if (auto etag = singleHeader(headers, QStringLiteral("etag"), fileName)) {
        etag->remove(QLatin1Char('"'));
        if (!etag->contains(QLatin1Char('-'))) candidate = etag->toLower();
    }
    if (auto contentMd5 = singleHeader(headers, QStringLiteral("content-md5"), fileName)) {
        const auto decoded = QByteArray::fromBase64Encoding(
            contentMd5->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            throw FormatException("Invalid Content-MD5 header: " + contentMd5->toStdString());
        return QString::fromLatin1(decoded.decoded.toHex());
    }
    return candidate;
}

int runningDownloadCount() {
    return static_cast<int>(running().size());
}

rest::Future<rest::Unit> downloadAndVerify(rest::HttpClient& client, const QString& url,
                                           const QString& destinationPath, qint64 expectedSize,
                                           const QString& fileName, DownloadOptions options) {
    QString key;
    QString root;
    try {
        root = options.root.isEmpty() ? processFolders().basePath() : options.root;
        if (!isSafeFileComponent(QFileInfo(destinationPath).fileName())) {
            throw UnsafePathException(QStringLiteral("Not a safe file name: ") + destinationPath);
        }
        requireUnderRoot(destinationPath, root);
        key = QDir::cleanPath(QFileInfo(destinationPath).absoluteFilePath());
    } catch (...) {
        return rest::Future<rest::Unit>::failed(std::current_exception());
    }

    if (auto it = running().find(key); it != running().end()) {
        if (options.onReceiveProgress)
            it->second->progress.push_back(std::move(options.onReceiveProgress));
        return it->second->future;
    }

    auto d = std::make_shared<Download>();
    d->destination = destinationPath;
    d->part = partFilePath(destinationPath);
    d->root = root;
    d->fileName = fileName;
    d->expectedSize = expectedSize;
    d->log = options.logger;
    d->maxBytes = options.maxBytes;
    if (options.onReceiveProgress) d->progress.push_back(std::move(options.onReceiveProgress));

    rest::RequestOptions request = client.prepare(QStringLiteral("GET"), url);
    request.responseType = rest::ResponseType::Stream;
    // The client's own check decides what is an error; the status is kept so that no
    // byte of a refused answer is written.
    const rest::StatusValidator accepts = request.validateStatus;
    request.validateStatus = [d, accepts](int status) {
        d->status = status;
        return accepts ? accepts(status) : status >= 200 && status < 300;
    };
    request.onChunk = [d](const QByteArray& chunk) { onChunk(*d, chunk); };
    request.onReceiveProgress = [d](qint64 received, qint64 total) {
        const auto callbacks = d->progress;
        for (const auto& callback : callbacks) callback(received, total);
    };

    rest::Promise<rest::Unit> promise;
    d->future = promise.future();
    running()[key] = d;
    rest::Future<rest::Response> fetched = client.fetch(std::move(request));
    fetched.onFinished([d, promise, key](const rest::Future<rest::Response>& done) {
        std::exception_ptr failure;
        if (done.hasError()) {
            failure = d->failure ? d->failure : transfer::redactedFailure(done.error());
        } else {
            try {
                finish(*d, done.value());
            } catch (...) {
                failure = std::current_exception();
            }
        }
        if (failure) removePart(*d);
        running().erase(key);
        if (failure)
            promise.reject(failure);
        else
            promise.resolve(rest::Unit{});
    });
    return d->future;
}

}  // namespace vardelo

namespace vardelo {

int removeLeftoverPartFiles(const QStringList& roots, std::filesystem::file_time_type before) {
    namespace fs = std::filesystem;
    int removed = 0;
    for (const QString& root : roots) {
        std::error_code ec;
        fs::recursive_directory_iterator it(root.toStdString(),
                                            fs::directory_options::skip_permission_denied, ec);
        for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            const fs::path& path = it->path();
            if (path.extension() != ".part") continue;
            std::error_code statError;
            const auto status = it->symlink_status(statError);
            if (statError || !(fs::is_regular_file(status) || fs::is_symlink(status))) continue;
            const auto written = fs::last_write_time(path, statError);
            if (fs::is_regular_file(status) && (statError || written >= before)) continue;
            if (fs::remove(path, statError)) ++removed;
        }
    }
    return removed;
}

}  // namespace vardelo
