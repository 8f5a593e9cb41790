// Paging and polling of the dataset list over its real sources: a local database file of
// the test's own and the loopback server's dataset search.

#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>


#include <algorithm>
#include <functional>

#include "dataset_views_support.h"
#include "gateway/local_dataset_views.h"
#include "models/ds_list_notifier.h"
#include "models/query_selection.h"
#include "screens/browser/measurement_list.h"
#include "screens/browser/measurement_list_state.h"
#include "screens/browser/measurement_tiles.h"
#include "models/tile_layout.h"
#include "screens/browser/dataset_header.h"
#include "screens/opened_dataset/opened_datasets_panel.h"
#include "screens/tabs/multi_tab.h"
#include "startup/composition_root.h"
#include "startup/session_wiring.h"
#include "models/opened_datasets.h"
#include "ui_common/elided_label.h"
#include "widgets/editable_text_widget.h"
#include "rest/background.h"
#include "rest/http_client.h"
#include "kaplet_client/records/datasets.hpp"
#include "kaplet_client/records/serializers.hpp"

#include <QListView>
#include <QPropertyAnimation>
#include <QScrollBar>
#include "test_program.h"
#include "timer_waits.h"

using namespace vardelo;
using namespace vardelo::testing;

namespace {

// The archive scope holds one seeded server dataset (collected 2023-12-31), older than
// every dataset these tests add.
const std::string kArchive = "5e7c1a00-0000-4000-8000-000000000011";
const char* kSearch = "/api/v2/datasets/search/";

std::string isoMinutes(int n) {
    const QDateTime t = QDateTime(QDate(2024, 3, 1), QTime(0, 0), Qt::UTC).addSecs(60LL * n);
    return t.toString(Qt::ISODateWithMs).toStdString();
}

class LoopbackPaging : public DatasetViewsTest {
protected:
    void SetUp() override {
        DatasetViewsTest::SetUp();
        testProgram().selection().updateScope(QString::fromStdString(kArchive));
        server->clearRequests();
    }
    void TearDown() override {
        state_.reset();
        DatasetViewsTest::TearDown();
    }

    // Datasets on the server only, collected `minute` minutes into 2024-03-01.
    void onServer(int n, int minute) {
        server->seed({{"datasets",
                       {{{"uuid", uuidN(n)}, {"name", "Server " + std::to_string(n)}, {"collected", isoMinutes(minute)},
                         {"scope_uuid", kArchive}}}}});
    }
    // Datasets in the local database only.
    void onDisk(int n, int minute) {
        ordered_json j = datasetJson();
        j["uuid"] = uuidN(n);
        j["name"] = "Local " + std::to_string(n);
        j["alt_uid"] = "local-" + std::to_string(n);
        j["collected"] = isoMinutes(minute);
        j["scope"]["uuid"] = kArchive;
        j["scope"]["name"] = "Archive";
        j["files"] = ordered_json::array();
        await(addRemoteDataset(db(), decodeDataset(j)));
    }

    MeasurementListState& start(bool picker) {
        MeasurementListSources sources = listSourcesOf(gateway(), db());
        sources.scopeReady = [] { return testProgram().selection().scopeUuid().has_value(); };
        sources.connected = [this] {
            ++connectedAsked_;
            return connected_;
        };
        state_ = std::make_unique<MeasurementListState>(list_, testProgram().selection(), picker, sources);
        settle();
        return *state_;
    }
    // Until no step, probe, live refresh or reload of the last page runs: each of them reads
    // the sources from inside itself, so what they ask has been asked and answered by then.
    static bool idle(const MeasurementListState& state) {
        return !state.runningStep() && !state.runningProbe() && !state.runningLive() &&
               state.lastPageReloadsRunning() == 0;
    }
    void settle() { ASSERT_TRUE(QTest::qWaitFor([&] { return idle(*state_); }, 30000)) << "the list did not settle"; }
    std::vector<std::string> shown() const {
        std::vector<std::string> out;
        for (const auto& d : state_->shownDatasets()) out.push_back(d->uuid);
        return out;
    }
    std::size_t searches() { return requestsTo("POST", kSearch).size(); }

