#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "fenlow/records.h"
#include "kaplet_client/records/files.hpp"
#include "models/kept_edits.h"
#include "rest/future.h"
#include "rest/request.h"
#include "utils/file_db_type.h"

namespace vardelo {

class DatasetDB;

// How a download of a file version ended without failing.
enum class DownloadOutcome {
    downloaded,
    // The link had expired and could not be refreshed: nothing was fetched.
    notAvailable,
};

// One version of one file as the application shows it: the server record, the local row,
// or both, with the fields of the newer one.
// A file row of the shared database whose path lies outside this program's data folder
// (another program's file) and names no file that can be read there.
class FileNotOnThisComputer : public std::runtime_error {
  public:
    explicit FileNotOnThisComputer(const QString& path);
    const QString& path() const { return path_; }
    // "The file is not on this computer: <path>"
    QString message() const;

  private:
    QString path_;
};

class FileDB : public std::enable_shared_from_this<FileDB> {
  public:
    using ProgressFn = std::function<void(qint64 received, qint64 total)>;

    std::string name;
    std::string filename;
    std::optional<std::string> fileGenerator;
    std::string uuid;
    std::int64_t versionId = 0;
    std::string creator;
    FileDBType type = FileDBType::UNKNOWN;
    fenlow::DateTime collected{};
    fenlow::DateTime created{};
    fenlow::DateTime modified{};
    std::int64_t size = 0;
    std::optional<kaplet_client::FileRead> remoteFile;
    std::optional<fenlow::File> localFile;
    // The download running for this view (not for other views of the same version).
    std::optional<rest::Future<DownloadOutcome>> pendingDownload;
    // The view that made this one. Weak, as the dataset view owns its file views.
    std::weak_ptr<DatasetDB> dataset;
    std::int64_t ranking = 0;

    // The fields of a server record; the kind through TypeDBConverter.parseFileTypeRemote.
    static std::shared_ptr<FileDB> fromRemoteFile(const kaplet_client::FileRead& record,
                                                  const std::shared_ptr<DatasetDB>& dataset);
    // The fields of a local row; the kind through TypeDBConverter.parseFileTypeLocal.
    static std::shared_ptr<FileDB> fromLocalFile(const fenlow::File& row,
                                                 const std::shared_ptr<DatasetDB>& dataset);
    // The view of the newer record carrying both records; the local one on a tie. A
    // synchronised local row is newer only in the ranking marked kept here (marks, of this
    // version's key) and only while that mark is newer than the server record. Throws
    // std::invalid_argument when both are none.
    static std::shared_ptr<FileDB> mergeLocalRemoteFile(std::shared_ptr<FileDB> local,
                                                        std::shared_ptr<FileDB> remote,
                                                        const KeptEdits::Times& marks = {});
    // The local view's ranking, changed here, still wins over the server view.
    static bool rankingKeptOver(const FileDB& local, const FileDB& remote,
                                const KeptEdits::Times& marks);
    // The ranking mark is done: the server's record is newer than the mark, or it holds the
    // ranking the row took at the mark's write.
    static bool rankingMarkDone(const FileDB& local, const FileDB& remote,
                                const KeptEdits::Times& marks);

    // "<uuid>_<versionId>"
    std::string uuidAndVersionId() const { return uuid + "_" + std::to_string(versionId); }
    // Kept only on this computer: its content is in the local row's file (complete, not
    // synchronised), and the server holds no finished copy of it. Sending it is another
    // writer's; the screens mark it.
    bool isKeptLocally() const;
    static inline const QString kKeptLocallyText =
        QStringLiteral("Kept on this computer; not on the server yet");
    QString toString() const;

    // The version's local file: the copy on disk when it can be trusted, else downloaded
    // first. None when the download could not be made (its link could not be renewed).
    // Deletes and downloads only inside the data folder (UnsafePathException otherwise).
    // A cancelled token stops the download (once every other caller sharing it has stopped it).
    rest::Future<std::optional<QString>> getFileFromDisk(
        ProgressFn onReceiveProgress = {}, std::optional<rest::CancelToken> stop = std::nullopt);
    // Adds the local row when there is none, then downloads into its path.
    rest::Future<DownloadOutcome> download(ProgressFn onReceiveProgress = {},
                                           std::optional<rest::CancelToken> stop = std::nullopt);
    rest::Future<DownloadOutcome> _downloadFromS3(
        ProgressFn onReceiveProgress = {}, std::optional<rest::CancelToken> stop = std::nullopt);
    rest::Future<rest::Unit> _setFileStatusComplete();

  private:
    // Waits for running as this view's one download, which a second caller waits for.
    rest::Future<DownloadOutcome> awaitAsPending(rest::Future<DownloadOutcome> running);
    // The server record's content into path, after its status and link checks; marks the
    // local row complete only when asked.
    rest::Future<DownloadOutcome> fetchFromStorage(QString path, ProgressFn onReceiveProgress,
                                                   bool markRowComplete,
                                                   std::optional<rest::CancelToken> stop);
    // For a row of another program whose file is gone: the server's version in this
    // program's data folder, or none when the server has no such version.
    rest::Future<std::optional<QString>> ownCopyOfServerVersion(ProgressFn onReceiveProgress,
                                                                std::optional<rest::CancelToken> stop);
};

using FileDBPtr = std::shared_ptr<FileDB>;

}  // namespace vardelo
