// The file viewer and the dataset panel's gallery against the loopback server's object
// storage and a real local database: copies already on disk, the read-out of a slow
// download, the failure messages, paths outside the data folder, the retry, and the panel
// that keeps its viewers when files are switched back and forth.
#include <QBuffer>
#include <QFile>
#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <set>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "dataset_views_support.h"
#include "models/opened_datasets.h"
#include "models/uploads_in_flight.h"
#include "screens/browser/dataset_menus.h"
#include "screens/browser/file_selection_widget.h"
#include "screens/browser/file_viewers/file_visualizer.h"
#include "screens/browser/file_viewers/image_gallery.h"
#include "startup/composition_root.h"
#include "startup/session_wiring.h"
#include "utils/download_utils.h"
#include "screens/opened_dataset/opened_datasets_panel.h"
#include "test_program.h"
#include "timer_waits.h"

using namespace vardelo;
using namespace vardelo::testing;

namespace {

namespace texts = file_viewer_texts;

const std::string kBigFile = uuidN(211);

class ViewerOnServer : public DatasetViewsTest {
protected:
    // The dataset stored locally as after a first opening, and the view of one of its files.
    std::pair<DatasetDBPtr, FileDBPtr> syncedView(const std::string& fileUuid = kFile) {
        auto view = DatasetDB::fromRemoteDataset(serverDataset());
        await(datasets().updateRemoteDsAndSyncToLocalDb(*view));
        for (const auto& f : *view->files)
            if (f->uuid == fileUuid) return {view, f};
        throw std::runtime_error("no such file on the server");
    }
    FileVisualizerDeps deps() {
        FileVisualizerDeps d = FileVisualizerDeps::defaults();
        d.logError = [this](const QString& m) { errors_.append(m); };
        d.uploadingHere = [this](const FileDB&) { return uploadingHere_; };
        return d;
    }
    // A viewer that records whether its progress read-out was ever shown.
    std::unique_ptr<FileVisualizer> viewer(const FileDBPtr& file, const DatasetDBPtr& dataset) {
        auto v = std::make_unique<FileVisualizer>(file, dataset, nullptr, deps());
        QObject::connect(&v->state(), &FileVisualizerState::changed, v.get(), [this, raw = v.get()] {
            if (raw->readoutLabel()) readouts_.append(raw->readoutLabel()->text());
            if (raw->state().progressVisible()) sawProgress_ = true;
        });
        v->resize(600, 400);
        return v;
    }
    static void awaitFinished(FileVisualizer& v, int timeoutMs = 15000) {
        ASSERT_TRUE(waitUntil([&] { return v.state().finished(); }, timeoutMs));
    }
    void seedBigFile(int bytes) {
        QByteArray text;
        text.reserve(bytes);
        while (text.size() < bytes) text.append("0123456789 measured values of the long run\n");
        text.truncate(bytes);
        server->seed({{"files",
                       {{{"uuid", kBigFile},
                         {"version_id", 1},
                         {"ds_uuid", kDataset},
                         {"name", "long run"},
                         {"filename", "long_run.txt"},
                         {"type", "TEXT"},
                         {"content_text", text.toStdString()}}}}});
    }
    QStringList errors_;
    QStringList readouts_;
    bool sawProgress_ = false;
    // Whether this program is sending the version the viewer shows.
    bool uploadingHere_ = false;
};

TEST_F(ViewerOnServer, AFileAlreadyOnDiskOpensWithoutAProgressFlash) {
    auto [view, file] = syncedView();
    ASSERT_TRUE(await(file->getFileFromDisk()).has_value());
    const int gets = storageGets();

    auto v = viewer(file, view);
    v->show();
    awaitFinished(*v);
    EXPECT_EQ(v->state().outcome(), FileVisualizerState::Outcome::file);
    EXPECT_EQ(v->chosenKind(), ViewerKind::text);
    // Past the moment the read-out of a slow download would appear.
    ASSERT_TRUE(waitPastTimerOf(deps().revealDelayMs));
    EXPECT_FALSE(sawProgress_);
    EXPECT_TRUE(readouts_.isEmpty()) << readouts_.join("|").toStdString();
    EXPECT_EQ(v->readoutLabel(), nullptr);
    EXPECT_EQ(storageGets(), gets);
    EXPECT_TRUE(errors_.isEmpty()) << errors_.join("|").toStdString();
}

// The viewer of a running download goes (its tab was closed): the download stops, no
// ".part" is left and the version stays not downloaded; the next viewer downloads afresh.
TEST_F(ViewerOnServer, ClosingTheViewerOfARunningDownloadStopsItAndKeepsNoPart) {
    seedBigFile(768 * 1024);
    auto [view, file] = syncedView(kBigFile);
    server->setConfig({{"chunk_size", 16384}, {"chunk_delay", 0.3}});
    auto v = viewer(file, view);
    v->show();
    ASSERT_TRUE(waitUntil([&] { return v->progressBar() && v->progressBar()->value() > 0; }, 30000));
    ASSERT_TRUE(file->localFile && file->localFile->localPath);
    const QString path = QString::fromStdString(*file->localFile->localPath);
    ASSERT_TRUE(QFile::exists(path + ".part"));
    ASSERT_EQ(runningDownloadCount(), 1);

    v.reset();
    ASSERT_TRUE(waitUntil([&] { return runningDownloadCount() == 0; }, 30000));
    EXPECT_FALSE(QFile::exists(path + ".part"));
    EXPECT_FALSE(QFile::exists(path));
    server->setConfig({{"chunk_size", 65536}, {"chunk_delay", 0.0}});
    auto again = viewer(file, view);
    again->show();
    awaitFinished(*again, 30000);
    EXPECT_EQ(again->state().outcome(), FileVisualizerState::Outcome::file);
    EXPECT_TRUE(QFile::exists(path));
}

TEST_F(ViewerOnServer, ASlowDownloadShowsItsReadOutUntilItEnds) {
    seedBigFile(768 * 1024);
    auto [view, file] = syncedView(kBigFile);
    server->setConfig({{"chunk_size", 16384}, {"chunk_delay", 0.04}});

    auto v = viewer(file, view);
    v->show();
    // Nothing before the half second, then the bar and the figures in MB.
    EXPECT_EQ(v->readoutLabel(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return v->readoutLabel() != nullptr; }, 30000));
    ASSERT_TRUE(waitUntil([&] { return v->progressBar() && v->progressBar()->value() > 0; }, 30000));
    EXPECT_LT(v->progressBar()->value(), 1000);
    EXPECT_TRUE(v->readoutLabel()->text().endsWith(" MB / 0.75 MB")) << v->readoutLabel()->text().toStdString();
    EXPECT_NE(v->readoutLabel()->text(), "0.75 MB / 0.75 MB");
    awaitFinished(*v, 20000);
    server->setConfig({{"chunk_size", 65536}, {"chunk_delay", 0.0}});
    EXPECT_EQ(v->state().outcome(), FileVisualizerState::Outcome::file);
    EXPECT_EQ(v->readoutLabel(), nullptr);
    EXPECT_EQ(v->chosenKind(), ViewerKind::text);
    // The figures grew while the bytes came in.
    ASSERT_GE(readouts_.size(), 2);
    EXPECT_NE(readouts_.first(), readouts_.last());
    EXPECT_EQ(storageGets(), 1);
}

