/*
 * Shows a ring around the focused widget when the keyboard brought the focus there, and tells item
 * views whether keys or the pointer steer them. One watcher on the application notes the kind of
 * the last input and adds, moves and removes the rings. A tracker on each prepared view combines
 * that note with the view's own events and keeps the answer in a property, which keyboardSteers
 * reads. installKeyboardFocusRing has to run for the note to change: without it the last input
 * counts as the keyboard's.
 */
#include "ui_common/keyboard_focus.h"

#include <QAbstractItemView>
#include <algorithm>
#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QList>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

namespace vardelo::ui {

namespace {

const char* const kRingName = "keyboardFocusRing";
const char* const kWatcherName = "keyboardFocusRingWatcher";
const char* const kSteeringProperty = "keyboardFocus";

// Starts as true, so that a Tab-like focus change before any input counts as the keyboard's.
// FocusRingWatcher alone writes it.
bool lastInputKeyboard = true;

// Focus set by a click or by a plain setFocus() call has another reason and does not count.
bool isKeyboardReason(Qt::FocusReason reason) {
    return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
}

// A child laid over its target, so it moves, hides and dies with it. It lets the mouse through and
// takes no focus; otherwise it would block the widget it marks. The parent is also how ringOn
// tells whose ring it is.
class FocusRing : public QWidget {
public:
    explicit FocusRing(QWidget* target) : QWidget(target) {
        setObjectName(QLatin1String(kRingName));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        setGeometry(target->rect());
        raise();
        show();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        paintFocusRing(&p, QRectF(rect()), parentWidget()->palette().color(QPalette::Highlight), 3);
    }
};

// One ring per window at most: a popup's focus leaves the ring of the window below alone.
class FocusRingWatcher : public QObject {
public:
    using QObject::QObject;

    // Only observes: it returns false throughout, so events go on to their receivers. The input
    // kind is noted first and for objects of any type, since Qt hands input to a window object
    // before the widgets in it.
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::KeyPress: lastInputKeyboard = true; break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::TouchBegin:
        case QEvent::TabletPress: lastInputKeyboard = false; break;
        default: break;
        }
        if (!watched->isWidgetType()) return false;
        auto* widget = static_cast<QWidget*>(watched);
        switch (event->type()) {
        case QEvent::FocusIn: {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            // Back from a popup or another window: the ring stays where it was, unless the way
            // back was a click (a menu entry chosen by the pointer).
            if (auto* ring = ringOn(widget); ring && (reason == Qt::PopupFocusReason || reason == Qt::ActiveWindowFocusReason)) {
                if (!lastInputKeyboard) delete ring;
                break;
            }
            // A ring may still sit on another widget here, because losing the focus to a popup or
            // another window leaves it in place.
            removeRingsIn(widget->window());
            // Qt passes the focus on "as by Tab" when the focused widget is disabled or hidden:
            // after a click, that is no keyboard focus.
            if (isKeyboardReason(reason) && lastInputKeyboard) rings_.append(new FocusRing(widget));
            break;
        }
        case QEvent::FocusOut: {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            // The ring outlasts a popup or a window switch, so that the FocusIn on return finds
            // it. Deleting nullptr does nothing when there was no ring.
            if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason) delete ringOn(widget);
            break;
        }
        case QEvent::Resize:
            // No layout manages the ring, so it has to follow the widget's size by hand.
            if (auto* ring = ringOn(widget)) ring->setGeometry(widget->rect());
            break;
        case QEvent::ChildAdded:
            // A new child lies on top of its siblings and would cover the ring. The ring's own
            // arrival finds nothing here, as it joins rings_ only after its construction.
            if (auto* ring = ringOn(widget)) ring->raise();
            break;
        default:
            break;
        }
        return false;
    }

private:
    FocusRing* ringOn(const QWidget* widget) {
        // A ring dies with its target, which leaves a null pointer in the list; the loop below
        // dereferences each entry, so those go first.
        prune();
        for (const auto& ring : rings_)
            if (ring->parentWidget() == widget) return ring.data();
        return nullptr;
    }
    void removeRingsIn(const QWidget* window) {
        prune();
        // Deleting empties the QPointer but leaves the list's length alone, so the loop can go on;
        // the prune after it drops the emptied entries.
        for (const auto& ring : rings_)
            if (ring->window() == window) delete ring.data();
        prune();
    }
    void prune() {
        rings_.removeIf([](const QPointer<FocusRing>& ring) { return ring.isNull(); });
    }

    QList<QPointer<FocusRing>> rings_;
};

