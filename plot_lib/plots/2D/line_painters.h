// The inside of a line plot's or histogram's plot area: grid, frame, lines with markers and
// error bars or histogram bars, and the legend. Painters draw into any QPainter.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <QColor>
#include <QSizeF>
#include <QWidget>

#include "netcdf4_agent/engine/plot_data.h"
#include "plot_lib/plots/axis/axis_data.h"
#include "plot_lib/utility/plot_theme.h"

class QPainter;

namespace vardelo::plot {

using netcdf4_agent::LinePlotItem;

inline constexpr std::array<std::uint32_t, 7> lineColors{0xD80084FF, 0xD204C05F, 0xD9FF5D5D, 0xFF00BFBF,
                                                         0xFFBF00BF, 0xFFBFBF00, 0xFF3F3F3F};

// The palette for the first seven series, then a red-to-blue ramp that does not repeat.
QColor seriesColor(int index, int count);

// Grid lines at the ticks and the frame; afterwards the painter is clipped inside the frame.
void paintPlotBackground(QPainter& painter, QSizeF size, AxisData& xAxis, AxisData& yAxis, const PlotTheme& theme);
// The lines with dots and error bars, placed through the axes' current limits.
void paintLines(QPainter& painter, QSizeF size, const std::vector<LinePlotItem>& lines, const AxisData& xAxis,
                const AxisData& yAxis);
// Histogram bars from the bin edges in x and the counts in y.
void paintHistogramBars(QPainter& painter, QSizeF size, const std::vector<LinePlotItem>& series,
                        const AxisData& xAxis, const AxisData& yAxis);

// The legend text of one series.
QString readLabel(const LinePlotItem& item);
// The 32 x 16 swatch of one series.
void paintLegendSwatch(QPainter& painter, const QColor& color, bool hasErrors);
// The legend box in the top right corner of an area of the given size; returns its rectangle.
// top: the legend's distance from the top edge (10, or more to stay clear of a warning above it).
// note: a last row of plain text without a swatch, none when empty.
QRectF paintLegend(QPainter& painter, QSizeF area, const std::vector<LinePlotItem>& series, const PlotTheme& theme,
                   double top = 10, const QString& note = {});
// The legend's note for an axis whose values hold infinities (left out of its range).
QString infiniteValuesNote(const AxisInfo& axis);

// Content view of a line plot or histogram: the painter on the whole surface, the legend on top.
class PlotContentView : public QWidget {
  public:
    enum class Kind { lines, histogram };
    PlotContentView(Kind kind, std::vector<LinePlotItem> lines, AxisData xAxis, AxisData yAxis,
                    const ViewTransform& transform, PlotTheme theme, QWidget* parent = nullptr);
    // Paints what the view shows into any painter, for a surface of the given size.
    void render(QPainter& painter, QSizeF size);
    Kind kind() const { return kind_; }
    // Moves the legend down, below an overlay that covers the top right corner.
    void setLegendTop(double top) { legendTop_ = top; }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    Kind kind_;
    std::vector<LinePlotItem> lines_;
    AxisData xAxis_;
    AxisData yAxis_;
    const ViewTransform& transform_;
    PlotTheme theme_;
    double legendTop_ = 10;
};

// The content views the two plot kinds return.
PlotContentView* LinePlotPainter(std::vector<LinePlotItem> lines, AxisData xAxis, AxisData yAxis,
                                 const ViewTransform& transform, PlotTheme theme);
PlotContentView* HistogramPainter(std::vector<LinePlotItem> lines, AxisData xAxis, AxisData yAxis,
                                  const ViewTransform& transform, PlotTheme theme);

}  // namespace vardelo::plot
