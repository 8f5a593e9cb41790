/*
 * Edits one shared view transform in place: a scale and a translation per axis, where a larger
 * scale shows more of the data. A gesture first stores its start through press or scaleStart; move
 * and scaleUpdate then build on that, while wheel stores and applies in one step. Zooms meet in
 * updateZoom, which holds one point still. After an edit onChange gives the axes new limits from
 * the transform; resetView goes the other way, from the axes to the transform.
 */
#include "plot_lib/gestures/zoom_pan_controller.h"

#include <cmath>

#include "plot_lib/utility/number_text.h"

namespace vardelo::plot {

namespace {

// Opposite distances give reciprocal factors, so the scale stays positive. With length 400, d =
// 100 doubles the scale and d = -100 halves it.
double grow(double scale, double d, double length) {
    return d >= 0 ? scale * (1 + 4 * d / length) : scale / (1 + 4 * std::fabs(d) / length);
}

double signedRoot(double d) { return d < 0 ? -std::sqrt(-d) : std::sqrt(d); }

}  // namespace

ZoomPanController::ZoomPanController(ViewTransform& transform, AxisData* xAxis, AxisData* yAxis,
                                     CursorValue& cursor, std::function<void()> onViewChanged)
    : transform_(transform),
      xAxis_(xAxis),
      yAxis_(yAxis),
      cursor_(cursor),
      onViewChanged_(std::move(onViewChanged)) {}

ZoomPanController ZoomPanController::forAxis(ViewTransform& transform, AxisData* axis, CursorValue& cursor,
                                             std::function<void()> onViewChanged) {
    const bool isX = axis && axis->isX();
    ZoomPanController controller(transform, isX ? axis : nullptr, isX ? nullptr : axis, cursor,
                                 std::move(onViewChanged));
    controller.axisArea_ = true;
    return controller;
}

// Solves the translation so that f * scale + translation stays what it was in startTransform, f
// being p's share of the area, counted from the left for x and from the bottom for y. From scale 1
// and translation 0, sx = 0.8 at mid-width gives 0.1, and 0.5 * 0.8 + 0.1 is 0.5 again.
// startTransform must be set beforehand.
void ZoomPanController::updateZoom(QPointF p, double sx, double sy) {
    const double s0 = startTransform[0], s5 = startTransform[5];
    const double s12 = startTransform[12], s13 = startTransform[13];
    transform_[0] = sx;
    transform_[5] = sy;
    transform_[10] = 0;
    transform_[15] = 1;
    transform_[14] = 0;
    transform_[13] = s13 + ((h() - p.y()) / h()) * (s5 - sy);
    transform_[12] = s12 + (p.x() / w()) * (s0 - sx);
}

// The limits come first, so the callback already finds the axes up to date.
void ZoomPanController::onChange() {
    if (xAxis_) xAxis_->updateLimits(transform_);
    if (yAxis_) yAxis_->updateLimits(transform_);
    if (onViewChanged_) onViewChanged_();
}

void ZoomPanController::wheel(QPointF pos, double verticalDelta) {
    // updateZoom reads startTransform, so a wheel step is a gesture of its own.
    startTransform = transform_;
    double sx = transform_[0], sy = transform_[5];
    if (!axisArea_) {
        const double factor = verticalDelta > 0 ? 1 / 0.8 : 0.8;
        sx *= factor;
        sy *= factor;
    } else {
        // Over an axis a step without vertical part zooms out.
        const double factor = verticalDelta >= 0 ? 1 / 0.8 : 0.8;
        if (actsOnX()) sx *= factor;
        if (actsOnY()) sy *= factor;
    }
    updateZoom(pos, sx, sy);
    onChange();
}

void ZoomPanController::hover(QPointF pos) {
    CursorPosition value;
    if (xAxis_) value.x = xAxis_->getCurrentVal(transform_, pos.x() / w());
    if (yAxis_) value.y = yAxis_->getCurrentVal(transform_, pos.y() / h());
    lastValue = value;
    cursor_.set(value);
}

void ZoomPanController::press(QPointF pos, int buttons) {
    startTransform = transform_;
    if (buttons == 2) {
        rightDragActive = true;
        startPoint = pos;
    }
}

void ZoomPanController::move(QPointF pos) {
    if (!rightDragActive) return;
    // The whole distance since press, applied to the starting scales: going back to the start
    // point restores the view.
    const QPointF d = startPoint - pos;
    double sx = startTransform[0], sy = startTransform[5];
    if (actsOnX()) sx = grow(sx, d.x(), w());
    if (actsOnY()) sy = grow(sy, d.y(), h());
    updateZoom(startPoint, sx, sy);
    onChange();
}

void ZoomPanController::release() { rightDragActive = false; }

void ZoomPanController::scaleStart(QPointF focal) {
    startPoint = focal;
    startTranslation = {transform_[12], transform_[13], transform_[14]};
    startTransform = transform_;
}

void ZoomPanController::scaleUpdate(QPointF focal, int pointerCount, double scale, double horizontalScale,
                                    double verticalScale) {
    // Both gestures use startPoint and startTransform, so the drag zoom takes precedence.
    if (rightDragActive) return;
    if (pointerCount == 1) {
        const QPointF d = focal - startPoint;
        // Multiplied by the scale, the shift keeps pace with the pointer: at scale 0.5, a quarter
        // of the width moves the translation by 0.125.
        const double sx = transform_[0], sy = transform_[5];
        transform_[12] = startTranslation[0] + (actsOnX() ? -(d.x() / w()) * sx : 0);
        transform_[13] = startTranslation[1] + (actsOnY() ? (d.y() / h()) * sy : 0);
        transform_[14] = startTranslation[2];
        onChange();
    } else if (pointerCount == 2 && scale != 1) {
        const double hs = horizontalScale > 0 && std::isfinite(horizontalScale) ? horizontalScale : 1;
        const double vs = verticalScale > 0 && std::isfinite(verticalScale) ? verticalScale : 1;
        double sx = startTransform[0], sy = startTransform[5];
        // Divided twice, so a horizontal factor of 2 shrinks the scale to a quarter.
        if (actsOnX()) sx = sx / hs / hs;
        if (actsOnY()) sy = sy / vs / vs;
        updateZoom(startPoint, sx, sy);
        onChange();
    } else if (pointerCount == 2) {
        const QPointF d = focal - startPoint;
        panZoomUpdate(startPoint, QPointF(signedRoot(d.x()), signedRoot(d.y())));
    }
}

// The scales compound, yet the translation is still solved from startTransform, so p stays fixed
// over the whole gesture.
void ZoomPanController::panZoomUpdate(QPointF p, QPointF offset) {
    // From the current scales, so successive updates of one gesture multiply.
    double sx = transform_[0], sy = transform_[5];
    if (actsOnX()) sx = grow(sx, offset.x(), w());
    if (actsOnY()) sy = grow(sy, offset.y(), h());
    updateZoom(p, sx, sy);
    onChange();
}

void ZoomPanController::resetView() {
    if (xAxis_) xAxis_->resetZoom();
    if (yAxis_) yAxis_->resetZoom();
    if (xAxis_) xAxis_->updateImageTransform(transform_);
    if (yAxis_) yAxis_->updateImageTransform(transform_);
    if (onViewChanged_) onViewChanged_();
}

QStringList ZoomPanController::menuItems() const {
    if (!axisArea_) return {"Reset View", "Copy x-Coordinate", "Copy y-Coordinate"};
    return {"Reset Axis", actsOnX() ? "Copy x-Coordinate" : "Copy y-Coordinate"};
}

QString ZoomPanController::coordinateText(bool x) const { return shortestDecimal(x ? lastValue.x : lastValue.y); }

}  // namespace vardelo::plot
