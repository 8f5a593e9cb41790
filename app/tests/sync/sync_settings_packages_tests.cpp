// The Connectors and Converters tabs: which catalogue entries are suggested, and the install,
// update and uninstall requests the tabs and their dialogs send to the loopback agent.

#include <QCheckBox>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextEdit>
#include <QRegularExpression>
#include <QTimer>
#include <QToolButton>

#include "settings/globals.h"
#include "screens/sync/shared/error_box.h"
#include "screens/sync/sync_top_bar/sync_settings/package_cards.h"
#include "screens/sync/sync_top_bar/sync_settings/package_dialogs.h"
#include "screens/sync/sync_top_bar/sync_settings/packages_state.h"
#include "screens/sync/sync_top_bar/sync_settings/packages_tab.h"
#include "sync_agent_support.h"
#include "startup/session_wiring.h"
#include "startup/shell_objects.h"
#include "sync_client/answer_parsing.hpp"
#include "test_program.h"

namespace vardelo::sync_settings {
namespace {

using testing::AgentsFixture;
using Json = testing::json;
using sync_client::ConnectorRead;
using sync_client::ConverterRead;
using sync_client::DefaultPackage;

// Parsing goes through DefaultPackage::fromJson, so a test can leave keys out: an entry of
// {"package_name": "p"} has no converters, no display name and no index address, and the rules
// below are checked on such sparse entries too.
DefaultPackage entry(const Json& json) { return DefaultPackage::fromJson(json); }

// The package name is the part the suggestion rules compare. The identifier is derived from it,
// "vd-folder" giving "id-vd-folder", so records of different packages differ there as well; path
// and version are explicitly absent.
ConnectorRead connector(const std::string& package) {
    return ConnectorRead::make([&](auto& b) {
        b.identifier("id-" + package).connectorName("C " + package).syncModuleName("m").syncModuleClass("M");
        b.configModuleName("c").configModuleClass("C").packageName(package).packagePath(std::nullopt);
        b.packageVersion(std::nullopt);
    });
}

// Identifier and package are separate arguments because the converter rules look at both: a
// converter the catalogue lists may already be there through another package, and then the package
// itself still counts as not installed.
ConverterRead converter(const std::string& identifier, const std::string& package) {
    return ConverterRead::make([&](auto& b) {
        b.identifier(identifier).moduleName("m").moduleClass("K").modulePath(std::nullopt).packageName(package);
        b.packageVersion(std::nullopt);
    });
}

// Keeps the order and any duplicates, so one comparison of the result checks both which entries
// were chosen and that they follow the catalogue's order.
QStringList names(const std::vector<AvailablePackage>& list) {
    QStringList out;
    for (const auto& a : list) out << a.package.packageName();
    return out;
}

// The comparison is case-sensitive: an installed "vd-folder" takes out that entry and leaves
// "VD-Folder" on offer. Either list may be absent instead of empty, which the last two
// expectations cover.
TEST(PackageSuggestions, ConnectorsMatchPackageNamesExactly) {
    const std::vector<DefaultPackage> catalogue{entry({{"package_name", "vd-folder"}}),
                                                entry({{"package_name", "VD-Folder"}}),
                                                entry({{"package_name", "vd-db"}})};
    EXPECT_EQ(names(availableConnectorPackages(catalogue, std::vector<ConnectorRead>{connector("vd-folder")})),
              (QStringList{"VD-Folder", "vd-db"}));
    // With no list of installed connectors nothing is filtered, so the whole catalogue comes back
    // in its own order. An absent catalogue, on the next line, gives an empty list.
    EXPECT_EQ(names(availableConnectorPackages(catalogue, std::nullopt)), (QStringList{"vd-folder", "VD-Folder", "vd-db"}));
    EXPECT_TRUE(availableConnectorPackages(std::nullopt, std::nullopt).empty());
}

// An entry is suggested while something it brings is lacking. If it lists converters, one of their
// full identifiers must be missing from the installed ones, whichever package brought them; if it
// lists none, the package itself must not be installed. Missing converters are named just for an
// installed package, so a package that is new altogether has none highlighted.
TEST(PackageSuggestions, ConverterRulesTable) {
    struct Case {
        const char* label;
        Json entry;
        std::vector<ConverterRead> installed;
        // For a row that expects no suggestion there is no result to look at, so its installedFlag
        // and missing are not compared.
        bool suggested;
        bool installedFlag;
        // Holds short names, as converterShortName gives them, while the matching uses full
        // identifiers. With "a:csv" installed and "b:csv" listed, "csv" is therefore missing
        // although a converter of that short name is present.
        QStringList missing;
    };
    const Case cases[] = {
        {"all listed converters installed by another package", {{"package_name", "p"}, {"converters", {"a:x", "b:y"}}},
         {converter("a:x", "other"), converter("b:y", "other")}, false, false, {}},
        {"installed package lacking one converter",
         {{"package_name", "p"}, {"converters", {"m:csv", "m:nc"}}},
         {converter("m:csv", "p")}, true, true, {"nc"}},
        {"not installed: nothing highlighted", {{"package_name", "p"}, {"converters", {"m:csv"}}}, {}, true, false, {}},
        {"without converters, not installed", {{"package_name", "p"}}, {}, true, false, {}},
        {"without converters, installed", {{"package_name", "p"}}, {converter("z", "p")}, false, false, {}},
        {"same short name in two modules", {{"package_name", "p"}, {"converters", {"a:csv", "b:csv"}}},
         {converter("a:csv", "p")}, true, true, {"csv"}},
        {"two colons keep the last part", {{"package_name", "p"}, {"converters", {"a:b:hdf"}}}, {converter("q", "p")},
         true, true, {"hdf"}},
    };
    for (const auto& c : cases) {
        // One entry goes in, so the result has one element or none. The size is asserted before
        // out[0] is read, since indexing an empty vector would be undefined.
        const auto out = availableConverterPackages(std::vector<DefaultPackage>{entry(c.entry)}, c.installed);
        ASSERT_EQ(out.size(), c.suggested ? 1u : 0u) << c.label;
        if (!c.suggested) continue;
        EXPECT_EQ(out[0].installed, c.installedFlag) << c.label;
        EXPECT_EQ(out[0].missingConverters, c.missing) << c.label;
    }
    // A name without a colon is returned whole; otherwise the part after the last colon counts, so
    // "a:b:c" gives "c" and not "b:c".
    EXPECT_EQ(converterShortName("plain"), "plain");
    EXPECT_EQ(converterShortName("a:b:c"), "c");
}

// Opening a tab starts its load, so a test first seeds the agent, serves the catalogue and adds
// the faults it wants for that load, and then calls open. After a click, lastPackageRequest and
// packagesLog tell what reached the agent.
class PackagesTabTest : public AgentsFixture {
protected:
    // Returns once the state has stopped loading. For a very large catalogue use
    // openWithSuggestions, which also waits for the cards themselves.
    PackagesTab* open(PackageKind kind) {
        auto* tab = kind == PackageKind::connector ? makeConnectorsTab(testProgram().services().sync, testProgram().services().tour, QStringLiteral("k1"), window())
                                                   : makeConvertersTab(testProgram().services().sync, testProgram().services().tour, QStringLiteral("k2"), window());
        tab->resize(900, 700);
        tab->show();
        waitLoaded(tab);
        return tab;
    }
    // A 100 ms timer counting how often the event loop let it fire.
    struct Ticks {
        int count = 0;
        QTimer timer;
        Ticks() {
            // The lambda keeps a pointer to this object, so the object must stay where it is. The
            // QTimer member sees to that, as it can be neither copied nor moved, and the
            // connection ends when the timer is destroyed.
            QObject::connect(&timer, &QTimer::timeout, [this] { ++count; });
            timer.start(100);
        }
    };
    // The tab, once its first suggestion cards are shown; none when they do not come.
    PackagesTab* openWithSuggestions(PackageKind kind) {
        // The long limit leaves time to read catalogues of hundreds of thousands of entries. A
        // timeout gives nullptr instead of a failed assertion, so each caller has to check the
        // result before using it.
        auto* tab = open(kind);
        return QTest::qWaitFor([&] { return !tab->availableCards().isEmpty(); }, 120000) ? tab : nullptr;
    }
    // Every log file's text.
    static QString loggedText() {
        // Reads the whole log directory on every call, including what earlier tests of the same
        // program wrote. A test that wants just its own lines has to compare with a text taken
        // before it started.
        QString text;
        QDirIterator it(loggingDirectory(), QDirIterator::Subdirectories);
        while (it.hasNext()) text += vardelo::testing::readFile(it.next());
        return text;
    }
    // Returns void because ASSERT_TRUE needs that. On a timeout the test is marked as failed and
    // this function returns, but the caller goes on with the tab as it is.
    static void waitLoaded(PackagesTab* tab) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !tab->state().isLoading(); }, 30000));
    }
    // The shown page's title (the empty and the failed page each have one).
    static QString viewTitle(PackagesTab* tab) {
        // Both pages keep a label of this name in the widget tree, so the visible one has to be
        // picked. With the list showing neither is visible, and the result is an empty string.
        for (auto* label : tab->findChildren<QLabel*>("viewTitle"))
            if (label->isVisible()) return label->text();
        return {};
    }
    // Looks through the cards now shown, which are a bounded part of a large catalogue, so nullptr
    // means "no card" and not "no such entry". A reload may remove a card; tests that keep one
    // across a reload hold it in a QPointer.
    static AvailablePackageCard* card(PackagesTab* tab, const QString& package) {
        for (auto* c : tab->availableCards())
            if (c->package().packageName() == package) return c;
        return nullptr;
    }
    // An empty log gives a null JSON value, because back() must not be called on an empty array.
    // Comparing that null with an expected object then fails as an ordinary expectation.
    static Json lastPackageRequest() {
        const Json log = packagesLog();
        return log.empty() ? Json() : log.back();
    }
};

