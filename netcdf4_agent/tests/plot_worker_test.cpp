// The worker thread and its job table, with a computer that records what it was asked.
#include "netcdf4_agent/engine/cache_manager.h"
#include "netcdf4_agent/engine/communicator.h"
#include "netcdf4_agent/engine/plot_engine_services.h"
#include "netcdf4_agent/engine/plot_worker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <unistd.h>

#include <QDir>
#include <QFile>

#include "h5_reader.h"
#include "python_support.h"
#include "vardelo_logger/log2file.h"

namespace fs = std::filesystem;
using namespace netcdf4_agent;
using namespace std::chrono_literals;

namespace {

PlotState stateWithBins(std::int64_t bins, bool fft = false) {
    PlotState state;
    state.plotSettings.histBins = bins;  // marks the version; takes no part in the state code
    state.plotSettings.returnFFT = fft;
    return state;
}

// Thread-safe list of what arrived on the ports.
template <class T>
class Inbox {
public:
    SendPort<T> port() {
        return [this](T value) {
            std::lock_guard lock(mutex_);
            values_.push_back(std::move(value));
            cv_.notify_all();
        };
    }
    std::vector<T> waitFor(std::size_t count, std::chrono::milliseconds timeout = 30000ms) {
        std::unique_lock lock(mutex_);
        cv_.wait_for(lock, timeout, [&] { return values_.size() >= count; });
        return values_;
    }
    std::vector<T> now() {
        std::lock_guard lock(mutex_);
        return values_;
    }
    // Everything that arrived, once what arrived satisfies done or the ceiling has passed.
    std::vector<T> waitUntil(const std::function<bool(const std::vector<T>&)>& done,
                             std::chrono::milliseconds ceiling) {
        std::unique_lock lock(mutex_);
        cv_.wait_for(lock, ceiling, [&] { return done(values_); });
        return values_;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<T> values_;
};

std::string messageOf(const PlotData& data) {
    return std::get<PlotError>(data.plotData).message;
}

// The number of points of a line plot's first line; 0 for any other result.
std::size_t linesOf(const PlotData& d) {
    return d.plotType == PlotType::linePlot ? std::get<LinePlotData>(d.plotData).items.at(0).y.size() : 0u;
}

// Asks for the content of a file of one plot item, opens that plot on a stream into `inbox`
// and waits for its first result, a line of 3 points, whose state code it gives.
void openTheOneLinePlot(NetCDF4EngineCommunicator& communicator, const fs::path& path, Inbox<PlotData>& inbox,
                        std::int64_t& stateCode) {
    Inbox<PlotItemsAnswer> content;
    communicator.requestContent({path.string(), content.port()});
    auto items = content.waitFor(1, 30s);
    ASSERT_EQ(items.size(), 1u);
    ASSERT_EQ(items[0].plotItems.size(), 1u);
    const PlotState state({items[0].plotItems[0]}, PlotSettings{});
    stateCode = state.stateCode();
    communicator.requestStream({1, inbox.port()});
    communicator.requestCompute({1, state});
    const auto results = inbox.waitFor(1, 30s);
    ASSERT_EQ(results.size(), 1u);
    ASSERT_EQ(linesOf(results[0]), 3u);
}

// The head of an h5py program that writes a line of 3 points with coordinates `coordinates`
// in single-writer/multiple-reader mode, says "ready" and reads commands: the loop body
// follows, indented by eight.
std::string swmrWriterHead(const std::string& coordinates) {
    return "import sys, h5py, numpy as np\n"
           "with h5py.File(sys.argv[1], 'w', libver='latest') as f:\n"
           "    t = f.create_dataset('t', data=" + coordinates + ", maxshape=(None,), chunks=(4,))\n"
           "    t.make_scale('t')\n"
           "    v = f.create_dataset('v', data=np.arange(3.0) * 10, maxshape=(None,), chunks=(4,))\n"
           "    v.dims[0].attach_scale(t)\n"
           "    f.swmr_mode = True\n"
           "    print('ready', flush=True)\n"
           "    for line in sys.stdin:\n";
}

// A plain program (no SWMR, no marks) that writes a line of 3 points, says "ready", waits for a
// line, then appends a line every `pause` seconds, opening and closing the file each time,
// until it holds `lastLine` lines or its input closes.
std::string appendingProgram(int lastLine, const std::string& pause) {
    return "import os, sys, time, threading\n"
           "os.environ['HDF5_USE_FILE_LOCKING'] = 'FALSE'\n"
           "import h5py, numpy as np\n"
           "p = sys.argv[1]\n"
           "with h5py.File(p, 'w') as f:\n"
           "    t = f.create_dataset('t', data=np.arange(3.0), maxshape=(None,), chunks=(4,))\n"
           "    t.make_scale('t')\n"
           "    v = f.create_dataset('v', data=np.arange(3.0) * 10, maxshape=(None,), chunks=(4,))\n"
           "    v.dims[0].attach_scale(t)\n"
           "print('ready', flush=True)\n"
           "sys.stdin.readline()\n"
           "stop = threading.Event()\n"
           "threading.Thread(target=lambda: (sys.stdin.read(), stop.set()), daemon=True).start()\n"
           "n = 3\n"
           "while not stop.is_set() and n < " + std::to_string(lastLine) + ":\n"
           "    n += 1\n"
           "    with h5py.File(p, 'a') as f:\n"
           "        for d, s in ((f['v'], 10.0), (f['t'], 1.0)):\n"
           "            d.resize(n, axis=0)\n"
           "            d[n - 1] = (n - 1) * s\n"
           "    time.sleep(" + pause + ")\n";
}

// Computes "plot <id> bins <n>"; the first job with bins 0 waits for the gate.
struct FakeEngine {
    std::promise<void> started;
    std::shared_future<void> gate;
    std::atomic<bool> gated{false};
    std::atomic<int> requeueOnce{-1};
    std::vector<std::int64_t> removed;
    std::mutex mutex;

