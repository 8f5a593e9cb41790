/*
 * Feeds the application's key events to registered handlers ahead of normal delivery. The event
 * filter picks out one delivery of each event, drops what phaseOf gives no phase, and hands the
 * rest to dispatch. That runs two passes over the handlers, one for each Order, and stops at the
 * first true, which also ends the event's delivery.
 */
#include "services/app_key_filter.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace vardelo {

AppKeyFilter::AppKeyFilter(QObject* parent) : QObject(parent) {
    watchApplication();
}

void AppKeyFilter::watchApplication() {
    if (watching_) return;
    if (auto* app = QCoreApplication::instance()) {
        app->installEventFilter(this);
        watching_ = true;
    }
}

AppKeyFilter::HandlerId AppKeyFilter::addHandler(Handler handler, Order order) {
    watchApplication();
    // Ids only grow, so the map's key order is the order of adding, and a removed id never comes
    // to mean a later handler.
    handlers_.emplace(nextId_, std::make_pair(order, std::move(handler)));
    return nextId_++;
}

void AppKeyFilter::removeHandler(HandlerId id) {
    handlers_.erase(id);
}

bool AppKeyFilter::dispatch(const QKeyEvent& event) {
    // Handlers added or removed during the walk count from the next dispatch.
    const auto handlers = handlers_;  // a handler may remove itself
    for (const Order order : {Order::first, Order::shortcuts}) {
        for (const auto& [id, entry] : handlers) {
            if (entry.first == order && entry.second(event)) return true;
        }
    }
    return false;
}

std::optional<KeyPhase> AppKeyFilter::phaseOf(const QKeyEvent& event) {
    if (event.type() == QEvent::KeyPress)
        return event.isAutoRepeat() ? KeyPhase::repeat : KeyPhase::down;
    if (event.type() == QEvent::KeyRelease && !event.isAutoRepeat()) return KeyPhase::up;
    return std::nullopt;
}

bool AppKeyFilter::coveredByModal(const QWidget* widget) {
    const QWidget* modal = QApplication::activeModalWidget();
    // A widget inside the dialog shares its window, so it is not covered.
    return modal && widget && modal->window() != widget->window();
}

bool AppKeyFilter::eventFilter(QObject* watched, QEvent* event) {
    // A key event goes to the focused widget (and then up its parents); looking at the
    // first delivery only keeps one event from being handled twice.
    const auto type = event->type();
    if ((type == QEvent::KeyPress || type == QEvent::KeyRelease) && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        QWidget* focus = QApplication::focusWidget();
        // Without a focus widget the window itself gets the key, so that delivery counts.
        bool first = focus ? widget == focus : widget->isWindow();
        const auto& key = *static_cast<QKeyEvent*>(event);
        if (first && phaseOf(key) && dispatch(key)) return true;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace vardelo
