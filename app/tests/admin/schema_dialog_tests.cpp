// The schema dialog: the working copy's rules (accepted values shown with one trailing
// empty value, the clean-up before saving, the definition sent) and, offscreen against
// the loopback Kaplet server, what Submit and "Delete Schema" send and show.

#include <gtest/gtest.h>

#include <functional>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextCursor>

#include "kaplet_client/records/serializers.hpp"
#include "screens/schema_mgmt/schema_dialog.h"
#include "screens/schema_mgmt/schema_working_copy.h"
#include "page_services_support.h"
#include "session_test_support.h"
#include "timer_waits.h"
#include "ui_common/snack_bar.h"

namespace vardelo::testing {
namespace {

using Json = nlohmann::ordered_json;
namespace kc = kaplet_client;


// Sets the list and its flag directly, not through the setters, so nothing is cleaned and the
// regex rule is left alone: a test can build states that switching a rule on through the form
// would not leave behind. Each attribute made here is named "sample" unless the caller renames it.
Attribute withValues(QStringList values, bool flag = true) {
    Attribute a;
    a.name = "sample";
    a.acceptedValues = std::move(values);
    a.acceptedValuesFlag = flag;
    return a;
}

// Takes the same two steps a save needs, working copy to definition and definition to JSON,
// without a dialog or a server. The JSON type is the ordered one, so a dump of the result also
// shows the order in which the fields are written.
Json sentDefinition(const Schema& schema) {
    return kc::standardSerializers().encodeAs<kc::SchemaDefinitionV3Input>(schemaDefinition(schema));
}

// An empty value is dropped when another empty one follows it, and the survivor stays where it
// was: {"", "", "a"} gives {"", "a"}, not {"a", ""}. A list without an empty value gets none
// added, while an empty or absent list gets exactly one, so that the editor has a field to type
// into.
TEST(SchemaWorkingCopy, TheEditorKeepsOnlyTheLastEmptyValue) {
    const std::vector<std::pair<std::optional<QStringList>, QStringList>> cases{
        {QStringList{"a", "", "b", ""}, {"a", "b", ""}},
        {QStringList{"", "", "a"}, {"", "a"}},
        {QStringList{"a", "b"}, {"a", "b"}},
        {QStringList{}, {""}},
        {std::nullopt, {""}},
        // Blanks are a value, not an empty one.
        {QStringList{"  ", "", ""}, {"  ", ""}},
    };
    for (const auto& [before, shown] : cases) {
        Attribute a;
        a.acceptedValues = before;
        EXPECT_EQ(buildAttributeValues(a), shown) << before.value_or(QStringList{"<none>"}).join('|').toStdString();
        // The function also writes its result back into the attribute. The form's value indexes
        // and the working copy's then mean the same entries.
        EXPECT_EQ(a.acceptedValues, shown);
    }
}

// Values are judged blank by their trimmed text but compared and kept untrimmed. Of " x ", "x",
// "x", "   " and "", the third repeats the second and the last two are blank, which leaves " x "
// and "x" as two different values. A rule with nothing left is switched off and its content
// becomes absent.
TEST(SchemaWorkingCopy, CleanUpDropsBlankAndRepeatedValuesAndBlankPatterns) {
    Schema s;
    s.attributes.push_back(withValues({" x ", "x", "x", "   ", ""}));
    s.attributes.push_back(withValues({"  ", ""}));
    Attribute blankPattern;
    blankPattern.regexFlag = true;
    blankPattern.regexPattern = "   ";
    s.attributes.push_back(blankPattern);
    Attribute paddedPattern;
    paddedPattern.regexFlag = true;
    paddedPattern.regexPattern = " ^S[0-9]+ ";
    s.attributes.push_back(paddedPattern);
    // The flag is on while the pattern was never set, so the clean-up has to cope with an absent
    // pattern as well as a blank one.
    Attribute noPattern;
    noPattern.regexFlag = true;
    s.attributes.push_back(noPattern);
    // Off: the values stay in the working copy untouched.
    s.attributes.push_back(withValues({"", "a", "a"}, false));
    // Padding in a name survives the clean-up too; only the value lists and patterns are tidied.
    s.attributes[0].name = " spaced name ";

    cleanupAttributes(s);
    EXPECT_EQ(s.attributes[0].acceptedValues, (QStringList{" x ", "x"}));
    EXPECT_TRUE(s.attributes[0].acceptedValuesFlag);
    EXPECT_EQ(s.attributes[0].name, " spaced name ");
    EXPECT_FALSE(s.attributes[1].acceptedValuesFlag);
    EXPECT_EQ(s.attributes[1].acceptedValues, std::nullopt);
    EXPECT_FALSE(s.attributes[2].regexFlag);
    EXPECT_EQ(s.attributes[2].regexPattern, std::nullopt);
    EXPECT_TRUE(s.attributes[3].regexFlag);
    EXPECT_EQ(s.attributes[3].regexPattern, QString(" ^S[0-9]+ "));
    EXPECT_FALSE(s.attributes[4].regexFlag);
    EXPECT_EQ(s.attributes[5].acceptedValues, (QStringList{"", "a", "a"}));

    // A rule that is off is still sent, as an empty array or an empty string, not left out.
    // Attribute 5 shows that the flag decides: its copy still holds "", "a", "a", yet the
    // definition carries no values for it.
    const Json sent = sentDefinition(s);
    EXPECT_EQ(sent["attributes"][0]["accepted_values"], Json::array({" x ", "x"}));
    EXPECT_EQ(sent["attributes"][1]["accepted_values"], Json::array());
    EXPECT_EQ(sent["attributes"][2]["regex_validation"], "");
    EXPECT_EQ(sent["attributes"][3]["regex_validation"], " ^S[0-9]+ ");
    EXPECT_EQ(sent["attributes"][5]["accepted_values"], Json::array());
}

// The two setters exclude each other only when switching on. The content of the rule that goes off
// stays in the copy, so switching it on again finds the old values, but the definition sends it as
// empty.
TEST(SchemaWorkingCopy, SwitchingOneValueRuleOnSwitchesTheOtherOff) {
    Attribute a = withValues({"a"});
    a.regexPattern = "^a$";
    a.setRegexFlag(true);
    EXPECT_FALSE(a.acceptedValuesFlag);
    EXPECT_EQ(a.acceptedValues, QStringList{"a"});
    Schema s;
    s.attributes.push_back(a);
    const Json sent = sentDefinition(s);
    EXPECT_EQ(sent["attributes"][0]["accepted_values"], Json::array());
    EXPECT_EQ(sent["attributes"][0]["regex_validation"], "^a$");
    a.setAcceptedValuesFlag(true);
    EXPECT_FALSE(a.regexFlag);
    // Switching off leaves the other rule as it was.
    a.setAcceptedValuesFlag(false);
    // Accepted values went on and then off, so both rules are now off. Switching one off must not
    // bring the other back.
    EXPECT_FALSE(a.regexFlag);
}

// The exclusion belongs to the setters, not to reading: a record that has both rules comes in with
// both flags on and goes out with both. Otherwise, opening and saving such a schema would silently
// lose one of them. The flags come from the content, so [] and "" read as off.
TEST(SchemaWorkingCopy, ARecordGivesBothRulesAndKeepsDescriptionAndType) {
    const Json record = {
        {"uuid", "u"}, {"name", "Imaging"}, {"created", "2024-01-01T00:00:00Z"}, {"modified", "2024-01-01T00:00:00Z"},
        {"schema",
         {{"restrict_attributes", true},
          {"attributes",
           {{{"name", "tags"}, {"type", "string_array"}, {"description", "Sample tags"}, {"is_required", true},
             {"accepted_values", {"a", "b"}}, {"regex_validation", "^[ab]$"}},
            {{"name", "free"}, {"type", "string"}, {"accepted_values", Json::array()}, {"regex_validation", ""}}}}}}};
    const Schema s = schemaFromSchemaRead(kc::standardSerializers().decodeAs<kc::SchemaReadV3>(record));
    EXPECT_TRUE(s.restrictAttributes);
    ASSERT_EQ(s.attributes.size(), 2u);
    EXPECT_TRUE(s.attributes[0].acceptedValuesFlag);
    EXPECT_TRUE(s.attributes[0].regexFlag);
    EXPECT_TRUE(s.attributes[0].requiredFlag);
    EXPECT_FALSE(s.attributes[1].acceptedValuesFlag);
    EXPECT_FALSE(s.attributes[1].regexFlag);
    const Json sent = sentDefinition(s);
    // The comparison is of the whole text, so field order counts. The second attribute came
    // without "is_required" and without a description: the first is sent as false, the second is
    // left out.
    EXPECT_EQ(sent.dump(),
              R"({"attributes":[{"name":"tags","description":"Sample tags","is_required":true,"type":"string_array",)"
              R"("regex_validation":"^[ab]$","accepted_values":["a","b"]},{"name":"free","is_required":false,)"
              R"("type":"string","regex_validation":"","accepted_values":[]}],"restrict_attributes":true})");
}

// Each test opens a dialog on a host window, works it with simulated input, and then checks three
// things: the widgets, the requests the server recorded and the number of callback runs. The
// dialog may delete itself on closing, so it is held through a guarded pointer and a reference to
// it must not be used after a successful save or deletion.
class SchemaDialogTest : public SessionTest {
protected:
    // What the pages are handed: a gateway of their own over this test's session, kept
    // while the fixture lives (longer than any page it builds).
    std::unique_ptr<OwnServices> own_;
    PageServices services() { return own_->services(); }
    ServerGateway& gateway() { return own_->gateway(); }