    PlotEngineServicesFactory factory() {
        return [this] {
            PlotEngineServices s;
            s.generatePlotData = [this](std::int64_t id, PlotState& state) {
                if (state.plotSettings.histBins < 0) throw std::runtime_error("cannot compute");
                if (state.plotSettings.histBins == 0 && !gated.exchange(true)) {
                    started.set_value();
                    gate.wait();
                }
                return PlotData(PlotType::error,
                                PlotError{"plot " + std::to_string(id) + " bins " +
                                          std::to_string(state.plotSettings.histBins)},
                                {}, state.stateCode(), false);
            };
            s.getUpdatedDatasetPlotIds = [this]() -> std::vector<std::int64_t> {
                const int id = requeueOnce.exchange(-1);
                if (id < 0) return {};
                return {id};
            };
            s.removePlotId = [this](std::int64_t id) {
                std::lock_guard lock(mutex);
                removed.push_back(id);
            };
            return s;
        };
    }
};

TEST(PlotStateManagerTest, QueueKeepsFirstPlaceAndNewestState) {
    PlotStateManager m;
    m.updatePlotId(1, stateWithBins(1));
    m.updatePlotId(2, stateWithBins(2));
    m.updatePlotId(1, stateWithBins(11));
    ASSERT_EQ(m.queue(), (std::deque<std::int64_t>{1, 2}));
    auto a = m.requestJob();
    EXPECT_EQ(a.plotId, 1);
    EXPECT_EQ(a.state.plotSettings.histBins, 11);
    EXPECT_EQ(m.pendingState(1), nullptr);
    auto b = m.requestJob();
    EXPECT_EQ(b.plotId, 2);
    EXPECT_TRUE(m.isEmpty());
}

TEST(PlotStateManagerTest, CompleteJobRecordsStateThenFailsWithoutPort) {
    PlotStateManager m;
    m.updatePlotId(5, stateWithBins(3));
    auto job = m.requestJob();
    EXPECT_THROW(m.completeJob(job, PlotData::placeholder("x")), std::runtime_error);
    ASSERT_NE(m.currentState(5), nullptr);
    EXPECT_EQ(m.currentState(5)->plotSettings.histBins, 3);
}

TEST(PlotStateManagerTest, RerenderPrefersPendingStateAndNeedsACurrentOne) {
    PlotStateManager m;
    Inbox<PlotData> inbox;
    m.addPlotId(1, inbox.port());
    m.addPlotId(2, inbox.port());
    for (std::int64_t id : {1, 2}) {
        m.updatePlotId(id, stateWithBins(id));
        m.completeJob(m.requestJob(), PlotData::placeholder("done"));
    }
    m.updatePlotId(2, stateWithBins(22));
    m.rerenderPlotIds({1, 2});
    EXPECT_EQ(m.queue(), (std::deque<std::int64_t>{2, 1}));
    EXPECT_EQ(m.requestJob().state.plotSettings.histBins, 22);
    EXPECT_EQ(m.requestJob().state.plotSettings.histBins, 1);
    EXPECT_THROW(m.rerenderPlotIds({9}), std::runtime_error);
}

TEST(PlotStateManagerTest, RemoveForgetsEverythingAndIgnoresUnknownIds) {
    PlotStateManager m;
    m.updatePlotId(1, stateWithBins(1));
    m.updatePlotId(2, stateWithBins(2));
    m.removePlotId(1);
    m.removePlotId(42);
    EXPECT_EQ(m.queue(), (std::deque<std::int64_t>{2}));
    EXPECT_EQ(m.pendingState(1), nullptr);
}

// A screen left for another file parks its waiting plots: they leave the queue with their
// states, a live file's moves wait with them without queueing them, and the screen brought to the front has
// its plots computed first, in the order it gives; a new state or a dispose works as before.
TEST(PlotStateManagerTest, PlotsOfALeftScreenWaitAndThoseInFrontGoFirst) {
    PlotStateManager m;
    Inbox<PlotData> inbox;
    for (std::int64_t id : {1, 2, 3, 4, 5}) m.addPlotId(id, inbox.port());
    m.updatePlotId(5, stateWithBins(5));
    m.completeJob(m.requestJob(), PlotData::placeholder("done"));  // 5 has a current state
    for (std::int64_t id : {1, 2, 3, 4}) m.updatePlotId(id, stateWithBins(id));

    m.park({1, 2, 5, 42});
    EXPECT_EQ(m.queue(), (std::deque<std::int64_t>{3, 4}));
    ASSERT_NE(m.pendingState(1), nullptr);
    EXPECT_TRUE(m.isParked(5));
    EXPECT_FALSE(m.isParked(42));  // never known
    m.rerenderPlotIds({5, 1});      // the file moved on while the screen was away
    EXPECT_EQ(m.queue(), (std::deque<std::int64_t>{3, 4}));

    ASSERT_NE(m.pendingState(5), nullptr);  // the move waits with the plot

    m.bringToFront({2, 1, 4, 5});
    EXPECT_EQ(m.queue(), (std::deque<std::int64_t>{2, 1, 4, 5, 3}));
    EXPECT_FALSE(m.isParked(1));
    EXPECT_FALSE(m.isParked(5));
    m.rerenderPlotIds({5});
    EXPECT_EQ(m.queue(), (std::deque<std::int64_t>{2, 1, 4, 5, 3}));
    const auto first = m.requestJob();
    EXPECT_EQ(first.plotId, 2);
    EXPECT_EQ(first.state.plotSettings.histBins, 2);

    m.park({3});
    m.updatePlotId(3, stateWithBins(33));  // a new state queues it again, at the end
    EXPECT_EQ(m.queue(), (std::deque<std::int64_t>{1, 4, 5, 3}));
    m.park({4});
    m.removePlotId(4);
    m.bringToFront({4});
    EXPECT_EQ(m.queue(), (std::deque<std::int64_t>{1, 5, 3}));
    EXPECT_EQ(m.pendingState(4), nullptr);
}

// A plot whose last result said that its file changed on disk is asked again, with its last
// state, when its screen comes to the front; a plot whose last result was anything else is not.
TEST(PlotStateManagerTest, APlotThatEndedOnAChangedFileIsAskedAgainWhenItsScreenIsInFront) {
    struct Case {
        const char* name;
        std::function<PlotData()> result;
        bool askedAgain;
    };
    const std::vector<Case> cases{
        {"changed on disk", [] { return PlotData::errorResult(EngineError(kFileChangedOnDisk)); }, true},
        {"another failure", [] { return PlotData::errorResult(EngineError("Failed to open file")); }, false},
        {"a result", [] { return PlotData::placeholder("done"); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlotStateManager m;
        Inbox<PlotData> inbox;
        m.addPlotId(1, inbox.port());
        m.updatePlotId(1, stateWithBins(7));
        m.completeJob(m.requestJob(), c.result());
        m.park({1});
        m.bringToFront({1});
        if (!c.askedAgain) {
            EXPECT_TRUE(m.isEmpty());
            continue;
        }
        ASSERT_EQ(m.queue(), (std::deque<std::int64_t>{1}));
        const auto job = m.requestJob();
        EXPECT_EQ(job.state.plotSettings.histBins, 7);
        m.completeJob(job, PlotData::placeholder("read again"));
        m.bringToFront({1});  // once: the new result is no longer a changed file
        EXPECT_TRUE(m.isEmpty());
    }
}

class PlotWorkerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = fs::temp_directory_path() / ("vardelo-worker-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        const char* const code =
            "import sys, netCDF4, numpy as np\n"
            "with netCDF4.Dataset(sys.argv[1], 'w') as f:\n"
            "    f.snapshot = '{\"run\": 3}'\n"
            "    f.createDimension('x', 5)\n"
            "    x = f.createVariable('x', 'f8', ('x',))\n"
            "    x[:] = np.arange(5.0)\n"
            "    t = f.createVariable('temp', 'f8', ('x',))\n"
            "    t[:] = np.arange(5.0) * 2\n"
            "import json, h5py\n"
            "params = {'p%d' % i: i * 0.5 for i in range(30000)}\n"
            "params.update(nan=float('nan'), inf=float('inf'), ninf=-float('inf'))\n"
            "params['text'] = 'keeps: NaN, as written'\n"
            "text = json.dumps({'run': 7, 'params': params})\n"
            "assert len(text) > 500000 and '\\n' not in text\n"
            "with h5py.File(sys.argv[2], 'w') as f:\n"
            "    f.attrs['snapshot'] = text\n"
            "    f['v'] = np.arange(3.0)\n";
        ASSERT_EQ(netcdf4_agent::testing::runScriptIn(dir, code, {(dir / "data.h5").string(), (dir / "bigsnapshot.h5").string()}), 0);
    }
    static void TearDownTestSuite() { fs::remove_all(dir); }
    static inline fs::path dir;
};

TEST_F(PlotWorkerTest, ResultsComeInQueueOrderWithNewestStates) {
    FakeEngine engine;
    std::promise<void> release;
    engine.gate = release.get_future().share();
    auto started = engine.started.get_future();
    NetCDF4EngineCommunicator communicator(engine.factory());
    Inbox<PlotData> inbox;
    for (std::int64_t id : {1, 2, 3, 4}) communicator.requestStream({id, inbox.port()});
    communicator.requestCompute({3, stateWithBins(0)});
    ASSERT_EQ(started.wait_for(30s), std::future_status::ready);
    // While plot 3 is computed: A, B, A again, and a plot disposed before its turn.
    communicator.requestCompute({1, stateWithBins(1)});
    communicator.requestCompute({2, stateWithBins(2, true)});
    communicator.requestCompute({1, stateWithBins(11)});
    communicator.requestCompute({4, stateWithBins(4)});
    communicator.disposeStream(4);
    communicator.disposeStream(77);  // never seen: harmless
    // All of them wait in the worker's mailbox while plot 3 holds it.
    release.set_value();

    auto results = inbox.waitFor(3);
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(messageOf(results[0]), "plot 3 bins 0");
    EXPECT_EQ(messageOf(results[1]), "plot 1 bins 11");
    EXPECT_EQ(messageOf(results[2]), "plot 2 bins 2");
    EXPECT_EQ(results[2].stateCode, stateWithBins(2, true).stateCode());
    EXPECT_NE(results[1].stateCode, results[2].stateCode);
    // One more request, queued after all of them: once it is answered, the disposed plot
    // would have been answered before it.
    communicator.requestCompute({1, stateWithBins(12)});
    results = inbox.waitFor(4);
    ASSERT_EQ(results.size(), 4u);
    EXPECT_EQ(messageOf(results[3]), "plot 1 bins 12");  // the disposed plot was never computed
    std::lock_guard lock(engine.mutex);
    EXPECT_EQ(engine.removed, (std::vector<std::int64_t>{4, 77}));
}

TEST_F(PlotWorkerTest, MovedOnPlotsAreComputedAgainWithTheirLastState) {
    FakeEngine engine;
    engine.gated = true;
    NetCDF4EngineCommunicator communicator(engine.factory());
    Inbox<PlotData> inbox;
    communicator.requestStream({7, inbox.port()});
    communicator.requestCompute({7, stateWithBins(5)});
    ASSERT_EQ(inbox.waitFor(1).size(), 1u);
    engine.requeueOnce = 7;
    auto results = inbox.waitFor(2);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(messageOf(results[1]), "plot 7 bins 5");
}

TEST_F(PlotWorkerTest, FailuresBecomeErrorResultsAndTheWorkerGoesOn) {
    FakeEngine engine;
    engine.gated = true;
    NetCDF4EngineCommunicator communicator(engine.factory());
    Inbox<PlotData> inbox;
    communicator.requestCompute({9, stateWithBins(1)});  // never initialised: nowhere to post
    communicator.requestStream({1, inbox.port()});
    communicator.requestCompute({1, stateWithBins(-1)});
    communicator.requestCompute({1, stateWithBins(-1)});
    auto results = inbox.waitFor(1);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].plotType, PlotType::error);
    EXPECT_EQ(results[0].stateCode, -1);
    EXPECT_NE(messageOf(results[0]).find("cannot compute"), std::string::npos);
    communicator.requestCompute({1, stateWithBins(2)});
    results = inbox.waitFor(2);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(messageOf(results[1]), "plot 1 bins 2");
}

TEST_F(PlotWorkerTest, ContentAndMetadataRequestsAlwaysAnswer) {
    FakeEngine engine;
    NetCDF4EngineCommunicator communicator(engine.factory());
    Inbox<PlotItemsAnswer> content;
    Inbox<HDF5MetaData> metadata;
    const std::string good = (dir / "data.h5").string();
    const std::string missing = (dir / "missing.h5").string();
    communicator.requestContent({good, content.port()});
    communicator.requestContent({missing, content.port()});
    communicator.requestMetadata({good, metadata.port()});
    communicator.requestMetadata({missing, metadata.port()});

    auto items = content.waitFor(2);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_FALSE(items[0].scanFailed);
    ASSERT_EQ(items[0].plotItems.size(), 1u);
    EXPECT_EQ(items[0].plotItems[0].datasetPath, "/temp");
    EXPECT_TRUE(items[1].scanFailed);
    EXPECT_TRUE(items[1].plotItems.empty());

    auto meta = metadata.waitFor(2);
    ASSERT_EQ(meta.size(), 2u);
    EXPECT_EQ(meta[0].snapshot["run"], 3);
    EXPECT_TRUE(meta[0].h5Info.contains("temp"));
    EXPECT_TRUE(meta[1].snapshot.empty());
    EXPECT_TRUE(meta[1].attributes.empty());
    EXPECT_TRUE(meta[1].h5Info.empty());
}

TEST_F(PlotWorkerTest, LargeOneLineSnapshotIsDecodedByTheRealWorker) {
    NetCDF4EngineCommunicator communicator(makePlotEngineServices);
    Inbox<HDF5MetaData> metadata;
    communicator.requestMetadata({(dir / "bigsnapshot.h5").string(), metadata.port()});
    auto meta = metadata.waitFor(1, 20s);
    ASSERT_EQ(meta.size(), 1u);
    const auto& snapshot = meta[0].snapshot;
    ASSERT_TRUE(snapshot.is_object()) << snapshot.dump().substr(0, 200);
    EXPECT_EQ(snapshot["run"], 7);
    const auto& params = snapshot["params"];
    EXPECT_EQ(params.size(), 30004u);
    EXPECT_EQ(params["p29999"], 14999.5);
    EXPECT_EQ(params["nan"], "NULL");
    EXPECT_TRUE(std::isinf(params["inf"].get<double>()) && params["inf"].get<double>() > 0);
    EXPECT_TRUE(std::isinf(params["ninf"].get<double>()) && params["ninf"].get<double>() < 0);
    EXPECT_EQ(params["text"], "keeps: NaN, as written");
    EXPECT_FALSE(meta[0].attributes.contains("snapshot"));
    EXPECT_TRUE(meta[0].h5Info.contains("v"));
}

TEST_F(PlotWorkerTest, FailingComputationReachesTheRecordLogPort) {
    const fs::path logDir = dir / ("log-" + std::to_string(::getpid()));
    fs::create_directories(logDir);
    vardelo::log::Log2File writer(QDir(QString::fromStdString(logDir.string())));
    PlotWorker worker(makePlotEngineServices);
    worker.post(vardelo::log::WorkerLogsRequest{vardelo::log::Level::WARNING, writer.addWorkerLogger()});

    Inbox<PlotItemsAnswer> content;
    worker.post(GraphContentRequest{(dir / "data.h5").string(), content.port()});
    auto items = content.waitFor(1);
    ASSERT_EQ(items.size(), 1u);
    ASSERT_FALSE(items[0].plotItems.empty());
    PlotItem item = items[0].plotItems[0];
    item.filePath = (dir / "gone.h5").string();  // the computation cannot open it

    Inbox<PlotData> inbox;
    worker.post(GraphInitRequest{1, inbox.port()});
    worker.post(GraphUpdateStateRequest{1, PlotState({item}, PlotSettings{})});
    auto results = inbox.waitFor(1);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].plotType, PlotType::error);

    writer.flush();
    QFile file(writer.currentFilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.contains(" ** netcdf4_worker ** netcdf4_agent - SEVERE - Error in generating plots data"))
        << text.toStdString();
}

