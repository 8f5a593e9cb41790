/*
 * Configures the shared error records dialog for the active sync agent. Its constructor hands the
 * base class a bundle of titles, empty-list texts, a fetch step, a date formatter and the report
 * operations. The fetch asks the sync manager for the agent's errors through a binding captured
 * when the bundle is made, then converts the answer into the records the base dialog works with.
 */
#include "screens/sync/sync_top_bar/sync_agent_error_dialog.h"

#include "screens/sync/shared/agent_binding.h"
#include "screens/sync/sync_item/sync_log_tree.h"
#include "sync_client/sync_mgr.hpp"

namespace vardelo {

namespace {

ErrorRecordsDialog::Kind agentKind(sync_client::SyncMgr& sync) {
    return {QStringLiteral("Sync Agent Errors"),
            QStringLiteral("agentErrorTabs"),
            QStringLiteral("No agent errors"),
            "noAgentErrors",
            [agent = AgentBinding(sync)] {
                return agent.send([&sync = agent.sync()] {
                    return sync.getSyncAgentErrors().then(
                        [](const std::vector<sync_client::SyncStatusErrors>& errors) {
                            return errorRecords(errors);
                        });
                });
            },
            [](const wire::DateTime& date) { return localDateText(date); },
            QStringLiteral("Sync Agent"),
            syncAgentReportOperations(sync)};
}

}  // namespace

SyncAgentErrorDialog::SyncAgentErrorDialog(const PageServices& services, QWidget* parent)
    : ErrorRecordsDialog(agentKind(services.sync), parent) {
    setObjectName(QStringLiteral("syncAgentErrorDialog"));
}

SyncAgentErrorDialog* SyncAgentErrorDialog::show(QWidget* context, const PageServices& services) {
    // Without a context the dialog gets no parent. With one, it is parented to the context's
    // top-level window rather than to the widget that opened it.
    auto* dialog = new SyncAgentErrorDialog(services, context ? context->window() : nullptr);
    dialog->showFitted();
    return dialog;
}

}  // namespace vardelo
