// The dataset list's rules without a server: attribute order, the schema check, the menu
// texts and export names, the tile heights and thumbnail windows, the thumbnail reduction,
// the downloads folder and the thumbnail cache's memory cache, granted and pruning.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <filesystem>
#include <map>

#include "fenlow/encodings.h"
#include "platform/folders.h"
#include "settings/globals.h"
#include "kaplet_client/records/serializers.hpp"
#include "platform/platform_paths.h"
#include "prefs_store/storage_service.h"
#include "record_fixtures.h"
#include "session/session_settings.h"
#include "screens/browser/dataset_menus.h"
#include "screens/browser/schema_compliance.h"
#include "models/tile_layout.h"
#include "settings/settings_manager.h"
#include "startup/app_startup.h"
#include "startup/session_wiring.h"
#include "test_support.h"
#include "ui_common/clipboard.h"
#include "utils/attribute_order.h"
#include "gateway/thumbnail_cache.h"
#include "utils/tile_thumbnail_image.h"
#include "utils/safe_paths.h"
#include "gateway/dataset_refresh.h"
#include "models/session_data.h"
#include "test_program.h"
#include "startup/shell_objects.h"

using namespace vardelo;
using vardelo::testing::uuidN;
using vardelo::testing::ordered_json;

namespace {

// Checks the list's rules on records built in memory and compares the results with exact texts,
// sizes and paths. makeDataset and addFile supply the menu, export, tile and cache tests, while
// schemaOf and rule send JSON through the real decoder for the schema tests; uuidN turns a number
// into a repeatable id, so expected texts can spell it out. Settings, the tile height notifier,
// the clipboard, the web link base and the thumbnail store are global state. The fixtures, or the
// tests themselves, reset them so that the order of the tests does not matter.
DatasetDBPtr makeDataset(const std::string& uuid = uuidN(1), const std::string& name = "Run 1") {
    auto d = std::make_shared<DatasetDB>();
    d->uuid = uuid;
    d->name = name;
    d->scopeUuid = uuidN(900);
    return d;
}

// Appends one version of a file. Calls with the same UUID and different version numbers make
// versions of one file, while different UUIDs with the same file name make separate files that
// clash by name. An empty name falls back to the file name.
FileDBPtr addFile(const DatasetDBPtr& d, const std::string& uuid, std::int64_t version, const std::string& filename,
                  FileDBType type = FileDBType::TEXT, const std::string& name = {}) {
    auto f = std::make_shared<FileDB>();
    f->uuid = uuid;
    f->versionId = version;
    f->filename = filename;
    f->name = name.empty() ? filename : name;
    f->type = type;
    f->dataset = d;
    // The list is copied, extended and swapped in, so a list someone took from the dataset earlier
    // does not change under them.
    auto files = std::make_shared<DatasetDB::FileList>(*d->files);
    files->push_back(f);
    d->files = files;
    return f;
}

// Decodes a whole schema record instead of filling the struct by hand, so the rules under test
// look as they do when they arrive as JSON. With restrict set, attributes that no rule names are
// reported as well.
kaplet_client::SchemaReadV3 schemaOf(ordered_json attributes, bool restrict) {
    ordered_json j = {{"uuid", uuidN(500)},
                      {"name", "Sample schema"},
                      {"schema", {{"attributes", std::move(attributes)}, {"restrict_attributes", restrict}}},
                      {"created", "2024-01-01T00:00:00Z"},
                      {"modified", "2024-01-01T00:00:00Z"}};
    return kaplet_client::standardSerializers().decodeAs<kaplet_client::SchemaReadV3>(j);
}

// The pattern and the accepted values are written to the JSON only when given, so a rule without
// them has no such check, which is not the same as an empty pattern or an empty list.
ordered_json rule(const char* name, bool required, std::optional<const char*> regex = std::nullopt,
                  std::optional<std::vector<std::string>> accepted = std::nullopt) {
    ordered_json j = {{"name", name}, {"is_required", required}, {"type", "string"}};
    if (regex) j["regex_validation"] = *regex;
    if (accepted) j["accepted_values"] = *accepted;
    return j;
}

// ---- attribute order ----

TEST(AttributeOrder, PriorityKeysFirstThenCharacterCodes) {
    struct Case {
        QStringList keys, priority, expected;
    };
    // In the first case "Sample" is listed twice but is not among the keys, so it adds nothing;
    // "UserName" leads and the rest follow by character code, where capitals come before small
    // letters: Beta, Temperature, alpha. The last case lists "y" twice and still gets it once.
    const std::vector<Case> cases = {
        {{"Temperature", "UserName", "alpha", "Beta"}, {"Sample", "UserName", "Sample"}, {"UserName", "Beta", "Temperature", "alpha"}},
        {{"b", "a", "C"}, {}, {"C", "a", "b"}},
        {{}, {"a", "b"}, {}},
        {{"x", "y"}, {"y", "x", "y"}, {"y", "x"}},
    };
    for (const auto& c : cases) EXPECT_EQ(orderAttributeKeys(c.keys, c.priority), c.expected) << c.keys.join(",").toStdString();
}

// ---- schema check ----

TEST(SchemaCompliance, WithoutSchemaOrWhenAllRulesPassNothingIsReported) {
    const fenlow::AttrMap attrs{{"sample", "S1"}};
    EXPECT_TRUE(checkSchemaCompliance(attrs, std::nullopt).isEmpty());
    // The restriction is on here, yet "sample" passes because a rule names it, and "S1" matches
    // the pattern.
    EXPECT_TRUE(checkSchemaCompliance(attrs, schemaOf(ordered_json::array({rule("sample", true, "S[0-9]")}), true)).isEmpty());
    vardelo::testing::ensureApp();
    WarningIconWithOverlay icon(attrs, std::nullopt);
    EXPECT_FALSE(icon.isVisibleTo(nullptr));
    // With nothing to report the icon asks for no room, so a tile without warnings is laid out as
    // if it had no icon.
    EXPECT_EQ(icon.sizeHint(), QSize(0, 0));
}

TEST(SchemaCompliance, UnknownKeysComeFirstInTheDatasetsOrderThenTheRules) {
    // "zeta" is put in before "alpha" on purpose: the warnings must keep the dataset's own order
    // and not sort the keys.
    const fenlow::AttrMap attrs{{"zeta", "1"}, {"sample", "S1"}, {"alpha", "2"}};
    const auto schema = schemaOf(ordered_json::array({rule("sample", false), rule("operator", true)}), true);
    EXPECT_EQ(checkSchemaCompliance(attrs, schema),
              QStringList({"Attribute \"zeta\" is present in dataset but it is not allowed",
                           "Attribute \"alpha\" is present in dataset but it is not allowed",
                           "Attribute \"operator\" is required but not present in dataset"}));
    // Without the restriction unknown keys are fine.
    EXPECT_EQ(checkSchemaCompliance(attrs, schemaOf(ordered_json::array({rule("operator", true)}), false)).size(), 1);
}

TEST(SchemaCompliance, PatternsMatchAnywhereAndAcceptedValuesAreListed) {
    // "[0-9]" has no anchors and the value "ab1" has its digit at the end, so the check passes
    // only if the pattern is searched for within the value and not matched against all of it.
    const auto schema = schemaOf(ordered_json::array({rule("code", false, "[0-9]"),
                                                      rule("kind", false, std::nullopt, std::vector<std::string>{"a", "b"})}),
                                 false);
    EXPECT_TRUE(checkSchemaCompliance({{"code", "ab1"}, {"kind", "a"}}, schema).isEmpty());
    EXPECT_EQ(checkSchemaCompliance({{"code", "ab"}, {"kind", "c"}}, schema),
              QStringList({"Attribute \"code\" does not match the required pattern (Regex: [0-9])",
                           "Attribute \"kind\" is not in the list of allowed values. Only [a, b] are allowed"}));
    // Case-sensitive.
    const auto upper = schemaOf(ordered_json::array({rule("code", false, "^[A-Z]+$")}), false);
    EXPECT_EQ(checkSchemaCompliance({{"code", "abc"}}, upper).size(), 1);
}

TEST(SchemaCompliance, APatternThatDoesNotCompileIsSkipped) {
    // The attribute is present, so the required check passes and any text would have to come from
    // the broken pattern.
    const auto schema = schemaOf(ordered_json::array({rule("code", true, "([unclosed")}), false);
    EXPECT_TRUE(checkSchemaCompliance({{"code", "x"}}, schema).isEmpty());
    // A rule can give all three texts.
    const auto all = schemaOf(ordered_json::array({rule("code", true, "[0-9]", std::vector<std::string>{"1"})}), false);
    // A missing attribute gives just the "required" text, because there is no value to hold
    // against the pattern or the list. The value "x" fails both of those, hence two texts in the
    // next check.
    EXPECT_EQ(checkSchemaCompliance({}, all).size(), 1);
    EXPECT_EQ(checkSchemaCompliance({{"code", "x"}}, all).size(), 2);
}

TEST(SchemaCompliance, TheIconShowsAndRemovesItsPanel) {
    vardelo::testing::ensureApp();
    QWidget window;
    window.resize(400, 300);
    // Gives two warnings: "x" is not allowed and "y" is required but missing. The window owns the
    // icon, but the test deletes it early to see what becomes of the panel.
    auto* icon = new WarningIconWithOverlay({{"x", "1"}}, schemaOf(ordered_json::array({rule("y", true)}), true), &window);
    icon->move(20, 30);
    window.show();
    ASSERT_EQ(icon->warnings().size(), 2);
    EXPECT_EQ(icon->size(), QSize(16, 16));
    QTest::mouseClick(icon, Qt::LeftButton);
    ASSERT_TRUE(icon->isOverlayShown());
    // The panel opens at the icon's right edge: x is 20 plus the icon's width of 16, and y stays
    // at 30.
    EXPECT_EQ(icon->overlay()->pos(), QPoint(36, 30));
    // One label more than there are warnings.
    EXPECT_EQ(icon->overlay()->findChildren<QLabel*>().size(), 3);
    QTest::mouseClick(icon, Qt::LeftButton);
    EXPECT_FALSE(icon->isOverlayShown());
    // Enter and leave are sent as events, so the result does not depend on where the real pointer
    // is. The icon stands at (20, 30), which makes (2, 2) inside it (22, 32) in the window.
    QEnterEvent enter(QPointF(2, 2), QPointF(22, 32), QPointF(22, 32));
    QCoreApplication::sendEvent(icon, &enter);
    EXPECT_TRUE(icon->isOverlayShown());
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(icon, &leave);
    EXPECT_FALSE(icon->isOverlayShown());
    QCoreApplication::sendEvent(icon, &enter);
    // Deleted while its panel is open. The panel is placed in the window's coordinates and would
    // stay behind as the window's child if the icon did not take it along.
    delete icon;
    // One turn of the event loop, so that a deletion that was merely scheduled is carried out
    // before the search.
    QTest::qWait(0);
    EXPECT_TRUE(window.findChildren<SchemaWarningPanel*>().isEmpty());
}

// ---- menus ----

TEST(DatasetMenus, CopyMenuEntriesFollowTheRanking) {
    auto d = makeDataset();
    // Chosen to read like the menu's own action word, to show that an entry is recognised by more
    // than its value.
    d->altUid = "hide";
    DatasetCopyMenu menu(d, DatasetMenuContext(DatasetRefresh(testProgram().services().gateway, testProgram().services().localDb)));
    auto entries = menu.buildDropdownItems();
    QStringList labels;
    for (const auto& e : entries) labels << e.label;
    EXPECT_EQ(labels, QStringList({"UUID", "Alt UID", "Link", "Dataset details", "Python Import", "Hide"}));
    // The copied UUID has no hyphens, unlike the one in the details text.
    EXPECT_EQ(entries[0].value, QStringLiteral("5e7c1a00000040008000000000000001"));
    // An alternative UID that reads "hide" is still copied, not taken for the action.
    ui::RecordingClipboard clip;
    // The clipboard is replaced through a global pointer to a local object, so it has to be set
    // back to null before this test returns.
    ui::setClipboard(&clip);
    ASSERT_TRUE(menu.onItemClicked(entries[1]).hasValue());
    EXPECT_EQ(clip.texts, QStringList({"hide"}));
    d->ranking = -1;
    d->altUid.reset();
    entries = DatasetCopyMenu(d, DatasetMenuContext(DatasetRefresh(testProgram().services().gateway, testProgram().services().localDb))).buildDropdownItems();
    EXPECT_EQ(entries.back().label, QStringLiteral("Unhide"));
    EXPECT_EQ(entries.back().value, QStringLiteral("unhide"));
    // No alternative UID: nothing copied.
    ASSERT_TRUE(DatasetCopyMenu(d, DatasetMenuContext(DatasetRefresh(testProgram().services().gateway, testProgram().services().localDb))).onItemClicked(entries[1]).hasValue());
    // Still the one text from the first click.
    EXPECT_EQ(clip.texts.size(), 1);
    ui::setClipboard(nullptr);
}

TEST(DatasetMenus, WebLinksNeverDoubleTheDatasetPath) {
    // The four bases cover the path being present or absent, each with and without a closing
    // slash, and all must lead to the same link.
    for (const QString& base : {QStringLiteral("https://web.example/dataset/"), QStringLiteral("https://web.example/dataset"),
                               QStringLiteral("https://web.example/"), QStringLiteral("https://web.example")})
        EXPECT_EQ(datasetWebLink(uuidN(7), base), QStringLiteral("https://web.example/dataset/5e7c1a00000040008000000000000007"))
            << base.toStdString();
}

TEST(DatasetMenus, DetailsTextListsEveryField) {
    auto d = makeDataset();
    d->collected = fenlow::utcDateTime(2024, 3, 1, 9, 0, 0);
    // The last argument is microseconds. A time with some prints six digits (.000250Z), while the
    // one above with none prints three (.000Z).
    d->modified = fenlow::utcDateTime(2024, 3, 5, 12, 0, 0, 250);
    d->creator = "alice";
    d->keywords = {"laser", "cold"};
    // Not in alphabetical order, so the text shows that attributes keep the order they were added
    // in.
    d->attributes = {{"sample", "S1"}, {"instrument", "XRD"}};
    d->ranking = 1;
    d->synchronized = true;
    d->hasLocal = true;
    const QString text = DatasetCopyMenu::datasetDetailsToString(*d);
    const QStringList lines = text.split('\n');
    EXPECT_EQ(lines.first(), "dataset: {");
    EXPECT_EQ(lines.last(), "}");
    EXPECT_FALSE(text.endsWith('\n'));
    const QStringList expected = {"  Name: Run 1",
                                  "  UUID: 5e7c1a00-0000-4000-8000-000000000001",
                                  "  Alternative UID: N/A",
                                  "  Collected: 2024-03-01 09:00:00.000Z",
                                  "  Modified: 2024-03-05 12:00:00.000250Z",
                                  "  Scope Name: null",
                                  "  Scope UUID: 5e7c1a00-0000-4000-8000-000000000900",
                                  "  Creator: alice",
                                  "  Description: N/A",
                                  "  Ranking: 1",
                                  "  Keywords: laser, cold",
                                  "  Attributes: {sample: S1, instrument: XRD}",
                                  "  Synchronized: true",
                                  "  Is Remote: No",
                                  "  Is Local: Yes",
                                  "  Files: ",
                                  "  Remote Dataset: N/A",
                                  "  Local Dataset: N/A"};
    // Cuts off the opening and closing lines and compares everything between, so a field that is
    // added, dropped or moved fails here.
    EXPECT_EQ(lines.mid(1, lines.size() - 2), expected);
}

TEST(DatasetMenus, ImportSnippetNumbersNetcdfFilesByGroup) {
    // File 202 is added before 201, yet the snippet lists 201 first. The two versions of 201 count
    // as one variable, with the name of version 2, and the text file is left out. That gives dsx1
    // and dsx2, with the last one repeated as the closing line.
    auto d = makeDataset();
    addFile(d, uuidN(202), 5, "b.h5", FileDBType::HDF5_NETCDF, "second");
    addFile(d, uuidN(201), 2, "a.h5", FileDBType::HDF5_NETCDF, "first");
    addFile(d, uuidN(201), 9, "a.h5", FileDBType::HDF5_NETCDF, "first v9");
    addFile(d, uuidN(203), 1, "notes.txt", FileDBType::TEXT);
    EXPECT_EQ(DatasetCopyMenu::pythonImportSnippet(*d),
              "from fenlow import dataset\n"
              "dsq = dataset(\"5e7c1a00000040008000000000000001\") \n"
              "dsx1 = dsq['first'].xarray \n"
              "dsx2 = dsq['second'].xarray \n"
              "dsx2");
    // A single file gets the plain name dsx without a number, and an alternative UID is added as a
    // comment behind the dataset line.
    auto one = makeDataset();
    one->altUid = "run-17";
    addFile(one, uuidN(201), 1, "a.h5", FileDBType::HDF5_NETCDF, "only");
    EXPECT_EQ(DatasetCopyMenu::pythonImportSnippet(*one),
              "from fenlow import dataset\n"
              "dsq = dataset(\"5e7c1a00000040008000000000000001\") # run-17\n"
              "dsx = dsq['only'].xarray \n"
              "dsx");
    // Without netCDF files the snippet ends after the dataset line, because there is no variable
    // to show.
    auto none = makeDataset();
    EXPECT_EQ(DatasetCopyMenu::pythonImportSnippet(*none),
              "from fenlow import dataset\ndsq = dataset(\"5e7c1a00000040008000000000000001\") \n");
}

TEST(DatasetMenus, ImportSnippetEscapesNamesAndKeepsTheCommentOnOneLine) {
    auto d = makeDataset();
    // Unescaped, the line break would end the Python comment and turn "import os" into a statement
    // that runs when the snippet is pasted.
    d->altUid = "a\nimport os";
    // Holds a quote, a backslash, a bracket and a line break: the quote could close the string
    // literal early and the line break could start a new statement.
    addFile(d, uuidN(201), 1, "a.h5", FileDBType::HDF5_NETCDF, "it's\\x']\nos.system('rm')");
    const QString snippet = DatasetCopyMenu::pythonImportSnippet(*d);
    const QStringList lines = snippet.split('\n');
    // The import, the dataset, one variable and the closing line. A line break that got through
    // would raise the count.
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[1], "dsq = dataset(\"5e7c1a00000040008000000000000001\") # a\\nimport os");
    EXPECT_EQ(lines[2], "dsx = dsq['it\\'s\\\\x\\']\\nos.system(\\'rm\\')'].xarray ");
    EXPECT_EQ(pythonStringLiteral("plain name"), "'plain name'");
}