TEST_F(PlotWorkerTest, RealEngineComputesAPlotOfTheFile) {
    NetCDF4EngineCommunicator communicator(makePlotEngineServices);
    Inbox<PlotItemsAnswer> content;
    communicator.requestContent({(dir / "data.h5").string(), content.port()});
    auto items = content.waitFor(1);
    ASSERT_EQ(items.size(), 1u);
    ASSERT_FALSE(items[0].plotItems.empty());
    Inbox<PlotData> inbox;
    PlotState state({items[0].plotItems[0]}, PlotSettings{});
    communicator.requestStream({1, inbox.port()});
    communicator.requestCompute({1, state});
    auto results = inbox.waitFor(1);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].plotType, PlotType::linePlot);
    EXPECT_EQ(results[0].stateCode, state.stateCode());
    communicator.disposeStream(1);
}

// A plain h5py program appends lines to a file in single-writer/multiple-reader mode and marks
// nothing ("completed", "__cursor"): the worker's idle passes see the file move on and send the
// plot with the new lines, though nobody asked again.
TEST_F(PlotWorkerTest, AnUnmarkedGrowingFileShowsItsNewLinesWithoutARequest) {
    const fs::path path = dir / "growing.h5";
    netcdf4_agent::testing::PythonChild writer(
        swmrWriterHead("np.arange(3.0)") +
        "        n = int(line)\n"
        "        for d, scale in ((v, 10.0), (t, 1.0)):\n"
        "            old = d.shape[0]\n"
        "            d.resize(n, axis=0)\n"
        "            d[old:n] = np.arange(old, n, dtype='f8') * scale\n"
        "            d.flush()\n"
        "        print('ok', flush=True)\n",
        {path.string()});
    ASSERT_EQ(writer.readLine(), "ready");
    NetCDF4EngineCommunicator communicator(makePlotEngineServices);
    Inbox<PlotData> inbox;
    std::int64_t stateCode = 0;
    ASSERT_NO_FATAL_FAILURE(openTheOneLinePlot(communicator, path, inbox, stateCode));
    const auto lengthOf = linesOf;
    std::vector<PlotData> results;
    for (const int n : {5, 9}) {
        SCOPED_TRACE(n);
        // Counted before the write: an idle pass may send the new lines before the writer says "ok".
        const std::size_t before = inbox.now().size();
        ASSERT_TRUE(writer.writeLine(std::to_string(n)));
        ASSERT_EQ(writer.readLine(), "ok");
        // No request: the next results come from the idle passes, until one holds every line.
        const auto showsEveryLine = [&](const PlotData& d) { return lengthOf(d) == static_cast<std::size_t>(n); };
        results = inbox.waitUntil(
            [&](const std::vector<PlotData>& got) {
                return std::any_of(got.begin() + static_cast<std::ptrdiff_t>(before), got.end(), showsEveryLine);
            },
            120s);
        const auto shown = std::find_if(results.begin() + static_cast<std::ptrdiff_t>(before), results.end(),
                                        showsEveryLine);
        ASSERT_NE(shown, results.end()) << "case " << n << " not shown";
        // An SWMR writer keeps the file readable while it writes: no result waits for it to
        // settle, each one shows the lines.
        for (auto r = results.begin() + static_cast<std::ptrdiff_t>(before); r != results.end(); ++r)
            EXPECT_EQ(r->plotType, PlotType::linePlot) << messageOf(*r);
        const LinePlotItem& line = std::get<LinePlotData>(shown->plotData).items.at(0);
        EXPECT_EQ(line.y.back(), (n - 1) * 10.0);
        EXPECT_EQ(line.x.back(), n - 1.0);
        EXPECT_EQ(shown->stateCode, stateCode);
    }
    writer.closeInput();
    communicator.disposeStream(1);
}

