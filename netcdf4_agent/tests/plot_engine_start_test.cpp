// The start-up's engine start, in a process where nothing else started the plot engine: the
// library load off the UI thread, the start on it, and the end at any moment.
#include "netcdf4_agent/streams/plot_engine_start.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bindings/h5_bindings.h"
#include "event_loop_support.h"
#include "netcdf4_agent/engine/plot_engine_services.h"
#include "netcdf4_agent/store/plot_state_storage.h"
#include "netcdf4_agent/streams/plot_managers.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace netcdf4_agent;

namespace {

// The application object and a plot-state store in a folder of its own; no plot engine.
class StartEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "plot_engine_start_test";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QCoreApplication>(argc, argv);
        folder_ = fs::temp_directory_path() / ("vardelo-engine-start-" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        initStorage(plotStateStoreFolder((folder_ / "user_data").string()));
    }
    void TearDown() override {
        plotStateStore().close();
        fs::remove_all(folder_);
        app_.reset();
    }

  private:
    fs::path folder_;
    std::unique_ptr<QCoreApplication> app_;
};
const auto* const environment = ::testing::AddGlobalTestEnvironment(new StartEnvironment);

using netcdf4_agent::testing::waitUntil;

// The start-up's engine start: the load runs on a thread of its own, the start then on the
// UI thread through its event loop.
TEST(PlotEngineStartTest, LoadsOffTheUiThreadThenStartsOnIt) {
    const auto uiThread = std::this_thread::get_id();
    std::thread::id loadThread, startThread;
    std::atomic<bool> loaded{false};
    bool started = false;
    {
        netcdf4_agent::PlotEngineStart start(
            QCoreApplication::instance(),
            [&](const std::atomic<bool>&) {
                loadThread = std::this_thread::get_id();
                loaded = true;
            },
            [&] {
                startThread = std::this_thread::get_id();
                started = true;
            });
        ASSERT_TRUE(waitUntil([&] { return started; }));
    }
    EXPECT_TRUE(loaded);
    EXPECT_NE(loadThread, uiThread);
    EXPECT_EQ(startThread, uiThread);
}

// The end while the load runs: the load is told, the end waits for it only, and the start
// it would have led to never runs; a start already posted when the end comes is dropped.
TEST(PlotEngineStartTest, TheEndStopsTheLoadAndDropsTheStart) {
    std::atomic<bool> loading{false}, sawTheEnd{false};
    bool started = false;
    {
        netcdf4_agent::PlotEngineStart start(
            QCoreApplication::instance(),
            [&](const std::atomic<bool>& stopping) {
                loading = true;
                // As long as the end is not asked for (with a ceiling, so a fault fails here).
                const auto ceiling = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                while (!stopping && std::chrono::steady_clock::now() < ceiling)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                sawTheEnd = stopping.load();
            },
            [&] { started = true; });
        ASSERT_TRUE(waitUntil([&] { return loading.load(); }));
    }
    EXPECT_TRUE(sawTheEnd);

    std::atomic<bool> loaded{false};
    {
        netcdf4_agent::PlotEngineStart start(
            QCoreApplication::instance(), [&](const std::atomic<bool>&) { loaded = true; }, [&] { started = true; });
        while (!loaded) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Ended before the event loop could run the start.
    }
    bool marker = false;
    QTimer::singleShot(0, QCoreApplication::instance(), [&] { marker = true; });
    ASSERT_TRUE(waitUntil([&] { return marker; }));
    EXPECT_FALSE(started);
}

// Run only by the next test, in a process of its own: the program's engine start (the real
// library load, the process's worker asked to warm up), and the end of the process as soon as
// the worker is there, its warm-up under way. The load (the process's first) built a binding
// of the library on its own thread.
TEST(PlotEngineExit, DISABLED_EndsRightAfterTheEngineStart) {
    const auto before = h5::HDF5Bindings::builds();
    std::uint64_t afterTheLoad = 0;
    bool started = false;
    netcdf4_agent::PlotEngineStart start(QCoreApplication::instance(), {}, [&] {
        afterTheLoad = h5::HDF5Bindings::builds();
        warmUpTheProcessWorker();
        netCDF4PlotStateManager();
        started = true;
    });
    ASSERT_TRUE(waitUntil([&] { return started; }));
    EXPECT_EQ(afterTheLoad, before + 1);
}

TEST(PlotEngineExit, TheProcessEndsCleanlyRightAfterTheEngineStart) {
    netcdf4_agent::testing::expectCleanExitsOf("PlotEngineExit.DISABLED_EndsRightAfterTheEngineStart", 4);
}

}  // namespace
