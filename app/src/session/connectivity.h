#pragma once

// Whether the machine has any network connection at all, from the system's list of active
// connection kinds. Says nothing about whether a server can be reached.

#include <QList>
#include <QNetworkInterface>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <optional>

#include "rest/future.h"
#include "session/server_config.h"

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

// One network interface as the system reports it.
struct NetworkInterfaceState {
    QString name;
    QNetworkInterface::InterfaceType type = QNetworkInterface::Unknown;
    bool up = false;
    bool running = false;
    bool loopback = false;
};

// The system's interfaces.
QList<NetworkInterfaceState> systemInterfaces();

// The addresses the program talks to now: the server list's host and the chosen server (the
// session's, else the stored name looked up in the kept copy of the list).
QList<QUrl> programTargets(const std::optional<ServerConfig>& chosen);

// The interfaces that are up and running, by kind; "none" when there is no such interface.
// Loopback counts (as "other") only while one of the targets is on this machine: a
// container or CI runner with only "lo" still reaches a loopback server. The targets are
// asked only when no other interface answers.
QStringList connectionKindsOf(const QList<NetworkInterfaceState>& interfaces,
                              const std::function<QList<QUrl>()>& targets);

// The system's answer on this platform: connectionKindsOf(systemInterfaces(), programTargets)
// with the server chosen, when given.
QStringList systemConnectionKinds(const std::function<std::optional<ServerConfig>()>& chosen = {});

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
