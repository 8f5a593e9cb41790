// Rename, favourite and the editor's saves against the loopback server and a real local
// database: what is sent, in which order, and what the local row holds afterwards.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QWindow>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <functional>

#include "timer_waits.h"
#include "dataset_views_support.h"
#include "models/opened_datasets.h"
#include "models/query_selection.h"
#include "own_program.h"
#include "screens/browser/dataset_editor.h"
#include "screens/browser/dataset_header.h"
#include "screens/browser/dataset_header_model.h"
#include "screens/browser/dataset_updater.h"
#include "screens/browser/schema_compliance.h"
#include "session/session_hooks.h"
#include "screens/opened_dataset/opened_datasets_panel.h"
#include "screens/tabs/multi_tab.h"
#include "startup/composition_root.h"
#include "startup/program_objects.h"
#include "startup/shell_objects.h"
#include "startup/session_wiring.h"
#include "ui_common/snack_bar.h"
#include "test_program.h"

using namespace vardelo;
using namespace vardelo::testing;
namespace kc = kaplet_client;

namespace {

const std::string kNewDataset = "5e7c1a00-0000-4000-8000-000000000555";

class EditorServerTest : public DatasetViewsTest {
protected:
    void SetUp() override {
        DatasetViewsTest::SetUp();
        ensureApp();
        await(client_->getUserMe());
        const ordered_json scope = {{"name", "Physics Lab"}, {"uid", kScope}, {"created", "2023-01-01T00:00:00Z"},
                                    {"modified", "2023-01-01T00:00:00Z"}};
        testProgram().selection().updateScope(QString::fromStdString(kScope),
                                                       kc::standardSerializers().decodeAs<kc::ScopeReadV3>(scope));
    }
    void TearDown() override {
        ui::SnackBarManager::instance().dismissAll();
        testProgram().selection().updateScope(std::nullopt);
        testProgram().selection().scopeRecordNotifier().setValue(std::nullopt);
        DatasetViewsTest::TearDown();
    }
    // With this program's marks, as the gateway hands the record's view out.
    DatasetDBPtr serverView() {
        auto view = DatasetDB::fromRemoteDataset(serverDataset());
        view->keptEdits = &data_.keptEdits;
        return view;
    }
    // A new start of the program: a fresh database object on the same file.
    void restartLocalDb() {
        const QString path = db().dbPath();
        useSessionDatasetServices(
        SessionDatasetParts{testProgram().services().gateway, testProgram().services().localDb, nullptr, {}});
        localDb_->close();
        localDb_ = std::make_unique<LocalDbManager>(path);
        readSelectionOf(*localDb_);
        useSessionDatasetServices(SessionDatasetParts{*gateway_, *localDb_, &log_.logger(),
                                                      [this](const QString& line) { console_.append(line); }});
    }
    // The dataset stored locally as well, both records merged as the list holds them.
    DatasetDBPtr syncedView() {
        auto view = serverView();
        await(datasets().updateRemoteDsAndSyncToLocalDb(*view));
        return DatasetDB::mergeDatasets({DatasetDB::fromLocalDataset(*stored()), serverView()});
    }
    std::vector<fakes::LoggedRequest> datasetRequests() {
        std::vector<fakes::LoggedRequest> out;
        for (const auto& r : server->requests())
            if (r.decodedPath == "/api/v2/dataset/") out.push_back(r);
        return out;
    }
    QStringList requestLine() {
        QStringList methods;
        for (const auto& r : datasetRequests()) methods << QString::fromStdString(r.method);
        return methods;
    }
    // Hooks that record what the panel would do and what the stores hold at that moment.
    dataset_header::PanelHooks recordingHooks(QStringList& trace) {
        dataset_header::PanelHooks h;
        h.refreshRemote = [this, &trace] {
            trace << QStringLiteral("remote refresh: %1 requests, local name %2")
                         .arg(datasetRequests().size())
                         .arg(QString::fromStdString(stored()->dataset.name));
            return rest::Future<rest::Unit>::ready({});
        };
        h.refreshLocal = [this, &trace] {
            trace << QStringLiteral("local refresh: local name %1").arg(QString::fromStdString(stored()->dataset.name));
            return rest::Future<rest::Unit>::ready({});
        };
        h.mounted = [] { return true; };
        h.replaceInList = [&trace](const DatasetDBPtr& d) { trace << QStringLiteral("list: ranking %1").arg(d->ranking); };
        h.rebuild = [&trace] { trace << QStringLiteral("rebuild"); };
        return h;
    }
    // An editor dialog whose save reports through `saved`.
    std::unique_ptr<DatasetEditorDialog> editor(const DatasetDBPtr& d, bool create, int& saved,
                                                QWidget* parent = nullptr) {
        auto dialog = std::make_unique<DatasetEditorDialog>(services(), d, [&saved] { ++saved; }, nullptr, create, parent);
        dialog->show();
        return dialog;
    }
    void fill(DatasetEditorDialog& dialog, const QString& name, const QString& description) {
        auto& m = dialog.editor()->model();
        QLineEdit* field = dialog.editor()->nameField();
        field->selectAll();
        QTest::keyClicks(field, name);
        dialog.editor()->descriptionField()->setPlainText(description);
        while (!m.tags().isEmpty()) m._removeKeyword(0);
        m._addKeyword();
        m.setTag(0, "t1");
        m._addKeyword();
        // Rows the scope's schema requires stay (and, left empty, are not sent).
        for (int i = static_cast<int>(m.attributes().size()) - 1; i >= 0; --i) m._removeAttribute(i);
        m._addAttribute();
        const int last = static_cast<int>(m.attributes().size()) - 1;
        m.setAttributeKey(last, "sample");
        m.setAttributeValue(last, "S9");
        dialog.editor()->redraw();
    }
    void save(DatasetEditorDialog& dialog, int& saved) {
        dialog.findChild<QPushButton*>("saveButton")->click();
        ASSERT_TRUE(waitUntil([&] { return saved == 1; }));
    }
    // A second client of the server (another program, another person) with a connection
    // of its own: a PATCH of the test dataset with this body.
    void otherWriterPatches(const ordered_json& body) {
        static const char* script =
            "import sys, urllib.request\n"
            "url, token, body = sys.argv[1:4]\n"
            "req = urllib.request.Request(url, data=body.encode(), method='PATCH', headers={\n"
            "    'Authorization': 'Bearer ' + token, 'Content-Type': 'application/json'})\n"
            "urllib.request.urlopen(req, timeout=30).read()\n";
        const std::string token = server->issueToken("alice", 3600)["access_token"].get<std::string>();
        QProcess python;
        python.start("/usr/bin/python3",
                     {"-c", script, server->baseUrl() + "/api/v2/dataset/?dataset_uuid=" + QString::fromStdString(kDataset),
                      QString::fromStdString(token), QString::fromStdString(body.dump())});
        ASSERT_TRUE(python.waitForFinished(60000));
        ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    }
    static std::string attr(const DatasetDB& d, const char* key) {
        const std::string* v = d.attributes.find(key);
        return v ? *v : std::string("<none>");
    }
};

// ---- rename and favourite ----

TEST_F(EditorServerTest, RenameUpdatesTheServerRefreshesThenWritesTheLocalRow) {
    auto view = syncedView();
    const auto before = stored()->dataset;
    server->clearRequests();
    QStringList trace;
    await(dataset_header::renameDataset(datasets(), view, "Renamed", recordingHooks(trace)));
    const auto sent = datasetRequests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "PATCH");
    EXPECT_EQ(sent[0].queryValue("dataset_uuid"), kDataset);
    EXPECT_EQ(sent[0].bodyJson(), ordered_json({{"name", "Renamed"}}));
    EXPECT_EQ(trace, QStringList({"remote refresh: 1 requests, local name " + QString::fromStdString(before.name),
                                  "local refresh: local name Renamed"}));
    EXPECT_EQ(serverDataset().name(), "Renamed");
    EXPECT_GT(stored()->dataset.modified, before.modified);
    // An unchanged name is sent again.
    server->clearRequests();
    await(dataset_header::renameDataset(datasets(), view, "Renamed", recordingHooks(trace)));
    EXPECT_EQ(datasetRequests().size(), 1u);
}

