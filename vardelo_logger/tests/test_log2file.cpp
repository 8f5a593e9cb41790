/*
 * Checks the path of a log record from a logger or a worker port through the writer's buffer to
 * the text of a file. A settable clock drives file names and day changes, and flushing is done by
 * hand unless the timer or the writer's end is what the test is about. Logger levels and the
 * logger clock are process-wide, so a test here that changes the clock or a logger's own level
 * undoes that afterwards.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "vardelo_logger/line_text.h"
#include "vardelo_logger/log2file.h"
#include "vardelo_logger/time_format.h"
#include "vardelo_logger/vardelo_logger.h"

using namespace vardelo::log;

// Local time in these tests is UTC + 1 hour, without daylight saving.

namespace {

// The POSIX form counts the hours to add to local time to reach UTC, so -1 means one hour ahead of
// UTC. It runs during static initialization, before a test converts a local time.
const bool kZoneSet = [] {
    setenv("TZ", "VLT-1", 1);
    tzset();
    return true;
}();

// QDateTime holds only milliseconds, so the microseconds are added to the time point afterwards:
// ms 123 and us 45 print as .123045.
TimePoint localTime(int y, int mo, int d, int h, int mi, int s, int ms, int us = 0) {
    QDateTime dt(QDate(y, mo, d), QTime(h, mi, s, ms));
    return TimePoint{std::chrono::milliseconds(dt.toMSecsSinceEpoch()) +
                     std::chrono::microseconds(us)};
}

LogRecord record(const std::string& message, TimePoint t, const Level& level = Level::WARNING,
                 const std::string& name = "vardelo") {
    return LogRecord{level, message, name, t, std::nullopt, std::nullopt};
}

QString readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll());
}

// The returned function reads now through a pointer to this object, so a test moves the writer's
// time by assigning now. The object must stay in place and outlive whatever keeps the function.
struct FakeClock {
    TimePoint now;
    Clock clock() {
        return [this] { return now; };
    }
};

class Log2FileTest : public ::testing::Test {
protected:
    void SetUp() override {
        Logger::setHierarchicalLoggingEnabled(true);
        Logger::root().setLevel(Level::WARNING);
        ASSERT_TRUE(tmp.isValid());
    }
    QTemporaryDir tmp;
    FakeClock clock;
};

}  // namespace

TEST(TimeFormat, UtcAndLocalWithOptionalMicroseconds) {
    const TimePoint t = localTime(2025, 3, 14, 9, 5, 7, 123);
    EXPECT_EQ(formatUtc(t), "2025-03-14 08:05:07.123Z");
    EXPECT_EQ(formatLocal(t), "2025-03-14 09:05:07.123");
    const TimePoint withMicros = localTime(2025, 3, 14, 9, 5, 7, 123, 45);
    EXPECT_EQ(formatUtc(withMicros), "2025-03-14 08:05:07.123045Z");
    EXPECT_EQ(formatLocal(withMicros), "2025-03-14 09:05:07.123045");
    EXPECT_EQ(formatLocal(localTime(2025, 1, 2, 3, 4, 5, 0)), "2025-01-02 03:04:05.000");
}

// The fraction is cut, not rounded: 999 ms and 1 us past second 07 still give 07.
TEST(TimeFormat, FileNameTimeIsZeroPaddedLocalTime) {
    EXPECT_EQ(getFormattedDateTime(localTime(2025, 3, 14, 9, 5, 7, 999, 1)), "2025_03_14_09_05_07");
}

TEST(LineFormat, TableOfItems) {
    const TimePoint t = localTime(2025, 3, 14, 9, 5, 7, 123);
    struct Case {
        LogItem item;
        QString expected;
    };
    LogRecord withBoth = record("broke", t, Level::SEVERE);
    withBoth.error = "bad thing";
    withBoth.stackTrace = "#0 a\n#1 b";
    LogRecord trailing = record("broke", t, Level::SEVERE);
    trailing.error = "ends in line feed\n";
    // A worker name replaces the first dash with a name between double stars. Error and stack
    // trace follow on lines of their own; line feeds inside the stack trace stay real.
    const std::vector<Case> cases = {
        {{record("hello", t), std::nullopt},
         "2025-03-14 08:05:07.123Z || 2025-03-14 09:05:07.123 - vardelo - WARNING - hello\n"},
        {{record("slow", t, Level::WARNING, "netcdf4_agent"), "netcdf4_worker"},
         "2025-03-14 08:05:07.123Z || 2025-03-14 09:05:07.123 ** netcdf4_worker ** netcdf4_agent "
         "- WARNING - slow\n"},
        {{withBoth, std::nullopt},
         "2025-03-14 08:05:07.123Z || 2025-03-14 09:05:07.123 - vardelo - SEVERE - broke\n"
         "bad thing\n#0 a\n#1 b\n"},
        // An error's line breaks are its own text: the error stays one line.
        {{trailing, std::nullopt},
         "2025-03-14 08:05:07.123Z || 2025-03-14 09:05:07.123 - vardelo - SEVERE - broke\n"
         "ends in line feed\\n\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatLogItem(c.item), c.expected);
}

TEST_F(Log2FileTest, CreatesFolderAndNamesFileByOpeningTime) {
    clock.now = localTime(2025, 3, 14, 9, 5, 7, 500);
    const QString folder = tmp.path() + "/nested/logs";
    Log2File writer(QDir(folder), clock.clock());
    EXPECT_EQ(writer.currentFilePath(), folder + "/2025_03_14_09_05_07_vardelo.txt");
    EXPECT_TRUE(QFile::exists(writer.currentFilePath()));
}

TEST_F(Log2FileTest, RootStreamRecordsAreBufferedUntilTheFlush) {
    clock.now = localTime(2025, 3, 14, 9, 0, 0, 0);
    Log2File writer(QDir(tmp.path()), clock.clock());
    // The writer's clock names the file and the logger's clock stamps the records; both are set so
    // that the expected text is fixed.
    Logger::setClock(clock.clock());
    Logger::get("vardelo").warning("first");
    Logger::get("vardelo").info("below the root level");
    Logger::get("other.child").severe("second", "err");
    Logger::setClock({});
    // The file stays empty until the flush. The info call is missing from the count of two because
    // the root level is WARNING.
    EXPECT_EQ(readAll(writer.currentFilePath()), "");
    EXPECT_EQ(writer.bufferedCount(), 2u);
    writer.flush();
    EXPECT_EQ(readAll(writer.currentFilePath()),
              "2025-03-14 08:00:00.000Z || 2025-03-14 09:00:00.000 - vardelo - WARNING - first\n"
              "2025-03-14 08:00:00.000Z || 2025-03-14 09:00:00.000 - other.child - SEVERE - "
              "second\nerr\n");
    // Three lines but two records: an error line is not counted.
    EXPECT_EQ(writer.recordCount(), 2);
}

TEST_F(Log2FileTest, DayChangeOpensANewFileAfterWritingTheOldDaysRecords) {
    clock.now = localTime(2025, 3, 14, 23, 59, 59, 900);
    Log2File writer(QDir(tmp.path()), clock.clock());
    const QString oldFile = writer.currentFilePath();
    writer.enqueue({record("late", localTime(2025, 3, 14, 23, 59, 59, 950)), std::nullopt});
    clock.now = localTime(2025, 3, 15, 0, 0, 0, 100);
    // This flush is the first to see the new day: the buffered record still goes to the old file,
    // then a new file named by the time of this flush opens with its count at zero.
    writer.flush();
    EXPECT_TRUE(readAll(oldFile).contains("late"));
    EXPECT_EQ(writer.currentFilePath(), tmp.path() + "/2025_03_15_00_00_00_vardelo.txt");
    EXPECT_EQ(writer.recordCount(), 0);
    writer.enqueue({record("new day", clock.now), std::nullopt});
    writer.flush();
    EXPECT_TRUE(readAll(writer.currentFilePath()).contains("new day"));
    EXPECT_FALSE(readAll(oldFile).contains("new day"));
}

TEST_F(Log2FileTest, RecordLimitIsCheckedOncePerFlushAndResetsNextDay) {
    clock.now = localTime(2025, 3, 14, 10, 0, 0, 0);
    Log2File writer(QDir(tmp.path()), clock.clock());
    for (int i = 0; i < 9999; ++i) writer.enqueue({record("r", clock.now), std::nullopt});
    writer.flush();
    ASSERT_EQ(writer.recordCount(), 9999);
    // At 9999 the limit is not yet reached, so this batch is written whole although it carries the
    // count to 10049.
    for (int i = 0; i < 50; ++i) writer.enqueue({record("batch", clock.now), std::nullopt});
    writer.flush();
    EXPECT_EQ(writer.recordCount(), 10049);
    // At 10049 the check fails, and the record is dropped instead of kept for later: the count
    // stands still and the buffer is empty.
    writer.enqueue({record("over the limit", clock.now), std::nullopt});
    writer.flush();
    EXPECT_EQ(writer.recordCount(), 10049);
    EXPECT_EQ(writer.bufferedCount(), 0u);
    const QString text = readAll(writer.currentFilePath());
    EXPECT_EQ(text.count('\n'), 10049);
    EXPECT_FALSE(text.contains("over the limit"));

    clock.now = localTime(2025, 3, 15, 8, 0, 0, 0);
    // With nothing buffered this flush only changes the day, so that the next record starts a new
    // count in the new file.
    writer.flush();
    writer.enqueue({record("next day", clock.now), std::nullopt});
    writer.flush();
    EXPECT_EQ(writer.recordCount(), 1);
    EXPECT_TRUE(readAll(writer.currentFilePath()).contains("next day"));
}

TEST_F(Log2FileTest, WorkerPortTagsRecordsAndDropsOtherMessages) {
    clock.now = localTime(2025, 3, 14, 9, 5, 7, 123);
    Log2File writer(QDir(tmp.path()), clock.clock());
    auto port = writer.addWorkerLogger();
    // A text and a number arrive on the same port as records; only the value that is a LogRecord
    // gets through, tagged with the worker's name.
    port->send(QVariant(QStringLiteral("not a record")));
    port->send(QVariant(42));
    port->send(record("from worker", clock.now, Level::WARNING, "netcdf4_agent"));
    writer.flush();
    EXPECT_EQ(readAll(writer.currentFilePath()),
              "2025-03-14 08:05:07.123Z || 2025-03-14 09:05:07.123 ** netcdf4_worker ** "
              "netcdf4_agent - WARNING - from worker\n");
}

TEST_F(Log2FileTest, WorkerThreadForwardsItsRecordsAtTheRequestedLevel) {
    clock.now = localTime(2025, 3, 14, 9, 0, 0, 0);
    Log2File writer(QDir(tmp.path()), clock.clock());
    WorkerLogsRequest request{Level::WARNING, writer.addWorkerLogger()};
    // With its own level at FINE the logger lets the info call pass, so it is the request's
    // WARNING that must hold it back.
    Logger::get("netcdf4_agent").setLevel(Level::FINE);
    std::thread worker([request] {
        WorkerLogForwarding forwarding(request);
        Logger::get("netcdf4_agent").info("below the request level");
        Logger::get("netcdf4_agent").warning("worker warning");
    });
    worker.join();
    Logger::get("netcdf4_agent").setLevel(std::nullopt);
    Logger::get("vardelo").warning("ui warning");
    writer.flush();
    const QString text = readAll(writer.currentFilePath());
    EXPECT_TRUE(text.contains(" ** netcdf4_worker ** netcdf4_agent - WARNING - worker warning\n"));
    EXPECT_TRUE(text.contains(" - vardelo - WARNING - ui warning\n"));
    EXPECT_FALSE(text.contains("below the request level"));
    EXPECT_FALSE(text.contains("vardelo - WARNING - worker warning"));
}

TEST_F(Log2FileTest, EndOfWriterFlushesAndLaterPortMessagesGoNowhere) {
    std::shared_ptr<LogSendPort> port;
    QString path;
    {
        Log2File writer(QDir(tmp.path()), clock.clock());
        path = writer.currentFilePath();
        port = writer.addWorkerLogger();
        // Nothing flushes this record by hand; only the end of the writer can bring it to the
        // file.
        port->send(record("before the end", clock.now));
    }
    EXPECT_TRUE(readAll(path).contains("before the end"));
    // The shared pointer keeps the port object alive, but with the writer gone the message must
    // have no effect.
    port->send(record("after the end", clock.now));
    EXPECT_FALSE(readAll(path).contains("after the end"));
}

TEST_F(Log2FileTest, TimerFlushesEvery200Ms) {
    int argc = 0;
    // The flush timer needs a running event loop, and 450 ms leave time for two ticks of 200 ms.
    // The application is made before the writer so that it also outlives it.
    QCoreApplication app(argc, nullptr);
    clock.now = localTime(2025, 3, 14, 9, 0, 0, 0);
    Log2File writer(QDir(tmp.path()), clock.clock());
    writer.enqueue({record("timed", clock.now), std::nullopt});
    QTimer::singleShot(450, &app, &QCoreApplication::quit);
    app.exec();
    EXPECT_TRUE(readAll(writer.currentFilePath()).contains("timed"));
}

TEST(VardeloLoggerFacility, WorkerRequestNeedsTheWriterAndCarriesTheRootLevel) {
    QTemporaryDir tmp;
    // INFO differs from what the constructor sets, so the check below shows that the constructor
    // itself changed the root level.
    Logger::root().setLevel(Level::INFO);
    VardeloLogger facility;
    EXPECT_EQ(Logger::root().level(), Level::WARNING);
    EXPECT_EQ(facility.writer(), nullptr);
    EXPECT_FALSE(facility.addWorkerLogger().has_value());
    facility.initLog2File(QDir(tmp.path() + "/logs"));
    auto request = facility.addWorkerLogger();
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->level, Level::WARNING);
    request->port->send(record("via facility", std::chrono::system_clock::now()));
    facility.writer()->flush();
    EXPECT_TRUE(readAll(facility.writer()->currentFilePath()).contains("via facility"));
    // A second facility has a record log of its own, or none.
    VardeloLogger other;
    EXPECT_FALSE(other.addWorkerLogger().has_value());
    other.initLog2File(QDir(tmp.path() + "/other"));
    EXPECT_NE(other.writer(), facility.writer());
    facility.shutdown();
    EXPECT_EQ(facility.writer(), nullptr);
    EXPECT_NE(other.writer(), nullptr);
}

// What a line of the console or a log keeps of a text: one line, no control character that a
// terminal acts on, no character that reorders or hides the line, a bounded length.
TEST(LineText, CodesBreaksControlsAndHiddenCharactersAndBoundsTheLength) {
    struct Case {
        QString text;
        QString expected;
    };
    // A backslash already in the text is not doubled, so a path stays readable. Accents and a
    // whole emoji pair pass unchanged, while half a pair is shown by its code.
    const std::vector<Case> cases = {
        {"plain name", "plain name"},
        {"line1\nline2", "line1\\nline2"},
        {"a\r\nb\tc", "a\\r\\nb\\tc"},
        {QString::fromUtf8("red \x1b[31mX\x1b[0m"), "red <U+001B>[31mX<U+001B>[0m"},
        {QString::fromUtf8("bell\x07 del\x7f c1\xc2\x9b"), "bell<U+0007> del<U+007F> c1<U+009B>"},
        {QString::fromUtf8("abc\u202Etxt.exe"), "abc<U+202E>txt.exe"},
        {QString::fromUtf8("\u2066x\u2069 \u200B \u2028 \u2029"), "<U+2066>x<U+2069> <U+200B> <U+2028> <U+2029>"},
        {QString::fromUtf8("C:\\data\\run.h5 \u00e9t\u00e9 \U0001F600"), QString::fromUtf8("C:\\data\\run.h5 \u00e9t\u00e9 \U0001F600")},
        {QString(QChar(0xD800)) + "x", "<U+D800>x"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(lineText(c.text), c.expected) << c.text.toStdString();

    // The limit counts characters of the source, not of the coded text: 300 splits into 270 from
    // the start and 30 from the end. Those 30 are 28 letters, the line feed and U+202E, though the
    // last two print as ten characters.
    const QString mega = QString(1'000'000, 'n') + "\n" + QChar(0x202E);
    const QString line = lineText(mega, 300);
    EXPECT_EQ(line, QString(270, 'n') + QString::fromUtf8("\u2026 (1000002 characters in all) \u2026") +
                        QString(28, 'n') + "\\n<U+202E>");
    // The kept end never starts with half a pair either.
    const QString endsInPairs = QString(100, 'a') + QString::fromUtf8("\U0001F600\U0001F600\U0001F600");
    // The length is 106 because each emoji takes two UTF-16 units. A limit of 50 keeps 45 and 5,
    // but the last five units begin inside the first emoji, so four remain: two whole emoji.
    EXPECT_EQ(lineText(endsInPairs, 50),
              QString(45, 'a') + QString::fromUtf8("\u2026 (106 characters in all) \u2026\U0001F600\U0001F600"));
    // A cut never leaves half a pair.
    const QString pairs = QString::fromUtf8("\U0001F600\U0001F600");
    // Three units would end inside the second emoji, so only the first one is kept.
    EXPECT_EQ(lineText(pairs, 3), QString::fromUtf8("\U0001F600\u2026 (4 characters in all)"));
}

// A record whose message or error carries a line break, ESC or a megabyte is one bounded
// record line and, with an error, one error line.
TEST_F(Log2FileTest, ARecordFromOutsideTextStaysItsOwnLines) {
    clock.now = localTime(2025, 3, 14, 9, 0, 0, 0);
    Log2File writer(QDir(tmp.path()), clock.clock());
    Logger::setClock(clock.clock());
    // After its line feed this text looks like a complete record line; it must come out as part of
    // one.
    const std::string forged = "run.h5\n2025-03-14 08:00:00.000Z || x - vardelo - SEVERE - forged\x1b[2J";
    Logger::get("vardelo").warning("Opening " + forged + std::string(1'000'000, 'x'));
    Logger::get("vardelo").severe("Failed", forged);
    Logger::setClock({});
    writer.flush();
    const QStringList lines = readAll(writer.currentFilePath()).split('\n');
    ASSERT_EQ(lines.size(), 4);  // two records, one error line, the end of the file
    EXPECT_TRUE(lines[0].contains("run.h5\\n2025-03-14 08:00:00.000Z || x - vardelo - SEVERE - forged<U+001B>[2J"));
    EXPECT_LT(lines[0].size(), 25'000);
    EXPECT_TRUE(lines[0].contains("characters in all"));
    EXPECT_TRUE(lines[1].endsWith(" - vardelo - SEVERE - Failed"));
    EXPECT_TRUE(lines[2].startsWith("run.h5\\n2025"));
    EXPECT_EQ(lines[3], "");
    for (const QString& l : lines) EXPECT_FALSE(l.contains(QChar(0x1b)));
}
