// The header's texts and rules, link detection, and the editor's state and widgets,
// without a server.

#include <gtest/gtest.h>

#include <QGridLayout>
#include "widgets/titled_dialog.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <ctime>

#include "settings/globals.h"
#include "models/dataset_utils.h"
#include "models/ds_list_notifier.h"
#include "models/query_selection.h"
#include "platform/text_links.h"
#include "record_fixtures.h"
#include "screens/browser/dataset_editor.h"
#include "screens/browser/dataset_header.h"
#include "screens/opened_dataset/opened_datasets_panel.h"
#include "ui_common/url_launcher.h"
#include "widgets/editable_text_widget.h"
#include <QScrollArea>
#include "screens/browser/dataset_header_model.h"
#include "gateway/dataset_refresh.h"
#include "startup/session_wiring.h"
#include "test_support.h"
#include "ui_common/snack_bar.h"
#include "ui_common/plain_text.h"
#include "settings/theme_notifier.h"
#include <QElapsedTimer>
#include <QTextEdit>
#include "test_program.h"
#include "platform/window_service.h"
#include "screens/home/title_bar.h"
#include "window_with_title_bar.h"
#include <QVBoxLayout>
#include "focus_window_keys.h"

using namespace vardelo;
using namespace vardelo::testing;
namespace kc = kaplet_client;