TEST(DatasetMenus, MultiSelectionEntriesDependOnTheRankings) {
    // Builds one dataset for each ranking, each with its own UUID, and returns the labels of the
    // menu for that selection.
    auto make = [](std::vector<int> rankings) {
        std::vector<DatasetDBPtr> list;
        int n = 1;
        for (int r : rankings) {
            auto d = makeDataset(uuidN(n++));
            d->ranking = r;
            list.push_back(d);
        }
        QStringList labels;
        for (const auto& e : DatasetMultiSelectionMenu(list, DatasetMenuContext(DatasetRefresh(testProgram().services().gateway, testProgram().services().localDb))).buildDropdownItems()) labels << e.label;
        return labels;
    };
    const QStringList copies = {"Copy UUIDs", "Copy Alt UIDs", "Copy Links", "Copy Python Import"};
    // An entry appears when at least one selected dataset can use it. Ranking 1 brings "Remove
    // from favorites" and "Hide", 0 brings "Mark as favorite" and "Hide", and -1 brings "Mark as
    // favorite" and "Unhide"; so 1 and -1 together give all four.
    EXPECT_EQ(make({1, -1}), copies + QStringList({"Mark as favorite", "Remove from favorites", "Unhide", "Hide"}));
    EXPECT_EQ(make({0, 0}), copies + QStringList({"Mark as favorite", "Hide"}));
    EXPECT_EQ(make({-1, -1}), copies + QStringList({"Mark as favorite", "Unhide"}));
    EXPECT_EQ(make({1, 1}), copies + QStringList({"Remove from favorites", "Hide"}));
}

