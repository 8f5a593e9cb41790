/*
 * Builds one view of a dataset from its local database row, its server record or both, and answers
 * questions about that view. A view starts from one side; mergeDatasets then picks the newest
 * record of each kind among several views, attaches both to one of them and calls remerge. The
 * merge derives the shown fields, the file list and the attributes from localDataset,
 * remoteDataset and keptEdits, so these must be set before it runs. keptLocalFields decides for
 * fields and attributes alike what the row may hold against the server. Some queries read the
 * merged files list, others the raw records, and the thumbnail cache depends on which list object
 * files points to.
 */
#include "models/dataset_db.h"

#include <QRegularExpression>
#include <algorithm>
#include <charconv>
#include <map>
#include <set>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include "models/instants.h"
#include "models/kept_edits.h"
#include "utils/file_name_rules.h"

namespace vardelo {

namespace kc = kaplet_client;

namespace {

// Index of the first occurrence of every key.
template <class T, class KeyFn>
std::unordered_map<std::string, std::size_t> firstIndexByKey(const std::vector<T>& items,
                                                             KeyFn key) {
    std::unordered_map<std::string, std::size_t> index;
    // emplace leaves an existing entry alone, so a repeated key keeps its lowest index: keys A, B,
    // A give A at 0 and B at 1.
    for (std::size_t i = 0; i < items.size(); ++i) index.emplace(key(items[i]), i);
    return index;
}

// Local rows and server versions both go through this one text form, which lets their keys be
// compared directly: UUID "ab" with version 7 gives "ab_7" on either side.
std::string fileKey(const std::string& uuid, std::int64_t versionId) {
    return uuid + "_" + std::to_string(versionId);
}

std::string localKey(const fenlow::File& row) {
    return fileKey(row.uuid, row.versionId);
}

std::string remoteKey(const kc::FileRead& file) {
    return fileKey(file.uuid(), file.versionId());
}

// The pattern is compiled once and shared. It is anchored at both ends, so "__thumbnail_12"
// matches while "__thumbnail_12.png" does not; a file name must lose its extension first.
const QRegularExpression& thumbnailPattern() {
    static const QRegularExpression pattern(QStringLiteral("^__thumbnail_(\\d+)$"));
    return pattern;
}

std::optional<std::int64_t> matchThumbnail(const QString& text) {
    const QRegularExpressionMatch match = thumbnailPattern().match(text);
    if (!match.hasMatch()) return std::nullopt;
    const std::string digits = match.captured(1).toStdString();
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The pattern admits any number of digits, so a number too large for 64 bits arrives here as a
    // range error and counts as no thumbnail number instead of a wrong one.
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

// The name without its last extension ("a.b.png" gives "a.b").
QString withoutLastExtension(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? name : name.left(dot);
}

// The time of the row itself, not the shown one, because a merge may have set the shown time from
// the server record. The shown time serves only when no row is attached.
fenlow::DateTime localTime(const DatasetDB& entry) {
    return entry.localDataset ? entry.localDataset->dataset.modified : entry.modified;
}

fenlow::DateTime remoteTime(const DatasetDB& entry) {
    return entry.remoteDataset ? toInstant(entry.remoteDataset->modified()) : entry.modified;
}

}  // namespace

QString toString(SyncStatus status) {
    switch (status) {
        case SyncStatus::remote:
            return QStringLiteral("SyncStatus.remote");
        case SyncStatus::uploadPending:
            return QStringLiteral("SyncStatus.uploadPending");
        case SyncStatus::synchronized:
            return QStringLiteral("SyncStatus.synchronized");
    }
    // Reached only by a value outside the enumeration; the switch has no default, so a compiler
    // can warn when a new status is not handled.
    return QStringLiteral("SyncStatus.unknown");
}

// ---- construction ----

DatasetDBPtr DatasetDB::fromLocalDataset(const fenlow::DatasetScopeFileAttr& local) {
    auto view = std::make_shared<DatasetDB>();
    const fenlow::Dataset& row = local.dataset;
    view->uuid = row.uuid;
    view->altUid = row.altUid;
    view->collected = row.collected;
    view->created = row.created;
    view->modified = row.modified;
    view->name = row.name;
    view->creator = row.creator;
    view->description = row.description;
    view->keywords = row.keywords;
    view->ranking = row.ranking;
    view->synchronized = row.synchronized;
    view->scopeUuid = local.scope.uuid;
    view->scopeName = local.scope.name;
    view->attributes = local.datasetAttrs;
    // The whole query result is kept beside the copied fields, because later merges and sync
    // queries read the row and its files from here, not from the shown values.
    view->localDataset = local;
    view->hasLocal = true;
    view->hasRemote = false;
    auto files = std::make_shared<FileList>();
    files->reserve(local.files.size());
    // The file views are given the view they belong to, so it must already be owned by a shared
    // pointer. Its own list stays empty until the new one is complete.
    for (const fenlow::File& file : local.files)
        files->push_back(FileDB::fromLocalFile(file, view));
    view->files = std::move(files);
    return view;
}

DatasetDBPtr DatasetDB::fromRemoteDataset(const kc::DatasetRead& remote) {
    auto view = std::make_shared<DatasetDB>();
    view->uuid = remote.uuid();
    view->altUid = remote.altUid();
    view->collected = toInstant(remote.collected());
    view->created = toInstant(remote.created());
    view->modified = toInstant(remote.modified());
    view->name = remote.name();
    view->creator = remote.creator();
    view->description = remote.description();
    view->keywords = remote.keywords().toVector();
    view->ranking = remote.ranking();
    const kc::ScopeRead scope = remote.scope();
    view->scopeUuid = scope.uuid();
    view->scopeName = scope.name();
    // The server may send no attribute map at all; the view then keeps its empty one.
    if (const auto attributes = remote.attributes())
        for (const auto& [key, value] : attributes->entries()) view->attributes.set(key, value);
    view->synchronized = true;
    view->remoteDataset = remote;
    view->hasRemote = true;
    view->hasLocal = false;
    auto files = std::make_shared<FileList>();
    for (const kc::FileRead& file : remote.files())
        files->push_back(FileDB::fromRemoteFile(file, view));
    view->files = std::move(files);
    return view;
}

DatasetDBPtr DatasetDB::copyWith() const {
    // The files pointer is copied, not the list, so both views share the same file objects until
    // one of them is merged. A merge puts a new list into its own view and leaves the other's
    // pointer alone, but a change made inside a shared file object shows in both.
    auto copy = std::make_shared<DatasetDB>(*this);
    copy->thumbnailFilesCache.reset();
    copy->thumbnailFilesSource.reset();
    // The reads under way answer into this view, never into the copy.
    copy->serverReads = PollOrder{};
    return copy;
}

// ---- merging ----

DatasetDBPtr DatasetDB::mergeDatasets(const std::vector<DatasetDBPtr>& entries) {
    // Only a null first entry is refused; null entries further back are skipped in the loop below.
    if (entries.empty() || !entries.front())
        throw std::invalid_argument("mergeDatasets needs at least one entry");
    // A single entry comes back as it is, without a remerge, so its shown fields are not derived
    // anew.
    if (entries.size() == 1) return entries.front();
    DatasetDBPtr newestLocal;
    DatasetDBPtr newestRemote;
    for (const DatasetDBPtr& entry : entries) {
        if (!entry) continue;
        // ">=": of equal times the one later in the list wins. Each side by its own record's
        // time: a merged entry shows one time for both, which may be the other side's.
        if (entry->hasLocal && (!newestLocal || localTime(*entry) >= localTime(*newestLocal)))
            newestLocal = entry;
        if (entry->hasRemote && (!newestRemote || remoteTime(*entry) >= remoteTime(*newestRemote)))
            newestRemote = entry;
    }
    if (!newestLocal && !newestRemote)
        throw std::invalid_argument("mergeDatasets needs an entry with a record");
    // No new view is made: one of the entries passed in is changed in place, and everyone who
    // holds it sees the merged state. With local row L at time 5 and server records R1 and R2 both
    // at time 7, L is returned carrying the record of R2.
    DatasetDBPtr result = newestLocal ? newestLocal : newestRemote;
    // The remerge below needs the marks to tell kept edits from old fields, so a result without
    // them borrows those of the first entry that has some.
    for (const DatasetDBPtr& entry : entries)
        if (!result->keptEdits && entry) result->keptEdits = entry->keptEdits;
    // Taken before they are replaced: the result may be one of the two.
    std::optional<kc::DatasetRead> remote =
        newestRemote ? newestRemote->remoteDataset : std::nullopt;
    std::optional<fenlow::DatasetScopeFileAttr> local =
        newestLocal ? newestLocal->localDataset : std::nullopt;
    result->remoteDataset = std::move(remote);
    result->localDataset = std::move(local);
    result->hasRemote = result->remoteDataset.has_value();
    result->hasLocal = result->localDataset.has_value();
    // Runs with the default for equal times, so when both records are equally old and no marked
    // field is kept, the fields the result already shows stay.
    result->remerge();
    return result;
}

// Decides which values of the row outlast the server record. An unsynchronised row always counts
// as edited; a synchronised one only through marks newer than the record. Nothing is kept unless
// both records exist, which lets callers dereference both once any or all is set.
DatasetDB::KeptLocal DatasetDB::keptLocalFields() const {
    KeptLocal kept;
    if (!localDataset || !remoteDataset) return kept;
    const fenlow::Dataset& row = localDataset->dataset;
    if (keptEdits) kept.fields = keptEdits->fields(uuid);
    // The unknown mark names no field, so it is taken out of the set and remembered apart. A row
    // marked with it and with the name gives all = true and fields = {name}.
    const bool unknownMark = kept.fields.erase(KeptEdits::kUnknown) > 0;
    if (!row.synchronized) {
        // Marked not synchronised by a program that left no marks: which fields its edit
        // changed is not known; its attributes are the edit, the shown fields the newer
        // record's, and the fields marked beside it the row's.
        kept.any = true;
        // An unsynchronised row marked only for its name keeps just the name; without a mark
        // nothing tells what was edited, so the whole edit is taken as unknown.
        kept.all = unknownMark || kept.fields.empty();
        return kept;
    }
    // A synchronised row with marks: an edit whose server write has not answered yet (its
    // local write is newer than the record), or one that another writer has since put on
    // the server (the record is as new or newer), whose marks no longer count.
    // A mark counts only for the write that made it: the row's time also moves when a file
    // arrives, which must not bring back a mark that the server has since overtaken. A mark
    // of a run that kept no times is as old as the row.
    const fenlow::DateTime record = toInstant(remoteDataset->modified());
    // The set read above ignores when marks were made, so it is built again from the timed marks.
    // With the record at 10 and the row at 12, a mark from 11 counts, one from 9 does not, and one
    // without a time counts as 12.
    kept.fields.clear();
    if (row.modified > record && keptEdits)
        for (const auto& [field, markedAt] : keptEdits->marks(uuid))
            if (field != KeptEdits::kUnknown && markedAt.value_or(row.modified) > record)
                kept.fields.insert(field);
    kept.any = !kept.fields.empty();
    return kept;
}

// Chooses the source of the shown fields when both records exist; with one record that one is
// used, and with none nothing changes. On equal times with OnEqualTimes::keep and no individually
// known edit, no branch applies and the view stays as it was.
void DatasetDB::updateInfoFromLocalRemote(OnEqualTimes equal) {
    if (localDataset && remoteDataset) {
        const KeptLocal kept = keptLocalFields();
        const fenlow::DateTime localModified = localDataset->dataset.modified;
        const fenlow::DateTime remoteModified = toInstant(remoteDataset->modified());
        if (kept.any && !kept.all) {
            // The row's time says when the kept edit was made, not how old its other fields
            // are: those come from the server record, the edited ones from the row.
            updateDsInforFromRemote();
            const fenlow::Dataset& row = localDataset->dataset;
            if (kept.has(KeptEdits::kName)) name = row.name;
            if (kept.has(KeptEdits::kDescription)) description = row.description;
            if (kept.has(KeptEdits::kKeywords)) keywords = row.keywords;
            if (kept.has(KeptEdits::kRanking)) ranking = row.ranking;
            // The copy from the record has just set the server's time and marked the view
            // synchronised. The later of the two times is shown, so a row at 12 against a record
            // at 10 shows 12, and the next line brings back the row's own sync state.
            modified = std::max(localModified, remoteModified);
            synchronized = row.synchronized;
            hasLocal = true;
        } else if (localModified > remoteModified && kept.any) {
            // A row edited here (not on the server yet) wins while it is the newer one.
            updateDsInfoFromLocal();
        } else if (localModified != remoteModified || equal == OnEqualTimes::takeRemote) {
            // A synchronised row without marks holds what the server held when it was
            // written: its time also moves when only its search text is rebuilt (a file
            // arrived, a thumbnail was added), which makes its fields no newer.
            updateDsInforFromRemote();
            // Reached also with a newer row that has no kept edit: a row at 12 and a record at 10
            // still show the record's fields.
            const fenlow::Dataset& row = localDataset->dataset;
            // A row not on the server yet stays shown as such, whatever the record says.
            synchronized = row.synchronized;
            // Beside another program's unknown edit, the fields marked kept are the row's.
            if (kept.has(KeptEdits::kName)) name = row.name;
            if (kept.has(KeptEdits::kDescription)) description = row.description;
            if (kept.has(KeptEdits::kKeywords)) keywords = row.keywords;
            if (kept.has(KeptEdits::kRanking)) ranking = row.ranking;
        }
    } else if (localDataset) {
        updateDsInfoFromLocal();
    } else if (remoteDataset) {
        updateDsInforFromRemote();
    }
}

// Copies the row's columns only. The attributes are left to mergeAttrsMap, and the view's UUID,
// altUid and scope stay as they were built.
void DatasetDB::updateDsInfoFromLocal() {
    if (!localDataset) return;
    const fenlow::Dataset& row = localDataset->dataset;
    collected = row.collected;
    created = row.created;
    modified = row.modified;
    name = row.name;
    creator = row.creator;
    description = row.description;
    keywords = row.keywords;
    ranking = row.ranking;
    synchronized = row.synchronized;
    hasLocal = true;
    hasRemote = remoteDataset.has_value();
}

void DatasetDB::updateDsInforFromRemote() {
    if (!remoteDataset) return;
    const kc::DatasetRead& record = *remoteDataset;
    collected = toInstant(record.collected());
    created = toInstant(record.created());
    modified = toInstant(record.modified());
    name = record.name();
    creator = record.creator();
    description = record.description();
    keywords = record.keywords().toVector();
    ranking = record.ranking();
    // A server record counts as synchronised by itself; callers that also have an unsynchronised
    // row must put its flag back afterwards.
    synchronized = true;
    hasRemote = true;
    hasLocal = localDataset.has_value();
}

std::vector<kc::FileRead> DatasetDB::remoteFileList() const {
    if (!remoteDataset) return {};
    return remoteDataset->files().toVector();
}

void DatasetDB::mergeLocalRemoteFileList() {
    // A lasting empty list lets rows be a plain reference in both cases, without copying the local
    // files.
    static const std::vector<fenlow::File> kNoRows;
    const std::vector<fenlow::File>& rows = localDataset ? localDataset->files : kNoRows;
    const std::vector<kc::FileRead> versions = remoteFileList();

    // File UUID to its version identifiers, each in order of first appearance.
    std::vector<std::pair<std::string, std::vector<std::int64_t>>> order;
    std::unordered_map<std::string, std::size_t> uuidIndex;
    std::unordered_set<std::string> seen;
    // Registers a version once and files it under its UUID. Local rows go first: rows A_1, B_1 and
    // server versions A_2, A_1 give A with 1 and 2, then B with 1.
    auto note = [&](const std::string& uuid, std::int64_t versionId) {
        if (!seen.insert(fileKey(uuid, versionId)).second) return;
        auto [it, inserted] = uuidIndex.emplace(uuid, order.size());
        if (inserted) order.emplace_back(uuid, std::vector<std::int64_t>{});
        order[it->second].second.push_back(versionId);
    };
    for (const fenlow::File& row : rows) note(row.uuid, row.versionId);
    for (const kc::FileRead& version : versions) note(version.uuid(), version.versionId());

    const auto localIndex = firstIndexByKey(rows, localKey);
    const auto remoteIndex = firstIndexByKey(versions, remoteKey);
    // Gives null for a view that no shared pointer owns, where shared_from_this would throw.
    const DatasetDBPtr self = weak_from_this().lock();
    // The rankings of file versions changed here, at one look at the marks.
    const std::map<std::string, KeptEdits::Times> fileMarks =
        keptEdits ? keptEdits->marksOf(KeptEdits::kFilePrefix)
                  : std::map<std::string, KeptEdits::Times>{};
    static const KeptEdits::Times kNoMarks;
    std::vector<std::string> spent;
    auto merged = std::make_shared<FileList>();
    for (const auto& [uuid, versionIds] : order) {
        for (const std::int64_t versionId : versionIds) {
            const std::string key = fileKey(uuid, versionId);
            FileDBPtr local;
            FileDBPtr remote;
            if (auto it = localIndex.find(key); it != localIndex.end())
                local = FileDB::fromLocalFile(rows[it->second], self);
            if (auto it = remoteIndex.find(key); it != remoteIndex.end())
                remote = FileDB::fromRemoteFile(versions[it->second], self);
            const auto marked = fileMarks.find(KeptEdits::fileKey(uuid, versionId));
            const KeptEdits::Times& marks = marked == fileMarks.end() ? kNoMarks : marked->second;
            // A mark can be judged as done only by comparing both sides, so a version present on
            // one side keeps its mark. Finished marks are collected here and settled after the
            // loop.
            if (local && remote && marked != fileMarks.end() &&
                FileDB::rankingMarkDone(*local, *remote, marks))
                spent.push_back(marked->first);
            merged->push_back(
                FileDB::mergeLocalRemoteFile(std::move(local), std::move(remote), marks));
        }
    }
    // Putting in a new list object, rather than refilling the old one, also makes the cached
    // thumbnail list out of date.
    files = std::move(merged);
    // Entries get into spent only through marks read from keptEdits, so the pointer is set
    // whenever this loop runs.
    for (const std::string& key : spent) keptEdits->settle(key, {KeptEdits::kRanking});
}

// Builds the attribute map anew in one of three ways: the row's map as a whole, the server's map
// with single keys taken from the row, or both maps laid over each other with the server on top.
void DatasetDB::mergeAttrsMap() {
    const KeptLocal kept = keptLocalFields();
    if (kept.all) {
        // A kept edit of unknown fields: its values and deletions are the dataset's.
        attributes = localDataset->datasetAttrs;
        return;
    }
    fenlow::AttrMap merged;
    if (kept.any) {
        // The server's map, with the keys the kept edit set or deleted as the row has them.
        std::set<std::string> keptKeys;
        // Fields that are not attributes, such as the name, yield no key here and are passed over.
        for (const std::string& field : kept.fields)
            if (auto key = KeptEdits::attributeKey(field)) keptKeys.insert(*key);
        const fenlow::AttrMap& row = localDataset->datasetAttrs;
        if (const auto remote = remoteDataset->attributes())
            for (const auto& [key, value] : remote->entries()) {
                // A kept key that the row no longer has was deleted by the edit, so it is left
                // out. Server {a:1, b:2} and row {a:5} with both keys kept give {a:5}.
                if (!keptKeys.count(key))
                    merged.set(key, value);
                else if (const std::string* local = row.find(key))
                    merged.set(key, *local);
            }
        // Brings in kept keys that the server does not know yet; those already set above just get
        // the same value again.
        for (const auto& [key, value] : row)
            if (keptKeys.count(key)) merged.set(key, value);
        attributes = std::move(merged);
        return;
    }
    // A synchronised row, even a newer one (a rename or a favourite touches only its own
    // columns), leaves the server's values first.
    if (localDataset)
        for (const auto& [key, value] : localDataset->datasetAttrs) merged.set(key, value);
    // The server's map goes in second and so overwrites: row {a:5, c:3} and server {a:1} give
    // {a:1, c:3}.
    if (remoteDataset)
        if (const auto remote = remoteDataset->attributes())
            for (const auto& [key, value] : remote->entries()) merged.set(key, value);
    attributes = std::move(merged);
}

// The first and last steps both ask keptLocalFields, which reads the records and marks but no
// shown fields, so what the first step writes does not sway the last.
void DatasetDB::remerge(OnEqualTimes equal) {
    updateInfoFromLocalRemote(equal);
    mergeLocalRemoteFileList();
    mergeAttrsMap();
}

// ---- queries ----

SyncStatus DatasetDB::getFilesSyncStatus() const {
    // Without a row there is nothing here to upload, so the dataset counts as held by the server.
    if (!localDataset) return SyncStatus::remote;
    const std::vector<fenlow::File>& rows = localDataset->files;
    std::unordered_set<std::string> localKeys;
    for (const fenlow::File& row : rows) localKeys.insert(localKey(row));
    std::unordered_set<std::string> remoteKeys;
    for (const kc::FileRead& version : remoteFileList()) remoteKeys.insert(remoteKey(version));

    const bool anyWriting = std::any_of(rows.begin(), rows.end(), [](const fenlow::File& row) {
        return row.status == fenlow::LocalFileStatus::writing;
    });
    const bool remoteHasMore =
        std::any_of(remoteKeys.begin(), remoteKeys.end(),
                    [&](const std::string& k) { return !localKeys.count(k); });
    const bool localHasMore =
        std::any_of(localKeys.begin(), localKeys.end(),
                    [&](const std::string& k) { return !remoteKeys.count(k); });
    // Tested before the upload flags, so a local set that merely lacks versions reads as remote
    // even if its row is unsynchronised. Local {A_1} against server {A_1, A_2} is remote; a local
    // B_1 beside A_1 sends the decision on to the flags below.
    if (!anyWriting && remoteHasMore && !localHasMore) return SyncStatus::remote;

    // HDF5_CACHE files are left out, so an unsynchronised one does not hold the dataset in the
    // pending state.
    const bool unsyncedFile = std::any_of(rows.begin(), rows.end(), [](const fenlow::File& row) {
        return row.type != fenlow::LocalFileType::HDF5_CACHE && !row.synchronized;
    });
    if (anyWriting || unsyncedFile || !localDataset->dataset.synchronized || !remoteDataset)
        return SyncStatus::uploadPending;
    return SyncStatus::synchronized;
}

bool DatasetDB::hasFilesKeptLocally() const {
    return std::any_of(files->begin(), files->end(),
                       [](const FileDBPtr& f) { return f && f->isKeptLocally(); });
}

// Looks at the database rows, not at the merged file views, so a view without a local row is never
// writing.
bool DatasetDB::isAnyFileWriting() const {
    if (!localDataset) return false;
    return std::any_of(
        localDataset->files.begin(), localDataset->files.end(),
        [](const fenlow::File& row) { return row.status == fenlow::LocalFileStatus::writing; });
}

// The display name is tried first and as a whole, then the file name without its extension: name
// "preview" with file name "__thumbnail_3.png" gives 3.
std::optional<std::int64_t> DatasetDB::_thumbnailIndex(const FileDB& file) {
    if (auto index = matchThumbnail(QString::fromStdString(file.name))) return index;
    return matchThumbnail(withoutLastExtension(QString::fromStdString(file.filename)));
}

bool DatasetDB::isThumbnailFile(const FileDB& file) {
    return _thumbnailIndex(file).has_value();
}

bool DatasetDB::isRemovedThumbnailFile(const FileDB& file) {
    // A ranking of -1 does not count as removed, but -2 does; getThumbnailFiles leaves files out
    // by the same limit.
    return isThumbnailFile(file) && file.ranking < -1;
}

QString DatasetDB::thumbnailName(std::int64_t index) {
    return QStringLiteral("__thumbnail_") + QString::number(index);
}

// Removed thumbnails count too, so their numbers are not given out again, and gaps are not filled:
// 0, 2 and a removed 5 give 6.
std::int64_t DatasetDB::nextFreeThumbnailIndex() const {
    std::optional<std::int64_t> highest;
    for (const FileDBPtr& file : *files) {
        if (!file) continue;
        if (const auto index = _thumbnailIndex(*file); index && (!highest || *index > *highest))
            highest = index;
    }
    return highest ? *highest + 1 : 0;
}

DatasetDB::FileList DatasetDB::getThumbnailFiles() {
    // The cache holds only for the very list object it was computed from. The weak pointer does
    // not keep a replaced list alive, and it expires with it, so a new list cannot be mistaken for
    // the old one. After changing a file inside the same list, call invalidateThumbnailFiles.
    if (thumbnailFilesCache && !thumbnailFilesSource.expired() &&
        thumbnailFilesSource.lock() == files)
        return *thumbnailFilesCache;
    struct Kept {
        FileDBPtr file;
        std::int64_t index;
    };
    std::vector<Kept> kept;
    std::unordered_map<std::string, std::size_t> byUuid;
    for (const FileDBPtr& file : *files) {
        // Unfit files drop out before versions are compared, so an older version can stand in for
        // a newer one: of versions 1, 3 and a removed 4, version 3 is shown.
        if (!file || file->ranking < -1) continue;
        if (!isSupportedImage(QString::fromStdString(file->filename)) ||
            file->size > kThumbnailMaxBytes)
            continue;
        const auto index = _thumbnailIndex(*file);
        if (!index) continue;
        // byUuid holds the place in kept of each file's best version so far; a higher version
        // replaces it there, along with its thumbnail number, which may differ between versions.
        auto [it, inserted] = byUuid.emplace(file->uuid, kept.size());
        if (inserted)
            kept.push_back({file, *index});
        else if (file->versionId > kept[it->second].file->versionId)
            kept[it->second] = {file, *index};
    }
    // Two files with the same thumbnail number keep the order in which their UUIDs were first
    // accepted.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const Kept& a, const Kept& b) { return a.index < b.index; });
    FileList out;
    out.reserve(kept.size());
    for (const Kept& k : kept) out.push_back(k.file);
    thumbnailFilesCache = out;
    thumbnailFilesSource = files;
    return out;
}

void DatasetDB::invalidateThumbnailFiles() {
    // Forgetting the source is enough: an empty weak pointer counts as expired, so the next
    // getThumbnailFiles computes the list again.
    thumbnailFilesSource.reset();
}

DatasetDB::FileList DatasetDB::getNetcdfFiles() const {
    FileList out;
    for (const FileDBPtr& file : *files)
        if (file && (file->type == FileDBType::HDF5_NETCDF || file->type == FileDBType::HDF5_CACHE))
            out.push_back(file);
    // Versions are compared across different files as well; equal identifiers stay in list order.
    std::stable_sort(out.begin(), out.end(), [](const FileDBPtr& a, const FileDBPtr& b) {
        return a->versionId < b->versionId;
    });
    return out;
}

DatasetDB::FileGroups DatasetDB::groupFilesByUuid(const FileList& list) {
    FileGroups groups;
    std::unordered_map<std::string, std::size_t> index;
    for (const FileDBPtr& file : list) {
        if (!file) continue;
        // The map gives the place of a UUID in groups, while the vector keeps the order: a1, b1,
        // a2 become a with a1 and a2, then b with b1.
        auto [it, inserted] = index.emplace(file->uuid, groups.size());
        if (inserted) groups.emplace_back(file->uuid, FileList{});
        groups[it->second].second.push_back(file);
    }
    return groups;
}

// Compares times and file keys, not names or other shown fields. Multisets make the order of the
// lists irrelevant but still count duplicates. Unlike most queries here it does not skip null
// files, so neither list may hold one.
bool DatasetDB::areDatasetsEquivalent(const DatasetDB& a, const DatasetDB& b) {
    if (a.modified != b.modified) return false;
    std::multiset<std::string> keysA;
    std::multiset<std::string> keysB;
    std::multiset<fenlow::DateTime> timesA;
    std::multiset<fenlow::DateTime> timesB;
    for (const FileDBPtr& f : *a.files) {
        keysA.insert(f->uuidAndVersionId());
        timesA.insert(f->modified);
    }
    for (const FileDBPtr& f : *b.files) {
        keysB.insert(f->uuidAndVersionId());
        timesB.insert(f->modified);
    }
    return keysA == keysB && timesA == timesB;
}

bool DatasetDB::showSameFields(const DatasetDB& a, const DatasetDB& b) {
    if (a.name != b.name || a.description != b.description || a.keywords != b.keywords ||
        a.attributes != b.attributes || a.ranking != b.ranking ||
        a.getFilesSyncStatus() != b.getFilesSyncStatus() || a.files->size() != b.files->size())
        return false;
    // Files are compared place by place, so the same versions in another order count as a
    // difference. The size check above keeps the index within both lists, whose entries must not
    // be null.
    for (std::size_t i = 0; i < a.files->size(); ++i) {
        const FileDB& x = *(*a.files)[i];
        const FileDB& y = *(*b.files)[i];
        if (x.uuidAndVersionId() != y.uuidAndVersionId() || x.name != y.name ||
            x.ranking != y.ranking || x.modified != y.modified ||
            x.isKeptLocally() != y.isKeptLocally())
            return false;
    }
    return true;
}

std::string DatasetDB::_remoteFileSignature(const kc::FileRead& file) {
    // The status is part of the text, so a version whose status changes while its time stays the
    // same still gives a new signature.
    return remoteKey(file) + "_" + std::to_string(file.modified().microsSinceEpoch()) + "_" +
           std::string(wire::enumName(file.status()));
}

bool DatasetDB::isRemoteContentUnchanged(const DatasetDB& a, const DatasetDB& b) {
    // A missing record on either side means the content cannot be called unchanged, even when both
    // are missing.
    if (!a.remoteDataset || !b.remoteDataset) return false;
    const kc::DatasetRead& ra = *a.remoteDataset;
    const kc::DatasetRead& rb = *b.remoteDataset;
    if (toInstant(ra.modified()) != toInstant(rb.modified()) || ra.ranking() != rb.ranking())
        return false;
    // Sets make the order in which the server lists its versions irrelevant; a version added,
    // dropped or altered in time or status makes them differ.
    std::set<std::string> signaturesA;
    std::set<std::string> signaturesB;
    for (const kc::FileRead& f : ra.files()) signaturesA.insert(_remoteFileSignature(f));
    for (const kc::FileRead& f : rb.files()) signaturesB.insert(_remoteFileSignature(f));
    return signaturesA == signaturesB;
}

fenlow::DateTime DatasetDB::lastActivity() const {
    // Starts from the later of the two dataset times, so a dataset without files still has an
    // answer: modified 3, collected 5 and a file at 9 give 9, and without the file 5.
    fenlow::DateTime latest = modified > collected ? modified : collected;
    for (const FileDBPtr& file : *files)
        if (file && file->modified > latest) latest = file->modified;
    return latest;
}

}  // namespace vardelo