namespace {

// Parses ISO text into the wire date type and converts it to the program's own instant. The
// literals here end in Z, so a test's expected texts follow from UTC.
fenlow::DateTime at(const char* iso) { return toInstant(wire::DateTime::parseIso8601(iso)); }

// Each call builds a fresh record, so a test can change it in place without touching another test.
// Description, alternative UID, attributes, keywords, files and server record keep their defaults;
// tests that expect "N/A", empty rows or no schema rely on that. Pass another uuid when a test
// needs a second dataset that counts as different from the first.
DatasetDBPtr record(const std::string& uuid = "5e7c1a00-0000-4000-8000-000000000101") {
    auto d = std::make_shared<DatasetDB>();
    d->uuid = uuid;
    d->scopeUuid = "5e7c1a00-0000-4000-8000-000000000010";
    d->scopeName = "Physics Lab";
    d->name = "Run 17";
    d->creator = "alice";
    d->collected = at("2024-03-04T09:15:00Z");
    d->modified = at("2024-03-05T12:00:00.250Z");
    return d;
}

// One rule in the version-3 shape, whose key field is "name". The version-2 shape made by v2Rule
// calls it "attribute_name", so the two helpers can't stand in for each other.
ordered_json v3Rule(const std::string& name, bool required) {
    return {{"name", name}, {"is_required", required}, {"type", "string"}};
}

// Builds a scope record with a single schema. With nullopt the definition has no "attributes"
// entry at all, while an empty array writes the entry with no rules in it; the required-key test
// needs both forms.
kc::ScopeReadV3 scopeWithSchema(std::optional<ordered_json> rules) {
    ordered_json definition = ordered_json::object();
    if (rules) definition["attributes"] = *rules;
    ordered_json schema = {{"uuid", "s-1"}, {"name", "Schema"}, {"schema", definition},
                           {"created", "2024-01-01T00:00:00Z"}, {"modified", "2024-01-01T00:00:00Z"}};
    ordered_json scope = {{"name", "Physics Lab"}, {"uid", "5e7c1a00-0000-4000-8000-000000000010"}, {"created", "2024-01-01T00:00:00Z"},
                          {"modified", "2024-01-01T00:00:00Z"}, {"included", {{"schemas", {schema}}}}};
    // The JSON goes through the client's own decoder, so the tests get the same type that the
    // scope record notifier holds.
    return kc::standardSerializers().decodeAs<kc::ScopeReadV3>(scope);
}

// A server record whose version-2 scope schema has these rules.
kc::DatasetRead withV2Schema(ordered_json rules) {
    // Starts from the shared dataset fixture and replaces only the scope's schema. The rules sit
    // deep: scope, then schema, then that schema's own "schema" object, then "attributes".
    ordered_json j = datasetJson();
    j["scope"]["schema"] = {{"uuid", "5e7c1a00-0000-4000-8000-000000000777"}, {"name", "v2"}, {"description", ""},
                            {"schema", {{"attributes", rules}}}, {"created", "2024-01-01T00:00:00Z"},
                            {"modified", "2024-01-01T00:00:00Z"}};
    return decodeDataset(j);
}

// A null argument leaves its entry out of the rule, but an empty array or an empty string is not
// null and is written. SchemaSummaryOfTheVersion2Rules uses this to tell an absent entry from an
// empty one.
ordered_json v2Rule(const std::string& name, bool required, ordered_json values = nullptr, ordered_json regex = nullptr) {
    ordered_json r = {{"attribute_name", name}, {"is_required", required}};
    if (!values.is_null()) r["default_values"] = values;
    if (!regex.is_null()) r["regex_validation"] = regex;
    return r;
}

class EditorTest : public ::testing::Test {
protected:
    // The test program and its selection are shared by the tests in this process, so the selected
    // scope record is cleared both before and after each test. A schema left over from one test
    // would add required rows to the next one's editor.
    void SetUp() override {
        ensureApp();
        testProgram().selection().scopeRecordNotifier().setValue(std::nullopt);
    }
    void TearDown() override {
        testProgram().selection().scopeRecordNotifier().setValue(std::nullopt);
        // The snack bar manager is a single instance too; a message still showing would turn up in
        // the visibleTexts() of a later test.
        ui::SnackBarManager::instance().dismissAll();
    }
};

// ---- links in plain text ----

TEST(TextLinks, FindsWebAndMailAddressesWithoutTheirSentencePunctuation) {
    struct Case {
        QString text;
        QStringList found;  // the addresses as written
        QStringList urls;
    } cases[] = {
        {"no links here", {}, {}},
        {"see https://example.org/a?b=1.", {"https://example.org/a?b=1"}, {"https://example.org/a?b=1"}},
        {"(http://x.org/path)", {"http://x.org/path"}, {"http://x.org/path"}},
        {"wiki http://x.org/A_(b) end", {"http://x.org/A_(b)"}, {"http://x.org/A_(b)"}},
        {"www.kaplet.net, then", {"www.kaplet.net"}, {"https://www.kaplet.net"}},
        {"mail ann.lee@lab.example.com!", {"ann.lee@lab.example.com"}, {"mailto:ann.lee@lab.example.com"}},
        {"two: http://a.org and b@c.de", {"http://a.org", "b@c.de"}, {"http://a.org", "mailto:b@c.de"}},
        {"just http:// and www.", {}, {}},
        {"javascript:alert(1) ftp://x.org", {}, {}},
    };
    for (const auto& c : cases) {
        QStringList found, urls;
        for (const auto& link : platform::findTextLinks(c.text)) {
            EXPECT_EQ(c.text.mid(link.start, link.length), link.text) << c.text.toStdString();
            found << link.text;
            urls << link.url.toString();
        }
        EXPECT_EQ(found, c.found) << c.text.toStdString();
        EXPECT_EQ(urls, c.urls) << c.text.toStdString();
    }
}

// ---- header texts ----

TEST(HeaderTexts, CollectionDateInLocalTime) {
    // Berlin is one hour ahead of UTC in winter and two in summer, so 09:15:07 becomes 10:15:07,
    // and 23:30 on 1 July becomes 01:30 on the next day. The C library picks up a changed TZ only
    // after tzset().
    setEnv("TZ", "Europe/Berlin");
    tzset();
    EXPECT_EQ(dataset_header::collectedText(at("2024-03-04T09:15:07Z")), "(2024-03-04 10:15:07)");
    EXPECT_EQ(dataset_header::collectedText(at("2024-07-01T23:30:00Z")), "(2024-07-02 01:30:00)");
    // The time zone belongs to the whole process, so it is set to UTC again before later tests
    // format dates.
    setEnv("TZ", "UTC");
    tzset();
}

TEST(HeaderTexts, PriorityAttributesFirstThenTheRestByCharacterCodes) {
    auto d = record();
    // The priority list fixes its own order, B before A, and the remaining keys follow by
    // character code, which puts "C" (67) before "a" (97).
    d->attributes = fenlow::AttrMap{{"C", "3"}, {"A", "1"}, {"B", "2"}, {"a", "4"}};
    EXPECT_EQ(dataset_header::attributeSummary(*d, {"B", "A"}), "B: 2 | A: 1 | C: 3 | a: 4");
    // "Z" has a priority but is not in the record; it is skipped without leaving an empty entry or
    // a stray separator.
    EXPECT_EQ(dataset_header::collapsedLine(*d, {"Z", "C"}), "Attributes: C: 3 | A: 1 | B: 2 | a: 4");
    // With no attributes the label still appears, with nothing after it.
    EXPECT_EQ(dataset_header::collapsedLine(*record(), {}), "Attributes: ");
}

TEST(HeaderTexts, DetailsRowsInOrderWithoutDescriptionOrAlternativeUid) {
    auto d = record();
    d->attributes = fenlow::AttrMap{{"sample", "S1"}};
    d->keywords = {"laser", "cold"};
    auto f = std::make_shared<FileDB>();
    f->name = "Notes";
    f->uuid = "5e7c1a00-0000-4000-8000-000000000201";
    // The version number ends up as the last part of the file's row, after name and uuid.
    f->versionId = 3;
    d->files = std::make_shared<DatasetDB::FileList>(DatasetDB::FileList{f});
    // The second argument is the list of priority attributes, empty here.
    const auto rows = dataset_header::detailsRows(*d, {});
    QStringList labels, values;
    for (const auto& r : rows) {
        labels << r.label;
        values << r.value;
    }
    EXPECT_EQ(labels, QStringList({"Attributes:", "Description:", "UUID:", "Alternative UID:", "Collected:", "Modified:",
                                   "Scope:", "Creator:", "Tags:", "Files:"}));
    // UUIDs are printed without their hyphens, the quarter second in the modified time is dropped,
    // and both dates are given in UTC, unlike the header's local collection date. The missing
    // description and alternative UID keep their rows and show "N/A".
    EXPECT_EQ(values, QStringList({"sample: S1", "N/A", "5e7c1a00000040008000000000000101", "N/A",
                                   "2024-03-04 09:15:00 UTC", "2024-03-05 12:00:00 UTC",
                                   "Physics Lab | uuid: 5e7c1a00000040008000000000000010", "alice", "[laser, cold]",
                                   "Notes | 5e7c1a00000040008000000000000201 | 3"}));
    // Row 1 is the description. Its "N/A" is a placeholder and not the user's text, so it is not
    // marked for link detection.
    EXPECT_FALSE(rows[1].withLinks);
}

TEST(HeaderTexts, AMultiLineNameAddsTheTitleRowAndADescriptionGetsLinks) {
    auto d = record();
    d->name = "Run 17\nsecond line";
    d->description = "see https://x.org";
    d->altUid = "run-17";
    const auto rows = dataset_header::detailsRows(*d, {});
    // The checks below index up to row 4, so a shorter list has to stop the test here.
    ASSERT_GE(rows.size(), 5u);
    EXPECT_EQ(rows[1].label, "Title:");
    EXPECT_EQ(rows[1].value, "Run 17\nsecond line");
    EXPECT_EQ(rows[2].label, "Description:");
    EXPECT_TRUE(rows[2].withLinks);
    // The extra title row shifts what follows by one: the alternative UID is at index 4 here, and
    // at index 3 when the name is a single line.
    EXPECT_EQ(rows[4].value, "run-17");
    // The line break alone decides about the title row. With a one-line name on the same record,
    // the description is back at index 1.
    d->name = "Run 17";
    EXPECT_EQ(dataset_header::detailsRows(*d, {})[1].label, "Description:");
}

TEST(HeaderTexts, FavouriteToggleAndIcon) {
    using dataset_header::LikeIcon;
    // The toggle sends 0 to 1 and other rankings to 0. A hidden dataset at -2 therefore becomes
    // normal on the first press and a favourite on the second. The icon depends on the sign only,
    // so 5 looks the same as 1.
    struct Case {
        std::int64_t ranking, next;
        LikeIcon icon;
    } cases[] = {{-2, 0, LikeIcon::hidden}, {-1, 0, LikeIcon::hidden}, {0, 1, LikeIcon::normal},
                 {1, 0, LikeIcon::favourite}, {5, 0, LikeIcon::favourite}};
    for (const auto& c : cases) {
        EXPECT_EQ(dataset_header::nextRanking(c.ranking), c.next) << c.ranking;
        EXPECT_EQ(dataset_header::likeIcon(c.ranking), c.icon) << c.ranking;
    }
}

// ---- editor state ----

TEST_F(EditorTest, RequiredKeysFromTheFirstVersion3SchemaElseTheVersion2Schema) {
    auto d = record();
    d->remoteDataset = withV2Schema({v2Rule("v2key", true), v2Rule("optional", false)});
    // Without a scope record the rules come from the schema inside the server record, and the
    // optional rule is left out.
    EXPECT_EQ(DatasetEditorModel::requiredKeysFor(*d, std::nullopt), QStringList({"v2key"}));
    const auto v3 = scopeWithSchema(ordered_json{v3Rule("sample", true), v3Rule("note", false), v3Rule("operator", true)});
    // The version-3 rules replace the version-2 ones and are not merged with them: "v2key" is
    // gone. The keys keep the order of the rules.
    EXPECT_EQ(DatasetEditorModel::requiredKeysFor(*d, v3), QStringList({"sample", "operator"}));
    // A first schema without rules leaves none, whatever the version-2 schema says.
    EXPECT_TRUE(DatasetEditorModel::requiredKeysFor(*d, scopeWithSchema(std::nullopt)).isEmpty());
    EXPECT_TRUE(DatasetEditorModel::requiredKeysFor(*d, scopeWithSchema(ordered_json::array())).isEmpty());
    // A record with neither a server record nor a scope record has no required keys, and asking
    // for them must not fail.
    EXPECT_TRUE(DatasetEditorModel::requiredKeysFor(*record(), std::nullopt).isEmpty());
}

TEST_F(EditorTest, MissingRequiredKeysGetEmptyRowsAtTheEndThatKeepTheirKey) {
    auto d = record();
    d->attributes = fenlow::AttrMap{{"operator", "ann"}, {"x", "1"}};
    // The constructor itself adds the missing required rows. "operator" is already in the record,
    // so only "sample" is appended, with an empty value. The false means an existing dataset is
    // edited, not created.
    DatasetEditorModel m(DatasetRefresh(testProgram().services().gateway, testProgram().services().localDb), d, false, scopeWithSchema(ordered_json{v3Rule("sample", true), v3Rule("operator", true)}));
    EXPECT_EQ(m.attributes(), (std::vector<AttributeRow>{{"operator", "ann"}, {"x", "1"}, {"sample", ""}}));
    // Rows 2 and 0 hold the required keys "sample" and "operator", so this rename and the removal
    // after it must both leave the rows as they are.
    m.setAttributeKey(2, "renamed");
    m._removeAttribute(0);
    EXPECT_EQ(m.attributes()[0].key, "operator");
    EXPECT_EQ(m.attributes()[2].key, "sample");
    // Only the key of a required row is locked; its value can be edited. Row 1, "x", is not
    // required, so its removal succeeds and "sample" moves up to index 1.
    m.setAttributeValue(2, "S1");
    m._removeAttribute(1);
    EXPECT_EQ(m.attributes(), (std::vector<AttributeRow>{{"operator", "ann"}, {"sample", "S1"}}));
    // The record handed in stays as it was.
    EXPECT_EQ(d->attributes.size(), 2u);
}

TEST_F(EditorTest, SavedTagsAndAttributes) {
    DatasetEditorModel m(DatasetRefresh(testProgram().services().gateway, testProgram().services().localDb), record(), false, std::nullopt);
    m._addKeyword();
    m._addKeyword();
    m._addKeyword();
    // The tag in the middle is never set and is dropped on saving. The one holding a single space
    // stays, so the text is not trimmed before the check for empty.
    m.setTag(0, "a");
    m.setTag(2, " ");
    EXPECT_EQ(m.keywordsToSave(), QStringList({"a", " "}));
    // Of these four rows one is saved. Rows 0 and 1 share the key "k" and the later value "2"
    // wins; row 2 has no key and row 3 has no value, so both are left out.
    for (int i = 0; i < 4; ++i) m._addAttribute();
    m.setAttributeKey(0, "k");
    m.setAttributeValue(0, "1");
    m.setAttributeKey(1, "k");
    m.setAttributeValue(1, "2");
    m.setAttributeValue(2, "no key");
    m.setAttributeKey(3, "no value");
    EXPECT_EQ(m.attributesToSave(), (fenlow::AttrMap{{"k", "2"}}));
}

TEST_F(EditorTest, CopyAsksOnlyWhenAllFourPartsAreFilled) {
    // Each case that doesn't ask spoils exactly one of the four conditions. "New Dataset" counts
    // as an unfilled name only when it matches exactly: with a trailing space it is a name of the
    // user's own, and the question is asked.
    struct Case {
        const char* name;
        bool rows, tags;
        const char* description;
        bool asks;
    } cases[] = {
        {"Run 17", true, true, "text", true},     {"New Dataset", true, true, "text", false},
        {"", true, true, "text", false},          {"Run 17", false, true, "text", false},
        {"Run 17", true, false, "text", false},   {"Run 17", true, true, "", false},
        {"New Dataset ", true, true, "text", true},
    };
    for (const auto& c : cases) {
        DatasetEditorModel m(DatasetRefresh(testProgram().services().gateway, testProgram().services().localDb), record(), false, std::nullopt);
        m.setName(c.name);
        m.setDescription(c.description);
        // The added row and tag stay empty and still count as filled, so the check looks at
        // whether there are rows and tags, not at their texts.
        if (c.rows) m._addAttribute();
        if (c.tags) m._addKeyword();
        EXPECT_EQ(m.copyNeedsConfirmation(), c.asks) << c.name << c.rows << c.tags << c.description;
    }
}

TEST_F(EditorTest, CopyingReplacesTheFourPartsAndSeedsRequiredKeysAgain) {
    auto d = record();
    d->attributes = fenlow::AttrMap{{"x", "1"}};
    d->description = "mine";
    DatasetEditorModel m(DatasetRefresh(testProgram().services().gateway, testProgram().services().localDb), d, false, scopeWithSchema(ordered_json{v3Rule("sample", true)}));
    // The source needs a uuid of its own to be another dataset. Its description stays unset, which
    // shows that a copy also clears: "mine" becomes empty.
    auto source = record("5e7c1a00-0000-4000-8000-000000000999");
    source->name = "Other";
    source->keywords = {"t1", "t2"};
    source->attributes = fenlow::AttrMap{{"b", "2"}, {"a", "1"}};
    m.applyCopy(*source);
    EXPECT_EQ(m.name(), "Other");
    EXPECT_EQ(m.description(), "");
    EXPECT_EQ(m.tags(), QStringList({"t1", "t2"}));
    // The old row "x" is gone and the source's rows keep their order, b before a. "sample" is
    // appended afterwards, since the source doesn't have it and the scope still requires it.
    EXPECT_EQ(m.attributes(), (std::vector<AttributeRow>{{"b", "2"}, {"a", "1"}, {"sample", ""}}));
}

TEST_F(EditorTest, SchemaSummaryOfTheVersion2Rules) {
    auto d = record();
    // With no server record there is no version-2 schema, and so nothing to summarise.
    EXPECT_TRUE(DatasetEditorModel(DatasetRefresh(testProgram().services().gateway, testProgram().services().localDb), d, false, std::nullopt).schemaSummary().empty());
    // A schema without rules gives no runs either, so the heading doesn't appear on its own.
    d->remoteDataset = withV2Schema(ordered_json::array());
    EXPECT_TRUE(DatasetEditorModel(DatasetRefresh(testProgram().services().gateway, testProgram().services().localDb), d, false, std::nullopt).schemaSummary().empty());
    // The rule "note" does have a value list and a regex, but both are empty and add nothing to
    // its line.
    d->remoteDataset = withV2Schema({v2Rule("sample", true, {"S1", "S2"}, "^S"), v2Rule("note", false, ordered_json::array(), "")});
    const auto runs = DatasetEditorModel(DatasetRefresh(testProgram().services().gateway, testProgram().services().localDb), d, false, std::nullopt).schemaSummary();
    EXPECT_EQ(DatasetEditorModel::summaryText(runs),
              "Schema applies to this dataset:\nsample:  Required,  Accepted values: [S1, S2] Regex: ^S\nnote: \n");
    // One heading, then a bold key and a plain rest for each rule: 1 + 2 x 2 = 5 runs. The count
    // has to hold before the runs are indexed.
    ASSERT_EQ(runs.size(), 5u);
    EXPECT_TRUE(runs[0].heading);
    EXPECT_TRUE(runs[1].bold);
    EXPECT_FALSE(runs[2].bold);
}

TEST_F(EditorTest, Titles) {
    // In create mode the title leaves the name out, although the record already has one.
    EXPECT_EQ(DatasetEditorModel(DatasetRefresh(testProgram().services().gateway, testProgram().services().localDb), record(), true, std::nullopt).title(), "Create dataset");
    EXPECT_EQ(DatasetEditorModel(DatasetRefresh(testProgram().services().gateway, testProgram().services().localDb), record(), false, std::nullopt).title(), "Edit dataset: Run 17");
}

// ---- editor widgets ----

TEST_F(EditorTest, RequiredRowsAreMarkedLockedAndCannotBeDeleted) {
    // None of the dialog's arguments carries the scope, so the editor gets its rules from this
    // shared selection. It has to be set before the dialog is built.
    testProgram().selection().scopeRecordNotifier().setValue(scopeWithSchema(ordered_json{v3Rule("sample", true)}));
    auto d = record();
    d->attributes = fenlow::AttrMap{{"x", "1"}};
    DatasetEditorDialog dialog(testProgram().services(), d, {}, nullptr, false);
    const auto rows = dialog.findChildren<QWidget*>("attributeRow");
    // The record's own "x" comes first and the added "sample" second; the names of the two
    // pointers below rest on that order.
    ASSERT_EQ(rows.size(), 2);
    auto* free = rows[0];
    auto* required = rows[1];
    EXPECT_FALSE(free->findChild<QLineEdit*>("keyField")->isReadOnly());
    // A free row's one tool button deletes it. A required row has no tool button at all, so there
    // is nothing to press.
    EXPECT_EQ(free->findChildren<QToolButton*>().size(), 1);
    EXPECT_EQ(free->findChild<QLabel*>("requiredMark"), nullptr);
    EXPECT_TRUE(required->findChild<QLineEdit*>("keyField")->isReadOnly());
    EXPECT_EQ(required->findChild<QLineEdit*>("keyField")->text(), "sample");
    EXPECT_TRUE(required->findChildren<QToolButton*>().isEmpty());
    // This must stop the test when the mark is absent, as the next line reads its text.
    ASSERT_NE(required->findChild<QLabel*>("requiredMark"), nullptr);
    EXPECT_EQ(required->findChild<QLabel*>("requiredMark")->text(), "*");
    ASSERT_NE(dialog.findChild<QWidget*>("requiredLegend"), nullptr);
    // Without required keys there is no legend.
    testProgram().selection().scopeRecordNotifier().setValue(std::nullopt);
    DatasetEditorDialog plain(testProgram().services(), d, {}, nullptr, false);
    EXPECT_EQ(plain.findChild<QWidget*>("requiredLegend"), nullptr);
}

TEST_F(EditorTest, AddAndRemoveButtonsRedrawTheRows) {
    DatasetEditorDialog dialog(testProgram().services(), record(), {}, nullptr, false);
    dialog.findChild<QPushButton*>("addTag")->click();
    dialog.findChild<QPushButton*>("addTag")->click();
    const auto tags = dialog.findChildren<QLineEdit*>("tagField");
    ASSERT_EQ(tags.size(), 2);
    // The placeholder counts from 1, so the field at index 1 says "Tag 2".
    EXPECT_EQ(tags[1]->placeholderText(), "Tag 2");
    QTest::keyClicks(tags[1], "second");
    // Typing changes the model at once, in the row that belongs to the field, and the first tag
    // stays an empty entry until saving.
    EXPECT_EQ(dialog.editor()->model().tags(), QStringList({"", "second"}));
    // A tag field and its delete button share a parent, which is how the button of the first tag
    // is found. The rows are redrawn by this click, so the pointers in "tags" are not used after
    // it.
    tags[0]->parentWidget()->findChild<QToolButton*>()->click();
    QApplication::processEvents();
    EXPECT_EQ(dialog.editor()->model().tags(), QStringList({"second"}));
    dialog.findChild<QPushButton*>("addAttribute")->click();
    QApplication::processEvents();
    // The rows are looked up afresh. Exactly one shows that the redraw left no old row behind.
    EXPECT_EQ(dialog.findChildren<QWidget*>("attributeRow").size(), 1);
}

TEST_F(EditorTest, EscapeAsksBeforeTypedTextIsDiscardedAndEnterInTheDescriptionAddsALine) {
    int saved = 0;
    // The dialog deletes itself when closed, so it has to live on the heap. The QPointer turns
    // null at that moment and is what the test watches to see it go.
    auto* dialog = new DatasetEditorDialog(testProgram().services(), record(), [&] { ++saved; }, nullptr, false);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<DatasetEditorDialog> guard = dialog;
    dialog->show();
    QApplication::processEvents();
    QPlainTextEdit* description = dialog->editor()->descriptionField();
    description->setFocus();
    QTest::keyClicks(description, "one");
    QTest::keyClick(description, Qt::Key_Return);
    QTest::keyClicks(description, "two");
    // Return went into the text as a line break. Had it pressed a default button, the editor would
    // be saving or closed.
    EXPECT_EQ(dialog->editor()->model().description(), "one\ntwo");
    EXPECT_FALSE(dialog->editor()->isSaving());
    EXPECT_TRUE(dialog->isVisible());
    // Escape with text typed asks; Escape on the question keeps the editor and the text.
    QTest::keyClick(description, Qt::Key_Escape);
    // The one "Discard changes?" question of every form dialog.
    auto shownQuestion = [&]() -> TitledDialog* {
        for (auto* q : dialog->findChildren<TitledDialog*>("confirmationDialog"))
            if (q->isVisible() && q->title() == "Discard changes?") return q;
        return nullptr;
    };
    TitledDialog* question = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (question = shownQuestion()); }, 10000));
    // The key goes to the child that has the focus inside the question, or to the question itself
    // when no child has it.
    QTest::keyClick(question->focusWidget() ? question->focusWidget() : question, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shownQuestion(); }, 10000));
    // The dialog could have been deleted by now if Escape had reached it as well, so the guard is
    // tested before the pointer is used again.
    ASSERT_FALSE(guard.isNull());
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(description->toPlainText(), "one\ntwo");

    // "Cancel" asks too; "Discard" closes without saving.
    QTest::mouseClick(dialog->findChild<QPushButton*>("cancelButton"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return (question = shownQuestion()); }, 10000));
    QTest::mouseClick(question->findChild<QPushButton*>("confirm"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        // Closing deletes the dialog through a posted DeferredDelete event, which plain event
        // processing outside a running event loop does not deliver. Sending these events by hand
        // lets the guard turn null.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return guard.isNull();
    }, 10000));
    // The callback given to the dialog counts saves; discarding must not have called it.
    EXPECT_EQ(saved, 0);
}

