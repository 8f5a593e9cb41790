// Ranking writes and thumbnail downloads against the loopback server, its object storage
// and a real local database.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "dataset_views_support.h"
#include "startup/session_wiring.h"
#include "screens/browser/dataset_menus.h"
#include "screens/browser/dataset_updater.h"
#include "utils/safe_paths.h"
#include "gateway/thumbnail_cache.h"
#include "ui_common/snack_bar.h"

#include <QWidget>
#include "models/session_data.h"
#include "test_program.h"

using namespace vardelo;
using namespace vardelo::testing;

namespace {

// Runs ranking writes and thumbnail lookups end to end and then reads both sides: serverDataset()
// for the server record, stored() for the local row. A test starts from a server-only view made by
// serverView() or from the merged one of syncedView(), injects a fault before the operation when
// it needs a refusal, and then counts the logged PATCH requests or the storage reads. The
// thumbnail memory cache and the disk cache folder are shared between tests, so SetUp empties both
// before a lookup can be answered from an earlier test's download.
class ServerTest : public DatasetViewsTest {
protected:
    void SetUp() override {
        DatasetViewsTest::SetUp();
        gateway().data().thumbnails.reset();
        // TearDown drops the memory cache but leaves this folder alone. A file left in it would
        // answer a lookup from disk, and the download tests would then pass without a download.
        QDir(getThumbnailCacheDir()).removeRecursively();
    }
    void TearDown() override {
        // Comes before the base TearDown, while the gateway of the base fixture can still be used.
        gateway().data().thumbnails.reset();
        DatasetViewsTest::TearDown();
    }
    DatasetDBPtr serverView() { return DatasetDB::fromRemoteDataset(serverDataset()); }
    DatasetDBPtr syncedView() {
        auto view = serverView();
        // The sync has to come before the merge: it writes the local row that stored() is
        // dereferenced for below.
        await(datasets().updateRemoteDsAndSyncToLocalDb(*view));
        // Both records merged, as the list holds them.
        auto merged = DatasetDB::mergeDatasets({DatasetDB::fromLocalDataset(*stored()), serverView()});
        EXPECT_TRUE(merged->hasLocal && merged->hasRemote);
        return merged;
    }
    FileDBPtr fileOf(const DatasetDBPtr& view) {
        for (const auto& f : *view->files)
            if (f->uuid == kFile) return f;
        // Throwing stops the test with a message at the place of the lookup; a null pointer would
        // surface later, inside the cache.
        throw std::runtime_error("no seeded file");
    }
    // Requests answered by an injected fault are in the log too, so a refused write counts here
    // like an accepted one.
    std::vector<fakes::LoggedRequest> patches() { return requestsTo("PATCH", "/api/v2/dataset/"); }
};

TEST_F(ServerTest, ARankingWriteSendsOnlyTheRanking) {
    auto view = serverView();
    ASSERT_TRUE(view->hasRemote);
    ASSERT_FALSE(view->hasLocal);
    server->clearRequests();
    await(DatasetUpdater::updateSingleDataset(datasets(), view, -1));
    const auto sent = patches();
    ASSERT_EQ(sent.size(), 1u);
    // The whole body is compared, so one more field sent along with the ranking would fail the
    // test.
    EXPECT_EQ(sent[0].bodyJson(), ordered_json({{"ranking", -1}}));
    EXPECT_EQ(sent[0].queryValue("dataset_uuid"), kDataset);
    EXPECT_EQ(serverDataset().ranking(), -1);
}

TEST_F(ServerTest, ALocalOnlyDatasetGetsItsRowWrittenWithoutARequest) {
    syncedView();
    const auto before = stored();
    ASSERT_TRUE(before);
    auto local = DatasetDB::fromLocalDataset(*before);
    // The server does hold this dataset after the sync, so the flag alone is what keeps the
    // updater from sending a request.
    local->hasRemote = false;
    server->clearRequests();
    // Lets the clock move on, since the modified time is compared with a strict "greater than"
    // below.
    spin(5);
    // One minus the ranking differs from every whole number it starts from (0 gives 1, 1 gives 0,
    // -1 gives 2), so the write is always a real change.
    await(DatasetUpdater::updateSingleDataset(datasets(), local, 1 - before->dataset.ranking));
    EXPECT_TRUE(patches().empty());
    const auto after = stored();
    EXPECT_EQ(after->dataset.ranking, 1 - before->dataset.ranking);
    EXPECT_GT(after->dataset.modified, before->dataset.modified);
}

TEST_F(ServerTest, AFailedServerWriteFailsOnlyAfterTheOtherWrites) {
    auto both = syncedView();
    auto other = serverView();
    // With times set to 1 the fault takes the first PATCH and lets the second through. Both views
    // stand for the same dataset, which is how its server record still reaches -1 although one
    // write failed.
    server->addFault({{"method", "PATCH"}, {"path", "/api/v2/dataset/"}, {"action", "status"}, {"status", 500}, {"times", 1}});
    const auto result = DatasetUpdater::updateMultipleDatasets(datasets(), {both, other}, -1);
    ASSERT_TRUE(result.wait(10000));
    EXPECT_TRUE(result.hasError());
    // The local row of the first and the server record (through the second request) are written.
    EXPECT_EQ(stored()->dataset.ranking, -1);
    EXPECT_EQ(patches().size(), 2u);
    EXPECT_EQ(serverDataset().ranking(), -1);
}

TEST_F(ServerTest, HidingThroughTheCopyMenuRereadsAndReplacesTheEntry) {
    vardelo::testing::ensureApp();
    auto view = syncedView();
    std::vector<DatasetDBPtr> replaced;
    DatasetMenuContext context{datasets()};
    context.replaceDataset = [&](const DatasetDBPtr& d) { replaced.push_back(d); };
    DatasetCopyMenu menu(view, context);
    const auto entries = menu.buildDropdownItems();
    ASSERT_EQ(entries.back().label, "Hide");
    await(menu.onItemClicked(entries.back()));
    ASSERT_EQ(replaced.size(), 1u);
    // Compares pointers: the list must receive a newly read object, not the old view with its
    // ranking changed in place.
    EXPECT_NE(replaced[0], view);
    EXPECT_EQ(replaced[0]->ranking, -1);
    EXPECT_EQ(serverDataset().ranking(), -1);
    EXPECT_EQ(stored()->dataset.ranking, -1);
}

// A shown window for the menu's messages.
struct MessageView {
    MessageView() {
        widget.resize(400, 300);
        widget.show();
    }
    // The body runs before the widget member is destroyed, so the messages go while their window
    // still exists. The manager is a singleton and would otherwise carry them into the next test.
    ~MessageView() { ui::SnackBarManager::instance().dismissAll(); }
    QWidget widget;
};

TEST_F(ServerTest, AHideTheServerRefusesIsKeptLocallyMarkedAndSaidAndSurvivesARestart) {
    vardelo::testing::ensureApp();
    auto view = syncedView();
    const std::int64_t serverRanking = serverDataset().ranking();
    server->addFault({{"method", "PATCH"}, {"path", "/api/v2/dataset/"}, {"action", "status"}, {"status", 500}, {"times", 1}});
    // Declared ahead of the context and the menu, so it is destroyed after them; the context holds
    // a plain pointer to its widget.
    MessageView shown;
    std::vector<DatasetDBPtr> replaced;
    DatasetMenuContext context{datasets()};
    context.view = &shown.widget;
    context.replaceDataset = [&](const DatasetDBPtr& d) { replaced.push_back(d); };
    DatasetCopyMenu menu(view, context);
    const auto entries = menu.buildDropdownItems();
    ASSERT_EQ(entries.back().label, "Hide");
    await(menu.onItemClicked(entries.back()));
    EXPECT_EQ(ui::SnackBarManager::instance().visibleTexts(),
              QStringList({"Saved locally; the server refused the change: injected fault"}));
    ASSERT_EQ(replaced.size(), 1u);
    EXPECT_EQ(replaced[0]->ranking, -1);
    // The status comes from the local row, whose synchronized flag is false after the refusal.
    EXPECT_EQ(replaced[0]->getFilesSyncStatus(), SyncStatus::uploadPending);
    EXPECT_EQ(serverDataset().ranking(), serverRanking);
    EXPECT_EQ(stored()->dataset.ranking, -1);
    EXPECT_FALSE(stored()->dataset.synchronized);

    // A new start: a fresh database object on the same file, merged with the server record
    // as the list does; the hide is still there and still shown as not uploaded.
    const QString path = db().dbPath();
    // Moves the session's dataset services off the fixture's database first, so that they do not
    // refer to the object being closed and replaced.
    useSessionDatasetServices(
        SessionDatasetParts{testProgram().services().gateway, testProgram().services().localDb, nullptr, {}});
    // Closed explicitly because the assignment below builds the new object before it destroys the
    // old one, and both use the same file.
    localDb_->close();
    localDb_ = std::make_unique<LocalDbManager>(path);
    readSelectionOf(*localDb_);
    useSessionDatasetServices(
        SessionDatasetParts{*gateway_, *localDb_, &log_.logger(), [](const QString&) {}});
    const auto merged = DatasetDB::mergeDatasets({DatasetDB::fromLocalDataset(*stored()), serverView()});
    // The server still holds the old ranking, so -1 here means that the merge lets the
    // unsynchronized local value win.
    EXPECT_EQ(merged->ranking, -1);
    EXPECT_EQ(merged->getFilesSyncStatus(), SyncStatus::uploadPending);
}

TEST_F(ServerTest, ARankingOfAServerOnlyDatasetThatTheServerRefusesIsSaidNotSaved) {
    vardelo::testing::ensureApp();
    auto view = serverView();
    server->addFault({{"method", "PATCH"}, {"path", "/api/v2/dataset/"}, {"action", "status"}, {"status", 500}, {"times", 1}});
    auto result = DatasetUpdater::updateSingleDataset(datasets(), view, -1);
    ASSERT_TRUE(result.wait(10000));
    ASSERT_TRUE(result.hasError());
    EXPECT_EQ(datasetWriteNotice(result.error()), "Not saved, the server refused the change: injected fault")
        << datasetWriteNotice(result.error()).toStdString();
    // A refused write must not create a local row as a side effect. None existed before, since
    // this test does not sync.
    EXPECT_FALSE(stored().has_value());
    EXPECT_NE(serverDataset().ranking(), -1);
}

TEST_F(ServerTest, AThumbnailIsDownloadedIntoTheDiskCacheOnce) {
    auto file = fileOf(serverView());
    const auto path = await(ThumbnailCache::get(gateway(), file));
    ASSERT_TRUE(path);
    // The cache path is built from the file's UUID, its version and its file name, so a new
    // version gets a folder of its own.
    EXPECT_EQ(*path, getThumbnailCacheDir() + "/" + QString::fromStdString(kFile) + "/1/notes.txt");
    QFile f(*path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), server->getObject("vardelo-data/" + kDataset + "/" + kFile + "/1"));
    // A new lookup (after the memory cache was dropped) takes the disk copy.
    gateway().data().thumbnails.reset();
    const int gets = storageGets();
    EXPECT_EQ(await(ThumbnailCache::get(gateway(), fileOf(serverView()))), path);
    EXPECT_EQ(storageGets(), gets);
}

