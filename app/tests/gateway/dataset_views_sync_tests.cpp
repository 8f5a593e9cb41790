// Refreshing a dataset view from either source, copying server datasets and versions into
// the local database, the lookup by UUID and new file versions with their local fallback.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <sqlite3.h>

#include "gateway/dataset_refresh.h"
#include "gateway/dataset_writes.h"
#include "dataset_views_support.h"
#include "models/opened_datasets.h"
#include "open_dataset_tab.h"
#include "screens/opened_dataset/opened_datasets_panel.h"
#include "screens/tabs/multi_tab.h"
#include "test_program.h"

using namespace vardelo;
using namespace vardelo::testing;
using applog::Level;

namespace {

const std::string kDatasetB = "5e7c1a00-0000-4000-8000-000000000102";

class Synchronisation : public DatasetViewsTest {
protected:
    using OpenTab = OpenDatasetTab;
    // Another version of the seeded file on the server.
    void seedSecondVersion() {
        server->seed({{"files",
                       {{{"uuid", kFile},
                         {"version_id", 2},
                         {"ds_uuid", kDataset},
                         {"name", "notes"},
                         {"filename", "notes.txt"},
                         {"type", "TEXT"},
                         {"content_text", "second version\n"}}}}});
    }
    QString writeSource(const QString& name, const QByteArray& data) {
        const QString path = dir_.path() + "/" + name;
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write");
        f.write(data);
        return path;
    }
};

TEST_F(Synchronisation, AServerDatasetTheLocalDatabaseLacksIsStoredWithAllItsVersions) {
    auto view = DatasetDB::fromRemoteDataset(serverDataset());
    EXPECT_FALSE(stored().has_value());
    await(datasets().updateRemoteDsAndSyncToLocalDb(*view));

    const auto local = stored();
    ASSERT_TRUE(local.has_value());
    EXPECT_EQ(local->dataset.name, "Sample A diffraction");
    EXPECT_TRUE(local->dataset.synchronized);
    ASSERT_EQ(local->files.size(), 1u);
    EXPECT_EQ(local->files[0].status, fenlow::LocalFileStatus::unavailable);
    EXPECT_TRUE(local->files[0].synchronized);
    EXPECT_TRUE(view->localDataset.has_value());
    EXPECT_TRUE(view->remoteDataset.has_value());
    EXPECT_EQ(view->getFilesSyncStatus(), SyncStatus::synchronized);
    ASSERT_EQ(view->files->size(), 1u);
    EXPECT_TRUE((*view->files)[0]->localFile.has_value());
    EXPECT_TRUE((*view->files)[0]->remoteFile.has_value());
    EXPECT_EQ(*view->attributes.find("sample"), "A");
    EXPECT_TRUE(log_.messages(Level::error).isEmpty());

    // Again: nothing new is written; the stored dataset is attached as it is.
    auto other = DatasetDB::fromRemoteDataset(serverDataset());
    await(datasets().updateRemoteDsAndSyncToLocalDb(*other));
    EXPECT_EQ(other->localDataset->dataset.id, local->dataset.id);
    EXPECT_EQ(stored()->files.size(), 1u);
}

TEST_F(Synchronisation, ANewServerVersionIsInsertedInOneBatch) {
    auto view = DatasetDB::fromRemoteDataset(serverDataset());
    await(datasets().updateRemoteDsAndSyncToLocalDb(*view));
    console_.clear();
    seedSecondVersion();
    await(datasets().updateRemoteDsAndSyncToLocalDb(*view));
    EXPECT_TRUE(console_.contains("adding 1 remote files to local DB in batch"));
    EXPECT_TRUE(console_.contains("inserting 1 remote files to local DB in batch"));
    const auto v2 = storedFile(kFile, 2);
    ASSERT_TRUE(v2.has_value());
    EXPECT_EQ(v2->status, fenlow::LocalFileStatus::unavailable);
    EXPECT_EQ(QString::fromStdString(*v2->localPath), DatasetUtils::makeFilePath(kScope, kDataset, kFile, 2, "notes.txt"));
    EXPECT_EQ(view->files->size(), 2u);
    EXPECT_EQ(view->localDataset->files.size(), 2u);

    // Nothing missing: no batch.
    console_.clear();
    await(datasets().updateRemoteDsAndSyncToLocalDb(*view));
    EXPECT_FALSE(console_.join("\n").contains("remote files to local DB in batch"));

    // An empty batch only says so.
    await(datasets().insertLocalFilesInLocalDbFromRemoteFilesBatch(*view, {}));
    EXPECT_TRUE(console_.contains("inserting 0 remote files to local DB in batch"));
}

TEST_F(Synchronisation, MissingServerVersionsByKey) {
    const auto remote = serverDataset().files().toVector();
    std::vector<fenlow::File> rows{localRow(kFile, 2)};
    ASSERT_EQ(getMissingRemoteFiles(remote, rows).size(), 1u);
    rows.push_back(localRow(kFile, 1));
    EXPECT_TRUE(getMissingRemoteFiles(remote, rows).empty());
}

TEST_F(Synchronisation, ABatchWithoutAnyRecordFails) {
    auto bare = std::make_shared<DatasetDB>();
    bare->uuid = kDataset;
    bare->scopeUuid = kScope;
    const auto versions = serverDataset().files().toVector();
    try {
        await(datasets().insertLocalFilesInLocalDbFromRemoteFilesBatch(*bare, versions));
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Local dataset is null, cannot insert files");
    }
}

TEST_F(Synchronisation, RefreshesNeverFailTheyLog) {
    auto view = DatasetDB::fromRemoteDataset(serverDataset());
    const std::string before = view->name;
    server->addFault({{"path", "/api/v2/dataset/"}, {"action", "status"}, {"status", 500}, {"body", {{"detail", "x"}}}});
    await(datasets().updateRemoteDs(*view));
    EXPECT_EQ(log_.count("error when updateRemoteDs: "), 1);
    await(datasets().updateRemoteDsAndSyncToLocalDb(*view));
    EXPECT_EQ(log_.count("error when updateRemoteDsAndSyncToLocalDb: "), 1);
    EXPECT_EQ(view->name, before);
    EXPECT_FALSE(view->localDataset.has_value());
    EXPECT_FALSE(stored().has_value());  // a failed fetch skips the synchronisation

    // A local database that cannot be opened.
    server->clearFaults();
    const QString blocker = dir_.path() + "/not_a_folder";
    QFile(blocker).open(QIODevice::WriteOnly);
    LocalDbManager broken(blocker + "/kaplet_db.sql");
    readSelectionOf(broken);
    useSessionDatasetServices(SessionDatasetParts{*gateway_, broken, &log_.logger(), {}});
    await(DatasetRefresh(*gateway_, broken).updateLocalDs(*view));
    EXPECT_EQ(log_.count("error when updateLocalDs: "), 1);
    EXPECT_FALSE(view->localDataset.has_value());
    useSessionDatasetServices(SessionDatasetParts{*gateway_, *localDb_, &log_.logger(), {}});
    try {
        broken.close();
    } catch (...) {
    }
}

// The open tab's dataset deleted on the server: its polls keep answering 404. One notice
// stands, the failure is logged once for the streak, the local copy stays and stays shown.
TEST_F(Synchronisation, ADatasetGoneFromTheServerSaysSoOnceAndKeepsItsLocalCopy) {
    ensureApp();
    auto view = DatasetDB::fromRemoteDataset(serverDataset());
    await(datasets().updateRemoteDsAndSyncToLocalDb(*view));
    ASSERT_TRUE(stored().has_value());
    OpenTab tab(datasets(), view);
    OpenedDatasetsPanel* panel = tab.panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(panel->goneNotice()->isVisible());
    // Polls in quick succession stand for many minutes of the 3 s timer.
    panel->remoteTimer().setInterval(20);
    auto gets = [&] {
        int n = 0;
        for (const auto& r : server->requests())
            if (r.method == "GET" && r.decodedPath == "/api/v2/dataset/") ++n;
        return n;
    };
    log_.clear();
    server->clearRequests();
    server->addFault({{"method", "GET"}, {"path", "/api/v2/dataset/"}, {"action", "status"}, {"status", 404},
                      {"body", {{"detail", "Dataset not found"}}}});
    // Twelve passes of the panel ended, each over its own 404 (one read at a time): a second
    // log line of the streak would be there by now.
    const std::uint64_t handled = panel->model().remotePassesHandled();
    ASSERT_TRUE(waitUntil([&] { return panel->model().remotePassesHandled() >= handled + 12; }, 30000));
    EXPECT_GE(gets(), 12);
    EXPECT_TRUE(panel->goneNotice()->isVisible());
    EXPECT_EQ(panel->goneNotice()->text(), "This dataset no longer exists on the server");
    EXPECT_EQ(panel->findChildren<QLabel*>("goneFromServerNotice").size(), 1);
    EXPECT_EQ(log_.count("error when updateRemoteDsAndSyncToLocalDb: "), 1) << log_.allMessages().join("\n").left(2000).toStdString();
    EXPECT_TRUE(stored().has_value());
    EXPECT_EQ(panel->dataset()->name, view->name);

    // Back on the server: the notice goes; a new streak of the failure is logged again. The
    // streak ends with the newest pass that found the dataset, which under load can come a
    // pass after the notice went (a pass overtaken by a newer one says nothing of its end).
    server->clearFaults();
    ASSERT_TRUE(waitUntil([&] {
        return !panel->goneNotice()->isVisible() &&
               !panel->dataset()->refreshFailures.count("updateRemoteDsAndSyncToLocalDb");
    }, 30000));
    server->addFault({{"method", "GET"}, {"path", "/api/v2/dataset/"}, {"action", "status"}, {"status", 404},
                      {"body", {{"detail", "Dataset not found"}}}});
    ASSERT_TRUE(waitUntil([&] { return panel->goneNotice()->isVisible(); }, 30000));
    const std::uint64_t again = panel->model().remotePassesHandled();
    ASSERT_TRUE(waitUntil([&] { return panel->model().remotePassesHandled() >= again + 5; }, 30000));
    EXPECT_EQ(log_.count("error when updateRemoteDsAndSyncToLocalDb: "), 2) << log_.allMessages().join("\n").left(4000).toStdString();
    server->clearFaults();
}

// A pass whose read was found and whose local copy waits on the database ends after a newer
// read found the dataset gone: the streak the newer read began stands, and further 404s of
// that streak are not logged again.
TEST_F(Synchronisation, AnOlderPassEndingLateDoesNotEndTheStreakOfANewerOne) {
    auto view = DatasetDB::fromRemoteDataset(serverDataset());
    await(datasets().updateRemoteDsAndSyncToLocalDb(*view));
    ASSERT_TRUE(stored().has_value());
    // The older pass has a version to copy: its write waits while another writer holds the file.
    seedSecondVersion();
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open_v2(db().dbPath().toUtf8().constData(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    auto release = [&] {
        if (!other) return;
        sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(other);
        other = nullptr;
    };
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    log_.clear();
    auto older = datasets().updateRemoteDsAndSyncToLocalDb(*view);
    // Its read answered: the pass now waits on the database.
    const bool read = waitUntil([&] { return view->serverReads.waiting() == 0; }, 30000);
    if (!read) release();
    ASSERT_TRUE(read);
    server->addFault({{"method", "GET"}, {"path", "/api/v2/dataset/"}, {"action", "status"}, {"status", 404},
                      {"body", {{"detail", "Dataset not found"}}}});
    auto newer = datasets().updateRemoteDsAndSyncToLocalDb(*view);
    const bool answered = waitUntil([&] { return newer.isFinished(); }, 30000);
    const bool olderWaited = !older.isFinished();
    release();
    ASSERT_TRUE(answered);
    // The order this test is about: the older pass still waited when the newer one ended.
    ASSERT_TRUE(olderWaited);
    EXPECT_EQ(log_.count("error when updateRemoteDsAndSyncToLocalDb: "), 1);
    ASSERT_TRUE(waitUntil([&] { return older.isFinished(); }, 30000));
    EXPECT_TRUE(view->goneFromServer);
    // The copy was still made.
    EXPECT_TRUE(storedFile(kFile, 2).has_value());

    for (int i = 0; i < 3; ++i) await(datasets().updateRemoteDsAndSyncToLocalDb(*view));
    EXPECT_EQ(log_.count("error when updateRemoteDsAndSyncToLocalDb: "), 1) << log_.allMessages().join("\n").toStdString();
    EXPECT_TRUE(view->goneFromServer);
    server->clearFaults();
    // Found again: the streak ends, and the next 404 is a new one, logged.
    await(datasets().updateRemoteDsAndSyncToLocalDb(*view));
    EXPECT_FALSE(view->goneFromServer);
    server->addFault({{"method", "GET"}, {"path", "/api/v2/dataset/"}, {"action", "status"}, {"status", 404},
                      {"body", {{"detail", "Dataset not found"}}}});
    await(datasets().updateRemoteDsAndSyncToLocalDb(*view));
    EXPECT_EQ(log_.count("error when updateRemoteDsAndSyncToLocalDb: "), 2);
    server->clearFaults();
}

// The server stops while a tab is open: the tab says so (not only the list), and the notice
// goes when the server answers again on its port.
TEST_F(Synchronisation, AnOpenTabSaysWhenTheServerCannotBeReached) {
    ensureApp();
    auto view = DatasetDB::fromRemoteDataset(serverDataset());
    await(datasets().updateRemoteDsAndSyncToLocalDb(*view));
    OpenTab tab(datasets(), view);
    OpenedDatasetsPanel* panel = tab.panel();
    ASSERT_NE(panel, nullptr);
    panel->remoteTimer().setInterval(20);
    // Passes over answers of a reachable server ended: none of them raised the notice.
    const std::uint64_t handled = panel->model().remotePassesHandled();
    ASSERT_TRUE(waitUntil([&] { return panel->model().remotePassesHandled() >= handled + 3; }, 30000));
    EXPECT_FALSE(panel->unreachableNotice()->isVisible());

    const int port = server->port();
    server->stop();
    ASSERT_TRUE(waitUntil([&] { return panel->unreachableNotice()->isVisible(); }, 60000));
    EXPECT_EQ(panel->unreachableNotice()->text(),
              "The server cannot be reached. This tab shows what is stored on this computer.");
    EXPECT_FALSE(panel->goneNotice()->isVisible());
    EXPECT_EQ(panel->dataset()->name, view->name);

    server->start(15000, port);
    ASSERT_EQ(server->port(), port);
    server->control("issue_token", {{"sub", "alice"},
                                    {"access_token", client_->tokens().accessToken->toStdString()},
                                    {"refresh_token", client_->tokens().refreshToken->toStdString()}});
    ASSERT_TRUE(waitUntil([&] { return !panel->unreachableNotice()->isVisible(); }, 60000));
}

TEST_F(Synchronisation, UpdateLocalDsFindsHiddenDatasetsAndShowsTheNewerRow) {
    auto view = DatasetDB::fromRemoteDataset(serverDataset());
    await(datasets().updateRemoteDsAndSyncToLocalDb(*view));
    // Hidden here as the program hides it: the ranking marked kept until the server has it.
    beginLocalEdit(data_.keptEdits, *view, rankingField());
    fenlow::DatasetsCompanion hide{.ranking = std::int64_t(-1)};
    db().datasetDao().updateDataset(kDataset, hide).get();  // modified becomes now
    await(datasets().updateLocalDs(*view));
    EXPECT_EQ(view->ranking, -1);
    EXPECT_TRUE(view->hasLocal);
}

TEST_F(Synchronisation, LookupByUuidFromBothSources) {
    EXPECT_EQ(await(datasets().getDatasetDBFromUuid(uuidN(999))), nullptr);

    const auto both = await(datasets().getDatasetDBFromUuid(kDataset));
    ASSERT_NE(both, nullptr);
    EXPECT_TRUE(both->hasRemote);
    EXPECT_FALSE(both->hasLocal);

    auto view = DatasetDB::fromRemoteDataset(serverDataset());
    await(datasets().updateRemoteDsAndSyncToLocalDb(*view));
    const auto merged = await(datasets().getDatasetDBFromUuid(kDataset));
    ASSERT_NE(merged, nullptr);
    EXPECT_TRUE(merged->localDataset.has_value());
    EXPECT_TRUE(merged->remoteDataset.has_value());

    // The server unreachable: the local view only, the error logged.
    server->addFault({{"path", "/api/v2/dataset/"}, {"action", "status"}, {"status", 503}, {"body", {{"detail", "x"}}}});
    log_.clear();
    const auto localOnly = await(datasets().getDatasetDBFromUuid(kDataset));
    ASSERT_NE(localOnly, nullptr);
    EXPECT_TRUE(localOnly->hasLocal);
    EXPECT_FALSE(localOnly->hasRemote);
    EXPECT_EQ(log_.count("The server answered with status 503"), 1);  // ours; the session logs the request too
}

// ---- new file versions ----

TEST_F(Synchronisation, AnUploadThatWorksWritesNothingLocally) {
    auto view = DatasetDB::fromRemoteDataset(serverDataset());
    const QString source = writeSource("scan.json", "{\"a\": 1}\n");
    const FileDBPtr file = DatasetUtils::ioFile2FileDB(source, view);
    await(datasets().addFileToDataset(file, source));
    EXPECT_EQ(requestsTo("POST", "/api/v2/file/").size(), 1u);
    EXPECT_EQ(requestsTo("POST", "/api/v2/file/validate_upload/single_part/").size(), 1u);
    EXPECT_FALSE(stored().has_value());
    EXPECT_TRUE(dataFiles().isEmpty());
    EXPECT_FALSE(log_.contains("Remote upload failed"));
}

struct UploadFault {
    const char* label;
    ordered_json rule;
};

inline void PrintTo(const UploadFault& c, std::ostream* os) { *os << c.label; }

class UploadFallback : public Synchronisation, public ::testing::WithParamInterface<UploadFault> {};

TEST_P(UploadFallback, KeepsTheFileLocallyAsNotSynchronised) {
    // The dataset is stored locally but its view has only the server record so far.
    auto stored0 = DatasetDB::fromRemoteDataset(serverDataset());
    await(datasets().updateRemoteDsAndSyncToLocalDb(*stored0));
    auto view = DatasetDB::fromRemoteDataset(serverDataset());
    server->addFault(GetParam().rule);

    const QByteArray content("{\"scan\": [1, 2, 3]}\n");
    const QString source = writeSource("scan.json", content);
    const FileDBPtr file = DatasetUtils::ioFile2FileDB(source, view);
    await(datasets().addFileToDataset(file, source));

    EXPECT_EQ(log_.count("Remote upload failed for scan.json, persisting locally as unsynchronized: "), 1);
    const auto row = storedFile(file->uuid, file->versionId);
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->status, fenlow::LocalFileStatus::complete);
    EXPECT_FALSE(row->synchronized);
    const QString copy = DatasetUtils::makeFilePath(kScope, kDataset, file->uuid, file->versionId, "scan.json");
    EXPECT_EQ(QString::fromStdString(*row->localPath), copy);
    QFile copied(copy);
    ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
    EXPECT_EQ(copied.readAll(), content);

    await(datasets().updateLocalDs(*view));
    EXPECT_EQ(view->getFilesSyncStatus(), SyncStatus::uploadPending);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, UploadFallback,
    ::testing::Values(
        UploadFault{"server_unreachable",
                    {{"path", "/api/v2/file/"}, {"method", "POST"}, {"action", "status"}, {"status", 503},
                     {"body", {{"detail", "down"}}}}},
        UploadFault{"no_upload_link",
                    {{"path", "/api/v2/file/presigned_link/single_part/"}, {"action", "status"}, {"status", 200},
                     {"body", ""}, {"content_type", "application/json"}}},
        UploadFault{"confirmation_refused",
                    {{"path", "/api/v2/file/validate_upload/single_part/"}, {"action", "status"}, {"status", 400},
                     {"body", {{"detail", "MD5 checksum mismatch"}}}}},
        UploadFault{"confirmation_not_accepted",
                    {{"path", "/api/v2/file/validate_upload/single_part/"}, {"action", "status"}, {"status", 200},
                     {"body", {{"detail", "fine"}}}}}),
    [](const ::testing::TestParamInfo<UploadFault>& info) { return std::string(info.param.label); });

TEST_F(Synchronisation, TheFallbackStoresAServerOnlyDatasetFirst) {
    auto view = DatasetDB::fromRemoteDataset(serverDataset());
    server->addFault({{"path", "/api/v2/file/"}, {"method", "POST"}, {"action", "status"}, {"status", 503},
                      {"body", {{"detail", "down"}}}});
    const QString source = writeSource("scan.json", "{}\n");
    const FileDBPtr file = DatasetUtils::ioFile2FileDB(source, view);
    await(datasets().addFileToDataset(file, source));
    const auto local = stored();
    ASSERT_TRUE(local.has_value());
    EXPECT_EQ(local->files.size(), 2u);  // the server's version and the new one
    EXPECT_FALSE(storedFile(file->uuid, file->versionId)->synchronized);
}

TEST_F(Synchronisation, AFailingFallbackFailsTheCall) {
    // A dataset neither side knows: no local row can be found or stored.
    auto nowhere = std::make_shared<DatasetDB>();
    nowhere->uuid = uuidN(998);
    nowhere->scopeUuid = kScope;
    const QString source = writeSource("scan.json", "{}\n");
    const FileDBPtr file = DatasetUtils::ioFile2FileDB(source, nowhere);
    EXPECT_THROW(await(datasets().addFileToDataset(file, source)), std::logic_error);
    EXPECT_EQ(log_.count("Remote upload failed for scan.json"), 1);
    EXPECT_TRUE(dataFiles().isEmpty());
}

}  // namespace