// Escape then Return, the two habitual keys, keep typed work: the question's keyboard starts on
// "Keep editing" (before, Return pressed "Discard" and the description was gone).
TEST_F(EditorTest, EscapeThenReturnKeepsTheEditorWithItsText) {
    int saved = 0;
    auto* dialog = new DatasetEditorDialog(testProgram().services(), record(), [&] { ++saved; }, nullptr, false);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<DatasetEditorDialog> guard = dialog;
    dialog->show();
    // Qt reports a focus widget only for the active window, and this test depends on where the
    // focus really is, so the window has to be active first.
    QApplication::setActiveWindow(dialog);
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
    QPlainTextEdit* description = dialog->editor()->descriptionField();
    description->setFocus();
    QTest::keyClicks(description, "typed work");
    const auto shownQuestion = [&]() -> TitledDialog* {
        for (auto* q : dialog->findChildren<TitledDialog*>("confirmationDialog"))
            if (q->isVisible() && q->title() == "Discard changes?") return q;
        return nullptr;
    };
    // Sends keys to the widget that really has the focus, as a keyboard would, and to the fallback
    // only when there is none. That way a wrong starting focus shows up in the result.
    const auto keyTarget = [](QWidget* fallback) {
        QWidget* w = QApplication::focusWidget();
        return w ? w : fallback;
    };
    QTest::keyClick(keyTarget(description), Qt::Key_Escape);
    TitledDialog* question = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (question = shownQuestion()); }, 10000));
    QApplication::setActiveWindow(question);
    // The question can be visible before it has the focus. A Return sent too early would go to the
    // editor behind it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return question->isAncestorOf(QApplication::focusWidget()); }, 10000));
    auto* keep = qobject_cast<QPushButton*>(QApplication::focusWidget());
    ASSERT_NE(keep, nullptr);
    EXPECT_EQ(keep->text(), "Keep editing");
    // The button that discards has the object name "confirm", though the focus starts on the other
    // one.
    EXPECT_EQ(question->findChild<QPushButton*>("confirm")->text(), "Discard changes");
    QTest::keyClick(keyTarget(question), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shownQuestion(); }, 10000));
    ASSERT_FALSE(guard.isNull());
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(description->toPlainText(), "typed work");
    EXPECT_EQ(saved, 0);

    // Discarding takes a Tab first: Escape, Tab, Return closes without saving.
    QApplication::setActiveWindow(dialog);
    description->setFocus();
    QTest::keyClick(keyTarget(description), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return (question = shownQuestion()); }, 10000));
    QApplication::setActiveWindow(question);
    ASSERT_TRUE(QTest::qWaitFor([&] { return question->isAncestorOf(QApplication::focusWidget()); }, 10000));
    QTest::keyClick(keyTarget(question), Qt::Key_Tab);
    // One Tab from "Keep editing" must land on the discarding button, or the Return below would
    // prove nothing.
    ASSERT_EQ(QApplication::focusWidget(), question->findChild<QPushButton*>("confirm"));
    QTest::keyClick(keyTarget(question), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return guard.isNull();
    }, 10000));
    EXPECT_EQ(saved, 0);
}

