// The day picker against the loopback Kaplet server and a local database of its own.

#include <gtest/gtest.h>

#include <functional>

#include "dataset_views_support.h"
#include "gateway/local_dataset_views.h"
#include "models/query_selection.h"
#include "screens/browser/search/day_picker.h"
#include "test_program.h"

using namespace vardelo;
using namespace vardelo::testing;

namespace {

constexpr const char* kArchive = "5e7c1a00-0000-4000-8000-000000000011";
constexpr const char* kDistinctDates = "/api/v2/datasets/distinct_dates/";

// The picker reads the process-wide selection, as the server and local requests do.
class DayPickerServer : public DatasetViewsTest {
protected:
    void SetUp() override {
        DatasetViewsTest::SetUp();
        testProgram().selection().resetAll();
        testProgram().selection().updateScope(QString::fromStdString(kScope));
    }
    void TearDown() override {
        testProgram().selection().resetAll();
        DatasetViewsTest::TearDown();
    }
    DayPickerSources sources() {
        // The server's and the local database's days of the test's own gateway and database.
        return daySourcesOf(gateway(), db());
    }
    // A source that counts each of its answers once the picker has handled it: the count goes
    // up after the picker's own steps on that answer have run.
    static std::function<rest::Future<QList<QDateTime>>()> counting(std::function<rest::Future<QList<QDateTime>>()> inner,
                                                                    int& count) {
        return [inner = std::move(inner), &count] {
            rest::Promise<QList<QDateTime>> seen;
            inner().onFinished([seen, &count](const rest::Future<QList<QDateTime>>& done) {
                if (done.hasError())
                    seen.reject(done.error());
                else
                    seen.resolve(done.value());
                ++count;
            });
            return seen.future();
        };
    }
    static QList<QDate> datesOf(const QList<QDateTime>& days) {
        QList<QDate> out;
        for (const auto& d : days) out.append(d.date());
        return out;
    }
};

TEST_F(DayPickerServer, ServerAndLocalDaysAreJoinedWithADayInBothListedOnce) {
    // The server's first dataset is also stored locally; a second one exists only locally.
    await(addRemoteDataset(db(), serverDataset(kDataset)));
    ordered_json localOnly = datasetJson();
    localOnly["uuid"] = uuidN(990);
    localOnly["collected"] = "2024-02-01T12:00:00Z";
    await(addRemoteDataset(db(), decodeDataset(localOnly)));
    server->clearRequests();

    // What the picker asked of each source, and how many of the answers it has handled.
    int serverAsked = 0, serverHandled = 0, localAsked = 0, localHandled = 0;
    DayPickerSources counted = sources();
    counted.serverDays = [ask = counting(counted.serverDays, serverHandled), &serverAsked] {
        ++serverAsked;
        return ask();
    };
    counted.localDays = [local = counting(counted.localDays, localHandled), &localAsked] {
        ++localAsked;
        return local();
    };
    DatePickerState state(counted, testProgram().selection());
    ASSERT_TRUE(waitUntil([&] { return state.availableDays().size() >= 3; }));
    // Every answer asked for so far has been handled: a second look would have been asked by now.
    ASSERT_TRUE(waitUntil([&] { return serverHandled == serverAsked && localHandled == localAsked; }));
    EXPECT_EQ(serverAsked, 1);
    EXPECT_EQ(localAsked, 1);
    const auto local = [](const char* iso) { return QDateTime::fromString(iso, Qt::ISODate).toLocalTime().date(); };
    EXPECT_EQ(datesOf(state.availableDays()),
              (QList<QDate>{local("2024-02-01T12:00:00Z"), local("2024-03-07T10:00:00Z"), local("2024-03-08T09:30:00Z")}));
    const auto asked = requestsTo("POST", kDistinctDates);
    ASSERT_EQ(asked.size(), 1u);
    const auto body = asked[0].bodyJson();
    EXPECT_EQ(body["scope_uuids"], ordered_json::array({kScope}));
    EXPECT_EQ(body["time_zone"], utcOffsetText(QDateTime::currentDateTime().offsetFromUtc()).toStdString());
}

TEST_F(DayPickerServer, AnAnswerForAnOlderScopeArrivingLateIsDropped) {
    server->addFault({{"method", "POST"}, {"path", kDistinctDates}, {"action", "hold"}, {"times", 1}});
    server->clearRequests();
    // Counts the answers the picker has handled, each once its own steps on it have run: the
    // server's, and the local database's it asks for after one.
    int handled = 0, localAsked = 0, localHandled = 0;
    DayPickerSources counted = sources();
    counted.serverDays = counting(counted.serverDays, handled);
    counted.localDays = [local = counting(counted.localDays, localHandled), &localAsked] {
        ++localAsked;
        return local();
    };
    DatePickerState state(counted, testProgram().selection());
    // The scope changes while the first answer is held back.
    ASSERT_TRUE(waitUntil([&] { return requestsTo("POST", kDistinctDates).size() == 1; }));
    testProgram().selection().updateScope(QString::fromLatin1(kArchive));
    ASSERT_TRUE(waitUntil([&] { return !state.availableDays().isEmpty(); }));
    EXPECT_EQ(handled, 1);
    // The held answer comes late, and is handled too.
    server->clearFaults();
    ASSERT_TRUE(waitUntil([&] { return handled == 2 && localHandled == localAsked; }));
    EXPECT_EQ(requestsTo("POST", kDistinctDates).size(), 2u);
    EXPECT_EQ(datesOf(state.availableDays()),
              QList<QDate>{QDateTime::fromString("2023-12-31T23:00:00Z", Qt::ISODate).toLocalTime().date()});
}

}  // namespace
