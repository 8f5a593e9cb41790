#pragma once

#include <QHash>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

#include "models/dataset_db.h"
#include "rest/future.h"
#include "screens/browser/dataset_menus.h"

namespace vardelo {

class DsListNotifier;
class OpenedDatasetsNotifier;

// What the tiles of one list do on clicks, the heart and their refresh, without widgets.
class TileActions {
  public:
    using PickCallback = std::function<void(const DatasetDBPtr&)>;

    // opened is none in selection mode; the records are written and re-read through datasets.
    TileActions(DatasetRefresh datasets, DsListNotifier& list, OpenedDatasetsNotifier* opened,
                bool selectionMode, PickCallback pick = {});

    const DatasetRefresh& datasets() const { return datasets_; }

    bool selectionMode() const { return selectionMode_; }
    DsListNotifier& list() const { return list_; }
    OpenedDatasetsNotifier* opened() const { return opened_; }

    // A primary click with the modifier keys held at that moment.
    void primaryClick(const DatasetDBPtr& dataset, bool ctrlHeld, bool shiftHeld);
    // Opens the dataset in a tab or shows its tab; one opening per dataset at a time.
    rest::Future<rest::Unit> onClick(const DatasetDBPtr& dataset);
    rest::Future<rest::Unit> _openNewDataset(const DatasetDBPtr& dataset,
                                             bool openPlotPanel = false);
    bool isOpening(const DatasetDBPtr& dataset) const;
    // The favourite toggle: the local row first, then the server.
    rest::Future<rest::Unit> onLikeClicked(const DatasetDBPtr& dataset);
    // The menu a secondary click opens.
    std::variant<DatasetCopyMenu, DatasetMultiSelectionMenu> menuFor(
        const DatasetDBPtr& dataset, const DatasetMenuContext& context) const;
    // The 2 s refresh of the shown tiles: those among the first 5 unsynchronised datasets.
    void _updateTiles(const QStringList& shownUuids);

  private:
    DatasetRefresh datasets_;
    DsListNotifier& list_;
    OpenedDatasetsNotifier* opened_;
    bool selectionMode_;
    PickCallback pick_;
    QHash<QString, rest::Future<rest::Unit>> pending_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

  public:
    ~TileActions() { *alive_ = false; }
};

}  // namespace vardelo
