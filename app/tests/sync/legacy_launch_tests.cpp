// The launcher of the older Python sync tool with a small shell script as its asset, its
// dialog, and the menu value that opens it without being listed.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "screens/home/title_bar.h"
#include "widgets/titled_dialog.h"
#include "screens/sync_agent_dialog/legacy_launcher.h"
#include "screens/sync_agent_dialog/sync_agent_dialog.h"
#include "startup/session_wiring.h"
#include "test_support.h"
#include "test_program.h"

namespace vardelo {
namespace {

// Prints its argument count and each argument in brackets, and one line on standard error.
const QByteArray kScript =
    "#!/bin/sh\n"
    "printf 'argc=%s' \"$#\"\n"
    "for a in \"$@\"; do printf ' [%s]' \"$a\"; done\n"
    "echo oops >&2\n";

// What the launcher's two callbacks received. It is held by shared pointer, so the test can still
// read it after the launcher has been moved into a dialog.
struct Recorded {
    QStringList console;
    QStringList assetsAsked;
};

// Builds a launcher whose asset loader and console are the test's own. Passing std::nullopt as the
// script plays a missing asset. Both callbacks capture by value, so they stay valid once this
// function has returned.
LegacyLauncher launcherWith(std::shared_ptr<Recorded> rec, std::optional<QByteArray> script = kScript) {
    return LegacyLauncher(
        [rec, script](const QString& name) {
            rec->assetsAsked << name;
            return script;
        },
        [rec](const QString& line) { rec->console << line; });
}

class LegacyLaunch : public ::testing::Test {
protected:
    void SetUp() override { testing::ensureApp(); }
};

// The script reports how many arguments it got, so "argc=1" shows the name arrived whole. The
// status holds standard output followed by the "oops" line from standard error.
TEST_F(LegacyLaunch, ScriptGetsExactlyTheOneArgumentWithoutAShell) {
    auto rec = std::make_shared<Recorded>();
    const auto launcher = launcherWith(rec);
    const QString status = launcher.launch(QStringLiteral("my-env_3.11")).get(10000);
    EXPECT_EQ(status, "Launch command executed. \nThe python sync GUI will pop up in a moment. \nargc=1 [my-env_3.11]\n"
                      "oops\n");
    EXPECT_EQ(rec->assetsAsked, QStringList{"assets/scripts/launch_sync.bat"});
    // This one asserts, because the next check indexes the first entry.
    ASSERT_EQ(rec->console.size(), 1);
    // The script's output is one console line of ours: its breaks written as "\n".
    EXPECT_EQ(rec->console[0], "Exit code: 0\\nargc=1 [my-env_3.11]\\noops\\n");
    EXPECT_TRUE(launcher.lastScriptPath().endsWith("/launch_sync.bat"));

    // The empty name is one empty argument.
    EXPECT_TRUE(launcher.launch(QString()).get(10000).contains("argc=1 []"));
}

TEST_F(LegacyLaunch, ScriptLivesInAPrivateFolderOfItsOwnWhileItRuns) {
    auto rec = std::make_shared<Recorded>();
    // The probe prints the octal mode of the folder holding the script and then that of the script
    // itself. 700 means that only the owner may read, write or enter.
    const QByteArray probe = "#!/bin/sh\nstat -c '%a' \"$(dirname \"$0\")\"\nstat -c '%a' \"$0\"\n";
    const auto launcher = launcherWith(rec, probe);
    const QString first = launcher.launch(QStringLiteral("base")).get(10000);
    // The leading line break ties the first 700 to the start of a line, directly after the
    // introductory text of the status.
    EXPECT_TRUE(first.contains("\n700\n700\n")) << first.toStdString();
    const QString firstPath = launcher.lastScriptPath();
    launcher.launch(QStringLiteral("base")).get(10000);
    EXPECT_NE(launcher.lastScriptPath(), firstPath);
    // By the end of the second launch the first script is gone, so neither its path nor its file
    // is reused.
    EXPECT_FALSE(QFileInfo::exists(firstPath));
}

TEST_F(LegacyLaunch, RefusedNamesAndAMissingAssetEndInErrorWithoutRunning) {
    auto rec = std::make_shared<Recorded>();
    const auto launcher = launcherWith(rec);
    // Each name holds a space, a quote or a character with a meaning to a shell or a batch file.
    for (const char* name : {"base & calc", "a;b", "$(x)", "a b", "\"q\"", "a|b", "%PATH%"}) {
        const QString status = launcher.launch(QString::fromUtf8(name)).get(5000);
        EXPECT_TRUE(status.startsWith("Error: ")) << name;
    }
    // Refusal comes before the loader is called: the asset was not even asked for, and nothing
    // reached the console.
    EXPECT_TRUE(rec->assetsAsked.isEmpty());
    EXPECT_TRUE(rec->console.isEmpty());

    // This launcher shares the same record, and its loader does note the request, so it runs only
    // after the checks for an empty record.
    const auto missing = launcherWith(rec, std::nullopt);
    EXPECT_EQ(missing.launch(QStringLiteral("base")).get(5000),
              "Error: Asset not found: assets/scripts/launch_sync.bat");
    // The application does not carry the asset.
    EXPECT_TRUE(LegacyLauncher().launch(QStringLiteral("base")).get(5000).startsWith("Error: "));
}

TEST_F(LegacyLaunch, DialogLaunchesWithTheTypedNameAndShowsTheStatus) {
    QWidget window;
    window.resize(900, 700);
    window.show();
    auto rec = std::make_shared<Recorded>();
    // The QPointer turns null when the dialog is deleted, which the last wait of this test relies
    // on.
    QPointer<TitledDialog> dialog = showSyncDialog(&window, launcherWith(rec));
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->title(), "Python sync agent");
    auto* page = dialog->findChild<SyncAgentPage*>();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->environmentField()->text(), "base");
    EXPECT_EQ(page->environmentField()->placeholderText(), "Enter the name of the Python environment");
    // The field starts with "base"; selecting it makes the typed name replace that text instead of
    // being added to it.
    page->environmentField()->selectAll();
    QTest::keyClicks(page->environmentField(), "lab-env");
    QTest::mouseClick(page->launchButton(), Qt::LeftButton);
    // The click only starts the launch. The label holds the script's output once the page has
    // stopped launching, so it is read after this wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->isLaunching(); }, 10000));
    EXPECT_TRUE(page->statusLabel()->text().contains("argc=1 [lab-env]"));
    // Plain text keeps anything in the script's output that looks like markup from being rendered.
    EXPECT_EQ(page->statusLabel()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(page->launchButton()->isEnabled());
    QTest::mouseClick(dialog->action("Close"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }, 30000));
}

TEST_F(LegacyLaunch, SeventhMenuValueOpensTheDialogAndIsNeverListed) {
    // Both values of the flag are tried, because the list of entries is built from it.
    for (bool token : {false, true})
        for (const auto& entry : moreMenuEntries(token)) EXPECT_NE(entry.value, MenuItems::syncAgent);
    QWidget host;
    host.resize(800, 600);
    host.show();
    // No menu entry leads here, so the action is run directly by its value.
    runMenuAction(MenuItems::syncAgent, &host, testProgram().services());
    TitledDialog* opened = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The dialog is looked up again on each poll, since it may not exist at first. The
            // variable is captured by reference and is therefore set for the checks after the
            // wait.
            opened = host.findChild<TitledDialog*>("pythonSyncDialog");
            return opened && opened->isVisible();
        },
        30000));
    EXPECT_EQ(opened->title(), "Python sync agent");
    opened->reject();
}

}  // namespace
}  // namespace vardelo
