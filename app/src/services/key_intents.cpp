#include "services/key_intents.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>

#include <map>

#include "services/app_key_filter.h"

namespace vardelo {

namespace {

// Kept as a child of its area, so the bindings go with it.
class KeyActionBindings : public QObject {
  public:
    explicit KeyActionBindings(QObject* parent) : QObject(parent) {}
    std::map<KeyIntent, std::shared_ptr<IntentAction>> actions;
};

KeyActionBindings* bindingsOf(const QWidget* area, bool create) {
    if (!area) return nullptr;
    for (QObject* child : area->children()) {
        if (auto* b = dynamic_cast<KeyActionBindings*>(child)) return b;
    }
    if (!create) return nullptr;
    return new KeyActionBindings(const_cast<QWidget*>(area));
}

// Whether the focused control wants the key itself (a text field's cursor keys), as Qt
// asks it before a shortcut.
bool focusedControlUsesKey(QWidget* focus, const QKeyEvent& event) {
    // A slider or spin box steps its value with the arrow keys without claiming them first.
    const bool arrow = event.key() == Qt::Key_Left || event.key() == Qt::Key_Right ||
                       event.key() == Qt::Key_Up || event.key() == Qt::Key_Down;
    if (arrow && (qobject_cast<QAbstractSlider*>(focus) || qobject_cast<QAbstractSpinBox*>(focus))) return true;
    QKeyEvent ask(QEvent::ShortcutOverride, event.key(), event.modifiers(), event.nativeScanCode(),
                  event.nativeVirtualKey(), event.nativeModifiers(), event.text(),
                  event.isAutoRepeat(), static_cast<quint16>(event.count()));
    ask.ignore();
    QCoreApplication::sendEvent(focus, &ask);
    return ask.isAccepted();
}

}  // namespace

std::optional<KeyIntent> intentForKey(int key, Qt::KeyboardModifiers modifiers) {
    // Arrow keys report the keypad flag on some systems; it is no modifier the user holds.
    const Qt::KeyboardModifiers held = modifiers & ~Qt::KeypadModifier;
    if (held == Qt::ControlModifier) {
        if (key == Qt::Key_W) return KeyIntent::CloseTabIntent;
        if (key == Qt::Key_G) return KeyIntent::GalleryViewIntent;
        return std::nullopt;
    }
    if (held != Qt::NoModifier) return std::nullopt;
    switch (key) {
        case Qt::Key_Down:
            return KeyIntent::SwitchToOlderDatasetIntent;
        case Qt::Key_Up:
            return KeyIntent::SwitchToNewerDatasetIntent;
        case Qt::Key_Right:
            return KeyIntent::NextFileIntent;
        case Qt::Key_Left:
            return KeyIntent::PreviousFile;
        default:
            return std::nullopt;
    }
}

void KeyActions::bind(QWidget* area, KeyIntent intent, std::shared_ptr<IntentAction> action) {
    if (!area) return;
    bindingsOf(area, true)->actions[intent] = std::move(action);
}

IntentAction* KeyActions::boundBy(const QWidget* area, KeyIntent intent) {
    KeyActionBindings* b = bindingsOf(area, false);
    if (!b) return nullptr;
    const auto it = b->actions.find(intent);
    return it == b->actions.end() ? nullptr : it->second.get();
}

bool KeyActions::route(QWidget* from, const QWidget* root, KeyIntent intent) {
    for (QWidget* w = from; w; w = w->parentWidget()) {
        if (boundBy(w, intent)) {
            // The action may rebuild the area it belongs to; it is kept for the call.
            std::shared_ptr<IntentAction> keep = bindingsOf(w, false)->actions[intent];
            keep->invoke(intent);
            return true;
        }
        if (w == root) break;
    }
    return false;
}

bool handleHomeKey(QWidget* page, const QKeyEvent& event) {
    if (!page) return false;
    const auto phase = AppKeyFilter::phaseOf(event);
    if (phase != KeyPhase::down && phase != KeyPhase::repeat) return false;
    const std::optional<KeyIntent> intent = intentForKey(event.key(), event.modifiers());
    if (!intent) return false;
    QWidget* focus = QApplication::focusWidget();
    if (!focus || (focus != page && !page->isAncestorOf(focus))) return false;
    if (focusedControlUsesKey(focus, event)) return false;
    return KeyActions::route(focus, page, *intent);
}

void installHomeKeyTable(QWidget* page, AppKeyFilter& keys) {
    if (!page) return;
    QPointer<QWidget> guard(page);
    const AppKeyFilter::HandlerId id = keys.addHandler(
        [guard](const QKeyEvent& event) { return handleHomeKey(guard, event); },
        AppKeyFilter::Order::shortcuts);
    QPointer<AppKeyFilter> filter(&keys);
    QObject::connect(page, &QObject::destroyed, [filter, id] {
        if (filter) filter->removeHandler(id);
    });
}

}  // namespace vardelo
