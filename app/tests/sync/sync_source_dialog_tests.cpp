// The source views against the loopback sync agent: the create and edit dialogs, the detail
// panel, the scope mappings, delete, take-ownership and error dialogs.
#include <cstring>
#include <new>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QScrollBar>
#include <QScrollArea>
#include "ui_common/outside_choices.h"
#include "ui_common/plain_text.h"
#include <QPlainTextEdit>
#include <QPointer>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include "kaplet_client/records/serializers.hpp"
#include "screens/browser/search/scope_dropdown.h"
#include "screens/sync/shared/error_box.h"
#include "screens/sync/shared/report_error_form.h"
#include "screens/sync/sync_source/scope_mappings_dialog.h"
#include "screens/sync/sync_source/source_delete_dialog.h"
#include "screens/sync/sync_source/source_detail_panel.h"
#include "screens/sync/sync_source/source_dialogs.h"
#include "screens/sync/sync_source/source_error_dialog.h"
#include "screens/sync/sync_top_bar/sync_settings/sync_settings_dialog.h"
#include "sync_client/serializers.hpp"
#include "sync_agent_support.h"
#include "widgets/dialog_keys.h"
#include "focus_window_keys.h"
#include "test_program.h"

namespace {

using namespace vardelo::sync_source;
using vardelo::testing::AgentSuite;
using vardelo::testing::json;
using vardelo::ui::SnackBarManager;
using vardelo::ui::SnackTone;
using vardelo::ErrorBox;
using vardelo::testProgram;

// Runs the event loop while it polls, so network answers, queued signals and deferred deletes are
// handled between two looks at the condition; a plain sleep would not let them happen. The
// condition may run many times, and several callers use that to assign a captured pointer until it
// is the one they want. It gives false once the time, 30 seconds unless told otherwise, is used
// up, so callers wrap it in ASSERT_TRUE before they touch what they waited for.
bool waitFor(const std::function<bool()>& condition, int ms = 30000) { return QTest::qWaitFor(condition, ms); }

// Decodes the scope from JSON, so the tests hand out the type the fetch hooks promise without
// filling it member by member. The times are fixed; the uid and the name are what tests tell
// scopes apart by.
kaplet_client::ScopeReadV3 scope(const char* uid, const char* name) {
    const json j{{"name", name}, {"uid", uid}, {"created", "2024-01-01T00:00:00Z"}, {"modified", "2024-01-01T00:00:00Z"}};
    return kaplet_client::standardSerializers().decodeAs<kaplet_client::ScopeReadV3>(j);
}

// The uids are written out again in the tests that check what was sent: searching "ARCH" and
// choosing the one match must put the uid ending in 011 into the body. Change them here and there
// together.
std::vector<kaplet_client::ScopeReadV3> someScopes() {
    return {scope("5e7c1a00-0000-4000-8000-000000000010", "Physics Lab"), scope("5e7c1a00-0000-4000-8000-000000000011", "Archive")};
}

// The list is captured by value, so the returned function owns it and may be called many times,
// after the caller's vector is gone too. The future is ready from the start, which leaves the
// connectors read as the request a form still has to wait for.
ScopesFetch scopesAnswer(std::vector<kaplet_client::ScopeReadV3> scopes) {
    return [scopes] { return rest::Future<std::vector<kaplet_client::ScopeReadV3>>::ready(scopes); };
}

// The failure comes as a failed future, not as an exception out of the fetch itself. The mapping
// form answers it by showing the field for a typed UUID in place of the picker.
ScopesFetch scopesFailing() {
    return [] { return rest::Future<std::vector<kaplet_client::ScopeReadV3>>::failed(std::runtime_error("no server")); };
}

// Tests change the JSON of a seeded source and decode it again, which is how they build the "next"
// record for a panel without touching the agent's state.
sync_client::SyncSourceReadV1 sourceRecord(const json& j) {
    return sync_client::customSerializers().decodeAs<sync_client::SyncSourceReadV1>(j);
}

// The order matters: tests choose by index, 0 for "Folder" and 1 for "Archive", and drop "Folder"
// with erase(0). The defaults are not filled into the create form: an untouched "depth" fails its
// integer check in spite of the default 2, and an untouched "patterns" goes out as an empty list.
json seededDefinitions() {
    return json::parse(R"([
        {"name": "Folder", "identifier": "folder", "scope_requirement": "REQUIRED", "supports_scope_mapping": true,
         "config_data": [
             {"name": "path", "description": "Folder to watch", "type": "dir_path", "is_required": true},
             {"name": "depth", "type": "integer", "is_required": false, "default": 2},
             {"name": "patterns", "type": "list", "is_required": false, "default": ["*.h5", null, 1]},
             {"name": "follow_links", "type": "boolean", "is_required": false, "default": false}]},
        {"name": "Archive", "identifier": "archive", "scope_requirement": "DISABLED"}])");
}

// Reads the agent's state at the moment of the call and returns a copy, so a test that has seeded
// or changed sources gets the new values and may edit them freely. The argument is a position, not
// an id: position 0 is the source whose path ends in /1, position 1 the one ending in /2.
json seededSource(int index = 0) { return AgentSuite::agent().state()["sources"][index]; }

// Matches method and path exactly and keeps the order of arrival, so back() is the latest request,
// and it needs at least one match. The query is not part of the path compared: the reset request
// is found by its bare path and its query is read separately. Tests count from the last
// clearRequests(), or compare with a size taken before.
std::vector<fakes::LoggedRequest> requestsTo(const std::string& method, const std::string& path) {
    std::vector<fakes::LoggedRequest> out;
    for (auto& r : AgentSuite::agent().requests())
        if (r.method == method && r.path == path) out.push_back(r);
    return out;
}

// The fixture shared by these tests: the base class brings the loopback agent, this one a shown
// parent window and the collected diagnostic lines. GoogleTest makes a new fixture object for each
// test, so lines_ starts empty without being cleared.
class SyncSources : public AgentSuite {
protected:
    // The window is shown because a child widget counts as visible in Qt only when its ancestors
    // are, and many checks ask for isVisible(). Its size leaves room for the dialogs and panels
    // opened on it.
    void SetUp() override {
        AgentSuite::SetUp();
        window_ = std::make_unique<QWidget>();
        window_->resize(1200, 900);
        window_->show();
    }
    // The base is torn down while the window still exists; the reset then deletes the widgets that
    // are still its children. Panels that a test puts on its own stack are gone by now: they leave
    // the parent's child list when the test body ends, so nothing is deleted twice.
    void TearDown() override {
        AgentSuite::TearDown();
        window_.reset();
    }
    // The diagnostic sink keeps a bare pointer to the fixture, so a form holding these hooks must
    // not outlive it. The test about a read that outlives its form shares its list through a
    // shared_ptr instead.
    SourceFormHooks hooks(std::vector<kaplet_client::ScopeReadV3> scopes = someScopes()) {
        SourceFormHooks h;
        h.fetchScopes = scopesAnswer(std::move(scopes));
        h.diagnostic = [this](const QString& line) { lines_ << line; };
        return h;
    }
    std::unique_ptr<QWidget> window_;
    // The console lines written by dialogs that were opened with hooks(), in order. Tests look
    // here for what must be said and for values that must not leak into it.
    QStringList lines_;
};

// ---------------------------------------------------------------- create

TEST_F(SyncSources, CreateFormGrowsWithTheConnectorAndSendsTheExactBody) {
    // Opening the dialog starts the connectors read; bodyState() turns to "form" once the answer
    // is in, so fields and buttons are looked at after that wait.
    auto* dialog = SyncSourceCreateDialog::open(window_.get(), testProgram().services(), hooks());
    ASSERT_TRUE(waitFor([&] { return dialog->bodyState() == "form"; }));
    EXPECT_FALSE(dialog->submitButton()->isEnabled());
    // Without a connector the form cannot know about scopes or parameters, so it has these two
    // fields and refuses to be submitted.
    EXPECT_EQ(dialog->state().fieldNames(), (QStringList{"connector", "name"}));
    EXPECT_TRUE(lines_.contains("Available connectors:"));
    EXPECT_TRUE(lines_.contains("  - Folder"));

    // Choosing "Folder" through the real box brings the picker, checkbox and parameters.
    QComboBox* box = dialog->connectorBox();
    box->setFocus();
    // With nothing chosen yet, one Down selects the first entry. Going through the key, not
    // through selectConnector(), also tests that the box passes the choice on to the state.
    QTest::keyClick(box, Qt::Key_Down);
    ASSERT_TRUE(waitFor([&] { return dialog->state().selectedConnector() != nullptr; }));
    // The names come in form order: the fixed fields, then the scope and its checkbox that this
    // connector calls for, then the parameters as the definition lists them.
    EXPECT_EQ(dialog->state().fieldNames(),
              (QStringList{"connector", "name", "default_scope", "autoassign_scope_mapping", "path", "depth", "patterns", "follow_links"}));
    ASSERT_TRUE(dialog->submitButton()->isEnabled());

    // Nothing filled in: the checks run in order and nothing is sent.
    const auto before = requestsTo("POST", "/api/v1/sync/sources").size();
    // One click shows all messages together, so the checks do not stop at the first bad field.
    // "depth" is optional in the definition and still complains when empty, while the empty
    // optional list passes.
    QTest::mouseClick(dialog->submitButton(), Qt::LeftButton);
    EXPECT_EQ(dialog->fieldMessage("name"), "This field cannot be empty.");
    EXPECT_EQ(dialog->fieldMessage("default_scope"), "This field cannot be empty.");
    EXPECT_EQ(dialog->fieldMessage("path"), "This field cannot be empty.");
    EXPECT_EQ(dialog->fieldMessage("depth"), "This field requires a valid integer.");
    EXPECT_EQ(dialog->fieldMessage("patterns"), "");
    EXPECT_EQ(requestsTo("POST", "/api/v1/sync/sources").size(), before);

    auto* name = qobject_cast<QLineEdit*>(dialog->field("name"));
    // Two characters fall short of the minimum of three. The later " ab" passes because its
    // leading space counts, and that space must arrive in the body untrimmed.
    QTest::keyClicks(name, "ab");
    QTest::mouseClick(dialog->submitButton(), Qt::LeftButton);
    EXPECT_EQ(dialog->fieldMessage("name"), "Value must have a length greater than or equal to 3.");
    name->clear();
    QTest::keyClicks(name, " ab");
    QTest::keyClicks(qobject_cast<QLineEdit*>(dialog->field("path")), "/data/beam");
    QTest::keyClicks(qobject_cast<QLineEdit*>(dialog->field("depth")), "12");
    auto* autoassign = qobject_cast<QCheckBox*>(dialog->field("autoassign_scope_mapping"));
    QTest::mouseClick(autoassign, Qt::LeftButton, {}, QPoint(8, autoassign->height() / 2));  // on the box itself
    dialog->scopePicker()->openMenu();
    ASSERT_TRUE(dialog->scopePicker()->menu());
    // The search ignores case: "ARCH" leaves "Archive" as the single row.
    QTest::keyClicks(dialog->scopePicker()->searchField(), "ARCH");
    ASSERT_EQ(dialog->scopePicker()->menuList()->count(), 1);
    auto* list = dialog->scopePicker()->menuList();
    // Item views take mouse events on their viewport, and visualItemRect() is given in viewport
    // coordinates, so the click goes there and not to the list widget.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
    EXPECT_EQ(dialog->scopePicker()->button()->text(), "Archive");

    // The outer optional tells whether the signal came, the inner bool what it said, hence the
    // double dereference below. The slot holds a share of it, so a signal that comes after the
    // test body ended still has a place to write to.
    auto result = std::make_shared<std::optional<bool>>();
    QObject::connect(dialog, &SourceFormDialog::completed, [result](bool r) { *result = r; });
    QPointer<SourceFormDialog> alive(dialog);
    QTest::mouseClick(alive->submitButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return result->has_value(); }));
    EXPECT_TRUE(**result);
    const auto sent = requestsTo("POST", "/api/v1/sync/sources");
    ASSERT_EQ(sent.size(), before + 1);
    // The body is compared as text, so the order of the keys and the JSON types count: depth must
    // be the number 12, not "12", and the untouched list must be there as [].
    EXPECT_EQ(sent.back().body.toStdString(),
              R"({"name":" ab","connector":"folder","config_data":{"path":"/data/beam","depth":12,"patterns":[],"follow_links":false},)"
              R"("default_scope":"5e7c1a00-0000-4000-8000-000000000011","autoassign_scope_mapping":true})");
    EXPECT_EQ(SnackBarManager::instance().toneOf("Sync source created successfully"), SnackTone::success);
    // The diagnostics name the parameters, never their values.
    EXPECT_TRUE(lines_.contains("  Config data: path, depth, patterns, follow_links"));
    // The path was typed into the form, so finding it in a line would mean that a value was
    // printed.
    for (const QString& line : lines_) EXPECT_FALSE(line.contains("/data/beam")) << line.toStdString();
}

