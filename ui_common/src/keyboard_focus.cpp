#include "ui_common/keyboard_focus.h"

#include <QApplication>
#include <QFocusEvent>
#include <QList>
#include <QPainter>
#include <QPointer>
#include <QWidget>

namespace vardelo::ui {

namespace {

const char* const kRingName = "keyboardFocusRing";
const char* const kWatcherName = "keyboardFocusRingWatcher";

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
        p.setRenderHint(QPainter::Antialiasing);
        QPen pen(parentWidget()->palette().color(QPalette::Highlight), 2);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 3, 3);
    }
};

// One ring per window at most: a popup's focus leaves the ring of the window below alone.
class FocusRingWatcher : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!watched->isWidgetType()) return false;
        auto* widget = static_cast<QWidget*>(watched);
        switch (event->type()) {
        case QEvent::FocusIn: {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            // Back from a popup or another window: the ring stays where it was.
            if (ringOn(widget) && (reason == Qt::PopupFocusReason || reason == Qt::ActiveWindowFocusReason)) break;
            removeRingsIn(widget->window());
            if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason)
                rings_.append(new FocusRing(widget));
            break;
        }
        case QEvent::FocusOut: {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason) delete ringOn(widget);
            break;
        }
        case QEvent::Resize:
            if (auto* ring = ringOn(widget)) ring->setGeometry(widget->rect());
            break;
        case QEvent::ChildAdded:
            if (auto* ring = ringOn(widget)) ring->raise();
            break;
        default:
            break;
        }
        return false;
    }

private:
    FocusRing* ringOn(const QWidget* widget) {
        prune();
        for (const auto& ring : rings_)
            if (ring->parentWidget() == widget) return ring.data();
        return nullptr;
    }
    void removeRingsIn(const QWidget* window) {
        prune();
        for (const auto& ring : rings_)
            if (ring->window() == window) delete ring.data();
        prune();
    }
    void prune() {
        rings_.removeIf([](const QPointer<FocusRing>& ring) { return ring.isNull(); });
    }

    QList<QPointer<FocusRing>> rings_;
};

}  // namespace

void installKeyboardFocusRing(QApplication* app) {
    if (!app || app->findChild<QObject*>(QLatin1String(kWatcherName), Qt::FindDirectChildrenOnly)) return;
    auto* watcher = new FocusRingWatcher(app);
    watcher->setObjectName(QLatin1String(kWatcherName));
    app->installEventFilter(watcher);
}

QWidget* keyboardFocusRingOf(const QWidget* widget) {
    if (!widget) return nullptr;
    return widget->findChild<QWidget*>(QLatin1String(kRingName), Qt::FindDirectChildrenOnly);
}

QString menuItemStyleSheet(int minHeight, int padding) {
    return QStringLiteral(
               "QMenu::item { min-height: %1px; padding: 0 %2px; }"
               "QMenu::item:selected { background: palette(highlight); color: palette(highlighted-text); }"
               "QMenu::item:disabled { color: palette(mid); }")
        .arg(minHeight)
        .arg(padding);
}

}  // namespace vardelo::ui