    // The base set-up comes first because the services are built on its client. The recorded
    // requests are cleared last, so the sign-in and the user query do not count in any test.
    void SetUp() override {
        SessionTest::SetUp();
        own_ = std::make_unique<OwnServices>(*client_);
        signInWithIssuedToken(3600, "admin");
        await(client_->getUserMe());
        host_ = std::make_unique<QWidget>();
        host_->resize(1000, 800);
        host_->show();
        server->clearRequests();
    }
    // A test may leave its dialog open or may have closed it already; the guarded pointer is null
    // in the second case, which prevents a double deletion. The dialog goes before its host and
    // before the session it talks to. The snack bar manager is shared by the whole process, so its
    // messages would otherwise show up in the next test.
    void TearDown() override {
        if (dialog_) delete dialog_.data();
        host_.reset();
        ui::SnackBarManager::instance().dismissAll();
        SessionTest::TearDown();
    }
    // Waits until the model has finished its own read on opening and then forgets the requests
    // made so far, so a test sees only what its own actions send. The callback counter is not
    // reset: a test that opens two dialogs sees the sum. A second call replaces the pointer, so
    // the earlier dialog must be closed by then.
    SchemaDialog& open(std::optional<kc::SchemaReadV3> record) {
        dialog_ = openSchemaDialog(host_.get(), [this] { ++callbacks_; }, std::move(record), services());
        EXPECT_TRUE(waitUntil([&] { return dialog_->model().loadDone(); }));
        settle();
        server->clearRequests();
        return *dialog_;
    }
    // Returns the record as the server has it at this moment. Later changes on the server do not
    // reach it, which is how a test gets an outdated record to open with. An unknown uuid throws
    // and so ends the test.
    kc::SchemaReadV3 schemaRecord(const std::string& uuid) {
        for (const auto& s : await(gateway().getSchemas()))
            if (s.uuid() == uuid) return s;
        throw std::runtime_error("no such schema");
    }
    // Fields are found by object name, "value0", "value1" and so on, and the result is null when
    // there is no such field. The form is rebuilt after many edits, so look a field up again each
    // time instead of keeping the pointer. The attribute's block itself must exist.
    QLineEdit* valueField(int attribute, int value) {
        return dialog_->attributeBlock(attribute)->findChild<QLineEdit*>(QStringLiteral("value%1").arg(value));
    }
    QCheckBox* box(int attribute, const char* name) {
        return dialog_->attributeBlock(attribute)->findChild<QCheckBox*>(name);
    }
    // Counts upwards until a field is missing, so it gives an empty list when the rule is off, and
    // would stop early at a gap in the numbering.
    QStringList shownValues(int attribute) {
        QStringList out;
        for (int v = 0; auto* f = valueField(attribute, v); ++v) out.append(f->text());
        return out;
    }
    // Lets a rebuilt form lay out before the next click lands on it.
    static void settle() { QTest::qWait(30); }
    // Presses near the left edge instead of the default centre: a check box reacts only on its
    // indicator and label, and in a wide one the centre can lie beyond them. The widget may be
    // destroyed by its own click, so it is not touched afterwards; the second wait lets queued
    // work such as a rebuild run.
    void click(QWidget* w) {
        settle();
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(8, w->height() / 2));
        settle();
    }
    bool snackShows(const QString& text) { return ui::SnackBarManager::instance().visibleTexts().contains(text); }

