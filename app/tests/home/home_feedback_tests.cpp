// What the browser page tells about a user's action, against the loopback server and a
// real local database: a dataset hidden from its tile's menu leaves the list on Refresh and
// comes back with the hidden toggle; files dropped on a dataset panel say that they upload
// and how that ended.
#include "contrast_test_support.h"
#include "settings/theme_notifier.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include "session/api_client.h"
#include "dataset_views_support.h"
#include "page_services_support.h"
#include "shown_panel.h"
#include "models/ds_list_notifier.h"
#include "models/opened_datasets.h"
#include "models/query_selection.h"
#include "screens/browser/measurement_list.h"
#include "screens/browser/measurement_list_state.h"
#include "screens/browser/measurement_tiles.h"
#include "screens/home/browser_app.h"
#include "screens/opened_dataset/opened_datasets_panel.h"
#include "settings/theme_notifier.h"
#include "ui_common/snack_bar.h"
#include "test_program.h"

using namespace vardelo;
using namespace vardelo::testing;

namespace {

class FeedbackOnServer : public DatasetViewsTest {
protected:
    void SetUp() override {
        DatasetViewsTest::SetUp();
        ui::SnackBarManager::instance().dismissAll();
        OwnServices own(*client_);
        auto scope = await(own.gateway().getScopeReadV3FromUuid(QString::fromStdString(kScope)));
        ASSERT_TRUE(scope.has_value());
        testProgram().selection().updateScope(QString::fromStdString(kScope), scope);
        testProgram().selection().rankingNotifier().setValue(std::nullopt);
        // The page's filters ask the process's own session; it holds this test's token.
        auto& shared = testProgram().session();
        shared.tokens().accessToken = client_->tokens().accessToken;
        shared.tokens().expiresAt = client_->tokens().expiresAt;
        shared.tokens().tokenType = client_->tokens().tokenType;
        shared.tokens().refreshToken = client_->tokens().refreshToken;
        shared.tokens().openIdConfig = client_->tokens().openIdConfig;
        shared.tokens().clientId = client_->tokens().clientId;
        shared.userSettingsDao()
            .updateAuth(std::string(), passwordSignInConfigText(server->baseUrl()), server->baseUrl().toStdString(),
                        passwordSignInTokenText(shared.tokens()), "alice")
            .get();
        shared.setOAuthToken(*client_->tokens().accessToken);
    }
    void TearDown() override {
        auto& shared = testProgram().session();
        shared.tokens().accessToken.reset();
        shared.tokens().expiresAt.reset();
        shared.tokens().tokenType.reset();
        shared.tokens().refreshToken.reset();
        shared.userSettingsDao().clearAuth().get();
        shared.setOAuthToken(QString());
        ui::SnackBarManager::instance().dismissAll();
        testProgram().selection().rankingNotifier().setValue(std::nullopt);
        testProgram().selection().updateScope(std::nullopt);
        DatasetViewsTest::TearDown();
    }
    static bool snackShows(const QString& text) {
        return ui::SnackBarManager::instance().visibleTexts().contains(text);
    }
    static QString snackTexts() { return ui::SnackBarManager::instance().visibleTexts().join(" | "); }
};

// ---- hiding a dataset ----

TEST_F(FeedbackOnServer, ADatasetHiddenFromItsMenuLeavesOnRefreshAndComesBackWithTheHiddenToggle) {
    OpenedDatasetsNotifier opened;
    opened.setShowLivePlotSource([] { return false; });
    BrowserApp page(services(), opened);
    page.resize(1200, 700);
    page.show();
    QApplication::setActiveWindow(&page);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    auto* list = page.findChild<MeasurementList*>();
    ASSERT_NE(list, nullptr);
    const QString uuid = QString::fromStdString(kDataset);
    auto listed = [&] { return page.dsListNotifier().getDataset(uuid) != nullptr; };
    auto settled = [&] { return !list->state().runningStep() && !list->state().runningProbe(); };
    ASSERT_TRUE(waitUntil([&] { return listed() && settled(); }, 30000));

    // The tile's menu by a right click on it; "Hide".
    int row = -1;
    for (int i = 0; i < list->model()->rowCount(); ++i)
        if (auto d = list->model()->datasetAt(i); d && d->uuid == kDataset) row = i;
    ASSERT_GE(row, 0);
    QListView* view = list->view();
    const QRect tile = view->visualRect(list->model()->index(row));
    QTest::mouseClick(view->viewport(), Qt::RightButton, Qt::NoModifier, tile.center());
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; }, 30000));
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    QAction* hide = nullptr;
    for (QAction* a : menu->actions())
        if (a->text() == "Hide") hide = a;
    ASSERT_NE(hide, nullptr);
    hide->trigger();
    menu->close();
    ASSERT_TRUE(waitUntil([&] { return snackShows("Dataset hidden"); }, 30000)) << snackTexts().toStdString();
    ASSERT_EQ(serverDataset().ranking(), -1);

    // Refresh: the server's answer and the local query agree, the dataset is gone.
    auto* refresh = page.findChild<QToolButton*>("refreshList");
    ASSERT_NE(refresh, nullptr);
    server->clearRequests();
    QTest::mouseClick(refresh, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !listed() && settled(); }, 30000));
    const auto asked = requestsTo("POST", "/api/v2/datasets/search/");
    ASSERT_FALSE(asked.empty());
    EXPECT_FALSE(asked.back().bodyJson().contains("ranking"));  // no filter: the key is left out
    // Other datasets of the scope stay.
    EXPECT_NE(page.dsListNotifier().getDataset(QString::fromStdString(uuidN(102))), nullptr);
    // The list's next poll for new datasets has come back, and what it queued has run: the
    // hidden one stays away.
    await(list->state().fetchLatestDatasets());
    QCoreApplication::processEvents();
    EXPECT_FALSE(listed());

    // "Show hidden datasets" lists it again; "Hide hidden datasets" takes it away.
    ASSERT_EQ(page.hiddenButton()->toolTip(), "Show hidden datasets");
    QTest::mouseClick(page.hiddenButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return listed() && settled(); }, 30000));
    EXPECT_EQ(page.dsListNotifier().getDataset(uuid)->ranking, -1);
    EXPECT_EQ(page.hiddenButton()->toolTip(), "Hide hidden datasets");
    QTest::mouseClick(page.hiddenButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !listed() && settled(); }, 30000));
    EXPECT_EQ(page.hiddenButton()->toolTip(), "Show hidden datasets");
}

