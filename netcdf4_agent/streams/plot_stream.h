// One live plot on the UI thread: its PlotState, the requests to the plot worker and the
// stream of its mapped results. Everything here runs on the thread that has the event loop
// (the UI thread); the worker is reached only through the communicator's messages.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "netcdf4_agent/data_structures/plot_state.h"
#include "netcdf4_agent/engine/communicator.h"
#include "netcdf4_agent/engine/plot_data.h"
#include "netcdf4_agent/streams/message_port.h"

namespace netcdf4_agent {

class NetCDF4PlotStateManager;  // plot_managers.h

// Results are shared: the stream keeps the newest, a view may keep the one it still draws;
// a result's meshes are released when the last of them lets go (or at the stream's end).
using SharedPlotData = std::shared_ptr<PlotData>;

// A stream of results open to any number of listeners; a listener receives only what is
// offered after it joined.
class PlotDataBroadcast {
  public:
    using Listener = std::function<void(const SharedPlotData&)>;

    // Cancels the listening when it goes (or at cancel()).
    class Subscription {
      public:
        Subscription() = default;
        ~Subscription() { cancel(); }
        Subscription(Subscription&& other) noexcept = default;
        Subscription& operator=(Subscription&& other) noexcept {
            if (this != &other) {
                cancel();
                active_ = std::move(other.active_);
            }
            return *this;
        }
        void cancel() {
            if (active_) *active_ = false;
            active_.reset();
        }
        bool isActive() const { return active_ && *active_; }

      private:
        friend class PlotDataBroadcast;
        explicit Subscription(std::shared_ptr<bool> active) : active_(std::move(active)) {}
        std::shared_ptr<bool> active_;
    };

    [[nodiscard]] Subscription listen(Listener listener);
    void offer(const SharedPlotData& data);
    std::size_t listenerCount() const;

  private:
    struct Entry {
        std::shared_ptr<bool> active;
        std::shared_ptr<Listener> listener;
    };
    std::vector<Entry> entries_;
};

class PlotStream {
  public:
    // Registers the state, tells the worker where to send this plot's results and asks for
    // the first one. Throws what validateState throws for an invalid initial state, after
    // undoing the registration and telling the worker to forget the plot. The manager (and
    // its communicator) must outlive the stream.
    PlotStream(std::string datasetUuid, std::string fileKey, std::string htmlCaption, std::int64_t plotCollId,
               PlotState plotState, NetCDF4PlotStateManager& stateManager);
    // With the process-wide manager and communicator.
    PlotStream(std::string datasetUuid, std::string fileKey, std::string htmlCaption, std::int64_t plotCollId,
               PlotState plotState);
    // Disposes a stream that is still live, so that its state and meshes never dangle.
    ~PlotStream();
    PlotStream(const PlotStream&) = delete;
    PlotStream& operator=(const PlotStream&) = delete;

    const std::string& datasetUuid() const { return datasetUuid_; }
    const std::string& fileKey() const { return fileKey_; }
    const std::string& htmlCaption() const { return htmlCaption_; }
    std::int64_t plotCollId() const { return plotCollId_; }
    std::int64_t plotId() const { return plotId_; }
    // Edited in place by the plot screens; plotUpdateRequest sends it.
    PlotState& plotState() { return plotState_; }
    const PlotState& plotState() const { return plotState_; }
    // The newest result: the "Rendering data" placeholder until the first arrives, the
    // "Plot disposed" placeholder after dispose.
    const SharedPlotData& lastPlotData() const { return lastPlotData_; }
    PlotDataBroadcast& stream() { return stream_; }
    bool isDisposed() const { return isDisposed_; }

    // Validates, stores and sends a copy of the current state. A state that fails validation
    // throws ArgumentError and is neither stored nor sent. After dispose: a warning only.
    void plotUpdateRequest();
    // Ends the plot; a second call does nothing.
    void dispose();
    // The part of dispose that releases the stream's resources and tells the worker.
    void _tearDown();

    std::string toString() const;

  private:
    struct MappingLane;
    void receive(PlotData data);
    void deliver(std::uint64_t sequence, SharedPlotData data);

    std::string datasetUuid_;
    std::string fileKey_;
    std::string htmlCaption_;
    std::int64_t plotCollId_;
    std::int64_t plotId_;
    PlotState plotState_;
    SharedPlotData lastPlotData_;
    PlotDataBroadcast stream_;
    NetCDF4PlotStateManager& stateManager_;
    std::unique_ptr<ReceivePort<PlotData>> receivePort_;
    PlotDataBroadcast::Subscription subscription_;
    bool isDisposed_ = false;
    // Heatmap meshes are made off the UI thread, one result at a time; results are numbered
    // as they arrive, and one overtaken by a newer delivered result is dropped.
    std::shared_ptr<MappingLane> lane_;
    std::uint64_t received_ = 0;
    std::uint64_t delivered_ = 0;
};

// The plot id the next stream takes. Ids are handed out once per run, in order.
std::int64_t peekNextPlotId();

}  // namespace netcdf4_agent