TEST_F(EditorServerTest, ARenameTheServerRefusesChangesNothingLocally) {
    auto view = syncedView();
    const auto before = stored()->dataset;
    server->addFault({{"method", "PATCH"}, {"path", "/api/v2/dataset/"}, {"action", "status"}, {"status", 500}, {"times", 1}});
    QStringList trace;
    auto done = dataset_header::renameDataset(datasets(), view, "Refused", recordingHooks(trace));
    ASSERT_TRUE(done.wait(10000));
    EXPECT_TRUE(done.hasError());
    EXPECT_TRUE(trace.isEmpty());
    EXPECT_EQ(stored()->dataset.name, before.name);
    EXPECT_EQ(stored()->dataset.modified, before.modified);
}

TEST_F(EditorServerTest, FavouriteWritesTheLocalRowFirstThenTheServerThenTheList) {
    auto view = syncedView();
    // The seeded dataset is a favourite: the toggle makes it normal, then a favourite again.
    ASSERT_EQ(view->ranking, 1);
    server->clearRequests();
    QStringList trace;
    await(dataset_header::toggleFavourite(datasets(), view, recordingHooks(trace)));
    EXPECT_EQ(requestLine(), QStringList({"PATCH", "GET"}));
    EXPECT_EQ(datasetRequests()[0].bodyJson(), ordered_json({{"ranking", 0}}));
    EXPECT_EQ(stored()->dataset.ranking, 0);
    EXPECT_EQ(serverDataset().ranking(), 0);
    EXPECT_EQ(view->ranking, 0);
    EXPECT_EQ(trace, QStringList({"list: ranking 0", "rebuild"}));
    trace.clear();
    await(dataset_header::toggleFavourite(datasets(), view, recordingHooks(trace)));
    EXPECT_EQ(serverDataset().ranking(), 1);
    EXPECT_EQ(stored()->dataset.ranking, 1);
}

TEST_F(EditorServerTest, AHiddenDatasetBecomesNormal) {
    auto view = syncedView();
    QStringList trace;
    auto h = recordingHooks(trace);
    await(dataset_header::toggleFavourite(datasets(), view, h));  // 1 -> 0
    view->ranking = -1;
    await(dataset_header::toggleFavourite(datasets(), view, h));
    EXPECT_EQ(serverDataset().ranking(), 0);
    EXPECT_EQ(stored()->dataset.ranking, 0);
}

TEST_F(EditorServerTest, AFavouriteTheServerRefusesStaysLocalMarkedNotSynchronisedAcrossARestart) {
    auto view = syncedView();
    server->addFault({{"method", "PATCH"}, {"path", "/api/v2/dataset/"}, {"action", "status"}, {"status", 500}, {"times", 1}});
    QStringList trace;
    auto done = dataset_header::toggleFavourite(datasets(), view, recordingHooks(trace));
    ASSERT_TRUE(done.wait(10000));
    ASSERT_TRUE(done.hasError());
    EXPECT_EQ(datasetWriteNotice(done.error()), "Saved locally; the server refused the change: injected fault");
    // The local row keeps the new ranking, no longer taken for sent, and the panel shows it.
    EXPECT_EQ(stored()->dataset.ranking, 0);
    EXPECT_FALSE(stored()->dataset.synchronized);
    EXPECT_EQ(serverDataset().ranking(), 1);
    EXPECT_EQ(trace, QStringList({"list: ranking 0", "rebuild"}));
    restartLocalDb();
    const auto merged = DatasetDB::mergeDatasets({DatasetDB::fromLocalDataset(*stored()), serverView()});
    EXPECT_EQ(merged->ranking, 0);
    EXPECT_EQ(merged->getFilesSyncStatus(), SyncStatus::uploadPending);
}

TEST_F(EditorServerTest, TheHeaderSaysWhenTheServerRefusedTheFavourite) {
    auto view = syncedView();
    server->addFault({{"method", "PATCH"}, {"path", "/api/v2/dataset/"}, {"action", "status"}, {"status", 500}, {"times", 1}});
    QWidget window;
    window.resize(500, 300);
    window.show();
    QStringList trace;
    auto done = dataset_header::toggleFavourite(datasets(), view, recordingHooks(trace));
    ASSERT_TRUE(done.wait(10000));
    // What the header does with the outcome of its write.
    ASSERT_TRUE(done.hasError());
    ui::showSnackBar(&window, datasetWriteNotice(done.error()));
    EXPECT_EQ(ui::SnackBarManager::instance().visibleTexts(),
              QStringList({"Saved locally; the server refused the change: injected fault"}));
}

// ---- the editor's saves ----

TEST_F(EditorServerTest, SavingAnEditedDatasetSendsTheFourPartsAndWritesTheLocalRow) {
    auto view = syncedView();
    server->clearRequests();
    int saved = 0;
    auto dialog = editor(view, false, saved);
    fill(*dialog, "Edited", "A description");
    save(*dialog, saved);
    // The attributes changed: the server's map of now is read first, the changes go over it;
    // the record is read back for the local row.
    EXPECT_EQ(requestLine(), QStringList({"GET", "PATCH", "GET"}));
    const auto sent = requestsTo("PATCH", "/api/v2/dataset/");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].bodyJson(), ordered_json({{"name", "Edited"},
                                                {"description", "A description"},
                                                {"keywords", {"t1"}},
                                                {"attributes", {{"sample", "S9"}}}}));
    EXPECT_FALSE(dialog->isVisible());
    ASSERT_TRUE(waitUntil([&] { return stored()->datasetAttrs == fenlow::AttrMap{{"sample", "S9"}}; }));
    const auto row = stored();
    EXPECT_EQ(row->dataset.name, "Edited");
    EXPECT_EQ(row->dataset.description, std::optional<std::string>("A description"));
    EXPECT_EQ(row->dataset.keywords, std::vector<std::string>({"t1"}));
    EXPECT_TRUE(console_.contains("saving keywords: [t1]"));
    EXPECT_TRUE(console_.contains("saving attributes: {sample: S9}"));
}

TEST_F(EditorServerTest, ADatasetWithoutALocalRecordIsChangedOnTheServerOnly) {
    auto view = serverView();
    int saved = 0;
    auto dialog = editor(view, false, saved);
    fill(*dialog, "Server only", "d");
    save(*dialog, saved);
    EXPECT_EQ(serverDataset().name(), "Server only");
    // The save reported after its last write: a local row would be there now.
    EXPECT_FALSE(stored().has_value());
}

TEST_F(EditorServerTest, ASaveTheServerRefusesKeepsEveryFieldLocallyMarkedNotSynchronisedAndSaysSo) {
    auto view = syncedView();
    server->addFault({{"method", "PATCH"}, {"path", "/api/v2/dataset/"}, {"action", "status"}, {"status", 500}, {"times", 1}});
    QWidget window;
    window.resize(600, 400);
    window.show();
    int saved = 0;
    auto dialog = editor(view, false, saved, &window);
    fill(*dialog, "Local name", "d");
    save(*dialog, saved);
    EXPECT_FALSE(dialog->isVisible());
    const auto row = stored();
    EXPECT_EQ(row->dataset.name, "Local name");
    EXPECT_EQ(row->dataset.description, std::optional<std::string>("d"));
    EXPECT_EQ(row->dataset.keywords, std::vector<std::string>({"t1"}));
    EXPECT_EQ(row->datasetAttrs, (fenlow::AttrMap{{"sample", "S9"}}));
    EXPECT_FALSE(row->dataset.synchronized);
    EXPECT_TRUE(log_.contains("Error saving changes: "));
    EXPECT_EQ(serverDataset().name(), view->name);
    EXPECT_EQ(ui::SnackBarManager::instance().visibleTexts(),
              QStringList({"Saved locally; the server refused the change: injected fault"}));
    // The list's merge keeps the local edit over the older server record.
    const auto merged = DatasetDB::mergeDatasets({DatasetDB::fromLocalDataset(*stored()), serverView()});
    EXPECT_EQ(merged->name, "Local name");
    EXPECT_EQ(merged->getFilesSyncStatus(), SyncStatus::uploadPending);
}

TEST_F(EditorServerTest, AServerOnlyDatasetWhoseSaveTheServerRefusesIsKeptLocally) {
    auto view = serverView();
    ASSERT_FALSE(stored().has_value());
    server->addFault({{"method", "PATCH"}, {"path", "/api/v2/dataset/"}, {"action", "status"}, {"status", 503}, {"times", 1}});
    int saved = 0;
    auto dialog = editor(view, false, saved);
    fill(*dialog, "Kept here", "d");
    save(*dialog, saved);
    EXPECT_EQ(serverDataset().name(), view->name);
    const auto row = stored();
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->dataset.name, "Kept here");
    EXPECT_EQ(row->datasetAttrs, (fenlow::AttrMap{{"sample", "S9"}}));
    EXPECT_FALSE(row->dataset.synchronized);
}

