// Sizes of the axis strips from their tick labels, and the tick painters.
#pragma once

#include <vector>

#include <QSizeF>
#include <QString>

#include "plot_lib/plots/axis/axis_data.h"
#include "plot_lib/utility/plot_theme.h"

class QPainter;

namespace vardelo::plot {

struct XTickPlan {
    double axisHeight = 0;
    double labelWidth = 0;
    bool rotated = false;
};

struct YAxisPlan {
    double maxLabelWidth = 108;
    double ticksWidth = 10;
    double width = 70;
};

inline constexpr double kMaxYLabelWidth = 108;
inline constexpr double kSin45 = 0.7071067811865476;

// The smallest distance between neighbouring positions; the fallback with fewer than two
// positions or when that distance is not finite.
double _minTickGap(std::vector<double> positions, double fallback);
XTickPlan planXTickLabels(const TickMap& ticks, const PlotTheme& theme, double availableWidth);
YAxisPlan planYAxis(const TickMap& ticks, const PlotTheme& theme);

// One label on one line, cut with "…" beyond the width (never less than 8 px).
struct LaidOutLabel {
    QString text;  // as drawn, possibly cut
    QSizeF size;
};
LaidOutLabel _labelPainter(const QString& label, const TextStyle& style, double width);

// Tick marks and labels of the x strip (W wide) and of the y strip (Wy wide, H high).
void paintXAxisTicks(QPainter& painter, const TickMap& ticks, const XTickPlan& plan, double width,
                     const PlotTheme& theme);
void paintYAxisTicks(QPainter& painter, const TickMap& ticks, double stripWidth, double stripHeight,
                     const PlotTheme& theme);

// "label $\;$ (unit)", or the bare label without a unit.
QString axisTitleText(const QString& label, const QString& unit);

}  // namespace vardelo::plot
