// Two copies of the program on one local database (each with its own objects and marks, the
// same "sql" folder), a second HTTP client changing the dataset on the loopback server, and
// a program that leaves no marks: what each copy shows, what it sends and what the shared
// row holds afterwards; and the ranking written by the header, the tile and the menu.

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <functional>
#include <map>

#include "dataset_views_support.h"
#include "gateway/dataset_writes.h"
#include "models/ds_list_notifier.h"
#include "screens/browser/dataset_editor_model.h"
#include "screens/browser/dataset_header_model.h"
#include "screens/browser/dataset_updater.h"
#include "screens/browser/tile_actions.h"
#include "test_program.h"

using namespace vardelo;
using namespace vardelo::testing;
namespace kc = kaplet_client;

namespace {

class TwoProgramsTest : public DatasetViewsTest {
protected:
    // One copy of the program: its database object and its marks, read from the shared file,
    // and a gateway over the session that keeps its marks.
    struct Program {
        LocalDbManager* db = nullptr;
        SessionData data;
        KeptEdits& marks = data.keptEdits;
        std::unique_ptr<ServerGateway> gateway;
    };

    void SetUp() override {
        DatasetViewsTest::SetUp();
        ensureApp();
        a_.db = localDb_.get();
        a_.marks.useDatabase(db().dbPath());
        secondDb_ = std::make_unique<LocalDbManager>(db().dbPath());
        readSelectionOf(*secondDb_);
        b_.db = secondDb_.get();
        b_.marks.useDatabase(secondDb_->dbPath());
        for (Program* p : {&a_, &b_})
            p->gateway = std::make_unique<ServerGateway>(*client_, testProgram().selection(), p->data);
        as(a_);
    }
    void TearDown() override {
        a_.gateway.reset();
        b_.gateway.reset();
        secondDb_->close();
        secondDb_.reset();
        DatasetViewsTest::TearDown();
    }

    // What runs next runs in that program: through its database, with its marks.
    DatasetRefresh as(Program& p) {
        return DatasetRefresh(*p.gateway, *p.db);
    }
    std::optional<fenlow::DatasetScopeFileAttr> rowIn(Program& p) {
        return await(p.db->getDatasetsLocalFromUuid(kDataset));
    }
    // The dataset as that program's list shows it: its row merged with the server's record.
    DatasetDBPtr shownIn(Program& p) {
        as(p);
        const auto row = rowIn(p);
        if (!row) throw std::runtime_error("no local row");
        auto record = DatasetDB::fromRemoteDataset(serverDataset());
        record->keptEdits = &p.marks;  // as that program's gateway hands it out
        return DatasetDB::mergeDatasets({DatasetDB::fromLocalDataset(*row), record});
    }
    // The second HTTP client: a PATCH of the dataset on its own connection.
    void otherClientPatches(const ordered_json& body) {
        otherWriter(*server, "alice")
            .send("PATCH", "/api/v2/dataset/?dataset_uuid=" + QString::fromStdString(kDataset), body);
    }
    std::vector<fakes::LoggedRequest> patches() { return requestsTo("PATCH", "/api/v2/dataset/"); }
    static std::string attr(const DatasetDB& d, const char* key) {
        const std::string* v = d.attributes.find(key);
        return v ? *v : std::string("<none>");
    }
    static std::string attr(const kc::DatasetRead& d, const char* key) {
        if (!d.attributes()) return "<none>";
        for (const auto& [k, v] : d.attributes()->entries())
            if (k == key) return v;
        return "<none>";
    }
    // A's copy of the dataset, stored and merged as opening it does.
    DatasetDBPtr openedInA() {
        auto view = DatasetDB::fromRemoteDataset(serverDataset());
        await(as(a_).updateRemoteDsAndSyncToLocalDb(*view));
        return shownIn(a_);
    }

