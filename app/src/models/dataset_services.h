#pragma once

#include <QString>
#include <QtGlobal>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "fenlow/records.h"
#include "kaplet_client/records/files.hpp"
#include "logging/app_logger.h"
#include "rest/future.h"

namespace rest {
class HttpClient;
}

namespace vardelo {

class DatasetDB;
class KeptEdits;

// What the dataset and file views reach outside themselves: the server, the object store,
// the local database's file rows, the application log and standard output. The gateway
// installs the implementation over the session and the local database; tests may install
// their own.
class DatasetServices {
  public:
    virtual ~DatasetServices() = default;

    // The server's record of one file version; none when the server answers without one.
    virtual rest::Future<std::optional<kaplet_client::FileRead>> fileWithVersion(
        QString fileUuid, qint64 versionId) = 0;
    // Changes the given fields of one file version on the server.
    virtual rest::Future<rest::Unit> patchFile(kaplet_client::FileUpdate update, QString fileUuid,
                                               qint64 versionId) = 0;
    // The HTTP client without server credentials, for the object store's presigned links.
    virtual std::shared_ptr<rest::HttpClient> objectStoreClient() = 0;

    // The local row of one file version, none when there is none.
    virtual rest::Future<std::optional<fenlow::File>> localFileRow(std::string uuid,
                                                                   std::int64_t versionId) = 0;
    // Writes the present slots of values into the row of that version.
    virtual rest::Future<rest::Unit> updateLocalFileRow(fenlow::FilesCompanion values,
                                                        std::string uuid,
                                                        std::int64_t versionId) = 0;
    // Marks the row of that version complete; completes when the row is written.
    virtual rest::Future<rest::Unit> markLocalFileComplete(std::string uuid,
                                                           std::int64_t versionId) = 0;
    // Adds the row of one server version of the view's dataset, storing the dataset locally
    // first when it has no local row.
    virtual rest::Future<rest::Unit> insertLocalFileFromRemoteFile(
        DatasetDB& dataset, kaplet_client::FileRead file) = 0;

    // The marks of edits made here that the server has not taken yet; none without a session.
    virtual KeptEdits* keptEdits() { return nullptr; }

    // The application log (logger()) unless an implementation has its own.
    virtual applog::AppLogger& log();
    // A debug line, on standard output unless an implementation sends it elsewhere.
    virtual void console(const QString& line);
};

// The installed services. Shared, so an operation that is running keeps the ones it started
// with. Before any are installed, the server and database operations fail (std::logic_error)
// and the log and console lines go to the application's own.
std::shared_ptr<DatasetServices> datasetServices();
// Installs the services (start-up, tests); an empty pointer installs none.
void setDatasetServices(std::shared_ptr<DatasetServices> services);

applog::AppLogger& datasetLog();
// A debug line on standard output.
void datasetConsole(const QString& line);

// The text of a failure for the log, presigned links cut before their query. The logger
// adds the stack it is logged from.
QString datasetFailureText(std::exception_ptr failure);

}  // namespace vardelo
