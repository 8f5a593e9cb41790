#pragma once

#include <QString>
#include <functional>

#include "logging/app_logger.h"

namespace vardelo {

class ApiClient;
class LocalDbManager;

// What the dataset and file views reach: the server session, the local database, the
// application log and standard output. Empty members take the application's own
// (ApiClient::instance(), LocalDbManager::instance(), logger(), standard output).
struct DatasetServices {
    ApiClient* api = nullptr;
    LocalDbManager* localDb = nullptr;
    applog::AppLogger* log = nullptr;
    std::function<void(const QString&)> console;
};

// Replaces the services (tests); an empty set restores the application's own.
void setDatasetServices(DatasetServices services);

ApiClient& datasetApi();
LocalDbManager& datasetLocalDb();
applog::AppLogger& datasetLog();
// A debug line on standard output.
void datasetConsole(const QString& line);

// The text of a failure for the log, presigned links cut before their query, then a line
// break and the current stack.
QString datasetFailureText(std::exception_ptr failure);

}  // namespace vardelo
