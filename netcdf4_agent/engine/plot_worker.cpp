/*
 * Runs the plot engine on a single thread that handles messages and computes plots in turn. A
 * message posted to the mailbox is taken by the worker, which either answers it directly or
 * changes the job table; each pass then computes at most one plot from the head of the queue and
 * posts the result through that plot's port, so a plot's init request must come before its first
 * result. The job table has no lock because the worker alone uses it, while the mailbox is shared
 * and guarded by its mutex. Shutdown closes the mailbox, waits a limited time for the stopped
 * mark, then joins the thread or leaves it.
 */
#include "netcdf4_agent/engine/plot_worker.h"

#include <stdlib.h>  // on_exit

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <stdexcept>

#include "h5_reader.h"
#include "netcdf4_agent/engine/cache_manager.h"
#include "netcdf4_agent/engine/processing/variable_discovery.h"
#include "netcdf4_agent/utility/engine_log.h"
#include "vardelo_logger/line_text.h"
#include "vardelo_logger/logger.h"

namespace netcdf4_agent {

namespace {

// An exception_ptr can only be looked into by throwing it again. The pointer must not be null; the
// callers pass std::current_exception() from inside a handler.
std::string errorText(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

// Records the failure at severe level under its fixed text; there is no trace to add.
void logSevere(const std::string& text, const std::exception_ptr& failure) {
    log().severe(text, errorText(failure), std::string());
}

}  // namespace

std::vector<PlotItem> readPlotItems(const std::string& filePath) {
    auto file = h5::H5File::open(filePath);
    try {
        auto items = getPlotItemsFromH5(file);
        file->close();
        return items;
    } catch (...) {
        file->close();
        throw;
    }
}

// ---- PlotStateManager ----

void PlotStateManager::addPlotId(std::int64_t plotId, SendPort<PlotData> port) {
    // A second init for the same id replaces the port and leaves the plot's states and place in
    // the queue as they are.
    ports_[plotId] = std::move(port);
}

// Keeps queue_ and queued_ in step. A plot that already waits keeps its place: with 5, 7 queued,
// adding 5 again changes nothing.
void PlotStateManager::enqueue(std::int64_t plotId) {
    if (queued_.insert(plotId).second) queue_.push_back(plotId);
}

// A newer state overwrites the one still waiting, so three updates of a plot between two passes
// cost one computation, with the third state.
void PlotStateManager::updatePlotId(std::int64_t plotId, PlotState state) {
    pendingStates_[plotId] = std::move(state);
    parked_.erase(plotId);
    enqueue(plotId);
}

void PlotStateManager::park(const std::vector<std::int64_t>& plotIds) {
    std::unordered_set<std::int64_t> leaving;
    for (const std::int64_t id : plotIds) {
        // An id with neither a port nor a waiting state, such as a disposed plot, is skipped, so
        // that parked_ does not collect ids of plots that are gone.
        if (!ports_.count(id) && !pendingStates_.count(id)) continue;
        parked_.insert(id);
        // Only ids that really are in the queue are gathered, and the queue is then filtered once
        // instead of being searched for each id.
        if (queued_.erase(id)) leaving.insert(id);
    }
    if (leaving.empty()) return;
    queue_.erase(std::remove_if(queue_.begin(), queue_.end(), [&](std::int64_t id) { return leaving.count(id) != 0; }),
                 queue_.end());
}

// With 1, 2, 3, 4 queued and 3, 9, 1, 3 given, where 9 has nothing waiting, the queue becomes 3,
// 1, 2, 4.
void PlotStateManager::bringToFront(const std::vector<std::int64_t>& plotIds) {
    std::vector<std::int64_t> front;
    std::unordered_set<std::int64_t> moving;
    for (const std::int64_t id : plotIds) {
        parked_.erase(id);
        // A plot that ended on a file changed on disk is asked again: its file was dropped
        // then, and the next request opens the file as it is now.
        if (changedOnDisk_.erase(id) && !pendingStates_.count(id)) {
            if (auto current = currentStates_.find(id); current != currentStates_.end())
                pendingStates_[id] = current->second;
        }
        // The mark as parked is already cleared, even for a plot with nothing to compute. The
        // insert drops an id given twice, which would otherwise stand in the queue twice.
        if (!pendingStates_.count(id) || !moving.insert(id).second) continue;
        front.push_back(id);
    }
    if (front.empty()) return;
    // The moving ids leave their old places before they are put in front, so each stays in the
    // queue once.
    queue_.erase(std::remove_if(queue_.begin(), queue_.end(), [&](std::int64_t id) { return moving.count(id) != 0; }),
                 queue_.end());
    queue_.insert(queue_.begin(), front.begin(), front.end());
    // Parked plots were not in queued_, so the set is brought back in line with the queue here.
    queued_.insert(front.begin(), front.end());
}

PlotStateManager::Job PlotStateManager::requestJob() {
    if (queue_.empty()) throw std::logic_error("no plot is queued");
    const std::int64_t id = queue_.front();
    queue_.pop_front();
    queued_.erase(id);
    // The entry is there because an id is queued only once its state waits, and removePlotId drops
    // both. Code that queues an id without a pending state would break this unchecked lookup.
    auto it = pendingStates_.find(id);
    Job job{id, std::move(it->second)};
    pendingStates_.erase(it);
    return job;
}

// Records the job's state as the computation left it, since generatePlotData takes it by
// reference. This comes before the port check, so the state is kept even when posting fails.
void PlotStateManager::completeJob(const Job& job, PlotData plotData) {
    currentStates_[job.plotId] = job.state;
    const auto* failure = std::get_if<PlotError>(&plotData.plotData);
    if (failure != nullptr && (failure->message.find(kFileChangedOnDisk) != std::string::npos ||
                               failure->message.find(kFileBeingWritten) != std::string::npos)) {
        // Remembered so that bringToFront asks for this plot again; a later result without these
        // messages clears the mark.
        changedOnDisk_.insert(job.plotId);
    } else {
        changedOnDisk_.erase(job.plotId);
    }
    auto port = ports_.find(job.plotId);
    // An empty function counts as no port, because calling it would throw a less telling error.
    if (port == ports_.end() || !port->second)
        throw std::runtime_error("no reply port for plot " + std::to_string(job.plotId));
    port->second(std::move(plotData));
}

void PlotStateManager::rerenderPlotIds(const std::vector<std::int64_t>& plotIds) {
    for (const std::int64_t id : plotIds) {
        // A waiting state is newer than the computed one, so it is left in place rather than
        // overwritten with the old.
        if (!pendingStates_.count(id)) {
            auto current = currentStates_.find(id);
            if (current == currentStates_.end())
                throw std::runtime_error("no computed state for plot " + std::to_string(id));
            pendingStates_[id] = current->second;
        }
        // A parked plot waits with its state and is computed when its screen is in front again.
        if (parked_.count(id)) continue;
        enqueue(id);
    }
}

void PlotStateManager::removePlotId(std::int64_t plotId) {
    ports_.erase(plotId);
    currentStates_.erase(plotId);
    pendingStates_.erase(plotId);
    parked_.erase(plotId);
    changedOnDisk_.erase(plotId);
    // The queue is searched only when queued_ says that the id is in it.
    if (queued_.erase(plotId)) queue_.erase(std::remove(queue_.begin(), queue_.end(), plotId), queue_.end());
}

// The pointer leads into the map: it stays valid until the plot is removed, and a later completed
// job changes the state it points to.
const PlotState* PlotStateManager::currentState(std::int64_t plotId) const {
    auto it = currentStates_.find(plotId);
    return it == currentStates_.end() ? nullptr : &it->second;
}

// The pointer is good only until the job is requested or the plot removed, as both erase the
// entry.
const PlotState* PlotStateManager::pendingState(std::int64_t plotId) const {
    auto it = pendingStates_.find(plotId);
    return it == pendingStates_.end() ? nullptr : &it->second;
}

// ---- EngineMailbox ----

void EngineMailbox::post(EngineMessage message) {
    {
        std::lock_guard lock(mutex_);
        // A message posted after the close is dropped silently.
        if (closed_) return;
        messages_.push_back(std::move(message));
    }
    // Notified after the lock is released, so the woken worker does not run straight into a held
    // mutex.
    ready_.notify_one();
}

std::optional<EngineMessage> EngineMailbox::take(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    // The condition is tested before waiting, so a deadline that is already past turns this into a
    // poll that still returns a waiting message.
    ready_.wait_until(lock, deadline, [&] { return closed_ || !messages_.empty(); });
    // An empty answer means either that the time ran out or that the mailbox is closed; loops have
    // to ask closed() to tell which.
    if (messages_.empty() || closed_) return std::nullopt;
    EngineMessage message = std::move(messages_.front());
    messages_.pop_front();
    return message;
}

void EngineMailbox::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        // Messages not yet handled are discarded, so the worker ends without working through them.
        messages_.clear();
    }
    ready_.notify_all();
}

