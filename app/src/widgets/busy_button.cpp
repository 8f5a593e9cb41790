#include "widgets/busy_button.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>

#include "ui_common/keyboard_focus.h"

namespace vardelo {

namespace {

constexpr const char* kKeeperName = "busyButtonKeeper";

// Lies over the button, takes no pointer, and holds the keyboard while the button cannot.
class KeyboardKeeper : public QWidget {
  public:
    explicit KeyboardKeeper(QWidget* button) : QWidget(button->parentWidget()), button_(button) {
        setObjectName(QLatin1String(kKeeperName));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        // Not a Tab stop, yet a place in the chain right after the button: Tab goes on from
        // there.
        setFocusPolicy(Qt::ClickFocus);
        QWidget::setTabOrder(button, this);
        setGeometry(button->geometry());
        button->installEventFilter(this);
        show();
    }
    QWidget* button() const { return button_; }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == button_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
            setGeometry(button_->geometry());
        return false;
    }

  protected:
    void keyPressEvent(QKeyEvent* event) override {
        // The button's own keys do nothing while it waits; any other (Escape) goes on as
        // before.
        if (ui::isOpenKey(event))
            event->accept();
        else
            event->ignore();
    }
    void keyReleaseEvent(QKeyEvent* event) override {
        if (ui::isOpenKey(event))
            event->accept();
        else
            event->ignore();
    }

  private:
    QPointer<QWidget> button_;
};

KeyboardKeeper* keeperOf(QWidget* button) {
    if (!button->parentWidget()) return nullptr;
    for (auto* keeper : button->parentWidget()->findChildren<KeyboardKeeper*>(
             QLatin1String(kKeeperName), Qt::FindDirectChildrenOnly))
        if (keeper->button() == button) return keeper;
    return nullptr;
}

}  // namespace

bool isKeyboardKeeper(const QWidget* widget) {
    return dynamic_cast<const KeyboardKeeper*>(widget) != nullptr;
}

QWidget* keptButton(QWidget* widget) {
    if (auto* keeper = dynamic_cast<KeyboardKeeper*>(widget); keeper && keeper->button())
        return keeper->button();
    return widget;
}

void setButtonEnabled(QWidget* button, bool enabled) {
    if (!button) return;
    QWidget* window = button->window();
    if (!enabled) {
        if (button->isEnabled() && button->parentWidget() && window->focusWidget() == button &&
            button->isVisible()) {
            // Taken before the disabling, so Qt has no focus to pass on; pressed by the
            // keyboard, the ring shows where the keyboard is.
            const bool ringed =
                ui::keyboardFocusRingOf(button) != nullptr || ui::lastInputWasKeyboard();
            KeyboardKeeper* keeper = keeperOf(button);
            if (!keeper) keeper = new KeyboardKeeper(button);
            keeper->raise();
            keeper->setFocus(ringed ? Qt::TabFocusReason : Qt::OtherFocusReason);
        }
        button->setEnabled(false);
        return;
    }
    button->setEnabled(true);
    KeyboardKeeper* keeper = keeperOf(button);
    if (!keeper) return;
    // Given back only when the keyboard is still there: a user who moved on keeps the place.
    if (window->focusWidget() == keeper && button->isVisible()) {
        const bool ringed = ui::keyboardFocusRingOf(keeper) != nullptr;
        button->setFocus(ringed ? Qt::TabFocusReason : Qt::OtherFocusReason);
    }
    // Out of the lookup at once: a disabling before the deletion makes a new one.
    keeper->setObjectName(QString());
    keeper->deleteLater();
}

}  // namespace vardelo
