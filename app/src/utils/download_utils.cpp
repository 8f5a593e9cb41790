#include "utils/download_utils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <atomic>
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
#include "rest/request_error.h"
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
    std::optional<QString> recordMd5;
    applog::AppLogger* log = nullptr;
    std::vector<ProgressFn> progress;  // the caller's thread only
    // Log lines of the transfer, written out on the caller's thread when it ends.
    std::vector<std::pair<applog::Level, QString>> notes;
    // The latest figures, handed to the caller's thread one post at a time.
    std::atomic<qint64> shownReceived{0};
    std::atomic<qint64> shownTotal{-1};
    std::atomic<bool> progressPosted{false};
    bool triedOnCaller = false;

    int status = 0;
    std::unique_ptr<QFile> file;
    std::unique_ptr<ChunkHasher> md5 = std::make_unique<ChunkHasher>();
    qint64 received = 0;
    std::exception_ptr failure;  // raised inside the chunk handler
    rest::Future<rest::Unit> future;
    // The callers sharing the transfer, and how many of them have stopped it: the last one
    // to stop ends it (the caller's thread only).
    int holders = 0;
    int stopped = 0;
    std::function<void()> stop;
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
        d.failure = std::make_exception_ptr(DownloadTooLargeException(d.fileName, byteBound(d)));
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
        d.notes.emplace_back(applog::Level::warning,
                             QStringLiteral("Failed to delete temporary download file %1: %2")
                                 .arg(d.part, part.errorString()));
    }
}

// The record's digest in lower case; none when absent or not 32 hex digits (logged).
std::optional<QString> recordDigest(Download& d) {
    if (!d.recordMd5 || d.recordMd5->trimmed().isEmpty()) return std::nullopt;
    const QString text = d.recordMd5->trimmed().toLower();
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{32}$"));
    if (!hex.match(text).hasMatch()) {
        d.notes.emplace_back(
            applog::Level::warning,
            QStringLiteral("The server record of %1 gives no usable MD5 checksum: %2")
                .arg(d.fileName, text.left(64)));
        return std::nullopt;
    }
    return text;
}

std::atomic<qint64>& idleTimeoutMs() {
    static std::atomic<qint64> timeout{kDefaultDownloadIdleTimeout.count()};
    return timeout;
}

std::mutex& rateFloorMutex() {
    static std::mutex mutex;
    return mutex;
}
rest::RateFloor& rateFloorNow() {
    static rest::RateFloor floor = kDefaultDownloadRateFloor;
    return floor;
}

