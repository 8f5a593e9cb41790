// A file version's local row is written when it is downloaded (its status, its path), which
// moves the row's modified time; the row's name and ranking are no newer for that. Against
// the loopback server with a second HTTP client: what a file view shows after the user
// opens a file another client has changed, and a ranking changed here until it is sent.
#include <gtest/gtest.h>

#include "dataset_views_support.h"
#include "gateway/dataset_refresh.h"
#include "gateway/file_updater.h"

using namespace vardelo;
using namespace vardelo::testing;

namespace {

class FileRanking : public DatasetViewsTest {
protected:
    // The dataset stored locally with the server's values of then, and its merged view.
    DatasetDBPtr storedView() {
        auto view = DatasetDB::fromRemoteDataset(serverDataset());
        view->keptEdits = &data_.keptEdits;
        await(datasets().updateRemoteDsAndSyncToLocalDb(*view));
        return view;
    }
    static FileDBPtr shown(const DatasetDB& view) {
        for (const auto& f : *view.files)
            if (f->uuid == kFile && f->versionId == 1) return f;
        return nullptr;
    }
    // One poll: the local rows, then the server's record (whose new versions are stored), as
    // the opened tab reads them.
    void poll(DatasetDB& view) {
        await(datasets().updateLocalDs(view));
        await(datasets().updateRemoteDsAndSyncToLocalDb(view));
    }
    void otherClientRanks(std::int64_t ranking) {
        otherWriter(*server, "alice")
            .send("PATCH", "/api/v2/file/?uuid=" + QString::fromStdString(kFile) + "&version_id=1",
                  {{"ranking", ranking}});
    }
    kaplet_client::FileRead serverFile() {
        for (const auto& f : serverDataset().files().toVector())
            if (f.uuid() == kFile && f.versionId() == 1) return f;
        throw std::runtime_error("no seeded file on the server");
    }
    std::int64_t serverRanking() { return serverFile().ranking().value_or(0); }
    bool marked() { return !data_.keptEdits.marks(KeptEdits::fileKey(kFile, 1)).empty(); }
};

}  // namespace

// Another client hides the file, or stars it; the user then opens (downloads) it: the local
// row's new time does not bring back the ranking it was stored with, neither at once nor at
// the polls after.
TEST_F(FileRanking, AnotherClientsRankingShowsAfterTheUserDownloadsTheFile) {
    for (const std::int64_t other : {std::int64_t(-1), std::int64_t(3)}) {
        SCOPED_TRACE(other);
        DatasetDBPtr view = storedView();
        ASSERT_EQ(shown(*view)->ranking, serverRanking());
        const std::int64_t before = shown(*view)->ranking;
        ASSERT_NE(before, other);
        otherClientRanks(other);

        const auto path = await(shown(*view)->getFileFromDisk());
        ASSERT_TRUE(path.has_value());
        const auto row = storedFile(kFile, 1);
        ASSERT_TRUE(row.has_value());
        ASSERT_EQ(row->status, fenlow::LocalFileStatus::complete);
        ASSERT_EQ(row->ranking, before);  // the row keeps what it was stored with
        // The download's write is later than the other client's change.
        ASSERT_GT(row->modified, toInstant(serverFile().modified()));

        poll(*view);
        EXPECT_EQ(shown(*view)->ranking, other);
        EXPECT_EQ(shown(*view)->localFile->status, fenlow::LocalFileStatus::complete);
        for (int i = 0; i < 2; ++i) {
            poll(*view);
            EXPECT_EQ(shown(*view)->ranking, other);
        }
        // Put back for the next case, which downloads the file again.
        otherClientRanks(before);
        ASSERT_TRUE(QFile::remove(*path));
    }
}

// A star given here while the server cannot be reached stays shown through the polls (the
// server's record is older than the change) and through a later download; once sent, the
// server holds it, and a later change by another client shows again.
TEST_F(FileRanking, ARankingChangedHereWinsUntilItIsSent) {
    DatasetDBPtr view = storedView();
    ASSERT_EQ(serverRanking(), 0);
    server->addFault({{"method", "PATCH"}, {"path", "/api/v2/file/"}, {"action", "status"}, {"status", 500},
                      {"body", {{"detail", "no"}}}});
    EXPECT_THROW(await(FileUpdater::updateSingleFile(*shown(*view), 1)), std::exception);
    server->clearFaults();
    ASSERT_EQ(storedFile(kFile, 1)->ranking, 1);
    ASSERT_EQ(serverRanking(), 0);
    for (int i = 0; i < 2; ++i) {
        poll(*view);
        EXPECT_EQ(shown(*view)->ranking, 1);
    }
    ASSERT_TRUE(await(shown(*view)->getFileFromDisk()).has_value());
    poll(*view);
    EXPECT_EQ(shown(*view)->ranking, 1);
    EXPECT_TRUE(marked());

    // Sent: the server's record holds it, and the mark is done once that record is read.
    await(FileUpdater::updateSingleFile(*shown(*view), 1));
    EXPECT_EQ(serverRanking(), 1);
    poll(*view);
    EXPECT_EQ(shown(*view)->ranking, 1);
    EXPECT_FALSE(marked());
    // The mark is gone: another client's later hide shows, also after the row is written again.
    otherClientRanks(-1);
    poll(*view);
    EXPECT_EQ(shown(*view)->ranking, -1);
    ASSERT_TRUE(await(shown(*view)->getFileFromDisk()).has_value());
    poll(*view);
    EXPECT_EQ(shown(*view)->ranking, -1);
}

// While the server's answer to a star given here is awaited, a poll reads the server's older
// record: the star stays shown, and the server's record shows it once the write is answered.
TEST_F(FileRanking, AStarInFlightDoesNotFlickerBack) {
    DatasetDBPtr view = storedView();
    ASSERT_EQ(serverRanking(), 0);
    server->addFault({{"method", "PATCH"}, {"path", "/api/v2/file/"}, {"action", "hold"}, {"seconds", 120}});
    const auto write = FileUpdater::updateSingleFile(*shown(*view), 1);
    ASSERT_TRUE(waitUntil([&] { return !requestsTo("PATCH", "/api/v2/file/").empty(); }, 60000));
    ASSERT_TRUE(waitUntil([&] { return storedFile(kFile, 1)->ranking == 1; }, 60000));
    poll(*view);
    EXPECT_EQ(shown(*view)->ranking, 1);
    EXPECT_FALSE(write.isFinished());
    server->clearFaults();
    await(write);
    poll(*view);
    EXPECT_EQ(shown(*view)->ranking, 1);
    EXPECT_EQ(serverRanking(), 1);
}

// A version without a local row has its ranking on the server only: nothing is kept for it
// here, so no mark is left to outlive the write.
TEST_F(FileRanking, AVersionWithoutARowLeavesNoMark) {
    DatasetDBPtr view = DatasetDB::fromRemoteDataset(serverDataset());
    ASSERT_FALSE(shown(*view)->localFile.has_value());
    await(FileUpdater::updateSingleFile(*shown(*view), 2));
    EXPECT_EQ(serverRanking(), 2);
    EXPECT_FALSE(storedFile(kFile, 1).has_value());
    EXPECT_FALSE(marked());
}
