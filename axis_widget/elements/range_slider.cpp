/*
 * Draws a track with two thumbs and turns mouse positions into whole stops. A press picks the
 * nearer thumb and keeps it in active_ until release, and press and move both go through dragTo,
 * which stores the pair, repaints and calls back. The constructor, dragTo and setValues all hold
 * to 0 <= first <= second <= maximum_, which the painting relies on.
 */
#include "axis_widget/elements/range_slider.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace vardelo::axis {

namespace {
constexpr double kThumbRadius = 6;
constexpr double kOverlayRadius = 10;
}  // namespace

// A maximum below 1 is raised to 1, because xOf divides by it.
RangeSlider::RangeSlider(int maximum, std::pair<int, int> values, QWidget* parent)
    : QWidget(parent), maximum_(std::max(1, maximum)), values_(values) {
    values_.first = std::clamp(values_.first, 0, maximum_);
    values_.second = std::clamp(values_.second, values_.first, maximum_);
    setMinimumHeight(28);
}

double RangeSlider::xOf(int stop) const {
    const double left = kOverlayRadius;
    const double span = std::max(1.0, width() - 2 * kOverlayRadius);
    return left + span * stop / maximum_;
}

int RangeSlider::stopAt(double x) const {
    const double span = std::max(1.0, width() - 2 * kOverlayRadius);
    // At width 140 and maximum_ 4 the span is 120, so x = 54 gives 44 / 120 * 4 = 1.47, stop 1;
    // positions beyond either end clamp to 0 or maximum_.
    return std::clamp(int(std::lround((x - kOverlayRadius) / span * maximum_)), 0, maximum_);
}

void RangeSlider::dragTo(int thumb, int stop) {
    auto next = values_;
    stop = std::clamp(stop, 0, maximum_);
    // The thumbs can meet but not cross: from {0, 2}, dragging thumb 0 to stop 3 gives {2, 2}.
    if (thumb == 0)
        next.first = std::min(stop, next.second);
    else
        next.second = std::max(stop, next.first);
    if (next == values_) return;
    values_ = next;
    update();
    if (onChanged_) onChanged_(values_);
}

void RangeSlider::setValues(std::pair<int, int> values) {
    values.first = std::clamp(values.first, 0, maximum_);
    values.second = std::clamp(values.second, values.first, maximum_);
    if (values == values_) return;
    values_ = values;
    update();
}

void RangeSlider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double y = height() / 2.0;
    const QColor active(0x67, 0x50, 0xA4);
    p.fillRect(QRectF(xOf(0), y - 0.5, xOf(maximum_) - xOf(0), 1), QColor(0xE0, 0xE0, 0xE0));
    p.fillRect(QRectF(xOf(values_.first), y - 0.5, xOf(values_.second) - xOf(values_.first), 1), active);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 2; ++i) {
        const double x = xOf(i == 0 ? values_.first : values_.second);
        if (active_ == i) {
            p.setBrush(QColor(active.red(), active.green(), active.blue(), 40));
            p.drawEllipse(QPointF(x, y), kOverlayRadius, kOverlayRadius);
        }
        p.setBrush(active);
        p.drawEllipse(QPointF(x, y), kThumbRadius, kThumbRadius);
    }
}

void RangeSlider::mousePressEvent(QMouseEvent* event) {
    const double x = event->position().x();
    active_ = std::abs(x - xOf(values_.first)) <= std::abs(x - xOf(values_.second)) ? 0 : 1;
    // Two thumbs on one stop: the one on the side of the press moves.
    if (values_.first == values_.second) active_ = x < xOf(values_.first) ? 0 : 1;
    dragTo(active_, stopAt(x));
    // Needed even when dragTo changed nothing, since the ring around the active thumb has to
    // appear.
    update();
}

void RangeSlider::mouseMoveEvent(QMouseEvent* event) {
    if (active_ >= 0) dragTo(active_, stopAt(event->position().x()));
}

void RangeSlider::mouseReleaseEvent(QMouseEvent*) {
    active_ = -1;
    update();
}

}  // namespace vardelo::axis
