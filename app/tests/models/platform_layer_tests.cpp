// The layers the screens share: the program runner, own links through the URL launcher,
// the dataset web link base.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include "session/session_settings.h"
#include "settings/globals.h"
#include "platform/link_delivery.h"
#include "platform/program_runner.h"
#include "platform/system_browser.h"
#include "test_support.h"
#include "ui_common/url_launcher.h"

namespace vardelo::testing {
namespace {

// Runs real programs through startProgram and runProgram, sends links through the browser layer,
// and reads the dataset web link base from its different sources. The program tests look at the
// captured result, the exact failure texts, and whether a process is left after a cancel. The link
// and base tests change state shared by the whole process, so they clear it again after their
// checks. This helper turns a thrown failure into its text, with a fixed answer when nothing was
// thrown.
std::string failureOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no failure)";
}

// A process killed but not yet reaped by whoever inherited it.
bool isZombie(pid_t pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    // A process that is already gone has no stat file and is not a zombie; the caller covers that
    // case with kill.
    if (!stat.open(QIODevice::ReadOnly)) return false;
    const QByteArray line = stat.readAll();
    // The program name stands in parentheses and may contain a closing one itself, so the last one
    // is searched. The state letter follows after one space: in "42 (sleep) Z" the parenthesis is
    // at 9 and the letter at 11.
    const qsizetype close = line.lastIndexOf(')');
    return close > 0 && line.mid(close + 2, 1) == "Z";
}

TEST(ProgramRunner, CapturesOutputAndExitCodeWithoutAShell) {
    ensureApp();
    // "$HOME" and ";" reach the program as they are: no shell expands them.
    const ProgramResult r =
        startProgram("/bin/sh", {"-c", "printf '%s|' \"$0\" \"$1\"; echo err >&2; exit 3", "a b", "$HOME;x"}).get(10000);
    EXPECT_EQ(r.exitCode, 3);
    // With sh -c the first argument after the script becomes $0 and the next $1. printf repeats
    // its format for each, hence the two bars.
    EXPECT_EQ(r.standardOutput, QByteArray("a b|$HOME;x|"));
    EXPECT_EQ(r.standardError, QByteArray("err\n"));

    EXPECT_EQ(startProgram("/bin/echo", {"one", "two"}).get(10000).standardOutput, QByteArray("one two\n"));
    runProgram("/bin/true", {}).get(10000);
    // runProgram makes a failure of a nonzero exit code, while startProgram above returned code 3
    // as an ordinary result.
    EXPECT_EQ(failureOf([] { runProgram("/bin/false", {}).get(10000); }),
              "the program \"/bin/false\" ended with exit code 1");
}

TEST(ProgramRunner, MissingProgramAndEmptyNameFail) {
    ensureApp();
    // Start and get() share one lambda, so it does not matter which of them throws.
    EXPECT_EQ(failureOf([] { startProgram("/nonexistent/tool", {"x"}).get(10000); }),
              "the program \"/nonexistent/tool\" could not be started");
    EXPECT_EQ(failureOf([] { startProgram("", {}).get(10000); }), "no program to start");
}