// A scope is set under "Folder" and must not survive the switch to "Archive". The second half
// gives an answer whose "detail" is a number, which the create dialog does not use as a message.
TEST_F(SyncSources, ConnectorWithoutScopeOrMappingSendsNeitherAndTheOddDetailGivesTheStatus) {
    auto* dialog = SyncSourceCreateDialog::open(window_.get(), testProgram().services(), hooks());
    ASSERT_TRUE(waitFor([&] { return dialog->bodyState() == "form"; }));
    dialog->state().selectConnector(0);  // Folder, with a picker
    dialog->state().setValue("default_scope", "5e7c1a00-0000-4000-8000-000000000010");
    dialog->state().selectConnector(1);  // Archive: DISABLED, no mapping support
    // The form's widgets are replaced after the choice, so the wait asks for a state that holds in
    // the new form alone: a name field and no scope picker.
    ASSERT_TRUE(waitFor([&] { return dialog->field("name") != nullptr && !dialog->scopePicker(); }));
    EXPECT_EQ(dialog->state().fieldNames(), (QStringList{"connector", "name"}));
    QTest::keyClicks(qobject_cast<QLineEdit*>(dialog->field("name")), "Tape");
    // The rule is spent after one request, so the second submit below reaches the agent's normal
    // handling. With "detail" being 7 the banner falls back to "HTTP 409"; the edit dialog shows
    // "taken" for the same body.
    agent().addFault({{"method", "POST"}, {"path", "/api/v1/sync/sources"}, {"times", 1}, {"action", "status"},
                      {"status", 409}, {"body", {{"detail", 7}, {"message", "taken"}}}});
    QTest::mouseClick(dialog->submitButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return dialog->errorBanner()->isVisible(); }));
    EXPECT_EQ(dialog->errorBannerText(), "HTTP 409");
    EXPECT_TRUE(dialog->submitButton()->isEnabled());
    // The uid set under "Folder" is gone from the body, while the mapping flag is still sent, as
    // false.
    EXPECT_EQ(requestsTo("POST", "/api/v1/sync/sources").back().body.toStdString(),
              R"({"name":"Tape","connector":"archive","config_data":{},"autoassign_scope_mapping":false})");
    // Failures print the status, never the answer body.
    EXPECT_TRUE(lines_.contains("Response status: 409"));
    for (const QString& line : lines_) EXPECT_FALSE(line.contains("taken")) << line.toStdString();
    QTest::mouseClick(dialog->errorBanner()->closeButton(), Qt::LeftButton);
    EXPECT_FALSE(dialog->errorBanner()->isVisible());
    // The next submit goes through and closes the dialog.
    QPointer<SourceFormDialog> alive(dialog);
    // Success may delete the dialog, so the wait goes through the QPointer and takes "gone" and
    // "hidden" as the same result.
    QTest::mouseClick(dialog->submitButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !alive || !alive->isVisible(); }));
}

// An agent without connectors leads to a page of its own with a button to the settings. Closing
// the settings must make the form read the connectors again.
TEST_F(SyncSources, AnAgentWithoutConnectorsOffersTheSettingsDialogOnItsFirstTab) {
    agent().seed({{"definitions", json::array()}});
    auto* dialog = SyncSourceCreateDialog::open(window_.get(), testProgram().services(), hooks());
    ASSERT_TRUE(waitFor([&] { return dialog->bodyState() == "noConnectors"; }));
    // Seeded before the settings open: the form reads again when they close, and the new
    // connectors have to be there by then.
    agent().seed({{"definitions", seededDefinitions()}});
    QTest::mouseClick(dialog->findChild<QPushButton*>("installConnectors"), Qt::LeftButton);
    vardelo::sync_settings::SyncSettingsDialog* settings = nullptr;
    ASSERT_TRUE(waitFor([&] {
        // The settings dialog is not handed to the test, so it is searched for among all
        // descendants of the window. The pointer is set by the condition and stays valid for the
        // checks after the wait.
        settings = window_->findChild<vardelo::sync_settings::SyncSettingsDialog*>();
        return settings != nullptr;
    }));
    EXPECT_EQ(settings->tabs()->currentIndex(), 0);
    // Closing the settings starts the new read; the body goes from "noConnectors" to "form"
    // without the create dialog being opened again.
    settings->reject();
    ASSERT_TRUE(waitFor([&] { return dialog->bodyState() == "form"; }));
    EXPECT_EQ(dialog->connectorBox()->count(), 2);
}

// ---------------------------------------------------------------- edit

TEST_F(SyncSources, EditPrefillsAndSendsTheParametersWithTheKeysItDoesNotShow) {
    // The record is taken before the dialog opens and is what the form is filled from; the agent
    // keeps its own copy, which the PATCH is applied to.
    const auto source = sourceRecord(seededSource(0));
    auto* dialog = SyncSourceEditDialog::open(window_.get(), testProgram().services(), source, hooks());
    ASSERT_TRUE(waitFor([&] { return dialog->bodyState() == "form"; }));
    EXPECT_FALSE(dialog->dismissibleOutside());
    EXPECT_EQ(qobject_cast<QLineEdit*>(dialog->field("name"))->text(), "Beamline A");
    EXPECT_EQ(qobject_cast<QLineEdit*>(dialog->field("depth"))->text(), "2");
    // A list parameter is kept as JSON text in the form's state, so the stored list with one entry
    // reads as ["*.h5"].
    EXPECT_EQ(dialog->state().value("patterns").toString(), R"(["*.h5"])");
    EXPECT_EQ(dialog->findChild<QLabel*>("connectorLine")->text(), "Connector: Folder");
    // The field's cursor stands at the end of the filled-in text, so typing " 2" without clearing
    // gives "Beamline A 2".
    QTest::keyClicks(qobject_cast<QLineEdit*>(dialog->field("name")), " 2");
    auto result = std::make_shared<std::optional<bool>>();
    QObject::connect(dialog, &SourceFormDialog::completed, [result](bool r) { *result = r; });
    QTest::mouseClick(dialog->submitButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return result->has_value(); }));
    EXPECT_TRUE(**result);
    // "ratio" and "extra" are stored but are no parameters of the connector: kept, in place.
    // Only the name changed: nothing else is sent.
    EXPECT_EQ(requestsTo("PATCH", "/api/v1/sync/sources/1").back().body.toStdString(), R"({"name":"Beamline A 2"})");
    EXPECT_EQ(SnackBarManager::instance().toneOf("Sync source updated successfully"), SnackTone::success);
}

// An Update without a change keeps every stored key, the ones without a field too.
TEST_F(SyncSources, AnUnchangedEditKeepsTheConfigurationTheFormDoesNotShow) {
    const auto source = sourceRecord(seededSource(0));
    auto* dialog = SyncSourceEditDialog::open(window_.get(), testProgram().services(), source, hooks());
    ASSERT_TRUE(waitFor([&] { return dialog->bodyState() == "form"; }));
    auto result = std::make_shared<std::optional<bool>>();
    QObject::connect(dialog, &SourceFormDialog::completed, [result](bool r) { *result = r; });
    QTest::mouseClick(dialog->submitButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return result->has_value(); }));
    EXPECT_TRUE(**result);
    const json stored = agent().state()["sources"][0]["config_data"];
    // A stored null and a missing key must be told apart, so the key's presence is checked before
    // its value. The same goes for "extra", whose value is null.
    ASSERT_TRUE(stored.contains("ratio"));
    EXPECT_EQ(stored["ratio"], 2.5);
    ASSERT_TRUE(stored.contains("extra"));
    EXPECT_TRUE(stored["extra"].is_null());
    EXPECT_EQ(stored["path"], "/data");
    EXPECT_EQ(stored["depth"], 2);
}

// Another program changes the source between the form's filling and Update: its name and
// a configuration value stay; ours changes the path. Also the keys the form does not show.
TEST_F(SyncSources, AnEditSendsOnlyTheChangedFieldsOverTheAgentsConfigurationOfNow) {
    const auto source = sourceRecord(seededSource(0));
    auto* dialog = SyncSourceEditDialog::open(window_.get(), testProgram().services(), source, hooks());
    ASSERT_TRUE(waitFor([&] { return dialog->bodyState() == "form"; }));
    // A full copy of the agent's configuration with one value changed from 2 to 5, so the other
    // program's PATCH keeps the remaining keys.
    json theirs = seededSource(0)["config_data"];
    theirs["depth"] = 5;
    // This write goes to the agent directly, past the open dialog, whose fields still hold the old
    // name and depth 2.
    vardelo::testing::OtherWriter(agent().baseUrl())
        .send("PATCH", "/api/v1/sync/sources/1", {{"name", "Renamed elsewhere"}, {"config_data", theirs}});
    auto* path = qobject_cast<QLineEdit*>(dialog->field("path"));
    ASSERT_NE(path, nullptr);
    path->selectAll();
    QTest::keyClicks(path, "/data/new");
    // The other program used the same method and path, so the log is emptied to leave the dialog's
    // own PATCH as the one counted below.
    agent().clearRequests();
    auto result = std::make_shared<std::optional<bool>>();
    QObject::connect(dialog, &SourceFormDialog::completed, [result](bool r) { *result = r; });
    QTest::mouseClick(dialog->submitButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return result->has_value(); }));
    EXPECT_TRUE(**result);
    const auto patches = requestsTo("PATCH", "/api/v1/sync/sources/1");
    ASSERT_EQ(patches.size(), 1u);
    // The path is the form's, the depth of 5 is the agent's present value and not the 2 that the
    // form was filled with. There is no "name" key, which is why "Renamed elsewhere" stays.
    EXPECT_EQ(patches[0].body.toStdString(),
              R"({"config_data":{"path":"/data/new","depth":5,"ratio":2.5,"patterns":["*.h5"],"extra":null}})");
    const json stored = agent().state()["sources"][0];
    EXPECT_EQ(stored["name"], "Renamed elsewhere");
    EXPECT_EQ(stored["config_data"]["depth"], 5);
    EXPECT_EQ(stored["config_data"]["path"], "/data/new");
    EXPECT_EQ(stored["config_data"]["ratio"], 2.5);
}

// Escape closes an untouched edit dialog at once; with a typed change it asks first, and
// Escape on the question closes the question alone.
TEST_F(SyncSources, EscapeAsksBeforeDiscardingTypedChanges) {
    // The same record opens both dialogs: the first is left as it was, the second gets a change.
    const auto source = sourceRecord(seededSource(0));
    // A closed dialog may be deleted while the event loop runs, and a QPointer turns null then,
    // where a plain pointer would dangle in the condition.
    QPointer<SyncSourceEditDialog> untouched = SyncSourceEditDialog::open(window_.get(), testProgram().services(), source, hooks());
    ASSERT_TRUE(waitFor([&] { return untouched->bodyState() == "form"; }));
    // The key goes to the field, as it would for a user who is typing, and has to reach the dialog
    // from there.
    QTest::keyClick(untouched->field("name"), Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return untouched.isNull() || !untouched->isVisible(); }));

    QPointer<SyncSourceEditDialog> dialog = SyncSourceEditDialog::open(window_.get(), testProgram().services(), source, hooks());
    ASSERT_TRUE(waitFor([&] { return dialog->bodyState() == "form"; }));
    auto* name = qobject_cast<QLineEdit*>(dialog->field("name"));
    QTest::keyClicks(name, " 2");
    QTest::keyClick(name, Qt::Key_Escape);
    QDialog* ask = nullptr;
    // The question is a window of its own and no call returns it, so it is looked up by object
    // name among the top-level widgets. Hidden ones are passed over, since a question already
    // closed may still be in the list.
    ASSERT_TRUE(waitFor([&] {
        for (auto* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible() && d->objectName() == "confirmationDialog") ask = d;
        return ask != nullptr;
    }));
    EXPECT_EQ(ask->windowTitle(), "Discard changes?");
    ASSERT_FALSE(dialog.isNull());
    EXPECT_TRUE(dialog->isVisible());
    QPointer<QDialog> question(ask);
    // The question is modal: the keyboard is its own.
    QTest::keyClick(ask->focusWidget() ? ask->focusWidget() : ask, Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return question.isNull() || !question->isVisible(); }));
    ASSERT_FALSE(dialog.isNull());
    EXPECT_TRUE(dialog->isVisible());
    // The typed text is still there after the question was turned down.
    EXPECT_EQ(name->text(), "Beamline A 2");

    QTest::keyClick(name, Qt::Key_Escape);
    // The old question may be deleted by now, and without this reset the wait below would end at
    // once with its stale pointer.
    ask = nullptr;
    ASSERT_TRUE(waitFor([&] {
        for (auto* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible() && d->objectName() == "confirmationDialog") ask = d;
        return ask != nullptr;
    }));
    QTest::mouseClick(ask->findChild<QPushButton*>("confirm"), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return dialog.isNull() || !dialog->isVisible(); }));
    // Discarding sends nothing: no PATCH was made by either dialog.
    EXPECT_TRUE(requestsTo("PATCH", "/api/v1/sync/sources/1").empty());
}

// The form still opens, to show the source and the reason, but without parameter fields and with
// its button off. The state is then asked to submit directly, to prove that it refuses by itself
// and does not lean on the disabled button.
TEST_F(SyncSources, EditingASourceWhoseConnectorIsGoneIsRefusedAndSendsNothing) {
    json defs = seededDefinitions();
    defs.erase(0);  // "folder" uninstalled; "archive" stays
    agent().seed({{"definitions", defs}});
    auto* dialog = SyncSourceEditDialog::open(window_.get(), testProgram().services(), sourceRecord(seededSource(0)), hooks());
    ASSERT_TRUE(waitFor([&] { return dialog->bodyState() == "form"; }));
    EXPECT_TRUE(dialog->errorBanner()->isVisible());
    EXPECT_EQ(dialog->errorBannerText(), SourceFormState::missingConnectorText("folder"));
    // With the definition gone there is no display name, so the line falls back to the identifier
    // in lower case.
    EXPECT_EQ(dialog->findChild<QLabel*>("connectorLine")->text(), "Connector: folder");
    EXPECT_FALSE(dialog->submitButton()->isEnabled());
    EXPECT_FALSE(dialog->field("path"));
    // Goes past the disabled button; the future ends with false, and the next line shows that no
    // request was made.
    EXPECT_FALSE(dialog->state().submit().get(1000));
    EXPECT_TRUE(requestsTo("PATCH", "/api/v1/sync/sources/1").empty());
}

