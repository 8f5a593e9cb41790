#include "gateway/unfinished_uploads.h"

#include <map>

#include "core/background_task.h"
#include "core/futures.h"
#include "gateway/server_gateway.h"
#include "models/session_data.h"
#include "models/unconfirmed_uploads.h"
#include "rest/request_error.h"
#include "session/api_client.h"
#include "utils/qt_text.h"
#include "utils/safe_paths.h"
#include "utils/upload_utils.h"

namespace vardelo {

namespace kc = kaplet_client;

QString serverAddressOf(ServerGateway& gateway) {
    QString url = gateway.session().authHttpClient()->options().baseUrl;
    while (url.endsWith(QLatin1Char('/'))) url.chop(1);
    return url;
}

QString unfinishedUploadText(const QString& fileName, const QString& datasetName) {
    // One line each, whatever the names hold.
    return QStringLiteral("The upload of %1 to %2 did not finish; it is not on the server")
        .arg(fileName.simplified(), datasetName.simplified());
}

QString unfinishedUploadText(const UnconfirmedUploads::Entry& entry) {
    const QString text = unfinishedUploadText(entry.fileName, entry.datasetName);
    if (entry.sourcePath.isEmpty()) return text;
    return text + QStringLiteral(" (dropped from ") + entry.sourcePath.simplified() +
           QLatin1Char(')');
}

namespace {

// A failed look-up: true when the server has no such thing (404); any other failure is
// logged as "<what>: <reason>" and gives false (the look-up is left for a later start).
bool notOnServer(ServerGateway& gateway, const std::exception_ptr& failure, const QString& what) {
    const auto error = rest::asRequestError(failure);
    if (error && error->statusCode() == 404) return true;
    gateway.session().log().w(what + QStringLiteral(": ") + rest::errorText(failure));
    return false;
}

// Whether the entry's dropped file is on the server all the same, sent again another way (the
// same file dropped in a second copy of the program): a secured version of its dataset with
// its name and the file's digest. None when that cannot be told now (the dataset could not be
// read); false without a readable source to take the digest of.
rest::Future<std::optional<bool>> sentAnotherWay(
    ServerGateway& gateway, const UnconfirmedUploads::Entry& entry,
    std::map<std::string, std::optional<kc::DatasetRead>>& datasets) {
    if (entry.sourcePath.isEmpty() || !isReadableRegularFile(entry.sourcePath)) co_return false;
    auto known = datasets.find(entry.datasetUuid);
    if (known == datasets.end()) {
        std::optional<kc::DatasetRead> read;
        std::exception_ptr failure;
        try {
            read = co_await gateway.getDataset(q(entry.datasetUuid));
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure && !notOnServer(gateway, failure,
                                    QStringLiteral("The files of %1 could not be looked up on the server")
                                        .arg(entry.datasetName)))
            co_return std::nullopt;
        known = datasets.emplace(entry.datasetUuid, std::move(read)).first;
    }
    if (!known->second) co_return false;
    const std::string name = entry.fileName.toStdString();
    bool named = false;
    for (const kc::FileRead& version : known->second->files())
        named = named || ((version.name() == name || version.filename() == name) &&
                          version.status() == kc::FileStatus::secured && version.md5Checksum());
    if (!named) co_return false;
    QString digest;
    // Named, not a temporary of the co_await: g++ 12 destroys a capturing lambda temporary
    // there twice.
    rest::Future<QByteArray> hashing =
        runInBackground([path = entry.sourcePath] { return _calculateMd5(path); });
    try {
        digest = QString::fromLatin1((co_await hashing).toHex());
    } catch (...) {
        co_return false;  // a source that cannot be read gives no digest to compare
    }
    for (const kc::FileRead& version : known->second->files())
        if ((version.name() == name || version.filename() == name) &&
            version.status() == kc::FileStatus::secured && version.md5Checksum() &&
            q(*version.md5Checksum()).compare(digest, Qt::CaseInsensitive) == 0) {
            gateway.session().log().i(
                QStringLiteral("The upload of %1 to %2 did not finish, but the file is on the server "
                               "as version %3 of %4")
                    .arg(entry.fileName.simplified(), entry.datasetName.simplified())
                    .arg(version.versionId())
                    .arg(q(version.uuid())));
            co_return true;
        }
    co_return false;
}

}  // namespace

rest::Future<QStringList> findUnfinishedUploads(ServerGateway& gateway, UnconfirmedUploads& record,
                                                const UploadsInFlight& inFlight) {
    const QString server = serverAddressOf(gateway);
    QStringList said;
    // Each dataset's server record is read once per look-up.
    std::map<std::string, std::optional<kc::DatasetRead>> datasets;
    for (const UnconfirmedUploads::Entry& entry : record.entries()) {
        // Another server's entries wait for a start against it; one this program is sending
        // now is not unfinished.
        if (entry.server != server) continue;
        if (entry.queued()) {
            // Dropped, never announced: not on the server by this drop, but maybe by another.
            const std::optional<bool> there = co_await sentAnotherWay(gateway, entry, datasets);
            if (!there) continue;  // asked again at a later start
            // Said, or forgotten when it is there, by one copy only.
            if (!record.removeEntry(entry) || *there) continue;
            const QString text = unfinishedUploadText(entry);
            gateway.session().log().w(text);
            said.append(text);
            continue;
        }
        if (inFlight.isUploading(entry.fileUuid, entry.versionId)) continue;
        std::optional<kc::FileRead> found;
        std::exception_ptr failure;
        try {
            found = co_await gateway.getFileWithVersion(q(entry.fileUuid), entry.versionId);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure && !notOnServer(gateway, failure,
                                    QStringLiteral("The upload of %1 could not be looked up on the server")
                                        .arg(entry.fileName)))
            continue;
        // Not found (404, or the version missing from the file) is as unfinished as one the
        // server holds unsecured: the bytes are not there either way.
        const bool secured = found && found->status() == kc::FileStatus::secured;
        std::optional<bool> there = secured;
        if (!secured) there = co_await sentAnotherWay(gateway, entry, datasets);
        if (!there) continue;  // asked again at a later start
        // Forgotten first: of two copies of this program that look it up, one says it.
        if (!record.remove(entry.fileUuid, entry.versionId) || *there) continue;
        const QString text = unfinishedUploadText(entry);
        gateway.session().log().w(text);
        said.append(text);
    }
    co_return said;
}

rest::Future<QStringList> findUnfinishedUploads(ServerGateway& gateway) {
    return findUnfinishedUploads(gateway, gateway.data().unconfirmedUploads,
                                 gateway.data().uploadsInFlight);
}

}  // namespace vardelo