TEST(DatasetMenus, MultiSelectionCopyTexts) {
    auto a = makeDataset(uuidN(1));
    auto b = makeDataset(uuidN(2));
    b->altUid = "run-2";
    // The base is a session-wide setting, which is why the test empties it again at the end.
    SessionSettings::setDatasetWebLinkBase(QStringLiteral("https://web.example/dataset/"));
    DatasetMultiSelectionMenu menu({a, b}, DatasetMenuContext(DatasetRefresh(testProgram().services().gateway, testProgram().services().localDb)));
    EXPECT_EQ(menu._getCopyText("uuids"), "5e7c1a00000040008000000000000001\n5e7c1a00000040008000000000000002");
    // A dataset without an alternative UID still gets a line, so line n of the text belongs to the
    // nth selected dataset.
    EXPECT_EQ(menu._getCopyText("altuids"), "N/A\nrun-2");
    EXPECT_EQ(menu._getCopyText("links"),
              "https://web.example/dataset/5e7c1a00000040008000000000000001\n"
              "https://web.example/dataset/5e7c1a00000040008000000000000002");
    // The Python text uses the hyphenated UUIDs, and None stands in for a missing alternative UID
    // so that both lists have the same length.
    EXPECT_EQ(menu._getCopyText("python"),
              "from fenlow import dataset\n"
              "uuids = ['5e7c1a00-0000-4000-8000-000000000001', '5e7c1a00-0000-4000-8000-000000000002']\n"
              "alt_uids = [None, 'run-2']\n"
              "datasets = [dataset(uuid) for uuid in uuids]\n"
              "datasets");
    // When no selected dataset has an alternative UID, the alt_uids line is left out altogether.
    EXPECT_EQ(DatasetMultiSelectionMenu({a}, DatasetMenuContext(DatasetRefresh(testProgram().services().gateway, testProgram().services().localDb)))._getCopyText("python"),
              "from fenlow import dataset\nuuids = ['5e7c1a00-0000-4000-8000-000000000001']\n"
              "datasets = [dataset(uuid) for uuid in uuids]\ndatasets");
    SessionSettings::setDatasetWebLinkBase(QString());
}