// Without definitions the edit dialog has a "loadError" page where the create dialog offers the
// settings. The second half repeats the create test's odd 409 and expects another text for it.
TEST_F(SyncSources, EditShowsTheLoadFailureWithoutDefinitionsAndTheUsualErrorRule) {
    agent().seed({{"definitions", json::array()}});
    auto* empty = SyncSourceEditDialog::open(window_.get(), testProgram().services(), sourceRecord(seededSource(0)), hooks());
    ASSERT_TRUE(waitFor([&] { return empty->bodyState() == "loadError"; }));
    // The first dialog is closed before the connectors are seeded again, so the second one starts
    // with its own read.
    empty->reject();
    agent().seed({{"definitions", seededDefinitions()}});
    auto* dialog = SyncSourceEditDialog::open(window_.get(), testProgram().services(), sourceRecord(seededSource(0)), hooks());
    ASSERT_TRUE(waitFor([&] { return dialog->bodyState() == "form"; }));
    agent().addFault({{"method", "PATCH"}, {"path", "/api/v1/sync/sources/1"}, {"times", 1}, {"action", "status"},
                      {"status", 409}, {"body", {{"detail", 7}, {"message", "taken"}}}});
    // A change to send: an unchanged source sends nothing.
    QTest::keyClicks(qobject_cast<QLineEdit*>(dialog->field("name")), " 2");
    QTest::mouseClick(dialog->submitButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return dialog->errorBanner()->isVisible(); }));
    // "detail" is a number here as well, but the edit dialog goes on to "message" and shows it,
    // where the create dialog gives the status.
    EXPECT_EQ(dialog->errorBannerText(), "taken");
    // The edit dialog shows the failure in its banner and writes no line about a failed creation
    // to the sink it was given.
    EXPECT_TRUE(lines_.filter("Error creating").isEmpty());
}

// ---------------------------------------------------------------- detail panel

// A changed counter while the source syncs: the same widgets show the new value, the scroll
// stays where the user left it, and a press and release across the update clicks once.
TEST_F(SyncSources, DetailPanelUpdatesInPlace) {
    json j = seededSource(0);
    DetailHooks hooks;
    // The name is ready at once and depends on nothing from the agent, so the test controls when
    // the rows stop changing.
    hooks.fetchScope = [](const QString& uid) {
        return rest::Future<std::optional<kaplet_client::ScopeReadV3>>::ready(scope(uid.toUtf8().constData(), "Lab"));
    };
    // A child of the window that lives on the test's stack: it is destroyed when the body ends,
    // before TearDown deletes the window.
    SyncSourceDetailPanel panel(sourceRecord(j), testProgram().services(), [] {}, window_.get(), hooks);
    // The height of 260 is too small for the rows, which gives the scroll area the range that the
    // test asserts further down.
    panel.resize(900, 260);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    // The scope's name adds text to a row. Waiting for it first keeps a late layout change from
    // being taken for an effect of setSource().
    ASSERT_TRUE(waitFor([&] { return panel.state().defaultScopeName().has_value() && panel.rowValue("Default Scope").startsWith("Lab"); }));
    QApplication::processEvents();
    QPointer<QPushButton> edit = panel.button("edit");
    ASSERT_TRUE(edit);
    auto* scroll = panel.findChildren<QScrollArea*>().front();
    ASSERT_GT(scroll->verticalScrollBar()->maximum(), 0);
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    const int scrolled = scroll->verticalScrollBar()->value();
    QSignalSpy clicks(edit.data(), &QPushButton::clicked);

    // The button is held down while the new record arrives. Had setSource() replaced the widgets,
    // the release would go to another button or a dead one and no click would be counted.
    QTest::mousePress(edit, Qt::LeftButton, {}, edit->rect().center());
    j["items_total"] = 7;
    j["items_synchronized"] = 3;
    panel.setSource(sourceRecord(j));
    QApplication::processEvents();
    EXPECT_EQ(panel.rowValue("Items Total"), "7");
    EXPECT_EQ(panel.rowValue("Items Synchronized"), "3");
    ASSERT_FALSE(edit.isNull());
    // The same pointers as before prove that the labels were updated in place and not made again.
    EXPECT_EQ(panel.button("edit"), edit.data());
    EXPECT_EQ(panel.findChildren<QScrollArea*>().front(), scroll);
    EXPECT_EQ(scroll->verticalScrollBar()->value(), scrolled);
    QTest::mouseRelease(edit, Qt::LeftButton, {}, edit->rect().center());
    EXPECT_EQ(clicks.count(), 1);
    // The one click opened the edit dialog; whatever dialog is visible is closed here, so the rest
    // of the test has the panel to itself.
    for (auto* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) d->reject();

    // A row that appears (an owner) builds the panel anew.
    j["owner"] = "bob";
    // The record gets an owner by name, so the older flag is dropped from the JSON. The added row
    // changes the panel's structure, which the in-place path cannot express.
    j.erase("has_owner");
    panel.setSource(sourceRecord(j));
    EXPECT_EQ(panel.rowValue("Owner"), "bob");
}

// A megabyte name, connector and owner: the rows show bounded prefixes and keep the panel's
// width (before, the whole name was laid out at every pass and widened the rows to a
// sideways scroll; selecting such a source took seconds).
TEST_F(SyncSources, DetailPanelBoundsMegabyteTexts) {
    // The shift gives 1,048,576 characters, far above the limit for shown text, so a single row
    // laid out whole would be noticed.
    const std::string mega(1 << 20, 'm');
    json j = seededSource(0);
    j["name"] = "Mega " + mega;
    j["connector_identifier"] = "conn" + mega;
    j["owner"] = "own" + mega;
    // Without a default scope there is no name to look up, so the empty hooks are enough.
    j.erase("default_scope");
    SyncSourceDetailPanel panel(sourceRecord(j), testProgram().services(), [] {}, window_.get(), DetailHooks{});
    panel.resize(900, 400);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    QApplication::processEvents();
    for (const char* row : {"Name", "Connector", "Owner"}) {
        // The allowed extra character is the ellipsis that marks a cut, U+2026, which the next
        // line asks for.
        EXPECT_LE(panel.rowValue(row).size(), vardelo::ui::kShownTextLimit + 1) << row;
        EXPECT_TRUE(panel.rowValue(row).endsWith(QChar(0x2026))) << row;
    }
    EXPECT_TRUE(panel.rowValue("Name").startsWith("Mega mmm"));
    auto* scroll = panel.findChildren<QScrollArea*>().front();
    // A maximum of 0 means that there is nothing to scroll to sideways, so no row is wider than
    // the view.
    EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0);
    EXPECT_LE(panel.minimumSizeHint().width(), 900);
    // A pass with the same record updates in place, still bounded.
    j["items_total"] = 9;
    panel.setSource(sourceRecord(j));
    QApplication::processEvents();
    EXPECT_EQ(panel.rowValue("Items Total"), "9");
    EXPECT_LE(panel.rowValue("Name").size(), vardelo::ui::kShownTextLimit + 1);
    EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0);
}

// Two matters that depend on late answers: the error count, read from the agent, and the scope
// names, which the test releases in an order of its choice.
TEST_F(SyncSources, DetailPanelCountsErrorsAndDropsAStaleScopeName) {
    json errors = json::array();
    // Twelve records are seeded, and the row below must say "10 errors": the panel's count stops
    // at ten.
    for (int i = 0; i < 12; ++i)
        errors.push_back({{"id", i + 1}, {"sync_source_id", 1}, {"sync_iteration", i}, {"log_exception", "E"},
                          {"log_timestamp", "2024-05-01T09:00:00Z"}});
    agent().seed({{"source_errors", errors}});
    json j = seededSource(0);
    j["status"] = "error";
    // Scope answers held back until the test lets them go.
    std::map<QString, rest::Promise<std::optional<kaplet_client::ScopeReadV3>>> pending;
    DetailHooks hooks;
    // Each request puts a fresh promise under its uid, so the test decides when and in which order
    // the answers come. The map is declared before the panel and so outlives it, as the hook holds
    // it by reference.
    hooks.fetchScope = [&pending](const QString& uid) {
        pending[uid] = {};
        return pending[uid].future();
    };
    QStringList debug;
    hooks.debug = [&debug](const QString& line) { debug << line; };
    int refreshed = 0;
    SyncSourceDetailPanel panel(sourceRecord(j), testProgram().services(), [&] { ++refreshed; }, window_.get(), hooks);
    panel.resize(1000, 600);
    panel.show();
    ASSERT_TRUE(waitFor([&] { return panel.hasRow("Errors"); }));
    EXPECT_EQ(panel.rowValue("Errors"), "10 errors");
    // The count is on screen beside its button, also in a narrow panel.
    for (int width : {1000, 640}) {
        // At both widths the label has to be visible and at least as wide as its own text. The
        // pointer lives outside the condition so that a failure can print the width found, or -1
        // when there was no such label.
        panel.resize(width, 600);
        QLabel* count = nullptr;
        ASSERT_TRUE(waitFor([&] {
            for (auto* l : panel.findChildren<QLabel*>("rowValue"))
                if (l->property("row").toString() == "Errors" && l->isVisible()) count = l;
            return count && count->width() >= count->fontMetrics().horizontalAdvance(count->text());
        })) << width << ": " << (count ? count->width() : -1);
    }
    panel.resize(1000, 600);
    EXPECT_TRUE(panel.pausedBanner());
    EXPECT_TRUE(panel.unmappedBanner());
    EXPECT_EQ(panel.rowValue("Status"), "error");
    EXPECT_EQ(panel.rowValue("Last Update"), "2024-05-01 12:00:00");

    json second = j;
    second["default_scope"] = "5e7c1a00-0000-4000-8000-000000000011";
    json third = j;
    third["default_scope"] = "5e7c1a00-0000-4000-8000-000000000012";
    // With the panel's first request, three lookups are now open: uids ending in 010, 011 and 012.
    // The last one belongs to the record shown.
    panel.setSource(sourceRecord(second));
    panel.setSource(sourceRecord(third));
    // Answered newest first. The two late answers belong to scopes the panel has left, and must
    // not replace "Latest"; a panel that took whatever came last would show "First".
    pending["5e7c1a00-0000-4000-8000-000000000012"].resolve(scope("5e7c1a00-0000-4000-8000-000000000012", "Latest"));
    pending["5e7c1a00-0000-4000-8000-000000000011"].resolve(scope("5e7c1a00-0000-4000-8000-000000000011", "Stale"));
    pending["5e7c1a00-0000-4000-8000-000000000010"].resolve(scope("5e7c1a00-0000-4000-8000-000000000010", "First"));
    EXPECT_EQ(panel.state().defaultScopeName().value_or(""), "Latest");
    EXPECT_EQ(panel.rowValue("Default Scope"), "Latest\n5e7c1a00-0000-4000-8000-000000000012");

    // One error record: "1 error"; a source out of "error" shows no row and no banner.
    agent().seed({{"source_errors", json::array({errors[0]})}});
    // Seeding fewer errors does not reach the panel by itself. The record with a newer
    // "last_update" makes it read the count again, and the row turns from 10 errors to "1 error".
    json later = third;
    later["last_update"] = "2024-05-01T12:00:05Z";
    panel.setSource(sourceRecord(later));
    ASSERT_TRUE(waitFor([&] { return panel.rowValue("Errors") == "1 error"; }));
    json stopped = later;
    stopped["status"] = "stopped";
    panel.setSource(sourceRecord(stopped));
    EXPECT_FALSE(panel.hasRow("Errors"));
    EXPECT_FALSE(panel.pausedBanner());
    // The callback belongs to actions that change the source; handing over records and reading
    // counts must not call it.
    EXPECT_EQ(refreshed, 0);
}

// Return on the paused banner's Start: one start reaches the agent. While it waits the
// keyboard stays at the button's place through the passes that hand the panel new records
// (one of them adds a banner above, so the panel is made anew), a second Return there sends
// nothing, and the keyboard is back on the button when the answer has come.
TEST_F(SyncSources, ReturnOnResumeKeepsTheKeyboardWhileItWaits) {
    // Status "error" brings the paused banner, which holds the Start button under test.
    json j = seededSource(0);
    j["status"] = "error";
    DetailHooks hooks;
    hooks.fetchScope = [](const QString&) { return rest::Future<std::optional<kaplet_client::ScopeReadV3>>::ready(std::nullopt); };
    int refreshed = 0;
    auto* panel = new SyncSourceDetailPanel(sourceRecord(j), testProgram().services(), [&] { ++refreshed; }, window_.get(), hooks);
    // The layout gives the panel the window's space, as the checks of geometry need a panel that
    // is really laid out.
    auto* layout = new QVBoxLayout(window_.get());
    layout->addWidget(panel);
    // Return presses the focused button, as on the page.
    vardelo::pressFocusedButtonOnEnter(window_.get());
    panel->show();
    // Qt reports a focus widget for the active window alone, so the window is made active before
    // focus is given or checked.
    QApplication::setActiveWindow(window_.get());
    ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == window_.get(); }));
    // Its error count read, the panel has its rows.
    ASSERT_TRUE(waitFor([&] { return panel->state().errorCount().has_value(); }));
    QApplication::processEvents();
    QPushButton* start = panel->button("resume");
    ASSERT_NE(start, nullptr);
    start->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), start);
    // Empties the log, so that the check at the end counts the starts sent from here on.
    agent().clearRequests();
    // The answer is held for two seconds, which leaves time for the passes below to run while the
    // start is still open.
    agent().addFault({{"method", "POST"}, {"path", "/api/v1/sync/sources/1/start"}, {"action", "delay"}, {"seconds", 2}});
    QTest::keyClick(start, Qt::Key_Return);
    ASSERT_TRUE(panel->state().resuming());
    // True while another widget, not a button, has the keyboard at the exact place of the disabled
    // Start button. Disabling a focused widget makes Qt pass the focus on, and a neighbouring
    // button would then take the next Return. The button is looked up at each call, since the
    // panel may have been rebuilt.
    const auto heldAtStart = [&] {
        QWidget* held = QApplication::focusWidget();
        QPushButton* shown = panel->button("resume");
        return held && shown && held != shown && !qobject_cast<QAbstractButton*>(held) && panel->isAncestorOf(held) &&
               held->geometry() == shown->geometry() && !shown->isEnabled() && shown->text() == "Starting\u2026";
    };
    EXPECT_TRUE(heldAtStart());
    // Passes meanwhile: new counters, the same widgets.
    for (int pass = 0; pass < 3; ++pass) {
        json later = j;
        later["items_total"] = 100 + pass;
        panel->setSource(sourceRecord(later));
        QApplication::processEvents();
        // The same button object after each pass: new counters must not rebuild the panel, as that
        // would move the keyboard.
        EXPECT_EQ(panel->button("resume"), start);
        EXPECT_TRUE(heldAtStart()) << pass;
    }
    // A banner more: the panel is made anew, the keyboard waits at the new button.
    json unmapped = j;
    unmapped["items_unmapped_scope_count"] = 2;
    panel->setSource(sourceRecord(unmapped));
    QApplication::processEvents();
    ASSERT_NE(panel->unmappedBanner(), nullptr);
    EXPECT_TRUE(heldAtStart());
    // Both keys would press a button that has the focus. Here they meet the widget that keeps the
    // place, so no second start may follow.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    // The panel calls its refresh callback once the delayed answer is in; focus comes back in a
    // step of its own, so it has its own wait.
    ASSERT_TRUE(waitFor([&] { return refreshed == 1 && !panel->state().resuming(); }));
    ASSERT_TRUE(waitFor([&] { return panel->button("resume") && QApplication::focusWidget() == panel->button("resume"); }));
    EXPECT_TRUE(panel->button("resume")->isEnabled());
    EXPECT_EQ(panel->button("resume")->text(), "Start");
    EXPECT_EQ(requestsTo("POST", "/api/v1/sync/sources/1/start").size(), 1u);
    // No Return reached another button: nothing opened.
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(w != window_.get() && w->isVisible() && w->inherits("QDialog")) << w->objectName().toStdString();
}