TEST_F(EditorTest, EscapeInAnUntouchedEditorClosesAtOnce) {
    auto* dialog = new DatasetEditorDialog(testProgram().services(), record(), {}, nullptr, false);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<DatasetEditorDialog> guard = dialog;
    dialog->show();
    QApplication::processEvents();
    // Typed and typed back: nothing differs.
    QLineEdit* name = dialog->editor()->nameField();
    name->setFocus();
    QTest::keyClick(name, Qt::Key_X);
    QTest::keyClick(name, Qt::Key_Backspace);
    QTest::keyClick(name, Qt::Key_Escape);
    // No question was even created, hidden or visible, so the editor compares its contents with
    // the start and doesn't merely note that keys were pressed.
    EXPECT_EQ(dialog->findChild<TitledDialog*>("confirmationDialog"), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return guard.isNull();
    }, 10000));
}

TEST_F(EditorTest, CreateModeFocusesTheName) {
    DatasetEditorDialog dialog(testProgram().services(), record(), {}, nullptr, true);
    dialog.show();
    // hasFocus() is true only in the active window, so the dialog has to be activated before its
    // name field is checked.
    QApplication::setActiveWindow(&dialog);
    QApplication::processEvents();
    EXPECT_EQ(dialog.windowTitle(), "Create dataset");
    EXPECT_TRUE(dialog.editor()->nameField()->hasFocus());
    DatasetEditorDialog edit(testProgram().services(), record(), {}, nullptr, false);
    edit.show();
    QApplication::setActiveWindow(&edit);
    QApplication::processEvents();
    // When an existing dataset is edited, the focus doesn't start in the name, so stray typing
    // can't change it.
    EXPECT_FALSE(edit.editor()->nameField()->hasFocus());
}