    DsListNotifier list_;
    std::unique_ptr<MeasurementListState> state_;
    bool connected_ = false;
    // Every poll asks first whether the server is reachable.
    int connectedAsked_ = 0;
};

TEST_F(LoopbackPaging, AFullLocalPageAndAShortServerPage) {
    for (int i = 0; i < 30; ++i) onDisk(1000 + i, 1000 - 2 * i);
    for (int i = 0; i < 6; ++i) onServer(2000 + i, 1001 - 2 * i);  // 7 with the seeded one
    auto& state = start(true);
    EXPECT_EQ(state.page(), 1);
    EXPECT_TRUE(state.isAllRemoteRetrived());
    EXPECT_FALSE(state.isAllLocalRetrived());
    const auto first = shown();
    ASSERT_EQ(first.size(), 20u);
    // The newest of the 37, both sides interleaved by their collected time.
    EXPECT_EQ(first[0], uuidN(2000));
    EXPECT_EQ(first[1], uuidN(1000));
    const auto asked = requestsTo("POST", kSearch);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].queryValue("limit"), std::optional<std::string>("20"));
    EXPECT_EQ(asked[0].queryValue("offset"), std::optional<std::string>("0"));

    // Near the end of the shown rows the next page comes from the local database alone.
    state.rowBuilt(15);
    settle();
    EXPECT_EQ(state.page(), 2);
    EXPECT_EQ(searches(), 1u);
    EXPECT_TRUE(state.isAllRetrieved());
    EXPECT_EQ(shown().size(), 37u);
}

TEST_F(LoopbackPaging, ShortPagesFromBothShowEverythingOnce) {
    for (int i = 0; i < 3; ++i) onDisk(1000 + i, 500 - i);
    for (int i = 0; i < 3; ++i) onServer(2000 + i, 400 - i);
    // One dataset on both sides is one row.
    onServer(1001, 499);
    auto& state = start(true);
    EXPECT_TRUE(state.isAllRetrieved());
    // 3 local, 3 more on the server and the seeded one: 1001 is one row with both sides.
    const auto rows = shown();
    EXPECT_EQ(rows.size(), 7u);
    EXPECT_EQ(std::count(rows.begin(), rows.end(), uuidN(1001)), 1);
    const auto both = list_.getDataset(QString::fromStdString(uuidN(1001)));
    ASSERT_NE(both, nullptr);
    EXPECT_TRUE(both->hasLocal && both->hasRemote);
    const std::size_t asked = searches();
    state.rowBuilt(7);
    settle();
    EXPECT_EQ(searches(), asked);
}

TEST_F(LoopbackPaging, TheLocalPageShowsWhileTheServersFirstPageIsOutstanding) {
    for (int i = 0; i < 3; ++i) onDisk(1000 + i, 1000 - i);
    for (int i = 0; i < 2; ++i) onServer(2000 + i, 500 - i);
    server->addFault({{"method", "POST"}, {"path", kSearch}, {"action", "delay"}, {"seconds", 4}, {"times", 1}});
    state_ = std::make_unique<MeasurementListState>(list_, testProgram().selection(), true, [this] {
        MeasurementListSources sources = listSourcesOf(gateway(), db());
        sources.scopeReady = [] { return testProgram().selection().scopeUuid().has_value(); };
        sources.connected = [this] { return connected_; };
        return sources;
    }());
    MeasurementListState& state = *state_;
    ASSERT_TRUE(waitUntil([&] { return shown().size() == 3u; }, 30000));
    // Still waiting for the server, with more to come (the progress row).
    EXPECT_TRUE(state.runningStep().has_value());
    EXPECT_EQ(state.page(), 0);
    EXPECT_FALSE(state.isAllRetrieved());
    ASSERT_TRUE(waitUntil([&] { return state.page() == 1; }, 30000));
    EXPECT_GE(shown().size(), 5u);  // the server's page merged in
}

// The notice of a failed server step while datasets of this computer are listed.
QString withLocal(const QString& failure) { return failure + " " + MeasurementListState::kLocalShown; }

TEST_F(LoopbackPaging, AnAnswerRefusedAsTooLargeIsSaidSoAboveTheList) {
    for (int i = 0; i < 3; ++i) onDisk(1000 + i, 1000 - i);
    server->addFault({{"method", "POST"}, {"path", kSearch}, {"action", "endless"}, {"times", 1}});
    state_ = std::make_unique<MeasurementListState>(list_, testProgram().selection(), true, [this] {
        MeasurementListSources sources = listSourcesOf(gateway(), db());
        sources.scopeReady = [] { return testProgram().selection().scopeUuid().has_value(); };
        sources.connected = [this] { return connected_; };
        return sources;
    }());
    MeasurementListState& state = *state_;
    ASSERT_TRUE(waitUntil([&] { return state.serverUnreachable(); }, 60000));
    EXPECT_EQ(state.serverNotice(), withLocal(MeasurementListState::kAnswerTooLarge));
    EXPECT_EQ(shown().size(), 3u);
    // A server that answers with an error status is said to have answered so.
    server->addFault({{"method", "POST"}, {"path", kSearch}, {"action", "status"}, {"status", 503}});
    ASSERT_TRUE(waitUntil([&] { return searches() >= 2 && !state.runningStep(); }, 60000));
    ASSERT_TRUE(waitUntil(
        [&] { return state.serverNotice() == withLocal(MeasurementListState::kServerError.arg(503)); }, 60000));
    EXPECT_TRUE(state.serverUnreachable());
}