// The editor reached as the user reaches it: the header's edit button of the open tab.
DatasetEditorDialog* openEditorFromHeader(QWidget* page) {
    auto* edit = page->findChild<QToolButton*>("editButton");
    if (!edit) return nullptr;
    QTest::mouseClick(edit, Qt::LeftButton);
    DatasetEditorDialog* dialog = nullptr;
    (void)QTest::qWaitFor([&] {
        // Shown inside the page's window.
        for (QWidget* w : QApplication::allWidgets())
            if (auto* d = qobject_cast<DatasetEditorDialog*>(w); d && d->isVisible()) dialog = d;
        return dialog != nullptr;
    }, 10000);
    return dialog;
}

QLineEdit* valueFieldOf(DatasetEditorDialog& dialog, const QString& key) {
    for (QWidget* row : dialog.findChildren<QWidget*>("attributeRow")) {
        auto* k = row->findChild<QLineEdit*>("keyField");
        if (k && k->text() == key) return row->findChild<QLineEdit*>("valueField");
    }
    return nullptr;
}

TEST_F(EditorServerTest, AnEditTheServerRefusedStaysShownAndIsWhatTheNextSaveSends) {
    const OpenedDatasetsPanel::HeaderFactory header = CompositionRoot(services()).datasetPanel().header;
    auto view = syncedView();
    ASSERT_NE(view->attributes.find("sample"), nullptr);
    const std::string before = *view->attributes.find("sample");
    ASSERT_NE(before, "E2");
    OpenedDatasetsNotifier opened;
    opened.setShowLivePlotSource([] { return false; });
    MultiTab strip(opened, nullptr, [&](const PanelDescription& d, QWidget* parent) -> QWidget* {
        OpenedDatasetsPanel::Deps deps;
        deps.refreshingThrough(datasets());
        deps.isConnected = [] { return true; };
        deps.header = header;
        return new OpenedDatasetsPanel(d, opened, nullptr, deps, parent);
    }, db(), testProgram().selection());
    strip.liveTimer().stop();
    strip.resize(1200, 700);
    strip.show();
    opened.addNewDataset(opened.makeOpenedDataset(view));
    auto panel = [&] { return qobject_cast<OpenedDatasetsPanel*>(strip.currentPage()); };
    ASSERT_TRUE(waitUntil([&] { return panel() && panel()->findChild<QToolButton*>("editButton"); }));
    auto summary = [&] {
        auto* label = panel() ? panel()->findChild<QLabel*>("attributeSummary") : nullptr;
        return label ? label->text() : QString();
    };
    EXPECT_TRUE(summary().contains(QString::fromStdString("sample: " + before))) << summary().toStdString();

    // The server refuses every save; the user changes the sample to E2.
    server->addFault({{"method", "PATCH"}, {"path", "/api/v2/dataset/"}, {"action", "status"}, {"status", 500}});
    // Guarded: the editor deletes itself once closed.
    QPointer<DatasetEditorDialog> dialog = openEditorFromHeader(panel());
    ASSERT_NE(dialog.data(), nullptr);
    QLineEdit* value = valueFieldOf(*dialog, "sample");
    ASSERT_NE(value, nullptr);
    value->selectAll();
    QTest::keyClicks(value, "E2");
    QTest::mouseClick(dialog->findChild<QPushButton*>("saveButton"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return stored()->datasetAttrs.find("sample") && *stored()->datasetAttrs.find("sample") == "E2"; }));
    EXPECT_FALSE(stored()->dataset.synchronized);
    EXPECT_EQ(serverDataset().attributes()->get("sample"), std::optional<std::string>(before));
    // The header shows the edit, also after the panel's polls re-read both sides.
    EXPECT_TRUE(waitUntil([&] { return summary().contains("sample: E2"); })) << summary().toStdString();
    bool remoteRead = false, localRead = false;
    panel()->refreshDatasetRemote([&] { remoteRead = true; });
    panel()->refreshDatasetLocal([&] { localRead = true; });
    ASSERT_TRUE(waitUntil([&] { return remoteRead && localRead; }));
    // Past the header's rebuild the reads queued.
    ASSERT_TRUE(waitPastZeroTimers(2));
    EXPECT_TRUE(summary().contains("sample: E2")) << summary().toStdString();
    // So does a tile's merge of both records after a restart: a fresh database object on the
    // same file (the open tab keeps the one it was handed).
    std::optional<fenlow::DatasetScopeFileAttr> reread;
    {
        LocalDbManager fresh(db().dbPath());
        readSelectionOf(fresh);
        reread = await(fresh.getDatasetsLocalFromUuid(kDataset));
        fresh.close();
    }
    ASSERT_TRUE(reread.has_value());
    const auto listed = DatasetDB::mergeDatasets({DatasetDB::fromLocalDataset(*reread), serverView()});
    EXPECT_EQ(*listed->attributes.find("sample"), "E2");

    // The reopened editor starts from the edit.
    ASSERT_TRUE(waitUntil([&] { return !dialog || !dialog->isVisible(); }));
    dialog = openEditorFromHeader(panel());
    ASSERT_NE(dialog.data(), nullptr);
    value = valueFieldOf(*dialog, "sample");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->text(), "E2");

    // The server is back: saving unchanged sends the edit, and the row is synchronised again.
    server->clearFaults();
    server->clearRequests();
    QTest::mouseClick(dialog->findChild<QPushButton*>("saveButton"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !requestsTo("PATCH", "/api/v2/dataset/").empty(); }));
    EXPECT_EQ(requestsTo("PATCH", "/api/v2/dataset/")[0].bodyJson()["attributes"]["sample"], "E2");
    EXPECT_EQ(serverDataset().attributes()->get("sample"), std::optional<std::string>("E2"));
    ASSERT_TRUE(waitUntil([&] { return stored()->dataset.synchronized; }));
    EXPECT_EQ(*stored()->datasetAttrs.find("sample"), "E2");
    EXPECT_TRUE(waitUntil([&] { return summary().contains("sample: E2"); }));
}

// What the user is told after a save the server did not take: its refusal with its message
// when it answered, "could not be reached" only when no answer came.
TEST_F(EditorServerTest, ASaveTheServerAnsweredIsSaidRefusedWithItsMessage) {
    struct Case {
        ordered_json fault;
        QString notice;
    };
    const ordered_json invalid = {{"detail", {{{"loc", {"body", "attributes"}}, {"msg", "value is not a valid dict"}}}}};
    const std::vector<Case> cases = {
        {{{"action", "status"}, {"status", 404}, {"body", {{"detail", "Dataset not found"}}}},
         "Saved locally; the server refused the change: Dataset not found"},
        {{{"action", "status"}, {"status", 422}, {"body", invalid}},
         "Saved locally; the server refused the change: attributes: value is not a valid dict"},
        {{{"action", "status"}, {"status", 500}}, "Saved locally; the server refused the change: injected fault"},
        {{{"action", "drop"}}, "Saved locally; the server could not be reached"},
    };
    QWidget window;
    window.resize(600, 400);
    window.show();
    auto view = syncedView();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault.dump());
        ui::SnackBarManager::instance().dismissAll();
        ordered_json fault = c.fault;
        fault["method"] = "PATCH";
        fault["path"] = "/api/v2/dataset/";
        // A dropped connection is tried again by the client: it stays dropped here.
        if (fault["action"] == "status") fault["times"] = 1;
        server->addFault(fault);
        int saved = 0;
        auto dialog = editor(view, false, saved, &window);
        // A change: a save without one sends nothing.
        QTest::keyClicks(dialog->editor()->nameField(), " (edited)");
        QTest::mouseClick(dialog->findChild<QPushButton*>("saveButton"), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return saved == 1; }));
        EXPECT_TRUE(waitUntil([&] { return !ui::SnackBarManager::instance().visibleTexts().isEmpty(); }));
        EXPECT_EQ(ui::SnackBarManager::instance().visibleTexts(), QStringList({c.notice}));
        server->clearFaults();
    }
    // A ranking of a dataset kept nowhere else, answered 503.
    server->addFault({{"method", "PATCH"}, {"path", "/api/v2/dataset/"}, {"action", "status"}, {"status", 503},
                      {"body", {{"detail", "Maintenance until noon"}}}, {"times", 1}});
    auto result = DatasetUpdater::updateSingleDataset(datasets(), serverView(), -1);
    ASSERT_TRUE(result.wait(10000));
    ASSERT_TRUE(result.hasError());
    EXPECT_EQ(datasetWriteNotice(result.error()), "Not saved, the server refused the change: Maintenance until noon");
}