TEST(DatasetMenus, ExportNamesMarkOlderVersionsAndClashes) {
    auto d = makeDataset();
    // The older version is added first. The newest version still keeps the plain name and comes
    // ahead of it, and version 3 becomes "a_v3.txt".
    auto a3 = addFile(d, uuidN(201), 3, "a.txt");
    auto a7 = addFile(d, uuidN(201), 7, "a.txt");
    auto b1 = addFile(d, uuidN(202), 1, "b.h5");
    // Another file with the same name, not another version of the first, so it is told apart by a
    // counter ("b_2.h5") and not by a version.
    auto b2 = addFile(d, uuidN(203), 1, "b.h5");
    auto n = addFile(d, uuidN(204), 2, "README");
    auto n1 = addFile(d, uuidN(204), 1, "README");
    using List = DatasetOptions::ExportList;
    EXPECT_EQ(DatasetOptions::resolveFilesForExport(*d, false),
              List({{a7, "a.txt"}, {a3, "a_v3.txt"}, {b1, "b.h5"}, {b2, "b_2.h5"}, {n, "README"}, {n1, "README_v1"}}));
    // With the latest versions alone there are no version suffixes, but the two files named b.h5
    // still clash and keep the counter.
    EXPECT_EQ(DatasetOptions::resolveFilesForExport(*d, true), List({{a7, "a.txt"}, {b1, "b.h5"}, {b2, "b_2.h5"}, {n, "README"}}));
    // A name whose only dot starts it has no extension: the version goes at its end.
    auto e = makeDataset();
    // Version numbers can be as large as these, which do not fit into 32 bits, and must appear in
    // the name in full.
    auto rc2 = addFile(e, uuidN(205), 1741636114000, ".bashrc");
    auto rc1 = addFile(e, uuidN(205), 1741636113000, ".bashrc");
    // The dot at the end is dropped: Windows does not keep one in a file name, so "notes." and
    // "notes" would be the same file there.
    auto notes2 = addFile(e, uuidN(206), 2, "notes.");
    auto notes1 = addFile(e, uuidN(206), 1, "notes.");
    EXPECT_EQ(DatasetOptions::resolveFilesForExport(*e, false),
              List({{rc2, ".bashrc"}, {rc1, ".bashrc_v1741636113000"}, {notes2, "notes"}, {notes1, "notes_v1"}}));
    // Each character that Windows forbids in names becomes an underscore of its own: the slash,
    // the colon and the seven after the "z". The UUID behind the name keeps folders of equally
    // named datasets apart.
    auto odd = makeDataset(uuidN(5), "x/y:z*?\"<>|\\");
    EXPECT_EQ(DatasetOptions::exportFolderName(*odd), "x_y_z_______ - 5e7c1a00000040008000000000000005");
}

// Names one file system tells apart and another takes for one file: case twins on NTFS,
// NFC and NFD forms on APFS. Each version gets a name of its own on every one of them.
TEST(DatasetMenus, ExportNamesStayApartWhereCaseAndNormalizationAreIgnored) {
    // The first three differ by case alone. The last two look the same on screen, but one has a
    // single accented letter and the other a plain letter followed by a combining accent.
    const std::vector<std::string> names = {"Data.h5", "data.h5", "DATA.H5",
                                            QString::fromUtf8("caf\u00e9.txt").toStdString(),
                                            QString::fromUtf8("cafe\u0301.txt").toStdString()};
    auto d = makeDataset();
    for (std::size_t i = 0; i < names.size(); ++i)
        for (const int version : {2, 1}) addFile(d, uuidN(300 + int(i)), version, names[i]);
    for (const bool latestOnly : {false, true}) {
        SCOPED_TRACE(latestOnly ? "latest" : "all");
        const auto exported = DatasetOptions::resolveFilesForExport(*d, latestOnly);
        // Five files with two versions each: ten names for all versions, five for the latest.
        ASSERT_EQ(exported.size(), latestOnly ? 5u : 10u);
        std::set<QString> keys;
        for (const auto& [file, name] : exported) {
            // Folds a name to what remains when case and accent form are ignored. Two exported
            // names with the same key would overwrite each other on a file system that ignores
            // both.
            const QString key = name.normalized(QString::NormalizationForm_D).toCaseFolded().normalized(
                QString::NormalizationForm_C);
            EXPECT_TRUE(keys.insert(key).second) << name.toStdString();
        }
        // The first of a kind keeps its name; the others are told apart by a suffix.
        EXPECT_EQ(exported[0].second, "Data.h5");
        // With all versions, index 1 holds the older version of "Data.h5", so the second file
        // starts at index 2; with the latest alone it starts at index 1.
        EXPECT_EQ(exported[latestOnly ? 1 : 2].second, "data_2.h5");
    }
    // The save itself holds to it: a second copy of one key is written beside the first.
    QTemporaryDir dir;
    QFile source(dir.path() + "/source");
    ASSERT_TRUE(source.open(QIODevice::WriteOnly));
    source.write("bytes");
    // Closed before the first copy so that the bytes are in the file and not in a buffer.
    source.close();
    const QString folder = dir.path() + "/out";
    QDir().mkpath(folder);
    // One object stands for one save and remembers the names it has given out. That is why
    // "data.h5" gets a suffix even on a disk that tells the two names apart.
    DownloadsSave save(folder);
    EXPECT_EQ(save.copy(source.fileName(), "Data.h5"), folder + "/Data.h5");
    EXPECT_EQ(save.copy(source.fileName(), "data.h5"), folder + "/data_2.h5");
    // This time the form with the combining accent comes first and keeps its name, so the suffix
    // depends on the order of the copies and not on the form.
    EXPECT_EQ(save.copy(source.fileName(), QString::fromUtf8("cafe\u0301.txt")), folder + QString::fromUtf8("/cafe\u0301.txt"));
    EXPECT_EQ(save.copy(source.fileName(), QString::fromUtf8("caf\u00e9.txt")), folder + QString::fromUtf8("/caf\u00e9_2.txt"));
    EXPECT_EQ(save.onDisk(), 4);
    // What is counted is what the folder holds: a copy gone is not saved.
    QFile::remove(folder + "/data_2.h5");
    EXPECT_EQ(save.onDisk(), 3);
    // A copy of an earlier save is replaced, not kept beside.
    DownloadsSave later(folder);
    EXPECT_EQ(later.copy(source.fileName(), "Data.h5"), folder + "/Data.h5");
    // The folder still holds the two accented files of the first save, but each save counts just
    // its own copies.
    EXPECT_EQ(later.onDisk(), 1);
}

