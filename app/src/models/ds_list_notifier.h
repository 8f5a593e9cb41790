#pragma once

// The datasets of the browser's list, merged by UUID and kept newest first, and the
// user's multi-selection of tiles.

#include <QSet>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "core/listener_registry.h"
#include "fenlow/encodings.h"
#include "models/dataset_db.h"

namespace vardelo {

class DsListNotifier {
  public:
    using ListenerId = ListenerRegistry::ListenerId;

    DsListNotifier() = default;
    DsListNotifier(const DsListNotifier&) = delete;
    DsListNotifier& operator=(const DsListNotifier&) = delete;

    const std::vector<DatasetDBPtr>& listedDatasets() const { return listedDatasets_; }
    const QSet<QString>& selectedUuids() const { return selectedUuids_; }
    const std::optional<QString>& shiftAnchor() const { return shiftAnchor_; }

    // Appends, merges the records of one UUID (DatasetDB::mergeDatasets), sorts by
    // collected date, newest first.
    void addDatasets(const std::vector<DatasetDBPtr>& records);
    // Replaces the first record of the same UUID; an unlisted one is ignored. Notifies
    // in both cases.
    void updateDataset(const DatasetDBPtr& record);
    // Like updateDataset, but throws std::invalid_argument (changing nothing, telling
    // nobody) when the UUID is not listed.
    void replaceDataset(const DatasetDBPtr& record);
    void clear();
    void clearSelection();
    // Shift (winning over Ctrl) adds the range from the anchor; Ctrl toggles; else the
    // UUID alone. An anchor or UUID that is not listed selects the UUID alone and makes
    // it the anchor.
    void toggleDatasetSelection(const QString& uuid, bool ctrlHeld, bool shiftHeld);

    std::vector<DatasetDBPtr> getSelectedDatasets() const;
    DatasetDBPtr getDataset(const QString& uuid) const;
    std::vector<DatasetDBPtr> getDatasetsToDisplay(std::size_t count, bool all) const;
    std::vector<DatasetDBPtr> getLocalDs() const;
    std::vector<DatasetDBPtr> getRemoteDs() const;
    std::optional<fenlow::DateTime> getLastDateLocal() const;
    std::optional<fenlow::DateTime> getLastDateRemote() const;
    DatasetDBPtr getNextOlderDataset(const QString& uuid) const;
    DatasetDBPtr getNextNewerDataset(const QString& uuid) const;
    DatasetDBPtr getMostRecentOtherDataset(const DatasetDB& record) const;
    // 1-based position of the last of the ten newest records active in the last 600 s.
    int refreshCandidateDepth() const;
    int refreshCandidateDepth(fenlow::DateTime now) const;
    std::vector<DatasetDBPtr> getUnsyncedDatasets() const;

    ListenerId addListener(std::function<void()> listener);
    void removeListener(ListenerId id);

  private:
    void notify();
    int indexOf(const QString& uuid) const;

    std::vector<DatasetDBPtr> listedDatasets_;
    QSet<QString> selectedUuids_;
    std::optional<QString> shiftAnchor_;
    ListenerRegistry listeners_;
};

}  // namespace vardelo
