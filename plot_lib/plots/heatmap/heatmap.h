// The heatmap view: x and y axis strips, the zoom area with the mesh image, the colour bar and
// the overlays, over one PlotState whose x, y and colour limits the gestures edit in place.
// Zoom and pan only change the transform the meshes are drawn through; colour bar changes,
// log switches and the complex mapping go to the worker through the update request.
#pragma once

#include <memory>

#include <QPointer>

#include "netcdf4_agent/engine/plot_data.h"
#include "plot_lib/plots/cbar/cbar_data.h"
#include "plot_lib/plots/generic/plot_view_parts.h"
#include "plot_lib/plots/heatmap/raster_refiner.h"

namespace vardelo::plot {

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
    // The same over the stream's result, which is shared instead of copied (a large grid's
    // values and meshes stay where they are).
    HeatMapState(PlotState& plotState, std::shared_ptr<const PlotData> plotData, std::function<void()> updateRequest,
                 std::function<void()> rebuild);

    void initState();
    // A new result of the same state code.
    void updateImageData(HeatMapData data);
    void updateImageData(std::shared_ptr<const PlotData> data);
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
    const HeatMapItem& heatMapItem() const { return *item_; }
    AxisData& xAxisData() { return *xAxisData_; }
    AxisData& yAxisData() { return *yAxisData_; }
    AxisData& zAxisData() { return *zAxisData_; }
    CBarData& cBarData() { return *cBarData_; }
    ViewTransform& viewTransform() { return viewTransform_; }
    CursorValue& cursorValue() { return cursorValue_; }
    // Makes the shown item's reduced raster finer where the view is zoomed in.
    RasterRefiner& refiner() { return refiner_; }

  private:
    // Shows the first heatmap item of data; nothing changes when it has none.
    void takeItem(std::shared_ptr<const PlotData> data);
    void takeOverNewItem();
    void buildAxes();
    void bringTransformUpToDate();
    void rebuild();
    void requestUpdate();

    PlotState& plotState_;
    std::int64_t stateCode_;
    bool hasComplexData_;
    std::function<void()> updateRequest_;
    std::function<void()> rebuild_;
    std::shared_ptr<const PlotData> plotData_;  // holds the item shown
    const HeatMapItem* item_;
    // Kept in place for the view's life, so the parts' pointers stay valid across rebuilds.
    std::optional<AxisData> xAxisData_;
    std::optional<AxisData> yAxisData_;
    std::optional<AxisData> zAxisData_;
    std::unique_ptr<CBarData> cBarData_;
    ViewTransform viewTransform_;
    CursorValue cursorValue_;
    RasterRefiner refiner_;
};

class HeatMap : public QWidget {
  public:
    HeatMap(PlotState& plotState, PlotData plotData, std::function<void()> updateRequest,
            PlotTheme theme = PlotTheme::light(), QWidget* parent = nullptr);
    HeatMap(PlotState& plotState, std::shared_ptr<const PlotData> plotData, std::function<void()> updateRequest,
            PlotTheme theme = PlotTheme::light(), QWidget* parent = nullptr);
    ~HeatMap() override;

    HeatMapState& state() { return *state_; }
    void updateImageData(HeatMapData data) { state_->updateImageData(std::move(data)); }
    void updateImageData(std::shared_ptr<const PlotData> data) { state_->updateImageData(std::move(data)); }
    void resetZoom() { state_->resetZoom(); }

    // Makes the parts now; a no-op when they exist. Called on the first show.
    void ensureBuilt();
    void build();
    const PlotTheme& theme() const { return theme_; }

    // Parts, for tests and the image export.
    ZoomPanArea* zoomArea() const { return parts_.zoomArea; }
    VertexHeatMapWidget* image() const { return image_; }
    xAxis* xAxisStrip() const { return parts_.xStrip; }
    yAxis* yAxisStrip() const { return parts_.yStrip; }
    ColorBarWidget* colorBar() const { return colorBar_; }
    CursorTracker* cursorTracker() const { return parts_.cursorTracker; }
    ComplexMappingToolbar* complexToolbar() const { return parts_.toolbar; }
    LogScaleWarning* logScaleWarning() const { return parts_.warning; }
    int rebuildCount() const { return rebuilds_; }

  protected:
    void showEvent(QShowEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void paintEvent(QPaintEvent*) override;

  private:
    void layoutParts();
    PlotViewParts::Inputs frameInputs();

    PlotTheme theme_;
    std::unique_ptr<HeatMapState> state_;
    bool built_ = false;
    int rebuilds_ = 0;
    VertexHeatMapWidget* image_ = nullptr;
    ColorBarWidget* colorBar_ = nullptr;
    PlotViewParts parts_;
};

}  // namespace vardelo::plot
