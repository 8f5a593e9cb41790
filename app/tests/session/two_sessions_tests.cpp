// Two programs' objects side by side in one process, each signed in at a loopback server of
// its own as a user of its own: what one reads, holds, selects, keeps and uploads never
// reaches the other, and one signs out while the other keeps working.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QFile>
#include <QTemporaryDir>

#include <memory>
#include <set>
#include <string>

#include "core/routes.h"
#include "gateway/dataset_refresh.h"
#include "gateway/local_dataset_views.h"
#include "gateway/server_gateway.h"
#include "gateway/session_preferences.h"
#include "gateway/thumbnail_cache.h"
#include "models/dataset_utils.h"
#include "models/query_selection.h"
#include "own_program.h"
#include "models/session_data.h"
#include "prefs_store/storage_service.h"
#include "session/api_client.h"
#include "session/connectivity.h"
#include "session/local_db_manager.h"
#include "session/server_config.h"
#include "session/session_end.h"
#include "session_test_support.h"
#include "startup/program_objects.h"
#include "startup/shell_objects.h"
#include "startup/session_wiring.h"
#include "test_program.h"

// Named: the test programs build their files as one unit.
namespace vardelo::testing::two_sessions {

using Json = nlohmann::ordered_json;

const std::string kSampleA = "5e7c1a00-0000-4000-8000-000000000101";
// Only on the second server.
const std::string kTitration = "5e7c1a00-0000-4000-8000-00000000e001";

using Program = OwnProgram;

std::set<std::string> bearersSeenBy(fakes::KapletFakeServer& server) {
    std::set<std::string> out;
    for (const auto& r : server.requests()) {
        const auto header = r.header("Authorization");
        if (header && header->rfind("Bearer ", 0) == 0) out.insert(header->substr(7));
    }
    return out;
}

std::set<std::string> listedUuids(ProgramObjects& program) {
    std::set<std::string> out;
    for (const DatasetDBPtr& view : await(program.gateway().getMeasurementsList())) out.insert(view->uuid);
    return out;
}

std::set<std::string> localUuids(LocalDbManager& db) {
    std::set<std::string> out;
    for (const DatasetDBPtr& view : await(getDatasetsLocal(db, std::nullopt, 100, 0))) out.insert(view->uuid);
    return out;
}

class TwoSessions : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ensureApp();
        first = new fakes::KapletFakeServer();
        first->start();
        second = new fakes::KapletFakeServer();
        second->start();
    }
    static void TearDownTestSuite() {
        delete first;
        delete second;
        first = second = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(dirA_.isValid());
        ASSERT_TRUE(dirB_.isValid());
        for (auto* server : {first, second}) {
            server->reset();
            server->clearFaults();
            server->clearRequests();
        }
        // The second server knows the first one's dataset under another name, and one more.
        second->seed({{"datasets",
                       {{{"uuid", kSampleA}, {"name", "Titration A"}, {"creator", "admin"},
                         {"collected", "2024-05-01T08:00:00.000Z"}, {"scope_uuid", kPhysics.toStdString()}},
                        {{"uuid", kTitration}, {"name", "Titration B"}, {"creator", "admin"},
                         {"collected", "2024-05-02T08:00:00.000Z"}, {"scope_uuid", kPhysics.toStdString()}}}}});
    }
    // A signed in to the first server as alice, B to the second as admin.
    static void signInBoth(Program& a, Program& b) {
        a->session().updateKapletUrl(first->baseUrl());
        b->session().updateKapletUrl(second->baseUrl());
        await(a->session().login("alice-pass", "alice"));
        await(b->session().login("admin-pass", "admin"));
    }

    static fakes::KapletFakeServer* first;
    static fakes::KapletFakeServer* second;
    QTemporaryDir dirA_;
    QTemporaryDir dirB_;
};

fakes::KapletFakeServer* TwoSessions::first = nullptr;
fakes::KapletFakeServer* TwoSessions::second = nullptr;