// The hidden-datasets eye reads as an icon (3 : 1) off and on, on a fresh theme and after a switch.
TEST_F(FeedbackOnServer, TheHiddenDatasetsEyeReadsInBothThemesOffAndOn) {
    const QPalette before = QApplication::palette();
    OpenedDatasetsNotifier opened;
    opened.setShowLivePlotSource([] { return false; });
    BrowserApp page(services(), opened);
    page.resize(1200, 700);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    for (const bool dark : {false, true, false}) {
        QApplication::setPalette(buildTheme(dark).palette());
        for (int click = 0; click < 2; ++click) {
            SCOPED_TRACE(std::string(dark ? "dark, " : "light, ") + page.hiddenButton()->toolTip().toStdString());
            spin(50);
            const QImage shot = page.hiddenButton()->grab().toImage();
            const QColor under = vardelo::testing::dominantColorIn(shot, shot.rect());
            EXPECT_GE(vardelo::testing::bestContrastIn(shot, shot.rect(), under), 3.0);
            QTest::mouseClick(page.hiddenButton(), Qt::LeftButton);
        }
    }
    QApplication::setPalette(before);
}

// ---- files dropped on a dataset ----

class DropOnServer : public FeedbackOnServer {
protected:
    void SetUp() override {
        FeedbackOnServer::SetUp();
        openServerDataset(datasets(), opened_, serverDataset());
        OpenedDatasetsPanel::Deps d;
        d.refreshingThrough(datasets());
        d.isConnected = [] { return true; };
        panel_ = shownDatasetPanel(opened_, list_, d);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(panel_.get()));
    }
    void TearDown() override {
        panel_.reset();
        opened_.removeAllDatasets();
        FeedbackOnServer::TearDown();
    }
    QString writeFile(const QString& name) {
        const QString path = dir_.path() + "/" + name;
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write the dropped file");
        f.write("dropped " + name.toUtf8());
        return path;
    }
    // A drag from the desktop entering the panel and dropped on it.
    void drop(const QStringList& paths) {
        QMimeData mime;
        QList<QUrl> urls;
        for (const auto& p : paths) urls << QUrl::fromLocalFile(p);
        mime.setUrls(urls);
        const QPoint at = panel_->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(panel_.get(), &enter);
        ASSERT_TRUE(enter.isAccepted());
        QDropEvent dropped(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(panel_.get(), &dropped);
        ASSERT_TRUE(dropped.isAccepted());
    }

    OpenedDatasetsNotifier opened_;
    DsListNotifier list_;
    std::unique_ptr<OpenedDatasetsPanel> panel_;
};

