#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

namespace vardelo::platform {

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
