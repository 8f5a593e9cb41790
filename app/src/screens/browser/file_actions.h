#pragma once

// What an entry of the file strip does with the version it shows, beyond ranking: open it
// with the system through a temporary copy, save a copy into the downloads folder, and make
// a dataset thumbnail from it. No widgets: results go to the notice handed in.

#include <QString>
#include <chrono>
#include <functional>
#include <optional>

#include "gateway/dataset_refresh.h"
#include "models/file_db.h"
#include "platform/file_opener.h"
#include "rest/future.h"
#include "screens/browser/dataset_menus.h"

namespace vardelo {

class DsListNotifier;

namespace file_actions {

// Shows a short message at the bottom of the page (the caller decides whether it still may).
using Notice = std::function<void(const QString& text, std::chrono::milliseconds duration)>;
constexpr std::chrono::milliseconds kNoticeTime{4000};
constexpr std::chrono::milliseconds kCreatingNoticeTime{2000};

// The copy of a local file below tempRoot: the last five components of its path (all of
// them when fewer). Components that are not plain file names, or a copy that would leave
// tempRoot, throw UnsafePathException; a failed copy throws std::runtime_error.
QString copyFileToTemp(const QString& localPath, const QString& tempRoot);
QString copyFileToTemp(const QString& localPath);

// The local copy (downloaded first when needed), its temporary copy, then the system.
// A failed download or copy ends in "Error opening file: <path>\n<why>".
rest::Future<rest::Unit> openFileExternally(FileDBPtr version, Notice notice,
                                            platform::FileOpener* opener = nullptr);

// "<dataset name with \ / : * ? " < > | as _> - <UUID without dashes>"
QString downloadsFolderName(const QString& datasetName, const QString& datasetUuid);
using DownloadsFolderSource = std::function<std::optional<QString>()>;
// The platform's downloads folder; none when it names none.
DownloadsFolderSource systemDownloadsFolder();

// Copies the local copy into <downloads>/<folder name>, replacing an earlier copy and
// stamping it with now; "Saved to <folder>". Without a downloads folder nothing happens;
// a failed download or copy ends in "Error saving file: <why>". progress hears the download
// and the end.
rest::Future<rest::Unit> saveToDownloads(FileDBPtr version, QString datasetName,
                                         QString datasetUuid, Notice notice,
                                         DownloadsFolderSource downloads = {},
                                         SaveProgress progress = {});

struct ThumbnailDeps {
    // default: createThumbnailFromFile through the datasets of useAsThumbnail
    std::function<rest::Future<FileDBPtr>(FileDBPtr)> createThumbnail;
    // default: the dataset tile setting of SettingsManager
    std::function<bool()> isThumbnailShown;
    std::function<void(bool)> setThumbnailShown;
};

// Makes a thumbnail file from the version, re-reads its dataset, puts a copy into the
// list model and switches tile thumbnails on when they were off; the file is added and the
// dataset re-read through datasets. Never fails: a failure is logged and told in the notice.
rest::Future<rest::Unit> useAsThumbnail(DatasetRefresh datasets, FileDBPtr version,
                                        DsListNotifier* list, Notice notice,
                                        ThumbnailDeps deps = {});

}  // namespace file_actions
}  // namespace vardelo