// Records for one view whether the keyboard steers it. Keys and focus arrive at the view but mouse
// presses at its viewport, so it filters both and checks which one an event is for. The view owns
// it.
class SteeringTracker : public QObject {
public:
    static constexpr const char* kName = "keyboardSteeringTracker";
    explicit SteeringTracker(QAbstractItemView* view) : QObject(view), view_(view) {
        setObjectName(QLatin1String(kName));
        view->installEventFilter(this);
        view->viewport()->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::FocusIn: {
            // Back from a menu or a dialog: as it was before.
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            // Tab into the view turns steering on. Focus that Qt passes on as by Tab after a click
            // does not, since the last input was the pointer's. The application's filter runs
            // before this one, so that note is up to date.
            if (watched == view_ && reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason)
                set(isKeyboardReason(reason) && lastInputWasKeyboard());
            break;
        }
        case QEvent::KeyPress:
            if (watched == view_) set(true);
            break;
        case QEvent::MouseButtonPress:
            if (watched == view_->viewport()) set(false);
            break;
        default:
            break;
        }
        return false;
    }

private:
    void set(bool steering) {
        // A property not set yet reads as false. The viewport is repainted only on a change, not
        // at every key.
        if (view_->property(kSteeringProperty).toBool() == steering) return;
        view_->setProperty(kSteeringProperty, steering);
        view_->viewport()->update();
    }
    QAbstractItemView* view_;
};

}  // namespace

void installKeyboardFocusRing(QApplication* app) {
    // The watcher is found again by its name, so a second call adds no second filter that would
    // draw a second ring.
    if (!app || app->findChild<QObject*>(QLatin1String(kWatcherName), Qt::FindDirectChildrenOnly)) return;
    auto* watcher = new FocusRingWatcher(app);
    watcher->setObjectName(QLatin1String(kWatcherName));
    app->installEventFilter(watcher);
}

QWidget* keyboardFocusRingOf(const QWidget* widget) {
    if (!widget) return nullptr;
    // Direct children only: a ring on a widget nested inside this one is not this one's.
    return widget->findChild<QWidget*>(QLatin1String(kRingName), Qt::FindDirectChildrenOnly);
}

bool lastInputWasKeyboard() { return lastInputKeyboard; }

void paintFocusRing(QPainter* painter, const QRectF& rect, const QColor& color, double radius) {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(color, 2));
    painter->setBrush(Qt::NoBrush);
    // A pen is centred on its line: 2 wide and 1 in from the edge, it covers the pixels from 0 to
    // 2. The inner line, 1 wide at 2.5, covers 2 to 3, so the two touch without overlapping.
    painter->drawRoundedRect(rect.adjusted(1, 1, -1, -1), radius, radius);
    // A thin line of the opposite lightness inside, so the ring shows on a button filled with
    // the highlight colour too.
    QColor inner = color.lightnessF() > 0.5 ? QColor(0, 0, 0, 170) : QColor(255, 255, 255, 190);
    painter->setPen(QPen(inner, 1));
    // The inner corner is rounded less, as it lies further in: 3 becomes 1.5. Small radii stop at
    // 0.
    const double in = std::max(0.0, radius - 1.5);
    painter->drawRoundedRect(rect.adjusted(2.5, 2.5, -2.5, -2.5), in, in);
    painter->restore();
}

bool isOpenKey(const QKeyEvent* event) {
    // Enter on the number pad carries KeypadModifier, which must not count as a held key;
    // Ctrl+Enter is still refused.
    const Qt::KeyboardModifiers held = event->modifiers() & ~Qt::KeypadModifier;
    const int key = event->key();
    return held == Qt::NoModifier && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space);
}

bool isMenuKey(const QKeyEvent* event) {
    const Qt::KeyboardModifiers held = event->modifiers() & ~Qt::KeypadModifier;
    return (event->key() == Qt::Key_Menu && held == Qt::NoModifier) ||
           (event->key() == Qt::Key_F10 && held == Qt::ShiftModifier);
}

void trackKeyboardSteering(QAbstractItemView* view) {
    // The name marks a view that has its tracker already, so repeated calls are harmless to it.
    if (view && !view->findChild<QObject*>(QLatin1String(SteeringTracker::kName), Qt::FindDirectChildrenOnly)) new SteeringTracker(view);
}

bool keyboardSteers(const QWidget* view) {
    // The property keeps its value when the focus leaves, so the focus is asked for as well.
    return view && view->hasFocus() && view->property(kSteeringProperty).toBool();
}

// Call it once the button sits in its dialog: before that, window() is the button itself and the
// others are not found. With autoDefault on, Enter presses the focused push button, and the given
// one when no push button has the focus.
void setDialogDefault(QPushButton* button) {
    if (!button) return;
    for (QPushButton* other : button->window()->findChildren<QPushButton*>()) other->setAutoDefault(true);
    button->setDefault(true);
}

// Sizes are in pixels: 32 and 16 give "min-height: 32px; padding: 0 16px;". The colours are named
// by palette role, so that entries take the theme's colours and not fixed ones.
QString menuItemStyleSheet(int minHeight, int padding) {
    return QStringLiteral(
               "QMenu::item { min-height: %1px; padding: 0 %2px; }"
               "QMenu::item:selected { background: palette(highlight); color: palette(highlighted-text); }"
               "QMenu::item:disabled { color: palette(mid); }")
        .arg(minHeight)
        .arg(padding);
}

}  // namespace vardelo::ui
