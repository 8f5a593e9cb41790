#pragma once

// The home page's keyboard shortcuts: a key table maps keys to intents, and the areas that
// can carry out an intent bind an action to it. A key reaches an action only while the
// keyboard focus is inside an area that binds one for its intent (the nearest such area
// above the focus); elsewhere, and when the focused control uses the key itself (a text
// field's arrows), the key is left to the other handlers.

#include <Qt>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>

class QKeyEvent;
class QWidget;

namespace vardelo {

class AppKeyFilter;

// Marker values without fields; names as the rest of the program uses them.
enum class KeyIntent {
    CloseTabIntent,
    GalleryViewIntent,
    SwitchToOlderDatasetIntent,
    SwitchToNewerDatasetIntent,
    NextFileIntent,
    PreviousFile,
};

// The key table: Control+W, Control+G and the four arrow keys alone. Either Control key
// serves; any other modifier held gives no intent.
std::optional<KeyIntent> intentForKey(int key, Qt::KeyboardModifiers modifiers);

class IntentAction {
  public:
    virtual ~IntentAction() = default;
    virtual void invoke(KeyIntent intent) = 0;
};

// An action that calls one callback without arguments.
class CallbackAction : public IntentAction {
  public:
    explicit CallbackAction(std::function<void()> callback) : callback_(std::move(callback)) {}
    void invoke(KeyIntent) override {
        if (callback_) callback_();
    }

  private:
    std::function<void()> callback_;
};

class NextFileAction : public CallbackAction {
  public:
    using CallbackAction::CallbackAction;
};
class PreviousFileAction : public CallbackAction {
  public:
    using CallbackAction::CallbackAction;
};
class CloseTabAction : public CallbackAction {
  public:
    using CallbackAction::CallbackAction;
};

// The actions an area binds; they live as long as the area does.
namespace KeyActions {
void bind(QWidget* area, KeyIntent intent, std::shared_ptr<IntentAction> action);
// The action the area itself binds for the intent, or null.
IntentAction* boundBy(const QWidget* area, KeyIntent intent);
// Carries out the intent for the nearest area at or above from (up to and including
// root) that binds it. Answers whether one did.
bool route(QWidget* from, const QWidget* root, KeyIntent intent);
}  // namespace KeyActions

// Installs the key table for everything below page, for as long as page lives: a key
// pressed (or repeating) while the focus is inside it goes to the nearest bound action. The
// table's handler sits in keys.
void installHomeKeyTable(QWidget* page, AppKeyFilter& keys);

// The key table's decision for one key event with the focus where it is now: whether it
// was carried out (tests, and the application's key filter).
bool handleHomeKey(QWidget* page, const QKeyEvent& event);

}  // namespace vardelo
