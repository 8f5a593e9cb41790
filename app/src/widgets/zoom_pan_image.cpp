/*
 * Shows an image fitted to its area, with the zoom and pan kept as a factor on the fitted size and
 * a pixel offset of the centre. The wheel changes the factor, and the offset too when zooming
 * about an anchor; dragging changes only the offset. Painting derives the rectangle from both each
 * time, so a resize refits the picture.
 */
#include "widgets/zoom_pan_image.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace vardelo {

ZoomPanImage::ZoomPanImage(Options options, QWidget* parent)
    : QWidget(parent), options_(options) {}

ZoomPanImage::ZoomPanImage(QImage image, Options options, QWidget* parent)
    : QWidget(parent), options_(options), image_(std::move(image)) {}

void ZoomPanImage::setImage(const QImage& image) {
    image_ = image;
    update();
}

QRectF ZoomPanImage::pictureRect(const QSizeF& area) const {
    if (image_.isNull() || area.isEmpty()) return {};
    const QSizeF fitted = QSizeF(image_.size()).scaled(area, Qt::KeepAspectRatio) * scale_;
    const QPointF centre = QPointF(area.width() / 2, area.height() / 2) + offset_;
    return {centre - QPointF(fitted.width() / 2, fitted.height() / 2), fitted};
}

void ZoomPanImage::setScale(double scale, std::optional<QPointF> anchor) {
    const double next = std::clamp(scale, kMinScale, options_.maxScale);
    // At a limit the clamped value equals the current one, so further wheel turns do not shift the
    // offset.
    if (next == scale_) return;
    if (anchor) {
        const QPointF centre = QPointF(width() / 2.0, height() / 2.0) + offset_;
        // A point's distance from the centre grows by next / scale_, and the centre moves back by
        // the difference. With the anchor 100 right of the centre and a zoom from 1 to 1.2, the
        // centre moves by 100 * (1 - 1.2) = -20, so the point, now 120 from it, stays put.
        offset_ += (*anchor - centre) * (1 - next / scale_);
    }
    scale_ = next;
    update();
}

void ZoomPanImage::paintInto(QPainter& painter, const QRect& area) const {
    if (image_.isNull()) return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(pictureRect(area.size()).translated(area.topLeft()), image_);
}

void ZoomPanImage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintInto(painter, rect());
}

void ZoomPanImage::wheelEvent(QWheelEvent* event) {
    // A wheel notch is 120 units; finer devices send parts of it, which become fractional powers
    // of the step.
    const double steps = event->angleDelta().y() / 120.0;
    if (steps != 0)
        setScale(scale_ * std::pow(options_.wheelStep, steps),
                 options_.zoomAtPointer ? std::optional(event->position()) : std::nullopt);
    event->accept();
}

void ZoomPanImage::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return event->ignore();
    pressAt_ = lastAt_ = event->position();
    dragged_ = false;
    event->accept();
}

void ZoomPanImage::mouseMoveEvent(QMouseEvent* event) {
    if (!pressAt_ || !(event->buttons() & Qt::LeftButton)) return event->ignore();
    if ((event->position() - *pressAt_).manhattanLength() > options_.dragThreshold) dragged_ = true;
    if (dragged_) {
        offset_ += event->position() - lastAt_;
        update();
    }
    // Followed below the threshold too, so the picture does not jump by that distance when the
    // drag begins.
    lastAt_ = event->position();
    event->accept();
}

void ZoomPanImage::mouseReleaseEvent(QMouseEvent* event) {
    // Read before the reset below clears dragged_.
    const bool endsDrag = event->button() == Qt::LeftButton && dragged_;
    if (event->button() == Qt::LeftButton) {
        pressAt_.reset();
        dragged_ = false;
    }
    if (endsDrag)
        event->accept();
    else
        event->ignore();
}

}  // namespace vardelo