TEST_F(PackagesTabTest, ConnectorsShowInstalledAndSuggestedAndOneClickInstallSendsTheIndex) {
    serveCatalogue("/default_connectors.json",
                   Json::array({{{"package_name", "vd-folder-connector"}, {"display_name", "Folder"}},
                                {{"package_name", "vd-lab-db"}, {"display_name", "Lab DB"}, {"description", "<b>SQL</b>"},
                                 {"index_url", "https://index.example/simple/"}},
                                {{"package_name", "vd-plain"}}}));
    auto* tab = open(PackageKind::connector);
    // Asserted because front() is called next. The installed connector comes from the agent's own
    // records, and its package is the first catalogue entry, which is why three entries lead to
    // two suggestion cards.
    ASSERT_EQ(tab->installedCards().size(), 1);
    const auto* installed = tab->installedCards().front();
    EXPECT_EQ(installed->versionText(), "v1.2.0");
    EXPECT_EQ(installed->detailLabels(), (QStringList{"Identifier", "Sync Module", "Config Module"}));
    ASSERT_EQ(tab->availableCards().size(), 2);
    auto* plain = card(tab, "vd-plain");
    ASSERT_NE(plain, nullptr);
    // No display name: the package name twice; no description line.
    EXPECT_EQ(plain->findChild<QLabel*>("displayName")->text(), "vd-plain");
    EXPECT_EQ(plain->findChild<QLabel*>("description"), nullptr);
    auto* lab = card(tab, "vd-lab-db");
    // The served description contains "<b>SQL</b>". With the plain text format the label shows
    // those characters as they are, where automatic detection could take them for markup.
    EXPECT_EQ(lab->findChild<QLabel*>("description")->textFormat(), Qt::PlainText);

    // The answer is held back so that the busy state can be read right after the click; an
    // immediate answer could end it first. The fault applies once, so the second install below is
    // not slowed down.
    agent().addFault({{"method", "POST"}, {"path", "/api/v1/sync/connectors/install/pypi"}, {"action", "delay"},
                      {"seconds", 0.4}, {"times", 1}});
    click(lab->actionButton());
    EXPECT_TRUE(lab->isBusy());
    EXPECT_EQ(lab->actionButton()->text(), "Installing...");
    EXPECT_FALSE(lab->actionButton()->isEnabled());
    ASSERT_TRUE(snackShows("Connector installed successfully", ui::SnackTone::success));
    // The whole object is compared, so a surplus key would fail as well. The address is the one
    // from the catalogue entry, passed on without a dialog; the entry without an address further
    // down leaves the key out.
    EXPECT_EQ(lastPackageRequest(), (Json{{"kind", "connector"}, {"action", "install"}, {"package_name", "vd-lab-db"},
                                          {"index_url", "https://index.example/simple/"}}));

    click(card(tab, "vd-plain")->actionButton());
    // Waits for the second record and not for the snack bar, because the first install's message
    // has the same text and may still be showing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return packagesLog().size() == 2; }, 30000));
    EXPECT_EQ(lastPackageRequest(), (Json{{"kind", "connector"}, {"action", "install"}, {"package_name", "vd-plain"}}));
}

