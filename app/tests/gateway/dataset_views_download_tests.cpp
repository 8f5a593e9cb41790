// The download road of a file version against the loopback server's object storage and a
// real local database: trusted local copies, status re-check, link refresh, digest retries,
// paths outside the data folder, one pending download per view, ranking updates.
#include <gtest/gtest.h>

#include "gateway/dataset_refresh.h"
#include "dataset_views_support.h"
#include "gateway/file_updater.h"
#include "rest/request_error.h"
#include "utils/safe_paths.h"
#include "utils/transfer_exceptions.h"

using namespace vardelo;
using namespace vardelo::testing;
using applog::Level;

namespace {

// The seeded server file "notes.txt" (…201 v1) of dataset …101.
class DownloadRoad : public DatasetViewsTest {
protected:
    // A view of the server dataset only, and its one file view.
    std::pair<DatasetDBPtr, FileDBPtr> serverView() {
        auto view = DatasetDB::fromRemoteDataset(serverDataset());
        for (const auto& f : *view->files)
            if (f->uuid == kFile) return {view, f};
        throw std::runtime_error("no seeded file");
    }
    // The same after the dataset was stored locally: both records, the row unavailable.
    std::pair<DatasetDBPtr, FileDBPtr> syncedView() {
        auto view = DatasetDB::fromRemoteDataset(serverDataset());
        await(datasets().updateRemoteDsAndSyncToLocalDb(*view));
        for (const auto& f : *view->files)
            if (f->uuid == kFile) return {view, f};
        throw std::runtime_error("no seeded file");
    }
    QByteArray seeded() { return server->getObject("vardelo-data/" + kDataset + "/" + kFile + "/1"); }
    QString expectedPath() {
        return DatasetUtils::makeFilePath(kScope, kDataset, kFile, 1, "notes.txt");
    }
};

QByteArray bytesOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeBytes(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

TEST_F(DownloadRoad, AServerOnlyVersionGetsItsRowThenIsDownloadedAndMarkedComplete) {
    auto [view, file] = serverView();
    std::vector<std::pair<qint64, qint64>> progress;
    const auto path = await(file->getFileFromDisk([&](qint64 r, qint64 t) { progress.emplace_back(r, t); }));
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(*path, expectedPath());
    EXPECT_EQ(bytesOf(*path), seeded());
    // The dataset was stored first, then the row read back and marked complete.
    const auto row = storedFile(kFile, 1);
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->status, fenlow::LocalFileStatus::complete);
    ASSERT_TRUE(file->localFile.has_value());
    EXPECT_EQ(file->localFile->status, fenlow::LocalFileStatus::complete);
    EXPECT_TRUE(view->localDataset.has_value());
    EXPECT_TRUE(console_.contains("adding file to localDB: notes"));
    EXPECT_TRUE(log_.messages(Level::info).contains("Starting download for file: notes.txt"));
    EXPECT_EQ(log_.count("Download of notes.txt completed in "), 1);
    EXPECT_FALSE(file->pendingDownload.has_value());
    ASSERT_FALSE(progress.empty());
    for (const auto& [received, total] : progress) EXPECT_NE(total, -1);

    // A second call trusts the complete copy of the right length.
    const int gets = storageGets();
    EXPECT_EQ(await(file->getFileFromDisk()), expectedPath());
    EXPECT_EQ(storageGets(), gets);
}

TEST_F(DownloadRoad, ADigestMismatchIsRetriedAndSucceedsOnTheSecondTry) {
    auto [view, file] = syncedView();
    server->addFault({{"method", "GET"}, {"path_prefix", "/s3/"}, {"action", "wrong_md5"}, {"times", 1}});
    const auto path = await(file->getFileFromDisk());
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(bytesOf(*path), seeded());
    EXPECT_EQ(storageGets(), 2);
    const QStringList warnings = log_.messages(Level::warning);
    EXPECT_EQ(warnings.count("Checksum verification failed (attempt 1/3), retrying download."), 1);
    EXPECT_FALSE(warnings.contains("Checksum verification failed (attempt 2/3), retrying download."));
    EXPECT_EQ(log_.count("Download of notes.txt completed in "), 1);
    EXPECT_EQ(storedFile(kFile, 1)->status, fenlow::LocalFileStatus::complete);
}

TEST_F(DownloadRoad, TwoDigestMismatchesThenSuccessOnTheThirdTry) {
    auto [view, file] = syncedView();
    server->addFault({{"method", "GET"}, {"path_prefix", "/s3/"}, {"action", "wrong_etag"}, {"times", 2}});
    EXPECT_EQ(await(file->getFileFromDisk()), expectedPath());
    EXPECT_EQ(storageGets(), 3);
    EXPECT_EQ(log_.messages(Level::warning),
              (QStringList{"Checksum verification failed (attempt 1/3), retrying download.",
                           "Checksum verification failed (attempt 2/3), retrying download."}));
    EXPECT_FALSE(log_.messages(Level::error).contains("Checksum verification failed after 3 attempts, giving up."));
    EXPECT_EQ(log_.count("Download of notes.txt completed in "), 1);
}

TEST_F(DownloadRoad, AnUnknownTotalIsNotPassedToTheProgressCallback) {
    auto [view, file] = syncedView();
    server->addFault({{"method", "GET"}, {"path_prefix", "/s3/"}, {"action", "no_length"}});
    int calls = 0;
    bool unknownTotal = false;
    EXPECT_EQ(await(file->getFileFromDisk([&](qint64, qint64 total) {
                  ++calls;
                  unknownTotal = unknownTotal || total == -1;
              })),
              expectedPath());
    EXPECT_FALSE(unknownTotal);
    EXPECT_EQ(bytesOf(expectedPath()), seeded());
}

TEST_F(DownloadRoad, ThreeDigestMismatchesGiveUpAndLeaveNothing) {
    auto [view, file] = syncedView();
    server->addFault({{"method", "GET"}, {"path_prefix", "/s3/"}, {"action", "wrong_md5"}});
    EXPECT_THROW(await(file->getFileFromDisk()), ChecksumException);
    EXPECT_EQ(storageGets(), 3);
    const QStringList warnings = log_.messages(Level::warning);
    EXPECT_TRUE(warnings.contains("Checksum verification failed (attempt 1/3), retrying download."));
    EXPECT_TRUE(warnings.contains("Checksum verification failed (attempt 2/3), retrying download."));
    const QStringList errors = log_.messages(Level::error);
    EXPECT_TRUE(errors.contains("Checksum verification failed after 3 attempts, giving up."));
    EXPECT_EQ(log_.count("Error during file download: ChecksumException: MD5 checksum mismatch"), 1);
    EXPECT_FALSE(QFileInfo::exists(expectedPath()));
    EXPECT_EQ(storedFile(kFile, 1)->status, fenlow::LocalFileStatus::unavailable);
    EXPECT_FALSE(file->pendingDownload.has_value());

    // A later call starts afresh.
    server->clearFaults();
    EXPECT_EQ(await(file->getFileFromDisk()), expectedPath());
}

TEST_F(DownloadRoad, OtherTransferFailuresAreNotRetried) {
    auto [view, file] = syncedView();
    server->addFault({{"method", "GET"}, {"path_prefix", "/s3/"}, {"action", "status"}, {"status", 500}});
    // The object-storage client refuses the status itself.
    EXPECT_THROW(await(file->getFileFromDisk()), rest::RequestError);
    EXPECT_EQ(storageGets(), 1);
    EXPECT_EQ(log_.count("Error during file download: "), 1);
}

TEST_F(DownloadRoad, TrustedLocalCopiesAndAWrongLengthCopyDownloadedAgain) {
    auto [view, file] = syncedView();
    const QString path = expectedPath();

    // A row still being written is returned whatever its length.
    writeBytes(path, "partial");
    file->localFile->status = fenlow::LocalFileStatus::writing;
    EXPECT_EQ(await(file->getFileFromDisk()), path);
    EXPECT_EQ(bytesOf(path), QByteArray("partial"));

    // Complete, wrong length, with a server record: removed and downloaded again.
    file->localFile->status = fenlow::LocalFileStatus::complete;
    EXPECT_EQ(await(file->getFileFromDisk()), path);
    EXPECT_EQ(bytesOf(path), seeded());
    EXPECT_TRUE(log_.messages(Level::warning)
                    .contains("File notes.txt already present on disk, but with wrong length -- removing file."));

    // An unavailable row is downloaded again although a file is there: the status decides.
    writeBytes(path, QByteArray(seeded().size(), 'x'));
    file->localFile->status = fenlow::LocalFileStatus::unavailable;
    const int gets = storageGets();
    EXPECT_EQ(await(file->getFileFromDisk()), path);
    EXPECT_EQ(storageGets(), gets + 1);
    EXPECT_EQ(bytesOf(path), seeded());

    // Complete with the wrong length but without a server record: returned unchanged.
    writeBytes(path, "short");
    file->remoteFile.reset();
    file->localFile->status = fenlow::LocalFileStatus::complete;
    EXPECT_EQ(await(file->getFileFromDisk()), path);
    EXPECT_EQ(bytesOf(path), QByteArray("short"));
}

TEST_F(DownloadRoad, APendingStatusIsCheckedAgainBeforeDownloading) {
    auto [view, file] = syncedView();
    // The view's record says "pending"; the server's says "secured".
    ordered_json record = kaplet_client::standardSerializers().encodeAs<kaplet_client::FileRead>(*file->remoteFile);
    record["status"] = "pending";
    file->remoteFile = kaplet_client::standardSerializers().decodeAs<kaplet_client::FileRead>(record);
    EXPECT_EQ(await(file->getFileFromDisk()), expectedPath());
    EXPECT_TRUE(log_.messages(Level::info).contains("File status is not secured, getting updated status from remote API"));
    EXPECT_EQ(file->remoteFile->status(), kaplet_client::FileStatus::secured);

    // Still not secured on the server: RemoteFileStatusException, logged, nothing fetched.
    auto [view2, file2] = syncedView();
    file2->remoteFile = kaplet_client::standardSerializers().decodeAs<kaplet_client::FileRead>(record);
    file2->localFile->status = fenlow::LocalFileStatus::unavailable;
    ordered_json answer = record;
    server->addFault({{"path", "/api/v2/file/read/"}, {"action", "status"}, {"status", 200}, {"body", {answer}}});
    const int gets = storageGets();
    try {
        await(file2->getFileFromDisk());
        FAIL() << "a pending version was downloaded";
    } catch (const RemoteFileStatusException& e) {
        EXPECT_EQ(e.message(), "Remote file status is not secured. Try again download later");
    }
    EXPECT_EQ(storageGets(), gets);
    EXPECT_EQ(log_.count("Failed to get updated file status: RemoteFileStatusException: Remote file status is not "
                         "secured. Try again download later"),
              1);
}

TEST_F(DownloadRoad, AnExpiredLinkIsRefreshed) {
    server->setConfig({{"link_lifetime", -60}});
    auto [view, file] = syncedView();
    server->setConfig({{"link_lifetime", 3600}});
    EXPECT_EQ(await(file->getFileFromDisk()), expectedPath());
    EXPECT_TRUE(log_.messages(Level::info).contains("S3 link expired, requesting a new one"));
    EXPECT_EQ(requestsTo("GET", "/api/v2/file/read/").size(), 1u);
    EXPECT_EQ(bytesOf(expectedPath()), seeded());
}

TEST_F(DownloadRoad, ARecordWithoutALinkValidityAsksForAFreshRecord) {
    auto [view, file] = syncedView();
    ordered_json record = kaplet_client::standardSerializers().encodeAs<kaplet_client::FileRead>(*file->remoteFile);
    record.erase("S3_validity");
    file->remoteFile = kaplet_client::standardSerializers().decodeAs<kaplet_client::FileRead>(record);
    EXPECT_EQ(await(file->getFileFromDisk()), expectedPath());
    EXPECT_TRUE(log_.messages(Level::info).contains("S3 link expired, requesting a new one"));
    EXPECT_TRUE(file->remoteFile->s3Validity().has_value());
}

TEST_F(DownloadRoad, AnExpiredLinkWhoseRefreshFailsGivesNotAvailable) {
    server->setConfig({{"link_lifetime", -60}});
    auto [view, file] = syncedView();
    server->setConfig({{"link_lifetime", 3600}});
    // An unverified file at the path is not handed out as if it had been downloaded.
    writeBytes(expectedPath(), "stale");
    server->addFault({{"path", "/api/v2/file/read/"}, {"action", "status"}, {"status", 500}, {"body", {{"detail", "down"}}}});
    EXPECT_EQ(await(file->getFileFromDisk()), std::nullopt);
    EXPECT_EQ(log_.count("Failed to refresh S3 link: "), 1);
    EXPECT_EQ(storageGets(), 0);
    EXPECT_EQ(storedFile(kFile, 1)->status, fenlow::LocalFileStatus::unavailable);
    EXPECT_EQ(bytesOf(expectedPath()), QByteArray("stale"));

    // No record in the answer: "Could not refresh S3 link", not available either.
    server->clearFaults();
    server->addFault({{"path", "/api/v2/file/read/"}, {"action", "status"}, {"status", 200}, {"body", ordered_json::array()}});
    EXPECT_EQ(await(file->download()), DownloadOutcome::notAvailable);
    EXPECT_TRUE(log_.messages(Level::error).contains("Could not refresh S3 link"));
}

// Rows another program wrote into the shared database, with paths in its own folder: a
// readable regular file there is opened where it lies and never written, moved or deleted;
// a file that is not there says so, and nothing is downloaded.
// Another program's files open where they lie, read only; one that is not there is fetched
// from the server into this program's own folder, once, and its row stays as the other
// program wrote it.
TEST_F(DownloadRoad, AnotherProgramsFilesOpenReadOnlyAndAMissingOneIsFetchedIntoOurFolder) {
    struct Case {
        const char* label;
        fenlow::LocalFileStatus status;
        const char* content;  // nullptr: no file; "<dir>": a folder at the path
        bool opens;
    };
    const std::vector<Case> cases = {
        {"complete", fenlow::LocalFileStatus::complete, "right", true},
        {"complete of another length", fenlow::LocalFileStatus::complete, "keep me", true},
        {"still being written", fenlow::LocalFileStatus::writing, "half", true},
        {"complete but missing", fenlow::LocalFileStatus::complete, nullptr, false},
        {"a folder at the path", fenlow::LocalFileStatus::complete, "<dir>", false},
        {"never fetched by it", fenlow::LocalFileStatus::unavailable, "stale", false},
    };
    auto [view, file] = syncedView();
    // The other program: its own connection to the same database file.
    fenlow::FenlowDb other(db().dbPath().toStdString());
    const QString own = DatasetUtils::makeFilePath(kScope, kDataset, kFile, 1, file->filename);
    bool fetched = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const QString outside = dir_.path() + "/other_program/" + QString::number(&c - cases.data()) + "/notes.txt";
        QByteArray content;
        if (c.content && std::string(c.content) == "<dir>") {
            QDir().mkpath(outside);
        } else if (c.content) {
            content = std::string(c.content) == "right" ? seeded() : QByteArray(c.content);
            writeBytes(outside, content);
        }
        fenlow::FilesCompanion values;
        values.localPath = fenlow::OptText(outside.toStdString());
        values.status = c.status;
        other.fileDao().updateFile(values, kFile, 1).get();
        await(datasets().updateLocalDs(*view));
        FileDBPtr shown;
        for (const auto& f : *view->files)
            if (f->uuid == kFile) shown = f;
        ASSERT_TRUE(shown && shown->localFile);
        ASSERT_EQ(shown->localFile->localPath, std::optional<std::string>(outside.toStdString()));
        const int getsBefore = storageGets();
        if (c.opens) {
            EXPECT_EQ(await(shown->getFileFromDisk()), std::optional<QString>(outside));
            EXPECT_EQ(storageGets(), getsBefore);
        } else {
            EXPECT_EQ(await(shown->getFileFromDisk()), std::optional<QString>(own));
            EXPECT_EQ(bytesOf(own), seeded());
            // Fetched the first time, found again afterwards.
            EXPECT_EQ(storageGets(), getsBefore + (fetched ? 0 : 1));
            fetched = true;
        }
        EXPECT_FALSE(QFileInfo::exists(outside + ".part"));
        if (c.content && std::string(c.content) == "<dir>")
            EXPECT_TRUE(QFileInfo(outside).isDir());
        else if (c.content)
            EXPECT_EQ(bytesOf(outside), content);
        else
            EXPECT_FALSE(QFileInfo::exists(outside));
        // The other program's row is as it wrote it.
        const auto row = other.fileDao().getFileFromUUIDandVersionId(kFile, 1).get();
        ASSERT_TRUE(row.has_value());
        EXPECT_EQ(row->localPath, std::optional<std::string>(outside.toStdString()));
        EXPECT_EQ(row->status, c.status);
    }
    other.close().get();
}

