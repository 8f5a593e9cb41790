// The colour bar model of a heatmap. It keeps no copies: limits and colour stops are the plot
// state's own, edited in place; every change that the worker has to see notifies the listener.
#pragma once

#include <array>
#include <functional>
#include <utility>
#include <vector>

#include "netcdf4_agent/data_structures/plot_state.h"
#include "netcdf4_agent/engine/plot_data.h"

namespace vardelo::plot {

using netcdf4_agent::AxisInfo;
using netcdf4_agent::AxisScaleMode;
using netcdf4_agent::ColorStop;
using netcdf4_agent::LimitSelectionWithColorInfo;

// The seven colour maps of the colour-map menu, top row first.
const std::array<std::vector<ColorStop>, 7>& colorMaps();

class CBarData {
  public:
    CBarData(AxisInfo zInfo, std::vector<double> zHistogram, LimitSelectionWithColorInfo& zLimits,
             AxisScaleMode scaleMode);
    CBarData(const CBarData&) = delete;
    CBarData& operator=(const CBarData&) = delete;

    const AxisInfo& zInfo() const { return zInfo_; }
    const std::vector<double>& zHistogram() const { return zHistogram_; }
    LimitSelectionWithColorInfo& zLimits() const { return *zLimits_; }
    AxisScaleMode scaleMode() const { return scaleMode_; }
    // A new result of the same plot: axis, histogram and scale; zoom and offset stay.
    void setData(AxisInfo zInfo, std::vector<double> zHistogram, AxisScaleMode scaleMode);
    // The plot state's colour limits were replaced; edit the new record from now on.
    void setZLimits(LimitSelectionWithColorInfo& zLimits) { zLimits_ = &zLimits; }

    // The data holds no value but NaN: the title says so, as a line's legend does.
    bool onlyNaN = false;
    double histogramZoom = 1;
    double histogramOffset = 0;
    std::pair<double, double> dragStartLimits{0, 1};

    // Shown limits: the set ones, or the data range where they are automatic.
    double zMin() const;
    double zMax() const;
    double fractionOf(double value) const;
    double valueOf(double fraction) const;

    // (lo, hi) as fractions of the data range; lo raised to 0, hi lowered to 1.
    std::pair<double, double> limits() const;
    // Sets min and max from fractions (lo below 0 becomes 0, hi above 1 becomes 1); no notification.
    void setLimits(double lo, double hi);
    // Where the two limit lines lie on the zoomed histogram, 0 (bottom) to 1 (top).
    std::pair<double, double> limitHandleRenderPositions() const;
    // The stops sorted by position, with stops at 0 and 1 added where missing.
    std::vector<ColorStop> colorHandleGetSorted() const;

    void limitHandlePositionSetter(double a, double b);
    void limitHandleDragStart() { dragStartLimits = limits(); }
    // d: the pointer's downward movement as a fraction of the bar length.
    void limitHandleDragUpdate(int index, double d);
    void limitRegionDragUpdate(double d);
    void histogramUpdateZoom(double factor, double anchor);
    void resetLimits();
    void colorHandleUpdateIdx(std::size_t index, ColorStop stop);
    void colorHandlePop(std::size_t index);
    void colorHandleUpdateAll(const std::vector<ColorStop>& stops);

    // The listener is told after every change the worker has to see.
    void setListener(std::function<void()> listener) { listener_ = std::move(listener); }
    void notifyListeners();

  private:
    AxisInfo zInfo_;
    std::vector<double> zHistogram_;
    LimitSelectionWithColorInfo* zLimits_;
    AxisScaleMode scaleMode_;
    std::function<void()> listener_;
};

}  // namespace vardelo::plot
