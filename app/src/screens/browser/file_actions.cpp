/*
 * Opens a file version with the system, saves it to the downloads folder or makes a thumbnail from
 * it. The three jobs are coroutines that take the version and the notice by value, so these
 * outlast the caller's own across each wait. Opening and saving first await getFileFromDisk, then
 * copy the local file and work with the copy. Failures caught on the way end in a log entry and a
 * notice, while the returned future completes normally.
 */
#include "screens/browser/file_actions.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <stdexcept>

#include "core/futures.h"
#include "gateway/thumbnail_generation.h"
#include "models/dataset_db.h"
#include "models/dataset_services.h"
#include "models/ds_list_notifier.h"
#include "models/tile_layout.h"
#include "platform/folders.h"
#include "platform/platform_paths.h"
#include "screens/browser/dataset_menus.h"
#include "settings/settings_manager.h"
#include "ui_common/outside_text.h"
#include "utils/download_failure_text.h"
#include "utils/error_texts.h"
#include "utils/qt_text.h"
#include "utils/safe_paths.h"

namespace vardelo::file_actions {

namespace {

// An empty notice is allowed and simply drops the text.
void tell(const Notice& notice, const QString& text,
          std::chrono::milliseconds duration = kNoticeTime) {
    if (notice) notice(text, duration);
}

// Reads only the record: a missing local file, a missing path and an empty path all give none, and
// whether the file exists on disk is left to the caller.
std::optional<QString> localPathOf(const FileDB& version) {
    if (version.localFile && version.localFile->localPath && !version.localFile->localPath->empty())
        return q(*version.localFile->localPath);
    return std::nullopt;
}

// The last component of a path split at "/" and "\".
QString lastComponent(const QString& path) {
    // For "a/b\c.txt" the later separator is at 3, so the name starts at 4: "c.txt". Without a
    // separator both searches give -1 and the whole string is returned.
    return path.mid(
        std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\'))) + 1);
}

// Replaces target with a copy of source.
void replaceWithCopy(const QString& source, const QString& target) {
    // QFile::copy does not overwrite, so an earlier copy has to go first.
    if (QFileInfo::exists(target) && !QFile::remove(target))
        throw std::runtime_error(QStringLiteral("Cannot replace %1").arg(target).toStdString());
    QFile in(source);
    if (!in.copy(target))
        throw std::runtime_error(QStringLiteral("Cannot copy %1 to %2: %3")
                                     .arg(source, target, in.errorString())
                                     .toStdString());
}

QString noLocalCopyText(const FileDB& version) {
    return QStringLiteral("no local copy of ") + q(version.filename);
}

}  // namespace

QString copyFileToTemp(const QString& localPath, const QString& tempRoot) {
    // Works on a copy of the string, since replace changes it in place and the original path is
    // still needed as the source. Empty parts are skipped, so "/" or an empty path leaves nothing
    // and throws.
    QStringList parts = QString(localPath)
                            .replace(QLatin1Char('\\'), QLatin1Char('/'))
                            .split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        throw UnsafePathException(QStringLiteral("Not a file path: %1").arg(localPath));
    // "/data/a/b/c/d/e.png" has six parts and keeps "a/b/c/d/e.png". The folders kept stop files
    // of the same name in different folders from replacing each other's copy, unless all five
    // parts agree.
    if (parts.size() > 5) parts = parts.mid(parts.size() - 5);
    for (QString& part : parts) {
        // A name that another program or an earlier version gave with hidden characters is
        // read where it lies; only its copy goes without them.
        const QString visible = ui::withoutHiddenCharacters(part);
        // Tests the visible form, because that is the name the copy will get.
        if (!isSafeFileComponent(visible))
            throw UnsafePathException(QStringLiteral("Not a plain path component: %1").arg(part));
        part = visible;
    }
    parts.back() = fittedFileName(parts.back());
    const QString copy = QDir(tempRoot).filePath(parts.join(QLatin1Char('/')));
    // The joined path is checked as a whole before a folder is made or a file replaced.
    requireUnderRoot(copy, tempRoot);
    datasetConsole(QStringLiteral("copyFileToTemp ") + copy);
    const QString parent = QFileInfo(copy).absolutePath();
    if (!QDir().mkpath(parent))
        throw std::runtime_error(
            QStringLiteral("Cannot create the folder %1").arg(parent).toStdString());
    // Copies from the path as given, not from the cleaned parts, which may name no existing file.
    replaceWithCopy(localPath, copy);
    return copy;
}

QString copyFileToTemp(const QString& localPath) {
    return copyFileToTemp(localPath, getDataTempDir());
}

// A null opener means the platform's own; one passed in must live until its open call has
// completed.
rest::Future<rest::Unit> openFileExternally(FileDBPtr version, Notice notice,
                                            platform::FileOpener* opener) {
    if (!version) co_return rest::Unit{};
    // Whatever fails before the system is asked is said, with the path as far as it is known.
    // A std::function, not a bare lambda: a coroutine frame should hold only types with linkage.
    const std::function<void(const QString&, const QString&)> fail = [&](const QString& path,
                                                                         const QString& why) {
        const QString text =
            QStringLiteral("Error opening file: ") + path + QLatin1Char('\n') + why;
        datasetLog().e(text);
        tell(notice, text);
    };
    std::exception_ptr failure;
    try {
        // The result is not used here: the path is read from the version's record afterwards.
        co_await version->getFileFromDisk();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const auto known = localPathOf(*version);
        // A failed download may leave no local path, and then the file name stands in the message.
        fail(known ? *known : q(version->filename), downloadFailureText(failure));
        co_return rest::Unit{};
    }
    const auto local = localPathOf(*version);
    if (!local) {
        tell(notice, QStringLiteral("File does not exist: ") + noLocalCopyText(*version));
        co_return rest::Unit{};
    }
    QString copy;
    try {
        copy = copyFileToTemp(*local);
    } catch (const UnsafePathException& unsafe) {
        // A path of the shared database that would reach outside the temporary folder.
        fail(*local, unsafe.message());
        co_return rest::Unit{};
    } catch (const std::exception& e) {
        fail(*local, QString::fromUtf8(e.what()));
        co_return rest::Unit{};
    }
    datasetConsole(QStringLiteral("open file externally ") + copy);
    if (!QFileInfo::exists(copy)) {
        tell(notice, QStringLiteral("File does not exist at path: ") + copy);
        co_return rest::Unit{};
    }
    platform::FileOpener& system = opener ? *opener : platform::fileOpener();
    const platform::OpenFileResult result = co_await system.open(copy);
    // Some outcomes have no text and end quietly; of those that have one, only an error is logged
    // as well.
    if (const auto text = platform::openOutcomeNotice(result, copy)) {
        if (result.outcome == platform::OpenFileOutcome::error) datasetLog().e(*text);
        tell(notice, *text);
    }
    co_return rest::Unit{};
}

QString downloadsFolderName(const QString& datasetName, const QString& datasetUuid) {
    // A temporary record with just name and UUID, so that the folder name comes from the same
    // function as the dataset export.
    DatasetDB named;
    named.name = datasetName.toStdString();
    named.uuid = datasetUuid.toStdString();
    return DatasetOptions::exportFolderName(named);
}

DownloadsFolderSource systemDownloadsFolder() {
    // The folder is looked up when the source is called, not when it is created.
    return [] { return platform::downloadsDir(platform::systemEnvironment()); };
}

rest::Future<rest::Unit> saveToDownloads(FileDBPtr version, QString datasetName,
                                         QString datasetUuid, Notice notice,
                                         DownloadsFolderSource downloads,
                                         SaveProgress progress) {
    // Set up before the first return and kept in the coroutine frame, so it spans every way out,
    // the null version included.
    const SaveProgressScope shown(std::move(progress));
    if (!version) co_return rest::Unit{};
    if (!downloads) downloads = systemDownloadsFolder();
    std::optional<QString> local;
    std::exception_ptr failure;
    try {
        local = co_await version->getFileFromDisk(shown.received());
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The notice gets the short reason; the log adds the text of the exception itself.
        const QString text = QStringLiteral("Error saving file: ") + downloadFailureText(failure);
        datasetLog().e(text + QStringLiteral(" (") + exceptionText(failure) + QLatin1Char(')'));
        tell(notice, text);
        co_return rest::Unit{};
    }
    // A download that ended without an exception may still yield no path, or one with no file
    // behind it.
    if (!local || !QFileInfo::exists(*local)) {
        const auto known = localPathOf(*version);
        tell(notice, QStringLiteral("File does not exist at path: ") +
                         (known ? *known : noLocalCopyText(*version)));
        co_return rest::Unit{};
    }
    // Asked only after the file is at hand; without a folder the job ends with no notice.
    const std::optional<QString> root = downloads();
    if (!root) co_return rest::Unit{};
    // The same naming as the dataset's save menu; whatever still fails is said.
    QString folder;
    try {
        folder = datasetDownloadsFolder(*root, downloadsFolderName(datasetName, datasetUuid));
        // Splitting at both separators gives the bare file name even when the path was written
        // with backslashes.
        copyIntoDownloads(*local, folder, lastComponent(*local));
    } catch (const std::exception& e) {
        const QString text = QStringLiteral("Error saving file: ") + QString::fromUtf8(e.what());
        datasetLog().e(text);
        tell(notice, text);
        co_return rest::Unit{};
    }
    tell(notice, QStringLiteral("Saved to ") + folder);
    co_return rest::Unit{};
}

// Dependencies left empty in deps get their defaults here, one by one, so a caller can replace
// just some. The list may be null, but one that is passed in must outlive the waits.
rest::Future<rest::Unit> useAsThumbnail(DatasetRefresh datasets, FileDBPtr version,
                                        DsListNotifier* list, Notice notice, ThumbnailDeps deps) {
    if (!version) co_return rest::Unit{};
    if (!deps.createThumbnail)
        deps.createThumbnail = [datasets](FileDBPtr source) {
            return createThumbnailFromFile(datasets, std::move(source));
        };
    if (!deps.isThumbnailShown)
        deps.isThumbnailShown = [] { return SettingsManager::getIsThumbnailShownInDatasetTile(); };
    if (!deps.setThumbnailShown)
        deps.setThumbnailShown = [](bool on) {
            SettingsManager::setIsThumbnailShownInDatasetTile(on);
        };
    const QString fileName = q(version->filename);
    tell(notice, QStringLiteral("Creating thumbnail from ") + fileName + QStringLiteral("..."),
         kCreatingNoticeTime);
    std::exception_ptr failure;
    FileDBPtr created;
    bool switchedOn = false;
    // Started outside the try block: no argument copies live across the wait there.
    const rest::Future<FileDBPtr> creating = deps.createThumbnail(version);
    try {
        created = co_await creating;
        // The version does not keep its dataset alive. If it is gone, the refresh and the list
        // update are skipped, and the thumbnail still counts as made.
        if (const DatasetDBPtr dataset = version->dataset.lock()) {
            // Awaited before the list is touched, so a failed refresh leaves both the list and the
            // tile setting as they were.
            co_await datasets.updateRemoteDsAndSyncToLocalDb(*dataset);
            if (list) list->updateDataset(dataset->copyWith());
        }
        // Runs only after the steps above succeeded. The layout is refreshed after the setting
        // changes, so that it is worked out with thumbnails on.
        if (!deps.isThumbnailShown()) {
            deps.setThumbnailShown(true);
            refreshDatasetTileLayout();
            switchedOn = true;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        datasetLog().e(QStringLiteral("Could not use ") + fileName +
                       QStringLiteral(" as thumbnail: ") + datasetFailureText(failure));
        tell(notice, QStringLiteral("Could not create a thumbnail from ") + fileName +
                         QStringLiteral(": ") + exceptionText(failure));
        co_return rest::Unit{};
    }
    // A null result gives an empty name instead of a crash.
    QString text = q(created ? created->name : std::string()) +
                   QStringLiteral(" added to this dataset as a hidden file");
    if (switchedOn) text += QStringLiteral(", and thumbnails are now shown in the dataset list");
    tell(notice, text);
    co_return rest::Unit{};
}

}  // namespace vardelo::file_actions
