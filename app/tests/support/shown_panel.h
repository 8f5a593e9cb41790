#pragma once

// The dataset panel as the drop tests show it.
#include <memory>

#include "kaplet_client/apis.h"
#include "gateway/dataset_refresh.h"
#include "models/dataset_db.h"
#include "models/ds_list_notifier.h"
#include "models/opened_datasets.h"
#include "screens/opened_dataset/opened_datasets_panel.h"
#include "session_test_support.h"

namespace vardelo::testing {

// The server's dataset synced to the local rows and opened as the current tab, live plots on.
inline void openServerDataset(const DatasetRefresh& datasets, OpenedDatasetsNotifier& opened,
                              const kaplet_client::DatasetRead& remote) {
    opened.setShowLivePlotSource([] { return true; });
    auto view = DatasetDB::fromRemoteDataset(remote);
    await(datasets.updateRemoteDsAndSyncToLocalDb(*view));
    opened.addNewDataset(opened.makeOpenedDataset(view));
}

// The panel of the opened notifier's current dataset, its polling timers stopped (the test
// drives them), at 900 x 600 and shown; the test waits for it to be exposed.
inline std::unique_ptr<OpenedDatasetsPanel> shownDatasetPanel(OpenedDatasetsNotifier& opened,
                                                              DsListNotifier& list,
                                                              OpenedDatasetsPanel::Deps deps) {
    auto panel = std::make_unique<OpenedDatasetsPanel>(
        opened.currentViewDataset()->tabContent()->description(), opened, &list, std::move(deps));
    panel->localTimer().stop();
    panel->remoteTimer().stop();
    panel->resize(900, 600);
    panel->show();
    return panel;
}

}  // namespace vardelo::testing
