// Plot streams and plot managers on the UI thread, against the real plot worker and real
// files written by h5py / netCDF4.
#include "netcdf4_agent/streams/plot_data_mapper.h"
#include "netcdf4_agent/streams/plot_managers.h"
#include "netcdf4_agent/streams/plot_stream.h"
#include "netcdf4_agent/streams/triangle_mesh.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>

#include "engine_test_support.h"
#include "event_loop_support.h"
#include "netcdf4_agent/engine/plot_engine_services.h"
#include "netcdf4_agent/store/plot_state_storage.h"
#include "netcdf4_agent/utility/errors.h"
#include "vardelo_logger/logger.h"

namespace fs = std::filesystem;
using namespace netcdf4_agent;
using vardelo::log::Level;
using vardelo::log::Logger;

namespace {

// fixtureDir() passes this script to the keyed folder helper, and runScript() runs the same script
// again for a test that needs a file written at a moment of its own choosing.
std::string fixtureScript() {
    return std::string(VARDELO_SOURCE_DIR) + "/netcdf4_agent/tests/fixtures/plot_streams_fixtures.py";
}

void runScript(const std::string& arguments) {
    netcdf4_agent::testing::runFixtureScript(fixtureScript(), arguments);
}

// The static is initialised on the first call and reused by every later one.
// StreamEnvironment::SetUp makes that first call, so the time spent on the fixtures does not fall
// into a test's own wait.
const fs::path& fixtureDir() {
    static const fs::path dir = netcdf4_agent::testing::keyedFixtureDir(fixtureScript(), "stream-fixtures");
    return dir;
}

std::string fixture(const std::string& name) {
    return (fixtureDir() / name).string();
}

using netcdf4_agent::testing::waitUntil;

// Waits for the future on the test's thread, then hands over its value. A timeout records a
// failure without leaving: result() then blocks until the future finishes. If the future holds an
// exception, result() rethrows it, so callers can expect a throw from here too.
template <class T>
T await(QFuture<T> future) {
    EXPECT_TRUE(waitUntil([&] { return future.isFinished(); }));
    return future.result();
}

// The lines of the plot engine's logger, from both threads.
class LogLines {
  public:
    // The callback captures this and can run on the worker's thread, so the object must stay where
    // it is until the destructor has cancelled the subscription. Create it before the action whose
    // lines are to be counted, because earlier records are not kept.
    LogLines() {
        id_ = Logger::root().onRecord([this](const vardelo::log::LogRecord& r) {
            if (r.loggerName != "netcdf4_agent") return;
            std::lock_guard lock(mutex_);
            lines_.push_back({r.level.value, r.message});
        });
    }
    ~LogLines() { Logger::root().cancel(id_); }
    // Counts exact matches of the whole message, not parts of it. The default level of -1 accepts
    // a record of any level, otherwise the numeric level must match as well.
    int count(const std::string& message, int level = -1) {
        std::lock_guard lock(mutex_);
        int n = 0;
        // The comparison is evaluated before the addition, so each line adds 1 when both
        // conditions hold and 0 otherwise.
        for (const auto& [l, m] : lines_) n += m == message && (level < 0 || l == level);
        return n;
    }
    int countStarting(const std::string& prefix) {
        std::lock_guard lock(mutex_);
        int n = 0;
        for (const auto& [l, m] : lines_) n += m.rfind(prefix, 0) == 0;
        return n;
    }

  private:
    Logger::SubscriptionId id_;
    std::mutex mutex_;
    // Numeric level and message text, in the order of arrival. Appended by whichever thread logs
    // and read by the test, so each access takes mutex_.
    std::vector<std::pair<int, std::string>> lines_;
};

// The application object, the real worker and a store in a folder of its own.
class StreamEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        // QCoreApplication keeps a reference to argc and uses argv for as long as it lives, so
        // these are statics rather than locals of SetUp, which would be gone after it returns.
        static int argc = 1;
        static char name[] = "plot_streams_test";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QCoreApplication>(argc, argv);
        // The process id keeps runs side by side apart. That includes the child processes of the
        // PlotEngineExit test, which go through this set-up too and would otherwise delete the
        // folder of their parent.
        folder = fs::temp_directory_path() / ("vardelo-streams-" + std::to_string(::getpid()));
        // An earlier process with the same id may have left a folder behind, whose stored counters
        // and states would leak into this run.
        fs::remove_all(folder);
        initStorage(plotStateStoreFolder((folder / "user_data").string()));
        netCDF4EngineCommunicator();  // starts the worker, which sets the root level to warning
        // Has to follow the worker's start, which would overwrite it. The tests count INFO lines
        // such as "Getting recommended plot states for ...", and a root level of warning would
        // drop them.
        Logger::root().setLevel(Level::INFO);
        fixtureDir();
    }
    // The store is closed before its folder is deleted, and the application object goes last
    // because the deferred deletions are still dispatched through it.
    void TearDown() override {
        plotStateStore().close();
        fs::remove_all(folder);
        // Nothing runs an event loop any more at this point, so objects waiting on deleteLater()
        // are deleted by sending those events directly.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        app_.reset();  // before the process's other objects go
    }
    // Empty until SetUp has run, so it may be used inside test bodies but not in the initialiser
    // of a static.
    static inline fs::path folder;

  private:
    std::unique_ptr<QCoreApplication> app_;
};
// Registered while the statics are initialised, which is before the tests run. GoogleTest takes
// ownership of the environment and deletes it, so nothing here may free it.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new StreamEnvironment);

// The plot state manager and the store are shared by all tests of the process and keyed by file
// key, so a fresh key keeps one test from seeing the cache entries of another. The counter is
// common to all names: "lines" may give lines_4711_1 and a following "quick" gives quick_4711_2.
std::string uniqueKey(const std::string& name) {
    static int n = 0;
    return name + "_" + std::to_string(::getpid()) + "_" + std::to_string(++n);
}

// Returns a copy of the first item with this path. A missing variable throws, which ends the test
// there instead of letting it continue with a default item.
PlotItem itemNamed(const std::vector<PlotItem>& items, const std::string& path) {
    for (const PlotItem& item : items)
        if (item.datasetPath == path) return item;
    throw std::runtime_error("no plot item " + path);
}

