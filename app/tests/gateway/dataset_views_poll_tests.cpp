// The server reads of an open tab: one at a time whatever the server's pace, and never an
// older answer over a newer one; and the list's tile and the tab's header showing the same
// record after two programs saved the dataset at nearly the same moment.
#include <gtest/gtest.h>

#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "dataset_views_support.h"
#include "gateway/dataset_refresh.h"
#include "models/ds_list_notifier.h"
#include "models/opened_datasets.h"
#include "models/poll_order.h"
#include "open_dataset_tab.h"
#include "screens/browser/dataset_editor_model.h"
#include "screens/opened_dataset/opened_datasets_panel.h"
#include "screens/tabs/multi_tab.h"
#include "test_program.h"

using namespace vardelo;
using namespace vardelo::testing;

namespace {

// ---- the rule on its own ----

// Steps: 'b' begins a read, a digit answers the read of that ticket (and whether its answer
// is applied follows in `applied`), 't' is a timer's tick (and whether it may start a read
// follows in `ticks`).
struct OrderCase {
    const char* label;
    const char* steps;
    const char* applied;  // one of "1"/"0" per answer, in order
    const char* ticks;    // one of "1"/"0" per tick, in order
};

TEST(PollOrderRule, OneReadAtATimeAndTheNewestAnswerWins) {
    const std::vector<OrderCase> cases = {
        {"answers in order", "b1b2", "11", ""},
        {"an older answer after a newer one", "bb21", "10", ""},
        {"three reads, the middle one last", "bbb132", "110", ""},
        {"a tick waits for the read under way", "tbtt1t", "1", "1001"},
        {"a tick waits for every read under way", "bbt1t2t", "11", "001"},
        {"a stale answer still ends its wait", "bbt21t", "10", "01"},
    };
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.label);
        PollOrder order;
        std::string applied;
        std::string ticks;
        for (const char* s = c.steps; *s; ++s) {
            if (*s == 'b')
                order.begin();
            else if (*s == 't')
                ticks += order.mayTick() ? '1' : '0';
            else
                applied += order.answered(PollOrder::Ticket(*s - '0')) ? '1' : '0';
        }
        EXPECT_EQ(applied, c.applied);
        EXPECT_EQ(ticks, c.ticks);
        EXPECT_EQ(order.waiting(), 0);
        EXPECT_EQ(order.stale(), std::uint64_t(std::count(applied.begin(), applied.end(), '0')));
        EXPECT_EQ(order.skipped(), std::uint64_t(std::count(ticks.begin(), ticks.end(), '0')));
    }
}

// Which applied answer still speaks for its pass: only the newest applied one, whatever
// began or waits after it.
TEST(PollOrderRule, OnlyTheNewestAppliedAnswerSpeaksForItsPass) {
    PollOrder order;
    const PollOrder::Ticket first = order.begin();
    ASSERT_TRUE(order.answered(first));
    EXPECT_TRUE(order.newest(first));
    const PollOrder::Ticket second = order.begin();
    EXPECT_TRUE(order.newest(first));  // begun, not yet answered
    ASSERT_TRUE(order.answered(second));
    EXPECT_FALSE(order.newest(first));
    EXPECT_TRUE(order.newest(second));
    // A stale answer changes nothing.
    const PollOrder::Ticket third = order.begin();
    const PollOrder::Ticket fourth = order.begin();
    ASSERT_TRUE(order.answered(fourth));
    EXPECT_FALSE(order.answered(third));
    EXPECT_FALSE(order.newest(third));
    EXPECT_TRUE(order.newest(fourth));
}

// ---- against the loopback server ----

class TabPolls : public DatasetViewsTest {
protected:
    void TearDown() override {
        // Held reads go before the session does, also after a failed check.
        server->clearFaults();
        DatasetViewsTest::TearDown();
    }
    using Tab = OpenDatasetTab;

    DatasetDBPtr storedView() {
        auto view = DatasetDB::fromRemoteDataset(serverDataset());
        await(datasets().updateRemoteDsAndSyncToLocalDb(*view));
        return view;
    }
    int datasetReads() {
        int n = 0;
        for (const auto& r : server->requests())
            if (r.method == "GET" && r.decodedPath == "/api/v2/dataset/") ++n;
        return n;
    }
    void holdDatasetReads() {
        // Each read waits until the rules change (at most 60 s, far more than the test waits
        // on a loaded machine), then is answered as usual.
        server->addFault({{"method", "GET"}, {"path", "/api/v2/dataset/"}, {"action", "hold"}, {"seconds", 60}});
    }
};

