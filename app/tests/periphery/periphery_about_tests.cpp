// The about dialog, the licence dialog and the dialog of all licences, and their entries in
// the title bar's "More" menu, offscreen.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QListView>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "session/session_settings.h"
#include "licences/licence_registry.h"
#include "screens/home/title_bar.h"
#include "screens/periphery/about_dialog.h"
#include "widgets/titled_dialog.h"
#include "screens/periphery/licence_dialog.h"
#include "screens/periphery/licence_page.h"
#include "screens/periphery/updates_dialog.h"
#include "settings/settings_manager.h"
#include "startup/session_wiring.h"
#include "test_support.h"
#include "ui_common/url_launcher.h"
#include "settings/version.h"
#include "test_program.h"
#include "startup/shell_objects.h"

namespace vardelo {
namespace {

using testing::appLogText;

// Opens the about dialog, the licence dialog and the list of all licences without a visible screen
// and reads their texts through the object names of their widgets. The dialogs draw on state
// shared by the whole process: the settings, the hosts, the licence registry and the link
// launcher. The fixture therefore sets these up before each test and puts them back afterwards.
// Licence text and version data load while the event loop runs, so the tests wait for a phase
// before they read the content. A label that is not found yields a marker text with its name,
// which makes a comparison fail readably.
QString labelText(const QWidget* root, const char* name) {
    auto* label = root->findChild<QLabel*>(QLatin1String(name));
    return label ? label->text() : QStringLiteral("<no label %1>").arg(QLatin1String(name));
}

// A dialog with a parent is still a window of its own in Qt, so stacked dialogs turn up here too.
// Hidden ones are skipped because a closed dialog may exist a little longer until it is deleted.
QList<TitledDialog*> openDialogs() {
    QList<TitledDialog*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<TitledDialog*>(w); d && d->isVisible()) out << d;
    return out;
}

// A ceiling that only ends a hung test.
bool waitForIt(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 30000); }

class AboutDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        testing::ensureApp();
        SettingsManager::resetForTesting();
        ui::setUrlLauncherBackend(&launcher_);
        // The registry belongs to the test program and outlives a test. Without clearing it first,
        // entries would pile up and the expected positions and counts would shift.
        testProgram().services().licences.clear();
        registerNativeLibraryLicenses(testProgram().services().licences);
    }
    void TearDown() override {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QDialog*>(w)) delete w;
        // The launcher is a member of the fixture, so the global pointer to it must be dropped
        // before the fixture is destroyed.
        ui::setUrlLauncherBackend(nullptr);
        SessionSettings::setReleaseNotesHost(QString());
        SessionSettings::setServerListHost(QString());
        testProgram().services().licences.clear();
        SettingsManager::resetForTesting();
    }
    ui::RecordingUrlLauncher launcher_;
};

// The settings have just been reset and not initialised, so no server name is known and the
// version reads "unknown". The dialog must still open and show both as text.
TEST_F(AboutDialogs, TextsWithoutChosenServer) {
    TitledDialog* dialog = showAboutDialog(nullptr, testProgram().services().licences);
    EXPECT_EQ(dialog->title(), "About your vardelo");
    EXPECT_EQ(labelText(dialog, "aboutServer"), "You are currently connected to server: null.");
    EXPECT_EQ(labelText(dialog, "aboutVersion"),
              "The current version of vardelo is:         \t\t\t\tunknown .");
    EXPECT_TRUE(dialog->findChild<QLabel*>("aboutServer")->textInteractionFlags() & Qt::TextSelectableByMouse);
    // Plain text keeps a server name with markup characters from being rendered as formatting.
    EXPECT_EQ(dialog->findChild<QLabel*>("aboutServer")->textFormat(), Qt::PlainText);
    EXPECT_NE(dialog->action("Close"), nullptr);
    EXPECT_NE(dialog->action("Show License"), nullptr);
    EXPECT_EQ(dialog->findChild<QWidget*>("aboutBody")->maximumWidth(), 600);
}

