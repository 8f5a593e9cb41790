/*
 * Checks the path of a log event from the level filter through the printer to the day's file. The
 * filter decides by level, the printer turns an event into lines, and the file output appends
 * those lines with a version and time footer to a file named after the local day. AppLogger joins
 * the parts. The file tests share a fixture whose clock is a plain member read through a callback,
 * so assigning it moves an existing output to another day. Building an output already has effects:
 * it announces the folder on the console and removes old logs.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "logging/app_logger.h"
#include "test_support.h"

using namespace vardelo;
using namespace vardelo::applog;
using vardelo::testing::readFile;

namespace {

// Builds the time in the machine's own zone, since file names follow the local day. QDateTime ends
// at milliseconds, so the microseconds are added separately.
log::TimePoint localTime(int y, int mo, int d, int h, int mi, int s, int usExtra = 0) {
    QDateTime dt(QDate(y, mo, d), QTime(h, mi, s));
    return log::TimePoint{std::chrono::milliseconds(dt.toMSecsSinceEpoch()) +
                          std::chrono::microseconds(usExtra)};
}

// Each test gets an empty folder, a fixed clock and a list that collects the console text.
struct Fixture : ::testing::Test {
    QTemporaryDir tmp;
    log::TimePoint now = localTime(2025, 3, 14, 9, 5, 7, 123456);
    QStringList console;

    // The callbacks capture the fixture and read its clock when called, so an output must not
    // outlive the test that made it.
    std::unique_ptr<FileLogOutput> makeOutput() {
        return std::make_unique<FileLogOutput>(
            tmp.path(), [this] { return now; }, [] { return QStringLiteral("1.2.0-beta"); },
            [this](const QString& text) { console << text; });
    }
};

// Numbered frames let a test see which ones were kept and in what order.
StackTrace frames(int n) {
    StackTrace t;
    for (int i = 0; i < n; ++i) t.frames << QStringLiteral("app(frame%1+0x1)").arg(i);
    return t;
}

}  // namespace

TEST(MyFilterTest, WarningsAndWorsePass) {
    MyFilter filter;
    const std::vector<std::pair<Level, bool>> cases = {
        {Level::trace, false}, {Level::debug, false}, {Level::info, false},
        {Level::warning, true}, {Level::error, true},  {Level::fatal, true}};
    for (auto [level, passes] : cases)
        EXPECT_EQ(filter.shouldLog(LogEvent{level, "m", {}, {}}), passes);
}

TEST(PrettyPrinterTest, WarningShowsTwoFramesAndTheMarkedMessage) {
    PrettyPrinter printer;
    // Of five frames the first two are printed, ahead of the message. The mark is repeated on each
    // line of the message, so both halves of the split text carry it.
    const QStringList lines = printer.log(LogEvent{Level::warning, "first\nsecond", {}, frames(5)});
    EXPECT_EQ(lines, QStringList({"#0   app(frame0+0x1)", "#1   app(frame1+0x1)",
                                  QString::fromUtf8("\u26A0\uFE0F first"),
                                  QString::fromUtf8("\u26A0\uFE0F second")}));
}

TEST(PrettyPrinterTest, ErrorShowsItsTextAndUpToEightFramesWithoutRuntimeFrames) {
    StackTrace trace = frames(12);
    // The three inserts put a C runtime frame, an empty one and the logger's own between frame 0
    // and frame 1. They are dropped before numbering, so "#1" is still frame1 and the limit of
    // eight counts the frames that remain.
    trace.frames.insert(1, "/lib/x86_64-linux-gnu/libc.so.6(__libc_start_main+0x8a)");
    trace.frames.insert(2, "");
    trace.frames.insert(3, "app(vardelo::applog::AppLogger::log()+0x10)");
    PrettyPrinter printer;
    const QStringList lines =
        printer.log(LogEvent{Level::error, "it broke", QString("bad input\nline two"), trace});
    // Two lines of error text, eight frames and the message make 11. The ASSERT also guards the
    // indexes below.
    ASSERT_EQ(lines.size(), 2 + 8 + 1);
    EXPECT_EQ(lines[0], "bad input");
    EXPECT_EQ(lines[1], "line two");
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(lines[2 + i], QStringLiteral("#%1   app(frame%1+0x1)").arg(i));
    EXPECT_EQ(lines.last(), QString::fromUtf8("\u26D4 it broke"));
}

TEST(PrettyPrinterTest, FatalMarkAndStackAtTheCall) {
    PrettyPrinter printer;
    // No trace is passed, so the printer takes the stack at the call. How many frames that gives
    // depends on the build, hence a range: one or two frames plus the message.
    const QStringList lines = printer.log(LogEvent{Level::fatal, "gone", {}, {}});
    EXPECT_EQ(lines.last(), QString::fromUtf8("\xF0\x9F\x91\xBE gone"));
    EXPECT_GE(lines.size(), 2);  // at least one frame of this test's own stack
    EXPECT_LE(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith("#0   "));
}

TEST_F(Fixture, EntryLayoutWithVersionAndTimes) {
    auto output = makeOutput();
    EXPECT_EQ(console, QStringList({"logging in  " + tmp.path()}));
    output->output({"line one", "line two"});
    const QString file = tmp.path() + "/2025-03-14_vardelo_APP.log";
    EXPECT_EQ(output->currentFilePath(), file);
    // The footer carries the full microseconds, including the 123456 that the readable times leave
    // out.
    const qint64 micros =
        std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
    // The expected times take a local zone one hour ahead of UTC on this date: 09:05:07 becomes
    // 08:05:07. Three line ends close an entry, which leaves two blank lines before the next.
    EXPECT_EQ(readFile(file), "line one\nline two\nvardelo version: 1.2.0-beta \n"
                              "UTC time: 08:05:07 14-03-2025 - local time: 09:05:07 14-03-2025 - "
                              "timestamp: " + QString::number(micros) + "\n\n\n");
    EXPECT_EQ(console.last(), "line one\nline two");
}

TEST_F(Fixture, InfoIsDroppedAndWarningWritten) {
    AppLogger log(std::make_unique<MyFilter>(), makeOutput());
    log.i("just info");
    // The file comes into being with the first entry written, so a dropped one leaves no trace on
    // disk or console.
    EXPECT_FALSE(QFile::exists(tmp.path() + "/2025-03-14_vardelo_APP.log"));
    EXPECT_EQ(console.size(), 1);  // only "logging in"
    log.w("careful");
    const QString text = readFile(tmp.path() + "/2025-03-14_vardelo_APP.log");
    EXPECT_TRUE(text.contains(QString::fromUtf8("\u26A0\uFE0F careful\nvardelo version: ")));
    EXPECT_FALSE(text.contains("just info"));
}

TEST_F(Fixture, FirstEntryAfterMidnightGoesToANewFile) {
    auto output = makeOutput();
    output->output({"before"});
    output->output({"before again"});
    EXPECT_EQ(output->entryCount(), 2);
    now = localTime(2025, 3, 15, 0, 0, 1);
    output->output({"after"});
    // The count belongs to the day's file: two entries before midnight, then it starts again at
    // one.
    EXPECT_EQ(output->entryCount(), 1);
    EXPECT_TRUE(readFile(tmp.path() + "/2025-03-15_vardelo_APP.log").startsWith("after\n"));
    EXPECT_FALSE(readFile(tmp.path() + "/2025-03-14_vardelo_APP.log").contains("after"));
}

TEST_F(Fixture, TwoRunsOnOneDayAppendToTheSameFile) {
    // Each output is a temporary that is destroyed at the end of its statement, so the second one
    // has to open an existing file and append.
    makeOutput()->output({"first run"});
    makeOutput()->output({"second run"});
    const QString text = readFile(tmp.path() + "/2025-03-14_vardelo_APP.log");
    EXPECT_TRUE(text.startsWith("first run\n"));
    EXPECT_TRUE(text.contains("\n\n\nsecond run\n"));
}

TEST_F(Fixture, DayLimitWritesTheLimitLineOnceThenNothingUntilTheNextDay) {
    auto output = makeOutput();
    // Fills the day exactly. The next entry is replaced by the limit line, and the one after it
    // writes nothing at all.
    for (int i = 0; i < FileLogOutput::kDayLimit; ++i) output->output({"e"});
    output->output({"over"});
    output->output({"further"});
    const QString text = readFile(tmp.path() + "/2025-03-14_vardelo_APP.log");
    // Each entry has one version line, so this counts entries; the limit line comes without one.
    EXPECT_EQ(text.count("vardelo version: "), 10000);
    EXPECT_TRUE(text.endsWith("\n\n\nReached day log limit 10000. stopped logging.\n"));
    EXPECT_EQ(text.count("Reached day log limit"), 1);
    EXPECT_FALSE(text.contains("over") || text.contains("further"));
    now = localTime(2025, 3, 15, 8, 0, 0);
    output->output({"next day"});
    EXPECT_TRUE(readFile(tmp.path() + "/2025-03-15_vardelo_APP.log").startsWith("next day\n"));
}

TEST_F(Fixture, CleanupKeepsTheTwentyNewestApplicationLogs) {
    const QDateTime base(QDate(2024, 1, 1), QTime(12, 0));
    for (int i = 0; i < 23; ++i) {
        const QString name = tmp.path() + QStringLiteral("/2024-01-%1_vardelo_APP.log")
                                              .arg(i + 1, 2, 10, QLatin1Char('0'));
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
        // Flushed before the time is set, because a write at closing would set the modification
        // time to now.
        f.flush();
        // Modification times run against the names, so the sort must use the times.
        f.setFileTime(base.addDays(-i), QFileDevice::FileModificationTime);
    }
    // Much older than the logs, yet they stay: the cleanup goes by the file name's pattern first.
    for (const char* other : {"/2024_01_01_10_00_00_vardelo.txt", "/logs.zip"}) {
        QFile f(tmp.path() + other);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.setFileTime(base.addYears(-5), QFileDevice::FileModificationTime);
    }
    // Building the output runs the cleanup, and with no entry written no new file joins the count.
    makeOutput();
    const QStringList left = QDir(tmp.path()).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(left.filter("_vardelo_APP.log").size(), 20);
    // File 01 is dated 1 January and file 23 is 22 days older, so the three oldest by time have
    // the highest names. A sort by name would have removed 01 to 03.
    for (const char* gone : {"2024-01-21_vardelo_APP.log", "2024-01-22_vardelo_APP.log",
                             "2024-01-23_vardelo_APP.log"})
        EXPECT_FALSE(left.contains(gone)) << gone;
    EXPECT_TRUE(left.contains("2024-01-01_vardelo_APP.log"));
    EXPECT_TRUE(left.contains("2024_01_01_10_00_00_vardelo.txt"));
    EXPECT_TRUE(left.contains("logs.zip"));
}
