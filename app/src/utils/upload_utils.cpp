/*
 * Uploads a file with an HTTP PUT, checks its MD5 digest afterwards and tries up to three times.
 * uploadFileWithRetry first gets the size and the digest in the background, then starts run, which
 * chains attempt, verify and the pause before the next try. All steps share one Upload record,
 * held by the callbacks, whose promise settles once: true after a verified upload,
 * UploadFailedException after the last failed attempt, or the start-up error when the file cannot
 * be examined.
 */
#include "utils/upload_utils.h"

#include <QPointer>

#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <algorithm>
#include <memory>
#include <optional>
#include <stdexcept>

#include "core/background_task.h"
#include "logging/stack_trace.h"
#include "rest/request_error.h"
#include "utils/md5_digest.h"
#include "utils/transfer_exceptions.h"
#include "utils/transfer_support.h"

#ifndef VARDELO_DEV_OBJECT_STORE_HOST
// The build may define another host name. An empty one turns off the rewriting in uploadTarget.
#define VARDELO_DEV_OBJECT_STORE_HOST "minio"
#endif

namespace vardelo {

namespace {

constexpr int kAttempts = 3;

// Handed out by reference, so the setter below writes to the same string that uploadTarget reads
// later.
QString& devHost() {
    static QString host = QStringLiteral(VARDELO_DEV_OBJECT_STORE_HOST);
    return host;
}

// The state of one upload across all its attempts. The callbacks hold it through a shared pointer,
// so it lives until the last of them is done. The client is only pointed to and must outlive the
// upload. size, timeoutSeconds and preBase64 are filled in before the first attempt and stay the
// same for the later ones.
struct Upload {
    QString path;
    QString url;
    qint64 size = 0;
    int timeoutSeconds = 10;
    QString preBase64;
    UploadOptions options;
    rest::HttpClient* client = nullptr;
    rest::Promise<bool> promise;

