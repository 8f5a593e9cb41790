/*
 * Lays out and paints the axis strips beside a plot: tick marks with labels, the title, the offset
 * text, a log switch and a zoom area. A strip first plans for a length, which generates its ticks
 * and stores them with the plan and that length; resizing and rendering plan again only when the
 * stored length differs from the widget's. Rendering then paints the stored ticks and places the
 * title band over the same strip. The axis, transform and cursor are held as plain pointers, so
 * they must be set and outlive the widget.
 */
#include "plot_lib/plots/axis/axis_strips.h"

#include <algorithm>
#include <cmath>

#include <QPainter>

#include "plot_lib/utility/latex_text.h"

namespace vardelo::plot {

MathText axisTitle(const AxisData& axis, const PlotTheme& theme, double maxWidth) {
    if (!std::isfinite(maxWidth)) return latexText(axisTitleText(axis.label(), axis.shownUnit()), theme, 17);
    // The label is cut where the title is too long; " (prefix unit)" stays whole.
    MathText title = latexText(axis.label(), theme, 17);
    // The unit part is cut out of the full title by skipping the label's length, so it carries the
    // same separator and brackets as an uncut title. A maxWidth below 0, as from a strip narrower
    // than 20 px, counts as 0.
    const QString unit = axis.shownUnit();
    if (unit.isEmpty()) {
        title.elide(std::max(0.0, maxWidth));
    } else {
        const QString full = axisTitleText(axis.label(), unit);
        title.elideKeeping(std::max(0.0, maxWidth), latexText(full.mid(axis.label().size()), theme, 17));
    }
    return title;
}

MathText axisOffsetText(const AxisData& axis, const PlotTheme& theme) {
    return latexText(axis.offsetLabel(), theme, 15);
}

void xAxisLabelPlotter(QPainter& painter, const AxisData& axis, const PlotTheme& theme, QSizeF band,
                       double rightReserve) {
    // Leaves 10 px free on each side of the centred title.
    const MathText title = axisTitle(axis, theme, band.width() - 20);
    painter.save();
    painter.translate((band.width() - title.size().width()) / 2, band.height() - title.size().height());
    title.paint(painter);
    painter.restore();
    if (axis.offsetLabel().isEmpty()) return;
    const MathText offset = axisOffsetText(axis, theme);
    painter.save();
    painter.translate(band.width() - 10 - rightReserve - offset.size().width(), band.height() - offset.size().height());
    offset.paint(painter);
    painter.restore();
}

// Must match how yAxisLabelplotter places the offset text: that starts at topReserve plus the
// text's width and runs upwards, so it ends at topReserve.
QRectF yAxisOffsetRect(const AxisData& axis, const PlotTheme& theme, double topReserve) {
    if (axis.offsetLabel().isEmpty()) return {};
    const QSizeF s = axisOffsetText(axis, theme).size();
    // Turned to read upwards: its height runs across the band, its width down from the top.
    return QRectF(0, topReserve, s.height(), s.width());
}

void yAxisLabelplotter(QPainter& painter, const AxisData& axis, const PlotTheme& theme, double height,
                       double ticksWidth, double width, double topReserve) {
    const double H = std::isfinite(height) ? height : 0;
    // The upper bound is raised to at least 0 because std::clamp needs its bounds in order. An
    // infinite or NaN ticksWidth reserves nothing.
    const double margin = std::isfinite(ticksWidth) ? std::clamp(ticksWidth, 0.0, std::max(width, 0.0)) : 0;
    painter.save();
    painter.setClipRect(QRectF(0, 0, width, H));
    const MathText title = axisTitle(axis, theme, H - 20);
    const QSizeF t = title.size();
    // Turned by three quarters: the text's width runs up the band, its height across it.
    const double right = width - margin;
    painter.save();
    // After the turn, text runs upwards from this origin and its height extends to the right. With
    // H = 300 and a title 100 long, it starts at y = 200 and ends at y = 100, which centres it.
    painter.translate(right - t.height(), (H + t.width()) / 2);
    painter.rotate(270);
    title.paint(painter);
    painter.restore();
    if (!axis.offsetLabel().isEmpty()) {
        const MathText offset = axisOffsetText(axis, theme);
        painter.save();
        painter.translate(0, topReserve + offset.size().width());
        painter.rotate(270);
        offset.paint(painter);
        painter.restore();
    }
    painter.restore();
}

xAxis::xAxis(AxisStripConfig config, QWidget* parent) : QWidget(parent), config_(std::move(config)) {
    // Transform and cursor are dereferenced here, so neither may be null when the strip is built.
    zoomArea_ = ZoomPanArea::AxisZoomPanArea(*config_.transform, config_.axis, *config_.cursor,
                                             config_.onViewChanged, this);
    logButton_ = new LogToggleButton(config_.isLog, config_.onLogToggle, config_.theme, this);
}

// With a label band of 80 the strip asks for 105; with a band of 14 the sum is 39 and the minimum
// of 40 applies.
double xAxis::planFor(double width) {
    ticks_ = config_.axis->generateTicks(width);
    plan_ = planXTickLabels(ticks_, config_.theme, width);
    plannedWidth_ = width;
    return std::max(40.0, plan_.axisHeight + 5 + 20);
}

// rebuild calls this with a null event, so the event must not be read here. The zoom area covers
// the top 20 px and the log switch sits in the bottom right corner, 2 px from the right edge.
void xAxis::resizeEvent(QResizeEvent*) {
    if (plannedWidth_ != width()) planFor(width());
    zoomArea_->setGeometry(0, 0, width(), 20);
    const QSize b = logButton_->sizeHint();
    logButton_->setGeometry(width() - 2 - b.width(), height() - b.height(), b.width(), b.height());
}

// The switch cannot change its flag, so it is replaced. deleteLater keeps the old one alive until
// the event loop runs again, which lets a rebuild start from that button's own click. Pointers
// taken from logButton() earlier must not be kept past this call.
void xAxis::rebuild(bool isLog) {
    config_.isLog = isLog;
    logButton_->hide();
    logButton_->deleteLater();
    logButton_ = new LogToggleButton(config_.isLog, config_.onLogToggle, config_.theme, this);
    // A child added to a parent that is already visible stays hidden until it is shown.
    logButton_->show();
    // Plans even at an unchanged width, because the view or the scale may have changed the ticks.
    // The resize call then gives the new button its place.
    planFor(width());
    resizeEvent(nullptr);
    update();
}

void xAxis::render(QPainter& painter) {
    // Rendering can come before any resize event; plannedWidth_ starts at -1, so the first call
    // still gets ticks.
    if (plannedWidth_ != width()) planFor(width());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    paintXAxisTicks(painter, ticks_, plan_, width(), config_.theme);
    // The offset text stands left of the log switch, which shares the bottom right corner.
    xAxisLabelPlotter(painter, *config_.axis, config_.theme, size(), logButton_->sizeHint().width() + 2);
}

void xAxis::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    render(painter);
}