// The end of a received answer: close, verify, rename.
void finish(Download& d, const rest::Response& response) {
    if (response.statusCode != 200)
        throw S3DownloadException(d.fileName, std::nullopt, response.statusCode);
    if (!d.file) openPart(d);  // an empty body
    closePart(d);
    const std::optional<QString> expected = extractMd5(response.headers, d.fileName);
    const QString computed = QString::fromLatin1(d.md5->result().toHex());
    if (expected) {
        if (computed != *expected) throw ChecksumException(computed, *expected, d.fileName);
    }
    // Other bytes stored under the file's name match their own announced digest; only the
    // record says what the file's content is.
    const std::optional<QString> recorded = recordDigest(d);
    if (recorded && computed != *recorded)
        throw ChecksumException(computed, *recorded, d.fileName);
    if (expected || recorded) {
        d.notes.emplace_back(
            applog::Level::info,
            QStringLiteral("MD5 checksum verified for downloaded file: %1.").arg(d.fileName));
    } else if (d.received != d.expectedSize) {
        throw DownloadSizeMismatchException(d.fileName, d.received, d.expectedSize);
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

namespace {

// One call of downloadAndVerify: the transfer and where its result goes.
struct Job {
    std::shared_ptr<Download> d;
    rest::Promise<rest::Unit> promise;
    QString key;
    rest::HttpClient* client = nullptr;  // the caller's, which outlives the call
    QString url;
    // Of a transfer on a worker thread: what ends it early, that thread and its object
    // (none once the worker let it go, under the mutex), and its outcome, kept for the end.
    rest::CancelToken cancel;
    QPointer<QThread> thread;
    std::mutex contextMutex;
    QObject* context = nullptr;
    std::exception_ptr outcome;
    bool handedOver = false;  // the caller's thread only
};

// The transfers on worker threads whose result has not been handed over (the UI thread only).
std::vector<std::shared_ptr<Job>>& workerJobs() {
    static std::vector<std::shared_ptr<Job>> jobs;
    return jobs;
}

void deliver(const std::shared_ptr<Job>& job, std::exception_ptr failure);

// On the caller's thread, once: the worker's outcome, from its post or from endDownloads.
void handOver(const std::shared_ptr<Job>& job) {
    if (job->handedOver) return;
    job->handedOver = true;
    std::erase(workerJobs(), job);
    deliver(job, job->outcome);
}

void startOnCaller(const std::shared_ptr<Job>& job);

// The request, as the caller's client would send it; the chunk handler and the progress
// run on the thread that fetches.
rest::RequestOptions buildRequest(const Job& job, bool postProgress) {
    const std::shared_ptr<Download> d = job.d;
    rest::RequestOptions request = job.client->prepare(QStringLiteral("GET"), job.url);
    request.responseType = rest::ResponseType::Stream;
    request.cancelToken = job.cancel;
    // Silence ends a download: the receive time-out restarts with every byte that arrives;
    // a drip that beats it ends at the rate floor. A stream has no answer deadline.
    request.receiveTimeout = downloadIdleTimeout();
    request.rateFloor = downloadRateFloor();
    // The client's own check decides what is an error; the status is kept so that no
    // byte of a refused answer is written.
    const rest::StatusValidator accepts = request.validateStatus;
    request.validateStatus = [d, accepts](int status) {
        d->status = status;
        return accepts ? accepts(status) : status >= 200 && status < 300;
    };
    request.onChunk = [d](const QByteArray& chunk) { onChunk(*d, chunk); };
    if (!postProgress) {
        request.onReceiveProgress = [d](qint64 received, qint64 total) {
            const auto callbacks = d->progress;
            for (const auto& callback : callbacks) callback(received, total);
        };
        return request;
    }
    // At most one post waits at a time; it hands over the latest figures.
    request.onReceiveProgress = [d](qint64 received, qint64 total) {
        d->shownReceived = received;
        d->shownTotal = total;
        if (d->progressPosted.exchange(true)) return;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [d] {
                d->progressPosted = false;
                const qint64 r = d->shownReceived;
                const qint64 t = d->shownTotal;
                const auto callbacks = d->progress;
                for (const auto& callback : callbacks) callback(r, t);
            },
            Qt::QueuedConnection);
    };
    return request;
}

// The end of the transfer (close, verify, rename) or its clean-up, on the thread that fetched;
// the failure, if any.
std::exception_ptr settle(Download& d, const rest::Future<rest::Response>& done) {
    std::exception_ptr failure;
    if (done.hasError()) {
        failure = d.failure ? d.failure : transfer::redactedFailure(done.error());
        if (!d.failure) {
            if (auto error = rest::asRequestError(done.error());
                error && error->kind() == rest::RequestError::Kind::ReceiveTimeout) {
                const qint64 ms = downloadIdleTimeout().count();
                failure = std::make_exception_ptr(DownloadStalledException(
                    d.fileName, static_cast<int>(std::max<qint64>(1, (ms + 999) / 1000))));
            }
        }
    } else {
        try {
            finish(d, done.value());
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (failure) removePart(d);
    return failure;
}

// The network reading, the writing and the rename run on a thread of their own with a client
// of the caller's settings, so a large download leaves the UI thread free.
void startOnWorker(const std::shared_ptr<Job>& job) {
    rest::RequestOptions request = buildRequest(*job, true);
    const rest::ClientOptions settings = job->client->options();
    auto* thread = new QThread();
    thread->setObjectName(QStringLiteral("download"));
    auto* context = new QObject();
    context->moveToThread(thread);
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    job->thread = thread;
    job->context = context;
    workerJobs().push_back(job);
    static const bool endsWithTheProgram = (qAddPostRoutine(endDownloads), true);
    (void)endsWithTheProgram;
    thread->start();
    QPointer<QCoreApplication> app = QCoreApplication::instance();
    QMetaObject::invokeMethod(
        context,
        [job, request = std::move(request), settings, context, thread, app]() mutable {
            auto* http = new rest::HttpClient(settings);
            http->fetch(std::move(request))
                .onFinished([job, http, context, thread, app](
                                const rest::Future<rest::Response>& done) {
                    std::exception_ptr failure = settle(*job->d, done);
                    job->outcome = failure;
                    if (app)
                        QMetaObject::invokeMethod(
                            app.data(), [job] { handOver(job); },
                            Qt::QueuedConnection);
                    // Not from inside the client's own callback.
                    QMetaObject::invokeMethod(
                        context,
                        [job, http, context, thread] {
                            delete http;
                            {
                                std::lock_guard lock(job->contextMutex);
                                job->context = nullptr;
                            }
                            delete context;
                            thread->quit();
                        },
                        Qt::QueuedConnection);
                });
        },
        Qt::QueuedConnection);
}

void startOnCaller(const std::shared_ptr<Job>& job) {
    job->client->fetch(buildRequest(*job, false))
        .onFinished([job](const rest::Future<rest::Response>& done) {
            deliver(job, settle(*job->d, done));
        });
}

bool isBadCertificate(std::exception_ptr failure) {
    const auto error = rest::asRequestError(failure);
    return error && error->kind() == rest::RequestError::Kind::BadCertificate;
}

// On the caller's thread: ends the transfer early; its ".part" file is removed and it fails
// with a cancellation.
void stopJob(const std::shared_ptr<Job>& job, const QString& reason) {
    {
        std::lock_guard lock(job->contextMutex);
        if (job->context) {
            // The token's subscribers belong to the worker's thread.
            QMetaObject::invokeMethod(
                job->context, [token = job->cancel, reason]() mutable { token.cancel(reason); },
                Qt::QueuedConnection);
            return;
        }
    }
    if (!job->handedOver) job->cancel.cancel(reason);
}

// On the caller's thread: the log lines, then the result.
void deliver(const std::shared_ptr<Job>& job, std::exception_ptr failure) {
    Download& d = *job->d;
    applog::AppLogger& log = transfer::loggerOr(d.log);
    for (const auto& [level, text] : d.notes) log.log(level, text);
    d.notes.clear();
    // The caller's client may know a way round a refused certificate (its interceptors,
    // which belong to its thread): the download is tried once more through it.
    if (failure && isBadCertificate(failure) && !d.triedOnCaller &&
        !job->client->interceptors().empty()) {
        d.triedOnCaller = true;
        d.status = 0;
        d.received = 0;
        d.failure = nullptr;
        d.md5 = std::make_unique<ChunkHasher>();
        startOnCaller(job);
        return;
    }
    running().erase(job->key);
    if (failure)
        job->promise.reject(failure);
    else
        job->promise.resolve(rest::Unit{});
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

rest::RateFloor downloadRateFloor() {
    std::lock_guard lock(rateFloorMutex());
    return rateFloorNow();
}

void setDownloadRateFloor(const rest::RateFloor& floor) {
    std::lock_guard lock(rateFloorMutex());
    rateFloorNow() = floor;
}

std::chrono::milliseconds downloadIdleTimeout() {
    return std::chrono::milliseconds(idleTimeoutMs().load());
}

void setDownloadIdleTimeout(std::chrono::milliseconds timeout) {
    idleTimeoutMs() = timeout.count();
}

void endDownloads() {
    QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() != app->thread()) return;
    const std::vector<std::shared_ptr<Job>> jobs = workerJobs();
    for (const auto& job : jobs) {
        std::lock_guard lock(job->contextMutex);
        if (job->context)
            QMetaObject::invokeMethod(
                job->context,
                [token = job->cancel]() mutable {
                    token.cancel(QStringLiteral("the program ends"));
                },
                Qt::QueuedConnection);
    }
    for (const auto& job : jobs) {
        // The worker removes the ".part" file and lets its client go before it ends.
        if (job->thread && !job->thread->wait(QDeadlineTimer(30000)))
            transfer::loggerOr(job->d->log)
                .w(QStringLiteral("A download of %1 did not end with the program")
                       .arg(job->d->fileName));
        else
            handOver(job);
    }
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

    // Each caller holds the transfer; one with a token lets go of it when the token is
    // cancelled, and the transfer stops once every caller has let go.
    const auto hold = [&options](const std::shared_ptr<Download>& d) {
        ++d->holders;
        if (!options.cancel) return;
        std::weak_ptr<Download> weak = d;
        options.cancel->subscribe([weak] {
            const auto held = weak.lock();
            if (!held || !held->stop) return;
            if (++held->stopped >= held->holders) held->stop();
        });
    };
    if (auto it = running().find(key); it != running().end()) {
        if (options.onReceiveProgress)
            it->second->progress.push_back(std::move(options.onReceiveProgress));
        const rest::Future<rest::Unit> shared = it->second->future;
        hold(it->second);
        return shared;
    }

    auto d = std::make_shared<Download>();
    d->destination = destinationPath;
    d->part = partFilePath(destinationPath);
    d->root = root;
    d->fileName = fileName;
    d->expectedSize = expectedSize;
    d->log = options.logger;
    d->maxBytes = options.maxBytes;
    d->recordMd5 = options.recordMd5;
    if (options.onReceiveProgress) d->progress.push_back(std::move(options.onReceiveProgress));

    rest::Promise<rest::Unit> promise;
    d->future = promise.future();
    running()[key] = d;
    auto job = std::make_shared<Job>();
    job->d = d;
    job->promise = promise;
    job->key = key;
    job->client = &client;
    job->url = url;
    std::weak_ptr<Job> weakJob = job;
    d->stop = [weakJob] {
        if (const auto stopping = weakJob.lock())
            stopJob(stopping, QStringLiteral("the download was stopped"));
    };
    const rest::Future<rest::Unit> result = d->future;
    QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread())
        startOnWorker(job);
    else
        startOnCaller(job);
    hold(d);
    return result;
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
