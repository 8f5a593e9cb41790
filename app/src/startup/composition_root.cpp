/*
 * Binds the program's pages and dialogs to the services they work on, as factory functions that
 * the pages call later to fill their places. The pieces nest: the dataset panel's factories go
 * into the browser page's, and those, together with the sync page's, are captured by the function
 * that makes a widget for a PageId. That function and the deep-link lookup then feed the home
 * route. The factories capture copies of the service set or values taken from it, not the
 * composing object, so they can be called after that object is gone.
 */
#include "startup/composition_root.h"

#include <QVBoxLayout>

#include "gateway/server_gateway.h"
#include "models/session_data.h"
#include "screens/browser/dataset_editor.h"
#include "screens/browser/dataset_header.h"
#include "screens/browser/file_selection_widget.h"
#include "screens/home/home_page.h"
#include "screens/home/home_route.h"
#include "screens/periphery/logs_widget.h"
#include "screens/schema_mgmt/schema_management_page.h"
#include "screens/scope_mgmt/scope_management_page.h"
#include "screens/sign_in/sign_in_context.h"
#include "screens/sync/sync_item/sync_item_list.h"
#include "screens/sync/sync_source/source_delete_dialog.h"
#include "screens/sync/sync_source/source_detail_panel.h"
#include "screens/sync/sync_source/source_dialogs.h"
#include "screens/sync/sync_top_bar/sync_agent_error_dialog.h"
#include "screens/sync/sync_top_bar/sync_settings/sync_settings_dialog.h"
#include "screens/user_and_groups_mgmt/user_management_page.h"
#include "screens/user_me/user_account_page.h"
#ifdef VARDELO_FILE_VIEWERS
#include "screens/browser/file_viewers/file_visualizer.h"
#include "screens/browser/file_viewers/image_gallery.h"
#endif
#ifdef VARDELO_HDF5_METADATA
#include "screens/browser/hdf5_metadata/hdf5_metadata_viewer.h"
#endif

namespace vardelo {

namespace {

// The sync page's place for the detail panel: the panel is made with the first record it is given.
class DetailPanelHost : public SyncSourceDetailView {
  public:
    DetailPanelHost(QWidget* parent, const PageServices& services, std::function<void()> refresh)
        : SyncSourceDetailView(parent),
          services_(services),
          refresh_(std::move(refresh)),
          layout_(new QVBoxLayout(this)) {
        // Without this the style's default margins would inset the panel from the edges of its
        // place.
        layout_->setContentsMargins(0, 0, 0, 0);
    }
    // The panel's constructor needs a source, and the page's factory has none to give. So the
    // first call builds the panel, and later calls pass the new source to that same panel, which
    // keeps a single one in the layout.
    void setSource(const sync_client::SyncSourceReadV1& source) override {
        if (panel_) return panel_->setSource(source);
        panel_ = new sync_source::SyncSourceDetailPanel(source, services_, refresh_, this);
        layout_->addWidget(panel_);
    }

