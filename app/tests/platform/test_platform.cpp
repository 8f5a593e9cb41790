/*
 * Tests the program's links to the desktop and its on-disk stores: the URL scheme entry, handing a
 * link from a second start to the running one, the frameless window, private folders, plot state
 * storage and bundled licence texts. In the tests that hand something over, the second start runs
 * on its own thread, because it blocks until it has an answer while the listener lives on the main
 * thread. The main thread meanwhile keeps handling events through qWaitFor, and joins the thread
 * before checking results.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <filesystem>
#include <thread>

#include "licences/licence_registry.h"
#include <QToolButton>
#include <QWidget>

#include "platform/link_delivery.h"
#include "platform/platform_paths.h"
#include "platform/url_scheme.h"
#include "platform/window_service.h"
#include "netcdf4_agent/store/plot_state_storage.h"
#include "utils/plot_state_store.h"
#include "test_support.h"

using namespace vardelo;
using namespace vardelo::platform;
using vardelo::testing::readFile;

TEST(UrlScheme, DesktopEntryQuotesTheExecutable) {
    const QString text = desktopEntryText(R"(/opt/my apps/va"r$de%lo\bin)");
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\n"));
    // Two layers of escaping add up here. Quoting puts a backslash before the quote, the dollar
    // sign and the backslash, and the entry's string rules then double every backslash: a quote
    // ends up behind two backslashes, and one backslash becomes four. A percent sign is doubled,
    // so that the final %u stays the only field code.
    EXPECT_TRUE(text.contains(R"(Exec="/opt/my apps/va\\"r\\$de%%lo\\\\bin" %u)" "\n"));
    EXPECT_TRUE(text.contains("MimeType=x-scheme-handler/vardelo;\n"));
    EXPECT_TRUE(text.contains("Type=Application\n"));
}

TEST(UrlScheme, RegistrationWritesAndRewritesTheEntry) {
    QTemporaryDir tmp;
    const QString dir = tmp.path() + "/share/applications";
    // The folder does not exist yet, so registering has to create it along with its parent.
    const QString path = registerLinksProtocol("/usr/bin/vardelo", dir);
    EXPECT_EQ(path, dir + "/vardelo-url-handler.desktop");
    EXPECT_EQ(readFile(path), desktopEntryText("/usr/bin/vardelo"));
    // Registering again with another executable must replace the entry. Comparing the whole file
    // shows that nothing of the first one is left behind.
    registerLinksProtocol("/opt/vardelo", dir);
    EXPECT_EQ(readFile(path), desktopEntryText("/opt/vardelo"));
}

TEST(UrlScheme, AFileInTheWayFails) {
    QTemporaryDir tmp;
    QFile blocker(tmp.path() + "/applications");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_ANY_THROW(registerLinksProtocol("/usr/bin/vardelo", tmp.path() + "/applications"));
}

TEST(LinkDelivery, OnlyLinksOfTheOwnSchemeAreAccepted) {
    // The scheme matches in either case. The last link has the right scheme but is 5010 characters
    // long, so it is refused for its length alone.
    const std::vector<std::pair<QString, bool>> cases = {
        {"vardelo://host/dataset/0f8fad5b-d9cb-469f-a165-70867728950e", true},
        {"VARDELO://host/dataset/x", true},
        {"https://example.invalid/dataset/x", false},
        {"/tmp/file", false},
        {"", false},
        {"vardelo://" + QString(5000, 'a'), false},
    };
    for (const auto& [link, ok] : cases) EXPECT_EQ(LinkService::isAcceptedLink(link), ok) << link.left(40).toStdString();
    EXPECT_EQ(LinkService::linkFromArguments({"vardelo", "--x", "vardelo://h/dataset/1"}),
              "vardelo://h/dataset/1");
    // The first argument is the program's own name, so a link in that place is not picked up.
    EXPECT_EQ(LinkService::linkFromArguments({"vardelo://h/dataset/1"}), std::nullopt);
    EXPECT_NE(LinkService::serverNameFor("/a"), LinkService::serverNameFor("/b"));
}

TEST(LinkDelivery, ASecondStartHandsItsLinkToTheRunningProgram) {
    vardelo::testing::ensureApp();
    const QString name = LinkService::serverNameFor(vardelo::testing::testRoot() + "/links");
    LinkService running;
    ASSERT_TRUE(running.listen(name));
    QSignalSpy spy(&running, &LinkService::linkReceived);

    LinkService second;
    EXPECT_FALSE(second.listen(name));  // the name is taken while the first one runs

    // The value -1 means no answer yet; the sender's result turns it into 0 or 1. The rejected
    // link is sent last, so waiting for its answer covers both calls.
    std::atomic<int> accepted{-1}, rejected{-1};
    std::thread sender([&] {
        accepted = LinkService::sendToRunningInstance(name, "vardelo://h/dataset/abc", 3000);
        rejected = LinkService::sendToRunningInstance(name, "file:///etc/passwd", 3000);
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return rejected != -1; }, 30000));
    sender.join();
    EXPECT_EQ(accepted, 1);
    EXPECT_EQ(rejected, 0);
    // Exactly one signal: the refused link must not reach the receiver in any form.
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toString(), "vardelo://h/dataset/abc");
}

// A second start on the same profile, with a link or without: the running program takes
// what it brought and its window comes to the front, minimised or behind another window.
TEST(LinkDelivery, ASecondStartBringsTheRunningWindowToTheFrontAndEnds) {
    vardelo::testing::ensureApp();
    const QString name = LinkService::serverNameFor(vardelo::testing::testRoot() + "/front");
    LinkService running;
    ASSERT_TRUE(running.listen(name));
    QWidget window;
    WindowService service;
    service.attach(&window);
    // The link service only reports that the front was asked for; raising the window is left to
    // this connection. Without it the loop below would wait in vain.
    QObject::connect(&running, &LinkService::frontRequested, &window, [&service] { service.bringToFront(); });
    QSignalSpy links(&running, &LinkService::linkReceived);
    window.show();
    QWidget other;

    for (const std::optional<QString>& link : {std::optional<QString>(), std::optional<QString>("vardelo://h/dataset/abc"),
                                               std::optional<QString>("file:///etc/passwd")}) {
        SCOPED_TRACE(link.value_or("(no link)").toStdString());
        other.show();
        other.activateWindow();
        // Another window is made active and this one minimised, so that being active later can
        // only come from the hand-over. The change may take a while to arrive, hence the wait
        // before the second start.
        window.showMinimized();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window.isActiveWindow(); }, 30000));
        // The spy keeps counting over all rounds, so each round compares with its own starting
        // count: 0 to 0 without a link, 0 to 1 with the good one, 1 to 1 with the file address.
        const int linksBefore = int(links.count());
        std::atomic<int> handed{-1};
        std::thread second([&] { handed = LinkService::handOverToRunningInstance(name, link, 5000); });
        EXPECT_TRUE(QTest::qWaitFor([&] { return handed != -1; }, 30000));
        second.join();
        // Handing over succeeds even with a refused link. The link is dropped, but the second
        // start still counts as taken care of and the window still comes forward.
        EXPECT_EQ(handed, 1);
        EXPECT_TRUE(QTest::qWaitFor([&] { return window.isActiveWindow() && !window.isMinimized(); }, 30000));
        // Only a link of the scheme is taken as one.
        const bool taken = link && LinkService::isAcceptedLink(*link);
        ASSERT_EQ(links.count(), linksBefore + (taken ? 1 : 0));
        if (taken) {
            EXPECT_EQ(links.last().at(0).toString(), *link);
        }
    }
    // With nobody listening nothing is handed over: the start goes on as the first.
    EXPECT_FALSE(LinkService::handOverToRunningInstance(name + "-none", std::nullopt, 300));
}

TEST(LinkDelivery, AnythingButALinkLineIsTurnedAway) {
    vardelo::testing::ensureApp();
    const QString name = LinkService::serverNameFor(vardelo::testing::testRoot() + "/raw");
    LinkService running;
    ASSERT_TRUE(running.listen(name));
    QSignalSpy spy(&running, &LinkService::linkReceived);
    std::atomic<bool> done{false};
    QByteArray answer;
    // Writes to the socket directly, so the listener has to judge the line without any help from
    // sendToRunningInstance. The line contains the scheme but does not begin with it, so a search
    // anywhere in the text would wrongly let it through.
    std::thread sender([&] {
        QLocalSocket socket;
        socket.connectToServer(name);
        // Ceilings that only end a hung test: the answer is the verdict, however slow it comes.
        if (socket.waitForConnected(15000)) {
            socket.write("rm -rf /; vardelo://x\n");
            socket.waitForBytesWritten(15000);
            if (socket.waitForReadyRead(15000)) answer = socket.readAll();
        }
        // Set even if connecting or reading failed. The answer is then empty and the check below
        // fails, instead of the main thread waiting for its full limit.
        done = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 60000));
    sender.join();
    EXPECT_TRUE(answer.startsWith("rejected"));
    EXPECT_EQ(spy.count(), 0);
}

// Every spelling of one data folder gives one name, so a second start with "/x/./appdata" or a
// link to the folder still finds the running program; another folder gives another name.
TEST(LinkDelivery, EverySpellingOfOneFolderGivesOneName) {
    vardelo::testing::ensureApp();
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    // The temporary path may itself run through a symbolic link. Resolving it first lets the
    // expected paths be compared as plain text.
    const QString base = QFileInfo(tmp.path()).canonicalFilePath();
    ASSERT_TRUE(QDir().mkpath(base + "/appdata/sub"));
    ASSERT_TRUE(QFile::link(base + "/appdata", base + "/linked"));
    const QString one = LinkService::serverNameFor(base + "/appdata");
    const QString notYet = LinkService::serverNameFor(base + "/appdata/new/folder");
    const std::vector<std::pair<QString, QString>> cases = {
        {base + "/./appdata", one},
        {base + "/appdata/", one},
        {base + "/appdata/sub/..", one},
        {base + "//appdata", one},
        {base + "/linked", one},
        {base + "/linked/./sub/../", one},
        // Not made yet: cleaned, and resolved as far as it exists.
        {base + "/appdata/new/./folder", notYet},
        {base + "/linked/new/folder", notYet},
        {base + "/appdata/./new/other/../folder", notYet},
    };
    for (const auto& [spelling, name] : cases) EXPECT_EQ(LinkService::serverNameFor(spelling), name) << spelling.toStdString();
    // "linked" exists and resolves to "appdata", the dot drops out, and "new", which does not
    // exist, is appended as written.
    EXPECT_EQ(LinkService::canonicalFolder(base + "/linked/./new"), base + "/appdata/new");
    EXPECT_NE(one, notYet);
    // A folder inside the data folder is a different one and must not find a program running on
    // its parent.
    EXPECT_NE(one, LinkService::serverNameFor(base + "/appdata/sub"));

    // A program listening under one spelling is found under another.
    LinkService running;
    ASSERT_TRUE(running.listen(LinkService::serverNameFor(base + "/linked/")));
    std::atomic<int> handed{-1};
    std::thread second([&] { handed = LinkService::handOverToRunningInstance(LinkService::serverNameFor(base + "/./appdata"), std::nullopt, 5000); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return handed != -1; }, 30000));
    second.join();
    EXPECT_EQ(handed, 1);
}

TEST(LinkDelivery, InitialLinkIsKeptUntilTaken) {
    LinkService service;
    service.setInitialLink("https://not/ours");
    // A foreign link is dropped when it is set, so there is nothing to take.
    EXPECT_EQ(service.takeInitialLink(), std::nullopt);
    service.setInitialLink("vardelo://h/dataset/1");
    EXPECT_EQ(service.takeInitialLink(), "vardelo://h/dataset/1");
    // Taking a link also clears it, so the same link cannot be opened twice.
    EXPECT_EQ(service.takeInitialLink(), std::nullopt);
}

TEST(WindowServiceTest, FramelessWindowMaximisesAndRestores) {
    vardelo::testing::ensureApp();
    WindowService service;
    service.initialize();
    QWidget window;
    service.attach(&window);
    EXPECT_TRUE(window.windowFlags() & Qt::FramelessWindowHint);
    QSignalSpy maximized(&service, &WindowService::maximized);
    QSignalSpy restored(&service, &WindowService::restored);
    window.show();
    service.maximize();
    EXPECT_TRUE(service.isMaximized());
    EXPECT_EQ(maximized.count(), 1);
    service.restore();
    EXPECT_FALSE(service.isMaximized());
    EXPECT_EQ(restored.count(), 1);

    // The buttons work through the same service, so a click must show up in isMaximized() and the
    // tooltip must follow the new state.
    WindowCaptionButtons buttons(service);
    buttons.maximizeButton()->click();
    EXPECT_TRUE(service.isMaximized());
    EXPECT_EQ(buttons.maximizeButton()->toolTip(), "Restore");
    buttons.closeButton()->click();
    EXPECT_FALSE(window.isVisible());
}

TEST(WindowServiceTest, ReadyCallbackRunsOnTheNextTurnOfTheLoop) {
    vardelo::testing::ensureApp();
    WindowService service;
    bool ready = false;
    service.waitUntilReadyToShow([&] { ready = true; });
    // The callback must not run inside the call itself. It captures a local by reference, so the
    // test has to stay until it has run.
    EXPECT_FALSE(ready);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ready; }, 30000));
}

TEST(WindowServiceTest, FrameNeedsAPage) {
    vardelo::testing::ensureApp();
    EXPECT_THROW(WindowFrame(nullptr), std::invalid_argument);
    // The frame becomes the page's parent and deletes it as its child, so the page is created with
    // new and not deleted here.
    auto* page = new QWidget;
    WindowFrame frame(page);
    EXPECT_EQ(frame.page(), page);
    EXPECT_EQ(page->parentWidget(), &frame);
}

TEST(PrivateFolders, CreatedReadableByTheUserOnlyWithoutTouchingExistingParents) {
    QTemporaryDir tmp;
    // Sets the existing folder to 0750, which differs from the 0700 given to new folders. If
    // createPrivateFolder changed a parent it did not make, the last check would show it.
    ASSERT_TRUE(QFile::setPermissions(tmp.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                      QFile::ExeOwner | QFile::ReadGroup |
                                                      QFile::ExeGroup));
    createPrivateFolder(tmp.path() + "/a/b/c");
    struct stat st {};
    for (const char* sub : {"/a", "/a/b", "/a/b/c"}) {
        ASSERT_EQ(::stat((tmp.path() + sub).toLocal8Bit().constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u) << sub;
    }
    ASSERT_EQ(::stat(tmp.path().toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0750u);
}

TEST(PlotStateStoreFolder, FileInTheWayFailsAndAFolderOpens) {
    // The boxes are the process's: opened here, closed again for the next user.
    netcdf4_agent::plotStateStore().close();
    // Closes the shared boxes on every way out, including an early return from a failed ASSERT, so
    // that later tests do not find them open.
    struct Closer {
        ~Closer() { netcdf4_agent::plotStateStore().close(); }
    } closer;
    QTemporaryDir tmp;
    FolderPlotStateStore store;
    // The apostrophe checks that the path is taken literally, and the trailing slash that it still
    // names the folder itself.
    store.initStorage(tmp.path() + "/user_data'hive_store/");
    EXPECT_TRUE(QDir(tmp.path() + "/user_data'hive_store").exists());
    QFile blocker(tmp.path() + "/blocked");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_THROW(FolderPlotStateStore().initStorage(tmp.path() + "/blocked/"),
                 std::filesystem::filesystem_error);
    EXPECT_EQ(plotStateBoxNames(), QStringList({"NetCDF4PlotStatesData",
                                                "NetCDF4PlotStatesOverview", "netCDF4Settings"}));
}

TEST(Licences, FourEntriesReadOnlyWhenAsked) {
    LicenceRegistry registry;
    registerNativeLibraryLicenses(registry);
    // A single source supplies all four licences, so the count of sources stays at 1 while
    // entries() returns 4.
    EXPECT_EQ(registry.sourceCount(), 1u);
    const auto entries = registry.entries();
    ASSERT_EQ(entries.size(), 4u);
    const QStringList names = {"PocketFFT", "xtl", "xtensor", "HDF5"};
    const QStringList files = {"pocketfft", "xtl", "xtensor", "hdf5"};
    // Both lists run in step with the entries, so the order of registration matters. The size
    // check above must be an ASSERT, as the loop would otherwise read past the end.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(entries[i].packages, QStringList({names[i]}));
        EXPECT_EQ(entries[i].text, readFile(QStringLiteral(VARDELO_SOURCE_DIR) +
                                            "/app/assets/licenses/" + files[i] + "_license.txt"));
        EXPECT_TRUE(entries[i].text.contains('\n'));
    }
}
