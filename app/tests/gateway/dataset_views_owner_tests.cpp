// A coroutine holds the gateway and the local database by reference across its waits, and
// their answers come later through the event loop (a database's from its worker). When an
// object it was given goes while it waits, it ends there: the step after the wait never
// runs, its locals are released and its future, and those of the coroutines waiting on it,
// fail with CoroutineOwnerGone. First the rule on a small owner, then a view's refresh over
// the real gateway and database, each going while the refresh waits on one of its answers.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>

#include <QPointer>
#include <QTest>

#include "core/futures.h"
#include "dataset_views_support.h"
#include "open_dataset_tab.h"
#include "screens/browser/dataset_editor_model.h"
#include "models/query_selection.h"
#include "test_program.h"

using namespace vardelo;
using namespace vardelo::testing;

namespace {

// ---- the rule ----

struct Owner : CoroutineOwner {
    int steps = 0;
    // A member coroutine: its object is an owner it was given.
    rest::Future<int> stepAfter(rest::Future<int> wait) {
        const int got = co_await wait;
        ++steps;
        co_return got;
    }
};

// A cheap handle over an owner, as a copy of the refreshes is over the gateway and database.
struct Handle {
    Owner* owner;
    std::vector<CoroutineOwner::Watch> coroutineWatches() const { return {owner->coroutineWatch()}; }
};

rest::Future<int> stepOver(Owner& owner, std::shared_ptr<int> local, rest::Future<int> wait) {
    const int got = co_await wait;
    ++owner.steps;
    co_return got + *local;
}

rest::Future<int> stepThrough(Handle handle, std::shared_ptr<int> local, rest::Future<int> wait) {
    const int got = co_await wait;
    ++handle.owner->steps;
    co_return got + *local;
}

// The outer coroutine over the same owner waits on the inner one.
rest::Future<int> outerOver(Owner& owner, std::shared_ptr<int> local, rest::Future<int> wait,
                            int how) {
    int got = 0;
    if (how == 0) got = co_await stepOver(owner, local, wait);
    if (how == 1) got = co_await owner.stepAfter(wait);
    if (how == 2) got = co_await stepThrough(Handle{&owner}, local, wait);
    ++owner.steps;
    co_return got;
}

bool failedAsGone(const rest::Future<int>& future) {
    if (!future.hasError()) return false;
    try {
        std::rethrow_exception(future.error());
    } catch (const CoroutineOwnerGone&) {
        return true;
    } catch (...) {
        return false;
    }
}

struct GivenCase {
    const char* name;
    int how;  // 0: an argument, 1: the object of a member coroutine, 2: inside a handle
};

void PrintTo(const GivenCase& c, std::ostream* out) { *out << c.name; }

class CoroutineOwners : public ::testing::TestWithParam<GivenCase> {};

TEST_P(CoroutineOwners, ACoroutineWhoseOwnerWentWhileItWaitedEndsThere) {
    auto owner = std::make_unique<Owner>();
    const auto local = std::make_shared<int>(1);
    rest::Promise<int> answer;
    const rest::Future<int> outer = outerOver(*owner, local, answer.future(), GetParam().how);
    ASSERT_FALSE(outer.isFinished());
    owner.reset();
    answer.resolve(41);
    ASSERT_TRUE(outer.isFinished());
    EXPECT_TRUE(failedAsGone(outer));
    // Both frames are gone with what they held.
    EXPECT_EQ(local.use_count(), 1);
}

TEST_P(CoroutineOwners, ACoroutineWhoseOwnerLivesGoesOnAfterItsWait) {
    Owner owner;
    const auto local = std::make_shared<int>(1);
    rest::Promise<int> answer;
    const rest::Future<int> outer = outerOver(owner, local, answer.future(), GetParam().how);
    answer.resolve(41);
    ASSERT_TRUE(outer.hasValue());
    EXPECT_EQ(outer.value(), GetParam().how == 1 ? 41 : 42);
    EXPECT_EQ(owner.steps, 2);
    EXPECT_EQ(local.use_count(), 1);
}

INSTANTIATE_TEST_SUITE_P(Given, CoroutineOwners,
                         ::testing::Values(GivenCase{"AsAnArgument", 0}, GivenCase{"AsItsObject", 1},
                                           GivenCase{"InAHandle", 2}),
                         [](const ::testing::TestParamInfo<GivenCase>& info) { return std::string(info.param.name); });

// A copy is another object: the coroutines given the original go on when the copy goes.
TEST(CoroutineOwnerCopies, ACopyGoingEndsNothingOfTheOriginal) {
    Owner owner;
    rest::Promise<int> answer;
    const rest::Future<int> step = stepOver(owner, std::make_shared<int>(1), answer.future());
    { const Owner copy = owner; }
    answer.resolve(1);
    ASSERT_TRUE(step.hasValue());
    EXPECT_EQ(owner.steps, 1);
}

// ---- a view's refresh over the gateway and the database ----

enum class Goes { gateway, database };
enum class WaitsOn { server, database };

struct RefreshCase {
    const char* name;
    Goes goes;
    WaitsOn waitsOn;
};

void PrintTo(const RefreshCase& c, std::ostream* out) { *out << c.name; }

// Holds a database's worker until released: the statements queued behind it wait, and so
// do their answers.
class HeldWorker {
public:
    void hold(LocalDbManager& db) {
        const std::shared_future<void> released = gate_.get_future().share();
        db.run([released](fenlow::Connection&) { released.wait(); });
        held_ = true;
    }
    void release() {
        if (!held_) return;
        held_ = false;
        gate_.set_value();
    }
    ~HeldWorker() { release(); }

private:
    std::promise<void> gate_;
    bool held_ = false;
};

class RefreshOwners : public DatasetViewsTest, public ::testing::WithParamInterface<RefreshCase> {
protected:
    void SetUp() override {
        DatasetViewsTest::SetUp();
        ownGateway_ = std::make_unique<ServerGateway>(*client_, testProgram().selection(), data_);
        ownDb_ = std::make_unique<LocalDbManager>(dir_.path() + "/own/kaplet_db.sql");
    }
    void TearDown() override {
        held_.release();
        if (ownDb_) ownDb_->close();
        ownDb_.reset();
        ownGateway_.reset();
        DatasetViewsTest::TearDown();
    }
    std::unique_ptr<ServerGateway> ownGateway_;
    std::unique_ptr<LocalDbManager> ownDb_;
    HeldWorker held_;
};

TEST_P(RefreshOwners, ARefreshWhoseGatewayOrDatabaseWentWhileItWaitedEndsThere) {
    ensureApp();
    const RefreshCase c = GetParam();
    const auto view = DatasetDB::fromRemoteDataset(serverDataset());
    otherWriter(*server, "alice")
        .send("PATCH", "/api/v2/dataset/?dataset_uuid=" + QString::fromStdString(kDataset),
              {{"name", "Renamed while the refresh waits"}});
    KeptEdits* const marksBefore = view->keptEdits;
    const std::string nameBefore = view->name;

    if (c.waitsOn == WaitsOn::database) held_.hold(*ownDb_);
    const rest::Future<rest::Unit> pass =
        DatasetRefresh(*ownGateway_, *ownDb_).updateRemoteDsAndSyncToLocalDb(*view);
    ASSERT_FALSE(pass.isFinished());
    if (c.waitsOn == WaitsOn::database) {
        // The server's answer is applied; the pass waits on its first statement.
        ASSERT_TRUE(waitUntil([&] { return view->serverReads.waiting() == 0; }, 30000));
        ASSERT_FALSE(pass.isFinished());
        ASSERT_TRUE(view->remoteDataset.has_value());
        EXPECT_EQ(view->remoteDataset->name(), "Renamed while the refresh waits");
    }
    if (c.goes == Goes::gateway) {
        ownGateway_.reset();
        held_.release();
    } else {
        // A held worker would keep the closing waiting: the statement runs, its answer is
        // on its way to the event loop when the database goes.
        held_.release();
        ownDb_->close();
        ownDb_.reset();
    }
    ASSERT_TRUE(waitUntil([&] { return pass.isFinished(); }, 30000));
    ASSERT_TRUE(pass.hasError());
    EXPECT_THROW(std::rethrow_exception(pass.error()), CoroutineOwnerGone);
    // Nothing after the wait ran: no marks of the gone gateway; a gone database's row was
    // neither read back nor applied (the steps over a database that stays still run).
    EXPECT_EQ(view->keptEdits, marksBefore);
    if (c.goes == Goes::database) {
        EXPECT_FALSE(view->localDataset.has_value());
    }
    if (c.waitsOn == WaitsOn::server) {
        EXPECT_EQ(view->name, nameBefore);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Goes, RefreshOwners,
    ::testing::Values(RefreshCase{"TheGatewayWhileItWaitsOnTheServer", Goes::gateway, WaitsOn::server},
                      RefreshCase{"TheGatewayWhileItWaitsOnTheDatabase", Goes::gateway, WaitsOn::database},
                      RefreshCase{"TheDatabaseWhileItWaitsOnTheServer", Goes::database, WaitsOn::server},
                      RefreshCase{"TheDatabaseWhileItWaitsOnTheDatabase", Goes::database, WaitsOn::database}),
    [](const ::testing::TestParamInfo<RefreshCase>& info) { return std::string(info.param.name); });

// The editor's save holds the gateway in a copy of its refreshes (the editor may close while
// it runs). A dataset kept only locally goes to the server first; when the gateway goes while
// that create waits, the save must not go on to send its update over the gone gateway.
class EditorSaveOwners : public DatasetViewsTest {
protected:
    void TearDown() override {
        if (live_) reinterpret_cast<ServerGateway*>(storage_)->~ServerGateway();
        DatasetViewsTest::TearDown();
    }
    // Its storage outlives it, so a step run over it after it went reads a destroyed object
    // instead of freed memory: the test sees what that step sends.
    alignas(ServerGateway) unsigned char storage_[sizeof(ServerGateway)];
    bool live_ = false;
};

TEST_F(EditorSaveOwners, ASaveWhoseGatewayWentWhileItCreatedTheDatasetSendsNothingMore) {
    ensureApp();
    auto* const gone = new (storage_) ServerGateway(*client_, testProgram().selection(), data_);
    live_ = true;
    fenlow::DatasetScopeFileAttr row = localDataset("2024-03-01T10:00:00Z", "Kept here", {}, false);
    row.dataset.uuid = "6b0f6c1e-0000-4000-8000-00000000e417";
    const DatasetDBPtr record = DatasetDB::fromLocalDataset(row);
    ASSERT_FALSE(record->remoteDataset.has_value());
    DatasetEditorModel editor(DatasetRefresh(*gone, db()), record, false, std::nullopt);
    editor.setName("Renamed by the save");
    server->clearRequests();
    const auto save = editor._saveChanges();
    ASSERT_FALSE(save.isFinished());
    gone->~ServerGateway();
    live_ = false;
    ASSERT_TRUE(waitUntil([&] { return save.isFinished(); }, 30000));
    int updates = 0;
    for (const auto& r : server->requests())
        if (r.method == "PATCH" && r.decodedPath.rfind("/api/v2/dataset", 0) == 0) ++updates;
    EXPECT_EQ(updates, 0) << "the save sent its update over the gone gateway";
    EXPECT_TRUE(save.hasError());
}

// As the user meets it: a tab closed by its middle click while its poll waits on the
// database. The gateway and the database stay, so the pass ends as it would have: the view
// it holds takes the server's record, lets go of it, and nothing is logged.
class TabClosedDuringItsPoll : public DatasetViewsTest {
protected:
    void TearDown() override {
        held_.release();
        DatasetViewsTest::TearDown();
    }
    HeldWorker held_;
};

TEST_F(TabClosedDuringItsPoll, ThePassEndsOverTheGatewayAndTheDatabaseThatStay) {
    ensureApp();
    const auto stored = DatasetDB::fromRemoteDataset(serverDataset());
    await(datasets().updateRemoteDsAndSyncToLocalDb(*stored));
    otherWriter(*server, "alice")
        .send("PATCH", "/api/v2/dataset/?dataset_uuid=" + QString::fromStdString(kDataset),
              {{"name", "Renamed while the tab closes"}});
    log_.clear();
    OpenDatasetTab tab(datasets(), stored);
    QPointer<OpenedDatasetsPanel> panel = tab.panel();
    ASSERT_NE(panel, nullptr);
    const DatasetDBPtr shown = panel->dataset();
    const auto begun = shown->serverReads.begun();
    held_.hold(db());
    panel->localTimer().stop();
    panel->remoteTimer().setInterval(20);
    // The server's answer is in; the pass waits on the database.
    ASSERT_TRUE(waitUntil([&] { return shown->serverReads.begun() > begun && shown->serverReads.waiting() == 0; },
                          30000));
    ASSERT_EQ(tab.strip.tabWidgets().size(), 1);
    QTest::mouseClick(tab.strip.tabWidgets().at(0), Qt::MiddleButton);
    ASSERT_TRUE(waitUntil([&] { return tab.opened.openedDatasets().empty(); }, 30000));
    // The closed tab's panel goes at its deferred deletion.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(panel.isNull());
    EXPECT_NE(shown->name, "Renamed while the tab closes");

    held_.release();
    ASSERT_TRUE(waitUntil([&] { return shown->name == "Renamed while the tab closes"; }, 30000));
    // Held by this test alone (as `stored` too when the tab showed that view itself).
    const long holders = shown == stored ? 2 : 1;
    EXPECT_TRUE(waitUntil([&] { return shown.use_count() == holders; }, 30000)) << shown.use_count();
    EXPECT_EQ(log_.count("error when"), 0) << log_.allMessages().join("\n").toStdString();
}

}  // namespace