bool EngineMailbox::closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

void EngineMailbox::markStopped() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    stoppedChanged_.notify_all();
}

// Returns at once when the worker has already stopped. It waits on a condition variable of its
// own, so posted messages do not wake it.
bool EngineMailbox::waitStopped(std::chrono::milliseconds time) {
    std::unique_lock lock(mutex_);
    return stoppedChanged_.wait_for(lock, time, [&] { return stopped_; });
}

// ---- the worker ----

namespace {

// Everything the worker holds, as a local of run(): it is created and destroyed on the worker
// thread.
struct WorkerContext {
    PlotEngineServices services;
    PlotStateManager plots;
    std::unique_ptr<vardelo::log::WorkerLogForwarding> forwarding;
    // True once a pass has taken a job, even if that job then failed; run() uses it to tell an
    // idle pause from the one after a plot.
    bool computedInLastPass = false;

    // The services' warm-up, a step at a time; the first plot never waits for more than the
    // step under way.
    void warmUp(EngineMailbox& mailbox) {
        // Moved into a local, so the warm-up runs once and what it holds is released when this
        // function returns.
        std::shared_ptr<WarmUp> work = std::move(services.warmUp);
        if (!work) return;
        try {
            while (!mailbox.closed()) {
                while (auto message = mailbox.take(std::chrono::steady_clock::now())) dispatch(*message);
                // Checked after the waiting messages are handled and before the next step, so a
                // plot queued by one of them goes first.
                if (plots.isNotEmpty() || mailbox.closed() || !work->step()) break;
            }
        } catch (...) {
            logSevere("The plot engine's warm-up failed", std::current_exception());
        }
    }

