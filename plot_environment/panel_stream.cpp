/*
 * Passes a panel's listener on to the shared plot stream's broadcast and keeps that stream alive
 * through a shared pointer.
 */
#include "plot_environment/panel_stream.h"

namespace vardelo::plotenv {

PanelStream::~PanelStream() = default;

PlotStreamSource::PlotStreamSource(std::shared_ptr<netcdf4_agent::PlotStream> stream) : stream_(std::move(stream)) {}

PlotDataBroadcast::Subscription PlotStreamSource::listen(PlotDataBroadcast::Listener listener) {
    return stream_->stream().listen(std::move(listener));
}

}  // namespace vardelo::plotenv