TEST_F(DownloadRoad, MissingRecordsFailWithTheMissingDataMessage) {
    auto orphan = std::make_shared<FileDB>();
    orphan->filename = "x.h5";
    try {
        await(orphan->getFileFromDisk());
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Error downloading file: x.h5 - Missing required data: remoteFile: false, localFile: false, "
                  "localPath: false");
    }
}

TEST_F(DownloadRoad, ConcurrentCallsOnOneViewShareOneDownload) {
    auto [view, file] = syncedView();
    server->setConfig({{"chunk_size", 64}, {"chunk_delay", 0.01}});
    const auto first = file->getFileFromDisk();
    ASSERT_TRUE(file->pendingDownload.has_value());
    const auto second = file->getFileFromDisk();
    EXPECT_EQ(await(first), expectedPath());
    EXPECT_EQ(await(second), expectedPath());
    EXPECT_EQ(storageGets(), 1);
    EXPECT_FALSE(file->pendingDownload.has_value());

    // A failure reaches every waiting call.
    auto [view2, file2] = syncedView();
    server->setConfig({{"chunk_size", 65536}, {"chunk_delay", 0.0}});
    server->addFault({{"method", "GET"}, {"path_prefix", "/s3/"}, {"action", "status"}, {"status", 404}});
    file2->localFile->status = fenlow::LocalFileStatus::unavailable;
    const auto a = file2->getFileFromDisk();
    const auto b = file2->getFileFromDisk();
    EXPECT_THROW(await(a), rest::RequestError);
    EXPECT_THROW(await(b), rest::RequestError);
    EXPECT_EQ(storageGets(), 2);  // one for each view
}

