/*
 * Turns mouse, wheel and trackpad input over the colour bar into edits of the shared CBarData,
 * then repaints and notifies the owner. The Qt event overrides translate into the pointer, pinch
 * and scroll handlers, which also work when called directly. Hovering comes first: it records
 * which stop, limit line or band lies under the pointer, and a press decides from that record, not
 * from its own position, what to drag. Moves then feed the drag until the last pointer is
 * released. Context menus and the colour-map menu open from secondary presses.
 */
#include "plot_lib/plots/cbar/cbar_gestures.h"

#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QWheelEvent>

#include "plot_lib/gestures/context_menu.h"
#include "plot_lib/plots/cbar/cbar_painter.h"
#include "plot_lib/plots/cbar/cmap_menu.h"
#include "plot_lib/plots/cbar/floating_overlay.h"

namespace vardelo::plot {

namespace {

// These columns match the painter's layout, with the histogram left of x = 20 and the bar from 20
// to 35. The bounds are strict, so x = 20 itself belongs to neither.
bool inHistogram(double x) { return x > 0 && x < 20; }
bool inBar(double x) { return x > 20 && x < 35; }

// The values add up, so left and right held together give 3, which pointerDown treats as neither a
// primary nor a secondary press.
int buttonMask(Qt::MouseButtons buttons) {
    int mask = 0;
    if (buttons & Qt::LeftButton) mask |= 1;
    if (buttons & Qt::RightButton) mask |= 2;
    if (buttons & Qt::MiddleButton) mask |= 4;
    return mask;
}

}  // namespace

Qt::CursorShape cursorShape(CBarCursor cursor) {
    switch (cursor) {
    case CBarCursor::text:
        return Qt::IBeamCursor;
    case CBarCursor::grab:
        return Qt::OpenHandCursor;
    case CBarCursor::grabbing:
        return Qt::ClosedHandCursor;
    case CBarCursor::basic:
        break;
    }
    return Qt::ArrowCursor;
}

// The data is held by reference and must outlive this widget; the callback may be empty.
CBarGesturesDetector::CBarGesturesDetector(CBarData& data, PlotTheme theme, std::function<void()> onBarChanged,
                                           QWidget* parent)
    : QWidget(parent), data_(data), theme_(std::move(theme)), onBarChanged_(std::move(onBarChanged)) {
    // Without tracking, Qt sends moves only while a button is held, and hovering would never be
    // noticed.
    setMouseTracking(true);
    // Keeps right presses coming to mousePressEvent, where the menus are chosen.
    setContextMenuPolicy(Qt::PreventContextMenu);
    setCursor(cursorShape(mouseCursor));
}

CBarGesturesDetector::~CBarGesturesDetector() {
    ContextMenuHost::instance().closeFor(this);
    closeColorMapMenu();
}

void CBarGesturesDetector::changed() {
    update();
    if (onBarChanged_) onBarChanged_();
}

// A cursor change also notifies the owner through changed(). The early return keeps plain pointer
// movement over the same kind of target from repainting and notifying each time.
void CBarGesturesDetector::setCursorTo(CBarCursor cursor) {
    if (mouseCursor == cursor) return;
    mouseCursor = cursor;
    setCursor(cursorShape(cursor));
    changed();
}

// Sets at most one of the three hover targets and clears the others, since pointerDown tests them
// independently. Where stops overlap, the one earliest in the list wins.
void CBarGesturesDetector::pointerHover(QPointF local) {
    const double x = local.x(), y = local.y();
    const double L = barLength();
    if (inBar(x)) {
        const auto& stops = data_.zLimits().heatmapColors;
        for (std::size_t i = 0; i < stops.size(); ++i) {
            // The same centre as the painter's ring: at height 215, L is 200 and a stop at 0.75
            // sits at 7.5 + 50 = 57.5, hit for y between 50 and 65.
            const double centre = 7.5 + (1 - stops[i].position) * L;
            if (std::abs(centre - y) < 7.5) {
                hoveredColorHandle = static_cast<int>(i);
                hoveredLimit = -1;
                hoveringRegion = false;
                setCursorTo(CBarCursor::text);
                return;
            }
        }
    } else if (inHistogram(x)) {
        const auto [pLo, pHi] = data_.limitHandleRenderPositions();
        // Positions grow upward and y downward, so the lower limit has the larger y.
        const double yLo = L - pLo * L, yHi = L - pHi * L;
        const double yb = y - 7.5;
        const double lines[2] = {yLo, yHi};
        const double positions[2] = {pLo, pHi};
        for (int i = 0; i < 2; ++i) {
            // A limit resting exactly at an end of the bar gets a wider grip, 10 pixels instead of
            // 3. The lower limit is tested first and wins when both lines match.
            const double tolerance = (positions[i] == 1 || positions[i] == 0) ? 10 : 3;
            if (lines[i] - tolerance < yb && yb < lines[i] + tolerance) {
                hoveredLimit = i;
                hoveredColorHandle = -1;
                hoveringRegion = false;
                setCursorTo(CBarCursor::text);
                return;
            }
        }
        // The band starts outside the lines' 3-pixel grips, so limits 6 pixels apart or closer
        // leave no band to grab.
        if (yHi + 3 < yb && yb < yLo - 3) {
            hoveringRegion = true;
            hoveredLimit = -1;
            hoveredColorHandle = -1;
            setCursorTo(CBarCursor::grab);
            return;
        }
    }
    hoveredColorHandle = -1;
    hoveredLimit = -1;
    hoveringRegion = false;
    setCursorTo(CBarCursor::basic);
}

// Counts each press, but only the first of several simultaneous ones can start a drag or open a
// menu.
void CBarGesturesDetector::pointerDown(QPointF local, QPointF global, int buttons) {
    ++pointersDown;
    // Gives the first move its reference point; a stale one would make the limits jump.
    lastPos_ = local;
    if (ContextMenuHost::instance().isShownFor(this)) ContextMenuHost::instance().closeFor(this);
    if (pointersDown != 1) return;
    const double x = local.x();
    if (buttons == 1) {
        if (hoveredColorHandle >= 0) draggingColorHandle = true;
        if (hoveredLimit >= 0) {
            draggingLimit = true;
            // Opens the drag in the data before any update from pointerMove reaches it.
            data_.limitHandleDragStart();
        }
        if (hoveringRegion) {
            draggingRegion = true;
            data_.limitHandleDragStart();
            setCursorTo(CBarCursor::grabbing);
        }
        closeColorMapMenu();
    } else if (buttons == 2) {
        if (hoveredColorHandle < 0 && inBar(x)) {
            createMenuOverlay(global, local);
            return;
        }
        if (hoveredColorHandle < 0 && inHistogram(x)) {
            showResetMenu(global);
            return;
        }
        closeColorMapMenu();
        // A stop goes only by its menu's item: a stray secondary click has no way back.
        if (hoveredColorHandle >= 0 && data_.zLimits().heatmapColors.size() > 1)
            showStopMenu(global, static_cast<std::size_t>(hoveredColorHandle));
    } else {
        closeColorMapMenu();
    }
}

// The last position is stored before the early returns, so movement made while a second pointer is
// down is not applied later in one leap.
void CBarGesturesDetector::pointerMove(QPointF local) {
    const double dy = local.y() - lastPos_.y();
    lastPos_ = local;
    if (pointersDown != 1) return;
    const double L = barLength();
    if (L <= 0) return;
    if (draggingColorHandle) {
        const auto& stops = data_.zLimits().heatmapColors;
        // The index dates from the last hover, and the stop list may have shrunk since.
        if (hoveredColorHandle < 0 || static_cast<std::size_t>(hoveredColorHandle) >= stops.size()) return;
        // Inverts the centre formula of pointerHover: with L = 200, y = 57.5 gives 1 - 50 / 200 =
        // 0.75. Stops follow the pointer's absolute position, while limits move by differences.
        const double position = std::clamp(1 - (local.y() - 7.5) / L, 0.0, 1.0);
        const std::uint32_t color = stops[static_cast<std::size_t>(hoveredColorHandle)].color;
        data_.colorHandleUpdateIdx(static_cast<std::size_t>(hoveredColorHandle), ColorStop{position, color});
        changed();
    } else if (draggingLimit) {
        // A fraction of the bar length, positive downward: 20 pixels down at L = 200 passes 0.1.
        data_.limitHandleDragUpdate(hoveredLimit, dy / L);
        changed();
    } else if (draggingRegion) {
        data_.limitRegionDragUpdate(dy / L);
        changed();
    }
}

// Drags end only with the last pointer. The hover target stays recorded, so pressing again without
// moving finds the same one.
void CBarGesturesDetector::pointerUp() {
    if (pointersDown <= 0) return;
    --pointersDown;
    if (pointersDown != 0) return;
    draggingColorHandle = draggingLimit = draggingRegion = false;
    setCursorTo(CBarCursor::basic);
}

void CBarGesturesDetector::panZoomStart(QPointF local) {
    if (inHistogram(local.x())) lastPinchScale = 1;
}

void CBarGesturesDetector::panZoomUpdate(QPointF local, double scale) {
    if (!inHistogram(local.x()) || height() <= 0) return;
    // The scale is cumulative over the gesture while the data takes a step, hence the division:
    // scales 1.1 and then 1.21 apply 1.1 twice.
    data_.histogramUpdateZoom(scale / lastPinchScale, local.y() / height());
    lastPinchScale = scale;
    changed();
}

void CBarGesturesDetector::handleScroll(QPointF local, double verticalDelta) {
    if (!inHistogram(local.x()) || height() <= 0) return;
    // Only the sign of the delta counts. The two factors are inverses, so a step each way restores
    // the zoom factor unless the data limits it.
    data_.histogramUpdateZoom(verticalDelta >= 0 ? 1.2 : 1 / 1.2, local.y() / height());
    changed();
}

void CBarGesturesDetector::closeColorMapMenu() { FloatingOverlay::remove(menu_); }

void CBarGesturesDetector::createMenuOverlay(QPointF global, QPointF local) {
    closeColorMapMenu();
    const double T = global.y() - local.y();
    const double left = global.x() - local.x() + 15 - 150 - 5;
    // Places the menu 78 pixels above the press, kept between the widget's top T and 156 pixels
    // above its bottom. With T = 100 and height 400, a press at 300 gives 222, one at 150 gives
    // 100 and one at 490 gives 344.
    const double top = global.y() - 78 < T ? T : std::min(global.y() - 78, T + height() - 156);
    QPointer<CBarGesturesDetector> self(this);
    auto* menu = new CMapSelectionMenu(data_, {}, theme_);
    QPointer<QWidget> layer(menu);
    // A menu closes only its own layer, never one opened after it.
    menu->setOnClose([self, layer] {
        if (self && layer && self->menu_ == layer) self->closeColorMapMenu();
    });
    menu_ = FloatingOverlay::insert(this, menu, QPoint(qRound(left), qRound(top)));
}

void CBarGesturesDetector::showResetMenu(QPointF global) {
    // The guarded pointer becomes null if the widget is destroyed, so the menu's action can tell
    // before touching it.
    QPointer<CBarGesturesDetector> self(this);
    ContextMenuHost::instance().show(this, global.toPoint(),
                                     {{QStringLiteral("Reset"), [self] {
                                           ContextMenuHost::instance().closeAll();
                                           if (!self) return;
                                           self->data_.resetLimits();
                                           self->changed();
                                       }}});
}

// The index is fixed when the menu opens, so the action checks it again, along with the rule that
// one stop must remain.
void CBarGesturesDetector::showStopMenu(QPointF global, std::size_t index) {
    QPointer<CBarGesturesDetector> self(this);
    ContextMenuHost::instance().show(this, global.toPoint(),
                                     {{QStringLiteral("Remove stop"), [self, index] {
                                           ContextMenuHost::instance().closeAll();
                                           if (!self) return;
                                           if (self->data_.zLimits().heatmapColors.size() <= 1 ||
                                               index >= self->data_.zLimits().heatmapColors.size())
                                               return;
                                           // Cleared before the removal, because the old index
                                           // would then name another stop or run past the end.
                                           self->hoveredColorHandle = -1;
                                           self->data_.colorHandlePop(index);
                                           self->changed();
                                       }}});
}

void CBarGesturesDetector::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    CBarPainter(data_, theme_).paint(painter, size());
}