// A window under its own title bar, resized to 1024 x 700: the editor lies inside the window
// and below its title bar, with Save inside it.
TEST_F(EditorTest, InAWindowOf1024By700TheEditorLiesBelowTheTitleBar) {
    WindowWithTitleBar shown(testProgram().services());
    ASSERT_TRUE(shown.shownAt(QSize(1024, 700)));
    QWidget& window = shown.window;
    QWidget* bar = shown.bar;
    QWidget* page = shown.page;
    // The dialog is opened from the page below the bar, the way the program does it, and not built
    // directly: the placement under test is the work of this function.
    auto* dialog = showEditDsDialog(testProgram().services(), page, record(), [] {});
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    QApplication::processEvents();
    // A window of its own by its frame, a dialog shown inside the window by its own rectangle.
    const QRect frame =
        dialog->isWindow() ? dialog->frameGeometry() : QRect(dialog->mapToGlobal(QPoint(0, 0)), dialog->size());
    const QRect inside = window.frameGeometry();
    EXPECT_TRUE(inside.contains(frame)) << frame.top() << ".." << frame.bottom() << " in " << inside.top() << ".."
                                        << inside.bottom();
    // The bar's lower edge is mapped to screen coordinates, because the dialog's frame is measured
    // in them too.
    EXPECT_GE(frame.top(), bar->mapToGlobal(QPoint(0, bar->height())).y());
    auto* save = dialog->findChild<QPushButton*>("saveButton");
    ASSERT_NE(save, nullptr);
    EXPECT_TRUE(save->isVisible());
    // Save may sit several widgets deep, so its corner is mapped into the dialog before the two
    // rectangles are compared. A visible button could still lie outside the dialog's edge.
    EXPECT_TRUE(dialog->rect().contains(QRect(save->mapTo(dialog, QPoint(0, 0)), save->size())));
    // Deleted here, while the window and page it was opened over still exist; they go at the end
    // of the test.
    delete dialog;
}

// The click that opens a new dataset's editor and the name typed at once, each key sent to the
// window that has the keyboard as the X server sends it (no event processing between the click
// and the first key): every letter reaches the name, over the name it was filled in with, and
// Tab stays inside the editor.
TEST_F(EditorTest, TheNameTypedRightAfterTheClickReachesTheEditorWhole) {
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* opener = new QPushButton(QStringLiteral("New dataset"), &window);
    column->addWidget(opener);
    column->addStretch(1);
    QPointer<DatasetEditorDialog> dialog;
    QObject::connect(opener, &QPushButton::clicked, &window, [&] {
        // The final true asks for create mode, in which the editor starts in the name field.
        dialog = showEditDsDialog(testProgram().services(), opener, record(), [] {}, true);
    });
    window.resize(1000, 800);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The keys below go to whichever window has the keyboard, so the test can't go on unless this
    // window has it before the click.
    ASSERT_TRUE(giveKeyboardTo(&window));
    QTest::mouseClick(opener, Qt::LeftButton);
    // The dialog must exist as soon as the click returns, since no events are processed in
    // between.
    ASSERT_FALSE(dialog.isNull());
    // The name it is filled in with is selected, as in a window of its own: typed over.
    EXPECT_FALSE(dialog->editor()->nameField()->text().isEmpty());
    typeToFocusWindow(QStringLiteral("Run 42"));
    // Had the old name not been selected, the letters would have been added to "Run 17" instead of
    // replacing it.
    EXPECT_EQ(dialog->editor()->nameField()->text(), QStringLiteral("Run 42"));
    // Eight presses move through several fields, and the focus is checked after each one, so a
    // single step out to the window behind is caught.
    for (int i = 0; i < 8; ++i) {
        keyToFocusWindow(Qt::Key_Tab);
        ASSERT_TRUE(dialog->isAncestorOf(QApplication::focusWidget())) << "Tab " << i;
    }
    delete dialog.data();
}

