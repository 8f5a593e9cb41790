// The plot worker's warm-up: done on the worker thread before the first file, found done by
// the first plot, and never in the way of a plot or of the end.
#include "netcdf4_agent/engine/communicator.h"
#include "netcdf4_agent/engine/engine_warm_up.h"
#include "netcdf4_agent/engine/plot_engine_services.h"
#include "netcdf4_agent/engine/plot_worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>
#include <unistd.h>

#include "bindings/h5_bindings.h"
#include "python_support.h"

namespace fs = std::filesystem;
using namespace netcdf4_agent;
using namespace std::chrono_literals;

namespace {

// Values posted on a port, from whichever thread, with the thread that posted the first.
template <class T>
class Inbox {
public:
    SendPort<T> port() {
        return [this](T value) {
            std::lock_guard lock(mutex_);
            if (values_.empty()) firstThread_ = std::this_thread::get_id();
            values_.push_back(std::move(value));
            cv_.notify_all();
        };
    }
    std::vector<T> waitFor(std::size_t count) {
        std::unique_lock lock(mutex_);
        cv_.wait_for(lock, 30s, [&] { return values_.size() >= count; });
        return values_;
    }
    std::thread::id firstThread() {
        std::lock_guard lock(mutex_);
        return firstThread_;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<T> values_;
    std::thread::id firstThread_;
};

// A warm-up that never ends by itself: each step is short, as the real ones are.
struct EndlessWarmUp : WarmUp {
    std::promise<void>* firstStep;
    std::atomic<bool>* dropped;
    bool told = false;
    EndlessWarmUp(std::promise<void>* first, std::atomic<bool>* gone) : firstStep(first), dropped(gone) {}
    ~EndlessWarmUp() override { *dropped = true; }
    bool step() override {
        if (!told) firstStep->set_value();
        told = true;
        std::this_thread::sleep_for(1ms);
        return true;
    }
};

// Services whose computation answers at once, with the given warm-up.
PlotEngineServicesFactory answeringServices(std::function<std::shared_ptr<WarmUp>()> warmUp,
                                            std::atomic<bool>* droppedWhenComputed = nullptr,
                                            std::atomic<bool>* dropped = nullptr) {
    return [=] {
        PlotEngineServices s;
        s.generatePlotData = [=](std::int64_t, PlotState& state) {
            if (droppedWhenComputed && dropped) *droppedWhenComputed = dropped->load();
            return PlotData(PlotType::error, PlotError{"computed"}, {}, state.stateCode(), false);
        };
        s.getUpdatedDatasetPlotIds = [] { return std::vector<std::int64_t>{}; };
        s.removePlotId = [](std::int64_t) {};
        s.warmUp = warmUp();
        return s;
    };
}

class EngineWarmUpTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = fs::temp_directory_path() / ("vardelo-warm-up-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        const char* const code =
            "import sys, netCDF4, numpy as np\n"
            "with netCDF4.Dataset(sys.argv[1], 'w') as f:\n"
            "    f.createDimension('y', 120)\n"
            "    f.createDimension('x', 160)\n"
            "    f.createVariable('y', 'f8', ('y',))[:] = np.arange(120.0)\n"
            "    f.createVariable('x', 'f8', ('x',))[:] = np.arange(160.0)\n"
            "    v = f.createVariable('image', 'f4', ('y', 'x'))\n"
            "    v[:] = np.arange(120 * 160, dtype='f4').reshape(120, 160)\n";
        ASSERT_EQ(netcdf4_agent::testing::runScriptIn(dir, code, {(dir / "image.nc").string()}), 0);
    }
    static void TearDownTestSuite() { fs::remove_all(dir); }
    static inline fs::path dir;
};

// The real warm-up runs on the worker thread (the one that answers the file's content, not
// this one) to its end; the first open and plot of a file after it builds no second binding
// of the library on that thread: the one-time work was done before.
TEST_F(EngineWarmUpTest, RunsOnTheWorkerThreadAndTheFirstPlotDoesNotRepeatIt) {
    std::promise<WarmUpReport> dropped;
    auto report = dropped.get_future();
    const auto before = h5::HDF5Bindings::builds();
    NetCDF4EngineCommunicator communicator([&] {
        auto services = makePlotEngineServices();
        services.warmUp = std::make_shared<PlotEngineWarmUp>([&](const WarmUpReport& r) { dropped.set_value(r); });
        return services;
    });
    ASSERT_EQ(report.wait_for(30s), std::future_status::ready);
    const WarmUpReport done = report.get();
    EXPECT_TRUE(done.finished);
    EXPECT_TRUE(done.libraryBound);
    EXPECT_NE(done.thread, std::this_thread::get_id());
#if defined(__GLIBC__)
    EXPECT_EQ(done.heapPrimed, PlotEngineWarmUp::kPrimedBlock * PlotEngineWarmUp::kPrimedBlocks);
#endif
    const auto afterWarmUp = h5::HDF5Bindings::builds();
    EXPECT_EQ(afterWarmUp, before + 1);

    Inbox<PlotItemsAnswer> content;
    communicator.requestContent({(dir / "image.nc").string(), content.port()});
    const auto items = content.waitFor(1);
    ASSERT_EQ(items.size(), 1u);
    ASSERT_FALSE(items[0].plotItems.empty());
    EXPECT_EQ(content.firstThread(), done.thread);
    Inbox<PlotData> results;
    communicator.requestStream({1, results.port()});
    communicator.requestCompute({1, PlotState({items[0].plotItems[0]}, PlotSettings{})});
    const auto plotted = results.waitFor(1);
    ASSERT_EQ(plotted.size(), 1u);
    EXPECT_NE(plotted[0].plotType, PlotType::error);
    EXPECT_EQ(h5::HDF5Bindings::builds(), afterWarmUp);
}

// A plot queued while the warm-up runs is computed: the warm-up stops where it is, and gives
// back what it holds before the computation.
TEST(EngineWarmUpStopTest, AQueuedPlotStopsTheWarmUpAndIsComputed) {
    std::promise<void> firstStep;
    std::atomic<bool> dropped{false};
    std::atomic<bool> droppedWhenComputed{false};
    PlotWorker worker(answeringServices([&] { return std::make_shared<EndlessWarmUp>(&firstStep, &dropped); },
                                        &droppedWhenComputed, &dropped));
    ASSERT_EQ(firstStep.get_future().wait_for(30s), std::future_status::ready);
    Inbox<PlotData> results;
    worker.post(GraphInitRequest{7, results.port()});
    worker.post(GraphUpdateStateRequest{7, PlotState{}});
    const auto computed = results.waitFor(1);
    ASSERT_EQ(computed.size(), 1u);
    EXPECT_TRUE(droppedWhenComputed);
}

// The end while the warm-up runs: the worker stops between two steps, so the end does not
// wait for the warm-up (the worker is not left behind as stuck, however long the wait).
TEST(EngineWarmUpStopTest, TheEndStopsTheWarmUpAndTheWorkerPromptly) {
    std::promise<void> firstStep;
    std::atomic<bool> dropped{false};
    std::atomic<bool> stuck{false};
    {
        PlotWorker worker(answeringServices([&] { return std::make_shared<EndlessWarmUp>(&firstStep, &dropped); }),
                          [&] { stuck = true; }, 30s);
        ASSERT_EQ(firstStep.get_future().wait_for(30s), std::future_status::ready);
    }
    EXPECT_FALSE(stuck);
    EXPECT_TRUE(dropped);
}

}  // namespace
