// Shared by the data explorer tests, screenshots and benchmark: the fixture files, a plot
// store in a folder of its own with the real plot worker, and waiting on the event loop.
#pragma once

#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "netcdf4_agent/engine/plot_engine_services.h"
#include "netcdf4_agent/store/plot_state_storage.h"
#include "netcdf4_agent/tests/python_support.h"
#include "vardelo_logger/logger.h"

namespace explorer_test {

inline std::string fixture(const std::string& name) {
    static const std::filesystem::path dir = netcdf4_agent::testing::keyedFixtureDir(
        std::string(VARDELO_SOURCE_DIR) + "/data_explorer/tests/fixtures/explorer_fixtures.py", "explorer-fixtures");
    return (dir / name).string();
}

// Runs the event loop until done() holds or the time is up.
inline bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    QDeadlineTimer deadline(timeout);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The plot store in a fresh folder and the worker; once per process.
class Engine {
  public:
    Engine() {
        folder_ = std::filesystem::temp_directory_path() / ("vardelo-explorer-" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder_);
        netcdf4_agent::initStorage(netcdf4_agent::plotStateStoreFolder((folder_ / "user_data").string()));
        netcdf4_agent::netCDF4EngineCommunicator();  // starts the worker, which sets the root level to warning
        vardelo::log::Logger::root().setLevel(vardelo::log::Level::INFO);
    }
    ~Engine() {
        netcdf4_agent::plotStateStore().close();
        std::filesystem::remove_all(folder_);
    }
    const std::filesystem::path& folder() const { return folder_; }

  private:
    std::filesystem::path folder_;
};

inline std::string uniqueKey(const std::string& name) {
    static int n = 0;
    return name + "_" + std::to_string(::getpid()) + "_" + std::to_string(++n);
}

}  // namespace explorer_test