    std::unique_ptr<QWidget> host_;
    // Becomes null by itself when the dialog is destroyed. That is why the tests wait for "null or
    // not visible" as the sign that it has closed.
    QPointer<SchemaDialog> dialog_;
    int callbacks_ = 0;
};

// Follows the editor from the stored list {"a", "", "b", ""}, shown as {"a", "b", ""}, through
// typing, Enter and a change of rule. Fields are looked up after each step because their indexes
// shift when a value is inserted.
TEST_F(SchemaDialogTest, TheEditorShowsOneTrailingEmptyValueWithTheFocus) {
    server->seed({{"schemas",
                   {{{"uuid", kMeasurement},
                     {"name", "Measurement"},
                     {"schema", {{"attributes", {{{"name", "sample"}, {"type", "string"},
                                                  {"accepted_values", {"a", "", "b", ""}}}}}}}}}}});
    SchemaDialog& d = open(schemaRecord(kMeasurement));
    EXPECT_EQ(d.title(), "Edit Schema: Measurement");
    EXPECT_EQ(d.nameField()->text(), "Measurement");
    EXPECT_EQ(shownValues(0), (QStringList{"a", "b", ""}));
    // Qt reports a focus widget only for the active window, so without this the focus checks could
    // not succeed.
    QApplication::setActiveWindow(&d);
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == valueField(0, 2); }));

    // Typing into the empty value fills it; Enter after a value puts a new empty one right
    // after it, ready for typing.
    QTest::keyClicks(valueField(0, 2), "c");
    EXPECT_EQ(d.model().schema().attributes[0].acceptedValues, (QStringList{"a", "b", "c"}));
    settle();
    // Enter is pressed in value 1, "b". The new empty value takes index 2 and pushes "c" from 2 to
    // 3, so the text typed next has to land between them.
    QTest::keyClick(valueField(0, 1), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return shownValues(0) == QStringList{"a", "b", "", "c"}; }, 30000));
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == valueField(0, 2); }, 30000));
    QTest::keyClicks(QApplication::focusWidget(), "d");
    EXPECT_EQ(d.model().schema().attributes[0].acceptedValues, (QStringList{"a", "b", "d", "c"}));

    // A new attribute with "Accepted values" switched on: one empty field with the focus.
    click(d.newAttributeButton());
    ASSERT_NE(d.attributeBlock(1), nullptr);
    click(box(1, "acceptedValues"));
    ASSERT_TRUE(waitUntil([&] { return valueField(1, 0) != nullptr; }));
    EXPECT_EQ(shownValues(1), QStringList{""});
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == valueField(1, 0); }));

    // "Regex validation" on: the values are hidden and "Accepted values" is off.
    click(box(1, "regexValidation"));
    // The value fields vanish from the form as soon as the rule is off, so a null lookup is the
    // expected result here.
    ASSERT_TRUE(waitUntil([&] { return valueField(1, 0) == nullptr; }));
    EXPECT_FALSE(box(1, "acceptedValues")->isChecked());
    EXPECT_NE(d.attributeBlock(1)->findChild<QLineEdit*>("regexPattern"), nullptr);
}