// The record the browser page hands to the editor for a new dataset.
DatasetDBPtr newRecord() {
    auto d = std::make_shared<DatasetDB>();
    d->uuid = kNewDataset;
    d->scopeUuid = kScope;
    d->scopeName = "Physics Lab";
    d->collected = at("2024-04-01T08:00:00Z");
    d->created = d->collected;
    d->modified = d->collected;
    d->name = "New Dataset";
    d->creator = "alice";
    d->description = std::string();
    return d;
}

TEST_F(EditorServerTest, CreatingADatasetMakesItOnTheServerThenLocallyThenUpdatesBoth) {
    server->clearRequests();
    int saved = 0;
    auto dialog = editor(newRecord(), true, saved);
    EXPECT_EQ(dialog->windowTitle(), "Create dataset");
    fill(*dialog, "Fresh", "made here");
    save(*dialog, saved);
    EXPECT_EQ(requestLine(), QStringList({"POST", "PATCH"}));
    EXPECT_EQ(datasetRequests()[0].bodyJson()["uuid"], kNewDataset);
    EXPECT_EQ(datasetRequests()[0].bodyJson()["name"], "New Dataset");
    const auto remote = serverDataset(kNewDataset);
    EXPECT_EQ(remote.name(), "Fresh");
    EXPECT_EQ(remote.attributes()->size(), 1u);
    ASSERT_TRUE(waitUntil([&] {
        auto row = stored(kNewDataset);
        return row && row->dataset.name == "Fresh" && !row->datasetAttrs.empty();
    }));
    const auto row = stored(kNewDataset);
    EXPECT_TRUE(row->dataset.synchronized);
    EXPECT_EQ(row->scope.uuid, kScope);
    EXPECT_EQ(row->datasetAttrs, (fenlow::AttrMap{{"sample", "S9"}}));
    EXPECT_FALSE(dialog->isVisible());
}

TEST_F(EditorServerTest, CreatingWhileTheServerIsDownKeepsEverythingLocallyAndSaysSo) {
    server->addFault({{"method", "POST"}, {"path", "/api/v2/dataset/"}, {"action", "drop"}});
    server->addFault({{"method", "PATCH"}, {"path", "/api/v2/dataset/"}, {"action", "drop"}});
    QWidget window;
    window.resize(600, 400);
    window.show();
    int saved = 0;
    auto dialog = editor(newRecord(), true, saved, &window);
    fill(*dialog, "Offline", "written offline");
    save(*dialog, saved);
    EXPECT_FALSE(dialog->isVisible());
    const auto row = stored(kNewDataset);
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->dataset.name, "Offline");
    EXPECT_FALSE(row->dataset.synchronized);
    EXPECT_EQ(row->dataset.description, std::optional<std::string>("written offline"));
    EXPECT_EQ(row->dataset.keywords, std::vector<std::string>({"t1"}));
    EXPECT_EQ(row->datasetAttrs, (fenlow::AttrMap{{"sample", "S9"}}));
    EXPECT_TRUE(log_.contains("Error creating dataset: "));
    EXPECT_EQ(ui::SnackBarManager::instance().visibleTexts(),
              QStringList({"Saved locally; the server could not be reached"}));
    server->clearFaults();
}

TEST_F(EditorServerTest, ADatasetCreatedWhileTheServerWasDownReachesItAtTheNextEdit) {
    server->addFault({{"method", "POST"}, {"path", "/api/v2/dataset/"}, {"action", "drop"}});
    int saved = 0;
    {
        auto dialog = editor(newRecord(), true, saved);
        fill(*dialog, "Offline", "written offline");
        save(*dialog, saved);
    }
    ASSERT_FALSE(stored(kNewDataset)->dataset.synchronized);
    EXPECT_THROW(serverDataset(kNewDataset), std::exception);

    // The server is back; the dataset is edited from its local record and gains an attribute.
    server->clearFaults();
    server->clearRequests();
    auto local = DatasetDB::fromLocalDataset(*stored(kNewDataset));
    ASSERT_FALSE(local->hasRemote);
    saved = 0;
    auto dialog = editor(local, false, saved);
    auto& m = dialog->editor()->model();
    m._addAttribute();
    const int last = static_cast<int>(m.attributes().size()) - 1;
    m.setAttributeKey(last, "operator");
    m.setAttributeValue(last, "bo");
    dialog->editor()->redraw();
    save(*dialog, saved);
    EXPECT_EQ(requestLine(), QStringList({"POST", "PATCH"}));
    const auto remote = serverDataset(kNewDataset);
    EXPECT_EQ(remote.name(), "Offline");
    EXPECT_EQ(remote.scope().uuid(), kScope);
    ASSERT_TRUE(remote.attributes().has_value());
    EXPECT_EQ(remote.attributes()->size(), 2u);
    const auto row = stored(kNewDataset);
    EXPECT_TRUE(row->dataset.synchronized);
    EXPECT_EQ(row->datasetAttrs, (fenlow::AttrMap{{"sample", "S9"}, {"operator", "bo"}}));
    EXPECT_TRUE(ui::SnackBarManager::instance().visibleTexts().isEmpty());
}

// A server that holds the save, then answers it or refuses it: the editor says it is saving
// and takes no second press until the save ends; then it closes and says what a failure left.
TEST_F(EditorServerTest, ASaveTheServerHoldsSaysItIsSavingUntilItEnds) {
    auto view = serverView();
    for (const bool answered : {true, false}) {
        SCOPED_TRACE(answered ? "answered" : "refused");
        server->clearFaults();
        ui::SnackBarManager::instance().dismissAll();
        if (answered)
            server->addFault({{"method", "PATCH"}, {"path", "/api/v2/dataset/"}, {"action", "hold"}, {"seconds", 120}});
        else
            server->addFault({{"method", "PATCH"}, {"path", "/api/v2/dataset/"}, {"action", "status"}, {"status", 503},
                              {"seconds", 5}, {"body", {{"detail", "maintenance"}}}});
        const auto patches = [this] {
            std::size_t n = 0;
            for (const auto& r : datasetRequests()) n += r.method == "PATCH";
            return n;
        };
        const std::size_t before = patches();
        QWidget window;
        window.resize(600, 400);
        window.show();
        int saved = 0;
        auto dialog = editor(view, false, saved, &window);
        QLineEdit* name = dialog->editor()->nameField();
        name->setFocus();
        QTest::keyClicks(name, answered ? " held" : " refused");
        QPushButton* save = dialog->editor()->saveButton();
        EXPECT_EQ(save->text(), "Save");
        QTest::mouseClick(save, Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return patches() > before; }));
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(save->text(), DatasetEditorWidget::kSavingText);
        EXPECT_FALSE(save->isEnabled());
        QTest::mouseClick(save, Qt::LeftButton);  // no second save
        EXPECT_EQ(saved, 0);
        if (answered) server->clearFaults();
        ASSERT_TRUE(waitUntil([&] { return saved == 1; }, 60000));
        EXPECT_FALSE(dialog->isVisible());
        const QStringList said = ui::SnackBarManager::instance().visibleTexts();
        if (answered) {
            EXPECT_TRUE(said.isEmpty()) << said.join(" | ").toStdString();
        } else {
            ASSERT_EQ(said.size(), 1);
            EXPECT_TRUE(said[0].startsWith("Saved locally; the server")) << said[0].toStdString();
        }
    }
}

TEST_F(EditorServerTest, CtrlEnterSavesOnceFromAnyField) {
    auto view = serverView();
    server->clearRequests();
    int saved = 0;
    auto dialog = editor(view, false, saved);
    dialog->findChild<QPushButton*>("addTag")->click();
    const auto tags = dialog->findChildren<QLineEdit*>("tagField");
    ASSERT_EQ(tags.size(), static_cast<int>(view->keywords.size()) + 1);
    QLineEdit* tag = tags.last();
    tag->setFocus();
    QTest::keyClicks(tag, "quick");
    // A save says what it saves the moment it begins.
    auto savesBegun = [&] { return console_.filter(QStringLiteral("saving keywords: ")).size(); };
    // Enter alone in a tag field does not save: not while the key is handled, nor from what
    // its handling queued.
    QTest::keyClick(tag, Qt::Key_Return);
    ASSERT_TRUE(waitPastZeroTimers(2));
    EXPECT_EQ(savesBegun(), 0);
    QTest::keyClick(tag, Qt::Key_Return, Qt::ControlModifier);
    QTest::keyClick(dialog->editor()->descriptionField(), Qt::Key_Return, Qt::MetaModifier);
    ASSERT_TRUE(waitUntil([&] { return saved >= 1; }));
    // The second key came while the save ran: no second save began, none is under way.
    EXPECT_EQ(savesBegun(), 1);
    ASSERT_TRUE(waitUntil([&] { return client_->authHttpClient()->callsInFlight() == 0; }));
    EXPECT_EQ(saved, 1);
    // One save: the tags as the server holds them now are read, ours go over them.
    EXPECT_EQ(requestLine(), QStringList({"GET", "PATCH"}));
    auto expected = view->keywords;
    expected.push_back("quick");
    EXPECT_EQ(serverDataset().keywords().toVector(), expected);
}

