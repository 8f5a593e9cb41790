// What a plot panel needs of its plot stream, so that tests can hand it a fake one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "netcdf4_agent/streams/plot_stream.h"

namespace vardelo::plotenv {

using netcdf4_agent::PlotDataBroadcast;
using netcdf4_agent::PlotState;
using netcdf4_agent::SharedPlotData;

class PanelStream {
  public:
    virtual ~PanelStream();
    virtual PlotState& plotState() = 0;
    virtual SharedPlotData lastPlotData() const = 0;
    [[nodiscard]] virtual PlotDataBroadcast::Subscription listen(PlotDataBroadcast::Listener listener) = 0;
    virtual void plotUpdateRequest() = 0;
    // A second call does nothing.
    virtual void dispose() = 0;
    virtual std::string datasetUuid() const = 0;
    virtual std::string htmlCaption() const = 0;
    virtual std::int64_t plotId() const = 0;
};

// A real plot stream, shared with the screen that opened it.
class PlotStreamSource : public PanelStream {
  public:
    explicit PlotStreamSource(std::shared_ptr<netcdf4_agent::PlotStream> stream);
    PlotState& plotState() override { return stream_->plotState(); }
    SharedPlotData lastPlotData() const override { return stream_->lastPlotData(); }
    PlotDataBroadcast::Subscription listen(PlotDataBroadcast::Listener listener) override;
    void plotUpdateRequest() override { stream_->plotUpdateRequest(); }
    void dispose() override { stream_->dispose(); }
    std::string datasetUuid() const override { return stream_->datasetUuid(); }
    std::string htmlCaption() const override { return stream_->htmlCaption(); }
    std::int64_t plotId() const override { return stream_->plotId(); }

  private:
    std::shared_ptr<netcdf4_agent::PlotStream> stream_;
};

}  // namespace vardelo::plotenv
