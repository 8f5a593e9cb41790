// An opened dataset's header with its details expanded above the file strip, and the
// dataset editor with a required row and the schema's rules, in real windows under a
// virtual X server. Writes dataset_header.png and dataset_editor.png.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "session/session_hooks.h"
#include "models/dataset_utils.h"
#include "models/ds_list_notifier.h"
#include "models/opened_datasets.h"
#include "models/query_selection.h"
#include "record_fixtures.h"
#include "screens/browser/dataset_editor.h"
#include "screens/browser/dataset_header.h"
#include "screens/browser/file_selection_widget.h"
#include "screens/opened_dataset/opened_datasets_panel.h"
#include "startup/composition_root.h"
#include "startup/session_wiring.h"
#include "test_support.h"
#include "ui_common/snack_bar.h"
#include "gateway/dataset_refresh.h"
#include "test_program.h"

using namespace vardelo;
using namespace vardelo::testing;
namespace kc = kaplet_client;

namespace {

fenlow::DateTime at(const char* iso) { return toInstant(wire::DateTime::parseIso8601(iso)); }

// Versions of one file share the uuid and differ in the version id, so each call makes a single
// version, not a whole file.
FileDBPtr version(const DatasetDBPtr& d, const std::string& uuid, std::int64_t id, const std::string& name) {
    auto f = std::make_shared<FileDB>();
    f->uuid = uuid;
    f->versionId = id;
    f->name = name;
    f->filename = name;
    f->type = FileDBType::TEXT;
    // The version id also spaces the times: id 1 gives 09:21 and id 2 gives 09:22, so a later
    // version of a file is also the later one by date.
    f->collected = at("2024-03-04T09:20:00Z") + std::chrono::minutes(id);
    f->modified = f->collected;
    f->dataset = d;
    return f;
}

// Builds a new record on each call, so the editor test can attach a remote record to its copy
// without changing what the header test shows.
DatasetDBPtr dataset() {
    auto d = std::make_shared<DatasetDB>();
    d->uuid = "5e7c1a00-0000-4000-8000-000000000101";
    d->scopeUuid = kScope;
    d->scopeName = "Physics Lab";
    d->name = "Laser alignment, run 17";
    d->creator = "alice";
    d->description = "Cold run after the mirror swap; notes at https://wiki.example.org/run17, questions to ann@lab.example.org.";
    d->collected = at("2024-03-04T09:15:00Z");
    d->modified = at("2024-03-05T12:00:00.250Z");
    d->keywords = {"laser", "cold"};
    d->attributes = fenlow::AttrMap{{"sample", "S1"}, {"instrument", "XRD"}, {"operator", "ann"}};
    // Three entries but two files: the first two have the same uuid and are versions 1 and 2 of
    // notes.txt.
    d->files = std::make_shared<DatasetDB::FileList>(DatasetDB::FileList{
        version(d, "5e7c1a00-0000-4000-8000-000000000201", 1, "notes.txt"),
        version(d, "5e7c1a00-0000-4000-8000-000000000201", 2, "notes.txt"),
        version(d, "5e7c1a00-0000-4000-8000-000000000202", 1, "settings.json")});
    return d;
}

// Saving an image does not create missing folders, so the path is made first; mkpath also succeeds
// when the folder is already there.
QString shotFolder() {
    const QString folder = QStringLiteral(VARDELO_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    return folder;
}

}  // namespace

TEST(DatasetEditorScreenshot, OpenedDatasetWithDetailsExpanded) {
    ensureApp();
    auto record = dataset();
    // The notifiers are declared before the window, so they are destroyed after it and the panel
    // inside it, which refers to both.
    OpenedDatasetsNotifier opened;
    opened.addNewDataset(opened.makeOpenedDataset(record));
    DsListNotifier list;
    // Only the header and file strip factories are taken from the program's wiring; the refresh
    // and the connection state are set by the test.
    const OpenedDatasetsPanel::Deps wired = CompositionRoot(testProgram().services()).datasetPanel();
    OpenedDatasetsPanel::Deps deps;
    deps.refreshingThrough(DatasetRefresh(testProgram().services().gateway, testProgram().services().localDb));
    // Reported as not connected, so the panel does not poll the server for this made-up dataset.
    deps.isConnected = [] { return false; };
    deps.header = wired.header;
    deps.fileStrip = wired.fileStrip;
    QWidget window;
    window.setWindowTitle(QStringLiteral("Opened dataset"));
    window.resize(1100, 620);
    // The window owns the panel and deletes it. It has no layout, so the panel is given the
    // window's size by hand.
    auto* panel = new OpenedDatasetsPanel(opened.currentViewDataset()->tabContent()->description(), opened, &list, deps, &window);
    panel->setGeometry(0, 0, 1100, 620);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* header = panel->findChild<DatasetHeader*>();
    ASSERT_NE(header, nullptr);
    header->toggleDetails();
    // Runs the event loop so that the expanded details are laid out and painted before the grab.
    QTest::qWait(200);
    const QImage shot = window.grab().toImage();
    EXPECT_TRUE(shot.save(shotFolder() + "/dataset_header.png"));
    // The picture is saved but compared with nothing; this is the check that the details really
    // opened.
    EXPECT_FALSE(header->detailsWidgets().empty());
}

// Rules come from two places: the current scope's record, and the schema inside the dataset's own
// remote record, which names its keys differently ("attribute_name" instead of "name").
TEST(DatasetEditorScreenshot, EditorWithARequiredRowAndTheSchemaRules) {
    ensureApp();
    ordered_json rule = {{"name", "operator"}, {"is_required", true}, {"type", "string"}};
    // The record has sample, instrument and operator but no temperature, so this rule is the one
    // that calls for a missing required row.
    ordered_json rule2 = {{"name", "temperature"}, {"is_required", true}, {"type", "string"}};
    ordered_json schema = {{"uuid", "s-1"}, {"name", "Schema"}, {"schema", {{"attributes", {rule, rule2}}}},
                           {"created", "2024-01-01T00:00:00Z"}, {"modified", "2024-01-01T00:00:00Z"}};
    // The uid equals the record's scopeUuid, which makes this the dataset's own scope, so its
    // schema applies.
    ordered_json scope = {{"name", "Physics Lab"}, {"uid", kScope}, {"created", "2024-01-01T00:00:00Z"},
                          {"modified", "2024-01-01T00:00:00Z"}, {"included", {{"schemas", {schema}}}}};
    testProgram().selection().scopeRecordNotifier().setValue(kc::standardSerializers().decodeAs<kc::ScopeReadV3>(scope));
    auto record = dataset();
    ordered_json j = datasetJson();
    j["scope"]["schema"] = {{"uuid", "5e7c1a00-0000-4000-8000-000000000777"}, {"name", "v2"}, {"description", ""},
                            {"schema", {{"attributes",
                                         {{{"attribute_name", "operator"}, {"is_required", true}},
                                          {{"attribute_name", "sample"}, {"is_required", false},
                                           {"default_values", {"S1", "S2"}}, {"regex_validation", "^S[0-9]+$"}}}}}},
                            {"created", "2024-01-01T00:00:00Z"}, {"modified", "2024-01-01T00:00:00Z"}};
    record->remoteDataset = decodeDataset(j);
    DatasetEditorDialog dialog(testProgram().services(), record, {}, nullptr, false);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QTest::qWait(200);
    const QImage shot = dialog.grab().toImage();
    EXPECT_TRUE(shot.save(shotFolder() + "/dataset_editor.png"));
    EXPECT_GE(dialog.width(), DatasetEditorDialog::kMinWidth);
    EXPECT_LE(dialog.width(), DatasetEditorDialog::kMaxWidth);
    // The selection belongs to the shared test program; left set, this scope would reach the tests
    // that follow.
    testProgram().selection().scopeRecordNotifier().setValue(std::nullopt);
}

TEST(DatasetEditorScreenshot, TheSavedLocallyNoticeAfterARefusedSave) {
    ensureApp();
    // The window under the editor, with the notice a save shows when the server refused it.
    QWidget window;
    window.resize(900, 500);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // No save runs here: the notice is put up directly, for ten seconds so that it outlasts the
    // wait and the grab.
    ui::showSnackBar(&window, DatasetEditorModel::kSavedLocallyOnly, ui::SnackTone::warning, std::chrono::seconds(10));
    QTest::qWait(400);  // the bar's entrance, for the picture
    EXPECT_TRUE(QTest::qWaitFor([] { return !ui::SnackBarManager::instance().visibleTexts().isEmpty(); }, 30000));
    // The exact list is compared, so a bar left by an earlier test would fail this too.
    EXPECT_EQ(ui::SnackBarManager::instance().visibleTexts(), QStringList({DatasetEditorModel::kSavedLocallyOnly}));
    EXPECT_TRUE(window.grab().toImage().save(shotFolder() + "/dataset_editor_saved_locally.png"));
    // The manager is one instance for the whole process, so the bar is dismissed before its window
    // goes and before another test reads the visible texts.
    ui::SnackBarManager::instance().dismissAll();
}