TEST_F(EditorServerTest, EnterInTheNameFieldSaves) {
    auto view = serverView();
    int saved = 0;
    auto dialog = editor(view, false, saved);
    QLineEdit* name = dialog->editor()->nameField();
    name->setFocus();
    name->selectAll();
    QTest::keyClicks(name, "By Enter");
    QTest::keyClick(name, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return saved == 1; }));
    EXPECT_EQ(serverDataset().name(), "By Enter");
}

// Opened to create, the editor has the keyboard on its name: what is typed at once goes there.
TEST_F(EditorServerTest, TheCreateEditorOpensWithTheKeyboardOnItsName) {
    auto view = serverView();
    int saved = 0;
    QWidget window;
    window.resize(1000, 800);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    DatasetEditorDialog* dialog = showDatasetEditor(services(), &window, nullptr, view, [&saved] { ++saved; }, true);
    QPointer<DatasetEditorDialog> alive(dialog);
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
    QLineEdit* name = dialog->editor()->nameField();
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == name; }));
    const QString before = name->text();
    QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_End);
    for (const char c : std::string("-k")) QTest::keyClick(QGuiApplication::focusWindow(), c);
    EXPECT_EQ(name->text(), before + "-k");
    EXPECT_EQ(saved, 0);
    if (alive) alive->done(QDialog::Rejected);
    spin(20);
}

// ---- two writers on one dataset ----

TEST_F(EditorServerTest, TwoWindowsEditingOneDatasetEachSendOnlyTheirChangeAndBothStay) {
    // Both windows open the dataset before either saves.
    int savedA = 0;
    int savedB = 0;
    auto a = editor(syncedView(), false, savedA);
    auto b = editor(syncedView(), false, savedB);
    server->clearRequests();
    QLineEdit* sample = valueFieldOf(*a, "sample");
    ASSERT_NE(sample, nullptr);
    sample->selectAll();
    QTest::keyClicks(sample, "A1");
    QTest::mouseClick(a->findChild<QPushButton*>("saveButton"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return savedA == 1; }));
    QLineEdit* instrument = valueFieldOf(*b, "instrument");
    ASSERT_NE(instrument, nullptr);
    instrument->selectAll();
    QTest::keyClicks(instrument, "SEM");
    QTest::mouseClick(b->findChild<QPushButton*>("saveButton"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return savedB == 1; }));

    const auto patches = requestsTo("PATCH", "/api/v2/dataset/");
    ASSERT_EQ(patches.size(), 2u);
    EXPECT_EQ(patches[0].bodyJson(), ordered_json({{"attributes", {{"sample", "A1"}, {"instrument", "XRD"}}}}));
    EXPECT_EQ(patches[1].bodyJson(), ordered_json({{"attributes", {{"sample", "A1"}, {"instrument", "SEM"}}}}));
    const auto remote = serverDataset();
    EXPECT_EQ(remote.attributes()->get("sample"), std::optional<std::string>("A1"));
    EXPECT_EQ(remote.attributes()->get("instrument"), std::optional<std::string>("SEM"));
    EXPECT_EQ(remote.name(), "Sample A diffraction");
    EXPECT_EQ(remote.description(), std::optional<std::string>("First run"));
    // The local row holds what the server holds now, not B's old sample.
    ASSERT_TRUE(waitUntil([&] { return stored()->datasetAttrs == fenlow::AttrMap{{"sample", "A1"}, {"instrument", "SEM"}}; }));
    EXPECT_TRUE(stored()->dataset.synchronized);
}

