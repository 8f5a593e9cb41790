/*
 * Carries out the dataset services by forwarding each call to one of the parts it was given: file
 * records on the server go through the gateway, local rows through the database manager or its
 * file DAO. The DAO's results pass through toFuture, so callers await local and remote work alike.
 * Log and console fall back to the base class when none was supplied. useSessionDatasetServices
 * installs an instance, which keeps references to the gateway and database and does not own them.
 */
#include "gateway/session_dataset_services.h"

#include <nlohmann/json.hpp>

#include "core/futures.h"
#include "fenlow/file_dao.h"
#include "gateway/dataset_refresh.h"
#include "gateway/server_gateway.h"
#include "models/session_data.h"
#include "session/api_client.h"
#include "session/local_db_manager.h"

namespace vardelo {

namespace kc = kaplet_client;

// Moving the parts rebinds their references to the same gateway and database, and only the console
// function is really moved. Both objects must outlive this one.
SessionDatasetServices::SessionDatasetServices(SessionDatasetParts parts)
    : parts_(std::move(parts)) {}

ApiClient& SessionDatasetServices::api() const {
    return parts_.gateway.session();
}

LocalDbManager& SessionDatasetServices::localDb() const {
    return parts_.localDb;
}

rest::Future<std::optional<kc::FileRead>> SessionDatasetServices::fileWithVersion(
    QString fileUuid, qint64 versionId) {
    return parts_.gateway.getFileWithVersion(std::move(fileUuid), versionId);
}

rest::Future<rest::Unit> SessionDatasetServices::patchFile(kc::FileUpdate update, QString fileUuid,
                                                           qint64 versionId) {
    return parts_.gateway.updateFile(std::move(update), std::move(fileUuid), versionId);
}

// Comes from the session as its plain client, separate from the kaplet() calls the gateway makes.
std::shared_ptr<rest::HttpClient> SessionDatasetServices::objectStoreClient() {
    return api().plainHttpClient();
}

rest::Future<std::optional<fenlow::File>> SessionDatasetServices::localFileRow(
    std::string uuid, std::int64_t versionId) {
    return toFuture(localDb().fileDao().getFileFromUUIDandVersionId(std::move(uuid), versionId));
}

rest::Future<rest::Unit> SessionDatasetServices::updateLocalFileRow(fenlow::FilesCompanion values,
                                                                    std::string uuid,
                                                                    std::int64_t versionId) {
    return toFuture(localDb().fileDao().updateFile(std::move(values), std::move(uuid), versionId));
}

// Goes through the database manager's own updateFile, which takes no values, not through the DAO's
// updateFile that updateLocalFileRow uses.
rest::Future<rest::Unit> SessionDatasetServices::markLocalFileComplete(std::string uuid,
                                                                       std::int64_t versionId) {
    return localDb().updateFile(uuid, versionId);
}

rest::Future<rest::Unit> SessionDatasetServices::insertLocalFileFromRemoteFile(
    DatasetDB& dataset, kc::FileRead file) {
    return DatasetRefresh(parts_.gateway, parts_.localDb)
        .insertLocalFileInLocalDbFromRemoteFile(dataset, std::move(file));
}

// Points into the gateway's data, so the caller must not delete it or keep it longer than the
// gateway.
KeptEdits* SessionDatasetServices::keptEdits() {
    return &parts_.gateway.data().keptEdits;
}

applog::AppLogger& SessionDatasetServices::log() {
    return parts_.log ? *parts_.log : DatasetServices::log();
}

void SessionDatasetServices::console(const QString& line) {
    // Calling an empty std::function would throw, so it is tested first. With one set, the line
    // goes there alone and the base class does not see it.
    if (parts_.console) {
        parts_.console(line);
        return;
    }
    DatasetServices::console(line);
}

void useSessionDatasetServices(SessionDatasetParts parts) {
    setDatasetServices(std::make_shared<SessionDatasetServices>(std::move(parts)));
}

}  // namespace vardelo