// The first try is refused and the second accepted, with one dialog throughout. That covers what a
// refusal must leave intact: the dialog, the cleaned input and the identity of the schema being
// created.
TEST_F(SchemaDialogTest, SubmitSendsTheCleanedCopyAndAFailureKeepsItShownWithTheCallbackRun) {
    SchemaDialog& d = open(std::nullopt);
    EXPECT_EQ(d.title(), "Add New Schema");
    EXPECT_EQ(d.deleteButton(), nullptr);
    QTest::keyClicks(d.nameField(), "Imaging");
    // Edits the model behind the form's back, which lets the test add several attributes without
    // clicking through them. The form learns nothing of that by itself, hence the explicit rebuild
    // before the submit.
    Schema& s = d.model().schema();
    s.attributes.push_back(withValues({" x ", "x", "x", "   "}));
    s.attributes.push_back(withValues({"  ", "   "}));
    Attribute pattern;
    pattern.name = "id";
    pattern.regexFlag = true;
    pattern.regexPattern = "  ";
    s.attributes.push_back(pattern);
    d.rebuildForm();
    // Answers one request only; the next POST to this path is handled normally, which the second
    // try relies on.
    server->addFault({{"method", "POST"}, {"path", "/api/v3/schemas"}, {"action", "status"}, {"status", 422},
                      {"times", 1}, {"body", {{"detail", "Attribute names must differ"}}}});
    click(d.submitButton());
    ASSERT_TRUE(waitUntil([&] { return snackShows("Attribute names must differ"); }));
    EXPECT_EQ(ui::SnackBarManager::instance().toneOf("Attribute names must differ"), ui::SnackTone::failure);
    EXPECT_TRUE(d.isVisible());
    // The callback runs after a refused save as well, so its count follows the tries, not the
    // successes.
    EXPECT_EQ(callbacks_, 1);
    const auto posts = requestsTo("POST", "/api/v3/schemas");
    ASSERT_EQ(posts.size(), 1u);
    const Json body = posts[0].bodyJson();
    EXPECT_EQ(body["name"], "Imaging");
    EXPECT_EQ(body["description"], "");
    EXPECT_EQ(body["schema"]["attributes"][0]["accepted_values"], Json::array({" x ", "x"}));
    EXPECT_EQ(body["schema"]["attributes"][1]["accepted_values"], Json::array());
    EXPECT_EQ(body["schema"]["attributes"][2]["regex_validation"], "");
    // None of these attributes was given a type; the definition fills in "string" for them.
    for (const auto& a : body["schema"]["attributes"]) EXPECT_EQ(a["type"], "string");
    // The form shows the cleaned copy: both switched-off rules are off.
    EXPECT_EQ(shownValues(0), (QStringList{" x ", "x"}));
    EXPECT_FALSE(box(1, "acceptedValues")->isChecked());
    EXPECT_FALSE(box(2, "regexValidation")->isChecked());

    // A second try sends the same uuid: the schema exists once; success closes the dialog.
    click(d.submitButton());
    ASSERT_TRUE(waitUntil([&] { return dialog_.isNull() || !dialog_->isVisible(); }));
    EXPECT_EQ(callbacks_, 2);
    const auto tries = requestsTo("POST", "/api/v3/schemas");
    ASSERT_EQ(tries.size(), 2u);
    // The uuid is chosen on the client and kept by the dialog over its tries. With a new one on
    // each try, a first request that had in fact reached the store would leave a second schema
    // behind.
    EXPECT_EQ(tries[0].bodyJson()["uuid"], tries[1].bodyJson()["uuid"]);
    EXPECT_EQ(server->state()["schemas"][tries[1].bodyJson()["uuid"].get<std::string>()]["name"], "Imaging");
}

