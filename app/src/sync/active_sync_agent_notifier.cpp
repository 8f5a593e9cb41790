/*
 * Keeps the list of sync agents and the id of the active one, in step with the stored settings and
 * with the sync client, which is given the active agent's configuration. Changes to the active
 * agent's choice or address go to the client as well as to the settings, and a change that takes
 * effect ends with the changed signal. Requests naming an unknown id are ignored without a signal.
 */
#include "sync/active_sync_agent_notifier.h"

#include <stdexcept>

#include "logging/app_logger.h"
#include "settings/settings_manager.h"
#include "sync_client/sync_mgr.hpp"

namespace vardelo {

using sync_client::kLocalAgentId;
using sync_client::SyncMgr;

ActiveSyncAgentNotifier::ActiveSyncAgentNotifier(SyncMgr& sync, QObject* parent)
    : QObject(parent),
      sync_(sync),
      agents_(SettingsManager::getSyncAgents()),
      activeId_(SettingsManager::getActiveSyncAgentId()) {
    // A stored id that is no longer in the list falls back to the built-in one. The constructor
    // does not write this back to the settings.
    if (!find(activeId_)) activeId_ = kLocalAgentId;
    try {
        sync_.applyAgentConfig(activeAgent());
    } catch (const std::invalid_argument& e) {
        // A hand-edited address must not end the program: start on the built-in agent.
        logger().w(
            QStringLiteral("The stored sync agent \"%1\" has an unusable address; using \"%2\"")
                .arg(activeId_, kLocalAgentId),
            QString::fromUtf8(e.what()));
        // Set only after the log entry, which has to name the refused agent. activeAgent() on the
        // next line reads this id.
        activeId_ = kLocalAgentId;
        sync_.applyAgentConfig(activeAgent());
    }
}

// The pointer leads into agents_ and is valid only until that vector is replaced, so callers
// finish with it before they assign a new list.
const ActiveSyncAgentNotifier::Agent* ActiveSyncAgentNotifier::find(const QString& id) const {
    for (const Agent& agent : agents_)
        if (agent.id() == id) return &agent;
    return nullptr;
}

ActiveSyncAgentNotifier::Agent ActiveSyncAgentNotifier::activeAgent() const {
    const Agent* agent = find(activeId_);
    // Covers a list that does not contain the active id, such as a stored list without the
    // built-in agent.
    return agent ? *agent : Agent::builtinAgent();
}

void ActiveSyncAgentNotifier::setActive(const QString& id) {
    if (id == activeId_) return;
    const Agent* agent = find(id);
    if (!agent) return;
    // Applied before anything is stored, so a refused address leaves the old agent in place.
    sync_.applyAgentConfig(*agent);
    activeId_ = id;
    SettingsManager::setActiveSyncAgentId(id);
    emit changed();
}

ActiveSyncAgentNotifier::Agent ActiveSyncAgentNotifier::addAgent(const QString& name,
                                                                 const QString& url) {
    // Two adds within one microsecond would otherwise share an id.
    using namespace std::chrono;
    // If the last id came from 1000 and the clock reads 1000 again, or has been set back to 990,
    // the next one uses 1001.
    microseconds now = duration_cast<microseconds>(system_clock::now().time_since_epoch());
    if (now <= lastGenerated_) now = lastGenerated_ + microseconds(1);
    lastGenerated_ = now;
    const QString id = _generateId(now);
    Agent added(id, name, url, false);
    std::vector<Agent> next = agents_;
    next.push_back(added);
    // The new agent is only listed: it does not become active, and its address is not applied to
    // the sync client here.
    agents_ = std::move(next);
    SettingsManager::setSyncAgents(agents_);
    emit changed();
    return added;
}

void ActiveSyncAgentNotifier::updateAgent(const QString& id, const QString& name,
                                          const std::optional<QString>& url) {
    const Agent* agent = find(id);
    if (!agent) return;
    // The built-in agent can be renamed, but an address given for it is dropped.
    const Agent replaced = agent->copyWith(name, agent->builtin() ? std::nullopt : url);
    // An edit that changes nothing causes no write and no signal.
    if (replaced == *agent) return;
    // Applied before the write, so a refused address changes nothing.
    if (id == activeId_) sync_.applyAgentConfig(replaced);
    std::vector<Agent> next = agents_;
    for (Agent& a : next)
        if (a.id() == id) {
            a = replaced;
            break;
        }
    agents_ = std::move(next);
    SettingsManager::setSyncAgents(agents_);
    emit changed();
}

void ActiveSyncAgentNotifier::deleteAgent(const QString& id) {
    const Agent* agent = find(id);
    if (!agent || agent->builtin()) return;
    std::vector<Agent> next;
    for (const Agent& a : agents_)
        if (a.id() != id) next.push_back(a);
    agents_ = std::move(next);
    // Runs after the list was replaced, so activeAgent() no longer sees the deleted entry. The id
    // must be reset before that call, which looks it up.
    if (id == activeId_) {
        activeId_ = kLocalAgentId;
        SettingsManager::setActiveSyncAgentId(activeId_);
        sync_.applyAgentConfig(activeAgent());
    }
    SettingsManager::setSyncAgents(agents_);
    emit changed();
}

// Writes the count in base 36 to keep ids short: 1001 is 27 * 36 + 29, digits r and t, giving
// "agent_rt".
QString ActiveSyncAgentNotifier::_generateId(std::chrono::microseconds sinceEpoch) {
    return QStringLiteral("agent_") +
           QString::number(static_cast<qlonglong>(sinceEpoch.count()), 36);
}

}  // namespace vardelo
