#include "netcdf4_agent/streams/plot_stream.h"

#include <QMetaObject>
#include <QObject>
#include <QRunnable>
#include <QThreadPool>
#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>

#include "netcdf4_agent/streams/plot_data_mapper.h"
#include "netcdf4_agent/streams/plot_managers.h"
#include "netcdf4_agent/utility/errors.h"
#include "netcdf4_agent/utility/engine_log.h"
#include "vardelo_logger/logger.h"

namespace netcdf4_agent {

namespace {

// Starts anew with every run; never hands out an id twice.
std::atomic<std::int64_t> nextPlotId{0};

SharedPlotData placeholder(const char* message) {
    return std::make_shared<PlotData>(PlotData::placeholder(message));
}

}  // namespace

std::int64_t peekNextPlotId() {
    return nextPlotId.load();
}

// ---- PlotDataBroadcast ----

PlotDataBroadcast::Subscription PlotDataBroadcast::listen(Listener listener) {
    auto active = std::make_shared<bool>(true);
    entries_.push_back({active, std::make_shared<Listener>(std::move(listener))});
    return Subscription(active);
}

void PlotDataBroadcast::offer(const SharedPlotData& data) {
    std::erase_if(entries_, [](const Entry& e) { return !*e.active; });
    // A snapshot: listeners may join, leave or end the stream while it is offered.
    const std::vector<Entry> snapshot = entries_;
    for (const Entry& entry : snapshot)
        if (*entry.active) (*entry.listener)(data);
}

std::size_t PlotDataBroadcast::listenerCount() const {
    std::size_t n = 0;
    for (const Entry& e : entries_) n += *e.active ? 1 : 0;
    return n;
}

// ---- PlotStream ----

// The stream's side of the mesh making: at most one heatmap result is mapped at a time and
// at most one waits (a newer one replaces it), so memory stays within two results.
struct PlotStream::MappingLane {
    std::mutex mutex;
    QObject* context = nullptr;  // on the UI thread; null once the stream is torn down
    PlotStream* owner = nullptr;  // read on the UI thread only
    bool busy = false;
    std::optional<std::pair<std::uint64_t, PlotData>> waiting;
};

namespace {

bool needsMeshes(const PlotData& data) {
    return data.plotType == PlotType::heatMap && std::holds_alternative<HeatMapDataRaw>(data.plotData);
}

SharedPlotData mapped(PlotData data, std::int64_t plotId) {
    try {
        return std::make_shared<PlotData>(plotDataMapper(std::move(data)));
    } catch (...) {
        // A result the drawing platform cannot take is shown as the plot's error.
        const auto failure = std::current_exception();
        log().severe("Could not prepare the result of plot " + std::to_string(plotId), failureText(failure));
        return std::make_shared<PlotData>(PlotData::errorResult(failure));
    }
}

}  // namespace

PlotStream::PlotStream(std::string datasetUuid, std::string fileKey, std::string htmlCaption,
                       std::int64_t plotCollId, PlotState plotState)
    : PlotStream(std::move(datasetUuid), std::move(fileKey), std::move(htmlCaption), plotCollId, std::move(plotState),
                 netCDF4PlotStateManager()) {}

PlotStream::PlotStream(std::string datasetUuid, std::string fileKey, std::string htmlCaption,
                       std::int64_t plotCollId, PlotState plotState, NetCDF4PlotStateManager& stateManager)
    : datasetUuid_(std::move(datasetUuid)),
      fileKey_(std::move(fileKey)),
      htmlCaption_(std::move(htmlCaption)),
      plotCollId_(plotCollId),
      plotId_(nextPlotId.fetch_add(1)),
      plotState_(std::move(plotState)),
      lastPlotData_(placeholder(kRenderingData)),
      stateManager_(stateManager) {
    lane_ = std::make_shared<MappingLane>();
    lane_->context = new QObject();
    lane_->owner = this;
    // The port exists before the worker hears of the plot, so no result can be missed.
    receivePort_ = std::make_unique<ReceivePort<PlotData>>([this](PlotData data) { receive(std::move(data)); });
    log().info("Creating PlotStreamer for plotId " + std::to_string(plotId_) + " (file uuid: " + fileKey_ + ")");
    stateManager_.addState(fileKey_, plotCollId_, plotId_, plotState_);
    stateManager_.communicator().requestStream(GraphInitRequest{plotId_, receivePort_->sendPort()});
    // A view made later for this stream shows the last complete read, as the views shown do.
    subscription_ = stream_.listen([this](const SharedPlotData& data) {
        if (lastPlotData_ && keepsLastCompleteRead(*lastPlotData_, *data)) return;
        lastPlotData_ = data;
    });
    try {
        plotUpdateRequest();
    } catch (...) {
        dispose();
        throw;
    }
}

PlotStream::~PlotStream() {
    dispose();
}

void PlotStream::receive(PlotData data) {
    const std::uint64_t sequence = ++received_;
    if (!needsMeshes(data)) {
        deliver(sequence, mapped(std::move(data), plotId_));
        return;
    }
    {
        std::lock_guard lock(lane_->mutex);
        if (lane_->busy) {
            lane_->waiting.emplace(sequence, std::move(data));  // an older waiting one is dropped
            return;
        }
        lane_->busy = true;
    }
    std::weak_ptr<MappingLane> weak = lane_;
    const std::int64_t plotId = plotId_;
    auto first = std::make_shared<std::pair<std::uint64_t, PlotData>>(sequence, std::move(data));
    QThreadPool::globalInstance()->start([weak, plotId, first] {
        std::pair<std::uint64_t, PlotData> job = std::move(*first);
        while (true) {
            SharedPlotData result = mapped(std::move(job.second), plotId);
            auto lane = weak.lock();
            if (!lane) {
                result->releaseNativeResources();
                return;
            }
            std::lock_guard lock(lane->mutex);
            if (lane->context) {
                QMetaObject::invokeMethod(
                    lane->context,
                    [weak, sequence = job.first, result] {
                        auto alive = weak.lock();
                        if (alive && alive->owner) {
                            alive->owner->deliver(sequence, result);
                        } else {
                            result->releaseNativeResources();
                        }
                    },
                    Qt::QueuedConnection);
            } else {
                result->releaseNativeResources();
            }
            if (!lane->waiting) {
                lane->busy = false;
                return;
            }
            job = std::move(*lane->waiting);
            lane->waiting.reset();
        }
    });
}

void PlotStream::deliver(std::uint64_t sequence, SharedPlotData data) {
    // A result that a newer one overtook, or one for a stream that has ended, is not shown.
    if (isDisposed_ || sequence < delivered_) {
        data->releaseNativeResources();
        return;
    }
    delivered_ = sequence;
    stream_.offer(data);
}

void PlotStream::plotUpdateRequest() {
    if (isDisposed_) {
        log().warning("Ignoring plot update request for disposed plotId " + std::to_string(plotId_));
        return;
    }
    plotState_.validateState();
    stateManager_.saveState(fileKey_, plotCollId_, plotId_, plotState_);
    stateManager_.communicator().requestCompute(GraphUpdateStateRequest{plotId_, PlotState::from(plotState_)});
}

void PlotStream::dispose() {
    if (isDisposed_) return;
    log().info("Disposing PlotStreamer for plotId " + std::to_string(plotId_));
    stateManager_._dropInMemoryState(fileKey_, plotCollId_, plotId_);
    _tearDown();
}

void PlotStream::_tearDown() {
    isDisposed_ = true;
    subscription_.cancel();
    if (receivePort_) receivePort_->close();
    if (lane_) {
        QObject* context = nullptr;
        {
            std::lock_guard lock(lane_->mutex);
            context = std::exchange(lane_->context, nullptr);
            lane_->owner = nullptr;
            lane_->waiting.reset();
        }
        if (context) context->deleteLater();
    }
    if (lastPlotData_) lastPlotData_->releaseNativeResources();
    lastPlotData_ = placeholder(kPlotDisposed);
    stateManager_.communicator().disposeStream(plotId_);
}

std::string PlotStream::toString() const {
    return "PlotStreamer: PlotId :: " + std::to_string(plotId_) + ", \nPlotState :: " + plotState_.toString();
}

}  // namespace netcdf4_agent