// Follows two actions of the panel from click to request: starting a paused source and resetting
// its items. Both call the refresh callback on success, which serves as the sign that the answer
// was handled.
TEST_F(SyncSources, DetailPanelResumesAndResetsFailedItemsOnlyByDefault) {
    json j = seededSource(0);
    j["status"] = "error";
    DetailHooks hooks;
    hooks.fetchScope = [](const QString&) { return rest::Future<std::optional<kaplet_client::ScopeReadV3>>::ready(std::nullopt); };
    int refreshed = 0;
    SyncSourceDetailPanel panel(sourceRecord(j), testProgram().services(), [&] { ++refreshed; }, window_.get(), hooks);
    panel.show();
    QTest::mouseClick(panel.button("resume"), Qt::LeftButton);
    // Checked without running the event loop: the panel must change to its waiting state in the
    // click itself, or a quick second click could send another start.
    EXPECT_TRUE(panel.state().resuming());
    EXPECT_EQ(panel.button("resume")->text(), "Starting\u2026");
    EXPECT_FALSE(panel.button("resume")->isEnabled());
    ASSERT_TRUE(waitFor([&] { return refreshed == 1; }));
    EXPECT_EQ(SnackBarManager::instance().toneOf("Sync source \"Beamline A\" started"), SnackTone::success);
    EXPECT_FALSE(panel.state().resuming());

    QTest::mouseClick(panel.button("resetItems"), Qt::LeftButton);
    QDialog* reset = nullptr;
    ASSERT_TRUE(waitFor([&] {
        reset = window_->findChild<QDialog*>("resetItemsDialog");
        return reset && reset->isVisible();
    }));
    // The narrower choice is preselected, so confirming at once leaves the successful items alone
    // and sends include_successful=false.
    EXPECT_TRUE(reset->findChild<QRadioButton*>("failedOnly")->isChecked());
    QTest::mouseClick(reset->findChild<QPushButton*>("confirm"), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return refreshed == 2; }));
    auto sent = requestsTo("POST", "/api/v1/sync/sources/1/reset-sync-items");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(vardelo::testing::queryText(sent[0]), "include_successful=false");
    // The message begins with "Reset " and goes on with text the test does not fix, so it is found
    // by that beginning and its tone is asked for by the whole text found.
    const QStringList texts = SnackBarManager::instance().visibleTexts();
    ASSERT_FALSE(texts.filter("Reset ").isEmpty());
    EXPECT_EQ(SnackBarManager::instance().toneOf(texts.filter("Reset ").first()), SnackTone::warning);

    // Opened by the call this time, which returns the dialog; the button's way to it was tested
    // above.
    auto* again = panel.showResetItemsDialog();
    auto* allItems = again->findChild<QRadioButton*>("allItems");
    // The click is placed near the left edge, where the round indicator is, because the widget can
    // be wider than its indicator and label.
    QTest::mouseClick(allItems, Qt::LeftButton, {}, QPoint(8, allItems->height() / 2));
    ASSERT_TRUE(allItems->isChecked());
    QTest::mouseClick(again->findChild<QPushButton*>("confirm"), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return requestsTo("POST", "/api/v1/sync/sources/1/reset-sync-items").size() == 2; }));
    EXPECT_EQ(vardelo::testing::queryText(requestsTo("POST", "/api/v1/sync/sources/1/reset-sync-items")[1]), "include_successful=true");
}

// The configuration is shown as indented text, and a connector without mapping support loses the
// mapping rows and section. The banner about unmapped items stays, since it follows the item count
// and not that support.
TEST_F(SyncSources, DetailPanelShowsTheConfigurationAndHidesMappingsWithoutSupport) {
    json j = seededSource(0);
    j["config_data"] = json::parse(R"({"path": "/data", "note": "a: b", "targets": [{"k": 1}]})");
    j["supports_scope_mapping"] = false;
    DetailHooks hooks;
    hooks.fetchScope = [](const QString&) { return rest::Future<std::optional<kaplet_client::ScopeReadV3>>::ready(std::nullopt); };
    SyncSourceDetailPanel panel(sourceRecord(j), testProgram().services(), [] {}, window_.get(), hooks);
    ASSERT_TRUE(panel.configLabel());
    // "a: b" is quoted because its colon would read as another key; the plain path needs no
    // quotes. The list entry is an object, so it gets a dash of its own with the key one level
    // deeper.
    EXPECT_EQ(panel.configLabel()->text(), "path: /data\nnote: \"a: b\"\ntargets:\n  -\n    k: 1");
    EXPECT_FALSE(panel.hasRow("Auto-assign Scope Mapping"));
    EXPECT_FALSE(panel.findChild<QWidget*>("mappingsSection"));
    EXPECT_TRUE(panel.unmappedBanner());
    j["config_data"] = json::object();
    // An empty configuration removes the label altogether and does not leave it standing with no
    // text.
    panel.setSource(sourceRecord(j));
    EXPECT_FALSE(panel.configLabel());
}

// ---------------------------------------------------------------- mappings

// "Add Mapping" clicked and the identifier typed at once, each key sent to the window that has
// the keyboard as the X server sends it (no event processing between the click and the first
// key): every letter reaches the form's identifier, and Tab stays inside the form.
TEST_F(SyncSources, TheIdentifierTypedRightAfterTheClickReachesTheMappingFormWhole) {
    // The scopes are ready at once, so nothing about the picker can delay the form that the click
    // opens.
    auto* dialog = SyncSourceScopeMappingsDialog::open(window_.get(), testProgram().services(), sourceRecord(seededSource(0)), scopesAnswer(someScopes()));
    ASSERT_TRUE(waitFor([&] { return dialog->contentState() == "list"; }));
    auto* add = dialog->findChild<QPushButton*>("addMapping");
    ASSERT_NE(add, nullptr);
    ASSERT_TRUE(waitFor([&] { return add->isVisible() && add->isEnabled(); }));
    // Keys go to the window that has the keyboard, so the dialog must have it before the click, as
    // it would for a user.
    ASSERT_TRUE(giveKeyboardTo(dialog));
    QTest::mouseClick(add, Qt::LeftButton);
    // Sent straight after the click. The form has to exist and hold the keyboard by the time the
    // click returns, or the first letters would go to the dialog behind it.
    vardelo::testing::typeToFocusWindow(QStringLiteral("beam_z"));
    ScopeMappingFormDialog* form = nullptr;
    ASSERT_TRUE(waitFor([&] { return (form = dialog->findChild<ScopeMappingFormDialog*>()) && form->isVisible(); }));
    EXPECT_EQ(form->identifierField()->text(), "beam_z");
    EXPECT_FALSE(form->identifierField()->isReadOnly());
    // Eight steps are meant to go round the form's fields, so that leaving it at the end of the
    // tab order would show.
    for (int i = 0; i < 8; ++i) {
        vardelo::testing::keyToFocusWindow(Qt::Key_Tab);
        ASSERT_TRUE(form->isAncestorOf(QApplication::focusWidget())) << "Tab " << i;
    }
    QPointer<ScopeMappingFormDialog> alive(form);
    // The cast picks QDialog's public done(), whatever access the form gives its own; the call is
    // virtual, so an override still runs.
    static_cast<QDialog*>(form)->done(QDialog::Rejected);
    ASSERT_TRUE(waitFor([&] { return alive.isNull() || !alive->isVisible(); }));
    EXPECT_TRUE(dialog->isVisible());
}

// One mapping goes through its whole life against the agent: made from an unmapped identifier,
// another one changed and deleted, and the rest assigned at once. Messages and lists are waited
// for, as each step reads the lists again.
TEST_F(SyncSources, MappingsAreMadeChangedDeletedAndAutoAssigned) {
    auto* dialog = SyncSourceScopeMappingsDialog::open(window_.get(), testProgram().services(), sourceRecord(seededSource(0)), scopesAnswer(someScopes()));
    ASSERT_TRUE(waitFor([&] { return dialog->contentState() == "list"; }));
    EXPECT_EQ(dialog->content()->findChild<QLabel*>("mappingsHeading")->text(), "Mappings (1)");
    EXPECT_EQ(dialog->content()->findChild<QLabel*>("unmappedHeading")->text(), "Unmapped Identifiers (2)");

    // "Map" on an unmapped identifier: filled in, read-only; nothing chosen gives "Required".
    QTest::mouseClick(dialog->content()->findChild<QPushButton*>("map"), Qt::LeftButton);
    ScopeMappingFormDialog* form = nullptr;
    // The form exists before its scopes are in, so the wait covers both; opening the picker
    // earlier would show an incomplete list.
    ASSERT_TRUE(waitFor([&] {
        form = dialog->findChild<ScopeMappingFormDialog*>();
        return form && !form->state().scopesLoading();
    }));
    EXPECT_EQ(form->identifierField()->text(), "beam_b");
    EXPECT_TRUE(form->identifierField()->isReadOnly());
    // Submitted without a scope on purpose: the form must answer with "Required" and stay open.
    QTest::mouseClick(form->submitButton(), Qt::LeftButton);
    EXPECT_EQ(form->scopeMessage()->text(), "Required");
    form->picker()->openMenu();
    QTest::keyClicks(form->picker()->searchField(), "physics");
    ASSERT_EQ(form->picker()->menuList()->count(), 1);
    auto* list = form->picker()->menuList();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
    // isHidden() tells whether the label itself was hidden, whatever its parents do. Choosing a
    // scope must take the message away without another submit.
    EXPECT_TRUE(form->scopeMessage()->isHidden());
    QTest::mouseClick(form->submitButton(), Qt::LeftButton);
    // The word comes with the answer to the create, the list with the reads after it: each
    // waited for itself (a late reread outlasts the word).
    ASSERT_TRUE(waitFor([&] { return SnackBarManager::instance().toneOf("Scope mapping created") == SnackTone::success; }));
    ASSERT_TRUE(waitFor([&] { return dialog->state().mappings().size() == 2 && !dialog->state().loading(); }));
    // "beam_b" has moved over to the mappings, which leaves the second of the two unmapped
    // identifiers.
    EXPECT_EQ(dialog->state().unmapped(), QStringList{"beam c"});

    // Edit: the update goes to the mapping's own identifier.
    dialog->showEditDialog(dialog->state().mappings()[0]);
    // The form used for creating may still be among the children until it is deleted, so the
    // condition also asks for the editing state.
    ASSERT_TRUE(waitFor([&] {
        form = dialog->findChild<ScopeMappingFormDialog*>();
        return form && form->state().edit() && !form->state().scopesLoading();
    }));
    form->state().chooseScope("5e7c1a00-0000-4000-8000-000000000011");
    QTest::mouseClick(form->submitButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return SnackBarManager::instance().visibleTexts().contains("Scope mapping updated"); }));
    // The identifier is part of the path and the body carries the scope alone: an edit cannot
    // rename a mapping.
    auto patched = requestsTo("PATCH", "/api/v1/sync/sources/1/scope-mappings/beam_a");
    ASSERT_EQ(patched.size(), 1u);
    EXPECT_EQ(patched[0].body.toStdString(), R"({"scope_uuid":"5e7c1a00-0000-4000-8000-000000000011"})");

    // Delete at once, without a question; then auto-assign the rest.
    ASSERT_TRUE(waitFor([&] { return dialog->contentState() == "list"; }));
    QTest::mouseClick(dialog->content()->findChild<QToolButton*>("deleteMapping"), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return SnackBarManager::instance().visibleTexts().contains("Deleted mapping: beam_a"); }));
    EXPECT_EQ(SnackBarManager::instance().toneOf("Deleted mapping: beam_a"), SnackTone::warning);
    QTest::mouseClick(dialog->autoassignButton(), Qt::LeftButton);
    // One identifier, "beam c", is left to assign, so the first press reports 1 and the second
    // finds nothing and reports 0.
    ASSERT_TRUE(waitFor([&] { return SnackBarManager::instance().visibleTexts().contains("Auto-assigned 1 scope mapping(s)"); }));
    QTest::mouseClick(dialog->autoassignButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return SnackBarManager::instance().visibleTexts().contains("Auto-assigned 0 scope mapping(s)"); }));
}