// The server keeps each dataset read waiting: however many ticks pass meanwhile, the tab has
// one read out; the next read goes once the answer is in.
TEST_F(TabPolls, ATabStartsNoServerReadWhileTheLastOneWaits) {
    ensureApp();
    Tab tab(datasets(), storedView(), nullptr);
    OpenedDatasetsPanel* panel = tab.panel();
    ASSERT_NE(panel, nullptr);
    server->clearRequests();
    holdDatasetReads();
    // Ticks in quick succession stand for minutes of the 3 s timer.
    QSignalSpy ticks(&panel->remoteTimer(), &QTimer::timeout);
    panel->remoteTimer().setInterval(20);
    ASSERT_TRUE(waitUntil([&] { return datasetReads() >= 1; }, 30000));
    const int ticksBefore = ticks.count();
    ASSERT_TRUE(waitUntil([&] { return ticks.count() >= ticksBefore + 25; }, 30000));
    // The server has seen one read; the ticks meanwhile were skipped.
    EXPECT_EQ(datasetReads(), 1);
    EXPECT_EQ(panel->dataset()->serverReads.waiting(), 1);
    EXPECT_GE(panel->dataset()->serverReads.skipped(), 25u);

    // Let go: answered, then one more read, held again.
    server->clearFaults();
    holdDatasetReads();
    ASSERT_TRUE(waitUntil([&] { return datasetReads() >= 2; }, 30000));
    const int ticksAgain = ticks.count();
    ASSERT_TRUE(waitUntil([&] { return ticks.count() >= ticksAgain + 25; }, 30000));
    EXPECT_EQ(datasetReads(), 2);
    server->clearFaults();
    ASSERT_TRUE(waitUntil([&] { return panel->dataset()->serverReads.waiting() == 0; }, 30000));
    EXPECT_EQ(panel->dataset()->serverReads.stale(), 0u);
}

// A slow "gone" answers after a newer read found the dataset: the view keeps the newer
// answer, says nothing of the old one and logs nothing.
TEST_F(TabPolls, AnOlderAnswerNeverLandsAfterANewerOne) {
    ensureApp();
    auto view = storedView();
    server->clearRequests();
    log_.clear();
    server->addFault({{"method", "GET"}, {"path", "/api/v2/dataset/"}, {"action", "status"}, {"status", 404},
                      {"body", {{"detail", "Dataset not found"}}}, {"seconds", 6}, {"times", 1}});
    auto older = datasets().updateRemoteDs(*view);
    ASSERT_TRUE(waitUntil([&] { return datasetReads() >= 1; }, 30000));
    otherWriter(*server, "alice")
        .send("PATCH", "/api/v2/dataset/?dataset_uuid=" + QString::fromStdString(kDataset), {{"name", "Newer name"}});
    auto newer = datasets().updateRemoteDsAndSyncToLocalDb(*view);
    ASSERT_TRUE(waitUntil([&] { return newer.isFinished(); }, 30000));
    // The order this test is about: the newer answer first.
    ASSERT_FALSE(older.isFinished());
    EXPECT_EQ(view->name, "Newer name");
    ASSERT_TRUE(waitUntil([&] { return older.isFinished(); }, 30000));
    EXPECT_FALSE(view->goneFromServer);
    EXPECT_EQ(view->name, "Newer name");
    EXPECT_EQ(view->serverReads.stale(), 1u);
    EXPECT_EQ(log_.count("error when updateRemoteDs"), 0) << log_.allMessages().join("\n").toStdString();
}