// Scans the file under a key of its own, so the cached items never sit under the key that the test
// gives its stream. The state holds one item and default settings.
PlotState stateOf(const std::string& file, const std::string& variable) {
    auto items = await(netCDF4PlotStateManager().getPlotItems(uniqueKey("items"), fixture(file)));
    return PlotState({itemNamed(items, variable)}, PlotSettings{});
}

// The state is taken by value and moved on, so the stream gets its own copy. A test can build
// several streams from one PlotState and still ask its original for the state code.
std::unique_ptr<PlotStream> makeStream(const std::string& fileKey, PlotState state, std::int64_t collId = 1) {
    return std::make_unique<PlotStream>("dataset-1", fileKey, "<b>caption</b>", collId, std::move(state));
}

// True for any kind other than the placeholder's, so a wait on this says that something arrived,
// not what it was. Tests check the kind afterwards. It turns false again once the stream is
// disposed.
bool hasResult(const PlotStream& stream) {
    return stream.lastPlotData()->plotType != PlotType::empty;
}

void expectPlaceholder(const PlotData& data, const std::string& message) {
    EXPECT_EQ(data.plotType, PlotType::empty);
    // A fatal assertion in a helper returns from the helper alone. It protects the std::get below,
    // which would throw on another alternative, while the calling test carries on with the failure
    // recorded.
    ASSERT_TRUE(std::holds_alternative<PlotError>(data.plotData));
    EXPECT_EQ(std::get<PlotError>(data.plotData).message, message);
    EXPECT_TRUE(data.axisValues.empty());
    EXPECT_EQ(data.stateCode, -1);
    EXPECT_FALSE(data.hasComplexData);
}

// A patch of cells cells whose arrays differ from every other patch's.
VertexPatchDataRaw patchOf(std::int64_t cells, float seed) {
    // Each cell takes 4 vertices of two coordinates, 4 colours and 6 indices, which is what the
    // mapper test later counts on the meshes.
    VertexPatchDataRaw patch = VertexPatchDataRaw::forCells(cells);
    // With the seeds 10, 100 and 1000 used below, the ranges do not overlap: two cells give 16
    // positions from 10 to 25, one cell gives 100 to 107, three cells give 1000 to 1023. Swapped
    // or merged patches would therefore show up in a comparison.
    for (std::size_t i = 0; i < patch.positions.size(); ++i) patch.positions[i] = seed + static_cast<float>(i);
    for (std::size_t i = 0; i < patch.colors.size(); ++i) patch.colors[i] = 0xFF000000u + static_cast<std::uint32_t>(seed) + i;
    for (std::int64_t c = 0; c < cells; ++c) {
        // Cell c owns the vertices 4c to 4c + 3 and is drawn as two triangles that share a
        // diagonal. For c = 1, v is 4 and the indices are 4, 5, 6 and 6, 7, 4. Sixteen bits are
        // enough for 16384 cells, whose last vertex is 65535.
        const auto v = static_cast<std::uint16_t>(4 * c);
        const std::uint16_t cell[6] = {v, static_cast<std::uint16_t>(v + 1), static_cast<std::uint16_t>(v + 2),
                                       static_cast<std::uint16_t>(v + 2), static_cast<std::uint16_t>(v + 3), v};
        std::copy(cell, cell + 6, patch.indices.begin() + 6 * c);
    }
    return patch;
}

// Three columns by two rows: 6 values, 4 x edges, 3 y edges, and patches of 2 + 1 + 3 = 6 cells.
// The state code 42 and the complex flag differ from the placeholder's -1 and false, so losing
// them in the mapping would be noticed.
PlotData rawHeatmap() {
    HeatMapItemRaw item;
    item.xInfo = AxisInfo(0.0, 3.0, 3, "x", "m");
    item.yInfo = AxisInfo(0.0, 2.0, 2, "y", "s");
    item.zInfo = AxisInfo(-1.0, 1.0, kZHistogramBins, "z", "V");
    item.zHistogram = {0.0, 1.0, 0.5};
    item.patches = {patchOf(2, 10.0f), patchOf(1, 100.0f), patchOf(3, 1000.0f)};
    item.size = PlotSize{3.0, 2.0};
    item.offset = PlotOffset{4.0, 5.0};  // the UI side always draws from zero
    item.zValues = {1, 2, 3, 4, 5, 6};
    item.xEdges = {-0.5, 0.5, 1.5, 2.5};
    item.yEdges = {-0.5, 0.5, 1.5};
    return PlotData(PlotType::heatMap, HeatMapDataRaw{{item}}, {AxisValues{{0, 1, 2}, std::nullopt}}, 42, true);
}

// ---- meshes and the mapper ----

TEST(TriangleMeshTest, CopiesTheArraysAndIsReleasedOnce) {
    // The count covers the whole process, so the tests compare against its value at their start
    // instead of against zero.
    const std::int64_t before = TriangleMesh::liveCount();
    const std::vector<float> positions{0, 0, 1, 0, 1, 1};
    const std::vector<std::uint32_t> colors{1, 2, 3};
    const std::vector<std::uint16_t> indices{0, 1, 2};
    {
        // Six floats make three vertices, with one colour each, and three indices make one
        // triangle.
        TriangleMesh mesh(positions, colors, indices);
        EXPECT_EQ(TriangleMesh::liveCount(), before + 1);
        EXPECT_EQ(mesh.vertexCount(), 3u);
        EXPECT_EQ(mesh.triangleCount(), 1u);
        EXPECT_TRUE(std::equal(positions.begin(), positions.end(), mesh.positions().begin(), mesh.positions().end()));
        EXPECT_TRUE(std::equal(colors.begin(), colors.end(), mesh.colors().begin(), mesh.colors().end()));
        EXPECT_TRUE(std::equal(indices.begin(), indices.end(), mesh.indices().begin(), mesh.indices().end()));
        mesh.release();
        // A second release must not lower the count again, and neither must the destructor at the
        // end of this scope, which the check after the block covers.
        mesh.release();
        EXPECT_TRUE(mesh.isReleased());
        EXPECT_TRUE(mesh.positions().empty());
        EXPECT_EQ(TriangleMesh::liveCount(), before);
    }
    EXPECT_EQ(TriangleMesh::liveCount(), before);
    { TriangleMesh dropped(positions, colors, indices); }
    EXPECT_EQ(TriangleMesh::liveCount(), before);  // the last owner releases it too
}