// A server that refuses the search (400) answered: the list says so, not that it cannot be
// reached, and says the datasets of this computer are shown only when there are some.
TEST_F(LoopbackPaging, ASearchAnsweredWithAnErrorIsSaidSoAndLocalDatasetsOnlyWhenListed) {
    server->addFault({{"method", "POST"}, {"path", kSearch}, {"action", "status"}, {"status", 400},
                      {"body", {{"detail", "Invalid search"}}}});
    auto& state = start(true);
    ASSERT_TRUE(state.serverUnreachable());
    EXPECT_TRUE(shown().empty());
    EXPECT_EQ(state.serverNotice(), "The server answered with an error (HTTP 400).");

    for (int i = 0; i < 3; ++i) onDisk(1000 + i, 1000 - i);
    state.refresh();
    settle();
    ASSERT_TRUE(state.serverUnreachable());
    EXPECT_EQ(shown().size(), 3u);
    EXPECT_EQ(state.serverNotice(),
              "The server answered with an error (HTTP 400). The datasets stored on this computer are shown.");
}

// The session's reads with a small rate floor and idle wait, in the program's proportions: a
// drip ends soon.
class LoopbackPagingSmallFloor : public LoopbackPaging {
protected:
    void SetUp() override {
        rest::setDefaultRateFloor({16, rest::Milliseconds(1000)});
        rest::setDefaultReceiveTimeout(rest::Milliseconds(3000));
        LoopbackPaging::SetUp();
    }
    void TearDown() override {
        LoopbackPaging::TearDown();
        rest::setDefaultRateFloor(saved_);
        rest::setDefaultReceiveTimeout(savedIdle_);
    }
    rest::RateFloor saved_ = rest::defaultRateFloor();
    rest::Milliseconds savedIdle_ = rest::defaultReceiveTimeout();
};

// A search the server drips ends at the rate floor, not after minutes: the list says that the
// server answers too slowly, shows what this computer holds, and asks again.
TEST_F(LoopbackPagingSmallFloor, ADrippedSearchIsSaidTooSlowAboveTheList) {
    for (int i = 0; i < 3; ++i) onDisk(1000 + i, 1000 - i);
    server->addFault({{"method", "POST"}, {"path", kSearch}, {"action", "trickle"}, {"interval", 0.2},
                      {"body", {{"detail", std::string(400, 'd')}}}, {"times", 1}});
    state_ = std::make_unique<MeasurementListState>(list_, testProgram().selection(), true, [this] {
        MeasurementListSources sources = listSourcesOf(gateway(), db());
        sources.scopeReady = [] { return testProgram().selection().scopeUuid().has_value(); };
        sources.connected = [this] { return connected_; };
        return sources;
    }());
    MeasurementListState& state = *state_;
    ASSERT_TRUE(waitUntil([&] { return state.serverUnreachable(); }, 60000));
    EXPECT_EQ(state.serverNotice(), withLocal(MeasurementListState::kServerTooSlow));
    EXPECT_EQ(shown().size(), 3u);
    // The next search is answered: the notice goes.
    ASSERT_TRUE(waitUntil([&] { return !state.serverUnreachable() && state.page() >= 1; }, 60000));
}

// Endless answers, each refused as too large, are asked again at most 8 s apart: a server
// that answers again shows its datasets within seconds. The waits run at once here.
TEST_F(LoopbackPaging, RefusedAnswersAreAskedAgainAtMostEightSecondsApart) {
    for (int i = 0; i < 3; ++i) onServer(2000 + i, 500 - i);
    server->addFault({{"method", "POST"}, {"path", kSearch}, {"action", "endless"}, {"times", 5}});
    std::vector<int> waits;
    state_ = std::make_unique<MeasurementListState>(list_, testProgram().selection(), true, [&] {
        MeasurementListSources sources = listSourcesOf(gateway(), db());
        sources.scopeReady = [] { return testProgram().selection().scopeUuid().has_value(); };
        sources.connected = [this] { return connected_; };
        sources.schedule = [&waits](int ms, std::function<void()> work) {
            waits.push_back(ms);
            QTimer::singleShot(0, std::move(work));
        };
        return sources;
    }());
    MeasurementListState& state = *state_;
    ASSERT_TRUE(waitUntil([&] { return state.page() == 1; }, 120000));
    EXPECT_EQ(waits, (std::vector<int>{2000, 4000, 8000, 8000, 8000}));
    EXPECT_EQ(searches(), 6u);
    EXPECT_FALSE(state.serverUnreachable());
    // Ours, then the archive's seeded one.
    EXPECT_EQ(shown(), (std::vector<std::string>{uuidN(2000), uuidN(2001), uuidN(2002), uuidN(103)}));
}