TEST(ProgramRunner, CancelAndTimeoutLeaveNoProcess) {
    ensureApp();
    QTemporaryDir dir;
    const QString pidFile = dir.filePath("pid");
    auto cancellation = std::make_shared<ProgramCancellation>();
    ProgramOptions options;
    options.cancellation = cancellation;
    // exec replaces the shell by sleep under the same pid, so the number in the file is that of
    // the process to be ended.
    auto running = startProgram("/bin/sh", {"-c", "echo $$ > \"$0\"; exec sleep 30", pidFile}, options);
    // The shell creates the file before it writes to it, so existence alone could still mean an
    // empty file.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(pidFile) && QFile(pidFile).size() > 0; }, 30000));
    QFile f(pidFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const pid_t pid = pid_t(f.readAll().trimmed().toLongLong());
    // A failed parse gives 0, and kill with pid 0 addresses the caller's own process group, so the
    // test must stop here.
    ASSERT_GT(pid, 0);
    cancellation->cancel();
    EXPECT_EQ(failureOf([&] { running.get(10000); }), "the program \"/bin/sh\" was cancelled");
    // Signal 0 sends nothing and only asks whether the pid exists. A zombie still exists, which is
    // why a failing call also proves the reaping.
    EXPECT_NE(::kill(pid, 0), 0);  // reaped, not a zombie either

    // What the program started goes with it: its process group is ended.
    const QString childFile = dir.filePath("child");
    auto group = std::make_shared<ProgramCancellation>();
    ProgramOptions grouped;
    grouped.cancellation = group;
    // Here the shell stays and waits while sleep runs in the background under the pid from $!.
    // Ending the shell alone would leave that sleep running.
    auto parent = startProgram("/bin/sh", {"-c", "sleep 30 & echo $! > \"$0\"; wait", childFile}, grouped);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(childFile) && QFile(childFile).size() > 0; }, 30000));
    QFile c(childFile);
    ASSERT_TRUE(c.open(QIODevice::ReadOnly));
    const pid_t child = pid_t(c.readAll().trimmed().toLongLong());
    ASSERT_GT(child, 0);
    group->cancel();
    EXPECT_EQ(failureOf([&] { parent.get(10000); }), "the program \"/bin/sh\" was cancelled");
    ASSERT_TRUE(QTest::qWaitFor([&] { return ::kill(child, 0) != 0 || isZombie(child); }, 30000));

    ProgramOptions brief;
    brief.timeout = std::chrono::milliseconds(100);
    EXPECT_EQ(failureOf([&] { startProgram("/bin/sleep", {"30"}, brief).get(10000); }),
              "the program \"/bin/sleep\" did not end in time and was stopped");

    auto early = std::make_shared<ProgramCancellation>();
    // Cancelled before the start: even a program that would end at once has to report the
    // cancellation.
    early->cancel();
    ProgramOptions already;
    already.cancellation = early;
    EXPECT_EQ(failureOf([&] { startProgram("/bin/true", {}, already).get(10000); }),
              "the program \"/bin/true\" was cancelled");
}

TEST(OwnLinks, LaunchedOwnLinksReachTheLinkStream) {
    ensureApp();
    platform::LinkService service;
    // The service lives on this test's stack, so the global pointer must be taken back before the
    // test returns.
    setLinkService(&service);
    QSignalSpy received(&service, &platform::LinkService::linkReceived);
    // The app's browser layer goes through the same launcher.
    EXPECT_TRUE(platform::systemBrowser().open(QUrl("vardelo://tessmoor/dataset/5e7c1a00")));
    ASSERT_EQ(received.count(), 1);
    EXPECT_EQ(received.at(0).at(0).toString(), "vardelo://tessmoor/dataset/5e7c1a00");
    EXPECT_FALSE(platform::systemBrowser().open(QUrl("file:///etc/passwd")));
    EXPECT_FALSE(service.deliverLocal("https://example.org"));
    // Neither the refused file link nor the https link given to deliverLocal() reached the stream,
    // so the count is still 1.
    EXPECT_EQ(received.count(), 1);
    setLinkService(nullptr);
    ui::setOwnLinkHandler({});
}

TEST(DatasetWebLink, BuildValueEnvironmentAndOverride) {
    ensureApp();
    // Override and environment are both emptied first, so the next two checks see the build value.
    // Further down the environment beats the build value, and the override beats the environment.
    SessionSettings::setDatasetWebLinkBase({});
    qunsetenv("VARDELO_DATASET_WEB_LINK_BASE");
    EXPECT_TRUE(SessionSettings::datasetWebLinkBase().endsWith("/dataset/"));
    EXPECT_TRUE(SessionSettings::datasetWebLinkBase().startsWith("https://"));
    qputenv("VARDELO_DATASET_WEB_LINK_BASE", "https://lab.example/web");
    EXPECT_EQ(SessionSettings::datasetWebLinkBase(), "https://lab.example/web/dataset/");
    SessionSettings::setDatasetWebLinkBase("https://other.example/dataset");
    EXPECT_EQ(SessionSettings::datasetWebLinkBase(), "https://other.example/dataset/");
    SessionSettings::setDatasetWebLinkBase({});
    qunsetenv("VARDELO_DATASET_WEB_LINK_BASE");
    const std::pair<const char*, const char*> endings[] = {
        {"https://h/dataset/", "https://h/dataset/"},
        {"https://h/dataset", "https://h/dataset/"},
        {"https://h/", "https://h/dataset/"},
        {" https://h ", "https://h/dataset/"},
    };
    for (const auto& [in, out] : endings) EXPECT_EQ(SessionSettings::withDatasetEnding(in), out) << in;
}

}  // namespace
}  // namespace vardelo::testing