TEST(TriangleMeshTest, ArraysThatDoNotMakeAMeshAreRefused) {
    struct Case {
        std::vector<float> positions;
        std::vector<std::uint32_t> colors;
        std::vector<std::uint16_t> indices;
    };
    // Each row breaks one rule and keeps the others. In the last one the three vertices are
    // numbered 0 to 2, so index 3 points past the end.
    const std::vector<Case> cases{
        {{0, 0, 1}, {1}, {}},                  // half a vertex
        {{0, 0, 1, 1}, {1}, {}},               // a colour missing
        {{0, 0, 1, 1, 2, 2}, {1, 2, 3}, {0, 1}},  // not whole triangles
        {{0, 0, 1, 1, 2, 2}, {1, 2, 3}, {0, 1, 3}},  // no vertex 3
    };
    const std::int64_t before = TriangleMesh::liveCount();
    for (const Case& c : cases)
        EXPECT_THROW(TriangleMesh(c.positions, c.colors, c.indices), std::invalid_argument);
    // A constructor that throws gets no destructor call. If it had counted the mesh before
    // checking the arrays, the count would stay too high for good.
    EXPECT_EQ(TriangleMesh::liveCount(), before);
}

TEST(PlotDataMapperTest, OneItemOfThreePatchesBecomesOneItemOfThreeMeshes) {
    const PlotData raw = rawHeatmap();
    // A reference into raw, which is const and so still holds the arrays that the meshes are
    // compared with below.
    const HeatMapItemRaw& in = std::get<HeatMapDataRaw>(raw.plotData).items[0];
    const std::int64_t before = TriangleMesh::liveCount();
    PlotData mapped = plotDataMapper(raw);
    EXPECT_EQ(TriangleMesh::liveCount(), before + 3);

    EXPECT_EQ(mapped.plotType, PlotType::heatMap);
    EXPECT_EQ(mapped.axisValues, raw.axisValues);
    EXPECT_EQ(mapped.stateCode, 42);
    EXPECT_TRUE(mapped.hasComplexData);
    ASSERT_TRUE(std::holds_alternative<HeatMapData>(mapped.plotData));
    const auto& items = std::get<HeatMapData>(mapped.plotData).items;
    ASSERT_EQ(items.size(), 1u);
    const HeatMapItem& out = items[0];
    EXPECT_EQ(out.offset, (PlotOffset{0.0, 0.0}));
    EXPECT_EQ(out.xInfo, in.xInfo);
    EXPECT_EQ(out.yInfo, in.yInfo);
    EXPECT_EQ(out.zInfo, in.zInfo);
    EXPECT_EQ(out.zHistogram, in.zHistogram);
    EXPECT_EQ(out.size, in.size);
    EXPECT_EQ(out.zValues, in.zValues);
    EXPECT_EQ(out.xEdges, in.xEdges);
    EXPECT_EQ(out.yEdges, in.yEdges);
    ASSERT_EQ(out.vertices.size(), 3u);
    // The patches of 2, 1 and 3 cells must give meshes of 8, 4 and 12 vertices and 4, 2 and 6
    // triangles, in that order.
    for (std::size_t p = 0; p < 3; ++p) {
        const VertexPatchDataRaw& patch = in.patches[p];
        const TriangleMesh& mesh = *out.vertices[p];
        EXPECT_EQ(mesh.vertexCount(), 4 * static_cast<std::size_t>(patch.cellCount())) << p;
        EXPECT_EQ(mesh.triangleCount(), 2 * static_cast<std::size_t>(patch.cellCount())) << p;
        EXPECT_TRUE(std::ranges::equal(mesh.positions(), patch.positions)) << p;
        EXPECT_TRUE(std::ranges::equal(mesh.colors(), patch.colors)) << p;
        EXPECT_TRUE(std::ranges::equal(mesh.indices(), patch.indices)) << p;
    }

    // This copies the vector of shared meshes, which keeps them alive after the item has dropped
    // its own. Without the copy there would be nothing left to ask isReleased(). It also shows
    // that the count falls through an explicit release, not because the last owner went away.
    const auto meshes = out.vertices;
    mapped.releaseNativeResources();
    EXPECT_EQ(TriangleMesh::liveCount(), before);
    EXPECT_TRUE(std::get<HeatMapData>(mapped.plotData).items[0].vertices.empty());
    for (const auto& mesh : meshes) EXPECT_TRUE(mesh->isReleased());
}

TEST(PlotDataMapperTest, OtherKindsPassUnchanged) {
    LinePlotData lines;
    lines.items.push_back(LinePlotItem{"a", {0, 1}, {2, 3}, std::nullopt, 1});
    // Line plots, histograms, 3D scatter plots, errors and placeholders hold no meshes. Each plot
    // has its own state code, so equality also covers the fields around the data.
    const std::vector<PlotData> results{
        PlotData(PlotType::linePlot, lines, {AxisValues{{0, 1}, std::nullopt}}, 7, false),
        PlotData(PlotType::histogram, lines, {}, 8, true),
        PlotData(PlotType::scatter3D, Scatter3D{}, {}, 9, false),
        PlotData::errorResult(EngineError("no such file")),
        PlotData::placeholder(kRenderingData),
    };
    const std::int64_t before = TriangleMesh::liveCount();
    for (const PlotData& data : results) {
        PlotData mapped = plotDataMapper(data);
        EXPECT_EQ(mapped, data) << toString(data.plotType);
        // Releasing must be harmless for a result without native resources, so callers need not
        // look at the kind first.
        mapped.releaseNativeResources();
        EXPECT_EQ(mapped, data);
    }
    EXPECT_EQ(TriangleMesh::liveCount(), before);
}

// ---- ports and the broadcast ----

TEST(ReceivePortTest, DeliversInOrderOnItsOwnThreadAndNothingOnceClosed) {
    std::vector<int> received;
    bool otherThread = false;
    const auto uiThread = std::this_thread::get_id();
    auto port = std::make_unique<ReceivePort<int>>([&](int v) {
        received.push_back(v);
        otherThread = otherThread || std::this_thread::get_id() != uiThread;
    });
    SendPort<int> send = port->sendPort();
    // The thread is joined before the first check, so all hundred sends are over while this thread
    // has not yet run its event loop. Anything in received at that point would have been delivered
    // inside send.
    std::thread([&] {
        for (int i = 0; i < 100; ++i) send(i);
    }).join();
    EXPECT_TRUE(received.empty());  // delivered by the event loop, never inside send
    ASSERT_TRUE(waitUntil([&] { return received.size() == 100; }));
    for (int i = 0; i < 100; ++i) EXPECT_EQ(received[i], i);
    EXPECT_FALSE(otherThread);

    // Joined again, so ten more values are already queued when the port is closed. This tests
    // dropping queued deliveries, not just refusing new ones.
    std::thread([&] {
        for (int i = 100; i < 110; ++i) send(i);
    }).join();
    port->close();  // those ten are on their way: dropped
    send(111);
    QCoreApplication::processEvents();
    // A second round catches a delivery that the first one might have queued in turn.
    QCoreApplication::processEvents();
    EXPECT_EQ(received.size(), 100u);
    EXPECT_TRUE(port->isClosed());
    port.reset();
    send(112);  // the port is gone: nothing happens
    QCoreApplication::processEvents();
    EXPECT_EQ(received.size(), 100u);
}