// Two programs on one database save the dataset 0.1 s apart: after one poll of the list, the
// tile of the first shows what the server holds, as its tab's header does.
TEST_F(TabPolls, TheTileFollowsTheRecordTheHeaderShowsAfterTwoSaves) {
    ensureApp();
    // The second program: its own database object on the same file, its marks and gateway.
    SessionData otherData;
    otherData.keptEdits.useDatabase(db().dbPath());
    LocalDbManager otherDb(db().dbPath());
    ServerGateway otherGateway(*client_, testProgram().selection(), otherData);
    const DatasetRefresh inB(otherGateway, otherDb);

    DsListNotifier list;
    storedView();
    auto entry = DatasetDB::fromLocalDataset(*stored());
    entry->keptEdits = &data_.keptEdits;
    list.addDatasets({entry, DatasetDB::fromRemoteDataset(serverDataset())});
    Tab tab(datasets(), list.getDataset(QString::fromStdString(kDataset)), &list);
    OpenedDatasetsPanel* panel = tab.panel();
    ASSERT_NE(panel, nullptr);

    auto viewInB = DatasetDB::fromRemoteDataset(serverDataset());
    await(inB.updateRemoteDsAndSyncToLocalDb(*viewInB));
    DatasetEditorModel inA(datasets(), panel->dataset(), false, std::nullopt);
    DatasetEditorModel other(inB, viewInB, false, std::nullopt);
    inA.setDescription("Saved by A");
    other.setDescription("Saved by B");
    auto first = inA._saveChanges();
    spin(100);
    auto second = other._saveChanges();
    ASSERT_TRUE(waitUntil([&] { return first.isFinished() && second.isFinished(); }, 30000));
    const auto onServer = serverDataset();

    // One poll of the list's recently active datasets: the server's records of them.
    list.addDatasets({DatasetDB::fromRemoteDataset(onServer)});
    auto tile = list.getDataset(QString::fromStdString(kDataset));
    EXPECT_EQ(tile->description, onServer.description());
    ASSERT_TRUE(tile->remoteDataset.has_value());
    EXPECT_EQ(tile->remoteDataset->description(), onServer.description());
    // One poll of the tab: the header and the tile. Its passes run one at a time, so of two
    // passes the panel has taken in from now the second began after both saves ended.
    const auto handled = panel->model().remotePassesHandled();
    panel->remoteTimer().setInterval(20);
    ASSERT_TRUE(waitUntil([&] { return panel->model().remotePassesHandled() >= handled + 2; }, 30000));
    EXPECT_EQ(panel->dataset()->description, onServer.description());
    EXPECT_EQ(list.getDataset(QString::fromStdString(kDataset))->description, onServer.description());
    otherDb.close();
}

// A list entry whose local row is newer than its server record (a file arrived, or a ranking
// kept here) and a newer server record from the list's poll: the entry takes the newer record
// and shows its fields, the kept ranking beside them.
TEST(ListMerge, ANewerServerRecordReplacesTheEntrysOlderOne) {
    QTemporaryDir dir;
    KeptEdits marks;
    marks.useFile(dir.path() + "/kept_edits.json");
    struct Case {
        const char* label;
        bool synchronized;
        KeptEdits::Fields kept;
        std::int64_t ranking;  // shown
    };
    const std::vector<Case> cases = {
        {"a synchronised row", true, {}, 1},
        {"a ranking kept here", false, {KeptEdits::kRanking}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        marks.forget(kDataset);
        marks.keep(kDataset, c.kept);
        DsListNotifier list;
        auto listed = DatasetDB::fromLocalDataset(localDataset("2024-03-06T00:00:00Z", "Local", {}, c.synchronized, -1));
        listed->keptEdits = &marks;
        listed->remoteDataset = remoteDataset("2024-03-05T12:00:00Z", "Server then");
        listed->remerge();
        list.addDatasets({listed});
        list.addDatasets({DatasetDB::fromRemoteDataset(remoteDataset("2024-03-05T18:00:00Z", "Server now"))});
        const auto tile = list.getDataset(QString::fromStdString(kDataset));
        ASSERT_TRUE(tile->remoteDataset.has_value());
        EXPECT_EQ(tile->remoteDataset->name(), "Server now");
        EXPECT_EQ(tile->name, "Server now");
        EXPECT_EQ(tile->ranking, c.ranking);
        // And an older server record does not replace a newer one.
        list.addDatasets({DatasetDB::fromRemoteDataset(remoteDataset("2024-03-05T13:00:00Z", "Server before"))});
        EXPECT_EQ(list.getDataset(QString::fromStdString(kDataset))->name, "Server now");
    }
    marks.forget(kDataset);
}

}  // namespace