// A changed mapping with the same rows keeps the shown widgets: the scroll position stays and
// a press and release across the reload clicks once; a row that goes builds the list anew.
TEST_F(SyncSources, MappingsDialogUpdatesInPlace) {
    // Twelve rows are more than a dialog of 360 pixels can show, which gives the list a range to
    // scroll in.
    json unmapped = json::array();
    for (int i = 0; i < 12; ++i) unmapped.push_back("beam_u" + std::to_string(i));
    agent().seed({{"unmapped", {{"1", unmapped}}}});
    auto* dialog = SyncSourceScopeMappingsDialog::open(window_.get(), testProgram().services(), sourceRecord(seededSource(0)), scopesAnswer(someScopes()));
    dialog->resize(600, 360);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    ASSERT_TRUE(waitFor([&] { return dialog->contentState() == "list"; }));
    QApplication::processEvents();
    QPointer<QWidget> page = dialog->content();
    auto* scroll = dialog->findChildren<QScrollArea*>().front();
    ASSERT_GT(scroll->verticalScrollBar()->maximum(), 0);
    // The middle, not an end: a list built anew would start at the top, and a shorter one would
    // clip an end position, so a kept middle value says more.
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum() / 2);
    const int scrolled = scroll->verticalScrollBar()->value();
    QPointer<QToolButton> edit = page->findChild<QToolButton*>("editMapping");
    ASSERT_TRUE(edit);
    QSignalSpy clicks(edit.data(), &QToolButton::clicked);

    QTest::mousePress(edit, Qt::LeftButton, {}, edit->rect().center());
    // Called on the state, since the mouse is still holding the edit button down. The update and
    // the reads after it then happen between press and release.
    dialog->state().update("beam_a", "5e7c1a00-0000-4000-8000-000000000011");
    ASSERT_TRUE(waitFor([&] { return SnackBarManager::instance().visibleTexts().contains("Scope mapping updated"); }));
    ASSERT_TRUE(waitFor([&] { return !dialog->state().loading(); }));
    ASSERT_FALSE(page.isNull());
    ASSERT_FALSE(edit.isNull());
    EXPECT_EQ(dialog->content(), page.data());
    // The label is the same widget with the new uid in it: the row was changed, not replaced.
    EXPECT_EQ(page->findChild<QLabel*>("mappingUuid")->text(), "5e7c1a00-0000-4000-8000-000000000011");
    EXPECT_EQ(scroll->verticalScrollBar()->value(), scrolled);
    QTest::mouseRelease(edit, Qt::LeftButton, {}, edit->rect().center());
    EXPECT_EQ(clicks.count(), 1);
    // The edit form opened from the updated row starts at the new scope.
    ScopeMappingFormDialog* form = nullptr;
    // The click completed by the release opens the form. It must start from the updated mapping
    // and not from the values the row had when it was built.
    ASSERT_TRUE(waitFor([&] { return (form = dialog->findChild<ScopeMappingFormDialog*>()) != nullptr; }));
    EXPECT_EQ(form->state().selectedUuid(), std::optional<QString>("5e7c1a00-0000-4000-8000-000000000011"));
    form->reject();

    // A deleted mapping is a row that goes: the list is built anew without it.
    dialog->state().remove("beam_a");
    ASSERT_TRUE(waitFor([&] { return dialog->state().mappings().empty() && !dialog->state().loading(); }));
    // The page is another widget this time. With no mapping left its heading is missing too, while
    // the twelve unmapped rows are still listed.
    EXPECT_NE(dialog->content(), page.data());
    EXPECT_EQ(dialog->content()->findChild<QLabel*>("mappingsHeading"), nullptr);
    EXPECT_EQ(dialog->content()->findChildren<QLabel*>("unmappedIdentifier").size(), 12);
}

// "Map" on an identifier of 1.6 MB: the read-only field lays out a bounded prefix, the agent
// gets the identifier whole, and the mapping's row shows a bounded prefix again.
TEST_F(SyncSources, MapOnAMegabyteIdentifierLaysOutABoundedPrefixAndSendsItWhole) {
    // The identifier has a space and 1,600,005 characters in all, so both the shown text and the
    // request that carries it are put to the test.
    const std::string huge = "beam " + std::string(1600000, 'i');
    agent().seed({{"unmapped", {{"1", json::array({huge})}}}});
    auto* dialog = SyncSourceScopeMappingsDialog::open(window_.get(), testProgram().services(), sourceRecord(seededSource(0)), scopesAnswer(someScopes()));
    ASSERT_TRUE(waitFor([&] { return dialog->contentState() == "list"; }));
    QTest::mouseClick(dialog->content()->findChild<QPushButton*>("map"), Qt::LeftButton);
    ScopeMappingFormDialog* form = nullptr;
    ASSERT_TRUE(waitFor([&] {
        form = dialog->findChild<ScopeMappingFormDialog*>();
        return form && !form->state().scopesLoading();
    }));
    EXPECT_TRUE(form->identifierField()->isReadOnly());
    EXPECT_TRUE(form->identifierField()->text().startsWith("beam iii"));
    EXPECT_LE(form->identifierField()->text().size(), vardelo::ui::kShownTextLimit + 1);
    // The field shows a prefix, but the state keeps every character. Submitting the field's text
    // would create a mapping for an identifier that does not exist.
    EXPECT_EQ(form->state().identifier().size(), qsizetype(huge.size()));
    form->state().chooseScope("5e7c1a00-0000-4000-8000-000000000011");
    QTest::mouseClick(form->submitButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return SnackBarManager::instance().visibleTexts().contains("Scope mapping created"); }));
    ASSERT_EQ(requestsTo("POST", "/api/v1/sync/sources/1/scope-mappings").size(), 1u);
    ASSERT_TRUE(waitFor([&] { return !dialog->state().loading() && dialog->contentState() == "list"; }));
    // The agent filed it under the whole identifier.
    bool whole = false;
    // Compares with the full text, so a mapping filed under a cut identifier would not count.
    for (const auto& m : dialog->state().mappings()) whole = whole || m.scopeIdentifier() == huge;
    EXPECT_TRUE(whole);
    EXPECT_TRUE(dialog->state().unmapped().isEmpty());
    for (const QLabel* label : dialog->content()->findChildren<QLabel*>()) {
        SCOPED_TRACE(label->objectName().toStdString());
        EXPECT_LE(label->text().size(), vardelo::ui::kShownTextLimit + 1);
    }
}

// Two failures: the scopes cannot be read, so the form asks for a UUID by hand; later the read of
// the source fails, and the load must end there without asking for the unmapped identifiers.
TEST_F(SyncSources, MappingFormFallsBackToTheUuidFieldAndTheLoadStopsAtTheFirstFailure) {
    // The second seeded source has neither mappings nor unmapped identifiers, hence "empty"; its
    // id in the paths is 2.
    auto* dialog = SyncSourceScopeMappingsDialog::open(window_.get(), testProgram().services(), sourceRecord(seededSource(1)), scopesFailing());
    ASSERT_TRUE(waitFor([&] { return dialog->contentState() == "empty"; }));
    dialog->showAddDialog();
    ScopeMappingFormDialog* form = nullptr;
    ASSERT_TRUE(waitFor([&] { return (form = dialog->findChild<ScopeMappingFormDialog*>()) != nullptr; }));
    // isVisibleTo(form) asks whether the widget would show if the form did, so the answer does not
    // depend on the form being on screen yet.
    EXPECT_TRUE(form->manualField()->isVisibleTo(form));
    EXPECT_TRUE(form->manualNote()->isVisibleTo(form));
    EXPECT_FALSE(form->picker()->isVisibleTo(form));
    QTest::keyClicks(form->identifierField(), "beam_z");
    QTest::mouseClick(form->submitButton(), Qt::LeftButton);
    EXPECT_EQ(form->manualMessage()->text(), "Required");
    // The typed text is passed on as it is: the form asks for something in the field, not for the
    // shape of a UUID, and "typed-uuid" reaches the agent.
    QTest::keyClicks(form->manualField(), "typed-uuid");
    QTest::mouseClick(form->submitButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return SnackBarManager::instance().visibleTexts().contains("Scope mapping created"); }));
    EXPECT_EQ(requestsTo("POST", "/api/v1/sync/sources/2/scope-mappings").back().body.toStdString(),
              R"({"scope_identifier":"beam_z","scope_uuid":"typed-uuid"})");

    ASSERT_TRUE(waitFor([&] { return !dialog->state().loading() && dialog->contentState() == "list"; }));
    // Drops the requests of the loads so far; the check below would otherwise find their reads of
    // the unmapped identifiers.
    agent().clearRequests();
    agent().addFault({{"method", "GET"}, {"path", "/api/v1/sync/sources/2"}, {"times", 1}, {"action", "status"},
                      {"status", 500}, {"body", {{"detail", "source read failed"}}}});
    dialog->state().load();
    ASSERT_TRUE(waitFor([&] { return dialog->contentState() == "error"; }));
    EXPECT_EQ(dialog->content()->findChild<QLabel*>("loadErrorText")->text(), "source read failed");
    EXPECT_TRUE(requestsTo("GET", "/api/v1/sync/sources/2/scope-mappings/unmapped").empty());
}

// ---------------------------------------------------------------- delete and ownership

TEST_F(SyncSources, DeleteCannotBeClosedWhileRunningAndShowsARefusal) {
    // The first DELETE is refused and the second goes through, as the rule holds for one request.
    // The dialog has to recover from the refusal so that the same button can be used again.
    agent().addFault({{"method", "DELETE"}, {"path", "/api/v1/sync/sources/1"}, {"times", 1}, {"action", "status"},
                      {"status", 409}, {"body", {{"detail", "source is busy"}}}});
    auto* dialog = SyncSourceDeleteDialog::open(window_.get(), testProgram().services(), sourceRecord(seededSource(0)));
    QTest::mouseClick(dialog->deleteButton(), Qt::LeftButton);
    // Looked at before the answer is waited for, while the request is open: the button says so,
    // Cancel is off and Escape does nothing. Closing now would leave the user without the result.
    EXPECT_EQ(dialog->deleteButton()->text(), "Deleting...");
    EXPECT_FALSE(dialog->cancelButton()->isEnabled());
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_TRUE(dialog->isVisible());
    ASSERT_TRUE(waitFor([&] { return !dialog->state().busy(); }));
    EXPECT_EQ(dialog->errorLabel()->text(), "source is busy");
    // With the answer in, the dialog can be closed again and its delete button tried once more.
    EXPECT_TRUE(dialog->cancelButton()->isEnabled());

    auto result = std::make_shared<std::optional<bool>>();
    QObject::connect(dialog, &SyncSourceDeleteDialog::completed, [result](bool r) { *result = r; });
    QTest::mouseClick(dialog->deleteButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return result->has_value(); }));
    EXPECT_TRUE(**result);
    EXPECT_EQ(SnackBarManager::instance().toneOf("Sync source \"Beamline A\" deleted successfully"), SnackTone::success);
    // One of the two seeded sources is left, so the agent really removed it and the message is not
    // all that happened.
    EXPECT_EQ(agent().state()["sources"].size(), 1u);
}

// A long refusal fits its box: the box is inside the dialog, at most 240 px, the buttons stay.
TEST_F(SyncSources, ALongRefusalFitsTheDeleteDialog) {
    std::string refusal;
    // Numbered words, about ten thousand characters of them: the text has places to wrap, and its
    // beginning can be recognised in the last check.
    for (int i = 0; refusal.size() < 10000; ++i) refusal += "refused" + std::to_string(i) + " ";
    agent().addFault({{"method", "DELETE"}, {"path", "/api/v1/sync/sources/1"}, {"times", 1}, {"action", "status"},
                      {"status", 409}, {"body", {{"detail", refusal}}}});
    // A roomier parent, so that the limit on the box and not the window's size is what holds the
    // dialog back.
    window_->resize(1600, 1000);
    auto* dialog = SyncSourceDeleteDialog::open(window_.get(), testProgram().services(), sourceRecord(seededSource(0)));
    // Taken before the refusal, to show that the dialog did grow to make room for the box.
    const int before = dialog->height();
    QTest::mouseClick(dialog->deleteButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !dialog->state().busy(); }));
    QApplication::processEvents();
    auto* box = dialog->findChild<QWidget*>("errorBox");
    ASSERT_TRUE(box->isVisible());
    EXPECT_GT(dialog->height(), before);
    EXPECT_LE(dialog->height(), 1000);
    EXPECT_LE(dialog->errorLabel()->view()->height(), ErrorBox::kMaxHeight);
    EXPECT_TRUE(dialog->errorLabel()->view()->verticalScrollBar()->isVisible());
    // Each widget's rectangle is moved into the dialog's coordinates first, since its own position
    // is relative to its direct parent.
    for (QWidget* w : {box, static_cast<QWidget*>(dialog->deleteButton()), static_cast<QWidget*>(dialog->cancelButton())}) {
        const QRect r(w->mapTo(dialog, QPoint(0, 0)), w->size());
        EXPECT_TRUE(dialog->rect().contains(r)) << w->objectName().toStdString();
    }
    EXPECT_TRUE(dialog->errorLabel()->text().startsWith("refused0 refused1"));
}

// The shared error box: a short text takes its own height without a scroll bar; a long one,
// with or without spaces, wraps inside the box (never sideways) and scrolls within 240 px;
// the dialog re-fits when the box shows and hides.
TEST_F(SyncSources, ErrorBoxWrapsAnywhereAndStaysBounded) {
    QDialog dialog(window_.get());
    auto* column = new QVBoxLayout(&dialog);
    auto* box = new ErrorBox(&dialog);
    // The box announces that its height has changed and leaves the resizing to its owner. Without
    // this connection the dialog would keep its old height and squeeze the box.
    QObject::connect(box, &ErrorBox::refit, &dialog, [&] { dialog.adjustSize(); });
    column->addWidget(box);
    auto* button = new QPushButton("OK", &dialog);
    column->addWidget(button);
    // The width is fixed, so adjustSize() can change the height alone and the text has to wrap.
    dialog.setFixedWidth(460);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // The height with the box hidden; the dialog must come back to exactly this after clear().
    const int empty = dialog.height();
    struct Case {
        const char* label;
        QString text;
        bool scrolls;
    };
    // The long word has no space to break at, so it shows wrapping inside a word; the 1,500 short
    // words come to 12,000 characters and wrap in the usual way.
    const Case cases[] = {
        {"short", "agent refused", false},
        {"one long word", QString(5000, 'w'), true},
        {"many words", QString("refused ").repeated(1500), true},
    };
    for (const auto& c : cases) {
        box->setError(c.text);
        QApplication::processEvents();
        EXPECT_EQ(box->text(), c.text) << c.label;
        EXPECT_TRUE(box->isVisible()) << c.label;
        EXPECT_GT(dialog.height(), empty) << c.label;
        EXPECT_LE(box->view()->height(), ErrorBox::kMaxHeight) << c.label;
        // The scroll bar is expected for the long texts and must be missing for the short one,
        // whose box is as high as its line.
        EXPECT_EQ(box->view()->verticalScrollBar()->isVisible(), c.scrolls) << c.label;
        EXPECT_FALSE(box->view()->horizontalScrollBar()->isVisible()) << c.label;
        // The hidden bar alone would not prove that the text fits: a range above 0 would mean that
        // it still runs out sideways.
        EXPECT_EQ(box->view()->horizontalScrollBar()->maximum(), 0) << c.label;
        const QRect r(button->mapTo(&dialog, QPoint(0, 0)), button->size());
        EXPECT_TRUE(dialog.rect().contains(r)) << c.label;
    }
    box->clear();
    QApplication::processEvents();
    EXPECT_TRUE(box->isHidden());
    EXPECT_EQ(box->text(), "");
    EXPECT_EQ(dialog.height(), empty);
}

