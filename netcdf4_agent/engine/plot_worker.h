// The plot worker: one long-lived thread that owns every open file, the data cache and the
// job table, and talks to the UI thread only through ports that carry copies of plain values.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_set>
#include <variant>
#include <vector>

#include "netcdf4_agent/data_structures/plot_state.h"
#include "netcdf4_agent/engine/hdf5_metadata.h"
#include "netcdf4_agent/engine/plot_data.h"
#include "vardelo_logger/log2file.h"

namespace netcdf4_agent {

// The sending end of a port: posting hands the receiver its own copy of the value.
template <class T>
using SendPort = std::function<void(T)>;

// The answer to a content request. The scan's failure is reported beside the (empty) list so
// that the UI side does not remember a file version as having no plottable variables when it
// merely could not be read this time.
struct PlotItemsAnswer {
    std::vector<PlotItem> plotItems;
    bool scanFailed = false;
    // For a failed scan of a file that is HDF5 but cannot be opened (cut short, damaged): what
    // the user is told instead of "no plottable items".
    std::string failure;
};

struct GraphInitRequest {
    std::int64_t plotId;
    SendPort<PlotData> replyPort;
};
struct GraphUpdateStateRequest {
    std::int64_t plotId;
    PlotState plotState;
};
struct GraphContentRequest {
    std::string filePath;
    SendPort<PlotItemsAnswer> replyPort;
};
struct GraphMetadataRequest {
    std::string filePath;
    SendPort<HDF5MetaData> replyPort;
};
struct GraphDisposeRequest {
    std::int64_t plotId;
};
// The plots of a screen that was left (park) or comes in front (front): parked plots keep
// their waiting state but leave the queue, so the worker serves the screen the user looks at;
// brought to the front, the given plots that wait (parked or queued) are computed first, in
// the order given.
struct GraphQueueRequest {
    enum class Action { park, front };
    Action action;
    std::vector<std::int64_t> plotIds;
};
using WorkerLogsRequest = vardelo::log::WorkerLogsRequest;

using EngineMessage = std::variant<WorkerLogsRequest, GraphInitRequest, GraphContentRequest, GraphMetadataRequest,
                                   GraphUpdateStateRequest, GraphDisposeRequest, GraphQueueRequest>;

// The plottable variables of a file, which is opened for this call only and closed again.
std::vector<PlotItem> readPlotItems(const std::string& filePath);

// One-time work of the worker thread that the first file would otherwise pay for (the
// library's binding on the thread, the first large blocks of memory), done in short steps
// while nothing is asked of the worker. Dropped, it gives back what it holds.
class WarmUp {
public:
    virtual ~WarmUp() = default;
    // One short step; false when nothing is left to do.
    virtual bool step() = 0;
};

// What the worker computes with; made on the worker thread, so everything it holds (files,
// cache) lives there only.
struct PlotEngineServices {
    // The result of one plot; failures should come back as an error PlotData.
    std::function<PlotData(std::int64_t plotId, PlotState& state)> generatePlotData;
    // Plots whose data moved on in the files (a writer appended), each once.
    std::function<std::vector<std::int64_t>()> getUpdatedDatasetPlotIds;
    // The plot is disposed: the cache forgets it.
    std::function<void(std::int64_t plotId)> removePlotId;
    // The plottable variables of a file, opened for this request only.
    std::function<std::vector<PlotItem>(const std::string& filePath)> getPlotItems = readPlotItems;
    // The metadata summary of a file.
    std::function<HDF5MetaData(const std::string& filePath)> getMetaData = getHDF5MetaData;
    // Run step by step before the first pass; messages that arrive meanwhile are handled
    // between steps, and a queued plot (or the end) stops it where it is.
    std::shared_ptr<WarmUp> warmUp;
};
using PlotEngineServicesFactory = std::function<PlotEngineServices()>;

// The job table: per plot its result port, last computed and waiting state, and the queue.
class PlotStateManager {
public:
    struct Job {
        std::int64_t plotId;
        PlotState state;
    };

