/*
 * Builds the error dialog of one sync source on top of the shared ErrorRecordsDialog. sourceKind()
 * supplies what is specific to a source: the texts, the request that fetches the records and the
 * report operations. The constructor hands these to the base class and then rearranges the header
 * the base has built, and show() creates the dialog, fits it and returns it.
 */
#include "screens/sync/sync_source/source_error_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "screens/sync/shared/agent_binding.h"
#include "screens/sync/sync_item/sync_log_tree.h"
#include "sync_client/sync_mgr.hpp"
#include "ui_common/plain_label.h"

namespace vardelo::sync_source {

namespace {

// The fetch lambda holds its own copy of the id and an AgentBinding made here, so a later read
// uses the binding of this opening and does not need the source record to stay alive.
ErrorRecordsDialog::Kind sourceKind(sync_client::SyncMgr& sync, std::int64_t sourceId) {
    return {QStringLiteral("Sync Source Errors"),
            QStringLiteral("sourceErrorTabs"),
            QStringLiteral("No error details available"),
            "noSourceErrors",
            [sourceId, agent = AgentBinding(sync)] {
                return agent.send([sourceId, &sync = agent.sync()] {
                    return sync.getSyncSourceErrors(sourceId).then(
                        [](const std::vector<sync_client::SyncSourceError>& errors) {
                            return errorRecords(errors);
                        });
                });
            },
            [](const wire::DateTime& date) { return utcDateText(date); },
            QStringLiteral("Sync Source"),
            syncSourceReportOperations(sync, sourceId)};
}

}  // namespace

SyncSourceErrorDialog::SyncSourceErrorDialog(const sync_client::SyncSourceReadV1& source,
                                             const PageServices& services, QWidget* parent)
    : ErrorRecordsDialog(sourceKind(services.sync, source.id()), parent) {
    setObjectName(QStringLiteral("syncSourceErrorDialog"));
    // The source's name under the bold title.
    if (auto* row = qobject_cast<QHBoxLayout*>(header()->layout())) {
        if (auto* title = header()->findChild<QLabel*>(QStringLiteral("dialogHeaderTitle"))) {
            const int at = row->indexOf(title);
            // The title leaves the row before it joins the column, as a widget belongs to one
            // layout at a time. The index taken beforehand puts the column where the title was.
            row->removeWidget(title);
            auto* column = new QVBoxLayout;
            column->setSpacing(2);
            column->addWidget(title);
            auto* name =
                ui::plainLabel(QString::fromStdString(source.name()), header(), "sourceName");
            name->setWordWrap(false);
            column->addWidget(name);
            row->insertLayout(at, column, 1);
        }
    }
}

SyncSourceErrorDialog* SyncSourceErrorDialog::show(QWidget* context, const PageServices& services,
                                                   const sync_client::SyncSourceReadV1& source) {
    auto* dialog =
        new SyncSourceErrorDialog(source, services, context ? context->window() : nullptr);
    dialog->showFitted();
    return dialog;
}

}  // namespace vardelo::sync_source