// A measurement program without SWMR and without marks appends a line every 300 ms, opening
// and closing the file each time (between its steps the file is whole): the plot follows the
// file while the writing goes on, as the idle passes do for a file another program extends.
TEST_F(PlotWorkerTest, ANonSwmrFileAppendedEveryFewHundredMillisecondsIsFollowedWhileItIsWritten) {
    const fs::path path = dir / "appended.h5";
    netcdf4_agent::testing::PythonChild writer(
        appendingProgram(400, "0.3"),
        {path.string()});
    ASSERT_EQ(writer.readLine(), "ready");
    NetCDF4EngineCommunicator communicator(makePlotEngineServices);
    Inbox<PlotData> inbox;
    std::int64_t stateCode = 0;
    ASSERT_NO_FATAL_FAILURE(openTheOneLinePlot(communicator, path, inbox, stateCode));
    const auto lengthOf = linesOf;
    std::vector<PlotData> results;
    auto describe = [&](const PlotData& d) {
        return d.plotType == PlotType::linePlot ? std::to_string(lengthOf(d)) + " lines" : messageOf(d);
    };
    ASSERT_TRUE(writer.writeLine("go"));
    // The writer goes on for two minutes; the plot should show new lines long before.
    results = inbox.waitUntil(
        [&](const std::vector<PlotData>& got) {
            return std::any_of(got.begin(), got.end(), [&](const PlotData& d) { return lengthOf(d) > 3u; });
        },
        30s);
    int saidChanged = 0;
    for (const PlotData& r : results) saidChanged += r.plotType == PlotType::linePlot ? 0 : 1;
    EXPECT_TRUE(std::any_of(results.begin(), results.end(), [&](const PlotData& d) { return lengthOf(d) > 3u; }))
        << results.size() << " results, " << saidChanged << " not a line plot; last: " << describe(results.back());
    // And it goes on following the file while the writer goes on, not once.
    std::size_t followed = 0;
    for (const PlotData& r : results) followed = std::max(followed, lengthOf(r));
    results = inbox.waitUntil(
        [&](const std::vector<PlotData>& got) {
            return std::any_of(got.begin(), got.end(), [&](const PlotData& d) { return lengthOf(d) >= followed + 3; });
        },
        30s);
    EXPECT_TRUE(std::any_of(results.begin(), results.end(), [&](const PlotData& d) { return lengthOf(d) >= followed + 3; }))
        << "followed to " << followed << " lines, then " << results.size() << " results; last: " << describe(results.back());
    writer.closeInput();
    communicator.disposeStream(1);
}