    void addPlotId(std::int64_t plotId, SendPort<PlotData> port);
    void updatePlotId(std::int64_t plotId, PlotState state);
    Job requestJob();  // only when isNotEmpty()
    // Records the state as current, then posts; throws when the plot has no port.
    void completeJob(const Job& job, PlotData plotData);
    // Queues the plots again, with their pending state if any, else their current one; a
    // parked plot keeps that state for when its screen is in front again.
    void rerenderPlotIds(const std::vector<std::int64_t>& plotIds);
    void removePlotId(std::int64_t plotId);
    // Takes the plots out of the queue; their waiting states stay for when they come back.
    // A live file's moves do not queue a parked plot; a new state from the UI does.
    void park(const std::vector<std::int64_t>& plotIds);
    // The given plots that have a waiting state go to the head of the queue, in the order
    // given, parked ones included; so does one whose last result said that its file changed
    // on disk (asked again with its last state).
    void bringToFront(const std::vector<std::int64_t>& plotIds);
    bool isParked(std::int64_t plotId) const { return parked_.count(plotId) != 0; }
    bool isEmpty() const { return queue_.empty(); }
    bool isNotEmpty() const { return !queue_.empty(); }

    const std::deque<std::int64_t>& queue() const { return queue_; }
    const PlotState* currentState(std::int64_t plotId) const;
    const PlotState* pendingState(std::int64_t plotId) const;

private:
    void enqueue(std::int64_t plotId);

    std::map<std::int64_t, SendPort<PlotData>> ports_;
    std::map<std::int64_t, PlotState> currentStates_;
    std::map<std::int64_t, PlotState> pendingStates_;
    std::deque<std::int64_t> queue_;  // insertion order, each id once
    std::unordered_set<std::int64_t> queued_;  // the ids in queue_: thousands of plots queue at once
    std::unordered_set<std::int64_t> parked_;
    std::unordered_set<std::int64_t> changedOnDisk_;  // last result: the file changed on disk
};

// Thread-safe mailbox of the worker.
class EngineMailbox {
public:
    void post(EngineMessage message);
    // The next message, waiting at most until the deadline.
    std::optional<EngineMessage> take(std::chrono::steady_clock::time_point deadline);
    void close();
    bool closed() const;
    // The worker's last act: it no longer touches anything.
    void markStopped();
    // Whether the worker stopped within the time.
    bool waitStopped(std::chrono::milliseconds time);

private:
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable stoppedChanged_;
    std::deque<EngineMessage> messages_;
    bool closed_ = false;
    bool stopped_ = false;
};

// Owns the worker thread. Messages are handled one at a time between computation passes.
class PlotWorker {
public:
    static constexpr std::chrono::milliseconds kPauseAfterPlot{10};
    static constexpr std::chrono::milliseconds kIdlePause{60};

    // How long the end waits for a computation under way: a read of a large dataset or a slow
    // disk must not keep the program from ending.
    static constexpr std::chrono::milliseconds kStopWait{2000};

    // onStuck: called by the destructor when the worker is still computing after stopWait; the
    // thread is then left to finish on its own (it owns everything it touches).
    // idlePause: how often an idle worker looks at its live files; a plot queued meanwhile
    // ends the pause at once.
    explicit PlotWorker(PlotEngineServicesFactory makeServices, std::function<void()> onStuck = {},
                        std::chrono::milliseconds stopWait = kStopWait,
                        std::chrono::milliseconds idlePause = kIdlePause);
    ~PlotWorker();  // stops the thread (the application keeps it for the process's life)
    PlotWorker(const PlotWorker&) = delete;
    PlotWorker& operator=(const PlotWorker&) = delete;

    // Callable from any thread; messages are handled in the order posted.
    void post(EngineMessage message) { mailbox_->post(std::move(message)); }

private:
    static void run(std::shared_ptr<EngineMailbox> mailbox, PlotEngineServicesFactory makeServices,
                    std::chrono::milliseconds idlePause);

    std::shared_ptr<EngineMailbox> mailbox_;
    std::function<void()> onStuck_;
    std::chrono::milliseconds stopWait_;
    std::thread thread_;
};

// The end of a worker that lives as long as the process (a static) and is left computing:
// ends the process at once, its C streams flushed, with the status exit() was called with, so
// that a failure (a test program's, a start that went wrong) is not reported as success.
// keepExitStatus() must have been called once after that worker was made: exit() runs the
// process's end handlers in the reverse order of their making, so it learns the status first.
[[noreturn]] void endProcessWithExitStatus();
void keepExitStatus();

}  // namespace netcdf4_agent
