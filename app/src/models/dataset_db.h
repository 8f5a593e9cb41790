#pragma once

#include <QString>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fenlow/dataset_results.h"
#include "kaplet_client/records/datasets.hpp"
#include "models/file_db.h"
#include "models/poll_order.h"
#include "rest/future.h"

namespace vardelo {

class KeptEdits;


// The sync state of a dataset's file versions.
enum class SyncStatus { remote, uploadPending, synchronized };
// "SyncStatus.remote"
QString toString(SyncStatus status);

// One dataset as every screen shows it, from the local database, the server, or both.
// Held through shared pointers: its file views point back at it. Mutable; the merges and
// refreshes change it in place on the UI thread.
class DatasetDB : public std::enable_shared_from_this<DatasetDB> {
  public:
    using FileList = std::vector<FileDBPtr>;
    // File UUID to its versions, UUIDs in order of first appearance.
    using FileGroups = std::vector<std::pair<std::string, FileList>>;

    std::string uuid;
    std::string scopeUuid;
    std::optional<std::string> altUid;
    fenlow::DateTime collected{};
    fenlow::DateTime created{};
    fenlow::DateTime modified{};
    std::string name;
    std::string creator;
    std::optional<std::string> description;
    std::vector<std::string> keywords;
    std::int64_t ranking = 0;
    // None for a dataset that is not stored yet.
    std::optional<bool> synchronized;
    std::optional<std::string> scopeName;
    bool hasRemote = false;
    bool hasLocal = false;
    std::optional<kaplet_client::DatasetRead> remoteDataset;
    std::optional<fenlow::DatasetScopeFileAttr> localDataset;
    // Replaced as a whole by every merge of the file lists.
    std::shared_ptr<FileList> files = std::make_shared<FileList>();
    fenlow::AttrMap attributes;
    // The server answered the last fetch with 404: the dataset was deleted there. The local
    // copy stays; the next fetch that brings the record clears it.
    bool goneFromServer = false;
    // The last fetch of the server record got no answer (the server cannot be reached); the
    // next answered fetch clears it.
    bool serverUnreachable = false;
    // The reads of the server record of this view: a tick waits for the last read, and an
    // answer older than one applied is dropped (so an old "gone" cannot follow a newer record).
    PollOrder serverReads;
    // The last failure of each refresh operation: a poll that keeps failing the same way is
    // logged once per streak.
    std::map<std::string, QString> refreshFailures;
    // The last thumbnail list and the very files list it was computed from.
    std::optional<FileList> thumbnailFilesCache;
    std::weak_ptr<const FileList> thumbnailFilesSource;
    // The marks of kept-locally edits the merges read (the gateway's that fetched the view);
    // none: no edit of this program is known.
    KeptEdits* keptEdits = nullptr;

    // ---- construction ----
    // A view of a local query result: its fields, attributes and file rows.
    static std::shared_ptr<DatasetDB> fromLocalDataset(const fenlow::DatasetScopeFileAttr& local);
    // A view of a server record: its fields, attributes and file versions; synchronized.
    static std::shared_ptr<DatasetDB> fromRemoteDataset(const kaplet_client::DatasetRead& remote);
    // The same field values, records and files list (whose views still name this view as
    // their dataset); the thumbnail cache and the reads under way are not copied.
    std::shared_ptr<DatasetDB> copyWith() const;

    // ---- merging ----
    // The entries of one dataset UUID merged into one view: the newest local entry (else
    // the newest server entry) itself, with the newest records of both kinds attached.
    // Throws std::invalid_argument for an empty list.
    static std::shared_ptr<DatasetDB> mergeDatasets(
        const std::vector<std::shared_ptr<DatasetDB>>& entries);
    // On equal modified times of both records: keep the shown fields, or take those of the
    // server record just fetched (opening a dataset copies the server record into the local
    // row with its own time, so a kept field would stay out of date).
    enum class OnEqualTimes { keep, takeRemote };
    // What wins between the local row and the server record, for every shown field, the
    // attributes and the sync state: the fields a kept-locally edit changed (KeptEdits)
    // come from the row until they are on the server, every other field from the record;
    // without a kept edit, the record whose modified time is strictly later.
    struct KeptLocal {
        bool any = false;  // the row holds an edit the server has not taken
        bool all = false;  // ... of fields not known: the row's attributes win
        std::set<std::string> fields;
        bool has(const std::string& field) const { return fields.count(field) > 0; }
    };
    KeptLocal keptLocalFields() const;
    void updateInfoFromLocalRemote(OnEqualTimes equal = OnEqualTimes::keep);
    void updateDsInforFromRemote();
    void updateDsInfoFromLocal();
    // New file views of every version of both sides, by file key.
    void mergeLocalRemoteFileList();
    // Both sides' attributes; the server's value wins on the same key, except for the keys
    // of a kept-locally edit (all of them for a row marked by another program).
    void mergeAttrsMap();
    // The three merge steps above, one after another.
    void remerge(OnEqualTimes equal = OnEqualTimes::keep);

    // ---- queries ----
    SyncStatus getFilesSyncStatus() const;
    bool isAnyFileWriting() const;
    // A file version is kept only on this computer (FileDB::isKeptLocally).
    bool hasFilesKeptLocally() const;
    // Image files of at most 524288 bytes named "__thumbnail_<n>" (not removed), one
    // version per file, thumbnail number ascending; cached until `files` is replaced.
    FileList getThumbnailFiles();
    void invalidateThumbnailFiles();
    // One more than the highest thumbnail number of any file; 0 without one.
    std::int64_t nextFreeThumbnailIndex() const;
    static constexpr std::int64_t kThumbnailMaxBytes = 524288;
    static QString thumbnailName(std::int64_t index);
    static bool isThumbnailFile(const FileDB& file);
    static bool isRemovedThumbnailFile(const FileDB& file);
    static std::optional<std::int64_t> _thumbnailIndex(const FileDB& file);
    // HDF5_NETCDF and HDF5_CACHE versions, version identifier ascending.
    FileList getNetcdfFiles() const;
    static FileGroups groupFilesByUuid(const FileList& files);
    static bool areDatasetsEquivalent(const DatasetDB& a, const DatasetDB& b);
    // Whether everything a screen shows of the two is the same: name, description,
    // keywords, attributes, ranking, sync state and each file version's key, name, ranking,
    // modified time and whether it is kept only on this computer.
    static bool showSameFields(const DatasetDB& a, const DatasetDB& b);
    static bool isRemoteContentUnchanged(const DatasetDB& a, const DatasetDB& b);
    static std::string _remoteFileSignature(const kaplet_client::FileRead& file);
    // The latest of modified, collected and the files' modified times.
    fenlow::DateTime lastActivity() const;

    // The server's file versions, or none without a server record.
    std::vector<kaplet_client::FileRead> remoteFileList() const;
    // The refreshes and the synchronisation into the local database are operations of the
    // gateway (DatasetRefresh, gateway/dataset_refresh.h).
};

using DatasetDBPtr = std::shared_ptr<DatasetDB>;

}  // namespace vardelo
