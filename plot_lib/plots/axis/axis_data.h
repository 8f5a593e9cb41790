// One drawn axis: the result's axis description joined with the user's zoom limits, and
// from them the visible range, the ticks with their labels and the value under a pointer.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include <QString>

#include "netcdf4_agent/data_structures/plot_state.h"
#include "netcdf4_agent/engine/plot_data.h"
#include "plot_lib/plots/axis/view_transform.h"

namespace vardelo::plot {

using netcdf4_agent::AxisInfo;
using netcdf4_agent::AxisScaleMode;
using netcdf4_agent::LimitSelection;

// Pixel positions along an axis (from the left on x, from the top on vertical axes) with
// their labels, in the order added; an empty label is a minor tick.
class TickMap {
  public:
    using Entry = std::pair<double, QString>;
    // Adds a tick, or replaces the label of one already at that position.
    void insert(double position, const QString& label);
    const std::vector<Entry>& entries() const { return entries_; }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

  private:
    std::vector<Entry> entries_;
};

struct TickValues {
    double offset = 0.0;
    std::vector<double> ticks;  // relative to the offset
};

// Nice tick values (steps of 1, 2.5, 5 and 10 times a power of ten) for [lo, hi].
TickValues getTicks(int n, bool allowOffset, double lo, double hi);

// The label of a major log tick: "1e3", "2e2", "1.5e3".
QString formatLogLabel(int digits, double x);

struct LogTickValues {
    std::vector<double> majors;
    std::vector<double> minors;
};
// Major and minor tick values of a log axis showing the values low..high.
LogTickValues logTickValues(int n, double low, double high);

// Categories per label on x (20 px) and vertical axes (16 px).
int categoryStride(double pixelsPerCategory, bool isX);

class AxisData {
  public:
    // Over the plot state's own limit record: zooming this axis changes the plot state.
    AxisData(LimitSelection& limits, AxisInfo axisInfo, bool isX, double padding);
    // Over a copy of the limits the axis keeps itself (a heatmap's colour axis).
    static AxisData withOwnLimits(LimitSelection limits, AxisInfo axisInfo, bool isX, double padding);

    LimitSelection& limits() const { return *limits_; }
    const AxisInfo& axisInfo() const { return axisInfo_; }
    bool isX() const { return isX_; }
    double padding() const { return padding_; }
    AxisScaleMode scaleMode() const { return scaleMode_; }
    int nTicks() const { return nTicks_; }
    // None until ticks are generated; then the unit with the prefix of the tick labels.
    const std::optional<QString>& unitLabel() const { return unitLabel_; }
    const QString& offsetLabel() const { return offsetLabel_; }

    double min() const;
    double max() const;
    double dx() const { return max() - min(); }
    bool isCategorical() const { return axisInfo_.categories.has_value(); }
    QString label() const;
    // The unit text to show: the tick labels' unit, or the result's unit before any ticks.
    QString shownUnit() const;

    TickMap generateTicks(double axisLength);
    QString valueToLabel(double x) const;
    // The value under the cursor with its own precision (up to 7 significant digits, the
    // exponent form past them), in the prefixed unit the tick labels use; a category's name,
    // or the log axis's label.
    QString valueToReadout(double x) const;
    double getCurrentVal(const ViewTransform& transform, double fraction) const;
    void updateImageTransform(ViewTransform& transform) const;
    void updateLimits(const ViewTransform& transform) const;
    void resetZoom() const;

  private:
    // The divisor of the SI prefix the tick labels take, and the unit written with it.
    std::pair<double, QString> prefixedUnit() const;
    TickMap logTicks(double axisLength, double lo, double hi) const;
    TickMap categoricalTicks(double axisLength) const;
    double position(double fraction, double axisLength) const;
    double range() const { return axisInfo_.maxVal - axisInfo_.minVal; }

    std::shared_ptr<LimitSelection> own_;
    LimitSelection* limits_;
    AxisInfo axisInfo_;
    bool isX_;
    double padding_;
    AxisScaleMode scaleMode_;
    int nTicks_ = 5;
    std::optional<QString> unitLabel_;
    QString offsetLabel_;
};

}  // namespace vardelo::plot
