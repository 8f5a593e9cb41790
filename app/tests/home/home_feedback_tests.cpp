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

using namespace vardelo;
using namespace vardelo::testing;

namespace {

class FeedbackOnServer : public DatasetViewsTest {
protected:
    void SetUp() override {
        DatasetViewsTest::SetUp();
        ui::SnackBarManager::instance().dismissAll();
        auto scope = await(client_->getScopeReadV3FromUuid(QString::fromStdString(kScope)));
        ASSERT_TRUE(scope.has_value());
        QuerySelectionNotifier::instance().updateScope(QString::fromStdString(kScope), scope);
        QuerySelectionNotifier::instance().rankingNotifier().setValue(std::nullopt);
        // The page's filters ask the process's own session; it holds this test's token.
        auto& shared = ApiClient::instance();
        shared.storedTokens.accessToken = client_->storedTokens.accessToken;
        shared.storedTokens.expiresAt = client_->storedTokens.expiresAt;
        shared.storedTokens.tokenType = client_->storedTokens.tokenType;
        shared.storedTokens.refreshToken = client_->storedTokens.refreshToken;
        shared.storedTokens.openIdConfig = client_->storedTokens.openIdConfig;
        shared.storedTokens.clientId = client_->storedTokens.clientId;
        shared.userSettingsDao()
            .updateAuth(std::string(), passwordSignInConfigText(server->baseUrl()), server->baseUrl().toStdString(),
                        passwordSignInTokenText(shared.storedTokens), "alice")
            .get();
        shared.setOAuthToken(*client_->storedTokens.accessToken);
    }
    void TearDown() override {
        auto& shared = ApiClient::instance();
        shared.storedTokens.accessToken.reset();
        shared.storedTokens.expiresAt.reset();
        shared.storedTokens.tokenType.reset();
        shared.storedTokens.refreshToken.reset();
        shared.userSettingsDao().clearAuth().get();
        shared.setOAuthToken(QString());
        ui::SnackBarManager::instance().dismissAll();
        QuerySelectionNotifier::instance().rankingNotifier().setValue(std::nullopt);
        QuerySelectionNotifier::instance().updateScope(std::nullopt);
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
    BrowserApp page(opened);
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
    spin(300);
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
    BrowserApp page(opened);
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
        opened_.setShowLivePlotSource([] { return true; });
        auto view = DatasetDB::fromRemoteDataset(serverDataset());
        await(view->updateRemoteDsAndSyncToLocalDb());
        opened_.addNewDataset(opened_.makeOpenedDataset(view));
        OpenedDatasetsPanel::Deps d;
        d.isConnected = [] { return true; };
        panel_ = std::make_unique<OpenedDatasetsPanel>(opened_.currentViewDataset()->tabContent()->description(),
                                                       opened_, &list_, d);
        panel_->localTimer().stop();
        panel_->remoteTimer().stop();
        panel_->resize(900, 600);
        panel_->show();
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
    // The notice is up at once and stays while the uploads run.
    EXPECT_TRUE(snackShows("Uploading 2 files…")) << snackTexts().toStdString();
    ASSERT_TRUE(waitUntil([&] { return snackShows("Uploaded"); }, 30000)) << snackTexts().toStdString();
    QObject::disconnect(connection);
    EXPECT_EQ(seen, QStringList({"Uploading 2 files…", "Uploaded"}));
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

TEST_F(DropOnServer, AnUploadTheServerRefusesSaysTheFileWasKeptOnThisComputer) {
    server->addFault({{"method", "POST"}, {"path_prefix", "/api/v2/file/"}, {"action", "status"}, {"status", 500}});
    drop({writeFile("kept.txt")});
    EXPECT_TRUE(snackShows("Uploading kept.txt…")) << snackTexts().toStdString();
    const QString kept = "1 file kept on this computer, to be uploaded later";
    ASSERT_TRUE(waitUntil([&] { return snackShows(kept); }, 30000)) << snackTexts().toStdString();
    EXPECT_FALSE(snackShows("Uploaded"));
    EXPECT_EQ(ui::SnackBarManager::instance().toneOf(kept), ui::SnackTone::warning);
}

TEST(DropResultTexts, EachOutcomeIsNamed) {
    struct Case {
        int total, uploaded, kept, failed;
        const char* text;
    };
    const Case cases[] = {
        {1, 1, 0, 0, "Uploaded"},
        {3, 3, 0, 0, "Uploaded"},
        {3, 1, 2, 0, "Uploaded 1 of 3 files; 2 files kept on this computer, to be uploaded later"},
        {2, 1, 0, 1, "Uploaded 1 of 2 files; 1 file could not be added (see the log)"},
        {2, 0, 0, 2, "2 files could not be added (see the log)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OpenedDatasetsPanel::uploadResultText(c.total, c.uploaded, c.kept, c.failed), c.text) << c.text;
    EXPECT_EQ(OpenedDatasetsPanel::uploadProgressText({"/tmp/a/b.h5"}), "Uploading b.h5…");
    EXPECT_EQ(OpenedDatasetsPanel::uploadProgressText({"/x", "/y", "/z"}), "Uploading 3 files…");
}

}  // namespace