// A name and a description of a megabyte: the editor keeps both whole for editing, while
// its title and window title lay out only a bounded start.
TEST_F(EditorTest, AMegabyteNameAndDescriptionAreKeptWholeAndTitledByTheirStart) {
    auto d = record();
    // 1 << 20 is 1,048,576 characters; the name has five more for "Long ". The readable start lets
    // the checks tell a shortened title from an empty one.
    const QString name = QStringLiteral("Long ") + QString(1 << 20, u'n');
    const QString description = QString(1 << 20, u'd');
    d->name = name.toStdString();
    d->description = description.toStdString();
    QWidget window;
    window.resize(1024, 700);
    window.show();
    int saved = 0;
    QElapsedTimer clock;
    clock.start();
    auto* dialog = showEditDsDialog(testProgram().services(), &window, d, [&saved] { ++saved; });
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    QApplication::processEvents();
    // Measured, not asserted: the time depends on the machine.
    std::printf("editor with a 1 MB name and description shown after %lld ms\n", static_cast<long long>(clock.elapsed()));
    // The prefix is added to the limit because only the name is shortened, and the extra 1 leaves
    // room for the ellipsis that marks the cut.
    EXPECT_LE(dialog->windowTitle().size(), QStringLiteral("Edit dataset: ").size() + ui::kShownTextLimit + 1);
    EXPECT_TRUE(dialog->windowTitle().startsWith(QStringLiteral("Edit dataset: Long nnn")));
    auto* title = dialog->findChild<QLabel*>("editorTitle");
    ASSERT_NE(title, nullptr);
    EXPECT_LE(title->text().size(), QStringLiteral("Edit dataset: ").size() + ui::kShownTextLimit + 1);
    EXPECT_LE(title->width(), dialog->width());
    EXPECT_LE(dialog->width(), DatasetEditorDialog::kMaxWidth);
    // The name field too shows the start until the user goes into it.
    EXPECT_TRUE(dialog->editor()->isNameDeferred());
    // The long texts are compared inside EXPECT_TRUE, so a failure doesn't print a megabyte of
    // text.
    EXPECT_TRUE(dialog->editor()->nameField()->text() == ui::shownText(name));
    EXPECT_TRUE(dialog->editor()->model().name() == name);
    // Going into the field is what loads the longer name. The wait after it is generous, as laying
    // out so much text can be slow.
    QTest::mouseClick(dialog->editor()->nameField(), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog->editor()->isNameDeferred(); }, 120000));
    // As much as a one-line field holds (its maximum length); the model keeps the rest.
    const QString inField = dialog->editor()->nameField()->text();
    // More than the shortened form with its ellipsis, so the field was really refilled; the next
    // check shows that it now holds a plain beginning of the name.
    EXPECT_GT(inField.size(), ui::kShownTextLimit + 1);
    EXPECT_TRUE(name.startsWith(inField));
    EXPECT_TRUE(dialog->editor()->model().name() == name);
    // The description shows its start until the user goes into it; the model holds it all.
    QPlainTextEdit* field = dialog->editor()->descriptionField();
    EXPECT_TRUE(dialog->editor()->isDescriptionDeferred());
    EXPECT_TRUE(field->toPlainText() == ui::shownText(description));
    // While only the start is shown the field must be read-only. An edit of the shortened text
    // could otherwise replace the whole description in the model.
    EXPECT_TRUE(field->isReadOnly());
    EXPECT_TRUE(dialog->editor()->model().description() == description);
    // A redraw (a tag added) leaves it deferred.
    QTest::mouseClick(dialog->findChild<QPushButton*>("addTag"), Qt::LeftButton);
    EXPECT_TRUE(dialog->editor()->isDescriptionDeferred());
    // The click goes to the viewport, because a QPlainTextEdit is a scroll area and gets its mouse
    // events there.
    QTest::mouseClick(field->viewport(), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog->editor()->isDescriptionDeferred(); }, 120000));
    EXPECT_TRUE(field->toPlainText() == description);
    EXPECT_FALSE(field->isReadOnly());
    QTest::keyClicks(field, "x");
    // One key makes the text exactly one character longer, so the edit was applied to the full
    // description and not to its shortened start.
    EXPECT_EQ(dialog->editor()->model().description().size(), description.size() + 1);
    dialog->close();
    EXPECT_EQ(saved, 0);
}

// The list belongs to the page the editor was opened from: once the page's widget it came
// with is gone, the editor reads it no more (it read a list of a page that had ended, and
// copied from it or crashed).
TEST_F(EditorTest, CopyFromLastDatasetReadsNoListOfAPageThatWent) {
    auto d = record();
    auto other = record("5e7c1a00-0000-4000-8000-000000000999");
    other->name = "Older";
    other->collected = at("2024-01-01T00:00:00Z");
    DsListNotifier list;
    list.addDatasets({d, other});
    // On the heap, so that the test can end the page while the dialog and the list live on.
    auto* page = new QWidget;
    // The dialog's parent is null and the page is passed separately, so deleting the page ends the
    // use of the list but not the dialog.
    DatasetEditorDialog dialog(testProgram().services(), d, {}, &list, false, nullptr, page);
    dialog.show();
    dialog.editor()->model().setName("Kept");
    EXPECT_EQ(dialog.editor()->list(), &list);
    delete page;
    // The list object still exists here; the end of the page alone makes the editor let go of it.
    EXPECT_EQ(dialog.editor()->list(), nullptr);
    dialog.findChild<QPushButton*>("copyFromLast")->click();
    EXPECT_EQ(dialog.editor()->model().name(), "Kept");
    // Without a list the button gives the same message as with a list that has no other dataset.
    // "Older" was in the list and would have been copied had the list still been read.
    EXPECT_EQ(ui::SnackBarManager::instance().visibleTexts(), QStringList({"No other dataset to copy from."}));
}

TEST_F(EditorTest, CopyFromLastDatasetWithoutAnotherDatasetOnlyTellsSo) {
    auto d = record();
    DsListNotifier list;
    // The list holds only the dataset being edited, which is not a source for itself.
    list.addDatasets({d});
    DatasetEditorDialog dialog(testProgram().services(), d, {}, &list, false);
    dialog.show();
    dialog.editor()->model().setName("Kept");
    dialog.findChild<QPushButton*>("copyFromLast")->click();
    EXPECT_EQ(ui::SnackBarManager::instance().visibleTexts(), QStringList({"No other dataset to copy from."}));
    EXPECT_EQ(dialog.editor()->model().name(), "Kept");
    // With an older other dataset it copies that one.
    auto other = record("5e7c1a00-0000-4000-8000-000000000999");
    other->name = "Older";
    other->collected = at("2024-01-01T00:00:00Z");
    list.addDatasets({other});
    // This copy needs no question: the record has no attributes, tags or description, so the four
    // parts are not all filled.
    dialog.findChild<QPushButton*>("copyFromLast")->click();
    EXPECT_EQ(dialog.editor()->model().name(), "Older");
    // The field has to follow the model after a copy, or the user would go on editing a name that
    // is no longer there.
    EXPECT_EQ(dialog.editor()->nameField()->text(), "Older");
}

// The shared question over the editor, when it shows.
TitledDialog* openConfirmation() {
    // Searches the widgets of the whole application, so it finds the question whatever its parent
    // is. Hidden ones are passed over, as an answered question may not be deleted yet. Returns
    // null when none shows.
    for (QWidget* w : QApplication::allWidgets())
        if (auto* box = qobject_cast<TitledDialog*>(w);
            box && box->isVisible() && box->objectName() == "confirmationDialog")
            return box;
    return nullptr;
}
// Finds a button by its visible text. The result can be null, which is why the test checks
// "Cancel" before relying on it.
QPushButton* buttonNamed(TitledDialog* box, const QString& text) { return box->action(text); }

TEST_F(EditorTest, AFilledEditorAsksBeforeCopyingAndOnlyContinueCopies) {
    auto d = record();
    d->description = "mine";
    d->keywords = {"k"};
    d->attributes = fenlow::AttrMap{{"x", "1"}};
    auto source = record("5e7c1a00-0000-4000-8000-000000000999");
    source->name = "Source";
    DatasetEditorDialog dialog(testProgram().services(), d, {}, nullptr, false);
    dialog.show();
    // Called directly with a source, so no list is needed. Name, description, tag and attribute
    // are all filled, so the question has to appear, and the call returns while it is still open.
    dialog.editor()->_applyCopyFrom(source);
    TitledDialog* box = openConfirmation();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->findChild<QLabel*>("confirmationText")->text(), "This action will override the current attributes.");
    ASSERT_NE(buttonNamed(box, "Cancel"), nullptr);
    // The keyboard starts on "Cancel": a Return copies nothing.
    QApplication::setActiveWindow(box);
    // The Return below is sent to the focused widget, so the focus has to have reached "Cancel"
    // first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == buttonNamed(box, "Cancel"); }, 10000));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return openConfirmation() == nullptr; }, 10000));
    EXPECT_EQ(dialog.editor()->model().name(), "Run 17");
    dialog.editor()->_applyCopyFrom(source);
    box = openConfirmation();
    ASSERT_NE(box, nullptr);
    buttonNamed(box, "Continue")->click();
    QApplication::processEvents();
    EXPECT_EQ(dialog.editor()->model().name(), "Source");
    // The source has no tags, and copying replaces instead of adding, so the old tag "k" is gone.
    EXPECT_TRUE(dialog.editor()->model().tags().isEmpty());
    // Now nothing is filled: the next copy asks nothing.
    source->name = "Again";
    dialog.editor()->_applyCopyFrom(source);
    EXPECT_EQ(openConfirmation(), nullptr);
    EXPECT_EQ(dialog.editor()->model().name(), "Again");
}