// Three presses, one creation. The test checks it at three levels: saves started by the model,
// requests seen by the server and schemas in its store.
TEST_F(SchemaDialogTest, ARepeatedSubmitOnANewSchemaSendsOneCreation) {
    SchemaDialog& d = open(std::nullopt);
    QTest::keyClicks(d.nameField(), "Spectra");
    // Held until let go: the presses below come while it runs, however slow the machine.
    server->addFault({{"method", "POST"}, {"path", "/api/v3/schemas"}, {"action", "hold"}, {"seconds", 120},
                      {"times", 1}});
    // Every save the model starts, as it starts it.
    QSignalSpy saving(&d.model(), &SchemaDialogModel::savingChanged);
    click(d.submitButton());
    // The button is disabled while the save runs, so the two presses that follow have no effect.
    EXPECT_FALSE(d.submitButton()->isEnabled());
    click(d.submitButton());
    click(d.submitButton());
    // Ends the hold, and the one waiting request can finish. The 120 seconds are only an upper
    // bound that the test does not normally reach.
    server->clearFaults();
    ASSERT_TRUE(waitUntil([&] { return (dialog_.isNull() || !dialog_->isVisible()) && callbacks_ >= 1; }));
    int started = 0;
    // The signal carries true when a save starts and false when it ends, so adding up the
    // arguments counts the starts alone.
    for (const auto& args : saving) started += args.at(0).toBool();
    EXPECT_EQ(started, 1);
    EXPECT_EQ(requestsTo("POST", "/api/v3/schemas").size(), 1u);
    EXPECT_EQ(callbacks_, 1);
    int spectra = 0;
    const Json state = server->state();
    // Counts by name and not by uuid, because a second creation under another uuid would escape a
    // lookup by key.
    for (const auto& [uuid, schema] : state["schemas"].items()) spectra += schema["name"] == "Spectra";
    EXPECT_EQ(spectra, 1);
}

// A save sends only what differs from the record. With no difference there is no PATCH at all, yet
// the dialog closes and the callback runs just as after a real save.
TEST_F(SchemaDialogTest, AnUnchangedSaveSendsNothingAndAChangedRuleSetSendsDescriptionsAndListTypesBack) {
    server->seed({{"schemas",
                   {{{"uuid", kMeasurement},
                     {"name", "Measurement"},
                     {"description", "Lab runs"},
                     {"schema",
                      {{"restrict_attributes", true},
                       {"attributes",
                        {{{"name", "tags"}, {"type", "string_array"}, {"description", "Sample tags"},
                          {"is_required", true}, {"accepted_values", {"a", "b"}}}}}}}}}}});
    SchemaDialog& d = open(schemaRecord(kMeasurement));
    EXPECT_EQ(d.descriptionField()->toPlainText(), "Lab runs");
    EXPECT_TRUE(d.restrictBox()->isChecked());
    click(d.submitButton());
    ASSERT_TRUE(waitUntil([&] { return dialog_.isNull() || !dialog_->isVisible(); }));
    EXPECT_TRUE(requestsTo("PATCH", "/api/v3/schemas/" + kMeasurement).empty());
    EXPECT_EQ(callbacks_, 1);
    // Only the restriction changed: the rules go with it as they are, descriptions and
    // list types included.
    SchemaDialog& again = open(schemaRecord(kMeasurement));
    click(again.restrictBox());
    ASSERT_FALSE(again.model().schema().restrictAttributes);
    click(again.submitButton());
    ASSERT_TRUE(waitUntil([&] { return dialog_.isNull() || !dialog_->isVisible(); }));
    const auto patches = requestsTo("PATCH", "/api/v3/schemas/" + kMeasurement);
    ASSERT_EQ(patches.size(), 1u);
    // Name and description are missing since they did not change, but the rules travel as one
    // complete definition: changing the restriction alone still sends each attribute with all its
    // fields. Dropping the type or description here would turn the list attribute into a plain one
    // on the server.
    EXPECT_EQ(patches[0].bodyJson().dump(),
              R"({"schema":{"attributes":[{"name":"tags",)"
              R"("description":"Sample tags","is_required":true,"type":"string_array","regex_validation":"",)"
              R"("accepted_values":["a","b"]}],"restrict_attributes":false}})");
    // One run from the unchanged save and one from this one.
    EXPECT_EQ(callbacks_, 2);
    const Json stored = server->state()["schemas"][kMeasurement]["schema"]["attributes"][0];
    EXPECT_EQ(stored["type"], "string_array");
    EXPECT_EQ(stored["description"], "Sample tags");
}

