// The line plot and histogram view: axes, zoom area with the content painter and legend,
// and the overlays, over one PlotState whose limits the gestures edit in place.
#pragma once

#include <vector>

#include <QPointer>

#include "netcdf4_agent/engine/plot_data.h"
#include "plot_lib/plots/generic/plot_view_parts.h"

namespace vardelo::plot {

using netcdf4_agent::LinePlotData;
using netcdf4_agent::PlotData;
using netcdf4_agent::PlotState;

// The state of one view, without widgets: axes, lines, transform, cursor and what the view's
// gestures and switches do to the plot state.
class Plot2DAbstractState {
  public:
    // updateRequest is the plot stream's plotUpdateRequest; rebuild redraws the view.
    Plot2DAbstractState(PlotState& plotState, PlotData plotData, std::function<void()> updateRequest,
                        std::function<void()> rebuild);

    void initState();
    void updatePlotData(const LinePlotData& data);
    void reset();
    void resetZoom();
    void _onComplexMappingChanged(const netcdf4_agent::ComplexMapping& mapping);
    void onXLogToggle(bool on);
    void onYLogToggle(bool on);
    bool hasComplexData() const { return plotData_.hasComplexData; }

    PlotState& plotState() { return plotState_; }
    const PlotData& plotData() const { return plotData_; }
    AxisData& xAxisData() { return *xAxisData_; }
    AxisData& yAxisData() { return *yAxisData_; }
    const std::vector<netcdf4_agent::LinePlotItem>& lineData() const { return lineData_; }
    ViewTransform& viewTransform() { return viewTransform_; }
    CursorValue& cursorValue() { return cursorValue_; }

  private:
    void buildAxes();
    void rebuild();

    PlotState& plotState_;
    PlotData plotData_;
    std::function<void()> updateRequest_;
    std::function<void()> rebuild_;
    // Kept in place for the view's life, so the gesture areas' pointers stay valid when the
    // axes are made anew.
    std::optional<AxisData> xAxisData_;
    std::optional<AxisData> yAxisData_;
    std::vector<netcdf4_agent::LinePlotItem> lineData_;
    ViewTransform viewTransform_;
    CursorValue cursorValue_;
};

class Plot2DAbstract : public QWidget {
  public:
    Plot2DAbstract(PlotState& plotState, PlotData plotData, std::function<void()> updateRequest,
                   PlotTheme theme = PlotTheme::light(), QWidget* parent = nullptr);
    ~Plot2DAbstract() override;

    // The content view of the plot area.
    virtual QWidget* returnPlotContentWidget(const std::vector<netcdf4_agent::LinePlotItem>& lines, AxisData& x,
                                             AxisData& y, ViewTransform& transform, const PlotTheme& theme) = 0;

    Plot2DAbstractState& state() { return *state_; }
    void updatePlotData(const LinePlotData& data) { state_->updatePlotData(data); }
    void resetZoom() { state_->resetZoom(); }

    // Parts, for tests and the image export.
    ZoomPanArea* zoomArea() const { return parts_.zoomArea; }
    xAxis* xAxisStrip() const { return parts_.xStrip; }
    yAxis* yAxisStrip() const { return parts_.yStrip; }
    CursorTracker* cursorTracker() const { return parts_.cursorTracker; }
    ComplexMappingToolbar* complexToolbar() const { return parts_.toolbar; }
    LogScaleWarning* logScaleWarning() const { return parts_.warning; }
    int rebuildCount() const { return rebuilds_; }
    const PlotTheme& theme() const { return theme_; }

  protected:
    // Makes the parts once the subclass exists (the content comes from its override).
    void showEvent(QShowEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void paintEvent(QPaintEvent*) override;

  public:
    // Makes the parts now; a no-op when they exist. Called on the first show.
    void ensureBuilt();
    void build();

  private:
    void layoutParts();
    PlotViewParts::Inputs frameInputs();

    PlotTheme theme_;
    std::unique_ptr<Plot2DAbstractState> state_;
    bool built_ = false;
    int rebuilds_ = 0;
    QPointer<QWidget> content_;
    PlotViewParts parts_;
};

class LinePlot : public Plot2DAbstract {
  public:
    using Plot2DAbstract::Plot2DAbstract;
    QWidget* returnPlotContentWidget(const std::vector<netcdf4_agent::LinePlotItem>& lines, AxisData& x, AxisData& y,
                                     ViewTransform& transform, const PlotTheme& theme) override;
};

class Histogram : public Plot2DAbstract {
  public:
    using Plot2DAbstract::Plot2DAbstract;
    QWidget* returnPlotContentWidget(const std::vector<netcdf4_agent::LinePlotItem>& lines, AxisData& x, AxisData& y,
                                     ViewTransform& transform, const PlotTheme& theme) override;
};

}  // namespace vardelo::plot