// Each cause of a failed download through the real road (record check, link refresh, storage
// answer, digest, size, silence) ends on its own text; only the network's own failures say
// "check your connection". Nothing of a refused answer stays on disk and the row is not
// marked complete.
TEST_F(ViewerOnServer, EachFailureOfTheServerShowsItsMessage) {
    namespace why = download_failure_texts;
    const std::string key = "vardelo-data/" + kDataset + "/" + kFile + "/1";
    const QByteArray original = server->getObject(key);
    QByteArray tampered = original;
    tampered[0] = tampered[0] == 'X' ? 'Y' : 'X';
    struct Case {
        const char* what;
        std::function<void(ViewerOnServer&, FileDBPtr&)> arrange;
        QString message;
    };
    const std::vector<Case> cases{
        {"an expired link whose refresh fails gives nothing",
         [](ViewerOnServer&, FileDBPtr&) {
             server->addFault({{"path", "/api/v2/file/read/"}, {"action", "status"}, {"status", 500},
                               {"body", {{"detail", "down"}}}});
         },
         texts::kNothing},
        {"a version the server has not secured yet while this program uploads it",
         [this](ViewerOnServer&, FileDBPtr& file) {
             uploadingHere_ = true;
             ordered_json record =
                 kaplet_client::standardSerializers().encodeAs<kaplet_client::FileRead>(*file->remoteFile);
             record["status"] = "pending";
             file->remoteFile = kaplet_client::standardSerializers().decodeAs<kaplet_client::FileRead>(record);
             server->addFault({{"path", "/api/v2/file/read/"}, {"action", "status"}, {"status", 200},
                               {"body", {record}}});
         },
         texts::kNotSecured},
        {"a version left pending by an upload that ended elsewhere",
         [](ViewerOnServer&, FileDBPtr& file) {
             ordered_json record =
                 kaplet_client::standardSerializers().encodeAs<kaplet_client::FileRead>(*file->remoteFile);
             record["status"] = "pending";
             file->remoteFile = kaplet_client::standardSerializers().decodeAs<kaplet_client::FileRead>(record);
             server->addFault({{"path", "/api/v2/file/read/"}, {"action", "status"}, {"status", 200},
                               {"body", {record}}});
         },
         texts::kUploadUnfinished},
        {"a connection dropped half way",
         [](ViewerOnServer&, FileDBPtr&) {
             server->addFault({{"method", "GET"}, {"path_prefix", "/s3/"}, {"action", "drop_midway"}});
         },
         texts::kFailed},
        {"other bytes stored under the file, announced with their own digest",
         [&](ViewerOnServer&, FileDBPtr&) { server->putObject(key, tampered); }, why::kChecksum},
        {"a digest announced that the bytes do not have",
         [](ViewerOnServer&, FileDBPtr&) {
             server->addFault({{"method", "GET"}, {"path_prefix", "/s3/"}, {"action", "wrong_md5"}});
         },
         why::kChecksum},
        {"the storage refuses the link",
         [](ViewerOnServer&, FileDBPtr&) {
             server->addFault({{"method", "GET"}, {"path_prefix", "/s3/"}, {"action", "status"}, {"status", 403}});
         },
         why::storageRefused(403)},
        {"a partial answer",
         [](ViewerOnServer&, FileDBPtr&) {
             server->addFault({{"method", "GET"}, {"path_prefix", "/s3/"}, {"action", "partial"}});
         },
         why::storageRefused(206)},
        {"an answer longer than the file",
         [&](ViewerOnServer&, FileDBPtr&) { server->putObject(key, original + QByteArray(4096, 'x')); },
         why::tooLarge(original.size())},
        {"a connection closed before the announced length",
         [](ViewerOnServer&, FileDBPtr&) {
             server->addFault({{"method", "GET"}, {"path_prefix", "/s3/"}, {"action", "short_body"}});
         },
         why::kNetwork},
        {"storage that sends its headers and some bytes, then nothing",
         [](ViewerOnServer&, FileDBPtr&) {
             setDownloadIdleTimeout(std::chrono::seconds(2));
             server->addFault({{"method", "GET"}, {"path_prefix", "/s3/"}, {"action", "stall"}, {"after", 10},
                               {"seconds", 30}});
         },
         why::stalled(2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        uploadingHere_ = false;
        server->clearFaults();
        server->setConfig({{"get_digest", "etag"}});
        server->putObject(key, original);
        setDownloadIdleTimeout(kDefaultDownloadIdleTimeout);
        errors_.clear();
        QDir(getDataDir()).removeRecursively();
        if (std::string(c.what).find("expired") != std::string::npos) server->setConfig({{"link_lifetime", -60}});
        auto [view, file] = syncedView();
        server->setConfig({{"link_lifetime", 3600}});
        c.arrange(*this, file);
        auto v = viewer(file, view);
        awaitFinished(*v, 60000);
        EXPECT_EQ(v->shownText(), c.message);
        if (c.message == texts::kUploadUnfinished) {
            // Not here, not on the server: nothing a retry could bring.
            EXPECT_EQ(v->retryButton(), nullptr);
        } else {
            ASSERT_NE(v->retryButton(), nullptr);
            EXPECT_EQ(v->retryButton()->text(), texts::kTryAgain);
        }
        EXPECT_FALSE(v->chosenKind().has_value());
        // Nothing is kept of a failed download, not even its temporary file.
        EXPECT_EQ(dataFiles(), QStringList()) << dataFiles().join(",").toStdString();
        const auto row = storedFile(kFile, 1);
        ASSERT_TRUE(row.has_value());
        EXPECT_NE(row->status, fenlow::LocalFileStatus::complete);
    }
    server->clearFaults();
    server->setConfig({{"get_digest", "etag"}});
    server->putObject(key, original);
    setDownloadIdleTimeout(kDefaultDownloadIdleTimeout);
}

// The object store holds other bytes under the file, announced with their own digest: the
// record's checksum refuses them on each of the three tries and the row stays unavailable.
TEST_F(ViewerOnServer, ATamperedObjectIsRefusedByTheRecordsChecksum) {
    const std::string key = "vardelo-data/" + kDataset + "/" + kFile + "/1";
    const QByteArray original = server->getObject(key);
    QByteArray tampered = original;
    tampered[1] = tampered[1] == 'Z' ? 'W' : 'Z';
    auto [view, file] = syncedView();
    ASSERT_TRUE(file->remoteFile->md5Checksum().has_value());
    server->putObject(key, tampered);
    const int gets = storageGets();

    auto v = viewer(file, view);
    v->show();
    awaitFinished(*v, 30000);
    EXPECT_EQ(v->shownText(), download_failure_texts::kChecksum);
    QDir().mkpath(QStringLiteral(VARDELO_BINARY_DIR "/screenshots"));
    EXPECT_TRUE(v->grab().save(QStringLiteral(VARDELO_BINARY_DIR "/screenshots/viewer_checksum_refused.png")));
    EXPECT_EQ(storageGets(), gets + 3);
    EXPECT_EQ(dataFiles(), QStringList());
    EXPECT_EQ(storedFile(kFile, 1)->status, fenlow::LocalFileStatus::unavailable);
    ASSERT_EQ(errors_.size(), 1);
    EXPECT_TRUE(errors_[0].contains("ChecksumException: MD5 checksum mismatch")) << errors_[0].toStdString();

    // The right bytes back in place: Try Again Now brings them.
    server->putObject(key, original);
    QTest::mouseClick(v->retryButton(), Qt::LeftButton);
    awaitFinished(*v, 30000);
    EXPECT_EQ(v->state().outcome(), FileVisualizerState::Outcome::file);
    EXPECT_EQ(storedFile(kFile, 1)->status, fenlow::LocalFileStatus::complete);
}

// A row whose path lies in another program's folder: a file not there is fetched from the
// server into this program's own folder (the other program's row and folder untouched); a
// version the server does not have says it is not here; a complete copy there is opened
// where it lies.
TEST_F(ViewerOnServer, AnotherProgramsMissingFileIsFetchedIntoThisProgramsFolder) {
    auto [view, file] = syncedView();
    const QString outside = dir_.path() + "/elsewhere/notes.txt";
    QDir().mkpath(dir_.path() + "/elsewhere");
    // The other program's row, as it wrote it into the shared database.
    fenlow::FilesCompanion theirs;
    theirs.localPath = fenlow::OptText(outside.toStdString());
    theirs.status = fenlow::LocalFileStatus::complete;
    theirs.synchronized = false;
    db().fileDao().updateFile(theirs, kFile, 1).get();
    const QByteArray bytes = server->getObject("vardelo-data/" + kDataset + "/" + kFile + "/1");
    const QString own = DatasetUtils::makeFilePath(kScope, kDataset, kFile, 1, file->filename);

    int gets = storageGets();
    for (const auto status : {fenlow::LocalFileStatus::complete, fenlow::LocalFileStatus::writing}) {
        SCOPED_TRACE(int(status));
        QFile::remove(own);
        file->localFile->localPath = outside.toStdString();
        file->localFile->status = status;
        auto v = viewer(file, view);
        awaitFinished(*v);
        EXPECT_EQ(v->state().outcome(), FileVisualizerState::Outcome::file) << v->shownText().toStdString();
        EXPECT_EQ(v->state().localPath(), own);
        EXPECT_EQ(v->chosenKind(), ViewerKind::text);
        QFile read(own);
        ASSERT_TRUE(read.open(QIODevice::ReadOnly));
        EXPECT_EQ(read.readAll(), bytes);
        EXPECT_EQ(storageGets(), ++gets);
        EXPECT_FALSE(QFileInfo::exists(outside));
        const auto row = storedFile(kFile, 1);
        ASSERT_TRUE(row.has_value());
        EXPECT_EQ(QString::fromStdString(row->localPath.value_or("")), outside);
        EXPECT_EQ(row->status, fenlow::LocalFileStatus::complete);
        EXPECT_FALSE(row->synchronized);
    }
    {
        SCOPED_TRACE("the own copy is there already");
        auto v = viewer(file, view);
        awaitFinished(*v);
        EXPECT_EQ(v->state().localPath(), own);
        EXPECT_EQ(storageGets(), gets);
    }
    {
        SCOPED_TRACE("a version the server does not have");
        auto unknown = std::make_shared<FileDB>(*file);
        unknown->versionId = 77;
        unknown->remoteFile.reset();
        unknown->localFile->versionId = 77;
        auto v = viewer(unknown, view);
        awaitFinished(*v);
        EXPECT_EQ(v->shownText(), "The file is not on this computer: " + outside);
        EXPECT_EQ(v->state().outcome(), FileVisualizerState::Outcome::notHere);
        EXPECT_FALSE(v->chosenKind().has_value());
        EXPECT_EQ(storageGets(), gets);
    }
    QFile copy(outside);
    ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
    copy.write(bytes);
    copy.close();
    file->localFile->status = fenlow::LocalFileStatus::complete;
    auto v = viewer(file, view);
    awaitFinished(*v);
    EXPECT_EQ(v->state().outcome(), FileVisualizerState::Outcome::file);
    EXPECT_EQ(v->state().localPath(), outside);
    EXPECT_TRUE(v->chosenKind().has_value());
    EXPECT_EQ(storageGets(), gets);
}

// A version the server holds announced but never confirmed, as a program killed during its
// upload leaves it: the viewer says the upload did not finish, for good; only while this
// program's own upload of it runs does it say the file is still on its way.
TEST_F(ViewerOnServer, AVersionLeftPendingByAKilledProgramSaysItsUploadDidNotFinish) {
    const std::string left = uuidN(214);
    server->seed({{"files",
                   {{{"uuid", left},
                     {"version_id", 1},
                     {"ds_uuid", kDataset},
                     {"name", "cut short"},
                     {"filename", "cut_short.txt"},
                     {"type", "TEXT"},
                     {"size", 120},
                     {"status", "pending"}}}}});
    auto [view, file] = syncedView(left);
    FileVisualizerDeps d = FileVisualizerDeps::defaults();
    d.logError = [this](const QString& m) { errors_.append(m); };
    // This program's uploads, as the composition root hands them to its viewers.
    d.uploadingHere = [this](const FileDB& f) { return data_.uploadsInFlight.isUploading(f.uuid, f.versionId); };
    {
        SCOPED_TRACE("no upload of this program sends it");
        ASSERT_FALSE(data_.uploadsInFlight.isUploading(left, 1));
        FileVisualizer v(file, view, nullptr, d);
        ASSERT_TRUE(waitUntil([&] { return v.state().finished(); }, 30000));
        EXPECT_EQ(v.state().outcome(), FileVisualizerState::Outcome::unfinished);
        EXPECT_EQ(v.shownText(), texts::kUploadUnfinished);
        EXPECT_EQ(v.retryButton(), nullptr);
    }
    {
        SCOPED_TRACE("this program uploads it");
        const int id = data_.uploadsInFlight.begin({left, 1, kDataset, "Run", {}});
        auto [again, same] = syncedView(left);
        FileVisualizer v(same, again, nullptr, d);
        ASSERT_TRUE(waitUntil([&] { return v.state().finished(); }, 30000));
        data_.uploadsInFlight.end(id);
        EXPECT_EQ(v.state().outcome(), FileVisualizerState::Outcome::notSecured);
        EXPECT_EQ(v.shownText(), texts::kNotSecured);
    }
    EXPECT_EQ(dataFiles(), QStringList());
}

// Files no viewer shows are told by their stored type and name before anything is fetched:
// a 2 GiB .bin says at once that it cannot be previewed, with no download and no copy.
TEST_F(ViewerOnServer, AFileNoViewerShowsIsNotDownloaded) {
    const std::string big = uuidN(213);
    server->seed({{"files",
                   {{{"uuid", big},
                     {"version_id", 1},
                     {"ds_uuid", kDataset},
                     {"name", "raw dump"},
                     {"filename", "dump.bin"},
                     {"generated_size", qint64(2) << 30}}}}});
    auto [view, file] = syncedView(big);
    const int gets = storageGets();
    auto v = viewer(file, view);
    v->show();
    awaitFinished(*v);
    EXPECT_EQ(v->state().outcome(), FileVisualizerState::Outcome::unsupported);
    EXPECT_EQ(v->chosenKind(), ViewerKind::unsupported);
    EXPECT_EQ(v->shownText(), unsupportedFileText("dump.bin"));
    EXPECT_EQ(v->state().downloadsStarted(), 0);
    EXPECT_EQ(v->retryButton(), nullptr);
    EXPECT_FALSE(sawProgress_);
    EXPECT_EQ(storageGets(), gets);
    EXPECT_EQ(dataFiles(), QStringList());
    EXPECT_EQ(storedFile(big, 1)->status, fenlow::LocalFileStatus::unavailable);
}

// A GiB opened for the first time: while it comes in, a 100 ms timer of the UI thread keeps
// firing and sees the read-out advance between its ticks; the file ends verified and the
// text viewer shows its start. The object is made by the server as it is sent, and the
// copy on disk is removed at the end.
TEST_F(ViewerOnServer, ALargeFirstOpeningLeavesTheWindowAnswering) {
    const std::string big = uuidN(212);
    constexpr qint64 kSize = qint64(1) << 30;
    server->seed({{"files",
                   {{{"uuid", big},
                     {"version_id", 1},
                     {"ds_uuid", kDataset},
                     {"name", "big"},
                     {"filename", "big.log"},
                     {"generated_size", kSize}}}}});
    // The GiB on disk goes whichever way the test ends (the viewer first: it holds the file).
    struct RemovesTheData {
        ~RemovesTheData() { QDir(getDataDir()).removeRecursively(); }
    } removesTheData;
    auto [view, file] = syncedView(big);
    ASSERT_EQ(file->size, kSize);

    auto v = viewer(file, view);
    v->show();
    // What the timer saw at each tick while the download ran.
    std::vector<qint64> seen;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (!v->state().finished()) seen.push_back(v->state().received());
    });
    ticker.start(100);
    awaitFinished(*v, 600000);
    ticker.stop();
    EXPECT_EQ(v->state().outcome(), FileVisualizerState::Outcome::file);
    EXPECT_EQ(v->chosenKind(), ViewerKind::text);
    // Ticks between the first and the last byte, at several different stages.
    std::set<qint64> stages;
    for (qint64 r : seen)
        if (r > 0 && r < kSize) stages.insert(r);
    EXPECT_GE(stages.size(), 3u) << "ticks: " << seen.size();
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    ASSERT_TRUE(file->localFile.has_value());
    const QString path = QString::fromStdString(file->localFile->localPath.value_or(""));
    EXPECT_EQ(QFileInfo(path).size(), kSize);
    EXPECT_EQ(storedFile(big, 1)->status, fenlow::LocalFileStatus::complete);
    v.reset();
    QFile::remove(path);
}

