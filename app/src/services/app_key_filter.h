#pragma once

// The application's key filter (the start-up makes it, a test its own): handlers see every
// key press, auto-repeat and release before the focused widget does, in the order they were
// added; the first that answers true consumes it.

#include <QObject>
#include <functional>
#include <map>
#include <optional>
#include <utility>

class QKeyEvent;
class QWidget;

namespace vardelo {

// A key going down, repeating while held (the system's auto-repeat), or coming up.
enum class KeyPhase { down, repeat, up };

class AppKeyFilter : public QObject {
    Q_OBJECT
  public:
    using Handler = std::function<bool(const QKeyEvent&)>;
    using HandlerId = int;
    // Shortcut tables bound to the focus come after the handlers that watch the whole
    // keyboard (an open preview, a running tour), which take their keys first.
    enum class Order { first, shortcuts };

    // Installs itself on the application, when there is one (else at the first handler
    // added once there is).
    explicit AppKeyFilter(QObject* parent = nullptr);

    HandlerId addHandler(Handler handler, Order order = Order::first);
    void removeHandler(HandlerId id);
    // Runs the handlers as for a real key event (tests, and widgets that forward keys).
    bool dispatch(const QKeyEvent& event);
    // The phase of a key event; none for the release half of an auto-repeat, which is no
    // real release: the key is still held.
    static std::optional<KeyPhase> phaseOf(const QKeyEvent& event);
    // Whether a modal dialog of another window is open over `widget`: the keys are that
    // dialog's then, and a handler for something it covers leaves them to it.
    static bool coveredByModal(const QWidget* widget);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void watchApplication();

    bool watching_ = false;
    std::map<HandlerId, std::pair<Order, Handler>> handlers_;
    HandlerId nextId_ = 1;
};

}  // namespace vardelo
