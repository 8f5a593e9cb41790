#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "logging/app_logger.h"
#include "logging/log_safe.h"
#include "session/server_config.h"
#include "logging/uncaught_errors.h"
#include "test_support.h"

using namespace vardelo;
using namespace vardelo::applog;
using vardelo::testing::readFile;

namespace {

log::TimePoint localTime(int y, int mo, int d, int h, int mi, int s, int usExtra = 0) {
    QDateTime dt(QDate(y, mo, d), QTime(h, mi, s));
    return log::TimePoint{std::chrono::milliseconds(dt.toMSecsSinceEpoch()) +
                          std::chrono::microseconds(usExtra)};
}

struct Fixture : ::testing::Test {
    QTemporaryDir tmp;
    log::TimePoint now = localTime(2025, 3, 14, 9, 5, 7, 123456);
    QStringList console;
    QStringList errorStream;  // what of the console went to standard error

    std::unique_ptr<FileLogOutput> makeOutput() {
        return std::make_unique<FileLogOutput>(
            tmp.path(), [this] { return now; }, [] { return QStringLiteral("1.2.0-beta"); },
            [this](FileLogOutput::Stream stream, const QString& text) {
                console << text;
                if (stream == FileLogOutput::Stream::err) errorStream << text;
            });
    }
};

StackTrace frames(int n) {
    StackTrace t;
    for (int i = 0; i < n; ++i) t.frames << QStringLiteral("app(frame%1+0x1)").arg(i);
    return t;
}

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
    const QStringList lines = printer.log(LogEvent{Level::warning, "first\nsecond", {}, frames(5)});
    EXPECT_EQ(lines, QStringList({"#0   app(frame0+0x1)", "#1   app(frame1+0x1)",
                                  QString::fromUtf8("\u26A0\uFE0F first"),
                                  QString::fromUtf8("\u26A0\uFE0F second")}));
}

TEST(PrettyPrinterTest, ErrorShowsItsTextAndUpToEightFramesWithoutRuntimeFrames) {
    StackTrace trace = frames(12);
    trace.frames.insert(1, "/lib/x86_64-linux-gnu/libc.so.6(__libc_start_main+0x8a)");
    trace.frames.insert(2, "");
    trace.frames.insert(3, "app(vardelo::applog::AppLogger::log()+0x10)");
    PrettyPrinter printer;
    const QStringList lines =
        printer.log(LogEvent{Level::error, "it broke", QString("bad input\nline two"), trace});
    ASSERT_EQ(lines.size(), 2 + 8 + 1);
    EXPECT_EQ(lines[0], "bad input");
    EXPECT_EQ(lines[1], "line two");
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(lines[2 + i], QStringLiteral("#%1   app(frame%1+0x1)").arg(i));
    EXPECT_EQ(lines.last(), QString::fromUtf8("\u26D4 it broke"));
}

TEST(PrettyPrinterTest, FatalMarkAndStackAtTheCall) {
    PrettyPrinter printer;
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
    const qint64 micros =
        std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
    EXPECT_EQ(readFile(file), "line one\nline two\nvardelo version: 1.2.0-beta \n"
                              "UTC time: 08:05:07 14-03-2025 - local time: 09:05:07 14-03-2025 - "
                              "timestamp: " + QString::number(micros) + "\n\n\n");
    EXPECT_EQ(console.last(), "line one\nline two");
    EXPECT_EQ(errorStream, QStringList({"line one\nline two"}));  // "logging in" is not an error
}

TEST_F(Fixture, InfoIsDroppedAndWarningWritten) {
    AppLogger log(std::make_unique<MyFilter>(), makeOutput());
    log.i("just info");
    EXPECT_FALSE(QFile::exists(tmp.path() + "/2025-03-14_vardelo_APP.log"));
    EXPECT_EQ(console.size(), 1);  // only "logging in"
    log.w("careful");
    const QString text = readFile(tmp.path() + "/2025-03-14_vardelo_APP.log");
    EXPECT_TRUE(text.contains(QString::fromUtf8("\u26A0\uFE0F careful\nvardelo version: ")));
    EXPECT_FALSE(text.contains("just info"));
}