// Works through the widgets alone and removes the first attribute, so that the later steps also
// prove that the remaining block is bound to the right entry of the working copy.
TEST_F(SchemaDialogTest, EditedFieldsAndARemovedAttributeAreSent) {
    SchemaDialog& d = open(schemaRecord(kMeasurement));
    ASSERT_EQ(d.model().schema().attributes.size(), 2u);
    // Selecting everything first makes the typed text replace the old text; the same goes for the
    // description below.
    d.nameField()->selectAll();
    QTest::keyClicks(d.nameField(), "Runs");
    d.descriptionField()->selectAll();
    QTest::keyClicks(d.descriptionField(), "All runs");
    QWidget* bin = d.attributeBlock(0)->findChild<QWidget*>("deleteAttribute");
    ASSERT_NE(bin, nullptr);
    click(bin);
    // The working copy shrinks first and the form follows, so both are waited for. Only after the
    // rebuild is block 0 the former second attribute, "instrument"; a click before that could hit
    // the block being removed.
    ASSERT_TRUE(waitUntil([&] { return d.model().schema().attributes.size() == 1u; }, 30000));
    ASSERT_TRUE(waitUntil([&] { return d.attributeBlock(1) == nullptr; }, 30000));
    click(d.attributeBlock(0)->findChild<QCheckBox*>("isRequired"));
    click(d.submitButton());
    ASSERT_TRUE(waitUntil([&] { return dialog_.isNull() || !dialog_->isVisible(); }));
    const auto patches = requestsTo("PATCH", "/api/v3/schemas/" + kMeasurement);
    ASSERT_EQ(patches.size(), 1u);
    const Json body = patches[0].bodyJson();
    EXPECT_EQ(body["name"], "Runs");
    EXPECT_EQ(body["description"], "All runs");
    ASSERT_EQ(body["schema"]["attributes"].size(), 1u);
    EXPECT_EQ(body["schema"]["attributes"][0]["name"], "instrument");
    EXPECT_EQ(body["schema"]["attributes"][0]["is_required"], true);
    EXPECT_EQ(body["schema"]["attributes"][0]["accepted_values"], Json::array({"XRD", "SEM"}));
    EXPECT_FALSE(body.contains("deprecated"));
}