    applog::AppLogger& log() const { return transfer::loggerOr(options.logger); }
};

// Outcome of one attempt: true on success; false after a logged failure.
rest::Future<bool> attempt(const std::shared_ptr<Upload>& u, int n);

// None when the header is absent. Repeated headers and a single value with a comma, such as "a,
// b", both count as more than one and throw, so no value is picked arbitrarily.
std::optional<QString> singleHeader(const rest::Headers& headers, const QString& name) {
    const QStringList values = headers.values(name);
    if (values.isEmpty()) return std::nullopt;
    if (values.size() > 1 || values.first().contains(QLatin1Char(','))) {
        throw std::runtime_error("The answer carries more than one " + name.toStdString() +
                                 " header");
    }
    return values.first().trimmed();
}

// Reads the file again after the upload and compares its digest with the server's and with the one
// from before the first attempt. Content-MD5 (base64) is preferred, ETag (hexadecimal) is used
// when it is missing, and with neither the local comparison decides alone. The headers are copied
// because the response is only a reference, while the continuation runs after the background
// hashing.
rest::Future<bool> verify(const std::shared_ptr<Upload>& u, const rest::Response& response) {
    applog::AppLogger& log = u->log();
    log.i(QStringLiteral("Upload successful, starting checksum verification for: %1").arg(u->path));
    const QString path = u->path;
    const rest::Headers headers = response.headers;
    return runInBackground([path] { return _calculateMd5(path); })
        .then([u, headers](const QByteArray& post) {
            applog::AppLogger& log = u->log();
            const QString path = u->path;
            const QString postBase64 = QString::fromLatin1(post.toBase64());
            const QString postHex = QString::fromLatin1(post.toHex());
            bool serverOk = true;
            if (const auto md5 = singleHeader(headers, QStringLiteral("content-md5"))) {
                log.d(QStringLiteral("Verifying against server Content-MD5 for %1. Server: %2, "
                                     "Client recalculated: %3")
                          .arg(path, *md5, postBase64));
                serverOk = *md5 == postBase64;
                if (serverOk)
                    log.d(QStringLiteral("Content-MD5 match for %1").arg(path));
                else
                    log.w(QStringLiteral(
                              "Content-MD5 mismatch for %1. Server: %2, Client recalculated: %3")
                              .arg(path, *md5, postBase64));
            } else if (auto etag = singleHeader(headers, QStringLiteral("etag"))) {
                // An ETag is sent in double quotes, which are not part of the digest.
                etag->remove(QLatin1Char('"'));
                log.d(QStringLiteral("Verifying against server ETag for %1. Server ETag: %2, "
                                     "Client recalculated hex: %3")
                          .arg(path, *etag, postHex));
                serverOk = etag->toLower() == postHex.toLower();
                if (serverOk)
                    log.d(QStringLiteral("ETag match for %1").arg(path));
                else
                    log.w(QStringLiteral(
                              "ETag mismatch for %1. Server ETag: %2, Client recalculated hex: %3")
                              .arg(path, *etag, postHex));
            }
            log.d(
                QStringLiteral("Comparing local checksums for %1. Pre-upload: %2, Post-upload: %3")
                    .arg(path, u->preBase64, postBase64));
            // A change of the file during the upload fails the attempt even when the server's
            // digest matches, since the content sent may then be a mix of old and new.
            const bool localOk = u->preBase64 == postBase64;
            if (localOk) {
                log.d(QStringLiteral("Local checksums match for %1 (file unchanged during upload)")
                          .arg(path));
                // When only the server's digest differs, control falls through to the failure
                // below.
                if (serverOk) {
                    log.i(QStringLiteral("Checksum verification successful for %1").arg(path));
                    return true;
                }
            } else {
                log.w(QStringLiteral("Local checksum mismatch for %1 (file changed during upload). "
                                     "Pre-upload: %2, "
                                     "Post-upload: %3")
                          .arg(path, u->preBase64, postBase64));
            }
            log.e(QStringLiteral("Checksum verification FAILED for %1").arg(path));
            return false;
        });
}

// Time-outs are logged with the file size and the limit, the two numbers that explain them. Other
// request errors are redacted first, because their texts may contain the upload link.
void logAttemptError(const Upload& u, std::exception_ptr error) {
    applog::AppLogger& log = u.log();
    if (auto requestError = rest::asRequestError(error)) {
        using Kind = rest::RequestError::Kind;
        if (requestError->kind() == Kind::SendTimeout ||
            requestError->kind() == Kind::ReceiveTimeout ||
            requestError->kind() == Kind::AnswerDeadline) {
            log.w(QStringLiteral(
                      "Timeout while uploading file %1. File size: %2 bytes, timeout: %3 seconds")
                      .arg(u.path)
                      .arg(u.size)
                      .arg(u.timeoutSeconds));
        } else {
            log.w(QStringLiteral("Error while uploading file %1: %2")
                      .arg(u.path, transfer::failureText(transfer::redactedFailure(error))));
        }
        return;
    }
    log.w(QStringLiteral("Unexpected error while uploading file %1: %2").arg(u.path, transfer::failureText(error)));
}

// Sends the file once. The future gives true after a verified upload and false after an answer
// with another status; it fails when the file cannot be opened or the request breaks down, and run
// treats both as a failed attempt.
rest::Future<bool> attempt(const std::shared_ptr<Upload>& u, int n) {
    u->log().i(
        QStringLiteral("Upload attempt %1 of %2 for file: %3").arg(n).arg(kAttempts).arg(u->path));
    const UploadTarget target = uploadTarget(u->url);
    // Opened anew for each attempt, so a retry reads from the first byte and not from where the
    // previous request stopped.
    auto file = std::make_shared<QFile>(u->path);
    if (!file->open(QIODevice::ReadOnly)) {
        return rest::Future<bool>::failed(std::runtime_error(
            QStringLiteral("Cannot read %1: %2").arg(u->path, file->errorString()).toStdString()));
    }
    rest::RequestOptions request = u->client->prepare(QStringLiteral("PUT"), target.url);
    if (target.withHeaders) {
        // Azure Blob Storage requires this header when a blob is created with a single PUT.
        request.headers.set(QStringLiteral("x-ms-blob-type"), QStringLiteral("BlockBlob"));
        request.headers.set(QStringLiteral("Content-Type"),
                            QStringLiteral("application/octet-stream"));
        // The size was measured before the first attempt; the header and the stream must be given
        // the same number.
        request.headers.set(QStringLiteral("Content-Length"), QString::number(u->size));
        request.body = rest::RequestBody::stream(file, u->size);
    } else {
        request.body = rest::RequestBody::stream(file);
    }
    request.sendTimeout = std::chrono::seconds(u->timeoutSeconds);
    request.receiveTimeout = std::chrono::seconds(u->timeoutSeconds);
    // Statuses from 1 to 499 count as answers, so a 403 reaches the handler below, which logs its
    // status and body. From 500 on the status is not accepted.
    request.validateStatus = [](int status) { return status > 0 && status < 500; };
    request.responseType = rest::ResponseType::Plain;
    if (u->options.progress) {
        // The guarded pointer becomes null when the progress object is deleted during the upload,
        // and the reports then stop. The total passed by the client is ignored in favour of the
        // measured size.
        request.onSendProgress = [progress = QPointer<UploadProgress>(u->options.progress),
                                  path = u->path, size = u->size](qint64 sent, qint64) {
            if (progress) emit progress->sent(path, sent, size);
        };
    }

    // The client keeps the file open for as long as its request may read from it.
    return u->client->fetch(std::move(request))
        .then([u](const rest::Response& response) -> rest::Future<bool> {
            const int status = response.statusCode;
            // Other success codes, such as 204, are not accepted and count as a failed attempt.
            if (status == 200 || status == 201) return verify(u, response);
            u->log().w(QStringLiteral("Failed to upload file %1. Status code: %2")
                           .arg(u->path)
                           .arg(status));
            if (response.data.hasValue())
                u->log().w(QStringLiteral("Response: ") + response.data.textForm());
            return rest::Future<bool>::ready(false);
        });
}

// Performs attempt n, counted from 1, and schedules the next one from its callback, so no thread
// is blocked during the pause.
void run(const std::shared_ptr<Upload>& u, int n) {
    // Errors are logged and turned into false, so they take the same retry path as a refused
    // upload.
    attempt(u, n)
        .catchError([u](std::exception_ptr error) {
            logAttemptError(*u, error);
            return false;
        })
        .onValue([u, n](const bool& ok) {
            if (ok) return u->promise.resolve(true);
            if (n >= kAttempts) return u->promise.reject(UploadFailedException());
            // The pause grows with the attempt: 2000 ms after the first and 4000 ms after the
            // second. The third failure has already rejected the promise above.
            const auto pause = std::chrono::milliseconds(2000 * n);
            rest::Future<rest::Unit> waited = u->options.wait(pause);
            // Continues however the wait ends, so a failed pause does not leave the promise
            // unsettled.
            waited.onFinished([u, n](const rest::Future<rest::Unit>&) { run(u, n + 1); });
        });
}

}  // namespace

QString developmentObjectStoreHost() {
    return devHost();
}
void setDevelopmentObjectStoreHost(const QString& host) {
    devHost() = host;
}

// One second per 100000 bytes, kept between 10 seconds and 30 minutes: 50000 bytes give 10,
// 5000000 give 50 and 500000000 give 1800 instead of 5000. Clamping before the cast also keeps
// huge sizes within int.
int uploadTimeoutSeconds(qint64 sizeBytes) {
    return static_cast<int>(std::clamp<qint64>(sizeBytes / 100000, 10, 1800));
}

UploadTarget uploadTarget(const QString& url) {
    const QString host = developmentObjectStoreHost();
    const QUrl parsed(url);
    const QString scheme = parsed.scheme().toLower();
    const bool web = scheme == QLatin1String("http") || scheme == QLatin1String("https");
    if (host.isEmpty() || !web || parsed.host().compare(host, Qt::CaseInsensitive) != 0)
        return {url, true};
    // The replacement works on the text as given, not on the parsed address, so the escaping in
    // the rest of the link is not altered. A link to the host without port 9000 keeps its text but
    // still goes without the headers.
    QString rewritten = url;
    rewritten.replace(host + QStringLiteral(":9000"), QStringLiteral("localhost:9000"),
                      Qt::CaseInsensitive);
    return {rewritten, false};
}

// Throws when the file cannot be opened or a read fails, so a partial digest is never returned. An
// empty file gives the MD5 of no bytes.
QByteArray _calculateMd5(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error(
            QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()).toStdString());
    }
    Md5Digest md5;
    // Reading in blocks of 1 MiB (1048576 bytes) keeps memory use constant for files of any size.
    QByteArray block(qsizetype(1) << 20, Qt::Uninitialized);
    for (;;) {
        // A negative count is an error and 0 is the end of the file; a short block is hashed only
        // up to the n bytes read.
        const qint64 n = file.read(block.data(), block.size());
        if (n < 0)
            throw std::runtime_error(
                QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()).toStdString());
        if (n == 0) break;
        md5.add(block.constData(), static_cast<qsizetype>(n));
    }
    return md5.result();
}