TEST(ReceivePortTest, AHandlerMayCloseItsPortWhileItRuns) {
    std::vector<int> received;
    // Declared before it is assigned because the handler captures it by reference and uses it once
    // the port exists.
    std::unique_ptr<ReceivePort<int>> port;
    port = std::make_unique<ReceivePort<int>>([&](int v) {
        received.push_back(v);
        port->close();
    });
    // All three values are queued before the event loop runs. Value 0 closes the port from inside
    // the handler, so 1 and 2 are dropped although they were sent while it was open.
    for (int i = 0; i < 3; ++i) port->sendPort()(i);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(received, std::vector<int>{0});
}

TEST(PlotDataBroadcastTest, ListenersGetWhatComesAfterTheyJoinedUntilTheyLeave) {
    PlotDataBroadcast broadcast;
    auto first = std::make_shared<PlotData>(PlotData::placeholder("first"));
    auto second = std::make_shared<PlotData>(PlotData::placeholder("second"));
    auto third = std::make_shared<PlotData>(PlotData::placeholder("third"));
    std::vector<SharedPlotData> early, late;
    // Lives outside the callback that fills it, because a subscription ends with its object and a
    // local one would be gone when the callback returns.
    PlotDataBroadcast::Subscription lateSubscription;
    // The nested listen() changes the set of listeners while offer() is going through it, so
    // offer() has to cope with that. The comparison with first is by pointer.
    auto earlySubscription = broadcast.listen([&](const SharedPlotData& d) {
        early.push_back(d);
        // joining while a result is offered: that result is not seen
        if (d == first) lateSubscription = broadcast.listen([&](const SharedPlotData& e) { late.push_back(e); });
    });
    broadcast.offer(first);
    broadcast.offer(second);
    EXPECT_EQ(broadcast.listenerCount(), 2u);
    earlySubscription.cancel();
    broadcast.offer(third);
    // The shared pointers are compared, so this also shows that listeners get the very object that
    // was offered and not a copy.
    EXPECT_EQ(early, (std::vector<SharedPlotData>{first, second}));
    EXPECT_EQ(late, (std::vector<SharedPlotData>{second, third}));
    { PlotDataBroadcast::Subscription gone = std::move(lateSubscription); }
    // The subscription was moved into a temporary scope and ended with it, so this offer reaches
    // nobody and late stays at two entries.
    broadcast.offer(first);
    EXPECT_EQ(late.size(), 2u);
    EXPECT_EQ(broadcast.listenerCount(), 0u);
}

// ---- streams over the real worker ----

TEST(PlotStreamTest, StartsWithRenderingDataThenShowsTheWorkersResult) {
    // Created before the stream so that it catches the line the constructor logs.
    LogLines log;
    const std::string key = uniqueKey("lines");
    PlotState state = stateOf("lines.nc", "/temp");
    auto stream = makeStream(key, state, 3);
    expectPlaceholder(*stream->lastPlotData(), "Rendering data");
    EXPECT_FALSE(stream->isDisposed());
    EXPECT_EQ(stream->datasetUuid(), "dataset-1");
    EXPECT_EQ(stream->htmlCaption(), "<b>caption</b>");
    EXPECT_EQ(log.count("Creating PlotStreamer for plotId " + std::to_string(stream->plotId()) +
                        " (file uuid: " + key + ")"),
              1);
    // registered as the very object the stream holds
    auto& states = netCDF4PlotStateManager().plotStates();
    ASSERT_TRUE(states.count(key));
    // The manager keeps the address of the stream's own state. Edits through plotState() are
    // therefore visible there, and the entry has to be removed before the stream goes.
    EXPECT_EQ(states.at(key).at(3).at(stream->plotId()), &stream->plotState());

    std::vector<SharedPlotData> seen;
    // Joining after the construction misses nothing: results are delivered by the event loop, and
    // it has not run since the stream was made.
    auto subscription = stream->stream().listen([&](const SharedPlotData& d) { seen.push_back(d); });
    ASSERT_TRUE(waitUntil([&] { return hasResult(*stream); }));
    const PlotData& result = *stream->lastPlotData();
    EXPECT_EQ(result.plotType, PlotType::linePlot);
    EXPECT_EQ(result.stateCode, state.stateCode());
    const auto& lines = std::get<LinePlotData>(result.plotData);
    ASSERT_EQ(lines.items.size(), 1u);
    EXPECT_EQ(lines.items[0].y, (std::vector<double>{0.0, 0.002, 0.004, 0.006, 0.008}));  // mV in V
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], stream->lastPlotData());
    // A read that met the file being written keeps the result as the last one; a failure of
    // another kind replaces it.
    const SharedPlotData complete = stream->lastPlotData();
    // The result is offered on the stream's own broadcast, the route by which results reach its
    // listeners, so this shows that the stream picks up its last result from there, without
    // needing a real file in that condition.
    stream->stream().offer(std::make_shared<PlotData>(PlotData::errorResult(EngineError(kFileBeingWritten))));
    EXPECT_EQ(stream->lastPlotData(), complete);
    auto broken = std::make_shared<PlotData>(PlotData::errorResult(EngineError("broken")));
    stream->stream().offer(broken);
    EXPECT_EQ(stream->lastPlotData(), broken);
    seen.clear();

    // the state went to the store under file key, collection and plot id
    const std::string dataKey = PlotStateStorageManager::formatKey(key, 3, stream->plotId());
    // Read back through the store rather than the manager's map, so it is the saved copy that is
    // checked.
    const auto stored = plotStateStore().dataBox().getObject<PlotState>(dataKey);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->stateCode(), state.stateCode());

    // Searching backwards from position 0 can match at the very start alone, so this is a test for
    // a prefix. What follows it, the state's own text, is left open.
    EXPECT_EQ(stream->toString().rfind("PlotStreamer: PlotId :: " + std::to_string(stream->plotId()) +
                                           ", \nPlotState :: ",
                                       0),
              0u);
}

