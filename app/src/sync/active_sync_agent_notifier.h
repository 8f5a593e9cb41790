#pragma once

#include <QObject>
#include <QString>
#include <chrono>
#include <optional>
#include <vector>

#include "sync_client/sync_agent_config.hpp"

namespace sync_client {
class SyncMgr;
}

namespace vardelo {

// The configured sync agents and the active one, as stored in the settings, with the sync
// gateway it is given (which outlives it) kept pointed at the active agent. Every operation writes the settings first and tells
// the listeners afterwards, and only when something changed. The settings writes return
// once written, so the operations complete before they return.
class ActiveSyncAgentNotifier : public QObject {
    Q_OBJECT
  public:
    using Agent = sync_client::SyncAgentConfig;

    // Reads the agents and the active id; an id that no agent has, or an agent whose
    // address SyncMgr refuses (the file can be edited by hand), leaves "local" active.
    // Then points SyncMgr at the active agent.
    explicit ActiveSyncAgentNotifier(sync_client::SyncMgr& sync, QObject* parent = nullptr);

    // A copy: later changes never alter a list handed out before.
    std::vector<Agent> agents() const { return agents_; }
    // The agent of the active id, else the built-in one.
    Agent activeAgent() const;
    const QString& activeAgentId() const { return activeId_; }

    // Makes a configured agent active. The current id or one no agent has changes nothing.
    // Throws std::invalid_argument, changing nothing, when SyncMgr refuses the address.
    void setActive(const QString& id);
    // Appends a new, not built-in agent; the active agent stays.
    Agent addAgent(const QString& name, const QString& url);
    // New name and address of the agent (a built-in agent keeps its address; none keeps
    // the old one). For the active agent SyncMgr follows; it refusing the address throws
    // std::invalid_argument and changes nothing.
    void updateAgent(const QString& id, const QString& name,
                     const std::optional<QString>& url = std::nullopt);
    // Removes an agent; never the built-in one. Deleting the active agent makes "local" active.
    void deleteAgent(const QString& id);

    // "agent_" and the time in microseconds since the epoch, in base 36.
    static QString _generateId(std::chrono::microseconds sinceEpoch);

  signals:
    void changed();

  private:
    const Agent* find(const QString& id) const;

    sync_client::SyncMgr& sync_;

    std::vector<Agent> agents_;
    QString activeId_;
    std::chrono::microseconds lastGenerated_{0};
};

}  // namespace vardelo