TEST(DatasetMenus, LongExportNamesAreShortenedWithoutLosingWhatTellsThemApart) {
    // Stem and extension make 303 bytes. Cutting to 255 must keep the ending whole: ".h5" leaves
    // 252 bytes for the stem, "_v1.h5" leaves 249 and "_2.h5" leaves 250.
    const std::string stem(300, 'w');
    auto d = makeDataset();
    auto v2 = addFile(d, uuidN(201), 2, stem + ".h5");
    auto v1 = addFile(d, uuidN(201), 1, stem + ".h5");
    // Another file whose long name differs only after the point where both are cut.
    auto other = addFile(d, uuidN(202), 1, stem + "x.h5");
    const auto names = DatasetOptions::resolveFilesForExport(*d, false);
    ASSERT_EQ(names.size(), 3u);
    QStringList seen;
    for (const auto& [file, name] : names) {
        // Traces just the end of the name, where the differences are.
        SCOPED_TRACE(name.right(12).toStdString());
        EXPECT_EQ(name.toUtf8().size(), 255);
        EXPECT_TRUE(name.endsWith(".h5"));
        EXPECT_FALSE(seen.contains(name));
        seen << name;
    }
    EXPECT_EQ(names[0].first, v2);
    EXPECT_TRUE(names[1].second.endsWith("_v1.h5"));
    EXPECT_EQ(names[1].first, v1);
    EXPECT_EQ(names[2].first, other);
    EXPECT_TRUE(names[2].second.endsWith("_2.h5"));
    // The same records give the same names every time.
    EXPECT_EQ(DatasetOptions::resolveFilesForExport(*d, false), names);
}

TEST(DatasetMenus, SaveMenuEntriesAndTheFolderWithoutACurrentFile) {
    vardelo::testing::ensureApp();
    QTemporaryDir downloads;
    auto d = makeDataset(uuidN(3), "x/y:z");
    // There is no current file, and the downloads folder returned here does not exist yet, so
    // saving has to create the whole path.
    DatasetOptions options(d, nullptr, DatasetMenuContext(DatasetRefresh(testProgram().services().gateway, testProgram().services().localDb)), [&] { return std::optional<QString>(downloads.path() + "/Downloads"); });
    QStringList labels, values;
    for (const auto& e : options.buildDropdownItems()) labels << e.label, values << *e.value;
    EXPECT_EQ(labels, QStringList({"Save a copy of the current file", "Save of all files (latest version)",
                                   "Save all files (all versions)"}));
    EXPECT_EQ(values, QStringList({"current", "latest", "all"}));
    // Saving the current file without having one still succeeds: the dataset's folder is made and
    // stays empty.
    ASSERT_TRUE(options.onItemSelected("current").hasValue());
    const QDir folder(downloads.path() + "/Downloads/x_y_z - 5e7c1a00000040008000000000000003");
    EXPECT_TRUE(folder.exists());
    EXPECT_TRUE(folder.entryList(QDir::Files).isEmpty());
    // No downloads folder known: nothing at all happens.
    DatasetOptions nowhere(d, nullptr, DatasetMenuContext(DatasetRefresh(testProgram().services().gateway, testProgram().services().localDb)), [] { return std::optional<QString>(); });
    ASSERT_TRUE(nowhere.onItemSelected("all").hasValue());
}

// ---- downloads folder ----

TEST(DownloadsFolder, FromTheEnvironment) {
    QTemporaryDir config;
    QFile dirs(config.path() + "/user-dirs.dirs");
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
    // The entry has $HOME to be expanded and a space inside the quotes, so a parser that splits at
    // spaces would lose half of the name.
    dirs.write("# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOWNLOAD_DIR=\"$HOME/Ladda ner\"\n");
    dirs.close();
    struct Case {
        std::map<std::string, QString> env;
        std::optional<QString> expected;
    };
    // The cases go down the order of precedence: USERPROFILE wins over HOME, then XDG_DOWNLOAD_DIR
    // from the environment, then the entry in user-dirs.dirs, then Downloads under HOME when that
    // file is missing. With no variable at all there is no folder.
    const std::vector<Case> cases = {
        {{{"USERPROFILE", "C:\\Users\\ann"}, {"HOME", "/home/ann"}}, QStringLiteral("C:\\Users\\ann/Downloads")},
        {{{"XDG_DOWNLOAD_DIR", "/data/dl"}, {"HOME", "/home/ann"}}, QStringLiteral("/data/dl")},
        {{{"HOME", "/home/ann"}, {"XDG_CONFIG_HOME", config.path()}}, QStringLiteral("/home/ann/Ladda ner")},
        {{{"HOME", "/home/ann"}, {"XDG_CONFIG_HOME", config.path() + "/none"}}, QStringLiteral("/home/ann/Downloads")},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        // The lookup is passed in, so the variables of the machine running the test have no
        // influence.
        const platform::EnvLookup env = [&c](const char* name) -> std::optional<QString> {
            const auto it = c.env.find(name);
            if (it == c.env.end()) return std::nullopt;
            return it->second;
        };
        EXPECT_EQ(platform::downloadsDir(env), c.expected);
    }
}

// ---- tile heights and thumbnail windows ----

QString nosqlDir() {
    // Static, so the folder is shared by the tests of this process and lasts until it ends; the
    // storage is given the same path in every SetUp.
    static QTemporaryDir dir;
    return dir.path();
}

class TileLayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        vardelo::testing::ensureApp();
        prefs::StorageService& storage = vardelo::testing::useProgramPreferences();
        storage.initialize(nosqlDir());
        // The user loaded by an earlier test has to be put away before the next one is loaded.
        storage.clearCurrentUserPrefs();
        // A user of its own on every run: what a run stored is not the next run's start.
        static int runs = 0;
        storage.loadUserPrefs(QStringLiteral("srv::%1#%2")
                                  .arg(::testing::UnitTest::GetInstance()->current_test_info()->name())
                                  .arg(++runs));
    }
    void TearDown() override {
        // Handles events that are still queued while the preferences they may read are loaded.
        QTest::qWait(0);
        testProgram().services().storage.clearCurrentUserPrefs();
        // The height notifier is global and keeps the last computed height, so it is set back to a
        // fixed value for the tests that follow.
        datasetTileHeightNotifier().setValue(72);
    }
    // A dataset with n thumbnail images.
    static DatasetDBPtr withThumbnails(int n) {
        auto d = makeDataset();
        for (int i = 0; i < n; ++i) {
            auto f = addFile(d, uuidN(300 + i), 1, "__thumbnail_" + std::to_string(i) + ".png");
            // addFile has used the file name as the name; a thumbnail's name here has no
            // extension, so it is set again.
            f->name = "__thumbnail_" + std::to_string(i);
            f->size = 1000;
        }
        return d;
    }
};

