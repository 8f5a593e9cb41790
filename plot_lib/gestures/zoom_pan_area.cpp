/*
 * Turns Qt mouse, wheel, trackpad and touch input into calls on a ZoomPanController, and opens the
 * shared context menu on a right-button tap. Input handlers pass the current widget size to the
 * controller before any position, except on release. A continuous gesture is one scaleStart
 * followed by scaleUpdate calls carrying the focal point, the pointer count and scale factors.
 * Those factors are totals since the start, not steps, so the handlers accumulate whatever Qt
 * delivers as increments.
 */
#include "plot_lib/gestures/zoom_pan_area.h"

#include <chrono>
#include <cmath>

#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QTouchEvent>
#include <QWheelEvent>

#include "plot_lib/gestures/context_menu.h"
#include "ui_common/clipboard.h"
#include "ui_common/snack_bar.h"

namespace vardelo::plot {

namespace {

// Movement within this distance still counts as a tap.
constexpr double kTapSlop = 4;

// Packs the held buttons into bits, left 1, right 2, middle 4; left and right together give 3.
// Other buttons are dropped.
int buttonMask(Qt::MouseButtons buttons) {
    int mask = 0;
    if (buttons & Qt::LeftButton) mask |= 1;
    if (buttons & Qt::RightButton) mask |= 2;
    if (buttons & Qt::MiddleButton) mask |= 4;
    return mask;
}

}  // namespace

// Content may be null. It is made transparent to the mouse so that events land on this area
// instead. Mouse tracking delivers moves with no button held, which hover needs, and
// PreventContextMenu leaves right-button events to the press and release handlers. The content
// gets its geometry later, from resizeEvent.
ZoomPanArea::ZoomPanArea(ZoomPanController controller, QWidget* content, QWidget* parent)
    : QWidget(parent), controller_(std::move(controller)), content_(content) {
    setMouseTracking(true);
    setAttribute(Qt::WA_AcceptTouchEvents);
    setContextMenuPolicy(Qt::PreventContextMenu);
    if (content_) {
        content_->setParent(this);
        content_->setAttribute(Qt::WA_TransparentForMouseEvents);
        content_->show();
    }
}

ZoomPanArea* ZoomPanArea::PlotZoomPanArea(ViewTransform& transform, QWidget* content, AxisData* xAxis,
                                          AxisData* yAxis, CursorValue& cursor,
                                          std::function<void()> onViewChanged, QWidget* parent) {
    return new ZoomPanArea(ZoomPanController(transform, xAxis, yAxis, cursor, std::move(onViewChanged)), content,
                           parent);
}

ZoomPanArea* ZoomPanArea::AxisZoomPanArea(ViewTransform& transform, AxisData* axis, CursorValue& cursor,
                                          std::function<void()> onViewChanged, QWidget* parent) {
    return new ZoomPanArea(ZoomPanController::forAxis(transform, axis, cursor, std::move(onViewChanged)), nullptr,
                           parent);
}

// Takes over the new widget and disposes of the old one; null just removes it. The early return
// matters because passing the current content again would otherwise schedule it for deletion while
// still in use. Geometry is set here, since no resize event need follow.
void ZoomPanArea::setContent(QWidget* content) {
    if (content_ == content) return;
    if (content_) {
        content_->hide();
        content_->deleteLater();
    }
    content_ = content;
    if (content_) {
        content_->setParent(this);
        content_->setAttribute(Qt::WA_TransparentForMouseEvents);
        content_->setGeometry(rect());
        content_->show();
    }
}

// Runs while this is still a live widget, so the host's guarded owner pointer still matches; the
// QWidget destructor clears it.
ZoomPanArea::~ZoomPanArea() { ContextMenuHost::instance().closeFor(this); }

void ZoomPanArea::resizeEvent(QResizeEvent*) {
    controller_.setSize(size());
    if (content_) content_->setGeometry(rect());
}

void ZoomPanArea::wheelEvent(QWheelEvent* event) {
    // Accepted here, so no enclosing scroll area sees the same step.
    event->accept();
    controller_.setSize(size());
    const QPointF pos = event->position();
    if (event->phase() == Qt::NoScrollPhase) {
        // Qt counts a step away from the user as positive; the zoom rule counts scrolling down.
        controller_.wheel(pos, -event->angleDelta().y());
        return;
    }
    // A trackpad's two-finger scroll: a two-pointer pan from where it began.
    if (event->phase() == Qt::ScrollBegin || !scrolling_) {
        scrolling_ = true;
        scrollFocal_ = pos;
        controller_.scaleStart(pos);
    }
    if (event->phase() == Qt::ScrollEnd) {
        scrolling_ = false;
        return;
    }
    // The pointer stays put during a trackpad scroll, so a virtual focal point is moved instead:
    // from (100, 50), two deltas of (0, 10) lead to (100, 70).
    scrollFocal_ += QPointF(event->pixelDelta());
    controller_.scaleUpdate(scrollFocal_, 2, 1, 1, 1);
}

void ZoomPanArea::mousePressEvent(QMouseEvent* event) {
    event->accept();
    controller_.setSize(size());
    pressPos_ = event->position();
    controller_.press(event->position(), buttonMask(event->buttons()));
    // button() is the one just pressed, buttons() all that are held, so pressing left while right
    // is down starts no pan.
    if (event->button() == Qt::LeftButton && event->buttons() == Qt::LeftButton) {
        primaryPan_ = true;
        controller_.scaleStart(event->position());
    }
}

void ZoomPanArea::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    controller_.setSize(size());
    if (event->buttons() == Qt::NoButton) {
        controller_.hover(event->position());
        return;
    }
    // A right drag takes precedence over a primary pan that may still be flagged.
    if (controller_.rightDragActive) {
        controller_.move(event->position());
        return;
    }
    if (primaryPan_) controller_.scaleUpdate(event->position(), 1, 1, 1, 1);
}

