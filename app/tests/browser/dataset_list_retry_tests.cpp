// The dataset list while its server fails, hangs or is away: one retry loop with a growing,
// capped wait on a clock of the test's own, a new search that supersedes a stuck step, and
// the local datasets shown with a notice while the server cannot be reached.

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include <map>

#include "logging/app_logger.h"
#include "gateway/session_dataset_services.h"
#include "models/ds_list_notifier.h"
#include "models/query_selection.h"
#include "record_fixtures.h"
#include "screens/browser/measurement_list.h"
#include "screens/browser/measurement_list_state.h"
#include "startup/session_wiring.h"
#include "test_support.h"
#include "gateway/dataset_refresh.h"
#include "test_program.h"

using namespace vardelo;
using vardelo::testing::uuidN;

namespace {

class CountingFilter : public applog::LogFilter {
public:
    explicit CountingFilter(std::shared_ptr<QStringList> lines) : lines_(std::move(lines)) {}
    bool shouldLog(const applog::LogEvent& event) const override {
        lines_->append(event.message);
        return false;
    }

private:
    std::shared_ptr<QStringList> lines_;
};

class NoOutput : public applog::LogOutput {
public:
    void output(const QStringList&) override {}
};

using Records = std::vector<DatasetDBPtr>;

// Records numbered first..first+count-1, the lowest number the newest.
Records numbered(int first, int count, bool remote) {
    Records out;
    for (int i = 0; i < count; ++i) {
        auto d = std::make_shared<DatasetDB>();
        d->uuid = uuidN(first + i);
        d->name = "Dataset " + std::to_string(first + i);
        d->collected = fenlow::utcDateTime(2024, 3, 1) - std::chrono::minutes(first + i);
        d->modified = d->collected;
        d->hasRemote = remote;
        d->hasLocal = !remote;
        out.push_back(d);
    }
    return out;
}

Records page(const Records& all, std::int64_t limit, std::int64_t offset) {
    Records out;
    for (std::int64_t i = offset; i < static_cast<std::int64_t>(all.size()) && i < offset + limit; ++i)
        out.push_back(all[static_cast<std::size_t>(i)]);
    return out;
}

class ListRetry : public ::testing::Test {
protected:
    void SetUp() override {
        vardelo::testing::ensureApp();
        selection_.updateScope(QStringLiteral("scope-1"));
        const PageServices program = testProgram().services();
        useSessionDatasetServices(SessionDatasetParts{program.gateway, program.localDb, &log_, {}});
    }
    void TearDown() override {
        const PageServices program = testProgram().services();
        useSessionDatasetServices(SessionDatasetParts{program.gateway, program.localDb, nullptr, {}});
    }

    MeasurementListSources sources() {
        MeasurementListSources s;
        s.local = [this](std::optional<fenlow::DateTime>, std::int64_t limit, std::int64_t offset) {
            return rest::Future<Records>::ready(page(local_, limit, offset));
        };
        s.remote = [this](std::optional<fenlow::DateTime> from, std::optional<qint64> limit,
                          std::optional<qint64> offset) -> rest::Future<Records> {
            // Only the page steps count here: a page at an offset, without a bound (the
            // newer-datasets query asks for a page too, but at no offset; the gap probes for one).
            if (!from && offset && limit.value_or(0) == MeasurementListState::kPageSize)
                attempts_.push_back({now_, offset.value_or(-1), !serverDown_});
            if (hang_) return hanging_.emplace_back().future();
            if (serverDown_) return rest::Future<Records>::failed(std::runtime_error("connection refused"));
            // Collected-after bounds as the server keeps them.
            Records bounded;
            for (const auto& d : remote_)
                if (!from || d->collected >= *from) bounded.push_back(d);
            return rest::Future<Records>::ready(page(bounded, limit.value_or(50), offset.value_or(0)));
        };
        s.scopeReady = [] { return true; };
        s.connected = [] { return true; };
        s.schedule = [this](int ms, std::function<void()> work) { due_.emplace(now_ + ms, std::move(work)); };
        return s;
    }
    // Moves the test's clock on, running what falls due; the 2 s poll ticks on the way.
    void advanceTo(qint64 t, MeasurementListState& state) {
        while (now_ < t) {
            const qint64 nextPoll = (now_ / 2000 + 1) * 2000;
            const qint64 nextDue = due_.empty() ? t : std::min(t, due_.begin()->first);
            const qint64 step = std::min({t, nextPoll, nextDue});
            now_ = step;
            while (!due_.empty() && due_.begin()->first <= now_) {
                auto work = std::move(due_.begin()->second);
                due_.erase(due_.begin());
                work();
            }
            if (now_ == nextPoll) state.fetchLatestDatasets();
        }
    }
    int logged(const QString& text) const {
        int n = 0;
        for (const QString& line : *lines_) n += line.contains(text) ? 1 : 0;
        return n;
    }

