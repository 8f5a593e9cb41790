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

#include "data_explorer/data_explorer.h"
#include "netcdf4_agent/engine/plot_engine_services.h"
#include "netcdf4_agent/store/plot_state_storage.h"
#include "netcdf4_agent/tests/event_loop_support.h"
#include "netcdf4_agent/tests/python_support.h"
#include "vardelo_logger/logger.h"

namespace explorer_test {

inline std::string fixture(const std::string& name) {
    static const std::filesystem::path dir = netcdf4_agent::testing::keyedFixtureDir(
        std::string(VARDELO_SOURCE_DIR) + "/data_explorer/tests/fixtures/explorer_fixtures.py", "explorer-fixtures");
    return (dir / name).string();
}

using netcdf4_agent::testing::waitUntil;

// The arguments of a data explorer of the file at `path` under the store key `key`, its local
// files in the temporary folder named `folder`.
inline vardelo::explorer::DataExplorerArgs argsFor(const std::string& path, const std::string& key,
                                                   const std::string& folder = "vardelo-explorer-tmp") {
    return {"0a1b2c3d-0000-4000-8000-00000000abcd", QString::fromStdString(key), QString::fromStdString(path),
            "<b>run</b>", QString::fromStdString((std::filesystem::temp_directory_path() / folder).string()),
            "https://kaplet.example/dataset/"};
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
