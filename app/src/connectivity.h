#pragma once

// Whether the machine has any network connection at all, from the system's list of active
// connection kinds. Says nothing about whether a server can be reached.

#include <QObject>
#include <QStringList>
#include <functional>
#include <optional>

#include "rest/future.h"

class QTimer;

namespace vardelo::applog {
class AppLogger;
}

namespace vardelo {

enum class ConnectionStatus { connected, disconnected };

// "ConnectionStatus.connected" or "ConnectionStatus.disconnected".
QString connectionStatusText(ConnectionStatus status);

// The active connection kinds, each one of "bluetooth", "wifi", "ethernet", "mobile", "vpn",
// "other" and "none"; throws when the system cannot be asked.
using ConnectionKindsQuery = std::function<QStringList()>;

// The system's answer on this platform: the network interfaces that are up and running,
// loopback left out, by kind; "none" when there is no such interface.
QStringList systemConnectionKinds();

class ConnCheck : public QObject {
    Q_OBJECT
public:
    // Empty members take the system's query and the application logger.
    explicit ConnCheck(ConnectionKindsQuery query = {}, applog::AppLogger* log = nullptr,
                       QObject* parent = nullptr);

    // None until a probe gave a clear answer.
    std::optional<ConnectionStatus> status() const { return status_; }

    // One probe: only a single "none" makes the status disconnected; any real kind makes
    // it connected; an empty list or a failing query leaves it as it was (the failure is
    // logged).
    rest::Future<rest::Unit> checkConnectionPlus();

    // Probes once per interval for the rest of the checker's life.
    void startPeriodicProbe(int intervalMs = 1000);

    void setQuery(ConnectionKindsQuery query) { query_ = std::move(query); }

private:
    ConnectionKindsQuery query_;
    applog::AppLogger* log_;
    std::optional<ConnectionStatus> status_;
    QTimer* timer_ = nullptr;
};

// The process's checker, made on first use with its 1-second probe running.
ConnCheck& connCheck();

}  // namespace vardelo
