#pragma once

// A dataset open in a tab strip of its own, as the home page shows it, refreshed through the
// given services and always connected.
#include "gateway/dataset_refresh.h"
#include "models/dataset_db.h"
#include "models/ds_list_notifier.h"
#include "models/opened_datasets.h"
#include "screens/opened_dataset/opened_datasets_panel.h"
#include "screens/tabs/multi_tab.h"
#include "test_program.h"

namespace vardelo::testing {

// The strip's live timer is stopped (the test drives the reads), live plots off, 900 x 600
// and shown. `list` is the dataset list the tab follows, if any.
struct OpenDatasetTab {
    OpenDatasetTab(DatasetRefresh datasets, const DatasetDBPtr& view, DsListNotifier* list = nullptr)
        : strip(opened, list, [this, datasets, list](const PanelDescription& d, QWidget* parent) -> QWidget* {
              OpenedDatasetsPanel::Deps deps;
              deps.refreshingThrough(datasets);
              deps.isConnected = [] { return true; };
              return new OpenedDatasetsPanel(d, opened, list, deps, parent);
          }, datasets.localDb(), testProgram().selection()) {
        opened.setShowLivePlotSource([] { return false; });
        strip.liveTimer().stop();
        strip.resize(900, 600);
        strip.show();
        opened.addNewDataset(opened.makeOpenedDataset(view));
    }
    OpenedDatasetsPanel* panel() { return qobject_cast<OpenedDatasetsPanel*>(strip.currentPage()); }
    OpenedDatasetsNotifier opened;
    MultiTab strip;
};

}  // namespace vardelo::testing