// Returns at once; the outcome arrives through the future. The client is kept by address and must
// stay alive until then. A digest given in the options spares the first read of the file, but must
// belong to its present content, or verify will fail every attempt.
rest::Future<bool> uploadFileWithRetry(rest::HttpClient& client, const QString& filePath,
                                       const QString& url, UploadOptions options) {
    auto u = std::make_shared<Upload>();
    u->path = filePath;
    u->url = url;
    u->client = &client;
    u->options = std::move(options);
    // A timer on the event loop when no pause is given, so an empty one is never called.
    if (!u->options.wait)
        u->options.wait = [](std::chrono::milliseconds pause) {
            return rest::delay(static_cast<int>(pause.count()));
        };
    const rest::Future<bool> result = u->promise.future();
    // Copied so that the background function works on its own values and not on the shared record.
    std::optional<QByteArray> known = u->options.preUploadDigest;
    runInBackground([filePath, known] {
        const QFileInfo info(filePath);
        if (!info.isFile()) throw std::runtime_error("No such file: " + filePath.toStdString());
        return std::make_pair(info.size(), known ? *known : _calculateMd5(filePath));
    }).onFinished([u](const rest::Future<std::pair<qint64, QByteArray>>& start) {
        // A missing or unreadable file rejects the upload here with its own error, without any
        // attempt or pause.
        if (start.hasError()) return u->promise.reject(start.error());
        u->size = start.value().first;
        u->timeoutSeconds = uploadTimeoutSeconds(u->size);
        u->preBase64 = QString::fromLatin1(start.value().second.toBase64());
        // Size, time-out and digest must be set before this call, as attempt and verify read them.
        run(u, 1);
    });
    return result;
}

}  // namespace vardelo