TEST_F(LoopbackPaging, AFailedServerPageIsRepeatedAfterTwoSeconds) {
    for (int i = 0; i < 25; ++i) onDisk(1000 + i, 1000 - i);
    for (int i = 0; i < 25; ++i) onServer(2000 + i, 500 - i);
    server->addFault({{"method", "POST"}, {"path", kSearch}, {"action", "status"}, {"status", 500}, {"times", 1}});
    auto& state = start(true);
    // The local page is in the model and shown, with the notice, until the server answers.
    EXPECT_EQ(state.page(), 0);
    EXPECT_EQ(list_.getLocalDs().size(), 20u);
    EXPECT_TRUE(state.serverUnreachable());
    EXPECT_EQ(shown().size(), 20u);
    EXPECT_EQ(searches(), 1u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return searches() >= 2; }, 30000));
    settle();
    EXPECT_EQ(searches(), 2u);
    EXPECT_EQ(state.page(), 1);
    const auto rows = shown();
    ASSERT_EQ(rows.size(), 20u);
    EXPECT_EQ(rows.front(), uuidN(1000));
    // The repeated local page was merged, not listed twice.
    EXPECT_EQ(list_.getLocalDs().size(), 20u);
}

TEST_F(LoopbackPaging, TheNewerDatasetsPollPutsANewServerDatasetOnTop) {
    for (int i = 0; i < 3; ++i) onDisk(1000 + i, 500 - i);
    for (int i = 0; i < 3; ++i) onServer(2000 + i, 400 - i);
    auto& state = start(false);
    ASSERT_TRUE(state.isAllRetrieved());
    // Nothing is asked while the server is not reachable: the poll came, asked and stopped.
    const std::size_t asked = searches();
    ASSERT_TRUE(QTest::qWaitFor([&] { return connectedAsked_ >= 1; }, 30000));
    settle();
    EXPECT_EQ(searches(), asked);
    state.fetchLatestDatasets();
    settle();
    EXPECT_EQ(searches(), asked);

    connected_ = true;
    onServer(3000, 900);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown().empty() && shown().front() == uuidN(3000); }, 30000));
    settle();
    ASSERT_FALSE(shown().empty());
    EXPECT_EQ(shown().front(), uuidN(3000));
    // The newer-datasets query is bounded by the newest server dataset, and asks for a page
    // and one more.
    bool bounded = false;
    for (const auto& r : requestsTo("POST", kSearch)) {
        const auto body = r.bodyJson();
        if (body.contains("start_date")) {
            EXPECT_EQ(r.queryValue("limit"), std::optional<std::string>("21"));
            bounded = true;
            EXPECT_EQ(body["start_date"].get<std::string>().substr(0, 19), isoMinutes(400).substr(0, 19));
        }
    }
    EXPECT_TRUE(bounded);
}

// A server that answers every search with all 2,000 datasets it holds (within what the
// limit allows in bytes): each answer is decoded off the UI thread and cut to what was asked,
// so the polls add at most a page beyond what the list shows, and the cut is logged once for
// the whole run of such answers.
TEST_F(LoopbackPaging, AServerAnsweringEverySearchWithEverythingGrowsTheListByAtMostAPage) {
    onServer(2000, 100);
    const auto seeded = await(gateway().getDataset(QString::fromStdString(uuidN(2000))));
    ASSERT_TRUE(seeded.has_value());
    const ordered_json record = kaplet_client::standardSerializers().encodeAs<kaplet_client::DatasetRead>(*seeded);
    ordered_json everything = ordered_json::array();
    for (int i = 0; i < 2000; ++i) {
        ordered_json r = record;
        r["uuid"] = uuidN(100000 + i);
        r["name"] = "Flood " + std::to_string(i);
        r["collected"] = isoMinutes(50000 - i);  // newest first, as the server sorts
        everything.push_back(std::move(r));
    }
    server->addFault({{"method", "POST"}, {"path", kSearch}, {"action", "status"}, {"status", 200},
                      {"body", everything}});
    everything = ordered_json();
    log_.clear();
    auto& state = start(true);
    ASSERT_EQ(state.page(), 1);
    ASSERT_EQ(shown().size(), 20u);
    connected_ = true;
    for (int poll = 0; poll < 3; ++poll) {
        state.fetchLatestDatasets();
        settle();
    }
    const std::size_t page = static_cast<std::size_t>(MeasurementListState::kPageSize);
    const std::size_t showing = shown().size();
    EXPECT_LE(list_.getRemoteDs().size(), showing + page);
    EXPECT_LE(showing, 2 * page);
    // Every query for newer datasets asked for a page, and none went without a limit.
    int newer = 0;
    for (const auto& r : requestsTo("POST", kSearch)) {
        EXPECT_TRUE(r.queryValue("limit").has_value());
        if (r.bodyJson().contains("start_date")) {
            ++newer;
            EXPECT_EQ(r.queryValue("limit"), std::optional<std::string>("21"));
        }
    }
    EXPECT_GE(newer, 3);
    EXPECT_EQ(log_.count("the rest is left out"), 1);
}