// Covers the fixed text for a 422, the way to the tokens, a successful second try, and the dimmed
// form of the dialog for a source that reports no owner.
TEST_F(SyncSources, TakeOwnershipHasItsOwn422TextAndOpensTheTokensTab) {
    json j = seededSource(0);
    j["status"] = "no_credentials";
    agent().addFault({{"method", "POST"}, {"path", "/api/v1/sync/sources/1/take-ownership"}, {"times", 1},
                      {"action", "status"}, {"status", 422}, {"body", {{"detail", "nope"}}}});
    auto* dialog = SyncSourceTakeOwnershipDialog::open(window_.get(), testProgram().services(), sourceRecord(j));
    ASSERT_TRUE(dialog->takeButton());
    QTest::mouseClick(dialog->takeButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !dialog->errorLabel()->text().isEmpty(); }));
    // The agent's own "nope" is not shown: for this status the dialog has a text that tells the
    // user what to do.
    EXPECT_EQ(dialog->errorLabel()->text(), SyncSourceTakeOwnershipDialog::k422Text);
    EXPECT_TRUE(dialog->takeButton()->isEnabled());

    QTest::mouseClick(dialog->tokensButton(), Qt::LeftButton);
    vardelo::sync_settings::SyncSettingsDialog* settings = nullptr;
    // Searched for under this dialog and not under the window, so the settings open on top of it;
    // it must still be there once they close.
    ASSERT_TRUE(waitFor([&] { return (settings = dialog->findChild<vardelo::sync_settings::SyncSettingsDialog*>()) != nullptr; }));
    EXPECT_EQ(settings->tabs()->currentIndex(), 2);
    settings->reject();
    QApplication::processEvents();
    EXPECT_TRUE(dialog->isVisible());

    auto result = std::make_shared<std::optional<bool>>();
    QObject::connect(dialog, &SyncSourceTakeOwnershipDialog::completed, [result](bool r) { *result = r; });
    QTest::mouseClick(dialog->takeButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return result->has_value(); }));
    EXPECT_TRUE(**result);
    EXPECT_EQ(SnackBarManager::instance().toneOf("You are now the owner of \"Beamline A\""), SnackTone::success);

    // With no owner to take over from, the card stays on view but has no button, and its
    // "available" property is false. The way to the tokens remains open.
    j["has_owner"] = false;
    auto* dimmed = SyncSourceTakeOwnershipDialog::open(window_.get(), testProgram().services(), sourceRecord(j));
    EXPECT_FALSE(dimmed->takeButton());
    EXPECT_FALSE(dimmed->takeCard()->property("available").toBool());
    EXPECT_TRUE(dimmed->tokensButton()->isEnabled());
}

// ---------------------------------------------------------------- errors

TEST_F(SyncSources, ErrorDialogListsTheRecordsInUtcAndSendsTheBareReport) {
    // The timestamp is given in UTC and expected back with the same hour, so a conversion to the
    // local zone of the machine would fail here.
    agent().seed({{"source_errors", json::array({{{"id", 1}, {"sync_source_id", 1}, {"sync_iteration", 7},
                                                  {"log_exception", "OSError: disk full"}, {"log_context", ""},
                                                  {"log_timestamp", "2024-05-01T09:00:00Z"}}})}});
    auto* dialog = SyncSourceErrorDialog::show(window_.get(), testProgram().services(), sourceRecord(seededSource(0)));
    ASSERT_TRUE(waitFor([&] { return dialog->viewState() == "list"; }));
    const QModelIndex record = dialog->recordsModel()->index(0, 0);
    EXPECT_EQ(record.data().toString(), "OSError: disk full");
    EXPECT_EQ(record.data(vardelo::ErrorRecordModel::IterationRole).toLongLong(), 7);
    EXPECT_EQ(record.data(vardelo::ErrorRecordModel::TimeRole).toString(), "2024-05-01 09:00:00");
    EXPECT_EQ(dialog->findChild<QLabel*>("sourceName")->text(), "Beamline A");
    // The first dialog is closed before the records are emptied; the second one then reads an
    // empty list.
    dialog->reject();

    agent().seed({{"source_errors", json::array()}});
    auto* empty = SyncSourceErrorDialog::show(window_.get(), testProgram().services(), sourceRecord(seededSource(0)));
    ASSERT_TRUE(waitFor([&] { return empty->viewState() == "empty"; }));
    EXPECT_EQ(empty->findChild<QLabel*>("noSourceErrors")->text(), "No error details available");
    // The report can be sent without any listed error, so it is tried in the empty view. The state
    // is driven directly and its future waited for, up to eight seconds.
    auto& form = *empty->findChild<vardelo::ReportErrorForm*>();
    form.state().setDescription("It broke");
    form.state().submitReport().get(8000);
    const auto reports = requestsTo("POST", "/api/v1/sync/sources/1/report-error");
    ASSERT_EQ(reports.size(), 1u);
    // The body is a bare JSON string: its first character is the quote, not the brace of an
    // object.
    EXPECT_EQ(reports[0].body.toStdString().front(), '"');
}

}  // namespace

namespace {

// A connector that declares one parameter twice is refused by name, and nothing is sent: its
// two fields would share one value (a text going out as the integer).
TEST_F(SyncSources, AConnectorDeclaringAParameterTwiceIsRefusedByName) {
    // The two declarations differ in type, so which of them a shared value should follow cannot be
    // decided; the definition is refused as a whole.
    agent().seed({{"definitions", json::parse(R"([
        {"name": "Twice", "identifier": "twice", "scope_requirement": "DISABLED",
         "config_data": [
             {"name": "depth", "type": "string", "is_required": false},
             {"name": "depth", "type": "integer", "is_required": false}]}])")}});
    auto* dialog = SyncSourceCreateDialog::open(window_.get(), testProgram().services(), hooks());
    ASSERT_TRUE(waitFor([&] { return dialog->bodyState() == "form"; }));
    QComboBox* box = dialog->connectorBox();
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Down);
    ASSERT_TRUE(waitFor([&] { return dialog->state().selectedConnector() != nullptr; }));
    const QString refused = QStringLiteral(
        "The connector \"Twice\" declares the parameter \"depth\" more than once; it cannot be used until the "
        "connector is fixed.");
    EXPECT_EQ(dialog->state().errorMessage(), refused);
    EXPECT_TRUE(dialog->errorBanner()->isVisibleTo(dialog));
    EXPECT_EQ(dialog->errorBannerText(), refused);
    // A valid name leaves the refusal as the one reason why nothing is sent.
    QTest::keyClicks(qobject_cast<QLineEdit*>(dialog->field("name")), "New source");
    const auto before = requestsTo("POST", "/api/v1/sync/sources").size();
    QTest::mouseClick(dialog->submitButton(), Qt::LeftButton);
    // The refusal comes before any request: once the click's events are handled, nothing went.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog->state().errorMessage(), refused);
    // Compared with the count from before the click, and the dialog is still open with its
    // message.
    EXPECT_EQ(requestsTo("POST", "/api/v1/sync/sources").size(), before);
    EXPECT_TRUE(dialog->isVisible());
}

}  // namespace

// ---------------------------------------------------------------- edits of any stored configuration

namespace {

// One parameter of each kind, all optional and with no scope, so that changing one of them cannot
// be stopped by a check on another.
json kindsDefinition() {
    return json::parse(R"([
        {"name": "Folder", "identifier": "folder", "scope_requirement": "DISABLED",
         "config_data": [
             {"name": "path", "type": "string", "is_required": false},
             {"name": "depth", "type": "integer", "is_required": false},
             {"name": "ratio", "type": "float", "is_required": false},
             {"name": "patterns", "type": "list", "is_required": false},
             {"name": "follow", "type": "boolean", "is_required": false}]}])");
}

// Replaces the whole configuration, so a test decides key by key what is stored, including keys
// left out.
json sourceWithConfig(const json& config) {
    json source = vardelo::testing::sourceJson(1, "Edited source");
    source["config_data"] = config;
    return source;
}

// Opens the dialog on the source as the agent holds it now, so seeding has to come first. EXPECT
// is used because GoogleTest's ASSERT macros return without a value and cannot stand in a function
// that returns one; after a failed wait the dialog is returned all the same.
SyncSourceEditDialog* openEdit(QWidget* window, const SourceFormHooks& hooks, int index = 0) {
    auto* dialog = SyncSourceEditDialog::open(window, testProgram().services(), sourceRecord(seededSource(index)), hooks);
    EXPECT_TRUE(waitFor([&] { return dialog->bodyState() == "form"; }));
    return dialog;
}

// Replaces a text field's content by typing.
void retype(QWidget* field, const QString& text) {
    // An ASSERT in a helper leaves the helper alone; the calling test runs on with the failure
    // recorded.
    ASSERT_NE(field, nullptr);
    field->setFocus();
    // Both kinds of text field are selected whole first, so the typed text takes the place of the
    // old one. A field of another kind gets the focus and is left unchanged.
    if (auto* line = qobject_cast<QLineEdit*>(field)) {
        line->selectAll();
        QTest::keyClicks(line, text);
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(field)) {
        plain->selectAll();
        QTest::keyClicks(plain, text);
    }
}

// Presses Update and waits for the dialog to end; its result.
bool pressUpdate(SourceFormDialog* dialog) {
    // Connected before the click, so a result that comes at once is not missed. False means either
    // that the dialog reported it or that no result came in time; the failed wait is recorded
    // separately.
    auto result = std::make_shared<std::optional<bool>>();
    QObject::connect(dialog, &SourceFormDialog::completed, [result](bool r) { *result = r; });
    QTest::mouseClick(dialog->submitButton(), Qt::LeftButton);
    EXPECT_TRUE(waitFor([&] { return result->has_value(); }));
    return result->value_or(false);
}

}  // namespace

// A stored value is compared as stored: missing, null, empty, fractional or text values under
// each kind of parameter take a typed value and send exactly that change, laid over the rest.
TEST_F(SyncSources, EveryStoredConfigurationSavesWithExactlyTheChangedField) {
    // Four parameters times five stored forms make twenty rounds, each with a source and a dialog
    // of its own.
    agent().seed({{"definitions", kindsDefinition()}});
    // The values of the parameters not under test in a round; they must come through the PATCH
    // unchanged.
    const json valid = {{"path", "/d"}, {"depth", 2}, {"ratio", 1.5}, {"patterns", {"a"}}, {"follow", false}};
    struct Typed {
        const char* parameter;
        QString text;  // empty: the checkbox is clicked
        json sent;
    };
    const std::vector<Typed> typed = {
        {"depth", "7", 7}, {"ratio", "3.25", 3.25}, {"patterns", R"(["x"])", json::array({"x"})}, {"follow", {}, true}};
    const std::vector<std::pair<const char*, std::optional<json>>> storedCases = {
        {"missing", std::nullopt}, {"null", json(nullptr)}, {"empty text", json("")},
        {"2.5", json(2.5)}, {"a text", json("abc")}};
    for (const auto& row : typed) {
        for (const auto& [label, stored] : storedCases) {
            SCOPED_TRACE(std::string(row.parameter) + " stored as " + label);
            json config = valid;
            // "missing" takes the key out, "null" leaves it there with no value. The two must both
            // accept a typed value, and only a separate case for each shows that.
            if (stored)
                config[row.parameter] = *stored;
            else
                config.erase(row.parameter);
            // The list is replaced by one source, so its id stays 1 and the same paths serve every
            // round.
            agent().seed({{"sources", json::array({sourceWithConfig(config)})}});
            agent().clearRequests();
            auto* dialog = openEdit(window_.get(), hooks());
            QWidget* field = dialog->field(row.parameter);
            ASSERT_NE(field, nullptr);
            if (row.text.isEmpty()) {
                auto* box = qobject_cast<QCheckBox*>(field);
                ASSERT_NE(box, nullptr);
                // Whatever is stored, a text or 2.5 too, the box starts unchecked, so one click
                // means true.
                ASSERT_FALSE(box->isChecked());
                QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
            } else {
                retype(field, row.text);
            }
            ASSERT_TRUE(pressUpdate(dialog)) << dialog->errorBannerText().toStdString();
            // Worked out from what was stored: for depth stored as "abc" and 7 typed, the body
            // holds path "/d", depth 7, ratio 1.5, patterns ["a"] and follow false. For a missing
            // key the assignment adds it.
            json expected = config;
            expected[row.parameter] = row.sent;
            const auto patches = requestsTo("PATCH", "/api/v1/sync/sources/1");
            ASSERT_EQ(patches.size(), 1u);
            EXPECT_EQ(patches[0].body.toStdString(), json({{"config_data", expected}}).dump());
            EXPECT_EQ(SnackBarManager::instance().toneOf("Sync source updated successfully"), SnackTone::success);
            // The message of this round must not satisfy the check of the next one.
            SnackBarManager::instance().dismissAll();
        }
    }
}