// The reload drops "vd-a", brings in "vd-new" and keeps "vd-b", whose install is still running.
// The card has to be the same object afterwards, since a fresh one would have to learn about the
// running install from elsewhere.
TEST_F(PackagesTabTest, BusyCardKeepsItsStateWhileTheListAroundItIsReloaded) {
    serveCatalogue("/default_connectors.json", Json::array({{{"package_name", "vd-a"}}, {{"package_name", "vd-b"}}}));
    auto* tab = open(PackageKind::connector);
    // The install answers only once the reload has been judged, however long that takes.
    agent().addFault({{"method", "POST"}, {"path", "/api/v1/sync/connectors/install/pypi"}, {"action", "hold"},
                      {"seconds", 60}, {"times", 1}});
    // If the reload destroyed the card, the QPointer would turn null and the comparison with the
    // card now shown would fail, where a raw pointer would dangle.
    QPointer<AvailablePackageCard> b = card(tab, "vd-b");
    click(b->actionButton());
    serveCatalogue("/default_connectors.json", Json::array({{{"package_name", "vd-new"}}, {{"package_name", "vd-b"}}}));
    click(tab->refreshButton());
    waitLoaded(tab);
    ASSERT_EQ(tab->availableCards().size(), 2);
    EXPECT_EQ(card(tab, "vd-b"), b.data());
    EXPECT_TRUE(b->isBusy());
    EXPECT_EQ(b->actionButton()->text(), "Installing...");
    // Lifting the faults releases the held install. Until then the agent would keep it for up to
    // the 60 seconds given above.
    agent().clearFaults();
    ASSERT_TRUE(snackShows("Connector installed successfully", ui::SnackTone::success));
}

// A reload with the same rows keeps the shown cards: a changed installed record updates its
// card's texts, the scroll position stays and a press and release across it clicks once.
// An installed package that appears adds its card and keeps the others.
TEST_F(PackagesTabTest, ReloadUpdatesTheListInPlace) {
    // Thirty suggestions in a tab 400 pixels high make the page taller than its view. Without that
    // there would be no scroll position to keep, which the assertion on the bar's maximum guards.
    Json packages = Json::array();
    for (int i = 0; i < 30; ++i) packages.push_back({{"package_name", "vd-p" + std::to_string(i)}});
    serveCatalogue("/default_connectors.json", packages);
    auto* tab = open(PackageKind::connector);
    tab->resize(700, 400);
    // The scroll range and the button's geometry are meaningful once the window is exposed and the
    // pending layout events have been handled, so both are awaited before anything is measured.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(tab));
    QApplication::processEvents();
    ASSERT_EQ(tab->installedCards().size(), 1);
    QPointer<InstalledPackageCard> installed = tab->installedCards().front();
    QPointer<AvailablePackageCard> suggested = card(tab, "vd-p0");
    ASSERT_TRUE(suggested);
    auto* scroll = tab->findChild<QScrollArea*>("content");
    QPointer<QWidget> page = scroll->widget();
    ASSERT_GT(scroll->verticalScrollBar()->maximum(), 0);
    // A third of the range lies away from both ends, so a jump to the top and a clamp to the
    // bottom would both change the value. It is read back afterwards because that is the number
    // the bar really holds.
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum() / 3);
    const int scrolled = scroll->verticalScrollBar()->value();
    QPointer<QToolButton> more = installed->moreButton();
    QSignalSpy clicks(more.data(), &QToolButton::clicked);

    // The press comes before the reload and the release after it. A button reports a click when
    // both reach the same living widget, so replacing the card in between would lose the click.
    QTest::mousePress(more, Qt::LeftButton, {}, more->rect().center());
    // The identifier and the names stay as the agent had them and the version goes from 1.2.0 to
    // 1.3.0, so this is the same connector with a new text and not a different row.
    Json changed = {{"identifier", "folder"}, {"connector_name", "Folder"}, {"sync_module_name", "vd_folder.sync"},
                    {"sync_module_class", "FolderSync"}, {"config_module_name", "vd_folder.config"},
                    {"config_module_class", "FolderConfig"}, {"package_name", "vd-folder-connector"},
                    {"package_path", nullptr}, {"package_version", "1.3.0"}};
    agent().seed({{"connectors", Json::array({changed})}});
    // The load is started through the state because the mouse is still pressed on the card's
    // button; clicking the refresh button would disturb that press.
    tab->state().load();
    // Checked while the load is still running: the list page must stay in place then too, not just
    // be back at the end.
    EXPECT_EQ(scroll->widget(), page.data());
    waitLoaded(tab);
    ASSERT_FALSE(installed.isNull());
    ASSERT_FALSE(more.isNull());
    EXPECT_EQ(installed->versionText(), "v1.3.0");
    EXPECT_EQ(tab->installedCards().front(), installed.data());
    EXPECT_EQ(card(tab, "vd-p0"), suggested.data());
    EXPECT_EQ(scroll->widget(), page.data());
    EXPECT_EQ(scroll->verticalScrollBar()->value(), scrolled);
    QTest::mouseRelease(more, Qt::LeftButton, {}, more->rect().center());
    EXPECT_EQ(clicks.count(), 1);
    // The completed click has opened the card's menu. It is hidden so that an open popup does not
    // take part in the second reload.
    installed->menu()->hide();

    Json second = changed;
    // A new identifier together with a new package name makes this a second installed package; the
    // first record is sent again unchanged next to it.
    second["identifier"] = "db";
    second["package_name"] = "vd-db-connector";
    agent().seed({{"connectors", Json::array({changed, second})}});
    tab->state().load();
    waitLoaded(tab);
    ASSERT_EQ(tab->installedCards().size(), 2);
    // Tests membership and not position, so the new card may come before or after the one that was
    // kept.
    EXPECT_TRUE(tab->installedCards().contains(installed.data()));
    EXPECT_EQ(scroll->widget(), page.data());
}

// The fault has no "times", so it stays in force for the whole test. The agent's "detail" text is
// what follows "Failed to install: " in the message, and the very card that was clicked has to
// offer "Install" again.
TEST_F(PackagesTabTest, FailedOneClickInstallSaysSoAndTheCardIsIdleAgain) {
    serveCatalogue("/default_connectors.json", Json::array({{{"package_name", "vd-x"}}}));
    agent().addFault({{"method", "POST"}, {"path", "/api/v1/sync/connectors/install/pypi"}, {"action", "status"},
                      {"status", 500}, {"body", {{"detail", "pip failed"}}}});
    auto* tab = open(PackageKind::connector);
    auto* x = card(tab, "vd-x");
    click(x->actionButton());
    ASSERT_TRUE(snackShows("Failed to install: pip failed", ui::SnackTone::failure));
    EXPECT_FALSE(x->isBusy());
    EXPECT_EQ(x->actionButton()->text(), "Install");
}

TEST_F(PackagesTabTest, UnreachableCatalogueOnlyHidesSuggestionsAndUnreachableAgentShowsTheError) {
    // No catalogue document: the 404 is logged, never shown.
    agent().seed({{"connectors", Json::array()}});
    auto* tab = open(PackageKind::connector);
    // A catalogue that could not be fetched is a null pointer, which differs from a catalogue
    // without entries. The page's title still speaks of the installed connectors alone.
    EXPECT_EQ(tab->state().catalogue(), nullptr);
    EXPECT_EQ(viewTitle(tab), "No connectors installed");

    // Limited to GET on the list of installed connectors. It stays until clearFaults, so the
    // refresh is bound to fail, and it has to be lifted before "retry" is clicked for the next
    // load to succeed.
    agent().addFault({{"method", "GET"}, {"path", "/api/v1/sync/connectors"}, {"action", "drop"}});
    click(tab->refreshButton());
    waitLoaded(tab);
    EXPECT_EQ(viewTitle(tab), "Error loading connectors");
    agent().clearFaults();
    click(tab->findChild<QPushButton*>("retry"));
    waitLoaded(tab);
    EXPECT_EQ(viewTitle(tab), "No connectors installed");
}