// Counts the turns of the UI thread's event loop, from the loop itself, while a search of the
// list is out: a timer of no interval runs once a turn, however quick the machine or the
// answer (a timer of some milliseconds never fired while a refused answer took less).
class TurnsWhileSearching {
public:
    explicit TurnsWhileSearching(std::function<bool()> searching) : searching_(std::move(searching)) {
        QObject::connect(&ticker_, &QTimer::timeout, [this] {
            if (searching_()) ++turns_;
        });
        ticker_.start(0);
    }
    int turns() const { return turns_; }

private:
    std::function<bool()> searching_;
    QTimer ticker_;
    int turns_ = 0;
};

// A server that ignores the limit and answers every search with 40,000 entries (tens of
// megabytes a time) while the list polls on its own: each answer is refused for its size
// before it is read whole, the list says so above its rows, and the UI thread is never busy
// for long. Decoding one such answer on the UI thread takes it a second and more (its time is
// in the server answers benchmark); here what the UI thread copied of the answers is counted.
TEST_F(LoopbackPaging, AFloodOfEntriesToEverySearchLeavesTheUiThreadFree) {
    for (int i = 0; i < 3; ++i) onDisk(1000 + i, 1000 - i);
    onServer(2000, 100);
    server->setConfig({{"search_flood", 40000}});
    const rest::AnswerCopyCounts before = rest::answerCopyCounts();
    connected_ = true;
    state_ = std::make_unique<MeasurementListState>(list_, testProgram().selection(), false, [this] {
        MeasurementListSources sources = listSourcesOf(gateway(), db());
        sources.scopeReady = [] { return testProgram().selection().scopeUuid().has_value(); };
        sources.connected = [this] { return connected_; };
        return sources;
    }());
    MeasurementListState& state = *state_;
    TurnsWhileSearching loop([&state] { return state.runningProbe() || state.runningStep(); });
    // The first page and the polls that follow every 2 s, each answered with the flood.
    ASSERT_TRUE(waitUntil([&] { return searches() >= 4 && !state.runningProbe() && !state.runningStep(); }, 120000));
    EXPECT_TRUE(state.serverUnreachable());
    EXPECT_EQ(state.serverNotice(), withLocal(MeasurementListState::kAnswerTooLarge));
    EXPECT_LE(shown().size(), static_cast<std::size_t>(MeasurementListState::kPageSize));
    EXPECT_LE(list_.getRemoteDs().size(), static_cast<std::size_t>(MeasurementListState::kPageSize));
    // The loop went on while the answers came, and of each answer (megabytes) the UI thread
    // copied at most the first bytes a small answer may take.
    EXPECT_GT(loop.turns(), 0);
    const rest::AnswerCopyCounts after = rest::answerCopyCounts();
    const auto asked = static_cast<qint64>(searches());
    EXPECT_LE(after.onRequestThread - before.onRequestThread, asked * rest::kBackgroundDecodeBytes);
    server->setConfig({{"search_flood", 0}});
}

TEST_F(LoopbackPaging, AnOldLocalDatasetIsFoundByTheGapProbe) {
    for (int i = 0; i < 4; ++i) onDisk(1000 + i, 500 - i);
    auto& state = start(true);
    ASSERT_TRUE(state.isAllRetrieved());
    const std::size_t before = shown().size();
    connected_ = true;
    // Older than every listed dataset: no newer-datasets query finds it, the probe does.
    onDisk(1500, 10);
    state.fetchLatestDatasets();
    settle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list_.getDataset(QString::fromStdString(uuidN(1500))) != nullptr; }, 30000));
    settle();
    EXPECT_NE(list_.getDataset(QString::fromStdString(uuidN(1500))), nullptr);
    EXPECT_EQ(shown().size(), before + 1);
}

