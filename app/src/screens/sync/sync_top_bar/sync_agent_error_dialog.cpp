#include "screens/sync/sync_top_bar/sync_agent_error_dialog.h"

#include "screens/sync/shared/agent_binding.h"
#include "screens/sync/sync_item/sync_log_tree.h"
#include "sync_client/sync_mgr.hpp"

namespace vardelo {

namespace {

ErrorRecordsDialog::Kind agentKind() {
    return {QStringLiteral("Sync Agent Errors"),
            QStringLiteral("agentErrorTabs"),
            QStringLiteral("No agent errors"),
            "noAgentErrors",
            [agent = AgentBinding()] {
                return agent.send([] {
                    return sync_client::SyncMgr::instance().getSyncAgentErrors().then(
                        [](const std::vector<sync_client::SyncStatusErrors>& errors) {
                            return errorRecords(errors);
                        });
                });
            },
            [](const wire::DateTime& date) { return localDateText(date); },
            QStringLiteral("Sync Agent"),
            syncAgentReportOperations(sync_client::SyncMgr::instance())};
}

}  // namespace

SyncAgentErrorDialog::SyncAgentErrorDialog(QWidget* parent)
    : ErrorRecordsDialog(agentKind(), parent) {
    setObjectName(QStringLiteral("syncAgentErrorDialog"));
}

SyncAgentErrorDialog* SyncAgentErrorDialog::show(QWidget* context) {
    auto* dialog = new SyncAgentErrorDialog(context ? context->window() : nullptr);
    dialog->showFitted();
    return dialog;
}

}  // namespace vardelo