// A plain program appending every 20 ms (no SWMR, no marks), faster than a plot reads it: the
// plot follows it while it writes, every line it shows is whole (each value ten times its
// coordinate, no frames of zeros), and what it says between is that the file is being
// written, never that the user should reopen it.
TEST_F(PlotWorkerTest, AFileAppendedEveryTwentyMillisecondsIsFollowedWithWholeLinesAndNoReopenAdvice) {
    const fs::path path = dir / "fast_appended.h5";
    netcdf4_agent::testing::PythonChild writer(
        appendingProgram(6000, "0.02"),
        {path.string()});
    ASSERT_EQ(writer.readLine(), "ready");
    NetCDF4EngineCommunicator communicator(makePlotEngineServices);
    Inbox<PlotData> inbox;
    std::int64_t stateCode = 0;
    ASSERT_NO_FATAL_FAILURE(openTheOneLinePlot(communicator, path, inbox, stateCode));
    ASSERT_TRUE(writer.writeLine("go"));
    auto longest = [](const std::vector<PlotData>& got) {
        std::size_t n = 0;
        for (const PlotData& d : got) n = std::max(n, linesOf(d));
        return n;
    };
    // Two steps while the writer goes on (it writes for two minutes): new lines, then more.
    std::vector<PlotData> results =
        inbox.waitUntil([&](const std::vector<PlotData>& got) { return longest(got) > 3u; }, 30s);
    const std::size_t first = longest(results);
    results = inbox.waitUntil([&](const std::vector<PlotData>& got) { return longest(got) >= first + 10; }, 30s);
    writer.closeInput();
    communicator.disposeStream(1);
    EXPECT_GT(first, 3u);
    EXPECT_GE(longest(results), first + 10) << results.size() << " results";
    for (const PlotData& d : results) {
        if (d.plotType != PlotType::linePlot) {
            EXPECT_EQ(messageOf(d), std::string("Exception: ") + kFileBeingWritten);
            continue;
        }
        const LinePlotItem& line = std::get<LinePlotData>(d.plotData).items.at(0);
        ASSERT_EQ(line.x.size(), line.y.size());
        for (std::size_t i = 0; i < line.y.size(); ++i) {
            ASSERT_EQ(line.x[i], static_cast<double>(i) * static_cast<double>(line.subSampleStep)) << "of " << line.x.size();
            ASSERT_EQ(line.y[i], 10.0 * line.x[i]) << "at " << i << " of " << line.y.size();
        }
    }
}

