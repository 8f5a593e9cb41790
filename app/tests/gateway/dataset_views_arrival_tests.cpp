// A file that arrives in a dataset (from the server's record, from the user's own drop)
// rebuilds the local row's search text, which moves the row's modified time; the row's
// other fields are no newer for that. Against the loopback server with a second HTTP
// client: what an opened tab shows, what the editor opens with and what a save sends.
#include <gtest/gtest.h>

#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include "dataset_views_support.h"
#include "gateway/dataset_refresh.h"
#include "models/ds_list_notifier.h"
#include "models/opened_datasets.h"
#include "screens/browser/dataset_editor_model.h"
#include "screens/browser/tile_actions.h"
#include "screens/opened_dataset/opened_datasets_panel.h"
#include "screens/tabs/multi_tab.h"
#include "test_program.h"

using namespace vardelo;
using namespace vardelo::testing;

namespace {

const std::string kArrivingFile = "5e7c1a00-0000-4000-8000-0000000002a1";
const char* kOtherName = "Renamed by the other client";
const char* kOtherDescription = "Described by the other client";

class FileArrival : public DatasetViewsTest {
protected:
    // The tab strip of the home page over the test's session and database, opened through
    // the tile's click as the user opens a dataset.
    struct Tabs {
        Tabs(DatasetRefresh datasets, DsListNotifier& list)
            : strip(opened, &list, [this, datasets, &list](const PanelDescription& d, QWidget* parent) -> QWidget* {
                  OpenedDatasetsPanel::Deps deps;
                  deps.refreshingThrough(datasets);
                  deps.isConnected = [] { return true; };
                  return new OpenedDatasetsPanel(d, opened, &list, deps, parent);
              }, datasets.localDb(), testProgram().selection()),
              tiles(datasets, list, &opened, false) {
            opened.setShowLivePlotSource([] { return false; });
            strip.liveTimer().stop();
            strip.resize(900, 600);
            strip.show();
        }
        OpenedDatasetsPanel* panel() { return qobject_cast<OpenedDatasetsPanel*>(strip.currentPage()); }
        OpenedDatasetsNotifier opened;
        MultiTab strip;
        TileActions tiles;
    };

    // The dataset as the user saw it earlier: stored locally with the server's values of then.
    void storedEarlier() {
        auto view = DatasetDB::fromRemoteDataset(serverDataset());
        await(datasets().updateRemoteDsAndSyncToLocalDb(*view));
        ASSERT_TRUE(stored().has_value());
        ASSERT_TRUE(stored()->dataset.synchronized);
    }
    // The list's entry of the stored dataset, as the local page lists it.
    DatasetDBPtr listedEntry() {
        auto entry = DatasetDB::fromLocalDataset(*stored());
        entry->keptEdits = &data_.keptEdits;
        list_.addDatasets({entry});
        return list_.getDataset(QString::fromStdString(kDataset));
    }
    OpenedDatasetsPanel* openByTile(Tabs& tabs) {
        const auto entry = list_.getDataset(QString::fromStdString(kDataset));
        if (!entry) return nullptr;
        await(tabs.tiles.onClick(entry));
        return tabs.panel();
    }

    // The second HTTP client, signed in on its own.
    void otherClientRenamesAndDescribes() {
        otherWriter(*server, "alice")
            .send("PATCH", "/api/v2/dataset/?dataset_uuid=" + QString::fromStdString(kDataset),
                  {{"name", kOtherName}, {"description", kOtherDescription}});
    }
    void otherClientAddsAFile() {
        otherWriter(*server, "alice")
            .send("POST", "/api/v2/file/",
                  {{"name", "arriving"},
                   {"uuid", kArrivingFile},
                   {"filename", "arriving.txt"},
                   {"immutable", false},
                   {"file_generator", "other client"},
                   {"version_id", 1},
                   {"creator", "alice"},
                   {"collected", "2024-03-05T10:00:00Z"},
                   {"size", 9},
                   {"type", "TEXT"},
                   {"ds_uuid", kDataset}});
    }
    std::vector<fakes::LoggedRequest> patches() { return requestsTo("PATCH", "/api/v2/dataset/"); }