TEST_F(ServerTest, AThumbnailWithALongServerNameIsCachedUnderTheCutName) {
    const std::string uuid = uuidN(731);
    // 300 letters and the extension make 304 bytes, more than the 255 that common file systems
    // allow for one name.
    const std::string longName = std::string(300, 't') + ".png";
    server->seed({{"files",
                   {{{"uuid", uuid},
                     {"version_id", 1},
                     {"name", "__thumbnail_1"},
                     {"filename", longName},
                     {"type", "UNKNOWN"},
                     {"status", "secured"},
                     {"ranking", -1},
                     {"ds_uuid", kDataset},
                     {"content_base64", QByteArray("thumb").toBase64().toStdString()}}}}});
    const auto thumbnailOf = [&](const DatasetDBPtr& view) {
        for (const auto& f : *view->files)
            if (f->uuid == uuid) return f;
        throw std::runtime_error("no long-named file");
    };
    const auto path = await(ThumbnailCache::get(gateway(), thumbnailOf(serverView())));
    ASSERT_TRUE(path);
    // The expected name comes from the same helper that cuts export names; the extension is
    // checked separately because a cut at the plain end would lose it.
    EXPECT_EQ(*path, getThumbnailCacheDir() + "/" + QString::fromStdString(uuid) + "/1/" +
                         fittedFileName(QString::fromStdString(longName)));
    EXPECT_TRUE(path->endsWith(".png"));
    QFile f(*path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "thumb");
    gateway().data().thumbnails.reset();
    const int gets = storageGets();
    // The second lookup has to arrive at the same cut name, or it would miss the disk copy and
    // download again.
    EXPECT_EQ(await(ThumbnailCache::get(gateway(), thumbnailOf(serverView()))), path);
    EXPECT_EQ(storageGets(), gets);
}

TEST_F(ServerTest, AFailedDigestIsKeptAsNoThumbnail) {
    server->addFault({{"method", "GET"}, {"path_prefix", "/s3/"}, {"action", "wrong_md5"}});
    auto file = fileOf(serverView());
    EXPECT_EQ(await(ThumbnailCache::get(gateway(), file)), std::nullopt);
    const auto held = ThumbnailCache::peek(gateway(), *file);
    ASSERT_TRUE(held);
    // Here the lookup has finished and its answer is "no thumbnail", which differs from having no
    // entry: asking again gets this answer without another download.
    EXPECT_TRUE(held->hasValue());
    EXPECT_FALSE(held->value());
    // The failed download must give its slot back, or later ones would run out of slots.
    EXPECT_EQ(gateway().data().thumbnails.activeDownloads(), 0);
}

}  // namespace