// The worker looks at the file after the writer extended the variable but before it extended
// the coordinate: the plot shown then stretches the old coordinates, and once the coordinate
// moves on as well the plot is sent again with its true values, though nobody asked.
TEST_F(PlotWorkerTest, APlotComputedBetweenTheWritesOfItsDatasetsIsSentAgainWhenTheLastOneMovesOn) {
    const fs::path path = dir / "growing.h5";
    netcdf4_agent::testing::PythonChild writer(
        swmrWriterHead("np.arange(3.0) ** 2") +
        "        name, n = line.split()\n"
        "        d, n = f[name], int(n)\n"
        "        old = d.shape[0]\n"
        "        d.resize(n, axis=0)\n"
        "        i = np.arange(old, n, dtype='f8')\n"
        "        d[old:n] = i * 10 if name == 'v' else i ** 2\n"
        "        d.flush()\n"
        "        print('ok', flush=True)\n",
        {path.string()});
    ASSERT_EQ(writer.readLine(), "ready");
    NetCDF4EngineCommunicator communicator(makePlotEngineServices);
    Inbox<PlotData> inbox;
    std::int64_t stateCode = 0;
    ASSERT_NO_FATAL_FAILURE(openTheOneLinePlot(communicator, path, inbox, stateCode));
    auto lineOf = [](const PlotData& d) -> const LinePlotItem* {
        return d.plotType == PlotType::linePlot ? &std::get<LinePlotData>(d.plotData).items.at(0) : nullptr;
    };

    // Each step writes one dataset and waits for a result sent after the write began that holds
    // what the file holds then; an idle pass may send it before the writer says "ok".
    const auto writeAndWaitFor = [&](const std::string& command,
                                     const std::function<bool(const LinePlotItem&)>& matches) {
        const std::size_t before = inbox.now().size();
        if (!writer.writeLine(command) || writer.readLine() != "ok") return false;
        const auto fits = [&](const PlotData& d) { return lineOf(d) != nullptr && matches(*lineOf(d)); };
        const auto got = inbox.waitUntil(
            [&](const std::vector<PlotData>& all) {
                return std::any_of(all.begin() + static_cast<std::ptrdiff_t>(before), all.end(), fits);
            },
            120s);
        return std::any_of(got.begin() + static_cast<std::ptrdiff_t>(before), got.end(), fits);
    };
    ASSERT_TRUE(writeAndWaitFor("v 5", [](const LinePlotItem& line) { return line.y.size() == 5u && line.y.back() == 40.0; }))
        << "the variable's new lines were not shown";
    EXPECT_TRUE(writeAndWaitFor("t 5", [](const LinePlotItem& line) {
        return line.y.size() == 5u && line.x.size() == 5u && line.x.back() == 16.0 && line.x[3] == 9.0;
    })) << "the coordinate's new values were not shown";
    writer.closeInput();
    communicator.disposeStream(1);
}

}  // namespace