    // What the tab shows: its record and the header's text.
    static void expectShown(OpenedDatasetsPanel& panel, const std::string& name,
                            const std::optional<std::string>& description) {
        EXPECT_EQ(panel.dataset()->name, name);
        EXPECT_EQ(panel.dataset()->description, description);
        const auto* header = panel.findChild<QLabel*>("panelHeader");
        ASSERT_NE(header, nullptr);
        EXPECT_EQ(header->text().toStdString(), name);
    }
    // Lets the tab's timers run until it shows these fields, then until each timer has
    // passed `passes` more times, checking after every pass that they stay.
    void pollAndExpect(OpenedDatasetsPanel& panel, int passes, const std::string& name,
                       const std::optional<std::string>& description) {
        panel.localTimer().setInterval(20);
        panel.remoteTimer().setInterval(20);
        auto shown = [&] { return panel.dataset()->name == name && panel.dataset()->description == description; };
        EXPECT_TRUE(waitUntil(shown, 30000));
        const auto localBefore = panel.localPasses().begun();
        const auto remoteBefore = panel.dataset()->serverReads.begun();
        auto done = [&] {
            return panel.localPasses().begun() >= localBefore + passes && panel.localPasses().waiting() == 0 &&
                   panel.dataset()->serverReads.begun() >= remoteBefore + passes &&
                   panel.dataset()->serverReads.waiting() == 0;
        };
        ASSERT_TRUE(waitUntil([&] { return !shown() || done(); }, 30000));
        expectShown(panel, name, description);
    }

    DsListNotifier list_;
};

}  // namespace

// Another client renames the dataset, describes it and adds a file; the user opens its tab:
// the copy of the new file into the local row does not bring back the row's old name and
// description, neither at the opening nor at the polls after it.
TEST_F(FileArrival, AnotherClientsRenameAndFileShowInTheOpenedTabAtOnce) {
    ensureApp();
    storedEarlier();
    listedEntry();
    otherClientRenamesAndDescribes();
    otherClientAddsAFile();
    ASSERT_EQ(serverDataset().files().size(), 2u);

    Tabs tabs(datasets(), list_);
    OpenedDatasetsPanel* panel = openByTile(tabs);
    ASSERT_NE(panel, nullptr);
    // The arriving file is in the local row: its search text was rebuilt.
    ASSERT_EQ(stored()->files.size(), 2u);
    expectShown(*panel, kOtherName, kOtherDescription);
    // The tile shows the same record.
    EXPECT_EQ(list_.getDataset(QString::fromStdString(kDataset))->name, kOtherName);
    pollAndExpect(*panel, 3, kOtherName, kOtherDescription);
    EXPECT_EQ(list_.getDataset(QString::fromStdString(kDataset))->description, kOtherDescription);
}

// The editor opens with what the tab shows; a save sends only the field the user changed,
// and the server keeps the other client's name.
TEST_F(FileArrival, ASaveAfterAnArrivalSendsOnlyTheEditedField) {
    ensureApp();
    storedEarlier();
    listedEntry();
    otherClientRenamesAndDescribes();
    otherClientAddsAFile();
    Tabs tabs(datasets(), list_);
    OpenedDatasetsPanel* panel = openByTile(tabs);
    ASSERT_NE(panel, nullptr);
    pollAndExpect(*panel, 1, kOtherName, kOtherDescription);

    DatasetEditorModel editor(datasets(), panel->dataset(), false, std::nullopt);
    EXPECT_EQ(editor.name().toStdString(), kOtherName);
    EXPECT_EQ(editor.description().toStdString(), kOtherDescription);
    editor.setDescription(editor.description() + " (checked)");
    server->clearRequests();
    const auto outcome = await(editor._saveChanges());
    EXPECT_TRUE(outcome.serverWritten);
    const auto sent = patches();
    ASSERT_EQ(sent.size(), 1u);
    const auto body = sent[0].bodyJson();
    EXPECT_EQ(body.size(), 1u) << body.dump();
    EXPECT_EQ(body.value("description", std::string()), std::string(kOtherDescription) + " (checked)");
    const auto onServer = serverDataset();
    EXPECT_EQ(onServer.name(), kOtherName);
    EXPECT_EQ(onServer.description(), std::string(kOtherDescription) + " (checked)");
    EXPECT_EQ(stored()->dataset.name, kOtherName);
}

// The user's own drop after another client's edit: the uploaded file reaches the local row
// at the refreshes that end the drop; the tab keeps the other client's fields, and a save
// sends only the edit.
TEST_F(FileArrival, TheUsersOwnDropAfterAnotherClientsEditKeepsTheNewerFields) {
    ensureApp();
    storedEarlier();
    listedEntry();
    Tabs tabs(datasets(), list_);
    OpenedDatasetsPanel* panel = openByTile(tabs);
    ASSERT_NE(panel, nullptr);
    otherClientRenamesAndDescribes();

    const QString path = dir_.path() + "/dropped.txt";
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("dropped by the user\n");
    }
    QSignalSpy finished(panel, &OpenedDatasetsPanel::uploadsFinished);
    ASSERT_TRUE(panel->dropFiles({path}));
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }, 30000));
    ASSERT_EQ(stored()->files.size(), 2u);
    expectShown(*panel, kOtherName, kOtherDescription);
    pollAndExpect(*panel, 2, kOtherName, kOtherDescription);

    DatasetEditorModel editor(datasets(), panel->dataset(), false, std::nullopt);
    EXPECT_EQ(editor.description().toStdString(), kOtherDescription);
    editor.setDescription(editor.description() + " (checked)");
    server->clearRequests();
    await(editor._saveChanges());
    const auto sent = patches();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].bodyJson().size(), 1u) << sent[0].bodyText();
    EXPECT_EQ(serverDataset().name(), kOtherName);
    EXPECT_EQ(serverDataset().description(), std::string(kOtherDescription) + " (checked)");
}