TEST_F(AboutDialogs, TextsWithChosenServerAndReleaseNotes) {
    // Initialising the settings is what makes a real version available; the next test step fails
    // if it still reads "unknown".
    SettingsManager::init();
    SettingsManager::setServerName("Tessmoor");
    SessionSettings::setReleaseNotesHost("https://docs.example.invalid/");
    TitledDialog* dialog = showAboutDialog(nullptr, testProgram().services().licences);
    EXPECT_EQ(labelText(dialog, "aboutServer"), "You are currently connected to server: Tessmoor.");
    EXPECT_NE(vardeloVersion(), "unknown");
    EXPECT_EQ(labelText(dialog, "aboutVersion"),
              "The current version of vardelo is:" + QString(9, ' ') + QString(4, '\t') + vardeloVersion() + " .");
    auto* releases = dialog->findChild<QPushButton*>("aboutReleases");
    ASSERT_NE(releases, nullptr);
    EXPECT_EQ(releases->text(), "View all vardelo Releases");
    releases->click();
    // The launcher only records, so the click opens no browser. The address is the host set above,
    // with its closing slash, followed by the page's file name.
    ASSERT_EQ(launcher_.opened.size(), 1u);
    EXPECT_EQ(launcher_.opened[0], QUrl("https://docs.example.invalid/vardelo_releases.html"));
}

TEST_F(AboutDialogs, DialogsStackAndEachCloseClosesOnlyItsOwn) {
    TitledDialog* about = showAboutDialog(nullptr, testProgram().services().licences);
    about->action("Show License")->click();
    ASSERT_EQ(openDialogs().size(), 2);
    // The licence dialog is found as a child of the about dialog. This parentage keeps it above
    // its opener, and it also means that deleting the outer dialog would take the inner one with
    // it.
    auto* licence = about->findChild<TitledDialog*>("licenseDialog");
    ASSERT_NE(licence, nullptr) << "the licence dialog stacks above the about dialog";
    EXPECT_EQ(licence->title(), "vardelo license");
    auto* content = licence->findChild<LicenseContent*>();
    ASSERT_NE(content, nullptr);
    // No event has been processed since the click, so the text cannot have arrived yet and the
    // first phase is still visible.
    EXPECT_EQ(content->phase(), LicenseContent::Phase::loading);
    ASSERT_TRUE(waitForIt([&] { return content->phase() == LicenseContent::Phase::loaded; }));
    EXPECT_TRUE(content->text().contains("All rights reserved."));
    EXPECT_EQ(labelText(licence, "licenseText"), content->text());
    EXPECT_NE(licence->action("Close"), nullptr);

    licence->action("Show all licenses of used packages")->click();
    auto* all = licence->findChild<TitledDialog*>("allLicensesDialog");
    ASSERT_NE(all, nullptr) << "the dialog of all licences stacks above the licence dialog";
    EXPECT_EQ(all->title(), "vardelo license");
    EXPECT_EQ(openDialogs().size(), 3);

    // Closing also deletes a dialog, but only once the event loop runs. The guarded pointers turn
    // null at that moment, so the test can wait for it without touching a dead object. The dialogs
    // are closed from the innermost outwards.
    QPointer<TitledDialog> allGuard(all), licenceGuard(licence), aboutGuard(about);
    all->action("Close")->click();
    ASSERT_TRUE(waitForIt([&] { return allGuard.isNull(); }));
    EXPECT_TRUE(licence->isVisible());
    EXPECT_TRUE(about->isVisible());
    licence->action("Close")->click();
    ASSERT_TRUE(waitForIt([&] { return licenceGuard.isNull(); }));
    EXPECT_TRUE(about->isVisible());
    about->action("Close")->click();
    ASSERT_TRUE(waitForIt([&] { return aboutGuard.isNull(); }));
    EXPECT_TRUE(openDialogs().isEmpty());
}

TEST_F(AboutDialogs, LicenceThatCannotBeReadIsLogged) {
    // The log is shared by the whole process. Remembering its length limits the check to what this
    // test adds.
    const qsizetype before = appLogText().size();
    LicenseContent content([]() -> QString { throw std::runtime_error("the asset \"LICENSE\" cannot be read"); });
    ASSERT_TRUE(waitForIt([&] { return content.phase() == LicenseContent::Phase::failed; }));
    // The user gets a general sentence, while the actual reason goes to the log alone.
    EXPECT_EQ(labelText(&content, "licenseFailure"), "Sorry, something went wrong.");
    EXPECT_TRUE(appLogText().mid(before).contains("the asset \"LICENSE\" cannot be read"));
    // The shipped asset itself.
    EXPECT_TRUE(readLicenceAsset().contains("Copyright (c) 2026 Halvane."));
}