TEST(PlotStreamTest, PlotIdsAreConsecutiveAndNeverReused) {
    PlotState state = stateOf("lines.nc", "/temp");
    auto a = makeStream(uniqueKey("one"), state);
    auto b = makeStream(uniqueKey("two"), state);  // another file
    // Checked relative to a, since earlier tests have used up ids. If a is 7, then b is 8, c is 9
    // even though b is gone by then, and the next id to be given out is 10.
    EXPECT_EQ(b->plotId(), a->plotId() + 1);
    const std::int64_t bId = b->plotId();
    b->dispose();
    b.reset();
    auto c = makeStream(uniqueKey("three"), state);
    EXPECT_EQ(c->plotId(), bId + 1);
    EXPECT_EQ(peekNextPlotId(), c->plotId() + 1);
}

TEST(PlotStreamTest, DisposeOnceSendsOneDisposeAndLaterUpdatesOnlyWarn) {
    LogLines log;
    const std::string key = uniqueKey("dispose");
    auto stream = makeStream(key, stateOf("lines.nc", "/temp"));
    const std::string id = std::to_string(stream->plotId());
    ASSERT_TRUE(waitUntil([&] { return hasResult(*stream); }));
    // The constructor made this request by itself; the test has not asked for an update yet.
    EXPECT_EQ(log.count("Requesting compute for plot " + id), 1);

    stream->dispose();
    stream->dispose();
    EXPECT_TRUE(stream->isDisposed());
    expectPlaceholder(*stream->lastPlotData(), "Plot disposed");
    EXPECT_EQ(log.count("Disposing PlotStreamer for plotId " + id), 1);
    EXPECT_EQ(log.count("Disposing plot " + id), 1);
    EXPECT_FALSE(netCDF4PlotStateManager().plotStates().count(key));
    // This line comes from the receiving side, later than the call, so it is waited for. The lines
    // checked above are there as soon as dispose() returns.
    ASSERT_TRUE(waitUntil([&] { return log.count("received plot dispose request for plot " + id) == 1; }));

    // An update on a disposed stream returns normally with a warning. The count of compute
    // requests staying at 1 shows that nothing was sent.
    stream->plotUpdateRequest();
    EXPECT_EQ(log.count("Ignoring plot update request for disposed plotId " + id, Level::WARNING.value), 1);
    EXPECT_EQ(log.count("Requesting compute for plot " + id), 1);
    stream.reset();  // destroying a disposed stream sends nothing more
    EXPECT_EQ(log.count("Disposing plot " + id), 1);
}

TEST(PlotStreamTest, DestroyingALiveStreamDisposesIt) {
    LogLines log;
    const std::string key = uniqueKey("dropped");
    auto stream = makeStream(key, stateOf("lines.nc", "/temp"));
    const std::string id = std::to_string(stream->plotId());
    // The first result has not been waited for, so the stream goes while its request may still be
    // pending.
    stream.reset();
    EXPECT_EQ(log.count("Disposing plot " + id), 1);
    EXPECT_FALSE(netCDF4PlotStateManager().plotStates().count(key));
}

TEST(PlotStreamTest, AnInvalidStateIsNeitherStoredNorSent) {
    LogLines log;
    const std::string key = uniqueKey("invalid");
    auto stream = makeStream(key, stateOf("lines.nc", "/temp"), 5);
    const std::string id = std::to_string(stream->plotId());
    // The first result has to be in before the state is spoiled, so that before and goodCode
    // describe a good state that was both stored and shown.
    ASSERT_TRUE(waitUntil([&] { return hasResult(*stream); }));
    const SharedPlotData before = stream->lastPlotData();
    const std::int64_t goodCode = stream->plotState().stateCode();

    // plotState() hands out the live object, so this edit is accepted without complaint. The check
    // happens in plotUpdateRequest(), which must throw before it writes to the store or sends to
    // the worker.
    stream->plotState().updateAxisSelection({AxisSelection(AxisSelectionType::include)});
    EXPECT_THROW(stream->plotUpdateRequest(), ArgumentError);
    EXPECT_EQ(log.count("Requesting compute for plot " + id), 1);
    const auto stored = plotStateStore().dataBox().getObject<PlotState>(
        PlotStateStorageManager::formatKey(key, 5, stream->plotId()));
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->stateCode(), goodCode);
    QCoreApplication::processEvents();
    EXPECT_EQ(stream->lastPlotData(), before);
}

TEST(PlotStreamTest, AnInvalidInitialStateFailsTheConstructionAndLeavesNothing) {
    LogLines log;
    const std::string key = uniqueKey("bad-start");
    PlotState state = stateOf("lines.nc", "/temp");
    state.updateAxisSelection({AxisSelection(AxisSelectionType::show)});
    // Peeked in advance because the failing constructor leaves no stream to ask for its id.
    const std::int64_t id = peekNextPlotId();
    EXPECT_THROW(makeStream(key, state), ArgumentError);
    EXPECT_FALSE(netCDF4PlotStateManager().plotStates().count(key));
    // The failed construction cleans up after itself with a dispose for its id, although no
    // compute was ever requested for it.
    EXPECT_EQ(log.count("Disposing plot " + std::to_string(id)), 1);
    EXPECT_EQ(log.count("Requesting compute for plot " + std::to_string(id)), 0);
}