// A stored value that would not pass as typed, left alone while the name changes, is neither
// converted nor sent.
TEST_F(SyncSources, AnUntouchedStoredValueIsNeverConvertedNorSent) {
    agent().seed({{"definitions", kindsDefinition()}});
    // The path is a number, the depth a text and the ratio a whole number, while "follow" is not
    // stored at all. Checking or converting them on save would either block the rename or change
    // data nobody touched.
    agent().seed({{"sources", json::array({sourceWithConfig(
                                  {{"path", 12}, {"depth", "3"}, {"ratio", 4}, {"patterns", json::array()}})})}});
    agent().clearRequests();
    auto* dialog = openEdit(window_.get(), hooks());
    QTest::keyClicks(qobject_cast<QLineEdit*>(dialog->field("name")), " 2");
    ASSERT_TRUE(pressUpdate(dialog)) << dialog->errorBannerText().toStdString();
    const auto patches = requestsTo("PATCH", "/api/v1/sync/sources/1");
    ASSERT_EQ(patches.size(), 1u);
    EXPECT_EQ(patches[0].body.toStdString(), R"({"name":"Edited source 2"})");
    // Still the text "3" at the agent, not the number 3.
    EXPECT_EQ(agent().state()["sources"][0]["config_data"]["depth"], "3");
}

// The demo data's "Lab B" (no configuration at all) takes a scope, a path and a depth.
TEST_F(SyncSources, TheDemoSourceWithoutConfigurationSaves) {
    agent().clearRequests();
    // Position 1 is the source with id 2, whose paths are used below.
    auto* dialog = openEdit(window_.get(), hooks(), 1);
    ASSERT_EQ(dialog->state().source()->name(), "Lab B");
    dialog->scopePicker()->openMenu();
    auto* list = dialog->scopePicker()->menuList();
    ASSERT_NE(list, nullptr);
    // Takes whichever scope is listed first; its uid is read back from the state and put into the
    // expected body, so the test does not depend on the order.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
    retype(dialog->field("path"), "/data/labb");
    retype(dialog->field("depth"), "3");
    const std::string scope = dialog->state().value("default_scope").toString().toStdString();
    ASSERT_FALSE(scope.empty());
    ASSERT_TRUE(pressUpdate(dialog)) << dialog->errorBannerText().toStdString();
    const auto patches = requestsTo("PATCH", "/api/v1/sync/sources/2");
    ASSERT_EQ(patches.size(), 1u);
    // The untouched list and checkbox are left out: with nothing stored for them, an unchanged
    // field is no reason to add a key.
    EXPECT_EQ(patches[0].body.toStdString(),
              R"({"default_scope":")" + scope + R"(","config_data":{"path":"/data/labb","depth":3}})");
    const json stored = agent().state()["sources"][1];
    EXPECT_EQ(stored["config_data"], json({{"path", "/data/labb"}, {"depth", 3}}));
}

// The connector's definition changes on the agent while the edit is open: Update sends
// nothing, says so and rebuilds the form; the typed values that still fit stay; the next
// Update sends the new parameters only.
TEST_F(SyncSources, ASaveNeverSendsParametersOfAnOldDefinition) {
    // Two values are typed before the definition changes, one for a parameter that stays and one
    // for a parameter that goes.
    auto* dialog = openEdit(window_.get(), hooks());
    retype(dialog->field("depth"), "3");
    retype(dialog->field("path"), "/data/new");
    // Four changes at once: "depth" is gone, "max_depth" and "mode" are new and required, and
    // "patterns" turns from a list into a string. "path" stays as it was, so its typed text can be
    // kept.
    json changed = seededDefinitions();
    changed[0]["config_data"] = json::parse(R"([
        {"name": "path", "description": "Folder to watch", "type": "dir_path", "is_required": true},
        {"name": "max_depth", "type": "integer", "is_required": true},
        {"name": "patterns", "type": "string", "is_required": false},
        {"name": "mode", "type": "string", "is_required": true},
        {"name": "follow_links", "type": "boolean", "is_required": false}])");
    agent().seed({{"definitions", changed}});
    agent().clearRequests();
    QTest::mouseClick(dialog->submitButton(), Qt::LeftButton);
    // The field exists in the rebuilt form alone, so its appearance shows that the new definition
    // has arrived and been laid out.
    ASSERT_TRUE(waitFor([&] { return dialog->field("max_depth") != nullptr; }));
    EXPECT_EQ(dialog->errorBannerText(), SourceFormState::kDefinitionChangedText);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(requestsTo("PATCH", "/api/v1/sync/sources/1").empty());
    EXPECT_EQ(dialog->field("depth"), nullptr);
    // Same name and kind: kept as typed. Another kind: starts again from the stored value.
    EXPECT_EQ(qobject_cast<QLineEdit*>(dialog->field("path"))->text(), "/data/new");
    ASSERT_NE(qobject_cast<QLineEdit*>(dialog->field("patterns")), nullptr);
    EXPECT_TRUE(dialog->submitButton()->isEnabled());

    // Required fields of the new definition are asked for before anything goes.
    QTest::mouseClick(dialog->submitButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !dialog->fieldMessage("max_depth").isEmpty(); }));
    EXPECT_EQ(dialog->fieldMessage("mode"), "This field cannot be empty.");
    retype(dialog->field("max_depth"), "5");
    retype(dialog->field("mode"), "fast");
    ASSERT_TRUE(pressUpdate(dialog)) << dialog->errorBannerText().toStdString();
    const auto patches = requestsTo("PATCH", "/api/v1/sync/sources/1");
    ASSERT_EQ(patches.size(), 1u);
    // The depth is the stored 2 and not the typed 3, since it is no longer a parameter and counts
    // as a key the form does not show. "patterns" was not touched and keeps its stored list
    // although its kind has changed; the two new values join at the end.
    EXPECT_EQ(patches[0].body.toStdString(),
              R"({"config_data":{"path":"/data/new","depth":2,"ratio":2.5,"patterns":["*.h5"],"extra":null,"max_depth":5,"mode":"fast"}})");
}

// An Update with no change sends nothing and says so, not that it updated.
TEST_F(SyncSources, AnUnchangedEditSaysNothingWasChanged) {
    agent().clearRequests();
    auto* dialog = openEdit(window_.get(), hooks());
    // The dialog ends with true although nothing was sent, so a caller cannot tell from the result
    // whether there was a change; the message can.
    ASSERT_TRUE(pressUpdate(dialog));
    EXPECT_TRUE(requestsTo("PATCH", "/api/v1/sync/sources/1").empty());
    EXPECT_TRUE(waitFor([&] {
        return SnackBarManager::instance().visibleTexts().contains("Nothing was changed; the sync source stays as it was");
    }));
    EXPECT_FALSE(SnackBarManager::instance().visibleTexts().contains("Sync source updated successfully"));
}

// A connector without parameters shows no "Configuration" heading; one with them does.
TEST_F(SyncSources, AConnectorWithoutParametersHasNoConfigurationHeading) {
    auto* dialog = SyncSourceCreateDialog::open(window_.get(), testProgram().services(), hooks());
    ASSERT_TRUE(waitFor([&] { return dialog->bodyState() == "form"; }));
    dialog->state().selectConnector(1);  // "Archive", no parameters
    // The heading is looked for after the form of the new connector is in place, or the old form's
    // widgets could decide the check.
    ASSERT_TRUE(waitFor([&] { return dialog->field("name") != nullptr && !dialog->scopePicker(); }));
    EXPECT_EQ(dialog->findChild<QLabel*>("configurationHeading"), nullptr);
    dialog->state().selectConnector(0);
    ASSERT_TRUE(waitFor([&] { return dialog->field("path") != nullptr; }));
    EXPECT_NE(dialog->findChild<QLabel*>("configurationHeading"), nullptr);
}

// A refusal while the form is scrolled down brings its banner into view.
TEST_F(SyncSources, ARefusalScrollsTheFormUpToItsBanner) {
    auto* dialog = openEdit(window_.get(), hooks());
    // Low enough for the fields to overflow, so there is a position from which the banner at the
    // top is out of sight.
    dialog->resize(dialog->width(), 320);
    auto* scroll = qobject_cast<QScrollArea*>(dialog->formPage());
    ASSERT_NE(scroll, nullptr);
    ASSERT_TRUE(waitFor([&] { return scroll->verticalScrollBar()->maximum() > 0; }));
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    agent().addFault({{"method", "PATCH"}, {"path", "/api/v1/sync/sources/1"}, {"action", "status"},
                      {"status", 409}, {"body", {{"detail", "Name already taken"}}}});
    // Sent to the field directly while the form is scrolled down. There has to be a change, as an
    // unchanged edit would send nothing and get no refusal.
    QTest::keyClicks(qobject_cast<QLineEdit*>(dialog->field("name")), " 2");
    QTest::mouseClick(dialog->submitButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return dialog->errorBannerText() == "Name already taken"; }));
    // The lowest value is the top of the form, where the banner stands; the scrolling may come
    // after the text, so it has its own wait.
    ASSERT_TRUE(waitFor([&] { return scroll->verticalScrollBar()->value() == scroll->verticalScrollBar()->minimum(); }));
    EXPECT_TRUE(dialog->errorBanner()->isVisible());
}

// Every character the dialog hands to Qt to lay out: labels, buttons, fields and the
// drop-downs' entries with their tooltips.
qsizetype laidOutCharacters(const QWidget* root) {
    // Adds up the text of all descendants, whether visible or not, and not that of the root
    // itself. A widget matches at most the casts for its own type, and its tooltip is counted on
    // top. The caller compares the sum with a fixed bound.
    qsizetype n = 0;
    for (const QWidget* w : root->findChildren<QWidget*>()) {
        if (const auto* label = qobject_cast<const QLabel*>(w)) n += label->text().size();
        if (const auto* button = qobject_cast<const QAbstractButton*>(w)) n += button->text().size();
        if (const auto* edit = qobject_cast<const QLineEdit*>(w)) n += edit->text().size();
        if (const auto* box = qobject_cast<const QComboBox*>(w))
            for (int i = 0; i < box->count(); ++i)
                n += box->itemText(i).size() + box->itemData(i, Qt::ToolTipRole).toString().size();
        n += w->toolTip().size();
    }
    return n;
}