TEST_F(AboutDialogs, AllLicencesPageListsTheRegistry) {
    TitledDialog* dialog = showAllLicenseDialog(nullptr, testProgram().services().licences);
    auto* page = dialog->findChild<LicencePage*>();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->size(), QSize(800, 800));
    EXPECT_EQ(page->header()->text(), "License\n" + vardeloVersion() + "\n" + kMakerLegalNotice);
    auto* icon = page->findChild<QLabel*>("licencePageIcon");
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->pixmap().size(), QSize(18, 18));
    const QStringList packages = page->model()->packages();
    ASSERT_GE(packages.size(), 4);
    EXPECT_EQ(packages.mid(0, 4), QStringList({"PocketFFT", "xtl", "xtensor", "HDF5"}));
    // The four native libraries come first in the order they were registered. The rest matches the
    // number of toolkit entries only while each of those brings exactly one package of its own; an
    // entry that names two new packages, or repeats one, would break this count.
    EXPECT_EQ(packages.size() - 4, static_cast<qsizetype>(toolkitLicenceEntries().size()));
    // The libraries and fonts the program runs on, from the system's copyright files.
    for (const char* name : {"Qt", "Qt WebEngine", "libzip", "nlohmann JSON", "OpenSSL", "SQLite", "Material Icons",
                             "Material Design Icons", "Material Symbols"})
        EXPECT_TRUE(packages.contains(QLatin1String(name))) << name;
    // Rows count from 0, so this selects xtl, and the text pane must then show that package's
    // licence.
    page->select(1);
    EXPECT_TRUE(page->textView()->toPlainText().contains("Johan Mabille"));
}

TEST_F(AboutDialogs, FailingRegistrySourceShowsTheFailure) {
    LicenceRegistry registry;
    // Adding the source does not run it. The exception appears when the page collects the entries,
    // and the page must catch it and show an empty list with the failure text.
    registry.addSource([]() -> std::vector<LicenceEntry> { throw std::runtime_error("missing licence asset x"); });
    const qsizetype before = appLogText().size();
    LicencePage page(LicencePageInfo{"License", "1.0.0", ":/assets/fenlow.png", kMakerLegalNotice}, registry);
    EXPECT_EQ(page.model()->rowCount(), 0);
    EXPECT_EQ(page.textView()->toPlainText(), "Sorry, something went wrong.");
    EXPECT_TRUE(appLogText().mid(before).contains("missing licence asset x"));
}

TEST(LicencePackages, GroupsTextsByPackageInFirstOrder) {
    LicencePackagesModel model;
    // Each entry holds package names and one text. The second entry belongs to both packages, so
    // "AB" appears under each. Package b comes first because it was seen first; the names are not
    // sorted.
    model.setEntries({{{"b"}, "B1"}, {{"a", "b"}, "AB"}, {{"a"}, "A2"}});
    EXPECT_EQ(model.packages(), QStringList({"b", "a"}));
    EXPECT_EQ(model.texts(0), QStringList({"B1", "AB"}));
    EXPECT_EQ(model.texts(1), QStringList({"AB", "A2"}));
    EXPECT_EQ(model.data(model.index(0)).toString(), "b\n2 licenses");
    // Setting entries again replaces the former ones, so the row that was b is now c, and a single
    // text takes the singular form.
    model.setEntries({{{"c"}, "C"}});
    EXPECT_EQ(model.data(model.index(0)).toString(), "c\n1 license");
    EXPECT_TRUE(model.texts(5).isEmpty());
}

TEST_F(AboutDialogs, MoreMenuOpensAboutAndUpdates) {
    // A loopback port where no answer is expected lets the updates dialog fail without leaving the
    // machine.
    SessionSettings::setServerListHost("http://127.0.0.1:9");
    QWidget host;
    host.show();
    runMenuAction(MenuItems::about, &host, testProgram().services());
    runMenuAction(MenuItems::updates, &host, testProgram().services());
    QStringList names;
    for (TitledDialog* d : openDialogs()) names << d->objectName();
    // Qt promises no order for its top-level windows, so the names are sorted before they are
    // compared.
    names.sort();
    EXPECT_EQ(names, QStringList({"aboutDialog", "updatesDialog"}));
    // The host owns both dialogs and deletes them when it leaves scope, before the fixture's
    // clean-up runs.
    for (TitledDialog* d : openDialogs()) EXPECT_EQ(d->parentWidget(), &host);
    auto* updates = host.findChild<UpdatesContent*>();
    ASSERT_NE(updates, nullptr);
    ASSERT_TRUE(waitForIt([&] { return updates->phase() == UpdatesContent::Phase::failed; }));
}

}  // namespace
}  // namespace vardelo