yAxis::yAxis(AxisStripConfig config, QWidget* parent) : QWidget(parent), config_(std::move(config)) {
    zoomArea_ = ZoomPanArea::AxisZoomPanArea(*config_.transform, config_.axis, *config_.cursor,
                                             config_.onViewChanged, this);
    logButton_ = new LogToggleButton(config_.isLog, config_.onLogToggle, config_.theme, this);
}

double yAxis::planFor(double height) {
    ticks_ = config_.axis->generateTicks(height);
    plan_ = planYAxis(ticks_, config_.theme);
    plannedHeight_ = height;
    return plan_.width;
}

void yAxis::resizeEvent(QResizeEvent*) {
    if (plannedHeight_ != height()) planFor(height());
    const int zoomWidth = std::min(40, width());
    // The zoom area lies along the right edge, next to the plot, and takes the whole strip if that
    // is narrower than 40 px.
    zoomArea_->setGeometry(width() - zoomWidth, 0, zoomWidth, height());
    const QSize b = logButton_->sizeHint();
    logButton_->setGeometry(2, 2, b.width(), b.height());
}

// Same steps as xAxis::rebuild: replace the switch, plan without comparing heights, then place the
// new button and repaint.
void yAxis::rebuild(bool isLog) {
    config_.isLog = isLog;
    logButton_->hide();
    logButton_->deleteLater();
    logButton_ = new LogToggleButton(config_.isLog, config_.onLogToggle, config_.theme, this);
    logButton_->show();
    planFor(height());
    resizeEvent(nullptr);
    update();
}

void yAxis::render(QPainter& painter) {
    if (plannedHeight_ != height()) planFor(height());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    paintYAxisTicks(painter, ticks_, width(), height(), config_.theme);
    // The ticks are placed from the widget's width but the title from the planned one, so the two
    // line up when the strip is as wide as planFor returned.
    yAxisLabelplotter(painter, *config_.axis, config_.theme, height(), plan_.ticksWidth, plan_.width, topReserve());
}

// The button's 2 px top margin, its height and a 4 px gap: with a height of 20 the offset text
// starts at 26.
double yAxis::topReserve() const { return 2 + logButton_->sizeHint().height() + 4; }

QRectF yAxis::offsetTextRect() const { return yAxisOffsetRect(*config_.axis, config_.theme, topReserve()); }

void yAxis::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    render(painter);
}

}  // namespace vardelo::plot
