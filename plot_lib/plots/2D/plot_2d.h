// The line plot and histogram view: axes, zoom area with the content painter and legend,
// and the overlays, over one PlotState whose limits the gestures edit in place.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "netcdf4_agent/data_structures/plot_state.h"
#include "netcdf4_agent/engine/plot_data.h"
#include "plot_lib/plots/axis/axis_data.h"
#include "plot_lib/plots/axis/view_transform.h"
#include "plot_lib/utility/observable.h"
#include "plot_lib/utility/plot_theme.h"

namespace vardelo::plot {

class xAxis;
class yAxis;
class ZoomPanArea;
class CursorTracker;
class ComplexMappingToolbar;
class LogScaleWarning;
class EmptyCursorTracker;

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
    ZoomPanArea* zoomArea() const { return zoomArea_; }
    xAxis* xAxisStrip() const { return xAxis_; }
    yAxis* yAxisStrip() const { return yAxis_; }
    CursorTracker* cursorTracker() const { return cursorTracker_; }
    ComplexMappingToolbar* complexToolbar() const { return toolbar_; }
    LogScaleWarning* logScaleWarning() const { return warning_; }
    int rebuildCount() const { return rebuilds_; }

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

    PlotTheme theme_;
    std::unique_ptr<Plot2DAbstractState> state_;
    bool built_ = false;
    int rebuilds_ = 0;
    ZoomPanArea* zoomArea_ = nullptr;
    xAxis* xAxis_ = nullptr;
    yAxis* yAxis_ = nullptr;
    EmptyCursorTracker* corner_ = nullptr;
    QPointer<QWidget> content_;
    CursorTracker* cursorTracker_ = nullptr;
    ComplexMappingToolbar* toolbar_ = nullptr;
    std::optional<netcdf4_agent::ComplexMappingMode> toolbarMode_;
    LogScaleWarning* warning_ = nullptr;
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
