// The program's end while it uploads new file versions: the close question, and the quit that
// keeps every unfinished file on this computer before the database closes, seen again by a
// program started afterwards on the same database.
#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "dataset_views_support.h"
#include "models/uploads_in_flight.h"
#include "platform/window_service.h"
#include "screens/main_window.h"
#include "test_program.h"

using namespace vardelo;
using namespace vardelo::testing;

namespace {

// ---- the uploads' model on its own ----

UploadsInFlight::Upload upload(const std::string& file, const std::string& dataset, const QString& name,
                               UploadsInFlight::KeepLocally keep = {}) {
    return UploadsInFlight::Upload{file, 1, dataset, name, std::move(keep)};
}

TEST(UploadsInFlightModel, TheCloseQuestionCountsTheFilesAndNamesTheirDataset) {
    struct Case {
        std::vector<std::pair<std::string, QString>> uploads;  // dataset uuid, name
        QString question;
    };
    const std::vector<Case> cases{
        {{}, QString()},
        {{{"d1", "Run 42"}}, "1 file is still being uploaded to Run 42. Quit anyway?"},
        {{{"d1", "Run 42"}, {"d1", "Run 42"}, {"d1", "Run 42"}},
         "3 files are still being uploaded to Run 42. Quit anyway?"},
        {{{"d1", "Run 42"}, {"d2", "Cooldown"}, {"d2", "Cooldown"}},
         "3 files are still being uploaded to 2 datasets. Quit anyway?"},
    };
    for (const auto& c : cases) {
        UploadsInFlight uploads;
        int n = 0;
        for (const auto& [dataset, name] : c.uploads) uploads.begin(upload("f" + std::to_string(++n), dataset, name));
        EXPECT_EQ(uploads.closeQuestion(), c.question);
        EXPECT_EQ(uploads.count(), int(c.uploads.size()));
    }
}

TEST(UploadsInFlightModel, AQuitKeepsEachUnfinishedFileOnceAndWaitsForAllOfThem) {
    UploadsInFlight uploads;
    std::map<std::string, rest::Promise<rest::Unit>> keeping;
    std::map<std::string, int> keeps;
    auto keeper = [&](const std::string& file) {
        return [&, file] {
            ++keeps[file];
            return keeping[file].future();
        };
    };
    const int a = uploads.begin(upload("a", "d", "Run", keeper("a")));
    const int b = uploads.begin(upload("b", "d", "Run", keeper("b")));
    const int done = uploads.begin(upload("c", "d", "Run", keeper("c")));
    EXPECT_TRUE(uploads.isUploading("a", 1));
    // One upload ends before the quit: nothing of it is kept.
    EXPECT_FALSE(uploads.end(done).has_value());
    EXPECT_FALSE(uploads.isUploading("c", 1));

    const rest::Future<rest::Unit> all = uploads.keepAllLocally();
    const rest::Future<rest::Unit> again = uploads.keepAllLocally();
    EXPECT_TRUE(uploads.handedOver(a));
    EXPECT_TRUE(uploads.handedOver(b));
    // An upload that begins while the program ends is kept at once and waited for too.
    const int late = uploads.begin(upload("late", "d", "Run", keeper("late")));
    EXPECT_TRUE(uploads.handedOver(late));
    EXPECT_EQ(keeps, (std::map<std::string, int>{{"a", 1}, {"b", 1}, {"late", 1}}));

    keeping["a"].resolve(rest::Unit{});
    keeping["late"].resolve(rest::Unit{});
    EXPECT_FALSE(all.isFinished());
    // A failed keeping (logged by its fallback) does not hold the program.
    keeping["b"].reject(std::runtime_error("disk full"));
    EXPECT_TRUE(all.isFinished());
    EXPECT_TRUE(again.isFinished());
    // The upload's own end finds its file kept and keeps nothing itself.
    const auto handed = uploads.end(a);
    ASSERT_TRUE(handed.has_value());
    EXPECT_TRUE(handed->isFinished());
    EXPECT_EQ(keeps["a"], 1);
    // Once all are kept the window closes; an upload after that is sent as usual.
    EXPECT_FALSE(uploads.quitting());
    EXPECT_FALSE(uploads.handedOver(uploads.begin(upload("after", "d", "Run", keeper("after")))));
    EXPECT_EQ(keeps.count("after"), 0u);
}

// ---- the real uploads, the window and the database ----

class QuitDuringUpload : public DatasetViewsTest {
protected:
    void TearDown() override {
        // The held uploads end before the session goes.
        server->clearFaults();
        waitUntil([this] { return data_.uploadsInFlight.count() == 0; }, 60000);
        DatasetViewsTest::TearDown();
    }
    QString writeSource(const QString& name, const QByteArray& data) {
        const QString path = dir_.path() + "/" + name;
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write");
        f.write(data);
        return path;
    }
    int storagePuts() {
        int n = 0;
        for (const auto& r : server->requests())
            if (r.method == "PUT" && r.decodedPath.rfind("/s3/", 0) == 0) ++n;
        return n;
    }
};

TEST_F(QuitDuringUpload, TheWindowAsksAndAQuitKeepsEveryFileForTheNextStart) {
    ASSERT_EQ(data_.uploadsInFlight.count(), 0);
    auto stored0 = DatasetDB::fromRemoteDataset(serverDataset());
    await(datasets().updateRemoteDsAndSyncToLocalDb(*stored0));
    auto view = DatasetDB::fromRemoteDataset(serverDataset());
    // The storage takes the bodies but answers none of them until the test lets it.
    server->addFault({{"method", "PUT"}, {"path_prefix", "/s3/"}, {"action", "hold"}, {"seconds", 120}});

    std::vector<FileDBPtr> files;
    std::vector<QByteArray> contents;
    std::vector<rest::Future<AddFileOutcome>> adding;
    for (int i = 0; i < 3; ++i) {
        contents.push_back(QByteArray("{\"scan\": ") + QByteArray::number(i) + "}\n");
        const QString source = writeSource(QStringLiteral("scan%1.json").arg(i), contents.back());
        files.push_back(DatasetUtils::ioFile2FileDB(source, view));
        adding.push_back(datasets().addFileToDatasetWithOutcome(files.back(), source));
    }
    ASSERT_TRUE(waitUntil([&] { return storagePuts() == 3; }, 30000));
    ASSERT_EQ(data_.uploadsInFlight.count(), 3);

    platform::WindowService windowService;
    MainWindow window(windowService, services(), RouteTable{}, [](Navigator*) { return new QWidget; });
    bool exited = false;
    QObject::connect(&window, &MainWindow::exitRequested, [&] { exited = true; });
    window.resize(900, 600);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // Closing asks; the default answer keeps the program running.
    EXPECT_FALSE(window.close());
    QMessageBox* question = window.closeQuestion();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->text(), "3 files are still being uploaded to " + QString::fromStdString(view->name) +
                                    ". Quit anyway?");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(question));
    QDir().mkpath(QStringLiteral(VARDELO_BINARY_DIR "/screenshots"));
    EXPECT_TRUE(question->grab().save(QStringLiteral(VARDELO_BINARY_DIR "/screenshots/quit_during_upload.png")));
    QTest::keyClick(question, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return window.closeQuestion() == nullptr; }, 30000));
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(exited);
    EXPECT_EQ(data_.uploadsInFlight.count(), 3);
    EXPECT_TRUE(dataFiles().isEmpty());

    // Quit anyway: every unfinished file is kept before the window closes.
    EXPECT_FALSE(window.close());
    question = window.closeQuestion();
    ASSERT_NE(question, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(question));
    auto* quit = question->findChild<QPushButton*>(QStringLiteral("quitAnyway"));
    ASSERT_NE(quit, nullptr);
    QTest::mouseClick(quit, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return exited; }, 30000));
    EXPECT_FALSE(window.isVisible());
    for (std::size_t i = 0; i < files.size(); ++i) {
        const auto row = storedFile(files[i]->uuid, files[i]->versionId);
        ASSERT_TRUE(row.has_value()) << i;
        EXPECT_EQ(row->status, fenlow::LocalFileStatus::complete);
        EXPECT_FALSE(row->synchronized);
    }

    // The next start, on the same database: every file is there, marked as not on the server.
    {
        LocalDbManager restarted(db().dbPath());
        readSelectionOf(restarted);
        const auto local = await(restarted.getDatasetsLocalFromUuid(kDataset));
        ASSERT_TRUE(local.has_value());
        auto again = DatasetDB::fromLocalDataset(*local);
        EXPECT_EQ(again->getFilesSyncStatus(), SyncStatus::uploadPending);
        for (std::size_t i = 0; i < files.size(); ++i) {
            SCOPED_TRACE(i);
            const auto row = restarted.fileDao().getFileFromUUIDandVersionId(files[i]->uuid, files[i]->versionId).get();
            ASSERT_TRUE(row.has_value());
            EXPECT_EQ(row->status, fenlow::LocalFileStatus::complete);
            EXPECT_FALSE(row->synchronized);
            QFile copy(QString::fromStdString(row->localPath.value_or("")));
            ASSERT_TRUE(copy.open(QIODevice::ReadOnly)) << copy.fileName().toStdString();
            EXPECT_TRUE(copy.fileName().startsWith(getDataDir()));
            EXPECT_EQ(copy.readAll(), contents[i]);
        }
        restarted.close();
    }

    // The uploads, let go, end on their file kept already: kept once, not again.
    server->clearFaults();
    for (auto& f : adding) EXPECT_EQ(await(f), AddFileOutcome::keptLocally);
    EXPECT_EQ(log_.count("Remote upload failed"), 0);
    // Their confirmation came after all: the kept copies' rows say they are on the server,
    // never "not sent" beside a secured version.
    for (std::size_t i = 0; i < files.size(); ++i) {
        const auto row = storedFile(files[i]->uuid, files[i]->versionId);
        ASSERT_TRUE(row.has_value()) << i;
        EXPECT_EQ(row->status, fenlow::LocalFileStatus::complete);
        EXPECT_TRUE(row->synchronized) << i;
        const auto remote = await(gateway().getFileWithVersion(QString::fromStdString(files[i]->uuid), files[i]->versionId));
        ASSERT_TRUE(remote.has_value());
        EXPECT_EQ(remote->status(), kaplet_client::FileStatus::secured);
    }
}

TEST_F(QuitDuringUpload, WithoutUploadsTheWindowClosesAtOnce) {
    ASSERT_EQ(data_.uploadsInFlight.count(), 0);
    platform::WindowService windowService;
    MainWindow window(windowService, services(), RouteTable{}, [](Navigator*) { return new QWidget; });
    bool exited = false;
    QObject::connect(&window, &MainWindow::exitRequested, [&] { exited = true; });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_TRUE(window.close());
    EXPECT_TRUE(exited);
    EXPECT_EQ(window.closeQuestion(), nullptr);
}

}  // namespace