void ZoomPanArea::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    controller_.release();
    // Measured from the latest press of any button: an offset of (3, 2) is about 3.6 and a tap,
    // (3, 3) is about 4.2 and not.
    const bool tap = QLineF(pressPos_, event->position()).length() <= kTapSlop;
    if (event->button() == Qt::LeftButton) {
        primaryPan_ = false;
        if (tap) ContextMenuHost::instance().closeFor(this);
    } else if (event->button() == Qt::RightButton && tap) {
        showContextMenu(event->position().toPoint());
    }
}

// Native gestures and touch have no dedicated QWidget handler, so they are picked out here.
// Returning true for touch, with the event accepted, keeps the sequence coming and stops Qt from
// synthesizing mouse events that would drive the mouse handlers as well.
bool ZoomPanArea::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::NativeGesture: {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        controller_.setSize(size());
        const QPointF pos = gesture->position();
        switch (gesture->gestureType()) {
        case Qt::BeginNativeGesture:
            nativeScale_ = 1;
            nativeFocal_ = pos;
            controller_.scaleStart(pos);
            break;
        case Qt::ZoomNativeGesture:
            // Each event carries only an increment: two values of 0.1 give 1.1, then 1.21.
            nativeScale_ *= 1 + gesture->value();
            controller_.scaleUpdate(pos, 2, nativeScale_, nativeScale_, nativeScale_);
            break;
        case Qt::PanNativeGesture:
            nativeFocal_ += gesture->delta();
            controller_.scaleUpdate(nativeFocal_, 2, 1, 1, 1);
            break;
        default:
            break;
        }
        event->accept();
        return true;
    }
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
        handleTouch(event);
        return true;
    default:
        return QWidget::event(event);
    }
}

void ZoomPanArea::handleTouch(QEvent* event) {
    auto* touch = static_cast<QTouchEvent*>(event);
    event->accept();
    controller_.setSize(size());
    QList<QPointF> points;
    for (const auto& point : touch->points()) {
        if (point.state() != QEventPoint::Released) points << point.position();
    }
    if (event->type() == QEvent::TouchEnd || event->type() == QEvent::TouchCancel || points.isEmpty()) {
        // Forgetting the count makes the next touch start a new gesture.
        touchPoints_ = 0;
        return;
    }
    // The focal point is the mean of the fingers still down: (0, 0) and (100, 40) give (50, 20).
    QPointF focal;
    for (const QPointF& p : points) focal += p;
    focal /= static_cast<double>(points.size());
    const QPointF span = points.size() >= 2 ? points[1] - points[0] : QPointF();
    // Start span and distance are measured again here, so the focal point's jump when a finger
    // joins or leaves is not sent as a pan.
    if (static_cast<int>(points.size()) != touchPoints_) {  // a finger came or went: a new gesture
        touchPoints_ = static_cast<int>(points.size());
        touchStartSpan_ = QPointF(std::fabs(span.x()), std::fabs(span.y()));
        touchStartDistance_ = std::hypot(span.x(), span.y());
        controller_.scaleStart(focal);
        return;
    }
    // With three or more fingers neither branch runs, and no update is sent until the count
    // changes.
    if (touchPoints_ == 1) {
        controller_.scaleUpdate(focal, 1, 1, 1, 1);
    } else if (touchPoints_ == 2) {
        const double distance = std::hypot(span.x(), span.y());
        // Ratios are taken against the start of the gesture, and a zero start value yields 1
        // instead of a division by zero. Fingers 100 apart horizontally and level, then 150 apart
        // and still level, give scale 1.5, hs 1.5 and vs 1.
        const double scale = touchStartDistance_ > 0 ? distance / touchStartDistance_ : 1;
        const double hs = touchStartSpan_.x() > 0 ? std::fabs(span.x()) / touchStartSpan_.x() : 1;
        const double vs = touchStartSpan_.y() > 0 ? std::fabs(span.y()) / touchStartSpan_.y() : 1;
        controller_.scaleUpdate(focal, 2, scale, hs, vs);
    }
}

// The label alone decides what an item does: a "Reset" prefix resets the view, "x-" anywhere else
// copies the x coordinate, and everything else copies y. Rewording the controller's menu texts can
// therefore change their actions.
void ZoomPanArea::showContextMenu(QPoint localPos) {
    std::vector<ContextMenuHost::Item> items;
    // The host keeps the actions, so they hold a guarded pointer that turns null if this area is
    // destroyed.
    QPointer<ZoomPanArea> self(this);
    for (const QString& text : controller_.menuItems()) {
        std::function<void()> action;
        if (text.startsWith("Reset")) {
            action = [self] {
                ContextMenuHost::instance().closeAll();
                if (self) self->controller_.resetView();
            };
        } else {
            const bool x = text.contains("x-");
            action = [self, x] {
                if (self) self->copyCoordinate(x);
            };
        }
        items.push_back({text, action});
    }
    ContextMenuHost::instance().show(this, mapToGlobal(localPos), std::move(items));
}

void ZoomPanArea::copyCoordinate(bool x) {
    // Read once, so the clipboard and the message show the same value.
    const QString text = controller_.coordinateText(x);
    ContextMenuHost::instance().closeFor(this);
    vardelo::ui::clipboard().setText(text);
    vardelo::ui::showSnackBar(this, (x ? QStringLiteral("x-value (in clipboard): ") : QStringLiteral("y-value (in clipboard): ")) + text,
                              std::chrono::seconds(1));
}

}  // namespace vardelo::plot
