#pragma once

#include <QString>
#include <functional>

#include "logging/app_logger.h"
#include "models/dataset_services.h"

namespace vardelo {

class ApiClient;
class LocalDbManager;
class ServerGateway;

// The server gateway (and its session), local database, log and console the dataset
// services work over. An empty log or console takes the application's own (logger(),
// standard output).
struct SessionDatasetParts {
    ServerGateway& gateway;
    LocalDbManager& localDb;
    applog::AppLogger* log = nullptr;
    std::function<void(const QString&)> console;
};

// The dataset services over the server session and the local database.
class SessionDatasetServices final : public DatasetServices {
  public:
    explicit SessionDatasetServices(SessionDatasetParts parts);

    ApiClient& api() const;
    LocalDbManager& localDb() const;

    rest::Future<std::optional<kaplet_client::FileRead>> fileWithVersion(QString fileUuid,
                                                                         qint64 versionId) override;
    rest::Future<rest::Unit> patchFile(kaplet_client::FileUpdate update, QString fileUuid,
                                       qint64 versionId) override;
    std::shared_ptr<rest::HttpClient> objectStoreClient() override;
    rest::Future<std::optional<fenlow::File>> localFileRow(std::string uuid,
                                                           std::int64_t versionId) override;
    rest::Future<rest::Unit> updateLocalFileRow(fenlow::FilesCompanion values, std::string uuid,
                                                std::int64_t versionId) override;
    rest::Future<rest::Unit> markLocalFileComplete(std::string uuid,
                                                   std::int64_t versionId) override;
    rest::Future<rest::Unit> insertLocalFileFromRemoteFile(DatasetDB& dataset,
                                                           kaplet_client::FileRead file) override;
    KeptEdits* keptEdits() override;
    applog::AppLogger& log() override;
    void console(const QString& line) override;

  private:
    SessionDatasetParts parts_;
};

// Installs the session dataset services over these parts (start-up with the program's
// services, tests with their own session and database).
void useSessionDatasetServices(SessionDatasetParts parts);

}  // namespace vardelo