TEST_F(EditorServerTest, AnotherClientsChangesBetweenOpeningAndSavingStay) {
    struct Case {
        const char* what;
        std::function<void(DatasetEditorDialog&)> edit;
        ordered_json body;  // what the editor sends
    };
    const std::vector<Case> cases = {
        {"a tag added",
         [](DatasetEditorDialog& d) {
             d.findChild<QPushButton*>("addTag")->click();
             QTest::keyClicks(d.findChildren<QLineEdit*>("tagField").last(), "ours");
         },
         {{"keywords", {"xrd", "sample-a", "ours"}}}},
        {"an attribute removed and one added",
         [](DatasetEditorDialog& d) {
             auto& m = d.editor()->model();
             for (int i = 0; i < static_cast<int>(m.attributes().size()); ++i)
                 if (m.attributes()[static_cast<std::size_t>(i)].key == "instrument") m._removeAttribute(i);
             m._addAttribute();
             const int last = static_cast<int>(m.attributes().size()) - 1;
             m.setAttributeKey(last, "lens");
             m.setAttributeValue(last, "50mm");
             d.editor()->redraw();
         },
         {{"attributes", {{"sample", "A"}, {"operator", "bo"}, {"lens", "50mm"}}}}},
        {"the name",
         [](DatasetEditorDialog& d) {
             d.editor()->nameField()->selectAll();
             QTest::keyClicks(d.editor()->nameField(), "Ours");
         },
         {{"name", "Ours"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OtherWriter other = otherWriter(*server);
        const QString path = "/api/v2/dataset/?dataset_uuid=" + QString::fromStdString(kDataset);
        other.send("PATCH", path,
                   {{"name", "Sample A diffraction"}, {"description", "First run"}, {"keywords", {"xrd", "sample-a"}},
                    {"attributes", {{"sample", "A"}, {"instrument", "XRD"}}}});
        int saved = 0;
        auto dialog = editor(syncedView(), false, saved);
        // Between opening and saving another client changes the description and adds an
        // attribute.
        other.send("PATCH", path,
                   {{"description", "Theirs"},
                    {"attributes", {{"sample", "A"}, {"instrument", "XRD"}, {"operator", "bo"}}}});
        server->clearRequests();
        c.edit(*dialog);
        QTest::mouseClick(dialog->findChild<QPushButton*>("saveButton"), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return saved == 1; }));
        const auto patches = requestsTo("PATCH", "/api/v2/dataset/");
        ASSERT_EQ(patches.size(), 1u);
        EXPECT_EQ(patches[0].bodyJson(), c.body);
        const auto remote = serverDataset();
        EXPECT_EQ(remote.description(), std::optional<std::string>("Theirs"));
        EXPECT_EQ(remote.attributes()->get("operator"), std::optional<std::string>("bo"));
        // The row marked synchronised holds what the server holds, the other client's
        // description too, and so does the dataset shown from both.
        const auto row = stored();
        ASSERT_TRUE(row.has_value());
        EXPECT_TRUE(row->dataset.synchronized);
        EXPECT_EQ(row->dataset.name, remote.name());
        EXPECT_EQ(row->dataset.description, std::optional<std::string>("Theirs"));
        EXPECT_EQ(row->dataset.keywords, remote.keywords().toVector());
        EXPECT_EQ(row->datasetAttrs.find("operator") ? *row->datasetAttrs.find("operator") : "", "bo");
        const auto merged = DatasetDB::mergeDatasets({DatasetDB::fromLocalDataset(*row), serverView()});
        EXPECT_EQ(merged->description, std::optional<std::string>("Theirs"));
    }
}

// The tags are one list on the server: ours are laid over the list as it is at the save.
TEST_F(EditorServerTest, TagsAnotherClientAddedBetweenOpeningAndSavingStay) {
    struct Case {
        const char* what;
        std::function<void(DatasetEditorDialog&)> edit;
        std::vector<std::string> onServer;  // afterwards
    };
    const std::vector<Case> cases = {
        {"a tag added",
         [](DatasetEditorDialog& d) {
             d.findChild<QPushButton*>("addTag")->click();
             QTest::keyClicks(d.findChildren<QLineEdit*>("tagField").last(), "ours");
         },
         {"xrd", "sample-a", "theirs", "ours"}},
        {"a tag removed",
         [](DatasetEditorDialog& d) {
             d.findChildren<QLineEdit*>("tagField").first()->parentWidget()->findChild<QToolButton*>(QString(), Qt::FindDirectChildrenOnly)->click();
         },
         {"sample-a", "theirs"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OtherWriter other = otherWriter(*server);
        const QString path = "/api/v2/dataset/?dataset_uuid=" + QString::fromStdString(kDataset);
        other.send("PATCH", path, {{"keywords", {"xrd", "sample-a"}}});
        int saved = 0;
        auto dialog = editor(syncedView(), false, saved);
        other.send("PATCH", path, {{"keywords", {"xrd", "sample-a", "theirs"}}});
        c.edit(*dialog);
        QTest::mouseClick(dialog->findChild<QPushButton*>("saveButton"), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return saved == 1; }));
        EXPECT_EQ(serverDataset().keywords().toVector(), c.onServer);
        ASSERT_TRUE(waitUntil([&] { return stored()->dataset.keywords == c.onServer; }));
        EXPECT_TRUE(stored()->dataset.synchronized);
    }
}

TEST_F(EditorServerTest, AnUnchangedSaveSendsNothingAndLeavesAnotherClientsEdit) {
    int saved = 0;
    auto dialog = editor(syncedView(), false, saved);
    otherWriter(*server).send("PATCH", "/api/v2/dataset/?dataset_uuid=" + QString::fromStdString(kDataset),
                              {{"name", "Renamed elsewhere"}});
    server->clearRequests();
    save(*dialog, saved);
    EXPECT_TRUE(requestsTo("PATCH", "/api/v2/dataset/").empty());
    EXPECT_EQ(serverDataset().name(), "Renamed elsewhere");
    // The row marked synchronised holds the other client's name, not the editor's copy.
    EXPECT_EQ(stored()->dataset.name, "Renamed elsewhere");
    EXPECT_TRUE(stored()->dataset.synchronized);
}

TEST_F(EditorServerTest, RenameFavouriteAndRankingSendOnlyTheirFieldAndLeaveAnotherClientsChanges) {
    auto view = syncedView();
    // Another client changes the other fields after our view was read.
    otherWriter(*server).send("PATCH", "/api/v2/dataset/?dataset_uuid=" + QString::fromStdString(kDataset),
                              {{"description", "Theirs"}, {"keywords", {"theirs"}}, {"attributes", {{"sample", "S9"}}}});
    server->clearRequests();
    QStringList trace;
    await(dataset_header::renameDataset(datasets(), view, "Ours", recordingHooks(trace)));
    await(dataset_header::toggleFavourite(datasets(), view, recordingHooks(trace)));
    await(DatasetUpdater::updateSingleDataset(datasets(), view, -1));
    const auto patches = requestsTo("PATCH", "/api/v2/dataset/");
    ASSERT_EQ(patches.size(), 3u);
    EXPECT_EQ(patches[0].bodyJson(), ordered_json({{"name", "Ours"}}));
    EXPECT_EQ(patches[1].bodyJson(), ordered_json({{"ranking", 0}}));
    EXPECT_EQ(patches[2].bodyJson(), ordered_json({{"ranking", -1}}));
    const auto remote = serverDataset();
    EXPECT_EQ(remote.name(), "Ours");
    EXPECT_EQ(remote.ranking(), -1);
    EXPECT_EQ(remote.description(), std::optional<std::string>("Theirs"));
    EXPECT_EQ(remote.keywords().toVector(), std::vector<std::string>({"theirs"}));
    EXPECT_EQ(remote.attributes()->get("sample"), std::optional<std::string>("S9"));
    EXPECT_EQ(remote.attributes()->size(), 1u);
}

// ---- the schema a dataset is checked against ----

// A deep link opens a dataset of another scope than the current one: it is checked against
// its own scope's schema (loaded from the server), never the current scope's.
TEST_F(EditorServerTest, ADatasetOfAnotherScopeIsCheckedAgainstItsOwnScopesSchema) {
    auto view = syncedView();
    const std::string otherUid = "5e7c1a00-0000-4000-8000-0000000009aa";
    const ordered_json rules = {{"attributes", ordered_json::array({{{"name", "operator"}, {"is_required", true}, {"type", "string"}}})},
                                {"restrict_attributes", false}};
    const ordered_json other = {
        {"name", "Chemistry"}, {"uid", otherUid}, {"created", "2023-01-01T00:00:00Z"}, {"modified", "2023-01-01T00:00:00Z"},
        {"included", {{"schemas", ordered_json::array({{{"uuid", "5e7c1a00-0000-4000-8000-0000000009ab"}, {"name", "Operators"},
                                                        {"schema", rules}, {"created", "2023-01-01T00:00:00Z"},
                                                        {"modified", "2023-01-01T00:00:00Z"}}})}}}};
    testProgram().selection().updateScope(QString::fromStdString(otherUid),
                                                   kc::standardSerializers().decodeAs<kc::ScopeReadV3>(other));
    ASSERT_TRUE(testProgram().selection().scopeRecord().has_value());
    ASSERT_EQ(testProgram().selection().scopeRecord()->uid(), otherUid);

    // Until its own scope is loaded: no rules at all rather than the current scope's.
    EXPECT_FALSE(schemaOfDataset(gateway(), *view).has_value());
    EXPECT_TRUE(checkSchemaCompliance(view->attributes, schemaOfDataset(gateway(), *view)).isEmpty());
    EXPECT_TRUE(await(loadScopeRecordOf(gateway(), *view)));
    EXPECT_FALSE(await(loadScopeRecordOf(gateway(), *view)));  // loaded once
    ASSERT_TRUE(schemaOfDataset(gateway(), *view).has_value());
    EXPECT_EQ(schemaOfDataset(gateway(), *view)->name(), "Measurement");
    view->attributes.set("instrument", "NMR");
    const QStringList warnings = checkSchemaCompliance(view->attributes, schemaOfDataset(gateway(), *view));
    EXPECT_EQ(warnings.size(), 1) << warnings.join("|").toStdString();
    EXPECT_FALSE(warnings.join("|").contains("operator")) << warnings.join("|").toStdString();
    // The editor asks for the rows its own scope requires.
    int saved = 0;
    auto dialog = editor(view, false, saved);
    EXPECT_EQ(dialog->editor()->model().requiredKeys(), QStringList({"sample"}));

    // A dataset of the current scope keeps the current scope's rules.
    auto ownScope = view->copyWith();
    ownScope->scopeUuid = otherUid;
    ASSERT_TRUE(schemaOfDataset(gateway(), *ownScope).has_value());
    EXPECT_EQ(schemaOfDataset(gateway(), *ownScope)->name(), "Operators");
}

}  // namespace

