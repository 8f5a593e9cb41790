#pragma once

// The agent a tab's list came from. SyncMgr's one client follows the active agent, so a list
// loaded from one agent must not hand its entries to requests that would now reach another:
// the tab binds each loaded list to the agent's address, refuses actions once the client
// points elsewhere, and reloads when the active agent changes.

#include <QObject>
#include <QString>
#include <exception>

namespace sync_client {
class SyncMgr;
}

namespace vardelo {
class ActiveSyncAgentNotifier;
}

namespace vardelo::sync_settings {

class AgentScope : public QObject {
    Q_OBJECT
  public:
    // Watches the application's model unless another is given (none: no switches are seen).
    explicit AgentScope(sync_client::SyncMgr& sync, QObject* parent = nullptr,
                        ActiveSyncAgentNotifier* model = nullptr);

    // The address the shared agent client points at now.
    QString currentAgent() const;
    sync_client::SyncMgr& sync() const { return sync_; }
    // The failure of an action refused because the active agent is no longer the list's.
    static std::exception_ptr switchedFailure();
    static QString switchedText();

  signals:
    // The active agent, or its address, changed.
    void switched();

  private:
    sync_client::SyncMgr& sync_;
    QString seen_;
};

}  // namespace vardelo::sync_settings
