/*
 * Turns the system's interface list into connection kinds and keeps a connected or disconnected
 * status from them. Interface states go through connectionKindsOf, which filters and names them
 * and asks for the target addresses when only loopback is left. ConnCheck runs that query, or an
 * injected one, and stores the verdict; a repeating timer drives it, so a reader of the status
 * sees the last clear answer and not a fresh measurement.
 */
#include "session/connectivity.h"
#include "logging/log_safe.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QTimer>
#include <algorithm>
#include <cstdio>

#include "logging/app_logger.h"
#include "logging/stack_trace.h"
#include "session/server_config.h"
#include "session/session_settings.h"
#include "settings/settings_manager.h"

namespace vardelo {

QString connectionStatusText(ConnectionStatus status) {
    return status == ConnectionStatus::connected ? QStringLiteral("ConnectionStatus.connected")
                                                 : QStringLiteral("ConnectionStatus.disconnected");
}

QList<NetworkInterfaceState> systemInterfaces() {
    QList<NetworkInterfaceState> out;
    for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
        const auto flags = iface.flags();
        out.append({iface.name(), iface.type(), flags.testFlag(QNetworkInterface::IsUp),
                    flags.testFlag(QNetworkInterface::IsRunning),
                    flags.testFlag(QNetworkInterface::IsLoopBack)});
    }
    return out;
}

// The chosen server replaces the lookup by stored name and is not merged with it. Without one,
// each kept entry that has the stored name adds its address, so a duplicate name adds several;
// with no stored name or no kept copy only the list host remains.
QList<QUrl> programTargets(const std::optional<ServerConfig>& chosen) {
    QList<QUrl> targets{QUrl(SessionSettings::serverListHost())};
    if (const auto& server = chosen) {
        targets.append(QUrl(server->kapletUrl));
        return targets;
    }
    const std::optional<QString> name = SettingsManager::getServerName();
    if (!name) return targets;
    if (const auto kept = ServerInfoMgr::readCopy(ServerInfoMgr::defaultCopyPath()))
        for (const ServerConfig& server : *kept)
            if (server.name == *name) targets.append(QUrl(server.kapletUrl));
    return targets;
}

namespace {

bool onThisMachine(const QUrl& url) {
    const QString host = url.host();
    // QHostAddress parses numeric addresses and looks up no names, so "localhost" needs its own
    // test.
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

}  // namespace

QStringList connectionKindsOf(const QList<NetworkInterfaceState>& interfaces,
                              const std::function<QList<QUrl>()>& targets) {
    QStringList kinds;
    bool loopbackUp = false;
    for (const NetworkInterfaceState& iface : interfaces) {
        if (!iface.up) continue;
        // Loopback is noted before the running test, so being up is enough for it, and it adds no
        // kind at this point.
        if (iface.loopback) {
            loopbackUp = true;
            continue;
        }
        if (!iface.running) continue;
        QString kind;
        switch (iface.type) {
            case QNetworkInterface::Ethernet:
                kind = QStringLiteral("ethernet");
                break;
            case QNetworkInterface::Wifi:
                kind = QStringLiteral("wifi");
                break;
            case QNetworkInterface::Phonet:
            case QNetworkInterface::CanBus:
                // Inside the switch this continues the interface loop, so such a link adds no
                // kind, not even "other".
                continue;
            case QNetworkInterface::Virtual:
                kind = QStringLiteral("vpn");
                break;
            default:
                kind = QStringLiteral("other");
                break;
        }
        if (!kinds.contains(kind)) kinds.append(kind);
    }
    if (kinds.isEmpty() && loopbackUp && targets) {
        const QList<QUrl> wanted = targets();
        if (std::any_of(wanted.begin(), wanted.end(), onThisMachine))
            kinds.append(QStringLiteral("other"));
    }
    if (kinds.isEmpty()) kinds.append(QStringLiteral("none"));
    return kinds;
}

QStringList systemConnectionKinds(const std::function<std::optional<ServerConfig>()>& chosen) {
    // The reference capture holds because connectionKindsOf calls the function before it returns
    // and does not store it.
    return connectionKindsOf(systemInterfaces(), [&chosen] {
        return programTargets(chosen ? chosen() : std::nullopt);
    });
}

ConnCheck::ConnCheck(ConnectionKindsQuery query, applog::AppLogger* log, QObject* parent)
    : QObject(parent),
      query_(query ? std::move(query) : ConnectionKindsQuery([] { return systemConnectionKinds(); })),
      log_(log) {}

rest::Future<rest::Unit> ConnCheck::checkConnectionPlus() {
    static const QStringList kReal = {QStringLiteral("mobile"),    QStringLiteral("wifi"),
                                      QStringLiteral("ethernet"),  QStringLiteral("vpn"),
                                      QStringLiteral("bluetooth"), QStringLiteral("other")};
    try {
        const QStringList kinds = query_();
        // "none" counts only when it stands alone: "none" with "wifi" passes the second test and
        // means connected.
        if (kinds.size() == 1 && kinds.first() == QLatin1String("none")) {
            status_ = ConnectionStatus::disconnected;
        } else if (std::any_of(kinds.begin(), kinds.end(),
                               [](const QString& k) { return kReal.contains(k); })) {
            status_ = ConnectionStatus::connected;
        } else {
            printLine(QStringLiteral("Other connection types detected: [") +
                      kinds.join(QStringLiteral(", ")) + QLatin1Char(']'));
        }
    } catch (const std::exception& e) {
        applog::AppLogger& out = log_ ? *log_ : logger();
        out.e(QStringLiteral("Error checking connectivity: ") + QString::fromUtf8(e.what()));
    }
    // The probe has already run by now, so the future is complete from the start and carries no
    // verdict; callers read status().
    return rest::Future<rest::Unit>::ready(rest::Unit{});
}

void ConnCheck::startPeriodicProbe(int intervalMs) {
    // A second call reuses the one timer and its single connection, and start() restarts it with
    // the new interval. Starting it probes nothing at once: the first probe comes after
    // intervalMs.
    if (!timer_) {
        timer_ = new QTimer(this);
        connect(timer_, &QTimer::timeout, this, [this] { checkConnectionPlus(); });
    }
    timer_->start(intervalMs);
}

ConnCheck& connCheck() {
    // The application object owns the checker and deletes it while the static pointer stays set,
    // so the first call must come after that object is made and no call may follow its end.
    static ConnCheck* check = [] {
        auto* made = new ConnCheck({}, nullptr, QCoreApplication::instance());
        made->startPeriodicProbe();
        return made;
    }();
    return *check;
}

}  // namespace vardelo