TEST_F(Fixture, AWarningShowsNoFramesOnTheConsoleButKeepsThemInTheFile) {
    AppLogger log(std::make_unique<MyFilter>(), makeOutput());
    log.w("careful", std::nullopt, frames(3));
    log.e("it broke", QStringLiteral("bad input"), frames(3));
    const QString warning = QString::fromUtf8("\u26A0\uFE0F careful");
    const QString error = QString::fromUtf8("\u26D4 it broke");
    ASSERT_EQ(errorStream.size(), 2);
    EXPECT_EQ(errorStream[0], warning);
    EXPECT_EQ(errorStream[1], "bad input\n#0   app(frame0+0x1)\n#1   app(frame1+0x1)\n"
                              "#2   app(frame2+0x1)\n" + error);
    const QString text = readFile(tmp.path() + "/2025-03-14_vardelo_APP.log");
    EXPECT_TRUE(text.startsWith("#0   app(frame0+0x1)\n#1   app(frame1+0x1)\n" + warning + "\n"));
    EXPECT_TRUE(text.contains("\n\n\nbad input\n#0   app(frame0+0x1)\n"));
}

// A failure the user reads on the console: one line there, the text and its frames in the file.
TEST_F(Fixture, AnErrorWithItsTraceInTheFileIsOneLineOnTheConsole) {
    AppLogger log(std::make_unique<MyFilter>(), makeOutput());
    StackTrace trace = frames(3);
    log.eTraceInFile("store is locked by another process", trace);
    ASSERT_EQ(errorStream.size(), 1);
    EXPECT_EQ(errorStream[0], QString::fromUtf8("\u26D4 store is locked by another process"));
    const QString text = readFile(tmp.path() + "/2025-03-14_vardelo_APP.log");
    EXPECT_TRUE(text.contains("#0   app(frame0+0x1)\n")) << text.toStdString();
    // The frames as the file writes an event's trace, and none as an entry of its own.
    EXPECT_TRUE(text.contains(QString::fromUtf8("#0   app(frame0+0x1)\n#1   app(frame1+0x1)\n"
                                                "\u26D4 store is locked by another process\n")))
        << text.toStdString();
    EXPECT_FALSE(text.contains(QString::fromUtf8("\u26D4 ") + trace.frames[0])) << text.toStdString();
}