// Named: the test program builds its files as one unit.
namespace other_scope_records_test {

const QString kArchive = QStringLiteral("5e7c1a00-0000-4000-8000-000000000011");
const QString kCalibration = QStringLiteral("5e7c1a00-0000-4000-8000-000000000103");
const QString kRequiredSample = QStringLiteral("Attribute \"sample\" is required but not present in dataset");

using Program = OwnProgram;

// A dataset of the Archive scope opened in a tab of its own while no scope is current (a deep
// link): the header reads the Archive's record through the program's gateway.
class OtherScopeRecordsTest : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        ensureApp();
        program_ = std::make_unique<Program>(dir_.path() + "/program");
        (*program_)->session().updateKapletUrl(server->baseUrl());
    }
    void TearDown() override {
        panel_.reset();
        opened_.reset();
        program_.reset();
        testProgram().selection().scopeRecordNotifier().setValue(std::nullopt);
        testProgram().selection().resetAll();
        SessionTest::TearDown();
    }
    ProgramObjects& p() { return *program_->objects; }
    void openCalibration() {
        view_ = DatasetDB::fromRemoteDataset(*await(p().gateway().getDataset(kCalibration)));
        ASSERT_EQ(view_->scopeUuid, kArchive.toStdString());
        opened_ = std::make_unique<OpenedDatasetsNotifier>();
        opened_->addNewDataset(std::make_shared<OpenedDataset>(view_));
        PanelDescription d;
        d.dataset = view_;
        d.focusNode = std::make_shared<FocusNode>();
        OpenedDatasetsPanel::Deps deps;
        deps.refreshingThrough(DatasetRefresh(p().gateway(), p().localDb()));
        deps.isConnected = [] { return false; };  // no polls of the dataset itself
        deps.header = [this](OpenedDatasetsPanel& owner, QWidget* parent) -> QWidget* {
            return new DatasetHeader(owner, p().services(), parent);
        };
        panel_ = std::make_unique<OpenedDatasetsPanel>(d, *opened_, &list_, deps);
        panel_->resize(900, 600);
    }
    DatasetHeader* header() { return panel_->findChild<DatasetHeader*>(); }
    QStringList shownWarnings() {
        return header()->schemaWarning() ? header()->schemaWarning()->warnings() : QStringList{};
    }
    std::optional<std::string> recordName() {
        const auto record = scopeRecordOf(p().gateway(), *view_);
        return record ? std::optional<std::string>(record->name()) : std::nullopt;
    }
    // The server's administrator renames the Archive, gives it the schema and lets alice in.
    void serverChangesTheArchive(const std::string& name) {
        auto admin = otherWriter(*server, "admin");
        admin.send("PATCH", "/api/v2/scope/?scope_uuid=" + kArchive, {{"name", name}});
        admin.send("PUT", "/api/v2/scope/assign_schema/?scope_uuid=" + kArchive +
                              "&schema_uuid=" + QString::fromStdString(kMeasurement));
        admin.send("PUT", "/api/v2/scope/assign_members/?scope_uuid=" + kArchive + "&username=alice");
    }
    std::vector<fakes::LoggedRequest> archiveReads() {
        return requestsTo("GET", "/api/v3/scopes/" + kArchive.toStdString());
    }

    std::unique_ptr<Program> program_;
    DatasetDBPtr view_;
    std::unique_ptr<OpenedDatasetsNotifier> opened_;
    DsListNotifier list_;
    std::unique_ptr<OpenedDatasetsPanel> panel_;
};

// Admin reads the Archive; the server renames it and gives it a schema; admin signs out and
// alice signs in: what the header warns about and the editor asks for follow the record read
// as alice, never the one admin read.
TEST_F(OtherScopeRecordsTest, ASignOutAndTheNextSignInReadTheRecordAnewAsTheNewUser) {
    await(p().session().login("admin-pass", "admin"));
    openCalibration();
    ASSERT_TRUE(waitUntil([&] { return recordName() == "Archive"; }));
    EXPECT_FALSE(schemaOfDataset(p().gateway(), *view_).has_value());
    EXPECT_TRUE(shownWarnings().isEmpty());

    serverChangesTheArchive("Archive 2026");
    await(p().session().logOut(false, false));
    EXPECT_TRUE(p().data().otherScopes.empty());
    EXPECT_EQ(recordName(), std::nullopt);
    EXPECT_TRUE(shownWarnings().isEmpty());

    await(p().session().login("alice-pass", "alice"));
    server->clearRequests();
    panel_->rebuildPanel();  // alice's view of the tab
    ASSERT_TRUE(waitUntil([&] { return schemaOfDataset(p().gateway(), *view_).has_value(); }));
    EXPECT_EQ(schemaOfDataset(p().gateway(), *view_)->name(), "Measurement");
    EXPECT_EQ(recordName(), "Archive 2026");
    ASSERT_EQ(archiveReads().size(), 1u);
    EXPECT_EQ(bearerOf(archiveReads()[0]), p().session().tokens().accessToken->toStdString());
    ASSERT_TRUE(waitUntil([&] { return shownWarnings() == QStringList{kRequiredSample}; }));
    DatasetEditorDialog editor(p().services(), view_, [] {}, nullptr, false);
    EXPECT_EQ(editor.editor()->model().requiredKeys(), QStringList({"sample"}));
}

// The same user stays signed in: the record is read again once the re-read interval has
// passed, and the header shows what it brings without a rebuild of its panel.
TEST_F(OtherScopeRecordsTest, AShownRecordIsReadAgainAfterTheInterval) {
    p().data().otherScopes.setRereadAfter(std::chrono::milliseconds(300));
    await(p().session().login("alice-pass", "alice"));
    openCalibration();
    ASSERT_TRUE(waitUntil([&] { return recordName() == "Archive"; }));
    const int rebuilds = panel_->rebuilds();
    serverChangesTheArchive("Archive (read again)");
    ASSERT_TRUE(waitUntil([&] { return recordName() == "Archive (read again)"; }));
    ASSERT_TRUE(waitUntil([&] { return shownWarnings() == QStringList{kRequiredSample}; }));
    EXPECT_EQ(panel_->rebuilds(), rebuilds);
    // Read again, not at every look: within the interval nothing is due.
    EXPECT_FALSE(p().data().otherScopes.readDue(kArchive.toStdString(), p().session().signedInSub()));
}

// A read still running at the sign-out brings nothing into the next session.
TEST_F(OtherScopeRecordsTest, AnAnswerToAReadOfTheLastSessionIsDropped) {
    await(p().session().login("admin-pass", "admin"));
    server->addFault({{"method", "GET"}, {"path", "/api/v3/scopes/" + kArchive.toStdString()}, {"action", "hold"},
                      {"seconds", 30}});
    openCalibration();
    ASSERT_TRUE(waitUntil([&] { return !archiveReads().empty(); }));
    const int answers = p().data().otherScopes.answersTaken();
    await(p().session().logOut(false, false));
    server->clearFaults();  // the held read answers now
    // Judged once the records have been handed that answer.
    ASSERT_TRUE(waitUntil([&] { return p().data().otherScopes.answersTaken() > answers; }));
    EXPECT_TRUE(p().data().otherScopes.empty());
    EXPECT_EQ(recordName(), std::nullopt);
}

}  // namespace other_scope_records_test