    void handleContent(const GraphContentRequest& request) {
        log().info("received plot content request for file " + request.filePath);
        PlotItemsAnswer answer;
        try {
            answer.plotItems = services.getPlotItems(request.filePath);
        } catch (...) {
            logSevere("Error in processing content request", std::current_exception());
            answer = PlotItemsAnswer{{}, true, {}};
            try {
                // Thrown again inside the handler to reach the exception by its type; one that is
                // not a std::exception leaves the failure text empty.
                throw;
            } catch (const std::exception& e) {
                answer.failure = damagedFileFailure(request.filePath, e).value_or(std::string());
            } catch (...) {
            }
        }
        // Posted after success and failure alike, so the asker is not left waiting.
        request.replyPort(std::move(answer));
    }

    void handleMetadata(const GraphMetadataRequest& request) {
        log().info("received plot metadata request for file " + request.filePath);
        HDF5MetaData answer;
        try {
            answer = services.getMetaData(request.filePath);
        } catch (...) {
            const auto failure = std::current_exception();
            // The failure names the file and what it holds: one line on the console.
            std::cout << vardelo::log::lineText(QString::fromStdString("Error in processing metadata request. " +
                                                                       errorText(failure) + ", "))
                             .toStdString()
                      << std::endl;
            logSevere("Error in processing metadata request", failure);
            answer = HDF5MetaData{};
        }
        // A failed summary is answered with a default-made HDF5MetaData.
        request.replyPort(std::move(answer));
    }

    // Failures are logged and go no further: an exception that left the thread's function would
    // end the process.
    void dispatch(EngineMessage& message) {
        try {
            if (auto* m = std::get_if<WorkerLogsRequest>(&message)) {
                // Loggers are process-wide; the level the UI side set already applies here.
                forwarding.reset();
                // A request without a port just ends the forwarding.
                if (m->port) forwarding = std::make_unique<vardelo::log::WorkerLogForwarding>(*m);
            } else if (auto* m = std::get_if<GraphInitRequest>(&message)) {
                log().info("received plot init request for plot " + std::to_string(m->plotId));
                plots.addPlotId(m->plotId, std::move(m->replyPort));
            } else if (auto* m = std::get_if<GraphContentRequest>(&message)) {
                handleContent(*m);
            } else if (auto* m = std::get_if<GraphMetadataRequest>(&message)) {
                handleMetadata(*m);
            } else if (auto* m = std::get_if<GraphUpdateStateRequest>(&message)) {
                log().info("received plot update request for plot " + std::to_string(m->plotId));
                plots.updatePlotId(m->plotId, std::move(m->plotState));
            } else if (auto* m = std::get_if<GraphQueueRequest>(&message)) {
                if (m->action == GraphQueueRequest::Action::park) {
                    plots.park(m->plotIds);
                } else {
                    plots.bringToFront(m->plotIds);
                }
            } else if (auto* m = std::get_if<GraphDisposeRequest>(&message)) {
                log().info("received plot dispose request for plot " + std::to_string(m->plotId));
                plots.removePlotId(m->plotId);
                if (services.removePlotId) services.removePlotId(m->plotId);
            }
        } catch (...) {
            logSevere("An error occurred in the plot worker while listening to messages", std::current_exception());
        }
    }