TEST_F(TileLayoutTest, BaseHeightFollowsTheLinesShown) {
    struct Case {
        bool attributes, description;
        double height;
    };
    // The base is 58 and each of the two lines adds 15: one line gives 73 and both give 88.
    for (const Case c : {Case{true, true, 88}, Case{true, false, 73}, Case{false, true, 73}, Case{false, false, 58}}) {
        SettingsManager::setIsAttributesShownInDatasetTile(c.attributes);
        SettingsManager::setIsDescriptionShownInDatasetTile(c.description);
        calcDatasetTileHeight();
        EXPECT_EQ(datasetTileHeightNotifier().value(), c.height);
    }
    // The revision is a global counter, so the test compares with the value it finds and not with
    // a fixed number.
    const int revision = datasetTileLayoutRevision().value();
    refreshDatasetTileLayout();
    EXPECT_EQ(datasetTileLayoutRevision().value(), revision + 1);
}

TEST_F(TileLayoutTest, ThumbnailsRaiseTheTileOutsideSelectionMode) {
    SettingsManager::setIsAttributesShownInDatasetTile(true);
    SettingsManager::setIsDescriptionShownInDatasetTile(true);
    SettingsManager::setIsThumbnailShownInDatasetTile(true);
    calcDatasetTileHeight();
    auto with = withThumbnails(2);
    auto without = makeDataset();
    // The thumbnail row adds 28 to the 88 of a tile with both lines. In selection mode, the second
    // argument, the row is not shown and the height falls back to 88.
    EXPECT_EQ(datasetTileHeight(*with), 116);
    EXPECT_EQ(datasetTileHeight(*with, true), 88);
    EXPECT_EQ(datasetTileHeight(*without), 88);
    SettingsManager::setIsThumbnailShownInDatasetTile(false);
    // The setting is read on every call, so the height changes without calcDatasetTileHeight being
    // run again.
    EXPECT_EQ(datasetTileHeight(*with), 88);
}

TEST_F(TileLayoutTest, ThumbnailWindowFollowsThePreviewedFile) {
    auto d = withThumbnails(7);
    const auto files = d->getThumbnailFiles();
    ASSERT_EQ(files.size(), 7u);
    // Room for three cells of 1.45 x 50 = 72.5 px.
    const double width = 3 * 72.5 + 2 * 3;
    auto row = thumbnailRowFor(*d, files, width, 50, nullptr);
    ASSERT_EQ(row.cells.size(), 3u);
    EXPECT_EQ(row.cells[0].file, files[0]);
    // Seven files less three cells leaves 4 hidden. The badge sits on the last cell and leads to
    // files[3], the first one not shown.
    EXPECT_EQ(row.cells[2].overflow, 4);
    EXPECT_EQ(row.cells[2].nextFile, files[3]);
    EXPECT_EQ(row.cells[0].overflow, 0);
    EXPECT_EQ(overflowTooltip(4), "Show 4 more thumbnails");
    EXPECT_EQ(overflowTooltip(1), "Show 1 more thumbnail");
    row = thumbnailRowFor(*d, files, width, 50, files[3]);
    // The window moves no further than it must: files[3] becomes the last cell, so the row starts
    // at files[1].
    EXPECT_EQ(row.cells[0].file, files[1]);
    EXPECT_EQ(row.cells[2].file, files[3]);
    // At the end the badge goes back to the first.
    row = thumbnailRowFor(*d, files, width, 50, files[6]);
    EXPECT_EQ(row.cells[2].file, files[6]);
    EXPECT_EQ(row.cells[2].nextFile, files[0]);
    // Another dataset's preview leaves the window at 0.
    auto other = withThumbnails(7);
    // Both datasets were built with the same file UUIDs, so only the dataset's own UUID tells this
    // preview from one of the row's files.
    other->uuid = uuidN(2);
    row = thumbnailRowFor(*d, files, width, 50, other->getThumbnailFiles()[5]);
    EXPECT_EQ(row.cells[0].file, files[0]);
    // Cells below 24 px: no row.
    EXPECT_TRUE(thumbnailRowFor(*d, files, 23, 50, nullptr).cells.empty());
    // The cell width follows the height: 16 times 1.45 is 23.2, just under the limit, although the
    // row would be wide enough.
    EXPECT_TRUE(thumbnailRowFor(*d, files, 200, 16, nullptr).cells.empty());
    // A row narrower than a full cell of 72.5 still shows one cell, as long as it has at least 24.
    EXPECT_EQ(thumbnailRowFor(*d, files, 30, 50, nullptr).cells.size(), 1u);
    EXPECT_EQ(thumbnailRetryDelayMs(0), 3000);
    // The delay doubles with each attempt: 3000 times 2 four times over is 48000.
    EXPECT_EQ(thumbnailRetryDelayMs(4), 48000);
}

// ---- thumbnail reduction ----

TEST(TileThumbnailImage, ThinLinesOfAPlotSurviveTheReduction) {
    QImage plot(2000, 1000, QImage::Format_ARGB32);
    plot.fill(Qt::white);
    {
        // The block ends the painter before the image is read.
        QPainter p(&plot);
        p.setPen(QPen(Qt::black, 1));
        // Lines at 5, 102, 199 and so on give 21 of them. At a tenth of the width each covers a
        // tenth of an output column, so a single sample per column misses a line unless it lands
        // right on it.
        for (int x = 5; x < 2000; x += 97) p.drawLine(x, 0, x, 999);
    }
    ASSERT_TRUE(TileThumbnailImage::_isMostlyBackground(plot));
    const QImage plain = TileThumbnailImage::_resample(plot, 200, 100, false);
    const QImage reduced = TileThumbnailImage::reduce(plot, 200);
    ASSERT_EQ(reduced.size(), QSize(200, 100));
    // Counts the columns that are clearly darker than white in the middle row, which every
    // vertical line crosses.
    auto darkColumns = [](const QImage& image) {
        int n = 0;
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, 50)) < 200) ++n;
        return n;
    };
    // Every line of the plot leaves a dark column; single sampling drops most of them.
    EXPECT_GE(darkColumns(reduced), 20);
    EXPECT_LT(darkColumns(plain), darkColumns(reduced));
}

TEST(TileThumbnailImage, SmallImagesStayAndPhotographsTakeOneSample) {
    QImage photo(400, 200, QImage::Format_ARGB32);
    // One even colour, but not a light one: being uniform is not enough to count as background.
    photo.fill(QColor(40, 90, 160));
    EXPECT_FALSE(TileThumbnailImage::_isMostlyBackground(photo));
    const QImage reduced = TileThumbnailImage::reduce(photo, 100);
    EXPECT_EQ(reduced.size(), QSize(100, 50));
    EXPECT_EQ(reduced.pixelColor(50, 25), TileThumbnailImage::_resample(photo, 100, 50, false).pixelColor(50, 25));
    // A target as wide as the image leaves its size unchanged.
    EXPECT_EQ(TileThumbnailImage::reduce(photo, 400).size(), QSize(400, 200));
    EXPECT_FALSE(TileThumbnailImage::_isMostlyBackground(QImage()));
    QTemporaryDir dir;
    ASSERT_TRUE(photo.save(dir.path() + "/p.png"));
    // The target of 2000 is wider than the picture, which is loaded at its own size and not
    // enlarged.
    EXPECT_EQ(TileThumbnailImage(dir.path() + "/p.png", 2000)._load().size(), QSize(400, 200));
    // An unreadable file gives a null image and no exception, so the caller has to test for it.
    EXPECT_TRUE(TileThumbnailImage(dir.path() + "/missing.png", 20)._load().isNull());
}