TEST_F(TwoSessions, EachSignsInReadsAndSignsOutOnItsOwn) {
    Program a(dirA_.path());
    Program b(dirB_.path());
    signInBoth(a, b);

    // Each its own user, tokens and sign-in row, in its own database.
    ASSERT_TRUE(a->session().currentUser().has_value());
    ASSERT_TRUE(b->session().currentUser().has_value());
    EXPECT_EQ(a->session().currentUser()->sub(), "alice");
    EXPECT_EQ(b->session().currentUser()->sub(), "admin");
    EXPECT_EQ(await(a->session().getUserMe()).sub(), "alice");
    EXPECT_EQ(await(b->session().getUserMe()).sub(), "admin");
    const std::string tokenA = a->session().tokens().accessToken->toStdString();
    const std::string tokenB = b->session().tokens().accessToken->toStdString();
    EXPECT_NE(tokenA, tokenB);
    const auto rowA = a->localDb().userSettingsDao().readUserSettings().get();
    const auto rowB = b->localDb().userSettingsDao().readUserSettings().get();
    ASSERT_TRUE(rowA && rowB);
    EXPECT_EQ(rowA->userSub, "alice");
    EXPECT_EQ(rowA->serverUrl, first->baseUrl().toStdString());
    EXPECT_EQ(rowB->userSub, "admin");
    EXPECT_EQ(rowB->serverUrl, second->baseUrl().toStdString());

    // Each reads its own server's datasets through its own selection.
    a->selection().updateScope(kPhysics);
    EXPECT_FALSE(b->selection().scopeUuid().has_value());
    b->selection().updateScope(kPhysics);
    const std::set<std::string> listedA = listedUuids(*a);
    const std::set<std::string> listedB = listedUuids(*b);
    EXPECT_TRUE(listedA.count(kSampleA));
    EXPECT_FALSE(listedA.count(kTitration));
    EXPECT_TRUE(listedB.count(kSampleA));
    EXPECT_TRUE(listedB.count(kTitration));
    EXPECT_EQ(await(a->gateway().getDataset(QString::fromStdString(kSampleA)))->name(), "Sample A diffraction");
    EXPECT_EQ(await(b->gateway().getDataset(QString::fromStdString(kSampleA)))->name(), "Titration A");

    // Each local search reads its own program's database and selection.
    await(addRemoteDataset(a->localDb(), *await(a->gateway().getDataset(QString::fromStdString(kSampleA)))));
    await(addRemoteDataset(b->localDb(), *await(b->gateway().getDataset(QString::fromStdString(kTitration)))));
    EXPECT_EQ(localUuids(a->localDb()), std::set<std::string>{kSampleA});
    EXPECT_EQ(localUuids(b->localDb()), std::set<std::string>{kTitration});
    b->selection().clear();
    EXPECT_THROW(localUuids(b->localDb()), std::logic_error);  // B has no scope selected now
    EXPECT_EQ(localUuids(a->localDb()), std::set<std::string>{kSampleA});
    b->selection().updateScope(kPhysics);

    // Each server saw only its own session's token.
    EXPECT_EQ(bearersSeenBy(*first), std::set<std::string>{tokenA});
    EXPECT_EQ(bearersSeenBy(*second), std::set<std::string>{tokenB});

    // The session of A ends without its user asking: A's login page will say so, B's not.
    await(a->session().logOutLostSession(false));
    EXPECT_FALSE(a->session().tokens().accessToken.has_value());
    EXPECT_FALSE(a->session().currentUser().has_value());
    EXPECT_FALSE(a->selection().scopeUuid().has_value());  // A's sign-out cleared A's selection
    EXPECT_TRUE(a->sessionEnd().hasNotice());
    EXPECT_EQ(a.navigator.routes, QStringList({kRouteLogin}));
    const auto rowAfter = a->localDb().userSettingsDao().readUserSettings().get();
    EXPECT_TRUE(!rowAfter || !rowAfter->token.has_value());

    // B goes on as it was.
    EXPECT_EQ(b->selection().scopeUuid(), kPhysics);
    EXPECT_FALSE(b->sessionEnd().hasNotice());
    EXPECT_TRUE(b.navigator.routes.isEmpty());
    EXPECT_EQ(b->session().tokens().accessToken->toStdString(), tokenB);
    EXPECT_TRUE(b->localDb().userSettingsDao().readUserSettings().get()->token.has_value());
    EXPECT_EQ(await(b->session().getUserMe()).sub(), "admin");
    EXPECT_EQ(listedUuids(*b), listedB);
    EXPECT_EQ(bearersSeenBy(*second), std::set<std::string>{tokenB});
}

