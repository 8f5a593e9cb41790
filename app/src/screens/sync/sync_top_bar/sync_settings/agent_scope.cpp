/*
 * Tells a settings tab when the active agent's address has changed. It remembers the address last
 * seen, compares it at each notification of the agent model and emits its signal on a difference.
 * It also supplies the failure for actions refused after a switch.
 */
#include "screens/sync/sync_top_bar/sync_settings/agent_scope.h"

#include <stdexcept>

#include "screens/sync/shared/agent_binding.h"
#include "services/frame_services.h"
#include "sync/active_sync_agent_notifier.h"

namespace vardelo::sync_settings {

AgentScope::AgentScope(sync_client::SyncMgr& sync, QObject* parent, ActiveSyncAgentNotifier* model)
    : QObject(parent), sync_(sync), seen_(currentAgent()) {
    if (!model) model = frameServices().activeSyncAgent;
    if (!model) return;
    // The model also notifies on renames and new agents: only a new address counts.
    connect(model, &ActiveSyncAgentNotifier::changed, this, [this] {
        const QString now = currentAgent();
        if (now == seen_) return;
        // Stored before the signal, so a slot that causes another notification for the same
        // address does not emit again.
        seen_ = now;
        emit switched();
    });
}

QString AgentScope::currentAgent() const {
    return AgentBinding::currentAgent(sync_);
}

QString AgentScope::switchedText() {
    return AgentBinding::switchedText() + QStringLiteral(" The list now shows the new agent.");
}

std::exception_ptr AgentScope::switchedFailure() {
    return std::make_exception_ptr(std::runtime_error(switchedText().toStdString()));
}

}  // namespace vardelo::sync_settings