bool CBarGesturesDetector::event(QEvent* event) {
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        const QPointF pos = gesture->position();
        if (gesture->gestureType() == Qt::BeginNativeGesture) {
            panZoomStart(pos);
            pinchScale_ = 1;
        } else if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            // Qt reports each zoom event as an increment, while panZoomUpdate expects the running
            // product: two increments of 0.1 give 1.1, then 1.21.
            pinchScale_ *= 1 + gesture->value();
            panZoomUpdate(pos, pinchScale_);
        }
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

// Qt's default double-click handler calls this too, so the second press of a double click is
// counted like the first.
void CBarGesturesDetector::mousePressEvent(QMouseEvent* event) {
    event->accept();
    pointerDown(event->position(), event->globalPosition(), buttonMask(event->buttons()));
}

void CBarGesturesDetector::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    // Hovering pauses while a button is held, which keeps the dragged target's index fixed even
    // when the pointer leaves it.
    if (event->buttons() == Qt::NoButton) {
        pointerHover(event->position());
        return;
    }
    pointerMove(event->position());
}

void CBarGesturesDetector::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    // A mouse gives one release per button; the drag ends when none is held.
    if (event->buttons() == Qt::NoButton) {
        while (pointersDown > 0) pointerUp();
    } else {
        pointerUp();
    }
}

void CBarGesturesDetector::wheelEvent(QWheelEvent* event) {
    event->accept();
    // Phased events without vertical movement are dropped, since a delta of zero would count as a
    // zoom step.
    if (event->phase() != Qt::NoScrollPhase && event->angleDelta().y() == 0) return;
    // Qt counts a step away from the user as positive; the rule counts the scroll's delta down.
    handleScroll(event->position(), -event->angleDelta().y());
}

}  // namespace vardelo::plot
