/*
 * Draws the colour bar area in three columns: histogram, gradient bar with its stop rings, and
 * offset text. CBarPainter::paint moves the origin for each column and calls the free drawing
 * functions, which work in local coordinates and restore the painter state they change. Limit
 * positions are fractions of the bar length measured from the bottom, so they are flipped into y
 * by 1 - position. The colour-map menu's rows are painted separately, from lists of stops alone.
 */
#include "plot_lib/plots/cbar/cbar_painter.h"

#include <algorithm>
#include <cmath>

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include "plot_lib/plots/cbar/cbar_text.h"

namespace vardelo::plot {

namespace {

// Replaces the alpha rather than scaling it, so an already translucent colour does not get fainter
// still.
QColor withOpacity(QColor c, double opacity) {
    c.setAlphaF(static_cast<float>(opacity));
    return c;
}

}  // namespace

QColor colorOf(std::uint32_t argb) {
    // Keeps the alpha byte, which QColor's constructor from a QRgb would ignore.
    return QColor::fromRgba(argb);
}

double relativeLuminance(QColor color) {
    // Undoes the sRGB gamma of a channel before weighting: 0.5 becomes about 0.21. The weights add
    // up to 1, so black gives 0 and white 1.
    auto linear = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) + 0.0722 * linear(color.blueF());
}

void CBarPainter::paint(QPainter& painter, QSizeF size) const {
    const double H = size.height();
    // The bar's rounded ends take 7.5 pixels each, and positions 0 to 1 span what is left. Without
    // any length there is nothing to map them onto.
    const double L = H - 15;
    if (L <= 0) return;
    painter.setRenderHint(QPainter::Antialiasing);
    const auto positions = data_.limitHandleRenderPositions();

    painter.save();
    const AxisInfo& z = data_.zInfo();
    // Uses the range of the z data, not the limits chosen by the user. The text is empty unless
    // the minimum is orders of magnitude larger than the range, and drawLabels then draws nothing.
    const CBarTicks ticks = getTicksCBar(QString::fromStdString(z.unit), z.minVal, z.maxVal);
    painter.translate(35, 7.5);
    drawLabels(painter, {30, L}, ticks.offsetText, theme_);
    painter.restore();

    painter.save();
    painter.translate(20, 0);
    // The bar gets the full height H, caps included, while the other columns are shifted down by
    // 7.5 and get L. The rings come after the gradient so that they stay visible.
    renderColorBarColoring(painter, {15, H}, data_);
    drawColorHandles(painter, {15, H}, data_.zLimits().heatmapColors);
    painter.restore();

    painter.save();
    painter.translate(0, 7.5);
    drawConnectingLines(painter, {20, L}, {15, H}, positions, theme_);
    painter.restore();

    painter.save();
    // x runs leftward from the bar's left edge.
    painter.scale(-1, 1);
    // Applied after the mirroring, this sends local x to 20 - x: 0 lands on the bar's left edge
    // and 15 at x = 5. Swapping the two calls would put the histogram outside the area.
    painter.translate(-20, 7.5);
    drawAxisLimits(painter, {20, L}, positions, theme_);
    drawHistogram(painter, {15, L}, data_, theme_);
    painter.restore();
}

// Needs the stops sorted by position, because the lowest and highest ones also colour the ends
// beyond the gradient.
void renderColorBarColoring(QPainter& painter, QSizeF size, const CBarData& data) {
    const std::vector<ColorStop> sorted = data.colorHandleGetSorted();
    if (sorted.empty()) return;
    const double w = size.width(), H = size.height(), r = 7.5;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath outline;
    outline.addRoundedRect(QRectF(0, 0, w, H), r, r);
    painter.setClipPath(outline);
    // The cap above position 1 takes the highest stop's colour, as the gradient starts only below
    // it.
    painter.fillRect(QRectF(0, 0, w, r), colorOf(sorted.back().color));
    painter.translate(0, r);
    QLinearGradient gradient(QPointF(0, 0), QPointF(w, H - 15));
    // Goes from the highest stop down, since gradient offset 0 is at the top: a stop at 0.75 gets
    // offset 0.25. Clamping matters because QGradient ignores offsets outside 0 to 1.
    for (auto it = sorted.rbegin(); it != sorted.rend(); ++it)
        gradient.setColorAt(std::clamp(1 - it->position, 0.0, 1.0), colorOf(it->color));
    painter.fillRect(QRectF(0, 0, w, H - 15), gradient);
    painter.translate(0, -r);
    painter.fillRect(QRectF(0, H - 15, w, 15), colorOf(sorted.front().color));
    // The clip has to go before the outline is stroked, or the outer half of the pen would be cut
    // off.
    painter.setClipping(false);
    painter.setPen(QPen(Qt::black, 1.3));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(outline);
    painter.restore();
}

