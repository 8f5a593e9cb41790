/*
 * Carries out what a dataset tile asks for: picking, selecting, opening, liking, its menu and the
 * refresh of unsynced records. Opening and liking are coroutines that first bring the record up to
 * date or write to it, and then hand it to the list notifier. Openings still under way are kept by
 * UUID in pending_, which both answers isOpening and makes repeated clicks share one opening.
 */
#include "screens/browser/tile_actions.h"

#include "screens/browser/dataset_updater.h"

#include "core/futures.h"
#include "fenlow/dataset_dao.h"
#include "gateway/server_gateway.h"
#include "models/dataset_services.h"
#include "models/ds_list_notifier.h"
#include "models/file_db.h"
#include "models/opened_datasets.h"
#include "models/session_data.h"
#include "session/api_client.h"
#include "session/local_db_manager.h"
#include "settings/globals.h"

namespace vardelo {

namespace kc = kaplet_client;

TileActions::TileActions(DatasetRefresh datasets, DsListNotifier& list,
                         OpenedDatasetsNotifier* opened, bool selectionMode, PickCallback pick)
    : datasets_(datasets),
      list_(list),
      opened_(opened),
      selectionMode_(selectionMode),
      pick_(std::move(pick)) {}

// Every click first closes the thumbnail preview. Selection mode then takes precedence over
// modifier keys, and a plain click while tiles are selected only clears the selection, without
// opening anything.
void TileActions::primaryClick(const DatasetDBPtr& dataset, bool ctrlHeld, bool shiftHeld) {
    datasets_.gateway().data().thumbnailPreview.setValue(nullptr);
    if (selectionMode_) {
        if (pick_) pick_(dataset);
        return;
    }
    const QString uuid = QString::fromStdString(dataset->uuid);
    if (ctrlHeld || shiftHeld) {
        list_.toggleDatasetSelection(uuid, ctrlHeld, shiftHeld);
        return;
    }
    if (list_.selectedUuids().isEmpty())
        onClick(dataset);
    else
        list_.clearSelection();
}

bool TileActions::isOpening(const DatasetDBPtr& dataset) const {
    return pending_.contains(QString::fromStdString(dataset->uuid));
}

rest::Future<rest::Unit> TileActions::onClick(const DatasetDBPtr& dataset) {
    const QString uuid = QString::fromStdString(dataset->uuid);
    // A second click during an opening gets the same future, so the dataset is not loaded twice or
    // added as two tabs.
    if (const auto it = pending_.constFind(uuid); it != pending_.constEnd()) return *it;
    if (!opened_) return rest::Future<rest::Unit>::ready(rest::Unit{});
    if (const auto tab = opened_->getDatasetIfOpened(uuid)) {
        opened_->setCurrentViewDataset(tab);
        return rest::Future<rest::Unit>::ready(rest::Unit{});
    }
    // A failure is logged and turned into a normal result, so callers cannot tell it from success
    // by the future.
    auto opening = _openNewDataset(dataset, true).catchError([](std::exception_ptr failure) {
        datasetLog().e(datasetFailureText(failure));
        return rest::Unit{};
    });
    // Only unfinished openings enter pending_, and their callback takes them out again.
    if (opening.isFinished()) return opening;
    pending_.insert(uuid, opening);
    opening.onFinished([this, uuid, alive = alive_](const rest::Future<rest::Unit>&) {
        // The opening may finish after this object is gone, so the flag is read before any member.
        if (*alive) pending_.remove(uuid);
    });
    return opening;
}

rest::Future<rest::Unit> TileActions::_openNewDataset(const DatasetDBPtr& dataset,
                                                      bool openPlotPanel) {
    // The coroutine keeps only the reference it was given; this copy holds the record alive across
    // the waits.
    const DatasetDBPtr record = dataset;
    co_await datasets_.updateLocalDs(*record);
    // An exception from either update skips the rest, so neither the list nor the tabs receive a
    // half-updated record.
    co_await datasets_.updateRemoteDsAndSyncToLocalDb(*record);
    list_.replaceDataset(record);
    if (openPlotPanel && opened_) opened_->addNewDataset(opened_->makeOpenedDataset(record));
    co_return rest::Unit{};
}

rest::Future<rest::Unit> TileActions::onLikeClicked(const DatasetDBPtr& dataset) {
    const DatasetDBPtr record = dataset;
    // Any ranking other than zero is cleared: 0 becomes 1, and both 1 and 3 become 0.
    const std::int64_t ranking = record->ranking == 0 ? 1 : 0;
    std::exception_ptr failure;
    try {
        co_await writeDatasetRanking(datasets_, record, ranking);
    } catch (...) {
        // Kept rather than thrown on at once, so that the list can be updated first.
        failure = std::current_exception();
    }
    // The list shows what the write left, also a ranking kept locally; the caller tells
    // the user about a refusal.
    if (!failure || record->hasLocal) list_.replaceDataset(record);
    if (failure) std::rethrow_exception(failure);
    co_return rest::Unit{};
}

std::variant<DatasetCopyMenu, DatasetMultiSelectionMenu> TileActions::menuFor(
    const DatasetDBPtr& dataset, const DatasetMenuContext& context) const {
    const auto& selected = list_.selectedUuids();
    // A tile outside the selection gets its own menu, even while several others are selected.
    if (selected.contains(QString::fromStdString(dataset->uuid)) && selected.size() > 1)
        return DatasetMultiSelectionMenu(list_.getSelectedDatasets(), context);
    return DatasetCopyMenu(dataset, context);
}

void TileActions::_updateTiles(const QStringList& shownUuids) {
    auto unsynced = list_.getUnsyncedDatasets();
    // The cut to five comes before the visibility check: if three of the first five are shown,
    // three are updated.
    if (unsynced.size() > 5) unsynced.resize(5);
    for (const auto& record : unsynced) {
        if (!shownUuids.contains(QString::fromStdString(record->uuid))) continue;
        const DatasetDBPtr d = record;
        DsListNotifier* list = &list_;
        datasets_.updateLocalDs(*d).onValue(
            [list, d](const rest::Unit&) { list->updateDataset(d); });
    }
}

}  // namespace vardelo
