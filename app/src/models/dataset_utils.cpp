/*
 * Turns server records into value sets for the local database, local views into rows, and files on
 * disk into views. A server dataset is converted as a whole: each of its files goes through the
 * file conversion, which also works out where that file belongs in the data folder. All stored
 * paths come from one builder that checks the UUIDs first, so a record with a bad UUID throws
 * instead of giving a row. A view made from a disk file can later become a row, but only while its
 * dataset is alive and has a local query result.
 */
#include "models/dataset_utils.h"

#include <QDateTime>
#include <QFileInfo>
#include <QUuid>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "platform/folders.h"
#include "utils/file_name_rules.h"
#include "utils/safe_paths.h"

namespace vardelo {

namespace {

// Seconds since the epoch (possibly fractional) as an instant, cut to whole milliseconds.
fenlow::DateTime validityInstant(const wire::Number& seconds) {
    std::int64_t ms = 0;
    if (seconds.isInteger()) {
        // Whole seconds stay in integer arithmetic, so no precision is lost through a double.
        ms = seconds.asInteger() * 1000;
    } else {
        // Truncation goes toward zero: 1.9996 s becomes 1999.6 and then 1999 ms, so a later
        // instant is never reported for a positive time.
        ms = static_cast<std::int64_t>(std::trunc(seconds.asReal() * 1000.0));
    }
    return fenlow::DateTime(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::milliseconds(ms)));
}

}  // namespace

fenlow::DatasetScopeFileAttrCompanion DatasetUtils::remote2LocalDataset(
    const kaplet_client::DatasetRead& ds) {
    std::printf("collected %s\n", ds.collected().toIso8601().c_str());
    // Without the flush the line could sit in the buffer when standard output is redirected to a
    // file.
    std::fflush(stdout);

    fenlow::DatasetScopeFileAttrCompanion input;
    input.dataset = fenlow::DatasetsCompanion{
        .uuid = ds.uuid(),
        .altUid = ds.altUid(),
        .collected = toInstant(ds.collected()),
        .created = toInstant(ds.created()),
        .modified = toInstant(ds.modified()),
        .name = ds.name(),
        .creator = ds.creator(),
        .description = ds.description(),
        .keywords = ds.keywords().toVector(),
        .ranking = ds.ranking(),
        .synchronized = true,
    };
    const kaplet_client::ScopeRead scope = ds.scope();
    input.scope = fenlow::ScopesCompanion{
        .uuid = scope.uuid(),
        .created = toInstant(scope.created()),
        .modified = toInstant(ds.modified()),
        .name = scope.name(),
        .description = scope.description(),
        .archived = scope.archived(),
    };
    // The scope and dataset UUIDs are handed down because they form the folders of the file's
    // path. An exception for one file ends the whole conversion, and no partial record is
    // returned.
    for (const kaplet_client::FileRead& file : ds.files()) {
        input.files.push_back(remote2LocalFile(file, scope.uuid(), ds.uuid()));
    }
    // A dataset without attributes adds no attribute rows.
    if (const auto attributes = ds.attributes()) {
        for (const auto& [key, value] : attributes->entries()) {
            input.datasetAttrs.push_back(fenlow::DatasetAttrsCompanion{.key = key, .value = value});
        }
    }
    return input;
}

// Leaves scopeId and datasetId unset, since only the UUIDs are known here; fileDB2fileCompanion
// can fill them from the local record. The status is unavailable although localPath is set: the
// path says where the content belongs, not that it is there.
fenlow::FilesCompanion DatasetUtils::remote2LocalFile(const kaplet_client::FileRead& file,
                                                      const std::string& scopeUuid,
                                                      const std::string& datasetUuid) {
    // Stays empty when the server gives no validity.
    fenlow::OptDateTime validity;
    if (const auto seconds = file.s3Validity()) validity = validityInstant(*seconds);
    return fenlow::FilesCompanion{
        .name = file.name(),
        .filename = file.filename(),
        .fileGenerator = fenlow::OptText(file.fileGenerator()),
        .uuid = file.uuid(),
        .versionId = file.versionId(),
        .creator = file.creator(),
        .type = TypeRemoteLocal::remote2LocalFileType(file.type()),
        .collected = toInstant(file.collected()),
        .created = toInstant(file.created()),
        .modified = toInstant(file.modified()),
        .etag = file.etag(),
        .size = file.size(),
        .status = fenlow::LocalFileStatus::unavailable,
        .localPath = fenlow::OptText(
            makeFilePath(scopeUuid, datasetUuid, file.uuid(), file.versionId(), file.filename())
                .toStdString()),
        .S3Link = file.s3Link(),
        .S3Validity = validity,
        .lastAccessed = fenlow::OptDateTime(nowInstant()),
        .synchronized = true,
        .ranking = file.ranking().value_or(0),
    };
}