    // One pass of the computation loop; returns how long to pause after it.
    std::chrono::milliseconds pass(std::chrono::milliseconds idlePause) {
        computedInLastPass = false;
        try {
            // The live files are looked at only when no plot is queued, so requested plots come
            // before refreshed ones.
            if (plots.isEmpty() && services.getUpdatedDatasetPlotIds)
                plots.rerenderPlotIds(services.getUpdatedDatasetPlotIds());
            if (plots.isEmpty()) return idlePause;
            auto job = plots.requestJob();
            computedInLastPass = true;
            log().info("Processing plot " + std::to_string(job.plotId) + " with state " +
                       std::to_string(job.state.stateCode()));
            // A failed computation becomes an error result and still reaches the plot's port; the
            // outer handler is for the rest, such as a missing port.
            PlotData result = [&] {
                try {
                    return services.generatePlotData(job.plotId, job.state);
                } catch (...) {
                    return PlotData::errorResult(std::current_exception());
                }
            }();
            log().info("Plot " + std::to_string(job.plotId) + " processed");
            plots.completeJob(job, std::move(result));
            return PlotWorker::kPauseAfterPlot;
        } catch (...) {
            logSevere("An error occurred in the plot worker while processing a plot", std::current_exception());
            // The idle pause also follows a failure, so one that repeats in each pass is not
            // logged in a tight loop.
            return idlePause;
        }
    }
};

}  // namespace

// The mailbox must exist before the thread starts, so thread_ is declared last. run() is static
// and gets its own share of the mailbox, so it never touches this object.
PlotWorker::PlotWorker(PlotEngineServicesFactory makeServices, std::function<void()> onStuck,
                       std::chrono::milliseconds stopWait, std::chrono::milliseconds idlePause)
    : mailbox_(std::make_shared<EngineMailbox>()),
      onStuck_(std::move(onStuck)),
      stopWait_(stopWait),
      thread_(&PlotWorker::run, mailbox_, std::move(makeServices), idlePause) {}

PlotWorker::~PlotWorker() {
    mailbox_->close();
    if (!thread_.joinable()) return;
    if (mailbox_->waitStopped(stopWait_)) {
        thread_.join();
        return;
    }
    // The computation under way ends the thread when it is done; the mailbox it shares stays
    // alive with it.
    thread_.detach();
    if (onStuck_) onStuck_();
}

void PlotWorker::run(std::shared_ptr<EngineMailbox> mailbox, PlotEngineServicesFactory makeServices,
                     std::chrono::milliseconds idlePause) {
    {
        log().info("The plot engine starts on the worker thread");
        WorkerContext context;
        try {
            context.services = makeServices();
        } catch (...) {
            // The worker goes on with the default services: file listings and summaries still
            // work, and the empty generatePlotData throws when called, which gives an error result
            // for each plot.
            logSevere("The plot engine could not set up its services", std::current_exception());
        }
        context.warmUp(*mailbox);
        while (!mailbox->closed()) {
            const auto pause = context.pass(idlePause);
            // The pause is a timer during which the messages that arrive are handled. An idle
            // worker goes to its next pass as soon as a message queues a plot: a newly opened
            // plot does not wait for the end of the pause between two looks at the live files.
            // (The short pause after a computed plot stays: the UI's messages come in there.)
            const bool idlePass = !context.computedInLastPass;
            // The deadline is set once per pass, so a stream of messages cannot stretch the pause.
            const auto deadline = std::chrono::steady_clock::now() + pause;
            while (auto message = mailbox->take(deadline)) {
                context.dispatch(*message);
                if (idlePass && context.plots.isNotEmpty()) break;
            }
        }
        context.forwarding.reset();
    }
    // Comes after the block that holds the context, so the services and ports are already
    // destroyed when the destructor is told that it may join.
    mailbox->markStopped();
}

namespace {
std::atomic<int> exitStatus{EXIT_SUCCESS};
}  // namespace

void endProcessWithExitStatus() {
    // std::_Exit runs no destructors and no exit handlers and need not flush streams, so buffered
    // C output is written out first.
    std::fflush(nullptr);
    std::_Exit(exitStatus.load());
}

void keepExitStatus() {
    // The static's initialiser runs once, so repeated calls register one handler. on_exit is used
    // because, unlike atexit, it hands over the exit status.
    static const bool kept = [] {
        ::on_exit([](int status, void*) { exitStatus = status; }, nullptr);
        return true;
    }();
    (void)kept;
}

}  // namespace netcdf4_agent