    Program a_;
    Program b_;
    std::unique_ptr<LocalDbManager> secondDb_;
};

// A's favourite is refused and kept; a second client sets sample G9; B, on the same database,
// shows G9 and the kept favourite, changes only the description and saves: only the
// description is sent, the server keeps G9, and the row stays not synchronised with the
// favourite until A's next ranking write reaches the server.
TEST_F(TwoProgramsTest, ASecondCopySeesTheFirstCopysKeptFavouriteAndSendsOnlyItsOwnChange) {
    otherClientPatches({{"ranking", 0}, {"attributes", {{"sample", "G1"}, {"instrument", "XRD"}}}});
    auto inA = openedInA();
    ASSERT_EQ(inA->ranking, 0);
    ASSERT_EQ(attr(*inA, "sample"), "G1");

    server->addFault({{"method", "PATCH"}, {"path", "/api/v2/dataset/"}, {"action", "status"}, {"status", 503}, {"times", 1}});
    auto refused = dataset_header::toggleFavourite(as(a_), inA, {});
    ASSERT_TRUE(refused.wait(20000));
    ASSERT_TRUE(refused.hasError());
    EXPECT_EQ(rowIn(a_)->dataset.ranking, 1);
    EXPECT_FALSE(rowIn(a_)->dataset.synchronized);
    // The marks are beside the database, where B reads them too.
    EXPECT_TRUE(QFileInfo::exists(QFileInfo(db().dbPath()).absolutePath() + "/kept_edits.json"));
    EXPECT_EQ(b_.marks.fields(kDataset), KeptEdits::Fields({KeptEdits::kRanking}));

    otherClientPatches({{"attributes", {{"sample", "G9"}, {"instrument", "XRD"}}}});
    for (Program* p : {&a_, &b_}) {
        SCOPED_TRACE(p == &a_ ? "A" : "B");
        const auto shown = shownIn(*p);
        EXPECT_EQ(attr(*shown, "sample"), "G9");
        EXPECT_EQ(shown->ranking, 1);
        EXPECT_EQ(shown->getFilesSyncStatus(), SyncStatus::uploadPending);
    }

    auto inB = shownIn(b_);
    DatasetEditorModel editor(as(b_), inB, false, std::nullopt);
    // The form opens with what B shows.
    ASSERT_TRUE(std::count(editor.attributes().begin(), editor.attributes().end(), AttributeRow{"sample", "G9"}) == 1);
    editor.setDescription("Seen from B");
    server->clearRequests();
    const auto outcome = await(editor._saveChanges());
    EXPECT_TRUE(outcome.serverWritten && outcome.localWritten);
    ASSERT_EQ(patches().size(), 1u);
    EXPECT_EQ(patches()[0].bodyJson(), ordered_json({{"description", "Seen from B"}}));
    EXPECT_EQ(attr(serverDataset(), "sample"), "G9");
    EXPECT_EQ(serverDataset().ranking(), 0);
    const auto row = rowIn(b_);
    EXPECT_EQ(row->dataset.ranking, 1);
    EXPECT_FALSE(row->dataset.synchronized);
    EXPECT_EQ(*row->datasetAttrs.find("sample"), "G9");
    EXPECT_EQ(row->dataset.description, std::optional<std::string>("Seen from B"));
    for (Program* p : {&a_, &b_}) {
        SCOPED_TRACE(p == &a_ ? "A" : "B");
        EXPECT_EQ(p->marks.fields(kDataset), KeptEdits::Fields({KeptEdits::kRanking}));
        const auto shown = shownIn(*p);
        EXPECT_EQ(attr(*shown, "sample"), "G9");
        EXPECT_EQ(shown->ranking, 1);
        EXPECT_EQ(shown->description, std::optional<std::string>("Seen from B"));
        EXPECT_EQ(shown->getFilesSyncStatus(), SyncStatus::uploadPending);
    }

    // The favourite reaches the server from A's menu: the row is synchronised, with the
    // server's values, in both copies.
    inA = shownIn(a_);
    await(DatasetUpdater::updateSingleDataset(as(a_), inA, 1));
    EXPECT_EQ(serverDataset().ranking(), 1);
    EXPECT_TRUE(rowIn(b_)->dataset.synchronized);
    EXPECT_EQ(rowIn(b_)->dataset.ranking, 1);
    EXPECT_EQ(*rowIn(b_)->datasetAttrs.find("sample"), "G9");
    EXPECT_TRUE(a_.marks.fields(kDataset).empty());
    EXPECT_TRUE(b_.marks.fields(kDataset).empty());
    const auto inBAfter = shownIn(b_);
    EXPECT_EQ(inBAfter->ranking, 1);
    EXPECT_EQ(inBAfter->getFilesSyncStatus(), SyncStatus::synchronized);
}

// A program that leaves no marks (a Fenlow tool) marked the row not synchronised with an
// attribute of its own. B shows it as before, but its save sends only B's change, keeps the
// other program's value in the row, and never marks the row synchronised; a ranking B's menu
// gets onto the server does not either.
TEST_F(TwoProgramsTest, AnEditOfAProgramThatLeftNoMarksIsNeitherSentNorTakenForSent) {
    openedInA();
    fenlow::DatasetsCompanion theirs;
    theirs.synchronized = false;
    db().datasetDao()
        .updateDatasetAndAttributes(fenlow::AttrMap{{"sample", "Theirs"}, {"instrument", "XRD"}}, theirs, kDataset)
        .get();
    auto inB = shownIn(b_);
    ASSERT_EQ(attr(*inB, "sample"), "Theirs");
    const std::string serverSample = attr(serverDataset(), "sample");
    ASSERT_NE(serverSample, "Theirs");

    DatasetEditorModel editor(as(b_), inB, false, std::nullopt);
    editor.setDescription("Mine");
    server->clearRequests();
    const auto outcome = await(editor._saveChanges());
    EXPECT_TRUE(outcome.serverWritten && outcome.localWritten);
    ASSERT_EQ(patches().size(), 1u);
    EXPECT_EQ(patches()[0].bodyJson(), ordered_json({{"description", "Mine"}}));
    EXPECT_EQ(attr(serverDataset(), "sample"), serverSample);
    auto row = rowIn(b_);
    EXPECT_FALSE(row->dataset.synchronized);
    EXPECT_EQ(*row->datasetAttrs.find("sample"), "Theirs");
    EXPECT_EQ(row->dataset.description, std::optional<std::string>("Mine"));

    // The same through the menu, taken by the server: their edit is still not on it.
    await(DatasetUpdater::updateSingleDataset(as(b_), shownIn(b_), 0));
    EXPECT_EQ(serverDataset().ranking(), 0);
    row = rowIn(b_);
    EXPECT_FALSE(row->dataset.synchronized);
    EXPECT_EQ(*row->datasetAttrs.find("sample"), "Theirs");
    for (Program* p : {&a_, &b_}) {
        SCOPED_TRACE(p == &a_ ? "A" : "B");
        const auto shown = shownIn(*p);
        EXPECT_EQ(attr(*shown, "sample"), "Theirs");
        EXPECT_EQ(shown->getFilesSyncStatus(), SyncStatus::uploadPending);
    }

    // B's own rename the server refuses is kept beside their edit and goes with B's next
    // save; their attribute still does not.
    server->addFault({{"method", "PATCH"}, {"path", "/api/v2/dataset/"}, {"action", "status"}, {"status", 503}, {"times", 1}});
    DatasetEditorModel rename(as(b_), shownIn(b_), false, std::nullopt);
    rename.setName("Renamed by B");
    EXPECT_FALSE(await(rename._saveChanges()).serverWritten);
    EXPECT_TRUE(b_.marks.fields(kDataset).count(KeptEdits::kName));
    EXPECT_EQ(shownIn(a_)->name, "Renamed by B");
    DatasetEditorModel again(as(b_), shownIn(b_), false, std::nullopt);
    again.setDescription("Mine, again");
    server->clearRequests();
    EXPECT_TRUE(await(again._saveChanges()).serverWritten);
    ASSERT_EQ(patches().size(), 1u);
    EXPECT_EQ(patches()[0].bodyJson(), ordered_json({{"name", "Renamed by B"}, {"description", "Mine, again"}}));
    EXPECT_EQ(serverDataset().name(), "Renamed by B");
    EXPECT_EQ(attr(serverDataset(), "sample"), serverSample);
    EXPECT_FALSE(rowIn(a_)->dataset.synchronized);
    EXPECT_EQ(*rowIn(a_)->datasetAttrs.find("sample"), "Theirs");
}

// The marks an older run kept in its own folder are moved beside the database once: none is
// lost, the old file is not read again, and every copy reads them there.
TEST_F(TwoProgramsTest, MarksOfAnOlderRunInTheProgramsOwnFolderAreMovedBesideTheDatabaseOnce) {
    const std::string other = "5e7c1a00-0000-4000-8000-000000000777";
    a_.marks.keep(other, {KeptEdits::kName});
    const QString legacy = dir_.path() + "/profile/nosql/kept_edits.json";
    ASSERT_TRUE(QDir().mkpath(QFileInfo(legacy).absolutePath()));
    {
        QFile f(legacy);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("{\"") + kDataset.c_str() + "\":[\"ranking\",\"attributes:sample\"]}");
    }
    KeptEdits started;
    started.useDatabase(db().dbPath(), legacy);
    const KeptEdits::Fields moved{KeptEdits::kRanking, KeptEdits::attributeField("sample")};
    EXPECT_EQ(started.fields(kDataset), moved);
    EXPECT_EQ(started.fields(other), KeptEdits::Fields({KeptEdits::kName}));
    EXPECT_FALSE(QFileInfo::exists(legacy));
    EXPECT_TRUE(QFileInfo::exists(legacy + ".moved"));
    // The other copy reads them from the shared file.
    EXPECT_EQ(b_.marks.fields(kDataset), moved);
    // Settled once, they stay settled at the next start: the old file is not read again.
    started.settle(kDataset, moved);
    KeptEdits next;
    next.useDatabase(db().dbPath(), legacy);
    EXPECT_TRUE(next.fields(kDataset).empty());
    EXPECT_EQ(next.fields(other), KeptEdits::Fields({KeptEdits::kName}));
}

