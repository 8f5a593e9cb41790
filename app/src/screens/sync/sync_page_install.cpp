// The program's home page shows the sync agent page under "Sync Agent", with the detail panel,
// the item table, the source dialogs, the agent's errors and the settings dialog in their places.

#include <QVBoxLayout>

#include "screens/sync/sync_dashboard.h"
#include "screens/sync/sync_item/sync_item_list.h"
#include "screens/sync/sync_source/source_delete_dialog.h"
#include "screens/sync/sync_source/source_detail_panel.h"
#include "screens/sync/sync_source/source_dialogs.h"
#include "screens/sync/sync_source/sync_source_list.h"
#include "screens/sync/sync_top_bar/sync_agent_error_dialog.h"
#include "screens/sync/sync_top_bar/sync_settings/sync_settings_dialog.h"
#include "screens/sync/sync_top_bar/sync_top_bar.h"

namespace {

using vardelo::SyncSourceDetailView;

// The page's slot for the detail panel: the panel is made with the first record it is given.
class DetailPanelHost : public SyncSourceDetailView {
public:
    DetailPanelHost(QWidget* parent, std::function<void()> refresh)
        : SyncSourceDetailView(parent), refresh_(std::move(refresh)), layout_(new QVBoxLayout(this)) {
        layout_->setContentsMargins(0, 0, 0, 0);
    }
    void setSource(const sync_client::SyncSourceReadV1& source) override {
        if (panel_) return panel_->setSource(source);
        panel_ = new vardelo::sync_source::SyncSourceDetailPanel(source, refresh_, this);
        layout_->addWidget(panel_);
    }

private:
    std::function<void()> refresh_;
    QVBoxLayout* layout_;
    vardelo::sync_source::SyncSourceDetailPanel* panel_ = nullptr;
};

const bool syncPageInstalled = [] {
    using namespace vardelo;
    SyncDashboard::install();
    SyncDashboard::setDetailPanelFactory([](QWidget* parent, std::function<void()> refresh) -> SyncSourceDetailView* {
        return new DetailPanelHost(parent, std::move(refresh));
    });
    SyncDashboard::setItemTableFactory(
        [](QWidget* parent, std::int64_t sourceId) -> QWidget* { return new SyncItemList(sourceId, parent); });
    SyncSourceList::setCreateDialog([](QWidget* context) { return sync_source::SyncSourceCreateDialog::show(context); });
    SyncSourceList::setEditDialog([](QWidget* context, const sync_client::SyncSourceReadV1& source) {
        return sync_source::SyncSourceEditDialog::show(context, source);
    });
    SyncSourceList::setDeleteDialog([](QWidget* context, const sync_client::SyncSourceReadV1& source) {
        return sync_source::SyncSourceDeleteDialog::show(context, source);
    });
    SyncTopBarWidget::setAgentErrorsOpener([](QWidget* context) { SyncAgentErrorDialog::show(context); });
    SyncTopBarWidget::setSettingsOpener(
        [](QWidget* context, int tab) { sync_settings::SyncSettingsDialog::show(context, tab); });
    return true;
}();

}  // namespace