void drawColorHandles(QPainter& painter, QSizeF size, const std::vector<ColorStop>& stops) {
    const double w = size.width(), H = size.height();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    for (const ColorStop& stop : stops) {
        // Dark stops get a white ring and lighter ones a nearly black ring, so the ring stands out
        // from the bar colour beneath it.
        const QColor pen = relativeLuminance(colorOf(stop.color)) >= 0.1 ? withOpacity(Qt::black, 0.8) : QColor(Qt::white);
        painter.setPen(QPen(pen, 1.5));
        // With width 15 and height 215, a stop at 0.25 is centred at 7.5 + 0.75 * 200 = 157.5.
        // CBarGesturesDetector::pointerHover computes the same centre, so both must change
        // together.
        const QPointF centre(w / 2, w / 2 + (1 - stop.position) * (H - w));
        // The radius is reduced by half the 1.5 pen width, which keeps the stroke within the bar's
        // width.
        painter.drawEllipse(centre, w / 2 - 0.75, w / 2 - 0.75);
    }
    painter.restore();
}

// Joins each limit line to the matching end of the bar's gradient, to show that the whole gradient
// covers only the range between the limits.
void drawConnectingLines(QPainter& painter, QSizeF histogramSize, QSizeF barSize, std::pair<double, double> positions,
                         const PlotTheme& theme) {
    const double w = histogramSize.width(), L = histogramSize.height(), H = barSize.height();
    painter.save();
    painter.setPen(QPen(withOpacity(theme.isDark ? Qt::white : Qt::black, 0.5), 2));
    const double b = (1 - positions.first) * L;
    // Skips a limit outside the visible length. A position of exactly 1 gives 0 and is skipped
    // too, while a position of 0 gives L and is drawn.
    if (b > 0 && b <= L) painter.drawLine(QPointF(w - 4, b), QPointF(w + 5, H - 15));
    const double c = (1 - positions.second) * L;
    if (c > 0 && c <= L) painter.drawLine(QPointF(w - 4, c), QPointF(w, 0));
    painter.restore();
}

void drawAxisLimits(QPainter& painter, QSizeF size, std::pair<double, double> positions, const PlotTheme& theme) {
    const double w = size.width(), L = size.height();
    // Limits beyond the visible range are held at the nearest edge, so their lines remain on
    // screen, unlike the connecting lines.
    const double yLo = std::clamp((1 - positions.first) * L, 0.0, L);
    const double yHi = std::clamp((1 - positions.second) * L, 0.0, L);
    painter.save();
    painter.setPen(QPen(theme.isDark ? QColor(Qt::white) : withOpacity(Qt::black, 0.7), 1.5));
    painter.drawLine(QPointF(0, yLo), QPointF(w, yLo));
    painter.drawLine(QPointF(0, yHi), QPointF(w, yHi));
    painter.setPen(QPen(withOpacity(Qt::black, 0.3), 1.5));
    // Qt's default square cap adds half the pen width at each end, so the 0.75 inset makes the
    // line stop exactly at the two limits.
    painter.drawLine(QPointF(0, yLo - 0.75), QPointF(0, yHi + 0.75));
    painter.restore();
}

void drawLabels(QPainter& painter, QSizeF size, const QString& text, const PlotTheme& theme) {
    if (text.isEmpty()) return;
    const double L = size.height();
    QFont font = theme.labelSmall.font;
    const QFontMetricsF metrics(font);
    // The bounds keep a very short text from getting a sliver of a rectangle and a very long one
    // from growing without end.
    const double width = std::clamp(metrics.horizontalAdvance(text), 10.0, 200.0);
    painter.save();
    painter.setFont(font);
    painter.setPen(theme.labelSmall.color.value_or(theme.textColor()));
    painter.rotate(-90);
    // After the quarter turn, local x runs up the screen and local y to the right. The rectangle
    // is therefore centred on half the bar length and starts 22 pixels right of the origin, and
    // the text reads upward.
    painter.drawText(QRectF(-L / 2 - width / 2, 22, width, metrics.height()), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                     text);
    painter.restore();
}

// Starts and ends on the base line x = 0, so filling the points closes the shape along it. Without
// counts, only that base line is returned.
std::vector<QPointF> histogramOutline(const std::vector<double>& counts, double w, double h) {
    const std::size_t n = counts.size();
    std::vector<QPointF> points{{0, 0}};
    if (n == 0) {
        points.emplace_back(0, h);
        return points;
    }
    std::vector<double> xs(n);
    // Reverses the bins, as y grows downward: counts {0.2, 1} at width 15 become {3, 15} reversed,
    // that is 15 first and then 3.
    for (std::size_t i = 0; i < n; ++i) xs[i] = counts[n - 1 - i] * w;
    auto ys = [&](std::size_t i) { return h / static_cast<double>(n + 1) * static_cast<double>(i); };
    if (std::isfinite(xs[0])) points.emplace_back(xs[0], 0);
    for (std::size_t j = 0; j + 1 < n; ++j) {
        // A step needs both neighbouring bins finite; those next to a NaN are left out so that no
        // invalid coordinate reaches the painter.
        if (std::isfinite(xs[j]) && std::isfinite(xs[j + 1])) {
            points.emplace_back(xs[j], ys(j + 1));
            points.emplace_back(xs[j + 1], ys(j + 1));
        }
    }
    if (std::isfinite(xs[n - 1])) points.emplace_back(0, ys(n - 1));
    points.emplace_back(0, h);
    return points;
}