// Outside texts and addresses in log lines: no signature, no raw control character, no
// megabyte; addresses keep their form.
TEST_F(Fixture, EntriesKeepNoSignatureNoRawControlAndNoMegabyte) {
    AppLogger log(std::make_unique<MyFilter>(), makeOutput());
    const QString description = QString::fromUtf8("\u202Edenied") + QString(1'000'000, 'x') + QChar(0x202E);
    log.e("OpenID sign-in failed: access_denied", description);
    log.w("Could not open s3://bucket/run.h5?X-Amz-Signature=secret1 or "
          "http://127.0.0.1:9/log?X-Signature=secret2#f");
    log.w("Only web addresses can be opened: file:///etc/passwd");
    log.w(QString::fromUtf8("name \u2066x\u2069 and \u200B"));
    const QString text = readFile(tmp.path() + "/2025-03-14_vardelo_APP.log");
    EXPECT_LT(text.size(), 100'000);
    EXPECT_TRUE(text.contains("<U+202E>denied"));
    EXPECT_TRUE(text.contains("characters in all"));
    EXPECT_TRUE(text.contains("Could not open s3://bucket/run.h5 or http://127.0.0.1:9/log\n"));
    EXPECT_TRUE(text.contains("Only web addresses can be opened: file:///etc/passwd\n"));
    EXPECT_TRUE(text.contains("name <U+2066>x<U+2069> and <U+200B>"));
    for (const char* secret : {"secret1", "secret2"}) EXPECT_FALSE(text.contains(QLatin1String(secret)));
    for (const char16_t c : {u'\u202E', u'\u2066', u'\u2069', u'\u200B'}) EXPECT_FALSE(text.contains(QChar(c)));
    // The console got the same lines.
    for (const QString& line : errorStream) {
        EXPECT_FALSE(line.contains("secret1") || line.contains(QChar(0x202E)));
        EXPECT_LT(line.size(), 100'000);
    }
}

// Qt's own messages name what it was handed, as its browser launcher does: they reach the
// console and the log redacted. The child process installs the program's handler.
TEST(AppLoggerConsole, QtsOwnMessagesAreRedactedOnTheConsoleAndInTheLog) {
    if (qEnvironmentVariableIsSet("VARDELO_QT_MESSAGE_CHILD")) {
        qputenv("LOCALAPPDATA", qgetenv("VARDELO_QT_MESSAGE_CHILD"));
        installPlatformErrorHandler();
        qWarning("Unable to detect a web browser to launch '%s'",
                 "http://127.0.0.1:9/log?X-Signature=secret1");
        qCritical("%s", QString::fromUtf8("the plugin broke on s3://b/k?X-Amz-Signature=secret2 \u202Eevil")
                            .toUtf8()
                            .constData());
        return;
    }
    QTemporaryDir home;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VARDELO_QT_MESSAGE_CHILD", home.path());
    child.setProcessEnvironment(env);
    child.start(QFileInfo("/proc/self/exe").symLinkTarget(),
                {"--gtest_filter=AppLoggerConsole.QtsOwnMessagesAreRedactedOnTheConsoleAndInTheLog"});
    ASSERT_TRUE(child.waitForFinished(120000));
    ASSERT_EQ(child.exitCode(), 0);
    const QString err = QString::fromUtf8(child.readAllStandardError());
    EXPECT_TRUE(err.contains("Unable to detect a web browser to launch 'http://127.0.0.1:9/log'")) << err.toStdString();
    EXPECT_TRUE(err.contains("s3://b/k <U+202E>evil")) << err.toStdString();
    const QString logs = home.path() + "/halvane/kaplet/logs";
    const QStringList files = QDir(logs).entryList({"*_vardelo_APP.log"}, QDir::Files);
    ASSERT_EQ(files.size(), 1);
    const QString kept = readFile(logs + "/" + files[0]);
    EXPECT_TRUE(kept.contains("the plugin broke on s3://b/k <U+202E>evil"));
    for (const QString& text : {err, kept}) {
        EXPECT_FALSE(text.contains("secret1") || text.contains("secret2"));
        EXPECT_FALSE(text.contains(QChar(0x202E)));
    }
}

// The real program's console: the child runs this same test with the marker set and logs
// through the application logger into its own folder.
TEST(AppLoggerConsole, WarningsAndErrorsGoToStandardErrorAndOnlyErrorsShowTheirFrames) {
    if (qEnvironmentVariableIsSet("VARDELO_LOGGER_CHILD")) {
        // The test program points its folders elsewhere at start; the logger's come from here.
        qputenv("LOCALAPPDATA", qgetenv("VARDELO_LOGGER_CHILD"));
        logger().i("just info");
        logger().w("careful now");
        logger().e("it broke", QStringLiteral("bad input"));
        return;
    }
    QTemporaryDir home;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VARDELO_LOGGER_CHILD", home.path());
    child.setProcessEnvironment(env);
    child.start(QFileInfo("/proc/self/exe").symLinkTarget(),
                {"--gtest_filter=AppLoggerConsole.WarningsAndErrorsGoToStandardErrorAndOnlyErrorsShowTheirFrames"});
    ASSERT_TRUE(child.waitForFinished(120000));
    ASSERT_EQ(child.exitCode(), 0);
    const QString out = QString::fromLocal8Bit(child.readAllStandardOutput());
    const QStringList err = QString::fromLocal8Bit(child.readAllStandardError()).split('\n');
    const QString logs = home.path() + "/halvane/kaplet/logs";
    EXPECT_TRUE(out.contains("logging in  " + logs)) << out.toStdString();
    EXPECT_FALSE(out.contains("careful now") || out.contains("it broke") || out.contains("just info"));

    const QString warning = QString::fromUtf8("\u26A0\uFE0F careful now");
    const QString error = QString::fromUtf8("\u26D4 it broke");
    const qsizetype w = err.indexOf(warning), b = err.indexOf("bad input"), e = err.indexOf(error);
    ASSERT_TRUE(w >= 0 && b > w && e > b) << err.join('\n').toStdString();
    for (qsizetype i = 0; i < w; ++i) EXPECT_FALSE(err[i].startsWith('#')) << err[i].toStdString();
    EXPECT_TRUE(err[b + 1].startsWith("#0   "));  // an error keeps its frames
    EXPECT_FALSE(err.join('\n').contains("just info"));

    // The file still holds the warning's frames.
    const QStringList files = QDir(logs).entryList({"*_vardelo_APP.log"}, QDir::Files);
    ASSERT_EQ(files.size(), 1);
    const QStringList kept = readFile(logs + "/" + files[0]).split('\n');
    const qsizetype kw = kept.indexOf(warning);
    ASSERT_GE(kw, 1);
    EXPECT_TRUE(kept[kw - 1].startsWith('#'));
}

TEST_F(Fixture, FirstEntryAfterMidnightGoesToANewFile) {
    auto output = makeOutput();
    output->output({"before"});
    output->output({"before again"});
    EXPECT_EQ(output->entryCount(), 2);
    now = localTime(2025, 3, 15, 0, 0, 1);
    output->output({"after"});
    EXPECT_EQ(output->entryCount(), 1);
    EXPECT_TRUE(readFile(tmp.path() + "/2025-03-15_vardelo_APP.log").startsWith("after\n"));
    EXPECT_FALSE(readFile(tmp.path() + "/2025-03-14_vardelo_APP.log").contains("after"));
}

TEST_F(Fixture, TwoRunsOnOneDayAppendToTheSameFile) {
    makeOutput()->output({"first run"});
    makeOutput()->output({"second run"});
    const QString text = readFile(tmp.path() + "/2025-03-14_vardelo_APP.log");
    EXPECT_TRUE(text.startsWith("first run\n"));
    EXPECT_TRUE(text.contains("\n\n\nsecond run\n"));
}

TEST_F(Fixture, DayLimitWritesTheLimitLineOnceThenNothingUntilTheNextDay) {
    auto output = makeOutput();
    for (int i = 0; i < FileLogOutput::kDayLimit; ++i) output->output({"e"});
    output->output({"over"});
    output->output({"further"});
    const QString text = readFile(tmp.path() + "/2025-03-14_vardelo_APP.log");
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
        f.flush();
        // Modification times run against the names, so the sort must use the times.
        f.setFileTime(base.addDays(-i), QFileDevice::FileModificationTime);
    }
    for (const char* other : {"/2024_01_01_10_00_00_vardelo.txt", "/logs.zip"}) {
        QFile f(tmp.path() + other);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.setFileTime(base.addYears(-5), QFileDevice::FileModificationTime);
    }
    makeOutput();
    const QStringList left = QDir(tmp.path()).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(left.filter("_vardelo_APP.log").size(), 20);
    for (const char* gone : {"2024-01-21_vardelo_APP.log", "2024-01-22_vardelo_APP.log",
                             "2024-01-23_vardelo_APP.log"})
        EXPECT_FALSE(left.contains(gone)) << gone;
    EXPECT_TRUE(left.contains("2024-01-01_vardelo_APP.log"));
    EXPECT_TRUE(left.contains("2024_01_01_10_00_00_vardelo.txt"));
    EXPECT_TRUE(left.contains("logs.zip"));
}

}  // namespace