TEST_F(TwoSessions, KeptEditsAndUploadsStayWithTheirProgram) {
    Program a(dirA_.path());
    Program b(dirB_.path());
    signInBoth(a, b);
    a->selection().updateScope(kPhysics);
    b->selection().updateScope(kPhysics);

    // A's marks are beside A's database; B's views of the same dataset know none of them.
    a->data().keptEdits.keep(kSampleA, {KeptEdits::kName});
    EXPECT_TRUE(a->data().keptEdits.file()->startsWith(dirA_.path()));
    EXPECT_TRUE(b->data().keptEdits.fields(kSampleA).empty());
    for (const DatasetDBPtr& view : await(b->gateway().getMeasurementsList()))
        EXPECT_EQ(view->keptEdits, &b->data().keptEdits);
    for (const DatasetDBPtr& view : await(a->gateway().getMeasurementsList()))
        EXPECT_EQ(view->keptEdits, &a->data().keptEdits);

    // An upload of A, held by A's storage: A's program counts and records it, B's not.
    const auto record = await(a->gateway().getDataset(QString::fromStdString(kSampleA)));
    ASSERT_TRUE(record.has_value());
    const DatasetDBPtr view = DatasetDB::fromRemoteDataset(*record);
    const QString source = dirA_.path() + "/scan.json";
    {
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("{\"scan\": 1}\n");
    }
    first->addFault({{"method", "PUT"}, {"path_prefix", "/s3/"}, {"action", "hold"}, {"seconds", 120}});
    int progressA = 0;
    int progressB = 0;
    QObject::connect(&a->data().uploadProgress, &UploadProgress::sent, [&] { ++progressA; });
    QObject::connect(&b->data().uploadProgress, &UploadProgress::sent, [&] { ++progressB; });
    const FileDBPtr file = DatasetUtils::ioFile2FileDB(source, view);
    auto adding = DatasetRefresh(a->gateway(), a->localDb()).addFileToDatasetWithOutcome(file, source);
    ASSERT_TRUE(waitUntil([&] { return a->data().uploadsInFlight.isUploading(file->uuid, file->versionId); }, 30000));
    ASSERT_TRUE(waitUntil([&] { return a->data().unconfirmedUploads.entries().size() == 1; }, 30000));
    EXPECT_EQ(a->data().uploadsInFlight.count(), 1);
    EXPECT_EQ(b->data().uploadsInFlight.count(), 0);
    EXPECT_FALSE(b->data().uploadsInFlight.isUploading(file->uuid, file->versionId));
    EXPECT_TRUE(b->data().unconfirmedUploads.entries().empty());
    EXPECT_TRUE(b->data().uploadsInFlight.closeQuestion().isEmpty());
    EXPECT_FALSE(a->data().uploadsInFlight.closeQuestion().isEmpty());

    first->clearFaults();
    ASSERT_TRUE(adding.wait(60000));
    EXPECT_FALSE(adding.hasError());
    EXPECT_EQ(adding.value(), AddFileOutcome::uploaded);
    EXPECT_EQ(a->data().uploadsInFlight.count(), 0);
    EXPECT_TRUE(a->data().unconfirmedUploads.entries().empty());
    EXPECT_GT(progressA, 0);
    EXPECT_EQ(progressB, 0);
    // Nothing of it went to the second server.
    for (const auto& r : second->requests()) EXPECT_EQ(r.decodedPath.rfind("/s3/", 0), std::string::npos);
}