// The same dialog goes through three attempts: a blank name stopped before anything is sent, a
// refusal by the agent shown inside the dialog, and a success that closes it.
TEST_F(PackagesTabTest, InstallFromPypiDialogChecksTrimsAndKeepsFailuresInside) {
    auto* tab = open(PackageKind::connector);
    click(tab->installButton());
    chooseFromMenu(tab->installMenu(), "pypi");
    auto* dialog = waitForDialog<PackageFormDialog>("packageFormDialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->title(), "Install connector from PyPI");
    EXPECT_EQ(dialog->valueField()->placeholderText(), "e.g., my-sync-connector");
    QPointer<PackageFormDialog> alive(dialog);
    // Blanks alone count as no name. The check is done in the dialog, which the empty request log
    // confirms.
    QTest::keyClicks(dialog->valueField(), "   ");
    click(dialog->primaryButton());
    EXPECT_EQ(dialog->fieldError()->text(), "Package name is required");
    EXPECT_TRUE(packagesLog().empty());

    // Applies once, so the later click on the same button with the same input gets through. The
    // line break in the text has to survive into the banner.
    agent().addFault({{"method", "POST"}, {"path", "/api/v1/sync/connectors/install/pypi"}, {"action", "status"},
                      {"status", 400}, {"body", {{"detail", "line one\nline two"}}}, {"times", 1}});
    dialog->valueField()->clear();
    QTest::keyClicks(dialog->valueField(), "  my-conn  ");
    QTest::keyClicks(dialog->indexField(), "   ");
    click(dialog->primaryButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->bannerText().isEmpty(); }, 30000));
    EXPECT_EQ(dialog->bannerText(), "line one\nline two");
    EXPECT_TRUE(dialog->isVisible());
    // Trimming is applied to the value that is sent, not to the field. After a failure the user
    // finds the input exactly as typed, blanks included.
    EXPECT_EQ(dialog->valueField()->text(), "  my-conn  ");
    ASSERT_NE(dialog->findChild<ErrorBox*>(), nullptr);
    auto* closeBanner = dialog->findChild<ErrorBox*>()->closeButton();
    // The banner has just been added, and its button has no size until the layout has run. A click
    // aimed at a widget without height could miss it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return closeBanner->height() > 0; }, 30000));
    click(closeBanner);
    EXPECT_EQ(dialog->bannerText(), "");

    click(dialog->primaryButton());
    // A destroyed dialog is the sign of success here, so it is watched through the QPointer; the
    // raw pointer must not be used from this point on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }, 30000));
    ASSERT_TRUE(snackShows("Connector installed successfully", ui::SnackTone::success));
    // The name arrives as "my-conn" without its blanks. The index field held three blanks, which
    // count as empty, so there is no "index_url" key at all.
    EXPECT_EQ(lastPackageRequest(), (Json{{"kind", "connector"}, {"action", "install"}, {"package_name", "my-conn"}}));
}

TEST_F(PackagesTabTest, LocalInstallSendsTheEditableFlagAndCancelSendsNothing) {
    auto* tab = open(PackageKind::connector);
    click(tab->installButton());
    chooseFromMenu(tab->installMenu(), "local");
    auto* dialog = waitForDialog<PackageFormDialog>("packageFormDialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->title(), "Install connector from local path");
    // The editable choice belongs to installing a connector from a local path. The update form and
    // the converter form further down must not have the box.
    ASSERT_NE(dialog->editableBox(), nullptr);
    EXPECT_FALSE(dialog->editableBox()->isChecked());
    click(dialog->primaryButton());
    EXPECT_EQ(dialog->fieldError()->text(), "Package path is required");
    QTest::keyClicks(dialog->valueField(), " /src/conn ");
    dialog->editableBox()->click();
    QPointer<PackageFormDialog> alive(dialog);
    click(dialog->primaryButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }, 30000));
    // The path is sent trimmed and the flag as the string "true", not as a JSON boolean, so the
    // comparison would fail with a bare true.
    EXPECT_EQ(lastPackageRequest(),
              (Json{{"kind", "connector"}, {"action", "install"}, {"package_path", "/src/conn"}, {"editable", "true"}}));

    click(tab->installButton());
    chooseFromMenu(tab->installMenu(), "pypi");
    auto* again = waitForDialog<PackageFormDialog>("packageFormDialog");
    QPointer<PackageFormDialog> second(again);
    click(again->cancelButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.isNull(); }, 30000));
    // The one record is the local install above; cancelling the second dialog added none.
    EXPECT_EQ(packagesLog().size(), 1u);
}

