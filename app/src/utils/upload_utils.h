#pragma once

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

// What tells a file apart from a rewritten one without reading it: size, both change times in
// nanoseconds, and the file's identity on its device.
struct FileStamp {
    qint64 size = -1;
    qint64 modifiedNs = 0;
    qint64 changedNs = 0;
    quint64 inode = 0;
    quint64 device = 0;
    bool operator==(const FileStamp&) const = default;
};
// Throws std::runtime_error when nothing is at the path.
FileStamp fileStamp(const QString& path);

// A file's MD5 together with the stamp taken just before it was read: while the stamp holds,
// the digest stands for the file.
struct StampedDigest {
    QByteArray md5;
    FileStamp stamp;
};
// Blocking, like _calculateMd5.
StampedDigest stampedMd5(const QString& path);

struct UploadOptions {
    // The pause after failed attempt n (2 s times n); empty: a timer on the event loop.
    std::function<rest::Future<rest::Unit>(std::chrono::milliseconds)> wait;
    // Empty: the application logger.
    applog::AppLogger* logger = nullptr;
    // The MD5 the caller already computed from this file (it needs it for the confirmation):
    // used as the pre-upload digest instead of reading the file once more.
    std::optional<StampedDigest> preUploadDigest;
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
// file did not change meanwhile. The file is read for its digest once; after an attempt it
// is read again only when its stamp changed. Completes with true, or fails with UploadFailedException
// after the third failed attempt (or with the read error when the file cannot be read at
// the start).
rest::Future<bool> uploadFileWithRetry(rest::HttpClient& client, const QString& filePath, const QString& url,
                                       UploadOptions options = {});

}  // namespace vardelo