TEST(PlotStreamTest, ResultsArriveInTheWorkersQueueOrder) {
    PlotState temp = stateOf("lines.nc", "/temp");
    PlotState volt = stateOf("lines.nc", "/volt");
    // The listeners write into this vector, so it is declared first. Locals are destroyed in
    // reverse order: the subscriptions end, then the streams, then the vector.
    std::vector<std::int64_t> arrivals;
    std::vector<std::unique_ptr<PlotStream>> streams;
    std::vector<PlotDataBroadcast::Subscription> subscriptions;
    for (int i = 0; i < 4; ++i) {
        // Each stream has a file key of its own and the two variables alternate, so neither the
        // key nor the variable can account for the order of the results.
        streams.push_back(makeStream(uniqueKey("order"), i % 2 ? volt : temp));
        const std::int64_t id = streams.back()->plotId();
        subscriptions.push_back(streams.back()->stream().listen([&arrivals, id](const SharedPlotData& d) {
            EXPECT_NE(d->plotType, PlotType::error);
            arrivals.push_back(id);
        }));
    }
    ASSERT_TRUE(waitUntil([&] { return arrivals.size() == 4; }));
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(arrivals[i], streams[i]->plotId());

    // The histogram state of one stream follows its line state: the newest result is the
    // histogram, and a line result never comes after it.
    PlotStream& first = *streams[0];
    std::vector<PlotType> kinds;
    auto kindsSeen = first.stream().listen([&](const SharedPlotData& d) { kinds.push_back(d->plotType); });
    // A different bin count changes the state while the plot stays a line plot. It makes one more
    // line request that is still open when the histogram is asked for.
    first.plotState().plotSettings.histBins = 3;
    first.plotUpdateRequest();
    first.plotState().setReturnHistogram(true);
    first.plotUpdateRequest();
    const std::int64_t histogramCode = first.plotState().stateCode();
    // Waits for the state code of the second request, since a result for the first one would also
    // count as a new result.
    ASSERT_TRUE(waitUntil([&] { return first.lastPlotData()->stateCode == histogramCode; }));
    ASSERT_FALSE(kinds.empty());
    EXPECT_EQ(kinds.back(), PlotType::histogram);
    // A skipped line result is accepted: kinds may hold the histogram alone. Writing i + 1 < size
    // keeps the last entry out without subtracting from an unsigned size.
    for (std::size_t i = 0; i + 1 < kinds.size(); ++i) EXPECT_EQ(kinds[i], PlotType::linePlot);
}

TEST(PlotStreamTest, HeatmapResultsInQuickSuccessionEndAtTheNewestAndLeaveNoMeshesBehind) {
    const std::int64_t before = TriangleMesh::liveCount();
    {
        auto stream = makeStream(uniqueKey("quick"), stateOf("unordered_grid.nc", "/field"));
        ASSERT_TRUE(waitUntil([&] { return hasResult(*stream); }));
        std::vector<SharedPlotData> shown;
        auto seen = stream->stream().listen([&](const SharedPlotData& d) { shown.push_back(d); });
        // The meshes are made away from this thread, one result at a time; of results that
        // come faster, the newest is shown.
        for (int i = 0; i < 6; ++i) {
            stream->plotState().axisLimits().zLimits.min = 1.0 * i;
            stream->plotUpdateRequest();
        }
        // Six requests need not give six results, so the test waits for the first one and then for
        // the mesh count to settle.
        ASSERT_TRUE(waitUntil([&] { return !shown.empty(); }));
        // Until nothing is being mapped: then only the shown results (three meshes each) hold
        // meshes, those of the dropped ones are given back.
        const auto heldByShown = [&] { return before + 3 * static_cast<std::int64_t>(shown.size()); };
        ASSERT_TRUE(waitUntil([&] { return TriangleMesh::liveCount() == heldByShown(); }, std::chrono::seconds(30)))
            << TriangleMesh::liveCount() - heldByShown();
        EXPECT_EQ(shown.back(), stream->lastPlotData());
        EXPECT_EQ(shown.back()->plotType, PlotType::heatMap);
        EXPECT_LE(shown.size(), 6u);
        // Drops the test's shares. The stream still holds its last result, which accounts for the
        // three meshes that remain.
        shown.clear();
        // Only the newest shown result holds meshes.
        EXPECT_TRUE(waitUntil([&] { return TriangleMesh::liveCount() == before + 3; }, std::chrono::seconds(30)))
            << TriangleMesh::liveCount() - before;

        // A result still being mapped when the stream ends is released, never shown.
        stream->plotState().axisLimits().zLimits.min = 100.0;
        stream->plotUpdateRequest();
        shown.clear();
        // Called right after the request, with no event processing in between, so the answer
        // cannot have been delivered yet.
        stream->dispose();
        EXPECT_TRUE(waitUntil([&] {
            // Objects waiting on deleteLater() can still hold meshes, and in Qt processing events
            // outside a running event loop does not delete them. Their deletion is therefore
            // triggered at each poll.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return TriangleMesh::liveCount() == before;
        }, std::chrono::seconds(30))) << TriangleMesh::liveCount() - before;
        // Listeners are not sent the "Plot disposed" placeholder either; it can be read through
        // lastPlotData().
        EXPECT_TRUE(shown.empty());
        seen.cancel();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(TriangleMesh::liveCount(), before);
}

TEST(PlotStreamTest, AnOrderedGridArrivesAsACellRasterWithoutMeshes) {
    const std::int64_t before = TriangleMesh::liveCount();
    auto stream = makeStream(uniqueKey("ordered"), stateOf("grid.nc", "/field"));
    ASSERT_TRUE(waitUntil([&] { return hasResult(*stream); }));
    SharedPlotData shown = stream->lastPlotData();
    ASSERT_EQ(shown->plotType, PlotType::heatMap);
    const HeatMapItem& item = std::get<HeatMapData>(shown->plotData).items.at(0);
    EXPECT_TRUE(item.vertices.empty());
    EXPECT_EQ(TriangleMesh::liveCount(), before);
    ASSERT_TRUE(item.cellRaster);
    EXPECT_EQ(item.cellRaster->columns, 200u);
    EXPECT_EQ(item.cellRaster->rows, 200u);
    EXPECT_EQ(item.zValues.size(), 200u * 200u);
    // The values are stored row by row, so the index is 200 * row + column, here 605.
    EXPECT_EQ(item.zValues[200 * 3 + 5], 8.0);  // row 3, column 5: 3 + 5
    stream->dispose();
    // Disposing empties the result itself, even though shown still shares it. A holder must
    // therefore expect the raster to disappear. The item is looked up again to read its present
    // state.
    EXPECT_FALSE(std::get<HeatMapData>(shown->plotData).items[0].cellRaster);
}

TEST(PlotStreamTest, AHeatmapOfThreePatchesArrivesAsMeshesThatDisposeReleases) {
    const std::int64_t before = TriangleMesh::liveCount();
    auto stream = makeStream(uniqueKey("grid"), stateOf("unordered_grid.nc", "/field"));
    ASSERT_TRUE(waitUntil([&] { return hasResult(*stream); }));
    SharedPlotData first = stream->lastPlotData();  // what a view is drawing
    ASSERT_EQ(first->plotType, PlotType::heatMap);
    ASSERT_TRUE(std::holds_alternative<HeatMapData>(first->plotData));
    const auto& items = std::get<HeatMapData>(first->plotData).items;
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].offset, (PlotOffset{0.0, 0.0}));
    ASSERT_EQ(items[0].vertices.size(), 3u);
    std::size_t cells = 0;
    // Each cell has four vertices of its own, shared with no neighbour, so dividing by four gives
    // the cells.
    for (const auto& mesh : items[0].vertices) cells += mesh->vertexCount() / 4;
    // Mesh indices have 16 bits and reach 65536 vertices, or 16384 cells. The 40000 cells of this
    // grid therefore need at least three meshes.
    EXPECT_EQ(cells, 200u * 200u);
    EXPECT_EQ(TriangleMesh::liveCount(), before + 3);

    // A newer result replaces it; the old meshes live on while the view holds them.
    stream->plotState().axisLimits().zLimits.min = 10.0;
    stream->plotUpdateRequest();
    // Compares pointers, so it waits for a new result object and not for different values.
    ASSERT_TRUE(waitUntil([&] { return stream->lastPlotData() != first; }));
    EXPECT_EQ(TriangleMesh::liveCount(), before + 6);
    // The last owner of the old result goes here, and its three meshes with it. The reference
    // items points into that result and must not be used from here on.
    first.reset();
    EXPECT_EQ(TriangleMesh::liveCount(), before + 3);

    // Unlike a replaced result, a disposed one is released even while somebody holds it: drawn
    // keeps the object alive, but its meshes are gone.
    SharedPlotData drawn = stream->lastPlotData();
    stream->dispose();
    EXPECT_EQ(TriangleMesh::liveCount(), before);
    EXPECT_TRUE(std::get<HeatMapData>(drawn->plotData).items[0].vertices.empty());
    expectPlaceholder(*stream->lastPlotData(), "Plot disposed");
}