// ---- thumbnail cache ----

class ThumbnailCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        vardelo::testing::ensureApp();
        // The store belongs to the whole test program, so entries and slots of earlier tests would
        // shift the counts checked here.
        testProgram().data().thumbnails.reset();
        QDir(getThumbnailCacheDir()).removeRecursively();
        dataset_ = makeDataset();
    }
    void TearDown() override {
        testProgram().data().thumbnails.reset();
        QDir(getThumbnailCacheDir()).removeRecursively();
        // Start-up steps made here took the settings.
        vardelo::testing::useProgramPreferences();
    }
    // All thumbnails share one file name, so it is the UUID that separates their cache entries and
    // folders.
    FileDBPtr thumb(int n, std::int64_t size) {
        auto f = addFile(dataset_, uuidN(n), 1, "__thumbnail_1.png");
        f->size = size;
        return f;
    }
    // Returns nothing because ASSERT_TRUE can be used only in a function that returns void.
    // Missing parent folders are created first.
    static void writeFile(const QString& path, qint64 size) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(size, 'x'));
    }
    DatasetDBPtr dataset_;
};

TEST_F(ThumbnailCacheTest, KeepsTheFourHundredMostRecentlyUsedLookups) {
    // Too large: answered at once with none, and kept.
    std::vector<FileDBPtr> files;
    // One more than the cache holds. A size above the limit is answered without disk or network,
    // so hundreds of lookups cost little.
    for (int i = 0; i < 401; ++i) files.push_back(thumb(1000 + i, ThumbnailCache::kSizeLimit + 1));
    const auto first = ThumbnailCache::get(testProgram().services().gateway, files[0]);
    ASSERT_TRUE(first.hasValue());
    EXPECT_FALSE(first.value().has_value());
    for (int i = 1; i < 401; ++i) ThumbnailCache::get(testProgram().services().gateway, files[i]);
    EXPECT_EQ(testProgram().data().thumbnails.entryCount(), 400u);
    // The 401st lookup pushed out the oldest entry, files[0], and nothing else.
    EXPECT_FALSE(ThumbnailCache::peek(testProgram().services().gateway, *files[0]));
    EXPECT_TRUE(ThumbnailCache::peek(testProgram().services().gateway, *files[1]));

    // A use moves an entry to the back: it outlives 399 newer keys, not 400.
    testProgram().data().thumbnails.reset();
    for (int i = 0; i < 400; ++i) ThumbnailCache::get(testProgram().services().gateway, files[i]);
    // Looking files[0] up again puts it behind files[399], so files[1] is now the next to go.
    const auto kept = ThumbnailCache::get(testProgram().services().gateway, files[0]);
    std::vector<FileDBPtr> more;
    for (int i = 0; i < 400; ++i) more.push_back(thumb(2000 + i, ThumbnailCache::kSizeLimit + 1));
    // 399 new keys push out files[1] to files[399]. What remains is files[0] and the new ones,
    // exactly 400 entries.
    for (int i = 0; i < 399; ++i) ThumbnailCache::get(testProgram().services().gateway, more[i]);
    ASSERT_TRUE(ThumbnailCache::peek(testProgram().services().gateway, *files[0]));
    // This lookup counts as a use again. Without it files[0] would be the oldest entry and the
    // next new key would remove it; now that key removes more[0].
    EXPECT_TRUE(ThumbnailCache::get(testProgram().services().gateway, files[0]).isFinished());
    EXPECT_FALSE(ThumbnailCache::peek(testProgram().services().gateway, *files[1]));
    ThumbnailCache::get(testProgram().services().gateway, more[399]);
    EXPECT_TRUE(ThumbnailCache::peek(testProgram().services().gateway, *files[0]));
    testProgram().data().thumbnails.reset();
    (void)kept;
}

TEST_F(ThumbnailCacheTest, SizeLimitLocalCopiesAndTheDiskCache) {
    QTemporaryDir dir;
    // Exactly the limit proceeds to the local copy.
    auto atLimit = thumb(1, ThumbnailCache::kSizeLimit);
    writeFile(dir.path() + "/big.png", ThumbnailCache::kSizeLimit);
    atLimit->localFile = fenlow::File{};
    atLimit->localFile->localPath = (dir.path() + "/big.png").toStdString();
    // The local file itself is returned; it is not copied into the cache folder.
    EXPECT_EQ(ThumbnailCache::get(testProgram().services().gateway, atLimit).get(1000), dir.path() + "/big.png");

    // A local copy of another length is ignored for the disk cache.
    auto cached = thumb(2, 10);
    writeFile(dir.path() + "/short.png", 3);
    cached->localFile = fenlow::File{};
    cached->localFile->localPath = (dir.path() + "/short.png").toStdString();
    const QString cachePath = ThumbnailCache::_cachePathFor(*cached);
    EXPECT_EQ(cachePath, getThumbnailCacheDir() + "/" + QString::fromStdString(uuidN(2)) + "/1/__thumbnail_1.png");
    writeFile(cachePath, 10);
    EXPECT_EQ(ThumbnailCache::get(testProgram().services().gateway, cached).get(1000), cachePath);

    // Nothing anywhere and no server record: none, and the entry is gone for a later retry.
    auto missing = thumb(3, 10);
    // "None" because nothing could be found is not remembered, since the file may turn up later.
    // "None" because of the size is, as the same record would give the same answer.
    EXPECT_EQ(ThumbnailCache::get(testProgram().services().gateway, missing).get(1000), std::nullopt);
    EXPECT_FALSE(ThumbnailCache::peek(testProgram().services().gateway, *missing));
    // Too large: none, and the entry stays.
    auto large = thumb(4, ThumbnailCache::kSizeLimit + 1);
    EXPECT_EQ(ThumbnailCache::get(testProgram().services().gateway, large).get(1000), std::nullopt);
    EXPECT_TRUE(ThumbnailCache::peek(testProgram().services().gateway, *large));
    // Two callers share one lookup.
    EXPECT_TRUE(ThumbnailCache::get(testProgram().services().gateway, cached).isFinished());
    // The entries for atLimit, cached and large; the one for missing was removed.
    EXPECT_EQ(testProgram().data().thumbnails.entryCount(), 3u);
}

TEST_F(ThumbnailCacheTest, CachePathsStayInsideTheCacheFolder) {
    auto f = thumb(1, 10);
    // Two steps up from the version folder would leave the file's own folder.
    f->filename = "../../escape.png";
    EXPECT_THROW(ThumbnailCache::_cachePathFor(*f), UnsafePathException);
    f->filename = "ok.png";
    // The same id without hyphens is refused too: a folder name has to be a UUID in its hyphenated
    // form.
    f->uuid = "5e7c1a00000040008000000000000001";
    EXPECT_THROW(ThumbnailCache::_cachePathFor(*f), UnsafePathException);
    f->uuid = "../" + uuidN(1);
    EXPECT_THROW(ThumbnailCache::_cachePathFor(*f), UnsafePathException);
    // A lookup with such a record gives none and keeps the entry.
    EXPECT_EQ(ThumbnailCache::get(testProgram().services().gateway, f).get(1000), std::nullopt);
    EXPECT_TRUE(ThumbnailCache::peek(testProgram().services().gateway, *f));
}