TEST_F(LoopbackPaging, ASelectionChangeStartsAgainFromPageOne) {
    for (int i = 0; i < 45; ++i) onDisk(1000 + i, 1000 - i);
    auto& state = start(true);
    state.rowBuilt(19);
    settle();
    ASSERT_EQ(state.page(), 2);
    list_.toggleDatasetSelection(QString::fromStdString(uuidN(1001)), true, false);
    int scrolls = 0;
    QObject::connect(&state, &MeasurementListState::scrollToTopRequested, [&] { ++scrolls; });
    server->clearRequests();
    testProgram().selection().updateSearchQuery(QStringLiteral("Local 101"));
    settle();
    EXPECT_EQ(scrolls, 1);
    EXPECT_EQ(state.page(), 1);
    EXPECT_TRUE(list_.selectedUuids().isEmpty());
    // Only the names that hold the text: "Local 1010" to "Local 1019".
    EXPECT_EQ(shown().size(), 10u);
    for (const auto& uuid : shown()) {
        const auto d = list_.getDataset(QString::fromStdString(uuid));
        ASSERT_NE(d, nullptr);
        EXPECT_NE(d->name.find("Local 101"), std::string::npos) << d->name;
    }
    const auto asked = requestsTo("POST", kSearch);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].bodyJson()["search_query"], "Local 101");
    EXPECT_EQ(asked[0].queryValue("offset"), std::optional<std::string>("0"));
}

TEST_F(LoopbackPaging, PickerModeNeverPolls) {
    for (int i = 0; i < 3; ++i) onServer(2000 + i, 400 - i);
    connected_ = true;
    start(true);
    const std::size_t asked = searches();
    // Past the moment a poll timer started with the list would have fired.
    ASSERT_TRUE(waitPastTimerOf(MeasurementListState::kLatestPollMs));
    settle();
    EXPECT_EQ(searches(), asked);
    EXPECT_EQ(connectedAsked_, 0);
}

// Every 5 s the most recently active datasets are read again from the server; a changed one
// replaces its listed entry. A refresh asked for while one runs starts no second read.
TEST_F(LoopbackPaging, TheLiveRefreshBringsAServerChangeAndNeverOverlapsItself) {
    const std::string now = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString();
    server->seed({{"datasets",
                   {{{"uuid", uuidN(4000)}, {"name", "Being written"}, {"collected", now}, {"modified", now},
                     {"scope_uuid", kArchive}}}}});
    connected_ = true;
    auto& state = start(false);
    ASSERT_FALSE(shown().empty());
    ASSERT_EQ(shown().front(), uuidN(4000));
    EXPECT_EQ(state.shownDatasets().front()->name, "Being written");

    const std::string later = QDateTime::currentDateTimeUtc().addSecs(1).toString(Qt::ISODateWithMs).toStdString();
    server->seed({{"datasets",
                   {{{"uuid", uuidN(4000)}, {"name", "Written"}, {"collected", now}, {"modified", later},
                     {"scope_uuid", kArchive}}}}});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !state.shownDatasets().empty() && state.shownDatasets().front()->name == "Written"; },
        MeasurementListState::kLivePollMs + 3000));
    // The live read asks for the one recently active dataset, from the top, without a date.
    bool liveRead = false;
    for (const auto& r : requestsTo("POST", kSearch))
        if (!r.bodyJson().contains("start_date") && r.queryValue("limit") == std::optional<std::string>("1")) liveRead = true;
    EXPECT_TRUE(liveRead);
    // Replaced, not listed twice (the archive's own seeded dataset stays beside it).
    const auto rows = shown();
    EXPECT_EQ(std::count(rows.begin(), rows.end(), uuidN(4000)), 1);

    settle();
    rest::Future<rest::Unit> first = state.refreshLiveDatasets();
    ASSERT_FALSE(first.isFinished());
    rest::Future<rest::Unit> second = state.refreshLiveDatasets();
    EXPECT_TRUE(second.isFinished()) << "a second live read started while one ran";
    ASSERT_TRUE(state.runningLive().has_value());
    settle();
    EXPECT_TRUE(first.isFinished());
    EXPECT_FALSE(state.runningLive().has_value());

    // Not connected: no live read at all.
    connected_ = false;
    EXPECT_TRUE(state.refreshLiveDatasets().isFinished());
    EXPECT_FALSE(state.runningLive().has_value());
}

// The list widget itself over the same sources, in a window of the given height.
class LoopbackListWidget : public LoopbackPaging {
protected:
    void TearDown() override {
        widget_.reset();
        LoopbackPaging::TearDown();
    }
    MeasurementList& show(int height) {
        MeasurementListSources sources = listSourcesOf(gateway(), db());
        sources.scopeReady = [] { return testProgram().selection().scopeUuid().has_value(); };
        sources.connected = [] { return false; };
        widget_ = std::make_unique<MeasurementList>(list_, nullptr, true, MeasurementList::PickCallback{},
                                                    datasets(), testProgram().selection(), sources);
        widget_->resize(400, height);
        widget_->show();
        return *widget_;
    }
    // Until the list is idle with nothing queued that would load more: its state runs nothing,
    // the way back to the top has ended, and the calls and 0 ms timers queued by then (the
    // view's layouts, the list's look at its last rows) have run without starting a step.
    void quiet() {
        const auto still = [&] { return idle(widget_->state()) && !widget_->findChild<QPropertyAnimation*>(); };
        for (int round = 0; round < 200; ++round) {
            if (!QTest::qWaitFor(still, 30000)) break;
            const std::size_t asked = searches();
            if (!waitPastZeroTimers(3) || !waitPastTimerOf(0)) break;
            if (still() && searches() == asked) return;
        }
        ADD_FAILURE() << "the list kept loading";
    }
    QString footer() {
        auto* model = widget_->model();
        return model->data(model->index(model->rowCount() - 1), Qt::DisplayRole).toString();
    }
    std::vector<std::string> offsets() {
        std::vector<std::string> out;
        for (const auto& r : requestsTo("POST", kSearch)) out.push_back(r.queryValue("offset").value_or("-"));
        return out;
    }
    std::unique_ptr<MeasurementList> widget_;
};