TEST_F(EditorTest, ABrandNewDatasetIsOverwrittenWithoutAQuestionUntilRenamed) {
    auto d = record();
    // This exact name is the one that counts as not yet filled in. The other three parts are
    // filled, so the name alone holds the question back.
    d->name = "New Dataset";
    d->description = "d";
    d->keywords = {"k"};
    d->attributes = fenlow::AttrMap{{"x", "1"}};
    auto source = record("5e7c1a00-0000-4000-8000-000000000999");
    source->name = "Source";
    source->description = "s";
    source->keywords = {"s"};
    source->attributes = fenlow::AttrMap{{"y", "2"}};
    DatasetEditorDialog dialog(testProgram().services(), d, {}, nullptr, true);
    dialog.show();
    dialog.editor()->_applyCopyFrom(source);
    EXPECT_EQ(openConfirmation(), nullptr);
    EXPECT_EQ(dialog.editor()->model().name(), "Source");
    QLineEdit* name = dialog.editor()->nameField();
    // Selecting all makes the typed text replace the copied name instead of adding to it.
    name->selectAll();
    QTest::keyClicks(name, "Renamed");
    // The first copy filled description, tags and attributes, and the name is now the user's own,
    // so the same call has to ask this time.
    dialog.editor()->_applyCopyFrom(source);
    TitledDialog* box = openConfirmation();
    ASSERT_NE(box, nullptr);
    // Closing the question by rejecting it has the effect of "Cancel": nothing is copied.
    box->reject();
    QApplication::processEvents();
    EXPECT_EQ(dialog.editor()->model().name(), "Renamed");
}

// ---- header widget in a panel ----

class HeaderTest : public EditorTest {
protected:
    void SetUp() override {
        // The base class clears the shared scope selection and starts the application, which has
        // to happen before any widget is made.
        EditorTest::SetUp();
        record_ = record();
        record_->attributes = fenlow::AttrMap{{"sample", "S1"}, {"instrument", "XRD"}};
        record_->keywords = {"laser"};
    }
    void TearDown() override {
        // The backend is a plain pointer that a test may set to a launcher of its own, so it is
        // reset here and later tests don't reach it.
        ui::setUrlLauncherBackend(nullptr);
        EditorTest::TearDown();
    }
    // Builds a panel of fixed size that holds the real header. Tests change record_ and
    // liveSwitch_ before calling this, so that the header is built from them. The panel uses the
    // fixture's notifiers and the header factory captures the fixture, so a panel must not outlive
    // its test.
    std::unique_ptr<OpenedDatasetsPanel> panel(bool live) {
        PanelDescription d;
        d.dataset = record_;
        d.isLive = live;
        d.focusNode = std::make_shared<FocusNode>();
        OpenedDatasetsPanel::Deps deps;
        deps.refreshingThrough(DatasetRefresh(testProgram().services().gateway, testProgram().services().localDb));
        // Reports no connection, so these tests run without a server.
        deps.isConnected = [] { return false; };
        deps.header = [this](OpenedDatasetsPanel& owner, QWidget* parent) -> QWidget* {
            return new DatasetHeader(owner, testProgram().services(), parent, liveSwitch_);
        };
        auto p = std::make_unique<OpenedDatasetsPanel>(d, opened_, &list_, deps);
        // A fixed size, because the open details are limited to a share of the panel's height.
        p->resize(900, 600);
        return p;
    }
    static DatasetHeader* headerOf(OpenedDatasetsPanel& p) { return p.findChild<DatasetHeader*>(); }

    OpenedDatasetsNotifier opened_;
    DsListNotifier list_;
    DatasetDBPtr record_;
    // Empty unless a test sets it; with no factory the header has no live switch.
    DatasetHeader::LiveSwitchFactory liveSwitch_;
};

TEST_F(HeaderTest, FirstRowShowsNameDateAndTheButtonsWithTheirTips) {
    auto p = panel(false);
    DatasetHeader* h = headerOf(*p);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->title()->text(), "Run 17");
    // Only the date is compared, since the time in this label follows the local time zone.
    EXPECT_TRUE(h->dateLabel()->text().startsWith("(2024-03-04 ")) << h->dateLabel()->text().toStdString();
    EXPECT_EQ(h->likeButton()->toolTip(), "");
    EXPECT_EQ(h->editButton()->toolTip(), "Edit…");
    EXPECT_EQ(h->downloadOptions()->toolTip(), "Save…");
    EXPECT_EQ(h->copyDatasetInfoDropdown()->toolTip(), "Copy…");
    EXPECT_EQ(h->liveSwitch(), nullptr);
    EXPECT_EQ(h->likeButton()->property("likeState").toInt(), static_cast<int>(dataset_header::LikeIcon::normal));
    EXPECT_FALSE(h->showDetails());
    // The panel is never shown here, so isVisible() would be false for both. isVisibleTo() asks
    // whether the widget would appear if the header did.
    EXPECT_TRUE(h->collapsedLine()->isVisibleTo(h));
    EXPECT_FALSE(h->details()->isVisibleTo(h));
    // The record changes in place; the panel's next rebuild shows it.
    record_->ranking = -1;
    // The ranking is set on the fixture's record and on the one the panel hands out, so the check
    // holds whether or not they are the same object.
    p->dataset()->ranking = -1;
    p->rebuildPanel();
    EXPECT_EQ(h->likeButton()->property("likeState").toInt(), static_cast<int>(dataset_header::LikeIcon::hidden));
}

TEST_F(HeaderTest, ExpandedDetailsListTheRowsInOrder) {
    auto p = panel(false);
    DatasetHeader* h = headerOf(*p);
    h->toggleDetails();
    EXPECT_TRUE(h->details()->isVisibleTo(h));
    EXPECT_FALSE(h->collapsedLine()->isVisibleTo(h));
    QStringList labels, values;
    for (const auto& [label, widget] : h->detailsWidgets()) {
        labels << label;
        // Only plain labels are collected. A missing description is a label with "N/A"; one with
        // text gets a text view of its own and would be skipped here.
        if (auto* l = qobject_cast<QLabel*>(widget)) values << l->text();
    }
    EXPECT_EQ(labels, QStringList({"Attributes:", "Description:", "UUID:", "Alternative UID:", "Collected:", "Modified:",
                                   "Scope:", "Creator:", "Tags:", "Files:"}));
    // The record was filled with "sample" first, but with no priority list the order goes by
    // character codes.
    EXPECT_EQ(values[0], "instrument: XRD | sample: S1");
    EXPECT_EQ(values[1], "N/A");
    EXPECT_EQ(values[3], "N/A");
    // The details may take a third of the panel at most: 200 of its 600 pixels. Longer contents
    // must not push the rest of the panel out of view.
    EXPECT_LE(h->details()->height(), p->height() / 3);
    h->toggleDetails();
    // Closing empties the list of rows as well, so callers have to fetch the widgets again after
    // each toggle.
    EXPECT_TRUE(h->detailsWidgets().empty());
}

