#include "widgets/keyboard_return.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFocusEvent>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "services/onboarding/tour_overlay.h"

namespace vardelo {

namespace {

constexpr const char* kFirstControl = "vardeloFirstControl";

bool canTakeFocus(const QWidget* w, const QWidget* window) {
    return w && w->window() == window && w->isVisible() && w->isEnabled() &&
           (w->focusPolicy() & Qt::TabFocus);
}

class KeyboardReturn : public QObject {
  public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override {
        const auto type = event->type();
        if (type == QEvent::WindowActivate) {
            // Qt gives a window that nobody gave a focus widget the first Tab stop of its chain
            // when it becomes active; noted here, before it does so.
            if (auto* w = qobject_cast<QWidget*>(watched); w && w->isWindow())
                pickedByDefault_ = w->focusWidget() ? nullptr : w;
            return false;
        }
        if (type == QEvent::FocusIn) {
            auto* w = qobject_cast<QWidget*>(watched);
            if (!w || !pickedByDefault_ || w->window() != pickedByDefault_) return false;
            pickedByDefault_ = nullptr;
            // That first stop may be Start, Stop or Delete: a button nobody marked takes no
            // keyboard by default, the window's first control does.
            if (static_cast<QFocusEvent*>(event)->reason() != Qt::ActiveWindowFocusReason ||
                !qobject_cast<QAbstractButton*>(w) || w->property(kFirstControl).toBool())
                return false;
            // After Qt is done with the activation; a window with no such control yet (a page
            // still loading) holds the keyboard itself, where no key acts.
            QPointer<QWidget> picked = w;
            QPointer<QWidget> window = w->window();
            QTimer::singleShot(0, this, [picked, window] {
                if (!picked || !window || QApplication::focusWidget() != picked) return;
                QWidget* first = firstControlOf(window);
                if (first && first != picked)
                    first->setFocus(Qt::OtherFocusReason);
                else if (!first)
                    window->setFocus(Qt::OtherFocusReason);
            });
            return false;
        }
        if (type == QEvent::KeyPress || type == QEvent::MouseButtonPress) {
            // The window the user works in; a dialog there gives the keyboard back.
            if (auto* w = qobject_cast<QWidget*>(watched)) lastInput_ = w->window();
            return false;
        }
        if (type != QEvent::Hide) return false;
        auto* dialog = qobject_cast<QDialog*>(watched);
        if (!dialog || !dialog->isWindow() || !dialog->parentWidget()) return false;
        // Only a dialog the user worked in gives the keyboard back: one that closes by itself
        // while the user is elsewhere takes nothing from that place.
        if (lastInput_ != dialog && !dialog->isActiveWindow()) return false;
        // The windows below, nearest first: a question that closes its form with it ("Discard")
        // gives the keyboard to the window under both.
        QList<QPointer<QWidget>> below;
        for (QWidget* w = dialog->parentWidget(); w; w = w->parentWidget()) {
            w = w->window();
            below << w;
        }
        QPointer<QDialog> gone = dialog;
        // After the hide is done: a window that took the keyboard meanwhile (a next dialog)
        // keeps it.
        QTimer::singleShot(0, this, [below, gone] {
            QWidget* under = nullptr;
            for (const QPointer<QWidget>& w : below)
                if (w && w->isVisible()) {
                    under = w;
                    break;
                }
            if (!under) return;
            QWidget* active = QApplication::activeWindow();
            if (active && active != gone && active->isVisible() && active != under) return;
            returnKeyboardTo(under, under->focusWidget());
        });
        return false;
    }

  private:
    QPointer<QWidget> lastInput_;
    // The window activated without a focus widget, until its first focus arrives.
    QPointer<QWidget> pickedByDefault_;
};

}  // namespace

void markFirstControl(QWidget* control) {
    if (control) control->setProperty(kFirstControl, true);
}

QWidget* firstControlOf(QWidget* window) {
    if (!window) return nullptr;
    window = window->window();
    for (QWidget* w : window->findChildren<QWidget*>())
        if (w->property(kFirstControl).toBool() && canTakeFocus(w, window)) return w;
    return firstFieldOf(window);
}

QWidget* firstFieldOf(QWidget* scope) {
    if (!scope) return nullptr;
    QWidget* window = scope->window();
    // The focus chain starts at the window and comes back to it.
    for (QWidget* w = window->nextInFocusChain(); w && w != window; w = w->nextInFocusChain())
        if ((scope == window || scope->isAncestorOf(w)) && canTakeFocus(w, window) &&
            !qobject_cast<QAbstractButton*>(w))
            return w;
    return nullptr;
}

void returnKeyboardTo(QWidget* window, QWidget* previous) {
    if (!window) return;
    window = window->window();
    if (!window->isVisible()) return;
    QWidget* target = canTakeFocus(previous, window) ? previous : firstControlOf(window);
    if (!window->isActiveWindow()) {
        window->raise();
        window->activateWindow();
    }
    // On an inactive window this names the widget the keyboard reaches once it is active.
    if (target && !target->hasFocus()) target->setFocus(Qt::OtherFocusReason);
}

void installKeyboardReturn(QApplication* app, onboarding::TourOverlay& tours) {
    static QPointer<KeyboardReturn> installed;
    if (!app) return;
    tours.setKeyboardReturn(
        [](QWidget* window, QWidget* previous) { returnKeyboardTo(window, previous); });
    if (installed) return;
    installed = new KeyboardReturn(app);
    app->installEventFilter(installed);
}

}  // namespace vardelo