TEST_F(LoopbackListWidget, AFirstPageThatFitsATallWindowLoadsTheRestWithoutScrolling) {
    for (int i = 0; i < 59; ++i) onServer(2000 + i, 900 - i);  // 60 with the seeded one
    // Small tiles in a tall window: more than 50 rows fit without scrolling.
    auto& list = show(2000);
    const double tileHeight = datasetTileHeightNotifier().value();
    datasetTileHeightNotifier().setValue(30);
    quiet();
    EXPECT_EQ(list.model()->datasets().size(), 60u);
    EXPECT_TRUE(list.state().isAllRetrieved());
    EXPECT_EQ(footer(), "No more data to load");
    EXPECT_EQ(list.view()->verticalScrollBar()->value(), 0);
    EXPECT_EQ(offsets(), (std::vector<std::string>{"0", "20", "40", "60"}));
    datasetTileHeightNotifier().setValue(tileHeight);
}

TEST_F(LoopbackListWidget, WithNoLocalDatasetsTheProgressRowShowsWhileTheFirstPageIsOutstanding) {
    for (int i = 0; i < 2; ++i) onServer(2000 + i, 500 - i);
    server->addFault({{"method", "POST"}, {"path", kSearch}, {"action", "delay"}, {"seconds", 8}, {"times", 1}});
    auto& list = show(600);
    auto* model = list.model();
    // The search is held: the list shows its view with the progress row alone, not a blank page.
    ASSERT_TRUE(QTest::qWaitFor([&] { return requestsTo("POST", kSearch).size() >= 1; }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return list.view()->isVisibleTo(&list) && model->rowCount() == 1; }, 30000));
    EXPECT_TRUE(list.state().runningStep().has_value());
    EXPECT_TRUE(model->datasets().empty());
    EXPECT_TRUE(model->data(model->index(0), MeasurementListModel::FooterRole).toBool());
    EXPECT_EQ(footer(), "");  // the spinner, not "No more data to load"
    EXPECT_EQ(list.emptyText(), "");
    // The answer comes: its datasets replace the progress row's place at the top.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->datasets().size() >= 2; }, 30000));
    EXPECT_TRUE(list.view()->isVisibleTo(&list));
    quiet();
    EXPECT_EQ(footer(), "No more data to load");
}

TEST_F(LoopbackListWidget, GrowingTheWindowLoadsTheNextPageWhenTheLastRowsComeIntoView) {
    for (int i = 0; i < 59; ++i) onServer(2000 + i, 900 - i);
    auto& list = show(300);
    quiet();
    ASSERT_EQ(list.model()->datasets().size(), 20u);
    ASSERT_EQ(offsets(), std::vector<std::string>{"0"});
    // A real resize that brings the end of the page into view.
    list.resize(400, 6000);
    quiet();
    EXPECT_GT(list.model()->datasets().size(), 20u);
}

TEST_F(LoopbackListWidget, ANewSearchWhileScrolledToTheEndLoadsExactlyOnePage) {
    for (int i = 0; i < 119; ++i) onServer(2000 + i, 900 - i);  // 120 with the seeded one
    auto& list = show(600);
    quiet();
    // The user scrolls to the end until everything is there.
    QScrollBar* bar = list.view()->verticalScrollBar();
    for (int i = 0; i < 20 && !list.state().isAllRetrieved(); ++i) {
        QTest::keyClick(list.view(), Qt::Key_End);
        bar->setValue(bar->maximum());
        quiet();
    }
    ASSERT_TRUE(list.state().isAllRetrieved());
    ASSERT_EQ(list.model()->datasets().size(), 120u);
    ASSERT_GT(bar->value(), 0);
    server->clearRequests();
    testProgram().selection().updateSearchQuery(QStringLiteral("Server"));
    // Past the way back to the top.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !list.findChild<QPropertyAnimation*>() && bar->value() == 0; }, 30000));
    quiet();
    EXPECT_EQ(offsets(), std::vector<std::string>{"0"});
    EXPECT_EQ(list.state().page(), 1);
    EXPECT_EQ(bar->value(), 0);
    testProgram().selection().resetAll();
}