QString DatasetUtils::makeFilePath(const std::string& scopeUuid, const std::string& datasetUuid,
                                   const std::string& fileUuid, std::int64_t versionId,
                                   const std::string& fileName) {
    // The checks come first, so a bad record creates no folder.
    requireUuidText(scopeUuid, "Scope UUID");
    requireUuidText(datasetUuid, "Dataset UUID");
    requireUuidText(fileUuid, "File UUID");
    return makeFilePathIn(getDataDir(), scopeUuid, datasetUuid, fileUuid, versionId, fileName);
}

QString DatasetUtils::makeFilePathIn(const QString& dataDir, const std::string& scopeUuid,
                                     const std::string& datasetUuid, const std::string& fileUuid,
                                     std::int64_t versionId, const std::string& fileName) {
    // Checked here as well, because this method can be called directly without passing through
    // makeFilePath.
    requireUuidText(scopeUuid, "Scope UUID");
    requireUuidText(datasetUuid, "Dataset UUID");
    requireUuidText(fileUuid, "File UUID");
    const QChar sep = QLatin1Char('/');
    // The version has a folder of its own, so versions 1 and 2 of one file can both be called
    // scan.txt: they end in /1/scan.txt and /2/scan.txt.
    const QString path = dataDir + sep + QString::fromStdString(scopeUuid) + sep +
                         QString::fromStdString(datasetUuid) + sep +
                         QString::fromStdString(fileUuid) + sep + QString::number(versionId) + sep +
                         fittedFileName(QString::fromStdString(fileName));
    // The last check is made on the joined path, after the file name has been fitted, so it covers
    // the result and not just the parts.
    requireUnderRoot(path, dataDir);
    return path;
}

fenlow::FilesCompanion DatasetUtils::fileDB2fileCompanion(const FileDB& file) {
    // The view refers to its dataset weakly. The locked pointer must live to the end of the
    // method, because the reference to the local record below points into that dataset.
    const DatasetDBPtr dataset = file.dataset.lock();
    // A dataset that is already gone and one without a local result end in the same error.
    if (!dataset || !dataset->localDataset) {
        throw std::logic_error("The dataset of file " + file.filename + " has no local record");
    }
    const fenlow::DatasetScopeFileAttr& local = *dataset->localDataset;
    // The row is marked complete, yet nothing here copies the file or looks for it at localPath.
    // The server's etag and link fields stay unset.
    return fenlow::FilesCompanion{
        .name = file.name,
        .filename = file.filename,
        .fileGenerator = file.fileGenerator,
        .uuid = file.uuid,
        .versionId = file.versionId,
        .creator = file.creator,
        .type = TypeDBConverter::parseFileDBType2Local(file.type),
        .scopeId = local.scope.id,
        .datasetId = local.dataset.id,
        .collected = file.collected,
        .created = file.created,
        .modified = file.modified,
        .size = file.size,
        .status = fenlow::LocalFileStatus::complete,
        .localPath = fenlow::OptText(makeFilePath(dataset->scopeUuid, dataset->uuid, file.uuid,
                                                  file.versionId, file.filename)
                                         .toStdString()),
        .lastAccessed = fenlow::OptDateTime(nowInstant()),
        .synchronized = false,
        .ranking = file.ranking,
    };
}

FileDBPtr DatasetUtils::ioFile2FileDB(const QString& path, const DatasetDBPtr& dataset,
                                      const std::optional<QString>& name, std::int64_t ranking,
                                      const std::optional<std::string>& creator) {
    const std::filesystem::path fsPath = path.toStdString();
    std::error_code ec;
    // The error_code overload reports failure without throwing, so the exception below can carry
    // its own message.
    const auto size = std::filesystem::file_size(fsPath, ec);
    if (ec)
        throw std::filesystem::filesystem_error("Cannot read the status of the file", fsPath, ec);
    // The time of the last status change (ctime), or the creation time where the platform
    // reports that instead.
    const QDateTime changed = QFileInfo(path).metadataChangeTime();
    const QString baseName = QFileInfo(path).fileName();

    auto view = std::make_shared<FileDB>();
    view->type = TypeDBConverter::parseFileTypeRemote(infearTypeFromExtension(path));
    // A given name replaces only the display name; filename keeps the name on disk, which later
    // becomes the last part of the stored path.
    view->name = (name ? *name : baseName).toStdString();
    view->filename = baseName.toStdString();
    // Written without braces because this text becomes a folder name and must pass the UUID check
    // in makeFilePath.
    view->uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().toStdString();
    const fenlow::DateTime now = nowInstant();
    // The version number is the present time in whole milliseconds: 1700000000.123456 s gives
    // 1700000000123. The created and modified times use the same instant uncut.
    view->versionId =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    view->creator = creator.value_or("unknown");
    view->fileGenerator = "vardelo";
    // Taken from the file on disk, unlike created and modified, which are the time of this call.
    view->collected = fenlow::DateTime(std::chrono::milliseconds(changed.toMSecsSinceEpoch()));
    view->created = now;
    view->modified = now;
    view->size = static_cast<std::int64_t>(size);
    // Links the view to its dataset only; adding it to the dataset's own files is left to the
    // caller.
    view->dataset = dataset;
    view->ranking = ranking;
    return view;
}

}  // namespace vardelo