// The end of the program does not wait for a computation under way: the worker is left to
// finish it on its own (it owns all it touches) and the owner is told.
TEST(PlotWorkerStop, AQuitDuringALongComputationDoesNotWaitForIt) {
    struct Shared {
        std::promise<void> started;
        std::promise<void> release;
        std::shared_future<void> gate = release.get_future().share();
        std::atomic<bool> computing{false};
        std::promise<void> servicesGone;
    };
    auto shared = std::make_shared<Shared>();
    // Destroyed with the worker's services, that is when the thread has ended.
    struct Sentinel {
        std::shared_ptr<Shared> shared;
        ~Sentinel() { shared->servicesGone.set_value(); }
    };
    auto inbox = std::make_shared<Inbox<PlotData>>();
    auto servicesGone = shared->servicesGone.get_future();
    std::atomic<int> stuck{0};
    {
        auto sentinel = std::make_shared<Sentinel>();
        sentinel->shared = shared;
        PlotWorker worker(
            [shared, sentinel]() mutable {
                PlotEngineServices s;
                s.generatePlotData = [shared, sentinel](std::int64_t, PlotState&) {
                    shared->computing = true;
                    shared->started.set_value();
                    shared->gate.wait();
                    shared->computing = false;
                    return PlotData::placeholder("late");
                };
                sentinel.reset();  // the services' copy is the last one
                return s;
            },
            [&stuck] { ++stuck; }, 100ms);
        sentinel.reset();
        worker.post(GraphInitRequest{1, inbox->port()});
        worker.post(GraphUpdateStateRequest{1, stateWithBins(1)});
        ASSERT_EQ(shared->started.get_future().wait_for(30s), std::future_status::ready);
    }
    // The worker is gone while its computation still runs.
    EXPECT_EQ(stuck.load(), 1);
    EXPECT_TRUE(shared->computing.load());
    shared->release.set_value();
    ASSERT_EQ(servicesGone.wait_for(30s), std::future_status::ready);
    EXPECT_FALSE(shared->computing.load());
}