// A name from outside carrying a line break, ESC and a megabyte: the console line that names
// it and the log entry are each one escaped, bounded line, on standard output, on standard
// error and in the file. The child runs this same test with the marker set.
TEST(AppLoggerConsole, AnOutsideNameIsOneEscapedBoundedLineOnTheConsoleAndInTheLog) {
    const QString evil = QString::fromUtf8("line1\nline2 \x1b[2J\x1b]0;owned\x07") + QString(1'000'000, 'x') +
                         QChar(0x202E);
    if (qEnvironmentVariableIsSet("VARDELO_OUTSIDE_NAME_CHILD")) {
        qputenv("LOCALAPPDATA", qgetenv("VARDELO_OUTSIDE_NAME_CHILD"));
        // A connector's name as the create form prints it, and a server the list leaves out.
        printLine(QStringLiteral("  - ") + evil);
        nlohmann::ordered_json doc;
        doc["server_addresses"][evil.toStdString()] = {{"kaplet_url", "http://kaplet.example.org/"}};
        doc["version"] = "1.1";
        const auto configs = ServerInfoMgr::configsFromDocument(doc);
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(configs.empty() ? 0 : 3);
    }
    QTemporaryDir home;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VARDELO_OUTSIDE_NAME_CHILD", home.path());
    child.setProcessEnvironment(env);
    child.start(QFileInfo("/proc/self/exe").symLinkTarget(),
                {"--gtest_filter=AppLoggerConsole.AnOutsideNameIsOneEscapedBoundedLineOnTheConsoleAndInTheLog"});
    ASSERT_TRUE(child.waitForFinished(120000));
    ASSERT_EQ(child.exitCode(), 0);
    const QByteArray out = child.readAllStandardOutput();
    const QByteArray err = child.readAllStandardError();
    const QString logs = home.path() + "/halvane/kaplet/logs";
    const QStringList files = QDir(logs).entryList({"*_vardelo_APP.log"}, QDir::Files);
    ASSERT_EQ(files.size(), 1);
    const QByteArray kept = readFile(logs + "/" + files[0]).toUtf8();
    const auto linesNaming = [](const QByteArray& text) {
        QList<QByteArray> found;
        for (const QByteArray& line : text.split('\n'))
            if (line.contains("line1") || line.contains("line2") || line.contains("xxxxxxxx")) found << line;
        return found;
    };
    const QByteArray escaped = "line1\\nline2 <U+001B>[2J<U+001B>]0;owned<U+0007>xxx";
    for (const QByteArray& text : {out, err, kept}) {
        EXPECT_FALSE(text.contains('\x1b') || text.contains('\x07'));
        EXPECT_FALSE(text.contains("\xe2\x80\xae"));  // U+202E as UTF-8
        const auto lines = linesNaming(text);
        ASSERT_EQ(lines.size(), 1) << text.left(2000).toStdString();
        EXPECT_TRUE(lines[0].contains(escaped)) << lines[0].left(200).toStdString();
        EXPECT_LT(lines[0].size(), 30'000);
        EXPECT_TRUE(lines[0].contains("characters in all"));
    }
    EXPECT_TRUE(linesNaming(out)[0].startsWith("  - line1\\nline2"));
    EXPECT_TRUE(linesNaming(kept)[0].startsWith(QString::fromUtf8("\u26A0\uFE0F Server \"line1\\nline2").toUtf8()));
}

// The escaper of console and log lines: a line break, a carriage return, ESC and the
// characters that reorder a line never stay raw, addresses lose their query, and a piece of
// outside text is bounded tighter than a whole entry.
TEST(LogSafe, OneLineNoControlNoSignatureAndBounded) {
    struct Case {
        QString text;
        QString expected;
    };
    const std::vector<Case> cases = {
        {"line1\nline2", "line1\\nline2"},
        {QString::fromUtf8("a\r\x1b[1Ab"), "a\\r<U+001B>[1Ab"},
        {QString::fromUtf8("x\u202Eexe.txt"), "x<U+202E>exe.txt"},
        // Blank fillers and a selector after a Latin letter hide as much as a format character.
        {QString::fromUtf8("ad\u3164min \u2800x a\uFE0Fb"), "ad<U+3164>min <U+2800>x a<U+FE0F>b"},
        {"see https://s3/b/k?X-Amz-Signature=s\nnext", "see https://s3/b/k\\nnext"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(logEntryText(c.text), c.expected);
        EXPECT_EQ(logSafe(c.text), c.expected);
    }
    const QString mega(1'000'000, 'n');
    EXPECT_EQ(logSafe(mega), QString(180, 'n') + QString::fromUtf8("\u2026 (1000000 characters in all)"));
    EXPECT_EQ(logEntryText(mega).size(), kLogEntryTextLimit - kLogEntryTextLimit / 10 +
                                             QString::fromUtf8("\u2026 (1000000 characters in all)").size());
    // A long line keeps its end; a word cut at the kept end's start goes, since it could be
    // the query of an address whose start was cut away.
    const QString ends = QString(1'000, 'n') + " https://s3/b/k?X-Amz-Signature=secret end\x1b\u202E";
    const QString kept = logSafe(ends, 100);
    EXPECT_EQ(kept, QString(90, 'n') + QString::fromUtf8("\u2026 (1044 characters in all) \u2026 end<U+001B><U+202E>"));
    const QString signedEnd = QString(1'000, 'n') + " https://s3/b/k?X-Amz-Signature=secret";
    EXPECT_FALSE(logSafe(signedEnd, 100).contains("secret")) << logSafe(signedEnd, 100).toStdString();
}

// A message is one line whatever it holds: lines shaped like stack frames at its end, or in
// its middle, never start lines of their own; a megabyte of them stays bounded.
TEST(LogSafe, AMessageShapedLikeATraceStaysOneLine) {
    struct Case {
        QString text;
        QString expected;
    };
    const std::vector<Case> cases = {
        {"ok\nx(forged text) [0x0]", "ok\\nx(forged text) [0x0]"},
        {"a\n./x(+0x1) [0x1]\nb", "a\\n./x(+0x1) [0x1]\\nb"},
        {QString::fromUtf8("Server \"a\n\u26A0\uFE0F forged\n\x1b[2J\" failed\n./vardelo(main+0x1) [0x5]"),
         QString::fromUtf8("Server \"a\\n\u26A0\uFE0F forged\\n<U+001B>[2J\" failed\\n./vardelo(main+0x1) [0x5]")},
    };
    for (const auto& c : cases) EXPECT_EQ(logEntryText(c.text), c.expected);
    QString frames;
    for (int i = 0; i < 100'000; ++i) frames += "\n./x(f+0x1) [0x1]";
    const QString big = logEntryText("head" + frames);
    EXPECT_FALSE(big.contains('\n'));
    // The bound counts the characters looked at; each break looked at is written as two.
    EXPECT_LE(big.size(), 2 * kLogEntryTextLimit + 100);
    EXPECT_TRUE(big.contains(QStringLiteral(" (%1 characters in all)").arg(4 + frames.size())));
}

// Through the logger: outside text shaped like frames at the end of a message gives no line of
// its own; a trace handed to the logger keeps its frames one a line, below the one message line.
TEST_F(Fixture, OnlyTheTraceArgumentWritesFrameLines) {
    AppLogger log(std::make_unique<MyFilter>(), makeOutput());
    const QString mark = QString::fromUtf8("\u26D4 ");
    log.e("ok\nx(forged text) [0x0]", std::nullopt, applog::StackTrace{});
    const applog::StackTrace trace = applog::StackTrace::current();
    ASSERT_FALSE(trace.frames.isEmpty());
    log.e("Error loading scopes: line1\nline2", std::nullopt, trace);
    const QStringList kept = readFile(tmp.path() + "/2025-03-14_vardelo_APP.log").split('\n');
    QStringList marked;
    QStringList frameLines;
    for (const QString& line : kept) {
        if (line.startsWith(mark)) marked << line;
        if (line.startsWith('#')) frameLines << line;
    }
    EXPECT_EQ(marked, (QStringList{mark + "ok\\nx(forged text) [0x0]",
                                   mark + "Error loading scopes: line1\\nline2"}));
    // The frames are the trace's own, in its order, numbered from 0.
    ASSERT_FALSE(frameLines.isEmpty());
    qsizetype from = 0;
    for (qsizetype i = 0; i < frameLines.size(); ++i) {
        const QString prefix = QStringLiteral("#%1   ").arg(i);
        ASSERT_TRUE(frameLines[i].startsWith(prefix)) << frameLines[i].toStdString();
        const qsizetype at = trace.frames.indexOf(frameLines[i].mid(prefix.size()), from);
        ASSERT_GE(at, from) << frameLines[i].toStdString();
        from = at + 1;
    }
}
