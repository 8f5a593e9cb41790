// The heatmap view: x and y axis strips, the zoom area with the mesh image, the colour bar and
// the overlays, over one PlotState whose x, y and colour limits the gestures edit in place.
// Zoom and pan only change the transform the meshes are drawn through; colour bar changes,
// log switches and the complex mapping go to the worker through the update request.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QPointer>
#include <QWidget>

#include "netcdf4_agent/data_structures/plot_state.h"
#include "netcdf4_agent/engine/plot_data.h"
#include "plot_lib/plots/axis/axis_data.h"
#include "plot_lib/plots/axis/view_transform.h"
#include "plot_lib/plots/cbar/cbar_data.h"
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
class ColorBarWidget;
class VertexHeatMapWidget;

using netcdf4_agent::HeatMapData;
using netcdf4_agent::HeatMapItem;
using netcdf4_agent::PlotData;
using netcdf4_agent::PlotState;

// The state of one heatmap view, without widgets.
class HeatMapState {
  public:
    // updateRequest is the plot stream's plotUpdateRequest; rebuild redraws the view.
    HeatMapState(PlotState& plotState, PlotData plotData, std::function<void()> updateRequest,
                 std::function<void()> rebuild);

    void initState();
    // A new result of the same state code.
    void updateImageData(HeatMapData data);
    // "Reset Plot": x and y automatic again; the colour limits stay.
    void resetZoom();
    // After zoom and pan: only a rebuild.
    void reset();
    void _onComplexMappingChanged(const netcdf4_agent::ComplexMapping& mapping);
    void onXLogToggle(bool on);
    void onYLogToggle(bool on);
    void onZLogToggle(bool on);

    bool hasComplexData() const { return hasComplexData_; }
    std::int64_t stateCode() const { return stateCode_; }
    PlotState& plotState() { return plotState_; }
    const HeatMapItem& heatMapItem() const { return item_; }
    AxisData& xAxisData() { return *xAxisData_; }
    AxisData& yAxisData() { return *yAxisData_; }
    AxisData& zAxisData() { return *zAxisData_; }
    CBarData& cBarData() { return *cBarData_; }
    ViewTransform& viewTransform() { return viewTransform_; }
    CursorValue& cursorValue() { return cursorValue_; }

  private:
    void buildAxes();
    void bringTransformUpToDate();
    void rebuild();
    void requestUpdate();

    PlotState& plotState_;
    std::int64_t stateCode_;
    bool hasComplexData_;
    std::function<void()> updateRequest_;
    std::function<void()> rebuild_;
    HeatMapItem item_;
    // Kept in place for the view's life, so the parts' pointers stay valid across rebuilds.
    std::optional<AxisData> xAxisData_;
    std::optional<AxisData> yAxisData_;
    std::optional<AxisData> zAxisData_;
    std::unique_ptr<CBarData> cBarData_;
    ViewTransform viewTransform_;
    CursorValue cursorValue_;
};

class HeatMap : public QWidget {
  public:
    HeatMap(PlotState& plotState, PlotData plotData, std::function<void()> updateRequest,
            PlotTheme theme = PlotTheme::light(), QWidget* parent = nullptr);
    ~HeatMap() override;

    HeatMapState& state() { return *state_; }
    void updateImageData(HeatMapData data) { state_->updateImageData(std::move(data)); }
    void resetZoom() { state_->resetZoom(); }

    // Makes the parts now; a no-op when they exist. Called on the first show.
    void ensureBuilt();
    void build();

    // Parts, for tests and the image export.
    ZoomPanArea* zoomArea() const { return zoomArea_; }
    VertexHeatMapWidget* image() const { return image_; }
    xAxis* xAxisStrip() const { return xAxis_; }
    yAxis* yAxisStrip() const { return yAxis_; }
    ColorBarWidget* colorBar() const { return colorBar_; }
    CursorTracker* cursorTracker() const { return cursorTracker_; }
    ComplexMappingToolbar* complexToolbar() const { return toolbar_; }
    LogScaleWarning* logScaleWarning() const { return warning_; }
    int rebuildCount() const { return rebuilds_; }

  protected:
    void showEvent(QShowEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void paintEvent(QPaintEvent*) override;

  private:
    void layoutParts();

    PlotTheme theme_;
    std::unique_ptr<HeatMapState> state_;
    bool built_ = false;
    int rebuilds_ = 0;
    ZoomPanArea* zoomArea_ = nullptr;
    VertexHeatMapWidget* image_ = nullptr;
    xAxis* xAxis_ = nullptr;
    yAxis* yAxis_ = nullptr;
    EmptyCursorTracker* corner_ = nullptr;
    ColorBarWidget* colorBar_ = nullptr;
    CursorTracker* cursorTracker_ = nullptr;
    ComplexMappingToolbar* toolbar_ = nullptr;
    std::optional<netcdf4_agent::ComplexMappingMode> toolbarMode_;
    LogScaleWarning* warning_ = nullptr;
};

}  // namespace vardelo::plot
