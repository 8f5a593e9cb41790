/*
 * Paints the first item of a heatmap result as a grid of equally sized coloured cells. The widget
 * holds its own HeatMapData; updateImageData replaces it and requests a repaint, and paintEvent
 * works out the grid and the colour range afresh each time. Data without a full grid leaves a
 * plain white widget.
 */
#include "plot_environment/heatmap_fallback_view.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <limits>

namespace vardelo::plotenv {

namespace {

// Each half of the range blends two of the three colours: t = 0.25 lies halfway between a and b
// and gives (50, 73, 112).
QColor ramp(double t) {
    // Dark blue through teal to yellow.
    t = std::clamp(t, 0.0, 1.0);
    const QColor a(0x44, 0x01, 0x54), b(0x21, 0x91, 0x8C), c(0xFD, 0xE7, 0x25);
    const auto mix = [](const QColor& p, const QColor& q, double s) {
        return QColor(int(p.red() + (q.red() - p.red()) * s), int(p.green() + (q.green() - p.green()) * s),
                      int(p.blue() + (q.blue() - p.blue()) * s));
    };
    return t < 0.5 ? mix(a, b, t * 2) : mix(b, c, (t - 0.5) * 2);
}

}  // namespace

HeatmapFallbackView::HeatmapFallbackView(const netcdf4_agent::HeatMapData& data, QWidget* parent)
    : QWidget(parent), data_(data) {
    setObjectName("HeatmapFallbackView");
}

void HeatmapFallbackView::updateImageData(const netcdf4_agent::HeatMapData& data) {
    data_ = data;
    ++updates_;
    update();
}

void HeatmapFallbackView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    if (data_.items.empty()) return;
    const auto& item = data_.items.front();
    // n cells have n + 1 edges, so a single edge bounds no cell.
    const auto nx = item.xEdges.size() > 1 ? item.xEdges.size() - 1 : 0;
    const auto ny = item.yEdges.size() > 1 ? item.yEdges.size() - 1 : 0;
    // Fewer values than cells would make the loop below read past the end of zValues.
    if (nx == 0 || ny == 0 || item.zValues.size() < nx * ny) return;
    // Starting from the reversed infinities lets the first finite value set both ends. NaN and
    // infinite values are kept out, as they would spoil the scale for the other cells.
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (double z : item.zValues)
        if (std::isfinite(z)) {
            lo = std::min(lo, z);
            hi = std::max(hi, z);
        }
    const QRectF area = QRectF(rect()).adjusted(12, 12, -12, -12);
    // Only the number of edges is used, so unevenly spaced edges still give cells of equal size.
    const double cw = area.width() / double(nx), ch = area.height() / double(ny);
    for (std::size_t y = 0; y < ny; ++y)
        for (std::size_t x = 0; x < nx; ++x) {
            // Values lie row by row with x running fastest: with nx = 3, the cell x = 1, y = 2 is
            // value 7.
            const double z = item.zValues[y * nx + x];
            if (!std::isfinite(z)) continue;
            // When all finite values are equal the middle colour is used, which avoids 0 / 0.
            const double t = hi > lo ? (z - lo) / (hi - lo) : 0.5;
            // Row 0 at the bottom, as on a y axis.
            p.fillRect(QRectF(area.left() + x * cw, area.bottom() - (y + 1) * ch, cw + 0.5, ch + 0.5), ramp(t));
        }
    p.setPen(Qt::black);
    p.drawRect(area);
}

}  // namespace vardelo::plotenv