TEST(PlotStreamTest, AFileThatAnotherProgramAppendsToBringsANewResult) {
    const std::string path = (StreamEnvironment::folder / (uniqueKey("live") + ".h5")).string();
    netcdf4_agent::testing::LiveWriter writer(path, fixtureScript());
    // The three uniqueKey("live") calls give three different keys, for the file name, for this
    // scan and for the stream, so the stream finds no items cached under its own key.
    auto items = await(netCDF4PlotStateManager().getPlotItems(uniqueKey("live"), path));
    auto stream = makeStream(uniqueKey("live"), PlotState({itemNamed(items, "/live")}, PlotSettings{}));
    std::vector<SharedPlotData> results;
    auto subscription = stream->stream().listen([&](const SharedPlotData& d) { results.push_back(d); });
    ASSERT_TRUE(waitUntil([&] { return results.size() == 1; }));
    ASSERT_EQ(results[0]->plotType, PlotType::heatMap);
    EXPECT_EQ(std::get<HeatMapData>(results[0]->plotData).items[0].size.height, 5.0);

    writer.step(6);  // nothing was asked: the worker notices the moved cursor itself
    ASSERT_TRUE(waitUntil([&] { return results.size() == 2; }));
    ASSERT_EQ(results[1]->plotType, PlotType::heatMap);
    const HeatMapItem& item = std::get<HeatMapData>(results[1]->plotData).items[0];
    EXPECT_EQ(item.size.height, 6.0);
    // The values are stored row by row and a row has three, so the last three are the row that was
    // just appended.
    EXPECT_EQ(std::vector<double>(item.zValues.end() - 3, item.zValues.end()),
              (std::vector<double>{600.0, 601.0, 602.0}));
    // The state code depends on what was asked for and not on the file's contents, so a result
    // after an append has the same one as before.
    EXPECT_EQ(results[1]->stateCode, results[0]->stateCode);
    stream->dispose();
}

// ---- plot managers ----

TEST(NetCDF4PlotStateManagerTest, TwoRecommendationsForOneFileKeyAskTheWorkerOnce) {
    LogLines log;
    auto& manager = netCDF4PlotStateManager();
    const std::string path = fixture("lines.nc");
    const std::string request = "Requesting content for file " + path;

    const std::string key = uniqueKey("recommended");
    const int before = log.count(request);
    auto first = await(manager.getRecommendedPlotStates(key, path));
    auto second = await(manager.getRecommendedPlotStates(key, path));
    EXPECT_EQ(log.count(request), before + 1);
    ASSERT_EQ(first.size(), 2u);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(first[0].stateCode(), second[0].stateCode());
    // Both calls log their own lines, while the request to the worker appears once. The second
    // call is answered from the cache.
    EXPECT_EQ(log.count("Getting recommended plot states for " + key + " from " + path, Level::INFO.value), 2);
    EXPECT_EQ(log.count("Getting plot items for " + key + " from " + path), 2);
    ASSERT_TRUE(manager.plotItemCache().count(key));
    EXPECT_EQ(manager.plotItemCache().at(key).size(), 2u);

    // also when the second call comes before the first answer
    const std::string other = uniqueKey("recommended");
    // Neither future is awaited before the other call is made, so the second call finds no cached
    // answer and has to join the request that is already under way.
    auto a = manager.getRecommendedPlotStates(other, path);
    auto b = manager.getRecommendedPlotStates(other, path);
    EXPECT_EQ(await(a).size(), 2u);
    EXPECT_EQ(await(b).size(), 2u);
    // One request for each of the two keys. The cache goes by file key, so the same path under a
    // new key is read again.
    EXPECT_EQ(log.count(request), before + 2);
}

