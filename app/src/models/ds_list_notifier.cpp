/*
 * Holds the browser's datasets in one vector, with the selected UUIDs and the anchor for range
 * selection beside it, and tells listeners after changes. New pages are merged into the list by
 * UUID and put in order, newest first, and the neighbour and refresh-depth queries read positions
 * in that order. Replacing a single record keeps its position even if its date differs, so the
 * order can lapse until the next page is added. Adding therefore tests the order first and
 * rebuilds everything if it no longer holds.
 */
#include "models/ds_list_notifier.h"

#include <algorithm>
#include <map>
#include <stdexcept>
#include <unordered_map>

namespace vardelo {

namespace {

QString uuidOf(const DatasetDBPtr& d) {
    return QString::fromStdString(d->uuid);
}

}  // namespace

namespace {

// Strict comparison: equal dates count as unordered, which lets the stable sorts keep their
// existing sequence.
bool newerFirst(const DatasetDBPtr& a, const DatasetDBPtr& b) {
    return a->collected > b->collected;
}

// The whole list grouped by UUID in the order each first occurs, each group merged, then
// stably sorted newest first.
std::vector<DatasetDBPtr> mergedAndSorted(const std::vector<DatasetDBPtr>& all) {
    // The vector keeps the order of first occurrence, which the hash map alone would lose; the map
    // only finds a UUID's position in it.
    std::vector<std::pair<std::string, std::vector<DatasetDBPtr>>> groups;
    std::unordered_map<std::string, std::size_t> groupOf;
    for (const auto& r : all) {
        // For a known UUID, emplace changes nothing and returns the earlier position. Records A,
        // B, A thus give group 0 with two entries and group 1 with one.
        auto [it, fresh] = groupOf.emplace(r->uuid, groups.size());
        if (fresh) groups.push_back({r->uuid, {}});
        groups[it->second].second.push_back(r);
    }
    std::vector<DatasetDBPtr> merged;
    merged.reserve(groups.size());
    // A lone record is passed on as the same object; only real duplicates are merged.
    for (auto& [uuid, entries] : groups)
        merged.push_back(entries.size() == 1 ? entries.front() : DatasetDB::mergeDatasets(entries));
    std::stable_sort(merged.begin(), merged.end(), newerFirst);
    return merged;
}

}  // namespace

void DsListNotifier::addDatasets(const std::vector<DatasetDBPtr>& records) {
    std::vector<DatasetDBPtr> fresh;
    for (const auto& r : records)
        if (r) fresh.push_back(r);
    // The listed part is already one entry a UUID, newest first: only the new page is grouped,
    // merged into its listed entry or added, and merged into the order. The result is the
    // same as grouping and sorting everything again.
    std::unordered_map<std::string, std::size_t> listed;
    listed.reserve(listedDatasets_.size() + fresh.size());
    // The short way below needs a sorted list without repeated UUIDs. updateDataset and
    // replaceDataset can break the order by storing a record with another date in place.
    bool simple = std::is_sorted(listedDatasets_.begin(), listedDatasets_.end(), newerFirst);
    // Fills the UUID to position map and stops at the first duplicate, where emplace reports
    // false.
    for (std::size_t i = 0; simple && i < listedDatasets_.size(); ++i)
        simple = listed.emplace(listedDatasets_[i]->uuid, i).second;
    if (!simple) {
        std::vector<DatasetDBPtr> all = listedDatasets_;
        all.insert(all.end(), fresh.begin(), fresh.end());
        listedDatasets_ = mergedAndSorted(all);
        notify();
        return;
    }
    // Work goes on in a copy, and the member is assigned at the end, so an exception on the way
    // leaves the list as it was.
    std::vector<DatasetDBPtr> result = listedDatasets_;
    // Keyed by position in the list. With A, B listed and a page of B, C, B, position 1 collects
    // three entries and C goes to others.
    std::map<std::size_t, std::vector<DatasetDBPtr>> intoListed;
    std::vector<DatasetDBPtr> others;
    for (const auto& r : fresh) {
        if (auto it = listed.find(r->uuid); it != listed.end()) {
            auto& entries = intoListed[it->second];
            // The listed entry goes in once and first, the sequence a full regrouping would hand
            // to mergeDatasets.
            if (entries.empty()) entries.push_back(result[it->second]);
            entries.push_back(r);
        } else {
            others.push_back(r);
        }
    }
    for (auto& [i, entries] : intoListed) result[i] = DatasetDB::mergeDatasets(entries);
    std::vector<DatasetDBPtr> added = mergedAndSorted(others);
    // inplace_merge needs both halves sorted, which holds only while no listed entry was replaced.
    // Listed dates 9, 5 and added 7, 5 become 9, 7, 5, 5.
    if (intoListed.empty()) {
        // Equal dates keep the listed entry first, as a stable sort of the whole list would.
        const std::size_t listedCount = result.size();
        result.insert(result.end(), added.begin(), added.end());
        std::inplace_merge(result.begin(), result.begin() + std::ptrdiff_t(listedCount),
                           result.end(), newerFirst);
    } else {
        // A merged entry may have moved in time: the whole order again.
        result.insert(result.end(), added.begin(), added.end());
        std::stable_sort(result.begin(), result.end(), newerFirst);
    }
    listedDatasets_ = std::move(result);
    notify();
}

int DsListNotifier::indexOf(const QString& uuid) const {
    const std::string key = uuid.toStdString();
    for (std::size_t i = 0; i < listedDatasets_.size(); ++i)
        if (listedDatasets_[i]->uuid == key) return int(i);
    return -1;
}

void DsListNotifier::updateDataset(const DatasetDBPtr& record) {
    if (record) {
        const int i = indexOf(uuidOf(record));
        // The position is kept even if the collected date has changed; the next addDatasets
        // restores the order.
        if (i >= 0) listedDatasets_[std::size_t(i)] = record;
    }
    notify();
}

void DsListNotifier::replaceDataset(const DatasetDBPtr& record) {
    // A null record is treated like an unlisted one and throws too, with no UUID in the message.
    const int i = record ? indexOf(uuidOf(record)) : -1;
    if (i < 0)
        throw std::invalid_argument("cannot replace dataset bc uuid is not in list: " +
                                    (record ? record->uuid : std::string()));
    listedDatasets_[std::size_t(i)] = record;
    notify();
}

void DsListNotifier::clear() {
    listedDatasets_.clear();
    // The selection and anchor are UUIDs of listed entries, so they go together with the list.
    selectedUuids_.clear();
    shiftAnchor_.reset();
    notify();
}

void DsListNotifier::clearSelection() {
    selectedUuids_.clear();
    shiftAnchor_.reset();
    notify();
}

void DsListNotifier::toggleDatasetSelection(const QString& uuid, bool ctrlHeld, bool shiftHeld) {
    // The first click after a clear sets the anchor, and later clicks keep it unless a range
    // fails. If that first click holds Shift, both ends are the same entry and the range is that
    // one tile.
    if (!shiftAnchor_) shiftAnchor_ = uuid;
    if (shiftHeld) {
        const int from = indexOf(*shiftAnchor_);
        const int to = indexOf(uuid);
        if (from < 0 || to < 0) {
            // No range without both ends listed: the click starts afresh.
            selectedUuids_ = {uuid};
            shiftAnchor_ = uuid;
        } else {
            // The range may run either way: anchor at 3 and click at 1 adds positions 1 to 3.
            // Entries selected before stay selected.
            for (int i = std::min(from, to); i <= std::max(from, to); ++i)
                selectedUuids_.insert(uuidOf(listedDatasets_[std::size_t(i)]));
        }
    } else if (ctrlHeld) {
        // remove tells whether the UUID was present, so one call both tests and deselects.
        if (!selectedUuids_.remove(uuid)) selectedUuids_.insert(uuid);
    } else {
        selectedUuids_ = {uuid};
    }
    notify();
}

// The result follows the list's order, not the order of clicks; a selected UUID that is not listed
// is passed over.
std::vector<DatasetDBPtr> DsListNotifier::getSelectedDatasets() const {
    std::vector<DatasetDBPtr> out;
    for (const auto& d : listedDatasets_)
        if (selectedUuids_.contains(uuidOf(d))) out.push_back(d);
    return out;
}

// Unlike indexOf, this also accepts the UUID of the local or the remote half of an entry. The
// first entry that matches in any of the three ways wins.
DatasetDBPtr DsListNotifier::getDataset(const QString& uuid) const {
    const std::string key = uuid.toStdString();
    for (const auto& d : listedDatasets_) {
        if (d->uuid == key) return d;
        if (d->localDataset && d->localDataset->dataset.uuid == key) return d;
        if (d->remoteDataset && d->remoteDataset->uuid() == key) return d;
    }
    return nullptr;
}

std::vector<DatasetDBPtr> DsListNotifier::getDatasetsToDisplay(std::size_t count, bool all) const {
    // Returning early for a large count also keeps the end iterator below within the list.
    if (all || count >= listedDatasets_.size()) return listedDatasets_;
    return {listedDatasets_.begin(), listedDatasets_.begin() + std::ptrdiff_t(count)};
}

std::vector<DatasetDBPtr> DsListNotifier::getLocalDs() const {
    std::vector<DatasetDBPtr> out;
    std::copy_if(listedDatasets_.begin(), listedDatasets_.end(), std::back_inserter(out),
                 [](const DatasetDBPtr& d) { return d->hasLocal; });
    return out;
}

std::vector<DatasetDBPtr> DsListNotifier::getRemoteDs() const {
    std::vector<DatasetDBPtr> out;
    std::copy_if(listedDatasets_.begin(), listedDatasets_.end(), std::back_inserter(out),
                 [](const DatasetDBPtr& d) { return d->hasRemote; });
    return out;
}

namespace {

// Compares every date instead of taking the first entry, so it does not rely on the order; an
// empty list gives no date.
std::optional<fenlow::DateTime> latestCollected(const std::vector<DatasetDBPtr>& list) {
    std::optional<fenlow::DateTime> latest;
    for (const auto& d : list)
        if (!latest || d->collected > *latest) latest = d->collected;
    return latest;
}

}  // namespace

std::optional<fenlow::DateTime> DsListNotifier::getLastDateLocal() const {
    return latestCollected(getLocalDs());
}

std::optional<fenlow::DateTime> DsListNotifier::getLastDateRemote() const {
    return latestCollected(getRemoteDs());
}

DatasetDBPtr DsListNotifier::getNextOlderDataset(const QString& uuid) const {
    const int i = indexOf(uuid);
    // Older means one position further on. An unlisted UUID and the last entry both have no older
    // neighbour.
    if (i < 0 || i + 1 >= int(listedDatasets_.size())) return nullptr;
    return listedDatasets_[std::size_t(i + 1)];
}

DatasetDBPtr DsListNotifier::getNextNewerDataset(const QString& uuid) const {
    const int i = indexOf(uuid);
    // Covers both the unlisted UUID (-1) and the newest entry (0).
    if (i <= 0) return nullptr;
    return listedDatasets_[std::size_t(i - 1)];
}

DatasetDBPtr DsListNotifier::getMostRecentOtherDataset(const DatasetDB& record) const {
    DatasetDBPtr best;
    for (const auto& d : listedDatasets_) {
        if (d->uuid == record.uuid) continue;
        // Looks at the dates themselves, so an entry out of place does not mislead it; on equal
        // dates the earlier listed one stays.
        if (!best || d->collected > best->collected) best = d;
    }
    return best;
}

int DsListNotifier::refreshCandidateDepth() const {
    return refreshCandidateDepth(fenlow::now());
}

int DsListNotifier::refreshCandidateDepth(fenlow::DateTime now) const {
    constexpr std::chrono::microseconds kActiveWindow{600'000'000};
    const std::size_t n = std::min<std::size_t>(10, listedDatasets_.size());
    int depth = 0;
    // Does not stop at an idle entry: with activity at positions 0 and 3 the depth is 4, taking in
    // the idle ones between. Activity exactly 600 s ago no longer counts, and no activity gives 0.
    for (std::size_t i = 0; i < n; ++i)
        if (now - listedDatasets_[i]->lastActivity() < kActiveWindow) depth = int(i + 1);
    return depth;
}

std::vector<DatasetDBPtr> DsListNotifier::getUnsyncedDatasets() const {
    std::vector<DatasetDBPtr> out;
    std::copy_if(
        listedDatasets_.begin(), listedDatasets_.end(), std::back_inserter(out),
        [](const DatasetDBPtr& d) { return d->getFilesSyncStatus() == SyncStatus::uploadPending; });
    return out;
}

// The caller needs the returned id to remove the listener again.
DsListNotifier::ListenerId DsListNotifier::addListener(std::function<void()> listener) {
    return listeners_.add(std::move(listener));
}

void DsListNotifier::removeListener(ListenerId id) {
    listeners_.remove(id);
}

void DsListNotifier::notify() {
    listeners_.notify();
}

}  // namespace vardelo