namespace {

void drawHistogramPass(QPainter& painter, const std::vector<QPointF>& points, bool dimmed, const PlotTheme& theme) {
    const QColor fill = theme.isDark ? withOpacity(Qt::white, dimmed ? 0.3 : 0.6)
                                     : withOpacity(QColor(7, 0, 109), dimmed ? 0.05 : 0.1);
    const QColor stroke = theme.isDark ? (dimmed ? withOpacity(Qt::white, 0.3) : QColor(Qt::white))
                                       : withOpacity(Qt::black, dimmed ? 0.2 : 0.4);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawPolygon(points.data(), static_cast<int>(points.size()));
    QPen pen(stroke, 0);  // hairline
    // A cosmetic pen ignores the transform, so a strongly zoomed histogram keeps a thin line.
    pen.setCosmetic(true);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // An open line, unlike the filled polygon, so the base along the bar gets no stroke.
    painter.drawPolyline(points.data(), static_cast<int>(points.size()));
}

}  // namespace

// Paints the same outline twice: dimmed over the full area, then stronger inside a clip between
// the limits, which highlights the selected range.
void drawHistogram(QPainter& painter, QSizeF size, const CBarData& data, const PlotTheme& theme) {
    const double w = size.width(), h = size.height();
    const std::vector<QPointF> points = histogramOutline(data.zHistogram(), w, h);
    painter.save();
    painter.setClipRect(QRectF(0, 0, w, h), Qt::IntersectClip);
    // Maps y to zoom * y - offset * h. With zoom 2, offset 0.5 and h = 100, y = 25 goes to 0 and y
    // = 75 to 100, so the middle half fills the area.
    const QTransform zoom(1, 0, 0, data.histogramZoom, 0, -data.histogramOffset * h);
    painter.save();
    painter.setTransform(zoom, true);
    drawHistogramPass(painter, points, true, theme);
    painter.restore();
    const auto [lo, hi] = data.limitHandleRenderPositions();
    // Set before the zoom is applied, because the limit positions already describe places on
    // screen; under the transform they would be zoomed a second time.
    painter.setClipRect(QRectF(QPointF(0, (1 - hi) * h), QPointF(w, (1 - lo) * h)), Qt::IntersectClip);
    painter.setTransform(zoom, true);
    drawHistogramPass(painter, points, false, theme);
    painter.restore();
}

// Expects the stops in ascending order, as the first and last colour the strip's rounded ends. An
// empty list draws nothing.
void paintColorGradient(QPainter& painter, QSizeF size, const std::vector<ColorStop>& stops, bool highlighted) {
    if (stops.empty()) return;
    const double w = size.width(), h = size.height();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(0, h / 2 - 3.5);
    QPainterPath strip;
    strip.addRoundedRect(QRectF(0, 0, w, 7), 3.5, 3.5);
    if (highlighted) {
        // A soft shadow of elevation 2: a few widening, fading outlines below the strip.
        painter.setPen(Qt::NoPen);
        for (int i = 3; i >= 1; --i) {
            QPainterPath shadow;
            // For i = 3 this covers y from 0.5 to 10.5, for i = 1 from 1.5 to 9.5. All have the
            // same opacity, and their overlap makes the shadow darker towards the strip. They are
            // drawn before the strip's clip is set, which would hide them.
            shadow.addRoundedRect(QRectF(-i * 0.5, 1 - i * 0.5 + 1, w + i, 7 + i), 3.5 + i * 0.5, 3.5 + i * 0.5);
            painter.setBrush(withOpacity(Qt::black, 0.12));
            painter.drawPath(shadow);
        }
    }
    painter.setClipPath(strip);
    painter.fillRect(QRectF(0, 0, 3.5, 7), colorOf(stops.front().color));
    painter.translate(3.5, 0);
    // Offsets run over the width without the two 3.5-pixel ends, so positions 0 and 1 meet the
    // solid caps.
    QLinearGradient gradient(QPointF(0, 0), QPointF(w - 7, 7));
    for (const ColorStop& stop : stops) gradient.setColorAt(std::clamp(stop.position, 0.0, 1.0), colorOf(stop.color));
    painter.fillRect(QRectF(0, 0, w - 7, 7), gradient);
    painter.translate(w - 7, 0);
    painter.fillRect(QRectF(0, 0, 3.5, 7), colorOf(stops.back().color));
    painter.restore();
}

// Each row moves the origin down by 20 and the final restore undoes the sum. A selected row that
// matches none, such as -1, leaves them all flat.
void paintCmapMenu(QPainter& painter, QSizeF size, int selectedRow) {
    painter.save();
    for (int i = 0; i < static_cast<int>(colorMaps().size()); ++i) {
        paintColorGradient(painter, {size.width(), 20}, colorMaps()[static_cast<std::size_t>(i)], i == selectedRow);
        painter.translate(0, 20);
    }
    painter.restore();
}

}  // namespace vardelo::plot