TEST_F(DropOnServer, ADropSaysItUploadsAndThenUploaded) {
    QStringList seen;
    auto connection = QObject::connect(&ui::SnackBarManager::instance(), &ui::SnackBarManager::shown,
                                       [&](const QString& text) { seen << text; });
    drop({writeFile("one.txt"), writeFile("two.txt")});
    // The tab's own notice is up at once and stays while the uploads run; the window's
    // message says only the result.
    ASSERT_NE(panel_->uploadNotice(), nullptr);
    EXPECT_FALSE(panel_->uploadNotice()->isHidden());
    EXPECT_EQ(panel_->uploadNotice()->text(), "Uploading 0 of 2 files, 0 of 30 bytes");
    ASSERT_TRUE(waitUntil([&] { return snackShows("Uploaded"); }, 30000)) << snackTexts().toStdString();
    QObject::disconnect(connection);
    EXPECT_EQ(seen, QStringList({"Uploaded"}));
    EXPECT_TRUE(panel_->uploadNotice()->isHidden());
    // The notice over the panel, for looking at in both themes.
    const QPalette before = QApplication::palette();
    QDir().mkpath(QStringLiteral(VARDELO_BINARY_DIR "/screenshots"));
    for (const bool dark : {false, true}) {
        QApplication::setPalette(buildTheme(dark).palette());
        QApplication::processEvents();
        EXPECT_TRUE(panel_->grab().save(QStringLiteral(VARDELO_BINARY_DIR "/screenshots/drop_uploaded_%1.png")
                                            .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"))));
    }
    QApplication::setPalette(before);
    EXPECT_EQ(ui::SnackBarManager::instance().toneOf("Uploaded"), ui::SnackTone::neutral);
    QStringList names;
    for (const auto& f : serverDataset().files()) names << QString::fromStdString(f.filename());
    EXPECT_TRUE(names.contains("one.txt") && names.contains("two.txt")) << names.join(",").toStdString();
}

// A folder in a drop is named and said to be one (it was "1 file could not be added (see the
// log)"); the file dropped beside it still uploads, no failure is said, and the refusal is
// still on screen with the result.
TEST_F(DropOnServer, ADroppedFolderSaysToDropTheFilesInsideIt) {
    const QString folder = dir_.path() + "/run_0042";
    ASSERT_TRUE(QDir().mkpath(folder));
    QStringList seen;
    auto connection = QObject::connect(&ui::SnackBarManager::instance(), &ui::SnackBarManager::shown,
                                       [&](const QString& text) { seen << text; });
    drop({folder, writeFile("beside.txt")});
    const QString said = "run_0042 is a folder: drop the files inside it";
    ASSERT_TRUE(waitUntil([&] { return snackShows(said); }, 30000)) << snackTexts().toStdString();
    EXPECT_EQ(ui::SnackBarManager::instance().toneOf(said), ui::SnackTone::warning);
    // The result takes the notice's place and says the refusal again: it stays on screen
    // beside "Uploaded" (it went with the first notice).
    const QString result = "Uploaded; " + said;
    ASSERT_TRUE(waitUntil([&] { return snackShows(result); }, 30000)) << snackTexts().toStdString();
    EXPECT_EQ(ui::SnackBarManager::instance().toneOf(result), ui::SnackTone::warning);
    EXPECT_TRUE(seen.last() == result) << seen.join(" | ").toStdString();
    QObject::disconnect(connection);
    for (const QString& text : seen) EXPECT_FALSE(text.contains("could not be added")) << text.toStdString();
    QStringList names;
    for (const auto& f : serverDataset().files()) names << QString::fromStdString(f.filename());
    EXPECT_TRUE(names.contains("beside.txt")) << names.join(",").toStdString();
    EXPECT_FALSE(names.contains("run_0042")) << names.join(",").toStdString();

    // A folder alone: said, and nothing uploads.
    const std::size_t filesBefore = serverDataset().files().size();
    ui::SnackBarManager::instance().dismissAll();
    ASSERT_FALSE(snackShows(said));
    drop({folder});
    ASSERT_TRUE(waitUntil([&] { return snackShows(said); }, 30000));
    EXPECT_EQ(serverDataset().files().size(), filesBefore);
    EXPECT_TRUE(panel_->uploadNotice()->isHidden());
}

TEST_F(DropOnServer, AnUploadTheServerRefusesSaysTheFileWasKeptOnThisComputer) {
    server->addFault({{"method", "POST"}, {"path_prefix", "/api/v2/file/"}, {"action", "status"}, {"status", 500}});
    drop({writeFile("kept.txt")});
    EXPECT_EQ(panel_->uploadNotice()->text(), "Uploading kept.txt, 0 of 16 bytes");
    const QString kept = "1 file kept on this computer; not on the server yet";
    ASSERT_TRUE(waitUntil([&] { return snackShows(kept); }, 30000)) << snackTexts().toStdString();
    EXPECT_FALSE(snackShows("Uploaded"));
    EXPECT_EQ(ui::SnackBarManager::instance().toneOf(kept), ui::SnackTone::warning);
}

// The server takes the file's record but its storage step fails: the copy is kept here, and
// whatever the polls bring, its row stays complete and not synchronised, the tile pending.
TEST_F(DropOnServer, AFileWhoseStorageStepFailedStaysKeptAfterThePolls) {
    // The refusal comes late: a poll stores the server's announced record meanwhile.
    server->addFault({{"method", "PUT"}, {"path_prefix", "/s3/"}, {"action", "status"}, {"status", 500}, {"seconds", 2}});
    drop({writeFile("stored_later.txt")});
    const DatasetDBPtr view = opened_.currentViewDataset()->dataset();
    auto announced = [&] {
        for (const auto& f : serverDataset().files())
            if (f.filename() == "stored_later.txt") return true;
        return false;
    };
    ASSERT_TRUE(waitUntil(announced, 30000));
    await(datasets().updateRemoteDsAndSyncToLocalDb(*view));
    const QString kept = "1 file kept on this computer; not on the server yet";
    ASSERT_TRUE(waitUntil([&] { return snackShows(kept); }, 60000)) << snackTexts().toStdString();
    for (int poll = 0; poll < 3; ++poll) {
        await(datasets().updateRemoteDsAndSyncToLocalDb(*view));
        await(datasets().updateLocalDs(*view));
    }
    std::optional<fenlow::File> row;
    QStringList names;
    const auto local = stored();
    ASSERT_TRUE(local.has_value());
    for (const auto& f : local->files) {
        names << QString::fromStdString(f.filename + "/" + f.name);
        if (f.filename == "stored_later.txt") row = f;
    }
    ASSERT_TRUE(row.has_value()) << names.join(",").toStdString();
    EXPECT_EQ(row->status, fenlow::LocalFileStatus::complete);
    EXPECT_FALSE(row->synchronized);
    ASSERT_TRUE(row->localPath.has_value());
    EXPECT_TRUE(QFileInfo(QString::fromStdString(*row->localPath)).isFile());
    EXPECT_EQ(view->getFilesSyncStatus(), SyncStatus::uploadPending);
    const auto merged = DatasetDB::mergeDatasets({DatasetDB::fromLocalDataset(*stored()),
                                                  DatasetDB::fromRemoteDataset(serverDataset())});
    EXPECT_EQ(merged->getFilesSyncStatus(), SyncStatus::uploadPending);
}

TEST(DropResultTexts, EachOutcomeIsNamed) {
    struct Case {
        int total, uploaded, kept, failed;
        const char* text;
    };
    const Case cases[] = {
        {1, 1, 0, 0, "Uploaded"},
        {3, 3, 0, 0, "Uploaded"},
        {3, 1, 2, 0, "Uploaded 1 of 3 files; 2 files kept on this computer; not on the server yet"},
        {2, 1, 0, 1, "Uploaded 1 of 2 files; 1 file could not be added (see the log)"},
        {2, 0, 0, 2, "2 files could not be added (see the log)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OpenedDatasetsPanelModel::uploadResultText(c.total, c.uploaded, c.kept, c.failed), c.text) << c.text;
}

TEST(DropProgressTexts, FilesAndBytesInTheUnitOfTheTotal) {
    const qint64 GiB = qint64(1) << 30;
    EXPECT_EQ(OpenedDatasetsPanelModel::uploadProgressText({"/tmp/a/b.h5"}, 0, GiB * 12 / 10, 2 * GiB),
              "Uploading b.h5, 1.2 of 2.0 GB");
    QStringList many;
    for (int i = 0; i < 500; ++i) many << QString("/d/f%1.txt").arg(i);
    EXPECT_EQ(OpenedDatasetsPanelModel::uploadProgressText(many, 3, GiB * 12 / 10, 2 * GiB),
              "Uploading 3 of 500 files, 1.2 of 2.0 GB");
    struct Case {
        qint64 sent, total;
        const char* text;
    };
    const Case cases[] = {
        {0, 0, "0 of 0 bytes"},
        {10, 1000, "10 of 1000 bytes"},
        {512, 2048, "0.5 of 2.0 kB"},
        {3 << 20, 5 << 20, "3.0 of 5.0 MB"},
        {GiB, GiB, "1.0 of 1.0 GB"},
    };
    for (const auto& c : cases) EXPECT_EQ(OpenedDatasetsPanelModel::byteProgressText(c.sent, c.total), c.text) << c.text;
    EXPECT_EQ(OpenedDatasetsPanelModel::uploadStoppedText("Run 7", 148, 500),
              "Upload to Run 7 stopped when its tab was closed: 148 of 500 files sent, 352 not sent");
}

}  // namespace