TEST(PlotWorkerStop, AnIdleWorkerStopsWithoutBeingLeftBehind) {
    std::atomic<int> stuck{0};
    auto inbox = std::make_shared<Inbox<PlotData>>();
    {
        PlotWorker worker(
            [] {
                PlotEngineServices s;
                s.generatePlotData = [](std::int64_t, PlotState&) { return PlotData::placeholder("done"); };
                return s;
            },
            [&stuck] { ++stuck; }, 10s);
        worker.post(GraphInitRequest{1, inbox->port()});
        worker.post(GraphUpdateStateRequest{1, stateWithBins(1)});
        ASSERT_EQ(inbox->waitFor(1).size(), 1u);
    }
    EXPECT_EQ(stuck.load(), 0);
}

// An idle worker pauses between its looks at the live files; a plot queued during that
// pause is computed at once, not after it. The pause here is an hour: only the wake-up can
// bring the result. A message that queues nothing leaves the pause as it is.
TEST(PlotWorkerWake, APlotQueuedWhileTheWorkerIdlesIsComputedWithoutAnotherIdlePass) {
    std::atomic<int> idlePasses{0};
    std::atomic<int> idlePassesAtCompute{-1};
    std::promise<void> firstIdle;
    auto inbox = std::make_shared<Inbox<PlotData>>();
    auto answers = std::make_shared<Inbox<HDF5MetaData>>();
    PlotWorker worker(
        [&] {
            PlotEngineServices s;
            s.generatePlotData = [&](std::int64_t, PlotState&) {
                idlePassesAtCompute = idlePasses.load();
                return PlotData::placeholder("done");
            };
            s.getUpdatedDatasetPlotIds = [&]() -> std::vector<std::int64_t> {
                if (++idlePasses == 1) firstIdle.set_value();
                return {};
            };
            s.getMetaData = [](const std::string&) { return HDF5MetaData{}; };
            return s;
        },
        {}, 10s, std::chrono::hours(1));
    ASSERT_EQ(firstIdle.get_future().wait_for(20s), std::future_status::ready);

    worker.post(GraphInitRequest{1, inbox->port()});
    worker.post(GraphMetadataRequest{"/nowhere.h5", answers->port()});
    ASSERT_EQ(answers->waitFor(1, 20s).size(), 1u);
    EXPECT_EQ(idlePasses.load(), 1);  // answered inside the same pause

    worker.post(GraphUpdateStateRequest{1, stateWithBins(1)});
    ASSERT_EQ(inbox->waitFor(1, 20s).size(), 1u);
    EXPECT_EQ(idlePassesAtCompute.load(), 1);
}

// A file whose group links back to its parent is listed once; the worker then serves
// another file.
TEST_F(PlotWorkerTest, ALinkCycleIsListedOnceAndTheWorkerGoesOn) {
    const std::string cycle = (dir / "cycle.h5").string();
    const std::string cmd = std::string(VARDELO_PYTHON) +
                            " -c \"import sys, h5py, numpy as np\n"
                            "with h5py.File(sys.argv[1], 'w') as f:\n"
                            "    x = f.create_dataset('x', data=np.arange(3.0)); x.make_scale('x')\n"
                            "    v = f.create_dataset('v', data=np.arange(3.0)); v.dims[0].attach_scale(x)\n"
                            "    f.create_group('a/b'); f['a/b/loop'] = f['a']\n"
                            "    f['a/self'] = h5py.SoftLink('/')\n\" '" +
                            cycle + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    NetCDF4EngineCommunicator communicator(makePlotEngineServices);
    Inbox<PlotItemsAnswer> content;
    communicator.requestContent({cycle, content.port()});
    communicator.requestContent({(dir / "data.h5").string(), content.port()});
    const auto answers = content.waitFor(2, 30000ms);
    ASSERT_EQ(answers.size(), 2u);
    ASSERT_EQ(answers[0].plotItems.size(), 1u);
    EXPECT_EQ(answers[0].plotItems[0].datasetPath, "/v");
    ASSERT_EQ(answers[1].plotItems.size(), 1u);
    EXPECT_EQ(answers[1].plotItems[0].datasetPath, "/temp");
}

// A worker that lives as long as the process and is still computing when it ends: the process
// ends with the status it was given, a failure is not turned into a success.
TEST(PlotWorkerStop, AProcessLeftComputingEndsWithItsOwnStatus) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto leaveComputing = [] {
        static std::promise<void> started;
        static PlotWorker worker(
            [] {
                PlotEngineServices s;
                s.generatePlotData = [](std::int64_t, PlotState&) -> PlotData {
                    started.set_value();
                    std::promise<void>().get_future().wait();  // never done
                    return PlotData::placeholder("never");
                };
                return s;
            },
            [] {
                std::fputs("left computing\n", stderr);
                endProcessWithExitStatus();
            },
            100ms);
        keepExitStatus();
        static auto inbox = std::make_shared<Inbox<PlotData>>();
        worker.post(GraphInitRequest{1, inbox->port()});
        worker.post(GraphUpdateStateRequest{1, stateWithBins(1)});
        started.get_future().wait();
    };
    EXPECT_EXIT(
        {
            leaveComputing();
            std::exit(3);
        },
        ::testing::ExitedWithCode(3), "left computing");
    EXPECT_EXIT(
        {
            leaveComputing();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "left computing");
}
