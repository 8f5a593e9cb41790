/*
 * Adds keyboard behaviour to existing widgets from outside, through event filters and a handler on
 * the dialog's finished signal. The Enter rule looks up the focused button when the key arrives
 * and clicks it only if isSeen finds it uncovered. Focus return remembers the focused widget at
 * setup and restores it on close, so setup has to come before the dialog takes the focus. Tab
 * ordering stands apart and relinks the window's focus chain.
 */
#include "widgets/dialog_keys.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QPointer>

namespace vardelo {

namespace {

// A child of the object it watches, so Qt deletes it with that object and the raw pointer needs no
// guard.
class EventHook : public QObject {
  public:
    EventHook(QObject* watched, std::function<bool(QEvent*)> handle)
        : QObject(watched), watched_(watched), handle_(std::move(handle)) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        return watched == watched_ && handle_(event);
    }

  private:
    QObject* watched_;
    std::function<bool(QEvent*)> handle_;
};

}  // namespace

void hookEvents(QObject* watched, std::function<bool(QEvent*)> handle) {
    if (watched) watched->installEventFilter(new EventHook(watched, std::move(handle)));
}

bool isSeen(const QWidget* widget) {
    if (!widget || !widget->isVisible()) return false;
    // A cover over an ancestor hides the widget too, so the check climbs level by level to the
    // window. With children a, b, c and w being b, the scan starts at index 2 and tests c alone.
    for (const QWidget* w = widget; w && !w->isWindow(); w = w->parentWidget()) {
        const QWidget* parent = w->parentWidget();
        if (!parent) break;
        // Children are kept in stacking order: those after it lie above it.
        const QObjectList& siblings = parent->children();
        for (qsizetype i = siblings.indexOf(const_cast<QWidget*>(w)) + 1; i < siblings.size(); ++i) {
            const auto* above = qobject_cast<const QWidget*>(siblings[i]);
            if (above && !above->isWindow() && above->isVisible() &&
                !above->testAttribute(Qt::WA_TransparentForMouseEvents) &&
                above->geometry().contains(w->geometry()))
                return false;
        }
    }
    return true;
}

void pressFocusedButtonOnEnter(QWidget* scope) {
    if (!scope || scope->property("vardeloEnterPressesFocused").toBool()) return;
    scope->setProperty("vardeloEnterPressesFocused", true);
    hookEvents(scope, [scope](QEvent* event) {
        if (event->type() != QEvent::KeyPress) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
        // Keypad Enter carries KeypadModifier, which is masked out; Ctrl+Enter and the repeats of
        // a held key pass on unhandled.
        if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier || key->isAutoRepeat()) return false;
        auto* button = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
        if (!button || (button != scope && !scope->isAncestorOf(button))) return false;
        if (!button->isEnabled() || !isSeen(button)) return false;
        button->click();
        return true;
    });
}

void returnFocusOnClose(QDialog* dialog) {
    if (!dialog || dialog->property("vardeloReturnsFocus").toBool()) return;
    dialog->setProperty("vardeloReturnsFocus", true);
    QPointer<QWidget> before = QApplication::focusWidget();
    if (before && before->window() == dialog) before = nullptr;
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, before] {
        QWidget* owner = dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr;
        if (!owner || !owner->isVisible()) return;
        // Another dialog still open above the owner keeps the keyboard.
        if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != dialog) return;
        owner->activateWindow();
        QApplication::setActiveWindow(owner);
        // The remembered widget may have been deleted, moved, hidden or disabled meanwhile. Then
        // the window's own focus widget stays, and the window itself takes the focus only if it
        // has none.
        if (before && before->window() == owner && before->isVisible() && before->isEnabled())
            before->setFocus(Qt::OtherFocusReason);
        else if (!owner->focusWidget())
            owner->setFocus(Qt::OtherFocusReason);
    });
}

namespace {

// The block's Tab stops in the window's current chain order.
QList<QWidget*> tabStopsOf(QWidget* block) {
    QList<QWidget*> stops;
    const auto isStop = [](QWidget* w) { return (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy(); };
    QWidget* start = block->window();
    QWidget* w = start;
    do {
        if ((w == block || block->isAncestorOf(w)) && isStop(w)) stops << w;
        w = w->nextInFocusChain();
    } while (w && w != start);
    return stops;
}

}  // namespace

void orderTabStops(const QList<QWidget*>& blocks) {
    QList<QWidget*> chain;
    // All stops are gathered before any relinking, because setTabOrder alters the chain being
    // read. Blocks giving a, b and c are then linked a to b, b to c.
    for (QWidget* block : blocks) chain << tabStopsOf(block);
    for (int i = 1; i < chain.size(); ++i) QWidget::setTabOrder(chain[i - 1], chain[i]);
}

void useConsoleDialogKeys(QDialog* dialog) {
    pressFocusedButtonOnEnter(dialog);
    returnFocusOnClose(dialog);
}

}  // namespace vardelo