// Another administrator adds the required attribute "operator", before our dialog opens
// from the page's older record or while it is open; ours then edits through the form.
TEST_F(SchemaDialogTest, AnotherAdministratorsNewRequiredAttributeSurvivesOurSave) {
    // The starting state, written back at the top of each case so that no case sees what the one
    // before it saved.
    const Json measurement = {
        {"name", "Measurement"},
        {"description", "Attributes of a measurement"},
        {"schema",
         {{"attributes",
           {{{"name", "sample"}, {"is_required", true}, {"type", "string"}},
            {{"name", "instrument"}, {"is_required", false}, {"type", "string"}, {"accepted_values", {"XRD", "SEM"}}}}},
          {"restrict_attributes", false}}}};
    Json withOperator = measurement["schema"];
    withOperator["attributes"].push_back({{"name", "operator"}, {"is_required", true}, {"type", "string"}});
    // One round of the conflict: when the other change arrives, what we edit, and what must be
    // stored in the end. The two timings differ in what the form shows: three attributes if the
    // change came before the opening, two if it came later.
    struct Case {
        const char* what;
        bool beforeTheOpening;
        std::function<void(SchemaDialog&)> edit;
        std::vector<std::string> rules;  // on the server afterwards, in order
        // Whether our PATCH may contain the rules. An edit of the description alone must leave
        // them out, since sending the form's outdated rules would remove "operator".
        bool schemaSent;
    };
    const auto editDescription = [](SchemaDialog& d) {
        d.descriptionField()->setFocus();
        d.descriptionField()->moveCursor(QTextCursor::End);
        QTest::keyClicks(d.descriptionField(), " (edited)");
    };
    const std::vector<Case> cases = {
        {"added before the opening, the description edited", true, editDescription,
         {"sample", "instrument", "operator"}, false},
        {"added while open, the description edited", false, editDescription, {"sample", "instrument", "operator"},
         false},
        {"added while open, instrument made required", false,
         [this](SchemaDialog&) { click(box(1, "isRequired")); }, {"sample", "instrument", "operator"}, true},
        {"added while open, sample deleted", false,
         [this](SchemaDialog& d) {
             click(d.attributeBlock(0)->findChild<QWidget*>("deleteAttribute"));
             ASSERT_TRUE(waitUntil([&] { return d.model().schema().attributes.size() == 1u; }));
         },
         {"instrument", "operator"}, true},
    };
    // Writes to the same server beside the dialog's session, playing the other administrator.
    OtherWriter other = otherWriter(*server);
    const QString path = QString::fromStdString("/api/v3/schemas/" + kMeasurement);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        other.send("PATCH", path, measurement);
        // Taken before the other change, so in the first case the dialog is handed a record
        // without "operator". That its model still shows three attributes comes from the fresh
        // read the dialog makes while opening.
        const kc::SchemaReadV3 page = schemaRecord(kMeasurement);
        if (c.beforeTheOpening) other.send("PATCH", path, {{"schema", withOperator}});
        SchemaDialog& d = open(page);
        EXPECT_EQ(d.model().schema().attributes.size(), c.beforeTheOpening ? 3u : 2u);
        if (!c.beforeTheOpening) other.send("PATCH", path, {{"schema", withOperator}});
        c.edit(d);
        // In the cases where the other change comes after the opening, its PATCH went to this very
        // path. Without clearing, it could be counted along with ours, and the check for exactly
        // one would fail.
        server->clearRequests();
        click(d.submitButton());
        ASSERT_TRUE(waitUntil([&] { return dialog_.isNull() || !dialog_->isVisible(); }));
        const auto patches = requestsTo("PATCH", "/api/v3/schemas/" + kMeasurement);
        ASSERT_EQ(patches.size(), 1u);
        EXPECT_EQ(patches[0].bodyJson().contains("schema"), c.schemaSent);
        EXPECT_FALSE(patches[0].bodyJson().contains("name"));
        const Json stored = server->state()["schemas"][kMeasurement];
        std::vector<std::string> rules;
        for (const auto& a : stored["schema"]["attributes"]) rules.push_back(a["name"]);
        // When rules are sent, they have to be our edit applied to the server's present rules:
        // deleting "sample" from a form that showed "sample" and "instrument" must store
        // "instrument" and "operator".
        EXPECT_EQ(rules, c.rules);
        for (const auto& a : stored["schema"]["attributes"]) {
            if (a["name"] == "operator") {
                EXPECT_EQ(a["is_required"], true);
            }
            if (a["name"] == "instrument") {
                // The expectation is read from the case's label: only "instrument made required"
                // contains the word "required". Rewording a label can therefore change what is
                // checked here.
                EXPECT_EQ(a["is_required"], std::string(c.what).find("required") != std::string::npos);
                EXPECT_EQ(a["accepted_values"], Json::array({"XRD", "SEM"}));
            }
        }
        EXPECT_EQ(stored["name"], "Measurement");
        // The cases that send no rules are the ones that edit the description.
        EXPECT_EQ(stored["description"],
                  c.schemaSent ? "Attributes of a measurement" : "Attributes of a measurement (edited)");
    }
}