TEST_F(ThumbnailCacheTest, AServerNameWithHiddenCharactersIsCachedUnderItsVisibleName) {
    auto f = thumb(1, 10);
    // U+200B has no width and U+202E reverses the display of what follows, so the name on screen
    // would not be the one on disk. Both are removed.
    f->filename = QString::fromUtf8("photo\u200B\u202Egnp.png").toStdString();
    const QString path = ThumbnailCache::_cachePathFor(*f);
    EXPECT_EQ(QFileInfo(path).fileName(), "photognp.png");
    EXPECT_TRUE(path.startsWith(getThumbnailCacheDir() + "/")) << path.toStdString();
    // Hidden characters do not make a way out of the folder a name.
    f->filename = QString::fromUtf8("..\u200B/escape.png").toStdString();
    EXPECT_THROW(ThumbnailCache::_cachePathFor(*f), UnsafePathException);
}

TEST_F(ThumbnailCacheTest, SlotsAreGrantedInRequestOrder) {
    // Each request gets a future that finishes when its slot is granted. Four can be held at once,
    // so the fifth and sixth wait.
    std::vector<rest::Future<rest::Unit>> granted;
    for (int i = 0; i < 6; ++i) granted.push_back(testProgram().data().thumbnails.acquireSlot());
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(granted[i].isFinished());
    EXPECT_FALSE(granted[4].isFinished());
    EXPECT_FALSE(granted[5].isFinished());
    EXPECT_EQ(testProgram().data().thumbnails.activeDownloads(), 4);
    EXPECT_EQ(testProgram().data().thumbnails.waitingCount(), 2);
    // The freed slot goes straight to the longest waiting request, which is why the number of
    // active downloads stays at 4.
    testProgram().data().thumbnails.releaseSlot();
    EXPECT_TRUE(granted[4].isFinished());
    EXPECT_FALSE(granted[5].isFinished());
    EXPECT_EQ(testProgram().data().thumbnails.activeDownloads(), 4);
    testProgram().data().thumbnails.releaseSlot();
    EXPECT_TRUE(granted[5].isFinished());
    // Six slots were granted and two given back, so four more releases bring the count to zero.
    for (int i = 0; i < 4; ++i) testProgram().data().thumbnails.releaseSlot();
    EXPECT_EQ(testProgram().data().thumbnails.activeDownloads(), 0);
}

TEST_F(ThumbnailCacheTest, LinkExpiry) {
    ordered_json j = vardelo::testing::fileJson(uuidN(1), 1, "__thumbnail_1.png");
    auto decode = [](const ordered_json& json) {
        return kaplet_client::standardSerializers().decodeAs<kaplet_client::FileRead>(json);
    };
    EXPECT_TRUE(ThumbnailCache::_isS3LinkExpired(decode(j)));
    // The validity is a time in seconds and may have a fraction; this one lies an hour ahead.
    j["S3_validity"] = static_cast<double>(std::time(nullptr) + 3600) + 0.5;
    EXPECT_FALSE(ThumbnailCache::_isS3LinkExpired(decode(j)));
    // A link without a validity counts as expired, so it is not used on trust.
    j.erase("S3_validity");
    EXPECT_TRUE(ThumbnailCache::_isS3LinkExpired(decode(j)));
}

namespace fs = std::filesystem;

// Makes a file of a given length and age for the pruning tests without writing its content.
void sparseFile(const QString& path, std::uintmax_t size, std::chrono::hours age) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    { QFile f(path); f.open(QIODevice::WriteOnly); }
    fs::resize_file(path.toStdString(), size);
    // Set last, because creating and resizing the file would both renew its time.
    fs::last_write_time(path.toStdString(), fs::file_time_type::clock::now() - age);
}

TEST_F(ThumbnailCacheTest, PruningKeepsYoungFilesUpToTheTotal) {
    // The same outcome on this thread and on the worker start-up uses.
    for (const bool onWorker : {false, true}) {
        // Ten files of 50 MiB come to exactly 500 MiB, which is still within the total; the
        // eleventh and twelfth, the oldest, go. The small file would fit by size, so it is its age
        // of 31 days that removes it.
        const QString root = getThumbnailCacheDir();
        const std::uintmax_t mib = 1024 * 1024;
        // Twelve young files of 50 MiB, the newest first: ten fit into 500 MiB.
        for (int i = 0; i < 12; ++i)
            sparseFile(QStringLiteral("%1/%2/1/__thumbnail_1.png").arg(root, QString::fromStdString(uuidN(i))), 50 * mib,
                       std::chrono::hours(1 + i));
        // Small but 31 days old.
        sparseFile(QStringLiteral("%1/%2/4/old.png").arg(root, QString::fromStdString(uuidN(50))), 10,
                   std::chrono::hours(31 * 24));
        if (onWorker) {
            auto done = ThumbnailCache::startPrune();
            // Waits with the event loop running, so a result that is delivered through the loop
            // can arrive.
            ASSERT_TRUE(QTest::qWaitFor([&] { return done.isFinished(); }, 30000));
        } else {
            ThumbnailCache::prune();
        }
        for (int i = 0; i < 12; ++i) {
            const QString uuidDir = root + "/" + QString::fromStdString(uuidN(i));
            // Files 0 to 9 are 1 to 10 hours old and stay; 10 and 11 are the oldest.
            EXPECT_EQ(QFileInfo::exists(uuidDir + "/1/__thumbnail_1.png"), i < 10) << i << onWorker;
            // Emptied folders go, up to the UUID folder.
            EXPECT_EQ(QFileInfo::exists(uuidDir), i < 10) << i << onWorker;
        }
        EXPECT_FALSE(QFileInfo::exists(root + "/" + QString::fromStdString(uuidN(50))));
        EXPECT_TRUE(QFileInfo::exists(root));
        // The second round has to start from an empty folder to be comparable with the first.
        QDir(root).removeRecursively();
    }
}

TEST_F(ThumbnailCacheTest, PruningRunsThroughTheStartUpHook) {
    const QString old = QStringLiteral("%1/%2/1/old.png").arg(getThumbnailCacheDir(), QString::fromStdString(uuidN(1)));
    const QString young = QStringLiteral("%1/%2/1/young.png").arg(getThumbnailCacheDir(), QString::fromStdString(uuidN(2)));
    sparseFile(old, 10, std::chrono::hours(40 * 24));
    sparseFile(young, 10, std::chrono::hours(1));
    StartupOptions options;
    int pruned = 0;
    // The hook is replaced by one that prunes on the spot and counts its runs, so the test can
    // tell when it ran and how often.
    options.thumbnailPrune = [&pruned] {
        ThumbnailCache::prune();
        ++pruned;
    };
    DefaultStartupSteps steps(std::move(options));
    steps.startThumbnailPrune();
    // Started, not awaited: nothing is gone before the event loop runs.
    EXPECT_TRUE(QFileInfo::exists(old));
    // The start-up step returns before the hook has run, so pruning does not hold up the start.
    EXPECT_EQ(pruned, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pruned > 0; }, 30000));
    // Checked after the wait, which would also end if the hook had run more than once.
    EXPECT_EQ(pruned, 1);
    EXPECT_FALSE(QFileInfo::exists(old));
    EXPECT_TRUE(QFileInfo::exists(young));
}

}  // namespace
