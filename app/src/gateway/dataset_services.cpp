/*
 * Hands out the API client, local database, log and console that the dataset code uses. All come
 * from one set in a function-local static; where a member is empty, the accessor falls back to the
 * application's own instance. setDatasetServices replaces the whole set, so members left empty in
 * the new one fall back again.
 */
#include "models/dataset_services.h"

#include <cstdio>

#include "session/api_client.h"
#include "session/local_db_manager.h"
#include "utils/transfer_support.h"

namespace vardelo {

namespace {

DatasetServices& services() {
    static DatasetServices s;
    return s;
}

}  // namespace

void setDatasetServices(DatasetServices s) { services() = std::move(s); }

ApiClient& datasetApi() { return services().api ? *services().api : ApiClient::instance(); }

LocalDbManager& datasetLocalDb() { return services().localDb ? *services().localDb : LocalDbManager::instance(); }

applog::AppLogger& datasetLog() { return services().log ? *services().log : logger(); }

void datasetConsole(const QString& line) {
    if (services().console) {
        services().console(line);
        return;
    }
    std::printf("%s\n", line.toLocal8Bit().constData());
    // Flushed for each line, since stdout is usually buffered in blocks when it is not a terminal.
    std::fflush(stdout);
}

QString datasetFailureText(std::exception_ptr failure) {
    // The stack is taken here, where the failure is reported, not where it was thrown.
    return transfer::failureText(failure) + QLatin1Char('\n') + applog::StackTrace::current().toString();
}

}  // namespace vardelo