TEST_F(LoopbackListWidget, AHiddenDatasetIsListedOnlyWhileTheFilterIsMinusOne) {
    server->seed({{"datasets",
                   {{{"uuid", uuidN(3001)}, {"name", "Hidden run"}, {"ranking", -1}, {"collected", isoMinutes(950)},
                     {"scope_uuid", kArchive}}}}});
    show(600);
    quiet();
    auto listed = [&] { return list_.getDataset(QString::fromStdString(uuidN(3001))) != nullptr; };
    // No filter: the search leaves "ranking" out and the hidden dataset stays out, as locally.
    EXPECT_FALSE(listed());
    ASSERT_FALSE(requestsTo("POST", kSearch).empty());
    EXPECT_FALSE(requestsTo("POST", kSearch).back().bodyJson().contains("ranking"));
    // What the hidden toggle writes for "Show hidden datasets", then for "Hide hidden datasets".
    auto& selection = testProgram().selection();
    struct Step {
        qint64 ranking;
        bool listed;
    };
    for (const Step step : {Step{-1, true}, Step{0, false}}) {
        server->clearRequests();
        selection.rankingNotifier().setValue(step.ranking);
        selection.notifyListeners();
        quiet();
        const auto asked = requestsTo("POST", kSearch);
        ASSERT_EQ(asked.size(), 1u) << step.ranking;
        EXPECT_EQ(asked[0].bodyJson()["ranking"], step.ranking);
        EXPECT_EQ(listed(), step.listed) << step.ranking;
    }
    selection.rankingNotifier().setValue(std::nullopt);
}

TEST_F(LoopbackListWidget, ADatasetRenamedOnTheServerOpensFromItsTileUnderItsNewName) {
    const OpenedDatasetsPanel::HeaderFactory header = CompositionRoot(services()).datasetPanel().header;
    onServer(3101, 950);
    OpenedDatasetsNotifier opened;
    opened.setShowLivePlotSource([] { return true; });
    MeasurementListSources sources = listSourcesOf(gateway(), db());
    sources.scopeReady = [] { return testProgram().selection().scopeUuid().has_value(); };
    sources.connected = [] { return false; };
    MeasurementList list(list_, &opened, false, {}, datasets(), testProgram().selection(), sources);
    list.resize(420, 600);
    list.show();
    MultiTab strip(opened, &list_, [&](const PanelDescription& d, QWidget* parent) -> QWidget* {
        OpenedDatasetsPanel::Deps deps;
        deps.refreshingThrough(datasets());
        deps.isConnected = [] { return false; };
        deps.header = header;
        return new OpenedDatasetsPanel(d, opened, &list_, deps, parent);
    }, db(), testProgram().selection());
    strip.liveTimer().stop();
    strip.resize(900, 600);
    strip.show();
    const auto rowOf = [&] {
        for (int i = 0; i < list.model()->rowCount(); ++i)
            if (auto d = list.model()->datasetAt(i); d && d->uuid == uuidN(3101)) return i;
        return -1;
    };
    // Its tile is laid out in the view.
    ASSERT_TRUE(waitUntil([&] {
        const int at = rowOf();
        return at >= 0 && list.view()->visualRect(list.model()->index(at)).intersects(list.view()->viewport()->rect());
    }, 30000));
    // Renamed elsewhere; the list still shows the name it read.
    await(gateway().updateDataset(QString::fromStdString(uuidN(3101)),
                                 kaplet_client::DatasetUpdate::make([](auto& b) { b.name("New name"); })));
    const int row = rowOf();
    ASSERT_GE(row, 0);
    const QRect tile = list.view()->visualRect(list.model()->index(row));
    QTest::mouseClick(list.view()->viewport(), Qt::LeftButton, {}, QPoint(tile.left() + 120, tile.center().y()));
    ASSERT_TRUE(waitUntil([&] { return !opened.openedDatasets().empty(); }, 30000));
    auto tabText = [&] {
        if (strip.tabWidgets().isEmpty()) return QString();
        return strip.tabWidgets()[0]->findChild<ui::ElidedLabel*>("tabLabel")->fullText();
    };
    auto headerText = [&] {
        auto* name = strip.currentPage() ? strip.currentPage()->findChild<EditableTextWidget*>("datasetName") : nullptr;
        return name ? name->text() : QString();
    };
    EXPECT_TRUE(waitUntil([&] { return tabText() == "New name" && headerText() == "New name"; }, 30000))
        << tabText().toStdString() << " / " << headerText().toStdString();
    EXPECT_EQ(opened.currentViewDataset()->dataset()->name, "New name");
}

}  // namespace
