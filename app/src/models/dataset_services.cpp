#include "models/dataset_services.h"

#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "logging/log_safe.h"
#include "utils/transfer_support.h"

namespace vardelo {

namespace {

// What runs before start-up (or a test) installs the services: no server and no database.
class NoDatasetServices final : public DatasetServices {
  public:
    rest::Future<std::optional<kaplet_client::FileRead>> fileWithVersion(QString, qint64) override {
        refuse();
    }
    rest::Future<rest::Unit> patchFile(kaplet_client::FileUpdate, QString, qint64) override {
        refuse();
    }
    std::shared_ptr<rest::HttpClient> objectStoreClient() override { refuse(); }
    rest::Future<std::optional<fenlow::File>> localFileRow(std::string, std::int64_t) override {
        refuse();
    }
    rest::Future<rest::Unit> updateLocalFileRow(fenlow::FilesCompanion, std::string,
                                                std::int64_t) override {
        refuse();
    }
    rest::Future<rest::Unit> markLocalFileComplete(std::string, std::int64_t) override { refuse(); }
    rest::Future<rest::Unit> insertLocalFileFromRemoteFile(DatasetDB&,
                                                           kaplet_client::FileRead) override {
        refuse();
    }

  private:
    [[noreturn]] static void refuse() {
        throw std::logic_error("No dataset services are installed");
    }
};

// Read from any thread that logs, so the pointer is swapped under a lock.
struct Installed {
    std::mutex lock;
    std::shared_ptr<DatasetServices> services;
};

Installed& installed() {
    static Installed state;
    return state;
}

}  // namespace

applog::AppLogger& DatasetServices::log() {
    return logger();
}

void DatasetServices::console(const QString& line) {
    printLine(line);
}

std::shared_ptr<DatasetServices> datasetServices() {
    static const std::shared_ptr<DatasetServices> none = std::make_shared<NoDatasetServices>();
    Installed& state = installed();
    const std::lock_guard<std::mutex> guard(state.lock);
    return state.services ? state.services : none;
}

void setDatasetServices(std::shared_ptr<DatasetServices> services) {
    Installed& state = installed();
    std::shared_ptr<DatasetServices> previous;
    {
        const std::lock_guard<std::mutex> guard(state.lock);
        previous = std::exchange(state.services, std::move(services));
    }
    // Released outside the lock: an implementation's end may reach the services again.
}

applog::AppLogger& datasetLog() {
    return datasetServices()->log();
}

void datasetConsole(const QString& line) {
    // Names and attributes from the server: made safe as the log's own lines are.
    datasetServices()->console(logEntryText(line));
}

QString datasetFailureText(std::exception_ptr failure) {
    return transfer::failureText(failure);
}

}  // namespace vardelo
