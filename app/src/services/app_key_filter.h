#pragma once

// The one application-wide key filter: handlers see every key press before the focused
// widget does, in the order they were added; the first that answers true consumes it.

#include <QObject>
#include <functional>
#include <map>

class QKeyEvent;

namespace vardelo {

class AppKeyFilter : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<bool(const QKeyEvent&)>;
    using HandlerId = int;

    // Installs itself on the application at the first call.
    static AppKeyFilter& instance();

    HandlerId addHandler(Handler handler);
    void removeHandler(HandlerId id);
    // Runs the handlers as for a real key press (tests, and widgets that forward keys).
    bool dispatch(const QKeyEvent& event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    AppKeyFilter() = default;
    std::map<HandlerId, Handler> handlers_;
    HandlerId nextId_ = 1;
};

}  // namespace vardelo