// Runs four actions on one installed connector in turn: an update from a path, an update from
// PyPI, a dismissed choice and an uninstall. The request log grows by one for each action but the
// dismissed one.
TEST_F(PackagesTabTest, UpdateFromLocalPathAndFromPypiAndUninstallOfAnInstalledConnector) {
    auto* tab = open(PackageKind::connector);
    auto* card = tab->installedCards().front();
    click(card->moreButton());
    chooseFromMenu(card->menu(), "update");
    auto* choice = waitForDialog("updateChoiceDialog");
    ASSERT_NE(choice, nullptr);
    EXPECT_EQ(choice->windowTitle(), "Update vd-folder-connector");
    click(choice->findChild<QPushButton*>("local"));
    auto* local = waitForDialog<PackageFormDialog>("packageFormDialog");
    ASSERT_NE(local, nullptr);
    // The local form keeps its install wording for an update, on the title as on the button. What
    // makes it an update is the action in the request, checked below, and the lack of an editable
    // box.
    EXPECT_EQ(local->title(), "Install connector from local path");
    EXPECT_EQ(local->editableBox(), nullptr);
    EXPECT_EQ(local->primaryButton()->text(), "Install");
    QTest::keyClicks(local->valueField(), "/src/folder");
    click(local->primaryButton());
    ASSERT_TRUE(snackShows("Connector updated successfully", ui::SnackTone::success));
    EXPECT_EQ(lastPackageRequest(), (Json{{"kind", "connector"}, {"action", "update"}, {"package_path", "/src/folder"}}));

    ASSERT_EQ(tab->installedCards().size(), 1);
    // The finished update may have rebuilt the list, so the card is taken from the tab again and
    // the old pointer is not used any more. The same is done before each later step.
    card = tab->installedCards().front();
    click(card->moreButton());
    chooseFromMenu(card->menu(), "update");
    auto* secondChoice = waitForDialog("updateChoiceDialog");
    ASSERT_NE(secondChoice, nullptr);
    click(secondChoice->findChild<QPushButton*>("pypi"));
    auto* pypi = waitForDialog<PackageFormDialog>("packageFormDialog");
    ASSERT_NE(pypi, nullptr);
    EXPECT_EQ(pypi->title(), "Update connector from PyPI");
    // The dialog is filled in with the installed package's name, so the test types nothing but the
    // index address, whose surrounding blanks are dropped from the request.
    EXPECT_EQ(pypi->valueField()->text(), "vd-folder-connector");
    QTest::keyClicks(pypi->indexField(), " https://idx.example/simple/ ");
    // The local update above ended with the same message. Without clearing it, the wait below
    // could be satisfied by the old snack bar before this request is answered.
    ui::SnackBarManager::instance().dismissAll();
    click(pypi->primaryButton());
    ASSERT_TRUE(snackShows("Connector updated successfully", ui::SnackTone::success));
    EXPECT_EQ(lastPackageRequest(), (Json{{"kind", "connector"}, {"action", "update"},
                                          {"package_name", "vd-folder-connector"},
                                          {"index_url", "https://idx.example/simple/"}}));

    // Dismissing the choice sends nothing.
    ASSERT_EQ(tab->installedCards().size(), 1);
    card = tab->installedCards().front();
    click(card->moreButton());
    chooseFromMenu(card->menu(), "update");
    QPointer<QDialog> dismissed = waitForDialog("updateChoiceDialog");
    ASSERT_TRUE(dismissed);
    // Rejecting is what closing the choice without picking a source amounts to. The wait for its
    // destruction comes before the count, so that a request sent on closing would have had its
    // chance.
    dismissed->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dismissed.isNull(); }, 30000));
    EXPECT_EQ(packagesLog().size(), 2u);

    ASSERT_EQ(tab->installedCards().size(), 1);
    card = tab->installedCards().front();
    click(card->moreButton());
    chooseFromMenu(card->menu(), "uninstall");
    auto* confirm = waitForDialog("confirmationDialog");
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->windowTitle(), "Uninstall Connector");
    EXPECT_EQ(confirm->findChild<QLabel*>("confirmationText")->text(),
              "Are you sure you want to uninstall \"vd-folder-connector\"?");
    EXPECT_EQ(confirm->findChild<QPushButton*>("confirm")->text(), "Uninstall");
    click(confirm->findChild<QPushButton*>("confirm"));
    ASSERT_TRUE(snackShows("Connector uninstalled successfully", ui::SnackTone::success));
    EXPECT_EQ(lastPackageRequest(),
              (Json{{"kind", "connector"}, {"action", "uninstall"}, {"package_name", "vd-folder-connector"}}));
    // Read directly after the message, with no wait of its own, so the list without the removed
    // connector has to be in place by then.
    EXPECT_EQ(viewTitle(tab), "No connectors installed");
}

TEST_F(PackagesTabTest, ConvertersOfferUpdateForAnIncompleteInstalledPackageAndNoEditableFlag) {
    // The agent has "vd_conv:nc4" from this package, while the catalogue below also lists
    // "vd_conv:csv" for it. That one gap is what turns the suggestion into an update.
    agent().seed({{"converters", Json::array({{{"identifier", "vd_conv:nc4"}, {"module_name", "vd_conv.nc4"},
                                              {"module_class", "Nc4"}, {"module_path", nullptr},
                                              {"package_name", "vd-converters"}, {"package_version", "0.3.1"}}})}});
    serveCatalogue("/default_converters.json",
                   Json::array({{{"package_name", "vd-converters"}, {"index_url", "https://conv.example/simple/"},
                                 {"converters", {"vd_conv:nc4", "vd_conv:csv"}}},
                                {{"package_name", "vd-img"}, {"converters", {"img:tiff"}}}}));
    auto* tab = open(PackageKind::converter);
    ASSERT_EQ(tab->availableCards().size(), 2);
    auto* update = card(tab, "vd-converters");
    EXPECT_EQ(update->actionButton()->text(), "Update");
    // A card has a chip for each listed converter, present ones included. The tooltip is what
    // marks a missing one: "nc4" has none and "csv" says it is not installed yet.
    ASSERT_EQ(update->chips().size(), 2);
    EXPECT_EQ(update->chips()[0]->text(), "nc4");
    EXPECT_EQ(update->chips()[0]->toolTip(), "");
    EXPECT_EQ(update->chips()[1]->text(), "csv");
    EXPECT_EQ(update->chips()[1]->toolTip(), "Not installed yet");
    auto* install = card(tab, "vd-img");
    EXPECT_EQ(install->actionButton()->text(), "Install");
    // Its converter is not installed either, yet it gets no tooltip: the missing ones are marked
    // for installed packages, and "vd-img" is new as a whole.
    EXPECT_EQ(install->chips()[0]->toolTip(), "");

    click(update->actionButton());
    ASSERT_TRUE(snackShows("Converter updated successfully", ui::SnackTone::success));
    EXPECT_EQ(lastPackageRequest(), (Json{{"kind", "converter"}, {"action", "update"}, {"package_name", "vd-converters"},
                                          {"index_url", "https://conv.example/simple/"}}));

    click(tab->installButton());
    chooseFromMenu(tab->installMenu(), "local");
    auto* local = waitForDialog<PackageFormDialog>("packageFormDialog");
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(local->title(), "Install converter from local path");
    EXPECT_EQ(local->editableBox(), nullptr);
    EXPECT_EQ(local->findChild<QScrollArea*>("bodyScroll"), nullptr);
    QTest::keyClicks(local->valueField(), "/src/conv");
    click(local->primaryButton());
    ASSERT_TRUE(snackShows("Converter installed successfully", ui::SnackTone::success));
    // No "editable" key is sent for a converter, in line with the form having no box for it. For a
    // connector the key appeared once the box was ticked.
    EXPECT_EQ(lastPackageRequest(), (Json{{"kind", "converter"}, {"action", "install"}, {"package_path", "/src/conv"}}));
}


TEST(PackageSuggestions, OnlyPlainNamesAndSafeIndexAddressesAreOffered) {
    const struct {
        Json entry;
        bool offered;
    } cases[] = {
        {{{"package_name", "vd-folder"}}, true},
        {{{"package_name", "vd_folder.v2"}, {"index_url", "https://index.example/simple/"}}, true},
        {{{"package_name", "vd-folder"}, {"index_url", "http://127.0.0.1:8080/simple/"}}, true},
        {{{"package_name", "vd-folder"}, {"index_url", "http://localhost:8080/simple/"}}, true},
        {{{"package_name", "vd-folder"}, {"index_url", "http://index.example/simple/"}}, false},
        {{{"package_name", "vd-folder"}, {"index_url", "file:///tmp/wheels"}}, false},
        {{{"package_name", "vd-folder"}, {"index_url", "ftp://index.example/"}}, false},
        {{{"package_name", "vd-folder"}, {"index_url", "https://user:pw@index.example/simple/"}}, false},
        {{{"package_name", "--extra-index-url=https://index.example/simple/"}}, false},
        {{{"package_name", "-e"}}, false},
        {{{"package_name", "vd-folder --pre"}}, false},
        {{{"package_name", "vd-folder-"}}, false},
        {{{"package_name", "./local/path"}}, false},
        // "$" would match before a final line break: the name must end where the text does.
        {{{"package_name", "pkg\n"}}, false},
        {{{"package_name", "pkg\r\n"}}, false},
        {{{"package_name", "\npkg"}}, false},
        {{{"package_name", "pkg\nother"}}, false},
    };
    // The function returns a reason when it refuses and nothing when it accepts, hence the
    // negation. dump() writes line breaks as escapes, so even those names stay readable in a
    // failure message.
    for (const auto& c : cases)
        EXPECT_EQ(!refusedCatalogueEntry(entry(c.entry)).has_value(), c.offered) << c.entry.dump();
}