// What a session holds beside its tokens: the selected scope's record, the chosen server
// and its provider, the autosave of the selection into the preference store, the
// thumbnail lookups with their download slots and the open thumbnail preview. Each belongs to its program's objects; a
// sign-out empties it, so the next user of that program starts without the last one's.
TEST_F(TwoSessions, SessionStateStaysWithItsProgramAndASignOutEmptiesIt) {
    Program a(dirA_.path());
    Program b(dirB_.path());
    signInBoth(a, b);

    // The chosen server and the provider its sign-in went through.
    EXPECT_FALSE(a->session().server().has_value());
    ServerConfig firstServer;
    firstServer.name = QStringLiteral("First");
    firstServer.kapletUrl = first->baseUrl();
    firstServer.selectedOpenIdConfig = OpenIdConfig{QStringLiteral("First ID"), {}, {}, {}, {}};
    a->session().server() = firstServer;
    EXPECT_FALSE(b->session().server().has_value());
    ServerConfig secondServer = firstServer;
    secondServer.name = QStringLiteral("Second");
    secondServer.kapletUrl = second->baseUrl();
    secondServer.selectedOpenIdConfig = OpenIdConfig{QStringLiteral("Second ID"), {}, {}, {}, {}};
    b->session().server() = secondServer;
    EXPECT_EQ(a->session().server()->name, "First");
    EXPECT_EQ(b->session().server()->name, "Second");
    // The network probe of each looks for its own server.
    EXPECT_TRUE(programTargets(a->session().server()).contains(QUrl(first->baseUrl())));
    EXPECT_FALSE(programTargets(a->session().server()).contains(QUrl(second->baseUrl())));
    EXPECT_TRUE(programTargets(b->session().server()).contains(QUrl(second->baseUrl())));

    // The selected scope's record, read from each program's own server.
    const auto recordA = await(a->gateway().getScopeReadV3FromUuid(kPhysics));
    ASSERT_TRUE(recordA.has_value());
    a->selection().updateScope(kPhysics, recordA);
    ASSERT_TRUE(a->selection().scopeRecord().has_value());
    EXPECT_EQ(a->selection().scopeRecord()->uid(), kPhysics.toStdString());
    EXPECT_FALSE(b->selection().scopeRecord().has_value());
    const auto recordB = await(b->gateway().getScopeReadV3FromUuid(kPhysics));
    ASSERT_TRUE(recordB.has_value());
    b->selection().updateScope(kPhysics, recordB);
    b->selection().scopeRecordNotifier().setValue(std::nullopt);
    EXPECT_TRUE(a->selection().scopeRecord().has_value());  // B's emptying is B's own
    b->selection().scopeRecordNotifier().setValue(recordB);

    // The autosave: each program attaches its own and writes into its own store only.
    a.shell.storage.initialize(dirA_.path() + "/nosql");
    b.shell.storage.initialize(dirB_.path() + "/nosql");
    a.shell.storage.loadUserPrefs(PreferencesStore::userKey("First", "alice"));
    b.shell.storage.loadUserPrefs(PreferencesStore::userKey("Second", "admin"));
    EXPECT_TRUE(a->preferences().attachAutoSave(a->session(), a->selection(), a.shell.storage));
    EXPECT_FALSE(b->preferences().isAttached());
    EXPECT_TRUE(b->preferences().attachAutoSave(b->session(), b->selection(), b.shell.storage));
    a->selection().addAttribute("sample", "A1");
    EXPECT_EQ(a.shell.storage.currentUserPrefs()->scopeUuid, kPhysics);
    EXPECT_TRUE(a.shell.storage.currentUserPrefs()->attributesJson.contains("A1"));
    EXPECT_FALSE(b.shell.storage.currentUserPrefs()->scopeUuid.has_value());
    EXPECT_FALSE(b.shell.storage.currentUserPrefs()->attributesJson.contains("A1"));
    b->selection().addAttribute("sample", "B1");
    EXPECT_TRUE(b.shell.storage.currentUserPrefs()->attributesJson.contains("B1"));
    EXPECT_FALSE(a.shell.storage.currentUserPrefs()->attributesJson.contains("B1"));
    // A loading in A holds off A's autosave alone.
    rest::Promise<rest::Unit> loading;
    const auto held = a->preferences().whileLoading([&] { return loading.future(); });
    EXPECT_TRUE(a->preferences().isLoading());
    EXPECT_FALSE(b->preferences().isLoading());
    a->selection().addAttribute("sample", "A2");
    b->selection().addAttribute("sample", "B2");
    EXPECT_FALSE(a.shell.storage.currentUserPrefs()->attributesJson.contains("A2"));
    EXPECT_TRUE(b.shell.storage.currentUserPrefs()->attributesJson.contains("B2"));
    loading.resolve(rest::Unit{});
    ASSERT_TRUE(waitUntil([&] { return !a->preferences().isLoading(); }));

    // The thumbnail lookups and their download slots. A picture too large to fetch is
    // answered at once with none, and the answer is held.
    auto dataset = std::make_shared<DatasetDB>();
    dataset->uuid = kSampleA;
    auto picture = std::make_shared<FileDB>();
    picture->uuid = "5e7c1a00-0000-4000-8000-0000000000f1";
    picture->versionId = 1;
    picture->name = picture->filename = "__thumbnail_1.png";
    picture->size = ThumbnailCache::kSizeLimit + 1;
    picture->dataset = dataset;
    EXPECT_FALSE(await(ThumbnailCache::get(a->gateway(), picture)).has_value());
    EXPECT_TRUE(ThumbnailCache::peek(a->gateway(), *picture).has_value());
    EXPECT_FALSE(ThumbnailCache::peek(b->gateway(), *picture).has_value());
    EXPECT_EQ(b->data().thumbnails.entryCount(), 0u);
    std::vector<rest::Future<rest::Unit>> slotsA;
    for (int i = 0; i < ThumbnailCache::kMaxDownloads; ++i) slotsA.push_back(a->data().thumbnails.acquireSlot());
    EXPECT_FALSE(a->data().thumbnails.acquireSlot().isFinished());  // A's slots are taken
    EXPECT_TRUE(b->data().thumbnails.acquireSlot().isFinished());   // B's are not
    b->data().thumbnails.releaseSlot();
    EXPECT_FALSE(await(ThumbnailCache::get(b->gateway(), picture)).has_value());
    EXPECT_EQ(b->data().thumbnails.entryCount(), 1u);

    // The open thumbnail preview: each program's own. A preview open at the sign-out would
    // come back on the next user's home page.
    auto pictureB = std::make_shared<FileDB>(*picture);
    pictureB->uuid = "5e7c1a00-0000-4000-8000-0000000000f2";
    int previewChangesB = 0;
    const auto previewListenerB = b->data().thumbnailPreview.addListener([&] { ++previewChangesB; });
    a->data().thumbnailPreview.setValue(picture);
    EXPECT_EQ(a->data().thumbnailPreview.value(), picture);
    EXPECT_EQ(b->data().thumbnailPreview.value(), nullptr);
    EXPECT_EQ(previewChangesB, 0);
    b->data().thumbnailPreview.setValue(pictureB);
    EXPECT_EQ(a->data().thumbnailPreview.value(), picture);
    EXPECT_EQ(b->data().thumbnailPreview.value(), pictureB);
    EXPECT_EQ(previewChangesB, 1);

    // The records of scopes other than the selected one, each read as its program's user.
    const std::string scope = recordA->uid();
    const auto ticketA = a->data().otherScopes.begin(scope, a->session().signedInSub());
    EXPECT_TRUE(a->data().otherScopes.finished(ticketA, recordA));
    const auto ticketB = b->data().otherScopes.begin(scope, b->session().signedInSub());
    EXPECT_TRUE(b->data().otherScopes.finished(ticketB, recordB));
    ASSERT_TRUE(a->data().otherScopes.find(scope, a->session().signedInSub()).has_value());
    ASSERT_TRUE(b->data().otherScopes.find(scope, b->session().signedInSub()).has_value());

    // A signs out: its record, provider, preference record, lookups, other scopes' records and
    // preview go; B keeps its own.
    await(a->session().logOut());
    EXPECT_TRUE(a->data().otherScopes.empty());
    EXPECT_TRUE(b->data().otherScopes.find(scope, b->session().signedInSub()).has_value());
    EXPECT_EQ(a->data().thumbnailPreview.value(), nullptr);
    EXPECT_EQ(b->data().thumbnailPreview.value(), pictureB);
    EXPECT_EQ(previewChangesB, 1);  // A's closing reached no listener of B's
    b->data().thumbnailPreview.removeListener(previewListenerB);
    EXPECT_FALSE(a->selection().scopeRecord().has_value());
    ASSERT_TRUE(a->session().server().has_value());
    EXPECT_EQ(a->session().server()->name, "First");  // the chosen server stays
    EXPECT_FALSE(a->session().server()->selectedOpenIdConfig.has_value());
    EXPECT_EQ(a.shell.storage.currentUserPrefs(), nullptr);
    EXPECT_EQ(a->data().thumbnails.entryCount(), 0u);
    EXPECT_FALSE(ThumbnailCache::peek(a->gateway(), *picture).has_value());
    ASSERT_TRUE(b->selection().scopeRecord().has_value());
    EXPECT_EQ(b->selection().scopeRecord()->uid(), kPhysics.toStdString());
    EXPECT_EQ(b->session().server()->selectedOpenIdConfig->name, "Second ID");
    ASSERT_NE(b.shell.storage.currentUserPrefs(), nullptr);
    EXPECT_TRUE(b.shell.storage.currentUserPrefs()->attributesJson.contains("B2"));
    EXPECT_TRUE(ThumbnailCache::peek(b->gateway(), *picture).has_value());

    // Another user signs in to A: nothing of alice's comes back.
    await(a->session().login("bob-pass", "bob"));
    ASSERT_EQ(a->session().signedInSub(), "bob");
    // Bob's preference record is loaded on the sign-in (a new one: no scope).
    ASSERT_TRUE(waitUntil([&] { return a.shell.storage.currentUserPrefs() != nullptr && !a->preferences().isLoading(); }));
    EXPECT_FALSE(a.shell.storage.currentUserPrefs()->scopeUuid.has_value());
    EXPECT_FALSE(a.shell.storage.currentUserPrefs()->attributesJson.contains("A1"));
    EXPECT_FALSE(a->selection().scopeUuid().has_value());
    EXPECT_FALSE(a->selection().scopeRecord().has_value());
    EXPECT_EQ(a->data().thumbnails.entryCount(), 0u);
    EXPECT_TRUE(a->data().otherScopes.empty());
    EXPECT_EQ(a->data().thumbnailPreview.value(), nullptr);
    for (auto& slot : slotsA) (void)slot;
}

}  // namespace vardelo::testing::two_sessions