// Typed work is lost only once the user says so: Close, Escape and a press beside the dialog
// ask "Discard changes?" first; "Discard" closes it, sending nothing.
TEST_F(SchemaDialogTest, CloseSendsNothingAndRunsNoCallback) {
    SchemaDialog& d = open(schemaRecord(kMeasurement));
    // The dialog opens on its name, selected as by Tab: typed on after it.
    QTest::keyClick(d.nameField(), Qt::Key_End);
    QTest::keyClicks(d.nameField(), "changed");
    // Looks for the visible question among the top-level windows and gives null when there is
    // none. It is called anew for each use because every question is a separate showing. The cast
    // in the last line gives both returns the same type, which the deduced return type needs.
    auto question = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* t = qobject_cast<TitledDialog*>(w);
                t && t->isVisible() && t->objectName() == "confirmationDialog" && t->title() == "Discard changes?")
                return t;
        return static_cast<TitledDialog*>(nullptr);
    };
    // Escape, then a press on the shade beside the dialog: each asks, "Cancel" keeps the text.
    QTest::keyClick(d.nameField(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return question() != nullptr; }));
    click(question()->findChild<QPushButton*>("cancel"));
    ASSERT_TRUE(waitUntil([&] { return question() == nullptr; }));
    ASSERT_TRUE(dialog_ && dialog_->isVisible());
    EXPECT_EQ(d.nameField()->text(), "Measurementchanged");
    QWidget* shade = nullptr;
    // Searched only after the question has gone, so that a barrier belonging to the question is
    // not the visible one picked here.
    for (QWidget* w : QApplication::allWidgets())
        if (w->objectName() == "dialogBarrier" && w->isVisible()) shade = w;
    ASSERT_NE(shade, nullptr);
    // A point in the corner of the shade, well away from the dialog in its middle.
    QTest::mouseClick(shade, Qt::LeftButton, {}, QPoint(3, 3));
    ASSERT_TRUE(waitUntil([&] { return question() != nullptr; }));
    click(question()->findChild<QPushButton*>("cancel"));
    ASSERT_TRUE(waitUntil([&] { return question() == nullptr; }));
    ASSERT_TRUE(dialog_ && dialog_->isVisible());

    // Watches the model from before the closing, so even a save that starts and never reaches the
    // server would be noticed.
    QSignalSpy saving(&d.model(), &SchemaDialogModel::savingChanged);
    click(d.closeButton());
    ASSERT_TRUE(waitUntil([&] { return question() != nullptr; }));
    click(question()->findChild<QPushButton*>("confirm"));
    ASSERT_TRUE(waitUntil([&] { return dialog_.isNull() || !dialog_->isVisible(); }));
    // Past the steps the closing queued: a save it started would have begun by then.
    ASSERT_TRUE(waitPastZeroTimers(2));
    EXPECT_EQ(saving.count(), 0);
    EXPECT_TRUE(server->requests().empty());
    EXPECT_EQ(callbacks_, 0);
}

// Goes through the three ways a deletion can end, in one dialog: cancelled, refused by the server,
// and carried out. The first two must leave the dialog usable for the next.
TEST_F(SchemaDialogTest, DeletionIsConfirmedFirstAndReportedInASnackBar) {
    SchemaDialog& d = open(schemaRecord(kMeasurement));
    auto question = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* t = qobject_cast<TitledDialog*>(w); t && t->isVisible() && t->objectName() == "confirmationDialog")
                return t;
        return static_cast<TitledDialog*>(nullptr);
    };
    click(d.deleteButton());
    ASSERT_TRUE(waitUntil([&] { return question() != nullptr; }));
    EXPECT_EQ(question()->title(), "Delete schema: Measurement");
    EXPECT_EQ(question()->findChild<QLabel*>("confirmationText")->text(), "This action will permanently delete the schema.");
    click(question()->findChild<QPushButton*>("cancel"));
    ASSERT_TRUE(waitUntil([&] { return question() == nullptr; }));
    // A later request of the same session is answered: a deletion sent on the cancel has arrived.
    await(client_->getUserMe());
    EXPECT_TRUE(requestsTo("DELETE", "/api/v3/schemas/" + kMeasurement).empty());

    // A refused deletion: the message, the dialog stays, no callback.
    server->addFault({{"method", "DELETE"}, {"path", "/api/v3/schemas/" + kMeasurement}, {"action", "status"},
                      {"status", 409}, {"times", 1}, {"body", {{"detail", "Schema is in use"}}}});
    click(d.deleteButton());
    ASSERT_TRUE(waitUntil([&] { return question() != nullptr; }));
    click(question()->findChild<QPushButton*>("confirm"));
    ASSERT_TRUE(waitUntil([&] { return snackShows("Failed to delete schema: Schema is in use"); }));
    EXPECT_TRUE(d.isVisible());
    // This differs from a refused save, after which the callback does run.
    EXPECT_EQ(callbacks_, 0);

    click(d.deleteButton());
    ASSERT_TRUE(waitUntil([&] { return question() != nullptr; }));
    click(question()->findChild<QPushButton*>("confirm"));
    ASSERT_TRUE(waitUntil([&] { return dialog_.isNull() || !dialog_->isVisible(); }));
    // The message is shown apart from the dialog and is still visible after the dialog has closed.
    EXPECT_TRUE(snackShows("Schema deleted successfully"));
    EXPECT_EQ(callbacks_, 1);
    EXPECT_FALSE(server->state()["schemas"].contains(kMeasurement));
}

}  // namespace
}  // namespace vardelo::testing