TEST_F(ViewerOnServer, TryAgainNowStartsExactlyOneDownload) {
    auto [view, file] = syncedView();
    server->addFault({{"method", "GET"}, {"path_prefix", "/s3/"}, {"action", "status"}, {"status", 503}});
    auto v = viewer(file, view);
    v->show();
    awaitFinished(*v);
    ASSERT_EQ(v->shownText(), download_failure_texts::storageRefused(503));
    server->clearFaults();
    const int gets = storageGets();

    QPushButton* retry = v->retryButton();
    ASSERT_NE(retry, nullptr);
    QTest::mouseClick(retry, Qt::LeftButton);
    // Further presses while it runs start nothing: the button is gone with the failure view.
    EXPECT_EQ(v->retryButton(), nullptr);
    v->state()._initiateFileDownload();
    awaitFinished(*v);
    EXPECT_EQ(v->state().outcome(), FileVisualizerState::Outcome::file);
    EXPECT_EQ(v->state().downloadsStarted(), 2);
    EXPECT_EQ(storageGets(), gets + 1);
    EXPECT_EQ(v->chosenKind(), ViewerKind::text);
}

// ---- the panel with the real viewers ----

QByteArray pngBytes(QColor colour) {
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class PanelOnServer : public ViewerOnServer {
protected:
    void SetUp() override {
        ViewerOnServer::SetUp();
        opened_.setShowLivePlotSource([] { return true; });
    }
    void TearDown() override {
        panel_.reset();
        opened_.removeAllDatasets();
        ViewerOnServer::TearDown();
    }
    void seedImages() {
        ordered_json files = ordered_json::array();
        const std::pair<const char*, QColor> images[] = {{"red.png", Qt::red}, {"blue.png", Qt::blue}};
        int n = 221;
        for (const auto& [name, colour] : images) {
            files.push_back({{"uuid", uuidN(n++)},
                             {"version_id", 1},
                             {"ds_uuid", kDataset},
                             {"name", name},
                             {"filename", name},
                             {"collected", "2024-03-07T11:00:00.000Z"},
                             {"content_base64", pngBytes(colour).toBase64().toStdString()}});
        }
        server->seed({{"files", files}});
    }
    OpenedDatasetsPanel& open(const DatasetDBPtr& dataset) {
        opened_.addNewDataset(opened_.makeOpenedDataset(dataset));
        // The viewer and the gallery as the program's pages have them.
        const OpenedDatasetsPanel::Deps wired = CompositionRoot(services()).datasetPanel();
        OpenedDatasetsPanel::Deps d;
        d.refreshingThrough(datasets());
        d.isConnected = [] { return false; };  // no polling in the way
        d.viewer = wired.viewer;
        d.gallery = wired.gallery;
        panel_ = std::make_unique<OpenedDatasetsPanel>(opened_.currentViewDataset()->tabContent()->description(),
                                                       opened_, nullptr, d);
        panel_->resize(900, 700);
        panel_->show();
        return *panel_;
    }
    FileVisualizer* shownVisualizer() { return qobject_cast<FileVisualizer*>(panel_->shownViewer()); }

    OpenedDatasetsNotifier opened_;
    std::unique_ptr<OpenedDatasetsPanel> panel_;
};

TEST_F(PanelOnServer, SwitchingFilesAndBackDownloadsNothingAgain) {
    seedBigFile(4096);
    auto [view, unused] = syncedView();
    auto& panel = open(view);
    ASSERT_NE(panel.selectedFile().value(), nullptr);
    const std::string first = panel.selectedFile().value()->uuid;
    ASSERT_NE(shownVisualizer(), nullptr);
    awaitFinished(*shownVisualizer());
    EXPECT_EQ(storageGets(), 1);

    panel.selectNextFile();
    ASSERT_NE(panel.selectedFile().value()->uuid, first);
    awaitFinished(*shownVisualizer());
    EXPECT_EQ(shownVisualizer()->state().outcome(), FileVisualizerState::Outcome::file);
    EXPECT_EQ(storageGets(), 2);

    for (int round = 0; round < 2; ++round) {
        panel.selectPreviousFile();
        EXPECT_EQ(panel.selectedFile().value()->uuid, first);
        EXPECT_EQ(shownVisualizer()->state().downloadsStarted(), 1);
        panel.selectNextFile();
        EXPECT_EQ(shownVisualizer()->state().downloadsStarted(), 1);
    }
    // A download starts at once, counted by its viewer, and asks the storage after the
    // viewer's delay: each viewer started one and has finished it, so none is on its way.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(panel.fileViewers().size(), 2u);
    for (const auto& [uuid, widget] : panel.fileViewers()) {
        auto* viewer = qobject_cast<FileVisualizer*>(widget);
        ASSERT_NE(viewer, nullptr) << uuid.toStdString();
        EXPECT_EQ(viewer->state().downloadsStarted(), 1) << uuid.toStdString();
        EXPECT_TRUE(viewer->state().finished()) << uuid.toStdString();
    }
    EXPECT_EQ(storageGets(), 2);
}

// Versions that killed runs left announced or pending on the server are said in the tab, as
// their viewers say each, except one an upload of this program still sends.
TEST_F(PanelOnServer, VersionsLeftUnfinishedByKilledRunsAreSaidInTheTab) {
    ordered_json files = ordered_json::array();
    for (int n = 215; n <= 217; ++n)
        files.push_back({{"uuid", uuidN(n)},
                         {"version_id", 1},
                         {"ds_uuid", kDataset},
                         {"name", "cut short " + std::to_string(n)},
                         {"filename", "cut_short_" + std::to_string(n) + ".txt"},
                         {"type", "TEXT"},
                         {"size", 120},
                         {"status", n == 217 ? "announced" : "pending"}});
    server->seed({{"files", files}});
    const int sending = data_.uploadsInFlight.begin({uuidN(216), 1, kDataset, "Run", {}});
    auto [view, unused] = syncedView();
    auto& panel = open(view);
    ASSERT_NE(panel.unfinishedVersionsNotice(), nullptr);
    EXPECT_TRUE(panel.unfinishedVersionsNotice()->isVisible());
    EXPECT_EQ(panel.unfinishedVersionsNotice()->text(),
              "2 versions here did not finish uploading; they are not on the server");

    // The upload of this program ends unfinished too: the next record says it with the rest.
    data_.uploadsInFlight.end(sending);
    panel.rebuildPanel();
    EXPECT_EQ(panel.unfinishedVersionsNotice()->text(),
              "3 versions here did not finish uploading; they are not on the server");
    EXPECT_EQ(OpenedDatasetsPanelModel::unfinishedVersionsText(1),
              "1 version here did not finish uploading; it is not on the server");
}

// A slow save of a copy, from the file's menu and from the dataset's save menu, says its
// file and its bytes in the tab as a viewer says its download, and goes when it ends.
TEST_F(PanelOnServer, ASlowSaveOfACopyShowsItsProgressInTheTabUntilItEnds) {
    seedBigFile(768 * 1024);
    auto [view, big] = syncedView(kBigFile);
    auto& panel = open(view);
    // The viewer downloads what is selected: the big file is left to the saves.
    if (panel.selectedFile().value() && panel.selectedFile().value()->uuid == kBigFile)
        panel.selectNextFile();
    ASSERT_NE(panel.selectedFile().value()->uuid, kBigFile);
    awaitFinished(*shownVisualizer());
    ASSERT_NE(panel.saveNotice(), nullptr);
    EXPECT_FALSE(panel.saveNotice()->isVisible());
    QTemporaryDir downloads;
    const QByteArray before = qgetenv("XDG_DOWNLOAD_DIR");
    qputenv("XDG_DOWNLOAD_DIR", downloads.path().toUtf8());
    server->setConfig({{"chunk_size", 16384}, {"chunk_delay", 0.04}});
    auto* text = panel.saveNotice()->findChild<QLabel*>("saveProgressText");
    auto* bar = panel.saveNotice()->findChild<QProgressBar*>("saveProgressBar");
    ASSERT_NE(text, nullptr);
    ASSERT_NE(bar, nullptr);
    QStringList texts;
    QObject::connect(&panel.model(), &OpenedDatasetsPanelModel::noticesChanged, &panel,
                     [&] { texts << text->text(); });

    // From the file's menu, as the strip's entry inside the tab asks for it.
    const FileEntryActions actions = defaultFileEntryActions(datasets());
    actions.saveToDownloads(big, &panel, QString::fromStdString(view->name),
                            QString::fromStdString(view->uuid));
    EXPECT_TRUE(panel.saveNotice()->isVisible());
    EXPECT_TRUE(text->text().startsWith("Saving a copy of long_run.txt")) << text->text().toStdString();
    ASSERT_TRUE(waitUntil([&] { return bar->isVisible() && bar->value() > 0; }, 30000));
    EXPECT_LT(bar->value(), 1000);
    const QRegularExpression partly("^Saving a copy of long_run\\.txt, \\d+\\.\\d of 768\\.0 kB$");
    EXPECT_TRUE(partly.match(text->text()).hasMatch()) << text->text().toStdString();
    ASSERT_TRUE(waitUntil([&] { return !panel.saveNotice()->isVisible(); }, 30000));
    const QStringList saved = QDir(downloads.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(saved.size(), 1) << saved.join("|").toStdString();
    const QString copy = downloads.path() + "/" + saved.front() + "/long_run.txt";
    EXPECT_EQ(QFileInfo(copy).size(), 768 * 1024);
    // The figures grew while the bytes came in.
    const QStringList withBytes = texts.filter(partly);
    ASSERT_GE(withBytes.size(), 2);
    EXPECT_NE(withBytes.first(), withBytes.last());

    // From the dataset's save menu: the copy on disk is removed, so it is fetched again.
    ASSERT_TRUE(QFile::remove(QString::fromStdString(*big->localFile->localPath)));
    DatasetMenuContext context{datasets()};
    context.view = &panel;
    context.saveProgress = saveProgressIn(panel.model());
    DatasetOptions options(view, big, context, [&] { return std::optional<QString>(downloads.path()); });
    texts.clear();
    auto report = options.onItemSelected("current");
    ASSERT_TRUE(waitUntil([&] { return bar->isVisible() && bar->value() > 0; }, 30000));
    EXPECT_TRUE(partly.match(text->text()).hasMatch()) << text->text().toStdString();
    ASSERT_TRUE(waitUntil([&] { return report.isFinished(); }, 30000));
    EXPECT_FALSE(panel.saveNotice()->isVisible());
    server->setConfig({{"chunk_size", 65536}, {"chunk_delay", 0.0}});
    if (before.isNull())
        qunsetenv("XDG_DOWNLOAD_DIR");
    else
        qputenv("XDG_DOWNLOAD_DIR", before);
}

TEST_F(PanelOnServer, TheGalleryShowsTheDatasetsPicturesAndATapOpensOne) {
    seedImages();
    auto [view, unused] = syncedView();
    auto& panel = open(view);
    panel.switchToGalleryView();
    ASSERT_TRUE(panel.showGallery());
    auto* gallery = qobject_cast<ImageGallery*>(panel.shownViewer());
    ASSERT_NE(gallery, nullptr);
    ASSERT_EQ(gallery->model()->rowCount(), 2);
    QStringList names{QString::fromStdString(gallery->model()->fileAt(0)->filename),
                      QString::fromStdString(gallery->model()->fileAt(1)->filename)};
    names.sort();
    EXPECT_EQ(names, QStringList({"blue.png", "red.png"}));
    // Both tiles fetch their pictures from the server.
    ASSERT_TRUE(waitUntil([&] {
        for (int row = 0; row < 2; ++row) {
            auto* item = gallery->model()->item(row, true);
            if (!item->decoded()) return false;
        }
        return true;
    }));
    for (int row = 0; row < 2; ++row)
        EXPECT_EQ(gallery->model()->item(row, false)->phase(), ImageGalleryItem::Phase::file);

    const FileDBPtr tapped = gallery->model()->fileAt(1);
    gallery->tapRow(1);
    EXPECT_FALSE(panel.showGallery());
    EXPECT_EQ(panel.selectedFile().value(), tapped);
    ASSERT_NE(shownVisualizer(), nullptr);
    awaitFinished(*shownVisualizer());
    EXPECT_EQ(shownVisualizer()->chosenKind(), ViewerKind::image);

    // A second switch makes a fresh gallery in place of the first.
    panel.switchToGalleryView();
    auto* again = qobject_cast<ImageGallery*>(panel.shownViewer());
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, gallery);
    EXPECT_EQ(panel.fileViewers().count(OpenedDatasetsPanelModel::kGalleryKey), 1u);
}

}  // namespace