// The ranking through the header's heart, the tile's heart and the menu, taken by the server,
// refused by it, or without an answer: each path leaves the same row, marks and view.
TEST_F(TwoProgramsTest, TheHeaderTheTileAndTheMenuWriteARankingAlike) {
    struct Path {
        const char* name;
        std::function<rest::Future<rest::Unit>(const DatasetDBPtr&)> write;
    };
    DsListNotifier list;
    TileActions tile(datasets(), list, nullptr, false);
    const std::vector<Path> paths = {
        {"header", [this](const DatasetDBPtr& d) { return dataset_header::toggleFavourite(datasets(), d, {}); }},
        {"tile", [&tile](const DatasetDBPtr& d) { return tile.onLikeClicked(d); }},
        {"menu", [this](const DatasetDBPtr& d) { return DatasetUpdater::updateSingleDataset(datasets(), d, 0); }},
    };
    struct Outcome {
        const char* name;
        std::optional<ordered_json> fault;
        QString notice;  // empty: taken
    };
    const std::vector<Outcome> outcomes = {
        {"accepted", std::nullopt, {}},
        {"refused", ordered_json{{"action", "status"}, {"status", 503}, {"times", 1}},
         "Saved locally; the server refused the change: injected fault"},
        {"offline", ordered_json{{"action", "drop"}}, "Saved locally; the server could not be reached"},
    };
    struct Result {
        std::int64_t rowRanking;
        bool rowSynchronized;
        std::string rowName;
        std::string rowSample;
        KeptEdits::Fields marks;
        std::int64_t shownRanking;
        SyncStatus shownSync;
        std::int64_t serverRanking;
        bool operator==(const Result&) const = default;
    };
    for (const Outcome& outcome : outcomes) {
        std::map<std::string, Result> results;
        for (const Path& path : paths) {
            SCOPED_TRACE(std::string(outcome.name) + " through the " + path.name);
            // Every case starts from a synchronised favourite.
            otherClientPatches({{"ranking", 1}, {"attributes", {{"sample", "S1"}}}});
            a_.marks.forget(kDataset);
            fenlow::DatasetsCompanion reset;
            reset.ranking = 1;
            reset.synchronized = true;
            if (rowIn(a_)) db().datasetDao().updateDataset(kDataset, reset).get();
            auto view = openedInA();
            ASSERT_EQ(view->ranking, 1);
            list.clear();
            list.addDatasets({view});
            if (outcome.fault) {
                ordered_json fault = *outcome.fault;
                fault["method"] = "PATCH";
                fault["path"] = "/api/v2/dataset/";
                server->addFault(fault);
            }
            auto done = path.write(view);
            ASSERT_TRUE(done.wait(30000));
            server->clearFaults();
            EXPECT_EQ(done.hasError(), !outcome.notice.isEmpty());
            if (done.hasError()) {
                EXPECT_EQ(datasetWriteNotice(done.error()), outcome.notice);
            }
            // The written view is what the list holds.
            EXPECT_EQ(list.getDataset(QString::fromStdString(kDataset))->ranking, 0);
            const auto row = rowIn(a_);
            results[path.name] = Result{row->dataset.ranking,    row->dataset.synchronized,
                                        row->dataset.name,       *row->datasetAttrs.find("sample"),
                                        a_.marks.fields(kDataset), view->ranking,
                                        view->getFilesSyncStatus(), serverDataset().ranking()};
        }
        SCOPED_TRACE(outcome.name);
        const std::string name = serverDataset().name();
        const Result expected =
            outcome.notice.isEmpty()
                ? Result{0, true, name, "S1", {}, 0, SyncStatus::synchronized, 0}
                : Result{0, false, name, "S1", {KeptEdits::kRanking}, 0, SyncStatus::uploadPending, 1};
        for (const auto& [name, result] : results) {
            SCOPED_TRACE(name);
            EXPECT_EQ(result.rowRanking, expected.rowRanking);
            EXPECT_EQ(result.rowSynchronized, expected.rowSynchronized);
            EXPECT_EQ(result.rowName, expected.rowName);
            EXPECT_EQ(result.rowSample, expected.rowSample);
            EXPECT_EQ(result.marks, expected.marks);
            EXPECT_EQ(result.shownRanking, expected.shownRanking);
            EXPECT_EQ(result.shownSync, expected.shownSync);
            EXPECT_EQ(result.serverRanking, expected.serverRanking);
        }
    }
}

}  // namespace
