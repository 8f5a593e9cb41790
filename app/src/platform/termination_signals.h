#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

namespace vardelo::platform {

// Catches SIGTERM, SIGINT and SIGHUP from now on: a signal that comes before a
// TerminationSignals exists (the application object is still being made) is kept and handed
// to it once it does. Safe to call more than once; call it first thing in main.
void catchTerminationSignals();

// The first termination signal caught so far, 0 when none.
int caughtTerminationSignal();

// Turns SIGTERM, SIGINT and SIGHUP into a call on the UI thread, so that the program ends
// through its normal exit path (the local database is closed first).
class TerminationSignals : public QObject {
    Q_OBJECT
  public:
    explicit TerminationSignals(std::function<void(int signal)> handler, QObject* parent = nullptr);
    ~TerminationSignals() override;

  private:
    std::function<void(int)> handler_;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace vardelo::platform
