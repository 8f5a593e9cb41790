#include "services/app_key_filter.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace vardelo {

AppKeyFilter& AppKeyFilter::instance() {
    static AppKeyFilter* filter = [] {
        auto* f = new AppKeyFilter;
        if (auto* app = QCoreApplication::instance()) {
            f->setParent(app);
            app->installEventFilter(f);
        }
        return f;
    }();
    return *filter;
}

AppKeyFilter::HandlerId AppKeyFilter::addHandler(Handler handler) {
    handlers_.emplace(nextId_, std::move(handler));
    return nextId_++;
}

void AppKeyFilter::removeHandler(HandlerId id) { handlers_.erase(id); }

bool AppKeyFilter::dispatch(const QKeyEvent& event) {
    auto handlers = handlers_;  // a handler may remove itself
    for (auto& [id, handler] : handlers) {
        if (handler(event)) return true;
    }
    return false;
}

bool AppKeyFilter::eventFilter(QObject* watched, QEvent* event) {
    // A key press goes to the focused widget (and then up its parents); looking at the
    // first delivery only keeps one press from being handled twice.
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        QWidget* focus = QApplication::focusWidget();
        bool first = focus ? widget == focus : widget->isWindow();
        if (first && dispatch(*static_cast<QKeyEvent*>(event))) return true;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace vardelo