// A connector whose name is a megabyte with a line break, ESC and bidirectional overrides:
// the box lists a bounded, coded prefix and keeps the form's width, the dialog lays out a
// bounded count of characters before and after the connector is chosen by keyboard, and the
// console line that names it is one escaped, bounded line.
TEST_F(SyncSources, AMegabyteConnectorNameIsBoundedAndCodedInTheBoxAndOnTheConsole) {
    // The bytes E2 80 AE are U+202E in UTF-8, which reverses the text after it on screen. One
    // stands near the front and one at the very end, behind a line break and an ESC, so both the
    // kept start and the kept end are tested.
    const std::string mega = "Beam\xE2\x80\xAE" + std::string(1 << 20, 'm') + "\n\x1b[2J\xE2\x80\xAE";
    json defs = seededDefinitions();
    json evil = defs[0];
    // A copy of "Folder" with its own name and identifier: the definition is valid but for the
    // name, so the connector can be chosen.
    evil["name"] = mega;
    evil["identifier"] = "beam";
    defs.push_back(evil);
    agent().seed({{"definitions", defs}});
    auto* dialog = SyncSourceCreateDialog::open(window_.get(), testProgram().services(), hooks());
    ASSERT_TRUE(waitFor([&] { return dialog->bodyState() == "form"; }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    QComboBox* box = dialog->connectorBox();
    ASSERT_EQ(box->count(), static_cast<int>(defs.size()));
    const int last = box->count() - 1;
    const QString shown = box->itemText(last);
    EXPECT_TRUE(shown.startsWith("Beam<U+202E>mmm")) << shown.left(40).toStdString();
    // The one extra character allows for the mark where the name was cut.
    EXPECT_LE(shown.size(), vardelo::ui::kChoiceNameLimit + 1);
    EXPECT_LE(box->itemData(last, Qt::ToolTipRole).toString().size(), 2 * vardelo::ui::kShownTextLimit);

    // Holds the box by reference, so after the choice it measures the new box that the variable is
    // set to. It is run once with the list filled and once with the long name as the current
    // entry, since that entry can widen the form too.
    const auto bounded = [&](const char* when) {
        QApplication::processEvents();
        EXPECT_LE(box->width(), dialog->width()) << when;
        EXPECT_LE(box->sizeHint().width(), dialog->width()) << when;
        EXPECT_LE(dialog->width(), 800) << when;
        EXPECT_LE(box->view()->sizeHintForColumn(0), 2000) << when;
        // The name alone has more than a million characters, so one widget that was given it whole
        // would break this bound by far.
        EXPECT_LT(laidOutCharacters(dialog), 20'000) << when;
        for (const QWidget* w : dialog->findChildren<QWidget*>()) {
            if (const auto* b = qobject_cast<const QComboBox*>(w)) {
                for (int i = 0; i < b->count(); ++i) {
                    // The raw override must not reach a widget, where it would reorder the text
                    // around it; its code in angle brackets may.
                    EXPECT_FALSE(b->itemText(i).contains(QChar(0x202E))) << when;
                }
            }
            if (const auto* label = qobject_cast<const QLabel*>(w)) {
                EXPECT_FALSE(label->text().contains(QChar(0x202E))) << when;
            }
        }
    };
    bounded("listed");

    // Chosen through the real box, by keyboard.
    box->setFocus();
    // End goes to the last entry, which is the connector appended above.
    QTest::keyClick(box, Qt::Key_End);
    ASSERT_TRUE(waitFor([&] {
        return dialog->state().selectedConnector() != nullptr && dialog->state().selectedConnector()->identifier() == "beam";
    }));
    // Choosing rebuilds the form and may replace the box, so it is fetched again and not used
    // through the old pointer.
    ASSERT_TRUE(waitFor([&] { return dialog->connectorBox() && dialog->connectorBox()->currentIndex() == last; }));
    box = dialog->connectorBox();
    EXPECT_TRUE(box->currentText().startsWith("Beam<U+202E>mmm"));
    bounded("chosen");
    // Cut in the middle: the coded control at the name's end stays in sight.
    EXPECT_TRUE(box->currentText().endsWith("<U+000A><U+001B>[2J<U+202E>")) << box->currentText().right(40).toStdString();
    // The whole name, bounded and escaped, tells itself on hover of the entry and of the box.
    const QString told = box->itemData(last, Qt::ToolTipRole).toString();
    // Qt may read a tooltip as rich text, so the angle brackets of the codes are escaped there; in
    // the box itself they stand as they are.
    EXPECT_TRUE(told.contains("Beam&lt;U+202E&gt;mmm")) << told.left(60).toStdString();
    EXPECT_TRUE(told.contains("[2J&lt;U+202E&gt;")) << told.right(60).toStdString();
    EXPECT_FALSE(told.contains(QChar(0x202E)) || told.contains(QChar(0x1b)));
    EXPECT_EQ(box->toolTip(), told);

    // Opened by a real click, the list is no wider than the form.
    QTest::mouseClick(box, Qt::LeftButton);
    // The list opens in a window of its own, so its width is not held by the form's layout and has
    // to be checked separately.
    QWidget* popup = box->view()->window();
    ASSERT_TRUE(waitFor([&] { return popup->isVisible(); }));
    QApplication::processEvents();
    EXPECT_LE(popup->width(), dialog->width());
    EXPECT_LE(box->view()->width(), dialog->width());
    QTest::keyClick(box->view(), Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return !popup->isVisible(); }));

    // The console named every connector on a line of its own, escaped and bounded.
    QStringList naming;
    for (const QString& line : lines_)
        if (line.contains("Beam")) naming << line;
    // None of the other connectors has "Beam" in its name, so exactly one line proves that the
    // line break in the name did not split it in two.
    ASSERT_EQ(naming.size(), 1) << lines_.join(" | ").left(300).toStdString();
    EXPECT_TRUE(naming[0].startsWith("  - Beam<U+202E>mmm"));
    EXPECT_LT(naming[0].size(), 25'000);
    EXPECT_TRUE(naming[0].contains("characters in all"));
    // Cut or not, the line keeps the name's end, where its control sits.
    EXPECT_TRUE(naming[0].contains("\\n<U+001B>[2J<U+202E>")) << naming[0].right(60).toStdString();
    for (const QString& line : lines_) {
        EXPECT_FALSE(line.contains('\n') || line.contains(QChar(0x1b)) || line.contains(QChar(0x202E)));
        EXPECT_LT(line.size(), 25'000);
    }
    // Within the bound the escapes show: a short name with the same characters.
    json shortDefs = seededDefinitions();
    // Short enough not to be cut, so the whole coded name can be compared, on the console and in
    // the box.
    shortDefs[0]["name"] = "Short\n\x1b[2J\xE2\x80\xAE";
    agent().seed({{"definitions", shortDefs}});
    // Removes the first dialog's lines, so the match below must come from the second one.
    lines_.clear();
    dialog->reject();
    auto* again = SyncSourceCreateDialog::open(window_.get(), testProgram().services(), hooks());
    ASSERT_TRUE(waitFor([&] { return again->bodyState() == "form"; }));
    EXPECT_TRUE(lines_.contains("  - Short\\n<U+001B>[2J<U+202E>")) << lines_.join(" | ").toStdString();
    EXPECT_EQ(again->connectorBox()->itemText(0), "Short<U+000A><U+001B>[2J<U+202E>");
    again->reject();
}

// ---------------------------------------------------------------- the create form's connector

// The chosen connector is followed by its identity: an uninstall above it (through the form's
// own settings button) and another order keep it with the typed values; when it is gone the
// form says so, keeps the values and sends nothing until another is chosen.
TEST_F(SyncSources, TheCreateFormKeepsTheChosenConnector) {
    // The order is "Folder", "Archive", "Lab Database"; the test chooses the last, so that changes
    // above it move its position.
    json defs = seededDefinitions();
    defs.push_back(json::parse(R"({"name": "Lab Database", "identifier": "labdb", "scope_requirement": "DISABLED",
        "config_data": [{"name": "host", "type": "string", "is_required": true}]})"));
    agent().seed({{"definitions", defs}});
    auto* dialog = SyncSourceCreateDialog::open(window_.get(), testProgram().services(), hooks());
    ASSERT_TRUE(waitFor([&] { return dialog->bodyState() == "form"; }));
    QComboBox* box = dialog->connectorBox();
    box->setFocus();
    QTest::keyClick(box, Qt::Key_End);
    ASSERT_TRUE(waitFor([&] { return dialog->field("host") != nullptr; }));
    QTest::keyClicks(qobject_cast<QLineEdit*>(dialog->field("name")), "Lab copy");
    QTest::keyClicks(qobject_cast<QLineEdit*>(dialog->field("host")), "db1");

    // Changes the connectors as a user would see it happen: the agent's list is replaced, the
    // settings are opened from the form and closed, and the form reads again. An ASSERT that fails
    // in here leaves the lambda alone and not the test.
    auto reloadThroughSettings = [&](const json& definitions) {
        agent().seed({{"definitions", definitions}});
        QTest::mouseClick(dialog->findChild<QPushButton*>("manageConnectors"), Qt::LeftButton);
        vardelo::sync_settings::SyncSettingsDialog* settings = nullptr;
        ASSERT_TRUE(waitFor([&] {
            settings = window_->findChild<vardelo::sync_settings::SyncSettingsDialog*>();
            return settings != nullptr && settings->isVisible();
        }));
        // Counted before the settings close, because closing them is what starts the form's new
        // read.
        const auto before = requestsTo("GET", "/api/v1/sync/sources/connectors").size();
        settings->reject();
        ASSERT_TRUE(waitFor([&] { return requestsTo("GET", "/api/v1/sync/sources/connectors").size() > before; }));
        // The agent having the request is not the form having its answer: wait until the form
        // lists what the agent now holds, in its order.
        const auto listsTheAgents = [&] {
            const auto& shown = dialog->state().definitions();
            if (shown.size() != definitions.size()) return false;
            for (std::size_t i = 0; i < shown.size(); ++i)
                if (shown[i].identifier() != definitions[i]["identifier"].get<std::string>()) return false;
            return true;
        };
        // Compares identifiers position by position, so that in the reordering round, where the
        // size does not change, the old list is not taken for the new one.
        ASSERT_TRUE(waitFor([&] { return !dialog->state().loading() && listsTheAgents(); }));
        // Lets work that was queued with the answer run, so the callers look at widgets that
        // follow the new list.
        QTest::qWait(0);
    };
    json uninstalled = defs;
    // The chosen connector moves from position 2 to 1. A form that remembered the position would
    // now point past the end of a list of two.
    uninstalled.erase(0);  // "Folder", listed above it
    reloadThroughSettings(uninstalled);
    ASSERT_NE(dialog->state().selectedConnector(), nullptr);
    EXPECT_EQ(dialog->state().selectedConnector()->identifier(), "labdb");
    EXPECT_EQ(dialog->connectorBox()->currentText(), "Lab Database");
    ASSERT_TRUE(waitFor([&] { return dialog->field("host") != nullptr; }));
    EXPECT_EQ(qobject_cast<QLineEdit*>(dialog->field("host"))->text(), "db1");

    // Now "Lab Database" moves from position 1 to 0, and a remembered position would silently
    // switch the form to "Archive".
    json reordered = json::array({uninstalled[1], uninstalled[0]});
    reloadThroughSettings(reordered);
    EXPECT_EQ(dialog->state().selectedConnector()->identifier(), "labdb");
    EXPECT_EQ(dialog->connectorBox()->currentText(), "Lab Database");
    EXPECT_EQ(qobject_cast<QLineEdit*>(dialog->field("host"))->text(), "db1");

    reloadThroughSettings(json::array({uninstalled[0]}));  // only "Archive" left
    EXPECT_TRUE(dialog->state().chosenConnectorGone());
    // The banner uses the display name, which the form must have kept, since the new list no
    // longer holds it.
    EXPECT_EQ(dialog->errorBannerText(), SourceFormState::goneConnectorText("Lab Database"));
    ASSERT_NE(dialog->field("host"), nullptr);
    EXPECT_EQ(qobject_cast<QLineEdit*>(dialog->field("host"))->text(), "db1");
    EXPECT_EQ(qobject_cast<QLineEdit*>(dialog->field("name"))->text(), "Lab copy");
    EXPECT_FALSE(dialog->submitButton()->isEnabled());
    const auto posts = requestsTo("POST", "/api/v1/sync/sources").size();
    // Asked directly, past the disabled button: the state itself must refuse, and the number of
    // POST requests stays as it was.
    EXPECT_FALSE(dialog->state().submit().get(1000));
    EXPECT_EQ(requestsTo("POST", "/api/v1/sync/sources").size(), posts);

    // Choosing another connector ends the refusal: the old parameter's field goes, and the form
    // can be submitted again.
    dialog->state().selectConnector(0);
    ASSERT_TRUE(waitFor([&] { return dialog->field("host") == nullptr && dialog->submitButton()->isEnabled(); }));
    EXPECT_FALSE(dialog->state().chosenConnectorGone());
}

// A refused mapping delete whose answer is a proxy's HTML page shows the page's words, not
// its markup.
TEST_F(SyncSources, ARefusedMappingDeleteShowsAnHtmlPageAsItsText) {
    auto* dialog = SyncSourceScopeMappingsDialog::open(window_.get(), testProgram().services(), sourceRecord(seededSource(0)),
                                                       scopesAnswer(someScopes()));
    ASSERT_TRUE(waitFor([&] { return dialog->contentState() == "list"; }));
    // A prefix is used because the mapping's identifier makes up the rest of the path.
    agent().addFault({{"method", "DELETE"}, {"path_prefix", "/api/v1/sync/sources/1/scope-mappings/"},
                      {"action", "status"}, {"status", 414}, {"content_type", "text/html"},
                      {"body", "<html><head><title>414 Request-URI Too Large</title></head><body><center><h1>414 "
                               "Request-URI Too Large</h1></center><hr><center>nginx</center></body></html>"}});
    QTest::mouseClick(dialog->content()->findChild<QToolButton*>("deleteMapping"), Qt::LeftButton);
    // The words come twice because both the title and the heading of the page carry them, followed
    // by the text of the page's foot.
    const QString shown =
        "Failed to delete: 414 Request-URI Too Large 414 Request-URI Too Large nginx";
    ASSERT_TRUE(waitFor([&] { return SnackBarManager::instance().visibleTexts().contains(shown); }));
    EXPECT_EQ(SnackBarManager::instance().toneOf(shown), SnackTone::failure);
}

// A form closed while its connectors read waits: the answer comes later and must not reach
// the form's memory. The storage is scribbled over once the form is gone, so a continuation
// that still reads the form fails here, not some time later. The create dialog's lines are
// written all the same (the form's sink, copied); the edit dialog writes nothing.
TEST_F(SyncSources, AConnectorsReadThatOutlivesItsFormTouchesNothingOfIt) {
    // Each case pairs a form mode with the way in which the held request ends, and lists the lines
    // that must still be written.
    struct Case {
        SourceFormState::Mode mode;
        bool answered;  // released by clearing the rules (the answer) or by a reset (503)
        QStringList said;
    };
    const std::vector<Case> cases{
        {SourceFormState::Mode::create, true, {"Available connectors:", "  - Folder", "  - Archive"}},
        {SourceFormState::Mode::create, false, {"Error loading connectors: HTTP 503", "Response status: 503"}},
        {SourceFormState::Mode::edit, true, {}},
        {SourceFormState::Mode::edit, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.mode == SourceFormState::Mode::create ? "create" : "edit")
                                          << (c.answered ? ", answered" : ", reset"));
        // Each round begins with the agent's original state, and with no rules left, so the rule
        // added below is the first one in the list.
        agent().reset();
        // Shared between the test and the sink, so a line written after the form is gone still has
        // a list to go to. The fixture's hooks() would tie it to the fixture instead.
        auto lines = std::make_shared<QStringList>();
        SourceFormHooks h;
        h.fetchScopes = scopesAnswer(someScopes());
        h.diagnostic = [lines](const QString& line) { *lines << line; };
        std::optional<sync_client::SyncSourceReadV1> source;
        if (c.mode == SourceFormState::Mode::edit) source = sourceRecord(seededSource(0));

        // The agent takes the request and gives no answer until the rule goes, so the form can be
        // destroyed at a known moment in between.
        agent().addFault({{"method", "GET"}, {"path", "/api/v1/sync/sources/connectors"}, {"action", "hold"},
                          {"times", 1}});
        constexpr auto align = std::align_val_t(alignof(SourceFormState));
        // The memory is taken apart from the object, so it still belongs to the test after the
        // destructor and cannot be handed to something else. The alignment passed here must be
        // passed again when it is freed.
        void* storage = ::operator new(sizeof(SourceFormState), align);
        auto* form = new (storage) SourceFormState(testProgram().services().sync, testProgram().services().gateway,
                                                   c.mode, source, h);
        // The future is kept by the test, so the end of the read can be seen without asking the
        // form.
        auto loaded = form->loadConnectors();
        // One hit means that the agent has the request and is holding it; destroying the form
        // earlier could end the read before it was ever sent.
        ASSERT_TRUE(waitFor([&] { return agent().state()["faults"][0].value("hits", 0) == 1; }));
        // The destructor is called by hand, since the object was placed in raw storage; the memory
        // stays.
        form->~SourceFormState();
        // Overwrites members and pointers alike, so a continuation that still used one would work
        // with garbage at once and not with old values that happen to look right.
        std::memset(storage, 0xA5, sizeof(SourceFormState));

        if (c.answered)
            agent().clearFaults();
        else
            agent().reset();
        // Clearing the rules gives the connectors' answer, a reset gives a 503; in both cases the
        // read must come to an end although its form is gone.
        ASSERT_TRUE(waitFor([&] { return loaded.isFinished(); }));
        // One more turn of the event loop, for continuations queued behind the end of the read,
        // before the lines are compared.
        QTest::qWait(0);
        EXPECT_EQ(*lines, c.said);
        // The create dialog passes a failure on; the edit dialog's load never fails.
        EXPECT_EQ(loaded.hasError(), c.mode == SourceFormState::Mode::create && !c.answered);
        ::operator delete(storage, align);
    }
}
