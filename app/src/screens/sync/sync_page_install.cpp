// The program's home page shows the sync agent page under "Sync Agent", with the item
// table, the agent's errors and the settings dialog in their places.

#include "screens/sync/sync_dashboard.h"
#include "screens/sync/sync_item/sync_item_list.h"
#include "screens/sync/sync_top_bar/sync_agent_error_dialog.h"
#include "screens/sync/sync_top_bar/sync_settings/sync_settings_dialog.h"
#include "screens/sync/sync_top_bar/sync_top_bar.h"

namespace {

const bool installed = [] {
    using namespace vardelo;
    SyncDashboard::install();
    SyncDashboard::setItemTableFactory(
        [](QWidget* parent, std::int64_t sourceId) -> QWidget* { return new SyncItemList(sourceId, parent); });
    SyncTopBarWidget::setAgentErrorsOpener([](QWidget* context) { SyncAgentErrorDialog::show(context); });
    SyncTopBarWidget::setSettingsOpener(
        [](QWidget* context, int tab) { sync_settings::SyncSettingsDialog::show(context, tab); });
    return true;
}();

}  // namespace
