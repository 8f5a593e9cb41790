/*
 * Checks the name and address typed for a sync agent, words the related hints and tests whether an
 * agent answers. The validators return a message when the text is refused and nothing when it
 * passes, and the plain http warning builds on the address validator. The connection test turns
 * both outcomes into an ordinary result value.
 */
#include "screens/sync/sync_top_bar/sync_settings/agent_rules.h"

#include <QUrl>

#include "rest/trusted_host.h"
#include "sync_client/sync_mgr.hpp"
#include "utils/error_texts.h"

namespace vardelo::sync_settings {

std::optional<QString> validateAgentName(const QString& text,
                                         const std::vector<sync_client::SyncAgentConfig>& saved,
                                         const QString& ownId) {
    const QString name = text.trimmed();
    if (name.isEmpty()) return QStringLiteral("Name is required");
    // The agent's own id is skipped, so saving it with its name unchanged is no clash. With "Home
    // " saved under another id, typing "home" is refused.
    for (const auto& agent : saved)
        if (agent.id() != ownId && agent.name().trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return QStringLiteral("An agent with this name exists");
    return std::nullopt;
}

std::optional<QString> validateAgentUrl(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return QStringLiteral("URL is required");
    const QUrl url(trimmed, QUrl::StrictMode);
    // A bare "localhost:8080" parses with "localhost" as its scheme, so it is refused here too.
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || scheme.isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return QStringLiteral("Must be a full http:// or https:// URL");
    if (url.host().isEmpty()) return QStringLiteral("URL is missing a host");
    return std::nullopt;
}

std::optional<QString> agentUrlWarning(const QString& text) {
    // An invalid address already has its own message, so it gets no warning as well.
    if (validateAgentUrl(text)) return std::nullopt;
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (url.scheme().toLower() != QLatin1String("http") || rest::isTrustedAddress(url)) return std::nullopt;
    return QStringLiteral("This is plain http to another machine: what is sent to the agent, API tokens "
                          "among it, crosses the network unencrypted. Use https where you can.");
}

QString tokenStoredText(const QString& agentUrl) {
    const QUrl url(agentUrl.trimmed());
    const QString host = url.host();
    // An address without a readable host is worded as this machine.
    if (host.isEmpty() || sync_client::SyncAgentConfig(QString(), QString(), agentUrl).isLoopback())
        return QStringLiteral("The agent on this machine already stores it");
    return QStringLiteral("The agent at %1 already stores it").arg(host.left(253));
}

QString normalizedAgentUrl(const QString& text) {
    QString url = text.trimmed();
    if (!url.endsWith(QLatin1Char('/'))) url += QLatin1Char('/');
    return url;
}

rest::Future<ProbeResult> probeAgent(const sync_client::SyncAgentConfig& agent) {
    rest::Future<std::optional<sync_client::SyncStatusReadV1>> request;
    // A throw while starting the request becomes a failed future, so one catchError below handles
    // both kinds of failure.
    try {
        request = sync_client::SyncMgr::testAgentConnection(agent);
    } catch (...) {
        request = rest::Future<std::optional<sync_client::SyncStatusReadV1>>::failed(
            std::current_exception());
    }
    return request
        .then([](const std::optional<sync_client::SyncStatusReadV1>&) {
            return ProbeResult{true, {}};
        })
        .catchError([](std::exception_ptr error) {
            return ProbeResult{false, extractApiErrorMessage(error)};
        });
}

}  // namespace vardelo::sync_settings