    struct Attempt {
        qint64 at;
        qint64 offset;
        bool answered;
    };
    std::shared_ptr<QStringList> lines_ = std::make_shared<QStringList>();
    applog::AppLogger log_{std::make_unique<CountingFilter>(lines_), std::make_unique<NoOutput>()};
    QuerySelectionNotifier selection_;
    DsListNotifier list_;
    Records local_;
    Records remote_ = numbered(1, 70, true);
    bool serverDown_ = false;
    bool hang_ = false;
    std::vector<rest::Promise<Records>> hanging_;
    std::vector<Attempt> attempts_;
    qint64 now_ = 0;
    std::multimap<qint64, std::function<void()>> due_;
};

TEST_F(ListRetry, OneRetryLoopWithACappedWaitThenPagesWithoutGapOrRepeat) {
    EXPECT_EQ(MeasurementListState::retryWaitMs(1), 2000);
    EXPECT_EQ(MeasurementListState::retryWaitMs(2), 4000);
    EXPECT_EQ(MeasurementListState::retryWaitMs(3), 8000);
    EXPECT_EQ(MeasurementListState::retryWaitMs(4), 8000);
    EXPECT_EQ(MeasurementListState::retryWaitMs(40), 8000);

    serverDown_ = true;
    MeasurementListState state(list_, selection_, true, sources());
    advanceTo(60000, state);
    // Polls every 2 s and rows built near the end start nothing beside the pending retry.
    for (int i = 0; i < 5; ++i) state.rowBuilt(0);
    std::vector<qint64> times;
    for (const auto& a : attempts_) times.push_back(a.at);
    EXPECT_EQ(times, (std::vector<qint64>{0, 2000, 6000, 14000, 22000, 30000, 38000, 46000, 54000}));
    for (const auto& a : attempts_) EXPECT_EQ(a.offset, 0);
    EXPECT_EQ(state.page(), 0);
    EXPECT_TRUE(state.retryPending());
    EXPECT_EQ(state.failureStreak(), 9);
    EXPECT_EQ(logged("failed fetching remote datasets, error: "), 1) << lines_->join("\n").toStdString();
    EXPECT_FALSE(lines_->join("\n").contains("#0")) << "no stack trace per attempt";
    // Another 60 s at the cap: eight more attempts, linear in time.
    advanceTo(120000, state);
    EXPECT_EQ(attempts_.size(), 17u);

    serverDown_ = false;
    attempts_.clear();
    advanceTo(150000, state);
    ASSERT_EQ(attempts_.size(), 1u);
    EXPECT_EQ(state.page(), 1);
    EXPECT_FALSE(state.retryPending());
    EXPECT_EQ(state.failureStreak(), 0);
    // Scrolling on: each page once, in order.
    while (!state.isAllRemoteRetrived()) {
        const int before = state.page();
        state.rowBuilt(static_cast<int>(state.shownDatasets().size()) - 1);
        ASSERT_EQ(state.page(), before + 1);
    }
    std::vector<qint64> offsets;
    for (const auto& a : attempts_) offsets.push_back(a.offset);
    EXPECT_EQ(offsets, (std::vector<qint64>{0, 20, 40, 60}));
    EXPECT_EQ(state.shownDatasets().size(), 70u);
}

TEST_F(ListRetry, PollsThatKeepFailingLogOneLineUntilOneWorks) {
    MeasurementListState state(list_, selection_, true, sources());
    ASSERT_TRUE(state.initialized());
    serverDown_ = true;
    advanceTo(20000, state);  // ten polls, each failing
    EXPECT_EQ(logged("connection refused"), 1) << lines_->join("\n").toStdString();
    serverDown_ = false;
    advanceTo(22000, state);
    serverDown_ = true;
    advanceTo(30000, state);
    EXPECT_EQ(logged("connection refused"), 2);
}

TEST_F(ListRetry, ARestartCancelsThePendingRetry) {
    serverDown_ = true;
    MeasurementListState state(list_, selection_, true, sources());
    advanceTo(7000, state);  // attempts at 0, 2 and 6 s; the next one was due at 14 s
    ASSERT_EQ(attempts_.size(), 3u);
    selection_.updateSearchQuery(QStringLiteral("laser"));
    ASSERT_EQ(attempts_.size(), 4u) << "the new search is asked for at once";
    EXPECT_EQ(state.failureStreak(), 1);
    advanceTo(12000, state);  // the new loop's first retry, 2 s after the restart
    EXPECT_EQ(attempts_.size(), 5u);
    // Its next one at 13 s; the old loop's retry, due at 14 s, asks for nothing.
    advanceTo(20000, state);
    ASSERT_EQ(attempts_.size(), 6u);
    EXPECT_EQ(attempts_.back().at, 13000);
}

TEST_F(ListRetry, ANewSearchSupersedesAStepStuckOnASlowAnswer) {
    hang_ = true;
    MeasurementListState state(list_, selection_, true, sources());
    ASSERT_EQ(hanging_.size(), 1u);
    ASSERT_TRUE(state.runningStep().has_value());
    selection_.updateSearchQuery(QStringLiteral("laser"));
    ASSERT_EQ(hanging_.size(), 2u) << "sent at once, not after the stuck step";
    // The stuck answer arrives late: it belongs to the old search and changes nothing.
    hanging_[0].resolve(numbered(500, 20, true));
    EXPECT_TRUE(list_.listedDatasets().empty());
    EXPECT_EQ(state.page(), 0);
    hanging_[1].resolve(numbered(1, 5, true));
    ASSERT_TRUE(QTest::qWaitFor([&] { return state.page() == 1; }, 30000));
    EXPECT_EQ(state.page(), 1);
    ASSERT_EQ(state.shownDatasets().size(), 5u);
    EXPECT_EQ(state.shownDatasets()[0]->uuid, uuidN(1));
}

TEST_F(ListRetry, OfflineTheLocalDatasetsAreShownWithTheNotice) {
    serverDown_ = true;
    local_ = numbered(100, 25, false);
    MeasurementList widget(list_, nullptr, true, {}, DatasetRefresh(testProgram().services().gateway, testProgram().services().localDb), selection_, sources());
    widget.resize(420, 700);
    widget.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return widget.state().shownDatasets().size() == 20; }, 30000));
    MeasurementListState& state = widget.state();
    EXPECT_TRUE(state.serverUnreachable());
    EXPECT_EQ(state.page(), 0);
    ASSERT_EQ(state.shownDatasets().size(), 20u);
    EXPECT_EQ(state.shownDatasets()[0]->uuid, uuidN(100));
    EXPECT_FALSE(state.isAllRetrieved()) << "the progress row stays while the server is asked";
    ASSERT_NE(widget.serverNotice(), nullptr);
    EXPECT_TRUE(widget.serverNotice()->isVisible());
    EXPECT_EQ(widget.serverNotice()->text(),
              MeasurementListState::kServerUnreachable + " " + MeasurementListState::kLocalShown);
    EXPECT_EQ(widget.serverNotice()->textFormat(), Qt::PlainText);

    serverDown_ = false;
    advanceTo(2000, state);
    EXPECT_FALSE(state.serverUnreachable());
    EXPECT_EQ(state.page(), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !widget.serverNotice()->isVisible(); }, 30000));
}

}  // namespace
