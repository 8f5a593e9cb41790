/*
 * Measures tick labels to size the axis strips, then paints the ticks and labels into them. The
 * planners find the widest label and derive from it the room a strip needs and, for the x axis,
 * whether labels are turned. The painters repeat the same font and width limits, so a plan and the
 * painting that follows it must use the same ticks and theme. Ticks with an empty label are minor
 * ones: they get a shorter mark and take no part in the planning.
 */
#include "plot_lib/plots/axis/tick_layout.h"

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>
#include <QPainter>

namespace vardelo::plot {

namespace {

QSizeF textSize(const QString& text, const QFont& font) {
    const QFontMetricsF metrics(font);
    return {metrics.horizontalAdvance(text), metrics.height()};
}

QColor tickColor(const PlotTheme& theme) { return theme.textColor(); }

QColor labelColor(const PlotTheme& theme) { return theme.labelSmall.color.value_or(QColor(Qt::black)); }

void drawLabel(QPainter& painter, const LaidOutLabel& label, QPointF topLeft, const PlotTheme& theme) {
    painter.setFont(theme.labelSmall.font);
    painter.setPen(labelColor(theme));
    const QFontMetricsF metrics(theme.labelSmall.font);
    // drawText takes the baseline, so the ascent is added to turn the top left corner into it.
    painter.drawText(QPointF(topLeft.x(), topLeft.y() + metrics.ascent()), label.text);
}

}  // namespace

// Takes a copy because it sorts. Positions 80, 0 and 50 give 30; two equal positions give 0.
double _minTickGap(std::vector<double> positions, double fallback) {
    if (positions.size() < 2) return fallback;
    std::sort(positions.begin(), positions.end());
    double gap = std::numeric_limits<double>::infinity();
    for (std::size_t i = 1; i < positions.size(); ++i) gap = std::min(gap, positions[i] - positions[i - 1]);
    return std::isfinite(gap) ? gap : fallback;
}

XTickPlan planXTickLabels(const TickMap& ticks, const PlotTheme& theme, double availableWidth) {
    double maxW = 0, maxH = 0;
    std::vector<double> positions;
    for (const auto& [p, label] : ticks) {
        if (label.isEmpty()) continue;
        const QSizeF s = textSize(label, theme.labelSmall.font);
        maxW = std::max(maxW, s.width());
        maxH = std::max(maxH, s.height());
        positions.push_back(p);
    }
    if (maxW == 0) return {0, 0, false};
    // A single label has no neighbour, so the whole width counts as its gap.
    const double gap = _minTickGap(positions, availableWidth);
    if (gap < maxW + 4) {
        // Height of a label box turned by 45 degrees: 60 wide and 14 high gives 74 * 0.7071, about
        // 52.3.
        const double c = (maxW + maxH) * kSin45;
        // The band stops at 80. 113.137 is 80 / kSin45, the largest sum of width and height that
        // fits, so a text height of 14 leaves about 99.1 for the width and longer labels are cut.
        if (c > 80) return {80, 113.1370849898476 - maxH, true};
        return {c, maxW, true};
    }
    // The gap is at least maxW + 4 here, so no upright label is cut.
    return {maxH, gap, false};
}

YAxisPlan planYAxis(const TickMap& ticks, const PlotTheme& theme) {
    double maxW = 0;
    for (const auto& [p, label] : ticks) {
        if (!label.isEmpty()) maxW = std::max(maxW, textSize(label, theme.labelSmall.font).width());
    }
    maxW = std::min(maxW, kMaxYLabelWidth);
    YAxisPlan plan;
    // The 10 px are the distance paintYAxisTicks keeps between labels and the right edge. Labels
    // 30 wide give 40 and the minimum strip of 70; labels at the 108 limit give 118 and 140.
    plan.ticksWidth = maxW + 10;
    plan.width = std::max(70.0, 22 + plan.ticksWidth);
    return plan;
}

LaidOutLabel _labelPainter(const QString& label, const TextStyle& style, double width) {
    const QFontMetricsF metrics(style.font);
    const double limit = std::max(8.0, std::isfinite(width) ? width : 8.0);
    QString text = label;
    if (metrics.horizontalAdvance(label) > limit) text = metrics.elidedText(label, Qt::ElideRight, limit);
    // Measures the text again after the cut, since the painters align by the width actually drawn.
    return {text, QSizeF(metrics.horizontalAdvance(text), metrics.height())};
}

void paintXAxisTicks(QPainter& painter, const TickMap& ticks, const XTickPlan& plan, double width,
                     const PlotTheme& theme) {
    QPen pen(tickColor(theme), 1.5);
    pen.setCapStyle(Qt::FlatCap);
    for (const auto& [p, label] : ticks) {
        // Set for every tick because drawLabel leaves the painter with the label colour.
        painter.setPen(pen);
        painter.drawLine(QPointF(p, 0), QPointF(p, label.isEmpty() ? 3 : 5));
        if (label.isEmpty()) continue;
        const LaidOutLabel laid = _labelPainter(label, theme.labelSmall, plan.labelWidth);
        const double tw = laid.size.width(), th = laid.size.height();
        if (plan.rotated) {
            painter.save();
            // The origin moves to the end of the tick mark; the label's right end is put there, so
            // the turned text rises towards its tick.
            painter.translate(p, 5);
            painter.rotate(-45);
            drawLabel(painter, laid, QPointF(-tw, -th / 2), theme);
            painter.restore();
        } else {
            // Centred on the tick, unless that would start left of the strip. Once p + tw passes
            // the width, the label ends at its tick instead: width 400, p = 390 and tw = 40 give x
            // = 350.
            double x = p - tw / 2;
            if (x < 0) {
                x = 0;
            } else if (p + tw > width) {
                x = p - tw;
            }
            drawLabel(painter, laid, QPointF(x, 3), theme);
        }
    }
}

void paintYAxisTicks(QPainter& painter, const TickMap& ticks, double stripWidth, double stripHeight,
                     const PlotTheme& theme) {
    QPen pen(tickColor(theme), 1.5);
    pen.setCapStyle(Qt::FlatCap);
    for (const auto& [p, label] : ticks) {
        painter.setPen(pen);
        painter.drawLine(QPointF(stripWidth - (label.isEmpty() ? 3 : 5), p), QPointF(stripWidth, p));
        if (label.isEmpty()) continue;
        const LaidOutLabel laid = _labelPainter(label, theme.labelSmall, kMaxYLabelWidth);
        const double tw = laid.size.width(), th = laid.size.height();
        // Centred on the tick but held inside the strip: near the top it starts at 0, near the
        // bottom it ends at the tick. With a height of 200, p = 195 and th = 14, top becomes 181.
        double top = p - th / 2;
        if (p - th / 2 < 0) {
            top = 0;
        } else if (p + th / 2 > stripHeight) {
            top = p - th;
        }
        drawLabel(painter, laid, QPointF(stripWidth - 10 - tw, top), theme);
    }
}

// The result must begin with the label unchanged, because axisTitle finds the unit part by the
// label's length.
QString axisTitleText(const QString& label, const QString& unit) {
    if (unit.isEmpty()) return label;
    return label + QStringLiteral(" $\\;$ (") + unit + QStringLiteral(")");
}

}  // namespace vardelo::plot