// Hostile entries get no card, so nothing of theirs can reach the agent; the others show
// where they would be fetched from.
TEST_F(PackagesTabTest, HostileCatalogueEntriesAreNotOfferedAndLogged) {
    // Three of the four entries are refused, for two different reasons. Their order matters: the
    // log line names the first refused one, which is "vd-remote-http".
    serveCatalogue("/default_connectors.json",
                   Json::array({{{"package_name", "vd-remote-http"}, {"index_url", "http://index.example/simple/"}},
                                {{"package_name", "vd-file"}, {"index_url", "file:///tmp/wheels"}},
                                {{"package_name", "--extra-index-url=https://index.example/simple/"}},
                                {{"package_name", "vd-safe"}, {"index_url", "https://index.example/simple/"}}}));
    auto* tab = open(PackageKind::connector);
    QStringList offered;
    for (auto* c : tab->availableCards()) offered << c->package().packageName();
    EXPECT_EQ(offered, QStringList{"vd-safe"});
    auto* safe = card(tab, "vd-safe");
    ASSERT_NE(safe, nullptr);
    ASSERT_NE(safe->findChild<QLabel*>("indexUrl"), nullptr);
    // The address is shown on the card itself, so the source of the package can be seen before
    // "Install" is clicked.
    EXPECT_EQ(safe->findChild<QLabel*>("indexUrl")->text(), "https://index.example/simple/");
    click(safe->actionButton());
    ASSERT_TRUE(snackShows("Connector installed successfully", ui::SnackTone::success));
    EXPECT_EQ(packagesLog().size(), 1u);
    EXPECT_EQ(lastPackageRequest()["package_name"], "vd-safe");
    // One line for the load, naming the first refused entry; no line of its own per entry.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            // The log is read repeatedly because the line may reach the file some time after the
            // cards are shown.
            return loggedText().contains("3 default connector catalog entries not offered; first: its index address is "
                                     "neither https nor http to this machine: vd-remote-http");
        },
        30000));
    // As the entire log directory is searched, these names must not be logged by another test that
    // runs earlier in the same program.
    EXPECT_FALSE(loggedText().contains("vd-file"));
    EXPECT_FALSE(loggedText().contains("--extra-index-url"));
}

// 300,000 refused entries: they are read and checked off the UI thread, and the log gets one
// line, without a stack trace; a name with a line break cannot make a log line of its own.
TEST_F(PackagesTabTest, ThreeHundredThousandRefusedEntriesCostOneLogLine) {
    const QString before = loggedText();
    Json packages = Json::array();
    // The text after the line break imitates the start of a log entry. It is the first refused
    // entry on purpose, since the log line quotes the first one and so has to deal with the break.
    packages.push_back({{"package_name", "vd-forged\n2024-01-01 [E] FORGED"}});
    for (int i = 0; i < 300000; ++i)
        packages.push_back({{"package_name", "vd-p-" + std::to_string(i)}, {"index_url", "http://index.example/simple/"}});
    // Placed last, so its card can appear just when the checking has gone through all the refused
    // entries before it.
    packages.push_back({{"package_name", "vd-fine"}});
    // The size of the document in compact form, used below as the measure of how much parsing must
    // have happened off the UI thread.
    const auto catalogueBytes = static_cast<std::int64_t>(Json{{"packages", packages}}.dump().size());
    serveCatalogue("/default_connectors.json", packages);
    // These counters run on for the whole program, so both are read before the tab is opened and
    // the differences are what is judged.
    const sync_client::AnswerBytesParsed parsedBefore = sync_client::answerBytesParsed();
    const CatalogueEntriesChecked checkedBefore = catalogueEntriesChecked();
    auto* tab = openWithSuggestions(PackageKind::connector);
    ASSERT_NE(tab, nullptr);
    // Where the work went: the document parsed and its entries checked on a worker; what the
    // UI thread parsed meanwhile (the agent's small answers) is far below it.
    const sync_client::AnswerBytesParsed parsed = sync_client::answerBytesParsed();
    const CatalogueEntriesChecked checked = catalogueEntriesChecked();
    EXPECT_GE(parsed.elsewhere - parsedBefore.elsewhere, catalogueBytes);
    // Some parsing on the UI thread is allowed, as the agent's answers may be handled there. An
    // eighth of the catalogue's size leaves room for them but not for the catalogue.
    EXPECT_LT(parsed.onMainThread - parsedBefore.onMainThread, catalogueBytes / 8);
    EXPECT_EQ(checked.onMainThread - checkedBefore.onMainThread, 0);
    // 300,000 entries from the loop plus the forged one and "vd-fine" make 300,002. It is a lower
    // bound, so a repeated check would not fail the test.
    EXPECT_GE(checked.elsewhere - checkedBefore.elsewhere, 300002);
    QStringList offered;
    for (auto* c : tab->availableCards()) offered << c->package().packageName();
    EXPECT_EQ(offered, QStringList{"vd-fine"});
    QString added;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Cuts off as many characters as the log had before, which works as long as new text
            // is added at the end of what loggedText returns.
            added = loggedText().mid(before.size());
            return added.contains("catalog entries not offered");
        },
        30000));
    EXPECT_EQ(added.count("catalog entries not offered"), 1);
    // The count is the 300,000 entries with the http address plus the forged name. The break in
    // that name is expected as a backslash and an "n", which keeps the message on one line.
    EXPECT_TRUE(added.contains("300001 default connector catalog entries not offered; first: its package name is "
                               "not a plain package name: vd-forged\\n2024-01-01 [E] FORGED"))
        << added.left(2000).toStdString();
    const QStringList lines = added.split('\n');
    for (const QString& line : lines) EXPECT_FALSE(line.startsWith("2024-01-01 [E] FORGED"));
    // The entry has no frames: the line before its message is no "#<n>" frame line.
    for (int i = 1; i < lines.size(); ++i)
        if (lines[i].contains("catalog entries not offered")) {
            // The search for the message starts at the second line, so there is a line before it
            // to look at. That line is where the last frame would stand if a stack trace had been
            // written with the entry.
            EXPECT_FALSE(QRegularExpression("^#\\d").match(lines[i - 1]).hasMatch()) << lines[i - 1].toStdString();
        }
}

