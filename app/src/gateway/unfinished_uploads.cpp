#include "gateway/unfinished_uploads.h"

#include "core/futures.h"
#include "gateway/server_gateway.h"
#include "models/session_data.h"
#include "models/unconfirmed_uploads.h"
#include "rest/request_error.h"
#include "session/api_client.h"
#include "utils/qt_text.h"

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

rest::Future<QStringList> findUnfinishedUploads(ServerGateway& gateway, UnconfirmedUploads& record,
                                                const UploadsInFlight& inFlight) {
    const QString server = serverAddressOf(gateway);
    QStringList said;
    for (const UnconfirmedUploads::Entry& entry : record.entries()) {
        // Another server's entries wait for a start against it; one this program is sending
        // now is not unfinished.
        if (entry.server != server) continue;
        if (entry.queued()) {
            // Dropped, never announced: it cannot be on the server. Said by one copy only.
            if (!record.removeEntry(entry)) continue;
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
        if (failure) {
            const auto error = rest::asRequestError(failure);
            if (!error || error->statusCode() != 404) {
                gateway.session().log().w(
                    QStringLiteral("The upload of %1 could not be looked up on the server: %2")
                        .arg(entry.fileName, rest::errorText(failure)));
                continue;
            }
        }
        const bool unconfirmed = found && found->status() != kc::FileStatus::secured;
        // Forgotten first: of two copies of this program that look it up, one says it.
        if (!record.remove(entry.fileUuid, entry.versionId) || !unconfirmed) continue;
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