// A save rebuilds the open details: the rows start at the top again, with no empty row
// left before them by the build before.
TEST_F(HeaderTest, RebuiltDetailsStartAtTheTopWithoutAnEmptyFirstRow) {
    auto p = panel(false);
    p->resize(900, 700);
    p->show();
    DatasetHeader* h = headerOf(*p);
    ASSERT_NE(h, nullptr);
    QTest::mouseClick(h->findChild<QToolButton*>("detailsToggle"), Qt::LeftButton);
    QApplication::processEvents();
    // Gives -1 when there are no rows, which no real row at the top would match.
    auto firstRowTop = [&] {
        const auto rows = h->detailsWidgets();
        return rows.empty() ? -1 : rows.front().second->y();
    };
    // A QGridLayout never lowers its row count when items are removed. Refilling the same grid
    // after the old rows would therefore show up here as a growing number.
    auto gridRows = [&] { return h->details()->widget()->findChild<QGridLayout*>()->rowCount(); };
    const int top = firstRowTop();
    const int rows = gridRows();
    const std::size_t labels = h->detailsWidgets().size();
    ASSERT_GT(labels, 0u);
    // One grid row for each label and one more: with ten labels, eleven rows.
    EXPECT_EQ(rows, static_cast<int>(labels) + 1);
    // Repeated, because rows left behind would add up with each rebuild.
    for (int i = 0; i < 3; ++i) {
        p->rebuildPanel();
        QApplication::processEvents();
        EXPECT_EQ(firstRowTop(), top) << i;
        EXPECT_EQ(gridRows(), rows) << i;
        EXPECT_EQ(h->detailsWidgets().size(), labels) << i;
    }
}

TEST_F(HeaderTest, AMegabyteNameAndDescriptionOpenAndExpandWithTheirStartShown) {
    const QString name = QStringLiteral("Long ") + QString(1 << 20, u'n');
    QString description;
    while (description.size() < (1 << 20)) description += QStringLiteral("word and more words see https://lab.example.org ");
    {
        // One-time costs of a first panel (fonts, icons, styles) are not the text's.
        auto warm = panel(false);
        warm->show();
        QApplication::processEvents();
    }
    // Set only after the warm-up panel is gone and before the next one is built, so the long texts
    // are first laid out in the panel under test.
    record_->name = name.toStdString();
    record_->description = description.toStdString();
    auto p = panel(false);
    p->show();
    QApplication::processEvents();
    DatasetHeader* h = headerOf(*p);
    ASSERT_NE(h, nullptr);
    // The expand arrow, pressed as the user does.
    QTest::mouseClick(h->findChild<QToolButton*>("detailsToggle"), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_TRUE(h->showDetails());
    // The title keeps all of the name for editing and copying; the label lays out its start.
    EXPECT_EQ(h->title()->text(), name);
    // The limit and one more character for the ellipsis.
    EXPECT_LE(h->title()->label()->text().size(), ui::kShownTextLimit + 1);
    // When the header has little room for the name, the label may be cut down to the ellipsis
    // alone, so that is accepted too.
    EXPECT_TRUE(h->title()->label()->text().startsWith(QStringLiteral("Long ")) ||
                h->title()->label()->text() == QString(QChar(0x2026)));
    // Stays false if no description row turns up, so a missing row fails the test as well.
    bool descriptionCapped = false;
    for (const auto& [label, widget] : h->detailsWidgets()) {
        if (label != "Description:") continue;
        auto* view = qobject_cast<QTextEdit*>(widget);
        ASSERT_NE(view, nullptr);
        const QString shown = view->toPlainText();
        // The text shown must be exactly the limit's worth of the description's own beginning,
        // followed by one ellipsis.
        descriptionCapped = shown.size() == ui::kShownTextLimit + 1 && shown.endsWith(QChar(0x2026)) &&
                            description.startsWith(shown.left(ui::kShownTextLimit));
    }
    EXPECT_TRUE(descriptionCapped);
}

TEST_F(HeaderTest, AThemeSwitchWithADatasetOpenRecoloursTheDateAndAttributeLines) {
    // The palette belongs to the whole application, so it is kept here and put back at the end for
    // the tests that follow.
    const QPalette before = QApplication::palette();
    auto p = panel(false);
    p->show();
    QApplication::processEvents();
    DatasetHeader* h = headerOf(*p);
    ASSERT_NE(h, nullptr);
    // Going to dark and then to light makes sure that at least one of the two steps changes the
    // colours, whatever the start was.
    for (const bool dark : {true, false}) {
        QApplication::setPalette(buildTheme(dark).palette());
        const QColor themeText = QApplication::palette().color(QPalette::WindowText);
        // The lines follow once the widgets around them have the new palette.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                for (QLabel* line : {h->dateLabel(), h->collapsedLine()})
                    if (line->palette().color(QPalette::WindowText).rgb() != themeText.rgb()) return false;
                return true;
            },
            30000))
            << dark;
        for (QLabel* line : {h->dateLabel(), h->collapsedLine()}) {
            const QColor shown = line->palette().color(QPalette::WindowText);
            // Compared without the alpha part, because these lines use the theme's text colour at
            // 70 % opacity; the opacity is checked on its own.
            EXPECT_EQ(shown.rgb(), themeText.rgb()) << dark << line->objectName().toStdString();
            EXPECT_NEAR(shown.alphaF(), 0.7, 0.01);
            // Readable on the background it is drawn on.
            EXPECT_NE(shown.rgb(), line->palette().color(QPalette::Window).rgb());
        }
    }
    QApplication::setPalette(before);
}

TEST_F(HeaderTest, DescriptionLinksOpenThroughTheUrlLauncherOnly) {
    // Records the addresses it is asked to open, so no browser starts during the test.
    ui::RecordingUrlLauncher launcher;
    ui::setUrlLauncherBackend(&launcher);
    record_->description = "Run notes at https://lab.example.org/run17 or ask ann@lab.example.org.";
    auto p = panel(false);
    DatasetHeader* h = headerOf(*p);
    // The rows exist only while the details are open, so they have to be expanded before the
    // description can be found.
    h->toggleDetails();
    LinkedTextView* view = nullptr;
    for (const auto& [label, widget] : h->detailsWidgets())
        if (label == "Description:") view = qobject_cast<LinkedTextView*>(widget);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->toPlainText(), QString::fromStdString(*record_->description));
    // The full stop after the mail address ends the sentence and is not part of the link.
    EXPECT_EQ(view->links(), QStringList({"https://lab.example.org/run17", "mailto:ann@lab.example.org"}));
    // The signal is sent by hand in place of a click on the text, which would depend on the
    // layout.
    emit view->anchorClicked(QUrl(view->links()[0]));
    ASSERT_EQ(launcher.opened.size(), 1u);
    EXPECT_EQ(launcher.opened[0], QUrl("https://lab.example.org/run17"));
    // A description written as markup stays text.
    record_->description = "<b>bold</b> <a href=\"file:///etc\">x</a>";
    p->dataset()->description = record_->description;
    // The rebuild may replace the rows, so the view is looked up again below instead of using the
    // old pointer.
    p->rebuildPanel();
    for (const auto& [label, widget] : h->detailsWidgets())
        if (label == "Description:") view = qobject_cast<LinkedTextView*>(widget);
    // The tags appear as typed characters and are not interpreted, and the file: address inside
    // them gives no link.
    EXPECT_EQ(view->toPlainText(), QString::fromStdString(*record_->description));
    EXPECT_TRUE(view->links().isEmpty());
}

TEST_F(HeaderTest, OnlyTheLivePanelHasTheLiveSwitchAfterTheCopyMenu) {
    // Has to be set before the panel is built, as the header receives the factory when it is made.
    liveSwitch_ = [](QWidget* parent) { return new QLabel("switch", parent); };
    auto live = panel(true);
    // The positions compared below are real only once the layout has run, and that takes a shown
    // panel.
    live->show();
    QApplication::processEvents();
    DatasetHeader* h = headerOf(*live);
    ASSERT_NE(h->liveSwitch(), nullptr);
    // From left to right the order is save, copy, live switch.
    EXPECT_GT(h->liveSwitch()->x(), h->copyDatasetInfoDropdown()->x());
    EXPECT_GT(h->copyDatasetInfoDropdown()->x(), h->downloadOptions()->x());
    // The factory is still set here, so it is the panel not being live that leaves the switch out.
    EXPECT_EQ(headerOf(*panel(false))->liveSwitch(), nullptr);
}

}  // namespace