TEST(NetCDF4PlotStateManagerTest, AFailedScanIsReadAgainButAnEmptyFileIsRemembered) {
    LogLines log;
    auto& manager = netCDF4PlotStateManager();
    const fs::path late = StreamEnvironment::folder / (uniqueKey("late") + ".nc");
    const std::string path = late.string();
    const std::string request = "Requesting content for file " + path;
    const std::string key = uniqueKey("late");

    // A scan that fails gives an empty list and no exception. The caller cannot tell it from a
    // file without plottable variables, but the cache can, as the next check shows.
    EXPECT_TRUE(await(manager.getPlotItems(key, path)).empty());  // not written yet
    EXPECT_FALSE(manager.plotItemCache().count(key));
    // The temporary stream is flushed and closed at the end of this statement, so the text is on
    // disk before the worker is asked.
    std::ofstream(late) << "not an HDF5 file";  // garbled while its writer works
    EXPECT_TRUE(await(manager.getRecommendedPlotStates(key, path)).empty());
    EXPECT_FALSE(manager.plotItemCache().count(key));
    EXPECT_EQ(log.count(request), 2);

    // Writes a good file to the same path. The quotes keep a path with spaces together as one
    // argument.
    runScript("lines '" + path + "'");
    auto items = await(manager.getPlotItems(key, path));
    EXPECT_EQ(items.size(), 2u);
    EXPECT_EQ(await(manager.getPlotItems(key, path)).size(), 2u);
    // Two failed scans and one good one. The fourth call was answered from the cache.
    EXPECT_EQ(log.count(request), 3);

    // a readable file without plottable variables is an answer, kept like any other
    const std::string empty = fixture("nothing.h5");
    const std::string emptyKey = uniqueKey("nothing");
    EXPECT_TRUE(await(manager.getRecommendedPlotStates(emptyKey, empty)).empty());
    EXPECT_TRUE(await(manager.getPlotItems(emptyKey, empty)).empty());
    ASSERT_TRUE(manager.plotItemCache().count(emptyKey));
    EXPECT_EQ(log.count("Requesting content for file " + empty), 1);
}

TEST(NetCDF4PlotStateManagerTest, RecommendationsFailWithTheErrorOfBuildingTheStates) {
    auto future = netCDF4PlotStateManager().getRecommendedPlotStates(uniqueKey("join"), fixture("bad_join.nc"));
    // Waited for with a fatal assertion, so a future that never finishes ends the test here and
    // result() below cannot block on it.
    ASSERT_TRUE(waitUntil([&] { return future.isFinished(); }));
    try {
        // QFuture rethrows the stored exception with its own type, which is what lets the catch
        // below name ArgumentError.
        future.result();
        ADD_FAILURE() << "no failure";
    } catch (const ArgumentError& e) {
        EXPECT_STREQ(e.what(), "Invalid merge of PlotStateItem instances");
    }
}

TEST(NetCDF4PlotStateManagerTest, DroppingStatesRemovesEmptyCollectionsAndFiles) {
    // A manager of its own starts with an empty map, so the final check for emptiness is not
    // disturbed by streams of other tests.
    NetCDF4PlotStateManager manager(netCDF4EngineCommunicator());
    PlotState s1, s2, s3;
    manager.addState("k", 1, 10, s1);
    manager.addState("k", 1, 11, s2);
    manager.addState("k", 2, 12, s3);
    manager.addState("k", 1, 11, s3);  // replaces
    // The map holds the caller's addresses. Adding under the same three keys replaces the pointer,
    // and s3 may be registered in two places at once.
    EXPECT_EQ(manager.plotStates().at("k").at(1).at(11), &s3);

    // The three calls miss at a different level each: file key, collection, plot id. All must be
    // ignored without creating empty entries along the way.
    manager._dropInMemoryState("unknown", 1, 10);
    manager._dropInMemoryState("k", 9, 10);
    manager._dropInMemoryState("k", 1, 99);
    EXPECT_EQ(manager.plotStates().at("k").size(), 2u);
    manager._dropInMemoryState("k", 1, 10);
    EXPECT_EQ(manager.plotStates().at("k").at(1).size(), 1u);
    manager._dropInMemoryState("k", 1, 11);
    // Removing the last plot of a collection removes the collection too, and with the last
    // collection the file key goes, as the final check shows.
    EXPECT_FALSE(manager.plotStates().at("k").count(1));
    manager._dropInMemoryState("k", 2, 12);
    EXPECT_TRUE(manager.plotStates().empty());
}

TEST(NetCDF4PlotManagerTest, CollectionIdsComeFromTheStoreAndRecommendationsFromTheFile) {
    const std::string key = uniqueKey("manager");
    NetCDF4PlotManager a("dataset-1", key, fixture("lines.nc"), "<i>a</i>");
    NetCDF4PlotManager b("dataset-1", key, fixture("lines.nc"), "<i>b</i>");
    EXPECT_EQ(b.plotCollId(), a.plotCollId() + 1);
    const auto counter = plotStateStore().settingsBox().get(std::string(kPlotCollIdKey));
    ASSERT_TRUE(counter && counter->asInteger());
    // The store holds the next free id, not the last one used. If a got 4, b gets 5 and the
    // counter stands at 6.
    EXPECT_EQ(*counter->asInteger(), b.plotCollId() + 1);
    EXPECT_TRUE(a.plotStreams().empty());
    auto states = await(a.getRecommendedPlotStates());
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[0].plotItems[0].filePath, fixture("lines.nc"));
}

TEST(MetadataRequestTest, AnswersForAFileAndForAMissingOne) {
    HDF5MetaData metadata = await(loadHDF5MetaData(fixture("lines.nc")));
    EXPECT_EQ(metadata.snapshot["run"], 7);
    EXPECT_TRUE(metadata.h5Info.contains("temp"));
    // A file that does not exist gives an empty answer, not a failed future, so await() returns
    // normally here.
    HDF5MetaData missing = await(loadHDF5MetaData((StreamEnvironment::folder / "missing.h5").string()));
    EXPECT_TRUE(missing.snapshot.empty());
    EXPECT_TRUE(missing.attributes.empty());
    EXPECT_TRUE(missing.h5Info.empty());
}

// Run only by the next test, in a process of its own: leaves while the worker holds a plot.
TEST(PlotEngineExit, DISABLED_LeavesWhileTheWorkerHoldsAPlot) {
    auto stream = makeStream(uniqueKey("grid"), stateOf("grid.nc", "/field"));
    // The result has to be there before the process ends, otherwise the worker might not hold the
    // plot yet and the exit would prove nothing.
    ASSERT_TRUE(waitUntil([&] { return hasResult(*stream); }));
    (void)stream.release();  // still live, its file open in the worker, when the process ends
}

TEST(PlotEngineExit, TheProcessEndsCleanlyWhileTheWorkerHoldsAPlot) {
    // The text has to match the suite and name of the disabled test above, so the two must be
    // renamed together.
    netcdf4_agent::testing::expectCleanExitsOf("PlotEngineExit.DISABLED_LeavesWhileTheWorkerHoldsAPlot", 6);
}

}  // namespace