// A catalogue of 20,000 entries opens with a bounded number of cards while the UI keeps
// its timers running; the search finds an entry from the end of the list.
TEST_F(PackagesTabTest, AHugeCatalogueShowsABoundedListWithASearch) {
    Json packages = Json::array();
    for (int i = 0; i < 20000; ++i)
        packages.push_back({{"package_name", "vd-package-" + std::to_string(i)},
                            {"display_name", "Package " + std::to_string(i)},
                            {"description", std::string(120, 'd')}});
    serveCatalogue("/default_connectors.json", packages);
    // Started before the tab is opened, so that the timer exists while the catalogue is loaded and
    // its cards are built.
    Ticks ticks;
    auto* tab = openWithSuggestions(PackageKind::connector);
    ASSERT_NE(tab, nullptr);
    EXPECT_LE(static_cast<std::size_t>(tab->availableCards().size()), PackagesTab::kMaxShownAvailable);
    EXPECT_TRUE(tab->searchField()->isVisible());
    auto* more = tab->findChild<QLabel*>("availableMore");
    ASSERT_NE(more, nullptr);
    EXPECT_EQ(more->text(), "Showing 50 of 20000 packages; search to find the others.");
    // Taken after the cards have appeared. One more tick shows that the event loop still runs its
    // timers with the long catalogue in place.
    const int before = ticks.count;
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticks.count > before; }, 30000));

    tab->searchField()->setFocus();
    // The full text matches one entry: the numbers end at 19999, so no longer number contains it.
    // One key earlier, "package-1999" still matches eleven, namely 1999 and 19990 to 19999, so a
    // single card means that the whole text was searched for.
    QTest::keyClicks(tab->searchField(), "package-19999");
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab->availableCards().size() == 1; }, 30000));
    EXPECT_EQ(tab->availableCards().front()->package().packageName(), "vd-package-19999");
    auto* note = tab->findChild<QLabel*>("availableMore");
    // Once every match is shown there is nothing left to point to, and the note may either be gone
    // or just hidden.
    EXPECT_TRUE(note == nullptr || note->isHidden());
}

// A catalogue of 300,000 entries: the available ones are found and searched off the UI
// thread, which looks at none of them; what shows is bounded and follows the typed search.
TEST_F(PackagesTabTest, AThreeHundredThousandEntryCatalogueIsSearchedOffTheUiThread) {
    Json packages = Json::array();
    for (int i = 0; i < 300000; ++i)
        packages.push_back({{"package_name", "vd-package-" + std::to_string(i)},
                            {"display_name", "Package " + std::to_string(i)},
                            {"description", "reads format " + std::to_string(i)}});
    serveCatalogue("/default_connectors.json", packages);
    // A running total as well, here of the entries looked at when finding and searching the
    // available ones; the difference is taken after the search.
    const CatalogueEntriesChecked before = availableEntriesLookedAt();
    auto* tab = openWithSuggestions(PackageKind::connector);
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->availableCards().size(), qsizetype(PackagesTab::kMaxShownAvailable));
    // The state holds all the available packages while the tab makes cards for the first 50. The
    // bound is on the widgets, not on what can be searched.
    EXPECT_EQ(tab->state().availablePackages().size(), 300000u);
    EXPECT_EQ(tab->findChild<QLabel*>("availableMore")->text(),
              "Showing 50 of 300000 packages; search to find the others.");
    ASSERT_TRUE(tab->searchField()->isVisible());
    tab->searchField()->setFocus();
    QTest::keyClicks(tab->searchField(), "package-299999");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // One copy of the list serves both conditions. The name is compared too, so a single
            // card left from some other state of the list does not end the wait.
            const auto cards = tab->availableCards();
            return cards.size() == 1 && cards.front()->package().packageName() == "vd-package-299999";
        },
        60000));
    const CatalogueEntriesChecked after = availableEntriesLookedAt();
    EXPECT_EQ(after.onMainThread - before.onMainThread, 0);
    // Once to find the available entries, once for the first list, then once for the search
    // the typing ended with (earlier keys may have been looked for too).
    EXPECT_GE(after.elsewhere - before.elsewhere, 3 * 300000);
}

// A refusal of 10,000 characters stays in its bounded box: Install and Cancel remain on a
// 1600 x 1000 screen, in both tabs' copies.
TEST_F(PackagesTabTest, AHugeRefusalKeepsTheDialogsButtonsOnScreen) {
    // Sets the room the dialog has, which the height check further down uses as its limit.
    window()->resize(1600, 1000);
    for (auto kind : {PackageKind::converter, PackageKind::connector}) {
        SCOPED_TRACE(kindWord(kind).toStdString());
        auto* tab = open(kind);
        click(tab->installButton());
        chooseFromMenu(tab->installMenu(), "pypi");
        auto* dialog = waitForDialog<PackageFormDialog>("packageFormDialog");
        ASSERT_NE(dialog, nullptr);
        QString refusal;
        // Numbered words separated by blanks give the text places to wrap, so it grows in height.
        // The loop stops at the first word that brings it to 10,000 characters or more.
        for (int i = 0; refusal.size() < 10000; ++i) refusal += QStringLiteral("refused%1 ").arg(i);
        const std::string path = kind == PackageKind::connector ? "/api/v1/sync/connectors/install/pypi"
                                                                : "/api/v1/sync/converters/install/pypi";
        // Applies once, to the install address of the kind under test, so nothing is left over for
        // the other kind's turn.
        agent().addFault({{"method", "POST"}, {"path", path}, {"action", "status"}, {"status", 400},
                          {"body", {{"detail", refusal.toStdString()}}}, {"times", 1}});
        QTest::keyClicks(dialog->valueField(), "vd-any");
        click(dialog->primaryButton());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->bannerText().isEmpty(); }, 30000));
        QApplication::processEvents();
        EXPECT_LE(dialog->height(), 1000);
        for (QPushButton* button : {dialog->primaryButton(), dialog->cancelButton()}) {
            // The button may sit inside nested widgets, so its corner is mapped to the dialog's
            // coordinates before asking whether the whole button lies within the dialog.
            const QRect inDialog(button->mapTo(dialog, QPoint(0, 0)), button->size());
            EXPECT_TRUE(dialog->rect().contains(inDialog)) << button->text().toStdString();
            EXPECT_TRUE(button->isVisible());
        }
        auto* box = dialog->findChild<ErrorBox*>();
        ASSERT_NE(box, nullptr);
        // A bounded height alone could also mean that text was cut off. The visible scroll bar on
        // the next line shows that the rest can still be reached.
        EXPECT_LE(box->view()->height(), ErrorBox::kMaxHeight);
        EXPECT_TRUE(box->view()->verticalScrollBar()->isVisible());
        // Closing the banner gives the room back.
        const int withBanner = dialog->height();
        click(box->closeButton());
        QApplication::processEvents();
        EXPECT_LT(dialog->height(), withBanner);
        QPointer<PackageFormDialog> closing(dialog);
        click(dialog->cancelButton());
        // The typed name is asked about before it goes.
        auto* question = waitForDialog("confirmationDialog");
        ASSERT_NE(question, nullptr);
        click(question->findChild<QPushButton*>("confirm"));
        // Closing may hide the dialog first and destroy it later, so either state ends the wait.
        ASSERT_TRUE(QTest::qWaitFor([&] { return closing.isNull() || !closing->isVisible(); }, 30000));
        // The tab is hidden, not deleted, before the next kind's tab is opened in the same window.
        tab->hide();
    }
}
}  // namespace
}  // namespace vardelo::sync_settings

