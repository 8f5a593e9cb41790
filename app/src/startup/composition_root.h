#pragma once

// The one place where the program's pages and dialogs are put together: each page is handed
// what it builds into its places, and the parent that builds a child passes the child's share
// on. The program's start-up builds its routes here, and so do the tests that show a page as
// a user meets it.

#include <QWidget>

#include "screens/home/browser_app.h"
#include "screens/home/vardelo_pages.h"
#include "screens/links/app_links_widget.h"
#include "screens/opened_dataset/opened_datasets_panel.h"
#include "screens/router.h"
#include "screens/sync/sync_dashboard.h"
#include "services/page_services.h"

namespace vardelo {

class CompositionRoot {
  public:
    // The pages are handed these services (the program's, or a test's own).
    explicit CompositionRoot(PageServices services) : services_(services) {}

    // A dataset panel's header with the live tab's switch, its file strip, the file viewer,
    // the image gallery and the metadata view of its side panel.
    OpenedDatasetsPanel::Deps datasetPanel() const;
    // The browser page: its dataset panels and the editor behind "Create a new dataset".
    BrowserApp::Deps browserPage() const;
    // The sync agent page: the detail panel, the item table, the source dialogs, the agent's
    // errors and the settings dialog.
    SyncDashboard::Deps syncPage() const;
    // The dataset lookup of the home route's deep links.
    AppLinksModel::Deps deepLinks() const;
    // The views of the home page's pages.
    PageViews pageViews() const;
    // The page of the "/homepage" route.
    QWidget* homeRoute() const;
    // The main window's routes, over the application's sign-in context.
    RouteTable routes() const;

    const PageServices& services() const { return services_; }

  private:
    PageServices services_;
};

}  // namespace vardelo
