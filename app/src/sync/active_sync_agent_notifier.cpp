#include "sync/active_sync_agent_notifier.h"

#include "settings/settings_manager.h"

namespace vardelo {

ActiveSyncAgentNotifier::ActiveSyncAgentNotifier(QObject* parent)
    : QObject(parent), activeAgentId_(SettingsManager::getActiveSyncAgentId()) {}

void ActiveSyncAgentNotifier::setActiveAgentId(const QString& id) {
    if (id == activeAgentId_) return;
    activeAgentId_ = id;
    SettingsManager::setActiveSyncAgentId(id);
    emit changed();
}

}  // namespace vardelo