  private:
    // Held by value, as is the refresh callback, because the panel that needs them is built after
    // the constructor has returned.
    PageServices services_;
    std::function<void()> refresh_;
    QVBoxLayout* layout_;
    // Null until the first setSource. The host is its Qt parent and deletes it, so it must not be
    // deleted here as well.
    sync_source::SyncSourceDetailPanel* panel_ = nullptr;
};

}  // namespace

OpenedDatasetsPanel::Deps CompositionRoot::datasetPanel() const {
    OpenedDatasetsPanel::Deps deps;
    deps.refreshingThrough(DatasetRefresh(services_.gateway, services_.localDb));
    deps.lastViewed = services_.storage;
    // A local copy for the lambdas: naming the member inside them would capture this and tie the
    // factories to the life of the CompositionRoot.
    const PageServices services = services_;
    deps.header = [services](OpenedDatasetsPanel& panel, QWidget* parent) -> QWidget* {
        return new DatasetHeader(panel, services, parent, [](QWidget* in) -> QWidget* {
            return new LivePlotSettingsWidget(in);
        });
    };
    deps.fileStrip = [services](OpenedDatasetsPanel& panel, QWidget* parent) -> QWidget* {
        return FileSelectionWidget::forPanel(panel, services, parent);
    };
#ifdef VARDELO_FILE_VIEWERS
    // Without VARDELO_FILE_VIEWERS the viewer and gallery places stay as Deps initialises them.
    // The captured pointer leads into the gateway's session data, which must therefore outlive
    // this factory and the viewers made with it.
    deps.viewer = [uploads = &services_.gateway.data().uploadsInFlight](
                      const FileDBPtr& file, const DatasetDBPtr& dataset,
                      QWidget* parent) -> QWidget* {
        FileVisualizerDeps viewerDeps = FileVisualizerDeps::defaults();
        // Asks by uuid and version together: a viewer showing version 3 of a file asks about
        // version 3, not about the file in general.
        viewerDeps.uploadingHere = [uploads](const FileDB& shown) {
            return uploads->isUploading(shown.uuid, shown.versionId);
        };
        viewerDeps.uploads = uploads;
        return new FileVisualizer(file, dataset, parent, std::move(viewerDeps));
    };
    deps.gallery = [](std::vector<FileDBPtr> images, std::function<void(const FileDBPtr&)> onOpen,
                      QWidget* parent) -> QWidget* {
        return new ImageGallery(std::move(images), std::move(onOpen), parent);
    };
#endif
#ifdef VARDELO_HDF5_METADATA
    deps.metadataViewer = [](const FileDBPtr& file, QWidget* parent) -> QWidget* {
        return new Hdf5MetadataViewer(file, parent);
    };
#endif
    return deps;
}

BrowserApp::Deps CompositionRoot::browserPage() const {
    BrowserApp::Deps deps;
    deps.panel = datasetPanel();
    deps.createDatasetEditor = [services = services_](DatasetDBPtr record,
                                                      std::function<void()> onSaved,
                                                      DsListNotifier* list, QWidget* parent) {
        showDatasetEditor(services, parent, list, std::move(record), std::move(onSaved), true);
    };
    return deps;
}

SyncDashboard::Deps CompositionRoot::syncPage() const {
    SyncDashboard::Deps deps;
    const PageServices services = services_;
    deps.detailPanel = [services](QWidget* parent,
                                  std::function<void()> refresh) -> SyncSourceDetailView* {
        return new DetailPanelHost(parent, services, std::move(refresh));
    };
    deps.itemTable = [services](QWidget* parent, std::int64_t sourceId) -> QWidget* {
        return new SyncItemList(sourceId, services, parent);
    };
    // The create, edit and remove factories pass on what show returns, while the two of the top
    // bar below return nothing to their caller.
    deps.sources.create = [services](QWidget* context) {
        return sync_source::SyncSourceCreateDialog::show(context, services);
    };
    deps.sources.edit = [services](QWidget* context, const sync_client::SyncSourceReadV1& source) {
        return sync_source::SyncSourceEditDialog::show(context, services, source);
    };
    deps.sources.remove = [services](QWidget* context,
                                     const sync_client::SyncSourceReadV1& source) {
        return sync_source::SyncSourceDeleteDialog::show(context, services, source);
    };
    deps.topBar.agentErrors = [services](QWidget* context) {
        SyncAgentErrorDialog::show(context, services);
    };
    deps.topBar.settings = [services](QWidget* context, int tab) {
        sync_settings::SyncSettingsDialog::show(context, services, tab);
    };
    return deps;
}

PageViews CompositionRoot::pageViews() const {
    // Both sets are built once per call of pageViews and copied into the returned function, so the
    // browser and sync pages it makes later all start from the same factories.
    const BrowserApp::Deps browser = browserPage();
    const SyncDashboard::Deps sync = syncPage();
    const PageServices services = services_;
    // Makes a new widget on each call and keeps none. The switch has no default, which lets a
    // compiler warn when a PageId is added without a case here.
    return [browser, sync, services](PageId id, QWidget* parent) -> QWidget* {
        switch (id) {
            case PageId::browser:
                // The browser works on the tab model of the home route it sits in.
                if (auto* opened = OpenedDatasetsScope::of(parent))
                    return new BrowserApp(services, *opened, parent, browser);
                // Without an opened-datasets scope around the parent there is no tab model to work
                // on, so the caller gets null instead of a page.
                return nullptr;
            case PageId::scopeMgmt:
                return new ScopeManagementPage(parent, services);
            case PageId::schemaMgmt:
                return new SchemaManagementPage(parent, services);
            case PageId::usersAndGroupsMgmt:
                return new UsersAndGroupsManagementPage(services, parent);
            case PageId::GroupsMgmt:
                return new GroupManagementPage(services, parent);
            case PageId::logs:
                return new LogsWidget(services, parent);
            case PageId::syncAgent:
                // The slot is handed a builder instead of a finished dashboard, so the dashboard
                // is made when the slot asks for it and under the parent the slot passes in.
                return new SyncPageSlot(parent, [services, sync](QWidget* in) -> QWidget* {
                    return new SyncDashboard(in, services, sync);
                });
            case PageId::userMe:
                return new UserAccountPage(parent, services);
        }
        // Reached only by an id that matches no case; callers must be ready for null here too.
        return nullptr;
    };
}

AppLinksModel::Deps CompositionRoot::deepLinks() const {
    AppLinksModel::Deps deps;
    // Copied into the lookup below, which may run long after this function has returned.
    const DatasetRefresh datasets(services_.gateway, services_.localDb);
    deps.lookup = [datasets](std::string uuid) {
        return datasets.getDatasetDBFromUuid(std::move(uuid));
    };
    return deps;
}

// Composes the views and links anew for this one widget, whereas the route table composes them
// once and reuses them.
QWidget* CompositionRoot::homeRoute() const {
    return buildHomeRoute(services_, pageViews(), deepLinks());
}

RouteTable CompositionRoot::routes() const {
    // The views and links are made here, when the table is built. The lambda holds copies of them
    // and builds a new home page from these each time it is called.
    return applicationRoutes(SignInContext{services_.session},
                             [services = services_, views = pageViews(), links = deepLinks()] {
                                 return buildHomeRoute(services, views, links);
                             });
}

}  // namespace vardelo