// A description edited while the server cannot be reached is the row's own edit: it stays
// shown through another client's rename and a file's arrival, and is sent by the next save
// that reaches the server, beside the other client's name.
TEST_F(FileArrival, ARowEditedHereOfflineWinsUntilItIsSent) {
    ensureApp();
    storedEarlier();
    listedEntry();
    Tabs tabs(datasets(), list_);
    OpenedDatasetsPanel* panel = openByTile(tabs);
    ASSERT_NE(panel, nullptr);

    server->addFault({{"method", "PATCH"}, {"path", "/api/v2/dataset/"}, {"action", "drop"}});
    {
        DatasetEditorModel editor(datasets(), panel->dataset(), false, std::nullopt);
        editor.setDescription("Written offline");
        const auto outcome = await(editor._saveChanges());
        EXPECT_FALSE(outcome.serverWritten);
        EXPECT_TRUE(outcome.localWritten);
    }
    server->clearFaults();
    ASSERT_FALSE(stored()->dataset.synchronized);
    otherClientRenamesAndDescribes();
    otherClientAddsAFile();
    // The other client's name, the row's own description, also once the file is stored.
    pollAndExpect(*panel, 3, kOtherName, std::string("Written offline"));
    ASSERT_EQ(stored()->files.size(), 2u);
    EXPECT_EQ(serverDataset().description(), std::string(kOtherDescription));

    // Sent: the server takes the description and keeps the name; the row is synchronised.
    DatasetEditorModel editor(datasets(), panel->dataset(), false, std::nullopt);
    EXPECT_EQ(editor.description().toStdString(), "Written offline");
    server->clearRequests();
    const auto outcome = await(editor._saveChanges());
    EXPECT_TRUE(outcome.serverWritten);
    const auto sent = patches();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].bodyJson().size(), 1u) << sent[0].bodyText();
    EXPECT_EQ(serverDataset().description(), std::string("Written offline"));
    EXPECT_EQ(serverDataset().name(), kOtherName);
    EXPECT_TRUE(stored()->dataset.synchronized);
    pollAndExpect(*panel, 2, kOtherName, std::string("Written offline"));
}

// A ranking write of this program that ended before its answer (the program was ended) leaves
// its mark; another client then ranks the dataset anew and adds a file. Opening the tab
// stores the file, which moves the row's time past the server's record: the mark, older than
// that record, does not bring back the ranking of the interrupted write.
TEST_F(FileArrival, AMarkLeftByAnInterruptedRankingWriteStaysDoneAfterAnArrival) {
    ensureApp();
    storedEarlier();
    const std::int64_t before = stored()->dataset.ranking;
    data_.keptEdits.keep(kDataset, {KeptEdits::kRanking});
    fenlow::DatasetsCompanion values;
    values.ranking = before + 2;
    values.modified = std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
    db().datasetDao().updateDataset(kDataset, values).get();
    ASSERT_TRUE(stored()->dataset.synchronized);
    listedEntry();
    spin(5);
    otherWriter(*server, "alice")
        .send("PATCH", "/api/v2/dataset/?dataset_uuid=" + QString::fromStdString(kDataset),
              {{"ranking", before + 5}});
    otherClientAddsAFile();
    ASSERT_LT(stored()->dataset.modified, toInstant(serverDataset().modified()));

    Tabs tabs(datasets(), list_);
    OpenedDatasetsPanel* panel = openByTile(tabs);
    ASSERT_NE(panel, nullptr);
    ASSERT_EQ(stored()->files.size(), 2u);
    // The arrival made the row newer than the record.
    ASSERT_GT(stored()->dataset.modified, toInstant(serverDataset().modified()));
    EXPECT_EQ(panel->dataset()->ranking, before + 5);
    pollAndExpect(*panel, 2, serverDataset().name(), serverDataset().description());
    EXPECT_EQ(panel->dataset()->ranking, before + 5);
    EXPECT_EQ(list_.getDataset(QString::fromStdString(kDataset))->ranking, before + 5);
}
