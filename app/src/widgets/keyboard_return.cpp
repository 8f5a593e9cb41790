#include "widgets/keyboard_return.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFocusEvent>
#include <QList>
#include <QPointer>
#include <QScrollArea>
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
        if (type == QEvent::FocusOut || type == QEvent::FocusIn || type == QEvent::Show) {
            if (auto* w = qobject_cast<QWidget*>(watched))
                noteHandDown(w, type,
                             type == QEvent::Show ? nullptr : static_cast<QFocusEvent*>(event));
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
            // Where the user moves the keyboard now is the user's choice.
            handedTo_ = nullptr;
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
    // The focused widget hides (alone or with its page) or is disabled: Qt hands the focus on
    // by itself, down the Tab chain, and a stack that switches pages gives the new page's
    // first Tab stop. That may be Start, Stop or Delete; once Qt is done, a button reached so
    // gives the keyboard to the window's first control, else to the window, where no key acts.
    // A button the code focuses on purpose meanwhile keeps it.
    void noteHandDown(QWidget* w, QEvent::Type type, QFocusEvent* focus) {
        if (type == QEvent::FocusOut) {
            if (w->isWindow() || (w->isVisible() && w->isEnabled())) return;
            const Qt::FocusReason reason = focus->reason();
            if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason) return;
            const bool pending = !handDownWindow_.isNull();
            handDownWindow_ = w->window();
            handedTo_ = nullptr;
            if (!pending) QTimer::singleShot(0, this, [this] { settleHandDown(); });
            return;
        }
        if (type == QEvent::Show) {
            // Kept until the event loop comes round: a stack shows its new page before it
            // takes the focus from the old one.
            if (w->isWindow()) return;
            if (shownPages_.isEmpty())
                QTimer::singleShot(0, this, [this] {
                    if (!handDownWindow_) shownPages_.clear();
                });
            shownPages_.append(w);
            return;
        }
        if (!handDownWindow_ || w->isWindow() || w->window() != handDownWindow_) return;
        const Qt::FocusReason reason = focus->reason();
        bool byQt = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason;
        if (reason == Qt::OtherFocusReason)
            for (const QPointer<QWidget>& page : shownPages_)
                if (page && (page == w || page->isAncestorOf(w))) byQt = true;
        handedTo_ = byQt ? w : nullptr;
    }

    void settleHandDown() {
        QPointer<QWidget> window = handDownWindow_;
        QPointer<QWidget> picked = handedTo_;
        handDownWindow_ = nullptr;
        handedTo_ = nullptr;
        shownPages_.clear();
        if (!window || !picked || QApplication::focusWidget() != picked) return;
        if (!qobject_cast<QAbstractButton*>(picked) || picked->property(kFirstControl).toBool())
            return;
        QWidget* first = firstControlOf(window);
        if (first && !qobject_cast<QAbstractButton*>(first))
            first->setFocus(Qt::OtherFocusReason);
        else
            window->setFocus(Qt::OtherFocusReason);
    }

    QPointer<QWidget> lastInput_;
    // A hand-down under way in this window, and the widget Qt gave the focus to.
    QPointer<QWidget> handDownWindow_;
    QPointer<QWidget> handedTo_;
    // Widgets shown during it: a stack's new page.
    QList<QPointer<QWidget>> shownPages_;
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
        // A scroll area only holds the fields: what is typed there reaches none of them.
        if ((scope == window || scope->isAncestorOf(w)) && canTakeFocus(w, window) &&
            !qobject_cast<QAbstractButton*>(w) && !qobject_cast<QScrollArea*>(w))
            return w;
    return nullptr;
}

void giveKeyboardToPage(QWidget* page) {
    if (!page || !page->isVisible()) return;
    QWidget* window = page->window();
    QWidget* focused = window->focusWidget();
    if (focused && page->isAncestorOf(focused) && canTakeFocus(focused, window) &&
        (!qobject_cast<QAbstractButton*>(focused) || focused->property(kFirstControl).toBool()))
        return;
    QWidget* target = nullptr;
    for (QWidget* w : page->findChildren<QWidget*>())
        if (w->property(kFirstControl).toBool() && canTakeFocus(w, window)) {
            target = w;
            break;
        }
    if (!target) target = firstFieldOf(page);
    (target ? target : page)->setFocus(Qt::OtherFocusReason);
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