namespace vardelo::sync_settings {
namespace {

// Counts requests as the agent received them, so an install that it holds and has not answered yet
// is included.
int installRequests() {
    int n = 0;
    for (const auto& r : testing::AgentsFixture::agent().requests())
        if (r.method == "POST" && r.path == "/api/v1/sync/connectors/install/pypi") ++n;
    return n;
}

// An install the agent holds: the dialog closed with Escape, the tab made again (the settings
// reopened), the same package asked for from the dialog once more: the agent gets one install,
// and the card shows it running, with no Install, until the answer comes.
TEST_F(PackagesTabTest, OneInstallOfAPackageAtATimeAcrossDialogsAndReopenings) {
    serveCatalogue("/default_connectors.json", Json::array({{{"package_name", "vd-lab-db"}}}));
    // Without "times" the hold covers every install request until the faults are cleared, so a
    // second one would be held too and would show up in the count.
    agent().addFault({{"method", "POST"}, {"path", "/api/v1/sync/connectors/install/pypi"}, {"action", "hold"},
                      {"seconds", 60}});
    QPointer<PackagesTab> tab = open(PackageKind::connector);
    click(tab->installButton());
    chooseFromMenu(tab->installMenu(), "pypi");
    QPointer<PackageFormDialog> dialog = waitForDialog<PackageFormDialog>("packageFormDialog");
    ASSERT_FALSE(dialog.isNull());
    QTest::keyClicks(dialog->valueField(), "vd-lab-db");
    click(dialog->primaryButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return installRequests() == 1; }, 30000));
    EXPECT_TRUE(dialog->isBusy());
    // Escape closes the dialog while its install is running, and no question about the typed name
    // has to be answered first. The request goes on without the dialog.
    QTest::keyClick(dialog, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.isNull() || !dialog->isVisible(); }, 30000));

    // The card of the settings as they were: the install shows as running there too.
    ASSERT_NE(card(tab, "vd-lab-db"), nullptr);
    // Destroys the tab with its cards, so whatever knows about the running install has to live
    // outside it. The tab opened next starts from nothing and must still show the package as busy.
    delete tab.data();
    tab = open(PackageKind::connector);
    AvailablePackageCard* running = card(tab, "vd-lab-db");
    ASSERT_NE(running, nullptr);
    EXPECT_TRUE(running->isBusy());
    EXPECT_EQ(running->actionButton()->text(), "Installing...");
    EXPECT_FALSE(running->actionButton()->isEnabled());

    // The same package from the dialog again: it waits for the running one.
    click(tab->installButton());
    chooseFromMenu(tab->installMenu(), "pypi");
    QPointer<PackageFormDialog> again = waitForDialog<PackageFormDialog>("packageFormDialog");
    ASSERT_FALSE(again.isNull());
    QTest::keyClicks(again->valueField(), "vd-lab-db");
    click(again->primaryButton());
    // Busy here means waiting for the install that is already running. The count at the end shows
    // that this dialog sent no request of its own.
    EXPECT_TRUE(again->isBusy());

    agent().clearFaults();
    ASSERT_TRUE(QTest::qWaitFor([&] { return again.isNull(); }, 30000));
    ASSERT_TRUE(snackShows("Connector installed successfully", ui::SnackTone::success));
    // Two outcomes are right: the card is gone because the package is now installed, or it is
    // there and idle.
    ASSERT_TRUE(QTest::qWaitFor([&] { auto* c = card(tab, "vd-lab-db"); return !c || !c->isBusy(); }, 30000));
    // Both waits ended with the one answer: a second install would have been logged first.
    EXPECT_EQ(installRequests(), 1);
}

}  // namespace
}  // namespace vardelo::sync_settings

namespace vardelo::sync_settings {
namespace {

// Megabyte texts of an installed package keep its card within the tab: the version chip and
// the names are bounded, the "more" button stays in sight, the names take a few lines.
TEST_F(PackagesTabTest, MegabyteTextsKeepTheInstalledCardWithinTheTab) {
    // 1,048,576 characters without a blank, so there is no word boundary to wrap at; a label that
    // follows its text's width would push the card far beyond the tab.
    const std::string mega(1 << 20, 'v');
    struct Case {
        const char* label;
        // The key of the record whose value is replaced in this round.
        const char* field;
    };
    for (const Case& c : {Case{"a megabyte version", "package_version"}, Case{"a megabyte package name", "package_name"},
                          Case{"a megabyte connector name", "connector_name"}}) {
        SCOPED_TRACE(c.label);
        // Built anew in each round, so one field is huge at a time and a failure points to that
        // field.
        Json record = {{"identifier", "folder"}, {"connector_name", "Folder"}, {"sync_module_name", "vd_folder.sync"},
                       {"sync_module_class", "FolderSync"}, {"config_module_name", "vd_folder.config"},
                       {"config_module_class", "FolderConfig"}, {"package_name", "vd-folder-connector"},
                       {"package_path", nullptr}, {"package_version", "1.2.0"}};
        record[c.field] = mega;
        agent().seed({{"connectors", Json::array({record})}});
        QPointer<PackagesTab> tab = open(PackageKind::connector);
        ASSERT_EQ(tab->installedCards().size(), 1);
        InstalledPackageCard* card = tab->installedCards().front();
        // The geometry below means something once the card is visible and has been given a width.
        ASSERT_TRUE(QTest::qWaitFor([&] { return card->isVisible() && card->width() > 0; }, 10000));
        QToolButton* more = card->moreButton();
        // The button's rectangle in the card's coordinates, so that contains() tells whether all
        // of it is in sight and not just its left edge.
        const QRect moreInCard(more->mapTo(card, QPoint(0, 0)), more->size());
        EXPECT_LE(card->width(), tab->width());
        EXPECT_TRUE(card->rect().contains(moreInCard)) << card->width() << " " << moreInCard.right();
        // The preferred width is checked besides the real one, because a card squeezed into place
        // could still ask its layout for more.
        EXPECT_LE(card->sizeHint().width(), tab->width());
        // The tab is 700 pixels high, so a card below 600 also shows that the long text was not
        // wrapped into line after line.
        EXPECT_LT(card->height(), 600);
        // Removes this round's tab before the next record is seeded, so each round measures a tab
        // that was built from its own record.
        delete tab.data();
    }
}

}  // namespace
}  // namespace vardelo::sync_settings