// ---- ranking updates ----

TEST_F(DownloadRoad, RankingGoesToTheServerAndTheLocalRow) {
    auto [view, file] = syncedView();
    await(FileUpdater::updateSingleFile(*file, -1));
    const auto patches = requestsTo("PATCH", "/api/v2/file/");
    ASSERT_EQ(patches.size(), 1u);
    EXPECT_EQ(patches[0].queryValue("uuid"), kFile);
    EXPECT_EQ(patches[0].queryValue("version_id"), "1");
    EXPECT_EQ(patches[0].bodyJson(), (ordered_json{{"ranking", -1}}));
    EXPECT_EQ(storedFile(kFile, 1)->ranking, -1);
    EXPECT_EQ(file->ranking, 0);  // the view is the caller's to change

    // The server refuses: logged and failed, the local row changed all the same.
    server->addFault({{"method", "PATCH"}, {"path", "/api/v2/file/"}, {"action", "status"}, {"status", 500},
                      {"body", {{"detail", "no"}}}});
    EXPECT_THROW(await(FileUpdater::updateSingleFile(*file, 1)), std::exception);
    EXPECT_EQ(storedFile(kFile, 1)->ranking, 1);
    EXPECT_EQ(log_.count("Error updating file: "), 1);
}

}  // namespace
