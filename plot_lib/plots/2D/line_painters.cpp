/*
 * Draws line plots and histograms with a QPainter, from the limits the axes hold at the moment of
 * painting. PlotContentView::render sets the order: grid and frame first, which also narrows the
 * clip, then lines or bars inside it, then, with that clip lifted, the legend. Data goes to pixels
 * through Mapping, and no line or bar is drawn when the limits cannot be mapped. Lines, bars and
 * legend swatches ask seriesColor with the same index and count, which keeps their colors in step.
 */
#include "plot_lib/plots/2D/line_painters.h"
#include "plot_lib/utility/label_text.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

#include <QPainter>
#include <QPainterPath>

#include "plot_lib/utility/latex_text.h"
#include "netcdf4_agent/utility/span_fraction.h"

namespace vardelo::plot {

namespace {

// Data to pixels; the fraction first, so that no product overflows before its division.
struct Mapping {
    double xmin, xmax, ymin, ymax, w, h;
    // Equal limits would lead to a division by zero. Limits in falling order are allowed.
    bool valid() const {
        return std::isfinite(xmin) && std::isfinite(xmax) && std::isfinite(ymin) && std::isfinite(ymax) &&
               xmin != xmax && ymin != ymax;
    }
    double X(double x) const { return netcdf4_agent::spanFraction(x, xmin, xmax) * w; }
    // The limits are swapped because pixels count down from the top: with limits 0 to 10 and h =
    // 200, y = 10 gives 0 and y = 2.5 gives 150.
    double Y(double y) const { return netcdf4_agent::spanFraction(y, ymax, ymin) * h; }
};

Mapping mapping(QSizeF size, const AxisData& x, const AxisData& y) {
    return {x.min(), x.max(), y.min(), y.max(), size.width(), size.height()};
}

// Flat caps end a line exactly at its end point; Qt's default square cap would add half the pen
// width.
QPen pen(const QColor& color, double width) {
    QPen p(color, width);
    p.setCapStyle(Qt::FlatCap);
    return p;
}

}  // namespace

// Past the palette, red rises with the index and blue falls: index 7 of 10 gives red 178 and blue
// 77. A count below 1 is taken as 1 to avoid dividing by zero, and the clamp keeps an index
// outside the count within the color range.
QColor seriesColor(int index, int count) {
    if (index >= 0 && index < static_cast<int>(lineColors.size())) {
        // fromRgba keeps the alpha of the palette entry, which QColor's plain QRgb constructor
        // would ignore.
        return QColor::fromRgba(lineColors[static_cast<std::size_t>(index)]);
    }
    const int n = std::max(count, 1);
    const int r = std::clamp(static_cast<int>(static_cast<double>(index) / n * 255.0), 0, 255);
    return QColor(r, 0, 255 - r);
}

void paintPlotBackground(QPainter& painter, QSizeF size, AxisData& xAxis, AxisData& yAxis, const PlotTheme& theme) {
    const double W = size.width(), H = size.height();
    QColor grid = theme.textColor();
    grid.setAlphaF(0.05f);
    painter.setPen(pen(grid, 1.0));
    for (const auto& [p, label] : xAxis.generateTicks(W)) painter.drawLine(QPointF(p, 0), QPointF(p, H));
    for (const auto& [p, label] : yAxis.generateTicks(H)) painter.drawLine(QPointF(0, p), QPointF(W, p));
    painter.setPen(pen(theme.textColor(), 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(0, 0, W, H));
    // The 1.5 pen straddles the edge, so 0.75 of it lies inside, and the clip keeps later drawing
    // off that part. The clip stays set on the painter, so the caller has to wrap this call in
    // save and restore.
    painter.setClipRect(QRectF(0.75, 0.75, W - 1.5, H - 1.5));
}

// Draws the series one after another, each as line, dots and then error bars, so a later series
// covers an earlier one.
void paintLines(QPainter& painter, QSizeF size, const std::vector<LinePlotItem>& lines, const AxisData& xAxis,
                const AxisData& yAxis) {
    const Mapping m = mapping(size, xAxis, yAxis);
    if (!m.valid()) return;
    const int n = static_cast<int>(lines.size());
    for (int i = 0; i < n; ++i) {
        const LinePlotItem& item = lines[static_cast<std::size_t>(i)];
        const QColor color = seriesColor(i, n);
        // Surplus values in the longer list are ignored.
        const std::size_t count = std::min(item.x.size(), item.y.size());
        const auto& x = item.x;
        const auto& y = item.y;
        // One polyline per unbroken stretch, dots from one pre-drawn image and the error bars
        // in two batches: thousands of points stay within a frame.
        std::vector<QPointF> stretch;
        stretch.reserve(count);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(pen(color, 1.0));
        // A lone point between gaps makes no line and shows as a dot. For y = 1, 2, NaN, 4 one
        // polyline joins the first two points and the last one stays alone.
        auto flush = [&] {
            if (stretch.size() >= 2) painter.drawPolyline(stretch.data(), static_cast<int>(stretch.size()));
            stretch.clear();
        };
        for (std::size_t j = 0; j < count; ++j) {
            if (std::isnan(x[j]) || std::isnan(y[j])) {
                flush();
                continue;
            }
            stretch.emplace_back(m.X(x[j]), m.Y(y[j]));
        }
        flush();

        const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
        // Sized in device pixels but drawn in logical ones: at a ratio of 2 the image has 16 x 16
        // pixels and still covers 8 x 8.
        QImage dot(QSize(8, 8) * dpr, QImage::Format_ARGB32_Premultiplied);
        dot.setDevicePixelRatio(dpr);
        // A new QImage holds undefined pixels until it is filled.
        dot.fill(Qt::transparent);
        {
            // The block ends this painter before the image is used as a source.
            QPainter dp(&dot);
            dp.setRenderHint(QPainter::Antialiasing);
            dp.setPen(Qt::NoPen);
            dp.setBrush(color);
            // Radius 3 around (4, 4) leaves a pixel free on each side for the smoothed edge.
            // Subtracting 4 when the image is drawn puts its center on the data point.
            dp.drawEllipse(QPointF(4, 4), 3.0, 3.0);
        }
        for (std::size_t k = 0; k < count; ++k) {
            if (std::isnan(x[k]) || std::isnan(y[k])) continue;
            const QPointF c(m.X(x[k]), m.Y(y[k]));
            // An infinite value passes the NaN test above; without a finite position it gets no
            // dot.
            if (!std::isfinite(c.x()) || !std::isfinite(c.y())) continue;
            // Whole-pixel positions keep the image copy on the raster engine's fast path.
            painter.drawImage(QPointF(std::round(c.x() - 4), std::round(c.y() - 4)), dot);
        }
        if (!item.yErr) continue;
        QColor bar = color, topCap = color;
        // These replace the series color's own alpha: about 30 percent for the bar and its bottom
        // cap, 40 percent for the top cap.
        bar.setAlpha(77);
        topCap.setAlpha(102);
        const auto& err = *item.yErr;
        std::vector<QLineF> faint, strong;
        faint.reserve(2 * count);
        strong.reserve(count);
        // The error list may be shorter than the data; points past its end get no bar.
        for (std::size_t k = 0; k < std::min(count, err.size()); ++k) {
            if (std::isnan(x[k]) || std::isnan(y[k]) || !std::isfinite(err[k])) continue;
            const double X = m.X(x[k]);
            // For y = 5 and an error of 1 the bar runs from 4 to 6, with caps 5 pixels wide.
            const double top = m.Y(y[k] + err[k]);
            const double bottom = m.Y(y[k] - err[k]);
            faint.emplace_back(QPointF(X, top), QPointF(X, bottom));
            faint.emplace_back(QPointF(X - 2.5, bottom), QPointF(X + 2.5, bottom));
            strong.emplace_back(QPointF(X - 2.5, top), QPointF(X + 2.5, top));
        }
        // Upright and level lines look the same without smoothing, at a fraction of the cost.
        const bool smooth = painter.testRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(pen(bar, 1.0));
        painter.drawLines(faint.data(), static_cast<int>(faint.size()));
        painter.setPen(pen(topCap, 1.0));
        painter.drawLines(strong.data(), static_cast<int>(strong.size()));
        // Smoothing goes back to the caller's setting, which the next series' line needs.
        painter.setRenderHint(QPainter::Antialiasing, smooth);
    }
    painter.setBrush(Qt::NoBrush);
}

// Bar k spans edges k and k + 1: edges 0, 1, 3 with counts 4, 2 give a bar of height 4 from 0 to 1
// and one of height 2 from 1 to 3. A single edge makes no bar, and the series ends early when the
// counts run out.
void paintHistogramBars(QPainter& painter, QSizeF size, const std::vector<LinePlotItem>& series,
                        const AxisData& xAxis, const AxisData& yAxis) {
    const Mapping m = mapping(size, xAxis, yAxis);
    if (!m.valid()) return;
    const int n = static_cast<int>(series.size());
    for (int i = 0; i < n; ++i) {
        const LinePlotItem& item = series[static_cast<std::size_t>(i)];
        if (item.x.size() <= 1) continue;
        const QColor color = seriesColor(i, n);
        QColor fill = color;
        // Translucent, so that overlapping bars of several series show through each other.
        fill.setAlpha(100);
        for (std::size_t k = 0; k + 1 < item.x.size(); ++k) {
            if (k >= item.y.size()) break;
            const double x0 = item.x[k], x1 = item.x[k + 1], yk = item.y[k];
            if (!std::isfinite(x0) || !std::isfinite(yk) || !std::isfinite(x1)) continue;
            // With rising limits a positive count lies above the base line, which makes the raw
            // height negative; normalized puts the corners in order.
            const QRectF rect = QRectF(QPointF(m.X(x0), m.Y(0)), QPointF(m.X(x1), m.Y(yk))).normalized();
            painter.fillRect(rect, fill);
            // On a narrow bar the outline would cover much of the fill.
            if (rect.width() > 5) {
                painter.setPen(pen(color, 1.0));
                painter.setBrush(Qt::NoBrush);
                painter.drawRect(rect);
            }
        }
    }
}

QString readLabel(const LinePlotItem& item) {
    QString text = QStringLiteral(" ") + fileLabelText(item.label);
    if (item.subSampleStep > 1) text += QStringLiteral(" (subsamples: %1)").arg(item.subSampleStep);
    // Infinities count as numbers here, while an empty list counts as having none and gets the
    // note too.
    const bool anyNumber = std::any_of(item.y.begin(), item.y.end(), [](double v) { return !std::isnan(v); });
    if (!anyNumber) text += QStringLiteral(" (only NaN values)");
    return text;
}

// Draws from the painter's origin, so the caller translates first. The error bar is centered on
// the dot at (18, 8.5) and reaches 5 pixels up and down.
void paintLegendSwatch(QPainter& painter, const QColor& color, bool hasErrors) {
    painter.save();
    painter.setPen(pen(color, 1.5));
    painter.drawLine(QPointF(8, 8.5), QPointF(28, 8.5));
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(QPointF(18, 8.5), 2.0, 2.0);
    if (hasErrors) {
        QColor faint = color;
        faint.setAlphaF(static_cast<float>(color.alphaF() * 0.3));
        painter.setPen(pen(faint, 1.5));
        painter.drawLine(QPointF(18, 3.5), QPointF(18, 13.5));
        painter.drawLine(QPointF(15.5, 3.5), QPointF(20.5, 3.5));
        painter.drawLine(QPointF(15.5, 13.5), QPointF(20.5, 13.5));
    }
    painter.restore();
}

QString infiniteValuesNote(const AxisInfo& axis) {
    return axis.infiniteValues ? QStringLiteral("Infinite values present, not drawn") : QString();
}

// Measures the rows first, because the box behind them must be painted before they are. For an
// area 400 wide, one 60 x 14 label and no note, the rows take 96 x 16 and the box 104 x 24 with
// its left edge at 286; the swatch then starts at 290 and the text at 322. Without series there is
// no box, even if a note is given.
QRectF paintLegend(QPainter& painter, QSizeF area, const std::vector<LinePlotItem>& series, const PlotTheme& theme,
                   double top, const QString& note) {
    if (series.empty()) return {};
    constexpr double kMargin = 10, kInner = 4, kSwatchW = 32, kSwatchH = 16, kGap = 4;
    std::vector<MathText> texts;
    double rowsWidth = 0, rowsHeight = 0;
    for (const auto& item : series) {
        texts.push_back(return_formatted_text(readLabel(item), theme));
        const QSizeF s = texts.back().size();
        rowsWidth = std::max(rowsWidth, kSwatchW + s.width() + kGap);
        rowsHeight += std::max(kSwatchH, s.height());
    }
    // The note is the program's own text: no formula in it.
    const QFontMetricsF noteMetrics(theme.labelSmall.font);
    const QSizeF noteSize = note.isEmpty() ? QSizeF() : QSizeF(noteMetrics.horizontalAdvance(note), noteMetrics.height());
    rowsWidth = std::max(rowsWidth, noteSize.width() + kGap);
    rowsHeight += noteSize.height();
    const double boxW = rowsWidth + 2 * kInner, boxH = rowsHeight + 2 * kInner;
    const QRectF box(area.width() - kMargin - boxW, top, boxW, boxH);
    painter.save();
    // A legend larger than the plot area is cut at the area's edges.
    painter.setClipRect(QRectF(QPointF(0, 0), area), Qt::IntersectClip);
    QColor background = theme.surface;
    background.setAlphaF(0.8f);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(pen(theme.textColor(), 1.0));
    painter.setBrush(background);
    painter.drawRoundedRect(box, 2, 2);
    double y = box.top() + kInner;
    const int n = static_cast<int>(series.size());
    for (int i = 0; i < n; ++i) {
        const QSizeF s = texts[static_cast<std::size_t>(i)].size();
        // Must follow the same rule as the measuring loop, or the rows would not fill the box
        // exactly.
        const double rowH = std::max(kSwatchH, s.height());
        const double right = box.right() - kInner - kGap;  // rows right-aligned
        const double textX = right - s.width();
        const double swatchX = textX - kSwatchW;
        painter.save();
        // Centers the swatch in a taller row: at a row height of 20 it moves down by 2.
        painter.translate(swatchX, y + (rowH - kSwatchH) / 2);
        paintLegendSwatch(painter, seriesColor(i, n), series[static_cast<std::size_t>(i)].yErr.has_value());
        painter.restore();
        painter.save();
        painter.translate(textX, y + (rowH - s.height()) / 2);
        texts[static_cast<std::size_t>(i)].paint(painter);
        painter.restore();
        y += rowH;
    }
    if (!note.isEmpty()) {
        painter.setFont(theme.labelSmall.font);
        painter.setPen(theme.textColor());
        painter.drawText(QRectF(box.right() - kInner - kGap - noteSize.width(), y, noteSize.width(), noteSize.height()),
                         Qt::AlignRight | Qt::AlignVCenter, note);
    }
    painter.restore();
    // This is the full box, including what the clip may have cut off.
    return box;
}

// The transform is kept as a reference, so it must outlive the view; lines, axes and theme are the
// view's own objects.
PlotContentView::PlotContentView(Kind kind, std::vector<LinePlotItem> lines, AxisData xAxis, AxisData yAxis,
                                 const ViewTransform& transform, PlotTheme theme, QWidget* parent)
    : QWidget(parent),
      kind_(kind),
      lines_(std::move(lines)),
      xAxis_(std::move(xAxis)),
      yAxis_(std::move(yAxis)),
      transform_(transform),
      theme_(std::move(theme)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Lets mouse events through to the parent, which this view would otherwise cover.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PlotContentView::render(QPainter& painter, QSizeF size) {
    painter.save();
    paintPlotBackground(painter, size, xAxis_, yAxis_, theme_);
    painter.setRenderHint(QPainter::Antialiasing, true);
    if (kind_ == Kind::lines) {
        paintLines(painter, size, lines_, xAxis_, yAxis_);
    } else {
        paintHistogramBars(painter, size, lines_, xAxis_, yAxis_);
    }
    // Ends the clip set by paintPlotBackground, so the legend is bounded by the whole area
    // instead.
    painter.restore();
    paintLegend(painter, size, lines_, theme_, legendTop_, infiniteValuesNote(yAxis_.axisInfo()));
}

void PlotContentView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    render(painter, size());
}

// The view is created without a parent, so the caller is responsible for it until it is given one.
PlotContentView* LinePlotPainter(std::vector<LinePlotItem> lines, AxisData xAxis, AxisData yAxis,
                                 const ViewTransform& transform, PlotTheme theme) {
    return new PlotContentView(PlotContentView::Kind::lines, std::move(lines), std::move(xAxis), std::move(yAxis),
                               transform, std::move(theme));
}

PlotContentView* HistogramPainter(std::vector<LinePlotItem> lines, AxisData xAxis, AxisData yAxis,
                                  const ViewTransform& transform, PlotTheme theme) {
    return new PlotContentView(PlotContentView::Kind::histogram, std::move(lines), std::move(xAxis),
                               std::move(yAxis), transform, std::move(theme));
}

}  // namespace vardelo::plot
