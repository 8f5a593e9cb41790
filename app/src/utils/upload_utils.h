#pragma once

#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

#include "logging/app_logger.h"
#include "rest/future.h"
#include "rest/http_client.h"

namespace vardelo {

// The host name of the local development object store (port 9000): its links go out
// without the storage headers and with the host rewritten to the loopback name. Set by
// the build (VARDELO_DEV_OBJECT_STORE_HOST), changeable at run time.
QString developmentObjectStoreHost();
void setDevelopmentObjectStoreHost(const QString& host);

// The bytes of each upload as they go out, for screens that show a drop's progress: the
// local path, the bytes of the current attempt sent so far and the file's size. Signals on
// the thread of the upload.
class UploadProgress : public QObject {
    Q_OBJECT
  signals:
    void sent(const QString& path, qint64 bytes, qint64 total);
};

struct UploadOptions {
    // The pause after failed attempt n (2 s times n); empty: a timer on the event loop.
    std::function<rest::Future<rest::Unit>(std::chrono::milliseconds)> wait;
    // Empty: the application logger.
    applog::AppLogger* logger = nullptr;
    // The MD5 the caller already computed from this file (it needs it for the confirmation):
    // used as the pre-upload digest instead of reading the file once more.
    std::optional<QByteArray> preUploadDigest;
    // Told of the bytes as they go out; none: nobody is told.
    UploadProgress* progress = nullptr;
};

// The per-attempt send and receive time-out: size / 100000 seconds, within 10 to 1800.
int uploadTimeoutSeconds(qint64 sizeBytes);

// The link as it is sent, and whether the storage headers go with it.
struct UploadTarget {
    QString url;
    bool withHeaders = true;
};
UploadTarget uploadTarget(const QString& url);

// The MD5 of the whole file, read piece by piece; throws std::runtime_error when it cannot
// be read. Blocking: callers on the UI thread run it through runInBackground.
QByteArray _calculateMd5(const QString& path);

// PUTs the file to the presigned link, up to 3 attempts; an attempt succeeds on 200 or 201
// when the digest the storage reports (Content-MD5, else ETag) is the file's MD5 and the
// file did not change meanwhile. Completes with true, or fails with UploadFailedException
// after the third failed attempt (or with the read error when the file cannot be read at
// the start).
rest::Future<bool> uploadFileWithRetry(rest::HttpClient& client, const QString& filePath,
                                       const QString& url, UploadOptions options = {});

}  // namespace vardelo
