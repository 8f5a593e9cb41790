// Painting of the colour bar area (gradient, stop handles, limit and connecting lines, the
// two-pass z histogram, the offset text) and of the colour-map menu's rows. Everything draws
// into any QPainter, in logical pixels of an area W x H with the bar length L = H - 15.
#pragma once

#include <utility>
#include <vector>

#include <QColor>
#include <QSizeF>

#include "plot_lib/plots/cbar/cbar_data.h"
#include "plot_lib/utility/plot_theme.h"

class QPainter;

namespace vardelo::plot {

// Relative luminance of an sRGB colour (WCAG 2.0).
double relativeLuminance(QColor color);
QColor colorOf(std::uint32_t argb);

class CBarPainter {
  public:
    CBarPainter(const CBarData& data, PlotTheme theme) : data_(data), theme_(std::move(theme)) {}
    void paint(QPainter& painter, QSizeF size) const;

  private:
    const CBarData& data_;
    PlotTheme theme_;
};

void renderColorBarColoring(QPainter& painter, QSizeF size, const CBarData& data);
void drawColorHandles(QPainter& painter, QSizeF size, const std::vector<ColorStop>& stops);
void drawConnectingLines(QPainter& painter, QSizeF histogramSize, QSizeF barSize, std::pair<double, double> positions,
                         const PlotTheme& theme);
void drawAxisLimits(QPainter& painter, QSizeF size, std::pair<double, double> positions, const PlotTheme& theme);
void drawLabels(QPainter& painter, QSizeF size, const QString& text, const PlotTheme& theme);
void drawHistogram(QPainter& painter, QSizeF size, const CBarData& data, const PlotTheme& theme);
// The outline of the histogram of normalised counts in an area w x h, top bin at the top.
std::vector<QPointF> histogramOutline(const std::vector<double>& counts, double w, double h);

// One row of the colour-map menu: a 7 px strip centred in a row of height size.height().
void paintColorGradient(QPainter& painter, QSizeF size, const std::vector<ColorStop>& stops, bool highlighted);
// The seven rows of the menu, 20 px each, the selected one raised.
void paintCmapMenu(QPainter& painter, QSizeF size, int selectedRow);

}  // namespace vardelo::plot