namespace {

// ---- two writers: what wins between the local row and a newer server record ----

// The row holds an old sample; another client sets a new sample and description; a
// favourite the server refuses is kept locally and brings none of the row's old values back,
// in the header, the list, a merge after a restart and the next save.
TEST_F(EditorServerTest, ARefusedFavouriteKeepsOnlyTheRankingAndNothingOlderThanTheServerRecord) {
    auto view = syncedView();
    ASSERT_EQ(attr(*view, "sample"), "A");
    otherWriterPatches({{"description", "Set elsewhere"}, {"attributes", {{"sample", "S9"}, {"instrument", "XRD"}}}});
    await(datasets().updateRemoteDs(*view));
    ASSERT_EQ(attr(*view, "sample"), "S9");

    server->addFault({{"method", "PATCH"}, {"path", "/api/v2/dataset/"}, {"action", "status"}, {"status", 503}, {"times", 1}});
    QStringList trace;
    DatasetDBPtr listed;
    auto hooks = recordingHooks(trace);
    hooks.replaceInList = [&listed](const DatasetDBPtr& d) { listed = d; };
    auto done = dataset_header::toggleFavourite(datasets(), view, hooks);
    ASSERT_TRUE(done.wait(20000));
    ASSERT_TRUE(done.hasError());
    for (const DatasetDBPtr& shown : {view, listed}) {
        ASSERT_TRUE(shown);
        EXPECT_EQ(attr(*shown, "sample"), "S9");
        EXPECT_EQ(shown->description, std::optional<std::string>("Set elsewhere"));
        EXPECT_EQ(shown->ranking, 0);
        EXPECT_FALSE(*shown->synchronized);
        EXPECT_EQ(shown->getFilesSyncStatus(), SyncStatus::uploadPending);
    }
    // The row holds what the user saw and the ranking, not on the server yet.
    EXPECT_EQ(*stored()->datasetAttrs.find("sample"), "S9");
    EXPECT_EQ(stored()->dataset.ranking, 0);
    EXPECT_FALSE(stored()->dataset.synchronized);
    EXPECT_EQ(serverDataset().ranking(), 1);

    // Polls of both sides and a merge after a restart change nothing of that.
    await(datasets().updateRemoteDsAndSyncToLocalDb(*view));
    await(datasets().updateLocalDs(*view));
    EXPECT_EQ(attr(*view, "sample"), "S9");
    EXPECT_EQ(view->ranking, 0);
    EXPECT_FALSE(stored()->dataset.synchronized);
    restartLocalDb();
    const auto merged = DatasetDB::mergeDatasets({DatasetDB::fromLocalDataset(*stored()), serverView()});
    EXPECT_EQ(attr(*merged, "sample"), "S9");
    EXPECT_EQ(merged->description, std::optional<std::string>("Set elsewhere"));
    EXPECT_EQ(merged->ranking, 0);
    EXPECT_EQ(merged->getFilesSyncStatus(), SyncStatus::uploadPending);

    // The next save has nothing to send: the editor shows what the server holds. The old
    // values are not sent back; the ranking is still not on the server, so the row stays
    // not synchronised.
    server->clearRequests();
    int saved = 0;
    auto dialog = editor(view, false, saved);
    save(*dialog, saved);
    EXPECT_TRUE(requestsTo("PATCH", "/api/v2/dataset/").empty());
    EXPECT_EQ(serverDataset().attributes()->get("sample"), std::optional<std::string>("S9"));
    EXPECT_EQ(serverDataset().description(), std::optional<std::string>("Set elsewhere"));
    EXPECT_FALSE(stored()->dataset.synchronized);

    // A favourite the server takes puts the last kept field there: synchronised again.
    await(datasets().updateLocalDs(*view));
    ASSERT_EQ(view->ranking, 0);
    await(dataset_header::toggleFavourite(datasets(), view, recordingHooks(trace)));
    EXPECT_EQ(serverDataset().ranking(), 1);
    EXPECT_TRUE(stored()->dataset.synchronized);
    EXPECT_EQ(*stored()->datasetAttrs.find("sample"), "S9");
    EXPECT_EQ(view->getFilesSyncStatus(), SyncStatus::synchronized);
}

// A description the server refused stays kept; another client renames the dataset; the
// shown dataset has both, and the next save puts both on the server.
TEST_F(EditorServerTest, AKeptDescriptionAndAnotherWritersRenameBothReachTheServer) {
    auto view = syncedView();
    const std::string oldName = view->name;
    server->addFault({{"method", "PATCH"}, {"path", "/api/v2/dataset/"}, {"action", "status"}, {"status", 500}, {"times", 1}});
    int saved = 0;
    {
        auto dialog = editor(view, false, saved);
        dialog->editor()->descriptionField()->setPlainText("Kept description");
        save(*dialog, saved);
    }
    EXPECT_FALSE(stored()->dataset.synchronized);
    EXPECT_EQ(stored()->dataset.description, std::optional<std::string>("Kept description"));

    otherWriterPatches({{"name", "Renamed elsewhere"}});
    await(datasets().updateRemoteDsAndSyncToLocalDb(*view));
    await(datasets().updateLocalDs(*view));
    EXPECT_EQ(view->name, "Renamed elsewhere");
    EXPECT_EQ(view->description, std::optional<std::string>("Kept description"));
    EXPECT_FALSE(*view->synchronized);
    const auto merged = DatasetDB::mergeDatasets({DatasetDB::fromLocalDataset(*stored()), serverView()});
    EXPECT_EQ(merged->name, "Renamed elsewhere");
    EXPECT_EQ(merged->description, std::optional<std::string>("Kept description"));

    server->clearRequests();
    saved = 0;
    auto dialog = editor(view, false, saved);
    save(*dialog, saved);
    // The kept description goes; the name the server holds already is not sent again.
    const auto patches = requestsTo("PATCH", "/api/v2/dataset/");
    ASSERT_EQ(patches.size(), 1u);
    EXPECT_EQ(patches[0].bodyJson(), ordered_json({{"description", "Kept description"}}));
    EXPECT_EQ(serverDataset().name(), "Renamed elsewhere");
    EXPECT_EQ(serverDataset().description(), std::optional<std::string>("Kept description"));
    EXPECT_NE(oldName, "Renamed elsewhere");
    EXPECT_TRUE(stored()->dataset.synchronized);
}

// Another program on the same database marked the row not synchronised with an attribute
// edit of its own (which fields, this program cannot know). A ranking written by each of our
// paths, taken by the server or refused, leaves that edit kept: the row stays not
// synchronised, its attributes are what is shown, and no marks of ours narrow it.
TEST_F(EditorServerTest, ARankingOnARowAnotherProgramKeptLeavesItsEditKept) {
    struct Case {
        const char* name;
        bool serverRefuses;
        std::function<rest::Future<rest::Unit>(const DatasetDBPtr&)> write;
    };
    QStringList trace;
    const std::vector<Case> cases = {
        {"header favourite", false, [&](const DatasetDBPtr& d) { return dataset_header::toggleFavourite(datasets(), d, recordingHooks(trace)); }},
        {"header favourite refused", true, [&](const DatasetDBPtr& d) { return dataset_header::toggleFavourite(datasets(), d, recordingHooks(trace)); }},
        {"menu ranking", false, [this](const DatasetDBPtr& d) { return DatasetUpdater::updateSingleDataset(datasets(), d, 0); }},
        {"menu ranking refused", true, [this](const DatasetDBPtr& d) { return DatasetUpdater::updateSingleDataset(datasets(), d, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        syncedView();
        fenlow::DatasetsCompanion theirs;
        theirs.synchronized = false;
        theirs.ranking = 1;
        db().datasetDao()
            .updateDatasetAndAttributes(fenlow::AttrMap{{"sample", "Theirs"}, {"instrument", "XRD"}}, theirs, kDataset)
            .get();
        const auto view = DatasetDB::mergeDatasets({DatasetDB::fromLocalDataset(*stored()), serverView()});
        ASSERT_EQ(attr(*view, "sample"), "Theirs");
        if (c.serverRefuses)
            server->addFault({{"method", "PATCH"}, {"path", "/api/v2/dataset/"}, {"action", "status"}, {"status", 503}, {"times", 1}});
        auto done = c.write(view);
        ASSERT_TRUE(done.wait(20000));
        EXPECT_EQ(done.hasError(), c.serverRefuses);
        EXPECT_EQ(serverDataset().ranking(), c.serverRefuses ? 1 : 0);
        EXPECT_EQ(stored()->dataset.ranking, 0);
        EXPECT_FALSE(stored()->dataset.synchronized);
        EXPECT_EQ(*stored()->datasetAttrs.find("sample"), "Theirs");
        // Their edit is marked unknown beside ours: settling ours never takes it for sent.
        const KeptEdits::Fields marks = data_.keptEdits.fields(kDataset);
        EXPECT_EQ(marks.count(KeptEdits::kUnknown), 1u);
        EXPECT_EQ(marks.count(KeptEdits::kRanking), c.serverRefuses ? 1u : 0u);
        const auto merged = DatasetDB::mergeDatasets({DatasetDB::fromLocalDataset(*stored()), serverView()});
        EXPECT_EQ(attr(*merged, "sample"), "Theirs");
        EXPECT_EQ(merged->getFilesSyncStatus(), SyncStatus::uploadPending);
        // The next case starts from a synchronised row again.
        data_.keptEdits.forget(kDataset);
        otherWriterPatches({{"ranking", 1}});
        fenlow::DatasetsCompanion reset;
        reset.synchronized = true;
        db().datasetDao().updateDataset(kDataset, reset).get();
    }
}

// A favourite the server refused is kept; another client changes the description; hiding
// the dataset from the menu then reaches the server: the row is marked synchronised with
// the ranking sent and the server's description, not the values the menu's view held.
TEST_F(EditorServerTest, AKeptRankingSettledFromTheMenuStoresTheSentRankingAndTheServersFields) {
    auto view = syncedView();
    server->addFault({{"method", "PATCH"}, {"path", "/api/v2/dataset/"}, {"action", "status"}, {"status", 503}, {"times", 1}});
    QStringList trace;
    auto refused = dataset_header::toggleFavourite(datasets(), view, recordingHooks(trace));
    ASSERT_TRUE(refused.wait(20000));
    ASSERT_TRUE(refused.hasError());
    ASSERT_FALSE(stored()->dataset.synchronized);
    ASSERT_EQ(stored()->dataset.ranking, 0);
    otherWriterPatches({{"description", "Written later"}});

    for (const std::int64_t ranking : {std::int64_t{-1}, std::int64_t{0}}) {
        SCOPED_TRACE(ranking);
        await(DatasetUpdater::updateSingleDataset(datasets(), view, ranking));
        EXPECT_EQ(serverDataset().ranking(), ranking);
        EXPECT_EQ(stored()->dataset.ranking, ranking);
        EXPECT_TRUE(stored()->dataset.synchronized);
        EXPECT_EQ(stored()->dataset.description, std::optional<std::string>("Written later"));
        EXPECT_TRUE(data_.keptEdits.fields(kDataset).empty());
        const auto merged = DatasetDB::mergeDatasets({DatasetDB::fromLocalDataset(*stored()), serverView()});
        EXPECT_EQ(merged->ranking, ranking);
        EXPECT_EQ(merged->description, std::optional<std::string>("Written later"));
    }
}

}  // namespace
