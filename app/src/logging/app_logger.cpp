/*
 * Turns log calls into dated file entries with a console echo. AppLogger filters an event, reduces
 * its texts to one line, lets the printer build the lines and hands them to the output. The output
 * picks the day's file first, then appends, echoes and counts, and the count decides when the
 * day's logging stops. A std::exception thrown while an entry is formatted or written ends as a
 * line on standard error, so logging does not fail the code that logs.
 */
#include "logging/app_logger.h"
#include "logging/log_safe.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstdio>

#include "platform/folders.h"
#include "settings/version.h"

namespace vardelo::applog {

namespace {

qint64 micros(log::TimePoint t) {
    return std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
}

// QDateTime works in milliseconds, so the rest is cut: 1500999 microseconds become 1500 ms. The
// result is in local time, which makes the log file change at local midnight.
QDateTime localDateTime(log::TimePoint t) {
    return QDateTime::fromMSecsSinceEpoch(micros(t) / 1000);
}

void printToConsole(FileLogOutput::Stream stream, const QString& text) {
    std::FILE* file = stream == FileLogOutput::Stream::err ? stderr : stdout;
    std::fprintf(file, "%s\n", text.toLocal8Bit().constData());
    // Flushed at once, so the line is out even if the process dies right after it.
    std::fflush(file);
}

}  // namespace

bool MyFilter::shouldLog(const LogEvent& event) const {
    // Relies on Level being declared from least to most severe.
    return event.level >= Level::warning;
}

// Levels below warning have no mark; their lines then start with just the space that log() adds.
QString PrettyPrinter::levelMark(Level level) {
    switch (level) {
        case Level::warning:
            return QStringLiteral("\u26A0\uFE0F");
        case Level::error:
            return QStringLiteral("\u26D4");
        case Level::fatal:
            return QString::fromUtf8("\xF0\x9F\x91\xBE");
        default:
            return QString();
    }
}

// Looks for the names anywhere in the frame's text, which holds the binary's path as well as the
// function. The "vardelo::" entries match only because StackTrace has demangled the names first.
bool PrettyPrinter::isSkippedFrame(const QString& frame) {
    if (frame.trimmed().isEmpty()) return true;
    static const char* const skipped[] = {
        "vardelo::applog::", "vardelo::logger()", "libc.so", "libstdc++.so",
        "libgcc_s.so",       "ld-linux",          "libc-",   "libpthread"};
    for (const char* s : skipped) {
        if (frame.contains(QLatin1String(s))) return true;
    }
    return false;
}

QStringList PrettyPrinter::log(const LogEvent& event, bool withFrames) const {
    QStringList lines;
    if (event.error) lines << event.error->split(QLatin1Char('\n'));
    if (withFrames) {
        // Without a trace from the caller the stack is taken here, inside the logger. The logger's
        // own frames then come first and isSkippedFrame() has to drop them.
        const StackTrace trace = event.stackTrace ? *event.stackTrace : StackTrace::current();
        const int limit = event.error ? kErrorMethodCount : kMethodCount;
        // Counts the frames shown, not those looked at: with a limit of 2, the frames logger, a,
        // b, c give "#0 a" and "#1 b".
        int index = 0;
        for (const QString& frame : trace.frames) {
            if (index >= limit) break;
            if (isSkippedFrame(frame)) continue;
            lines << QStringLiteral("#%1   %2").arg(index++).arg(frame);
        }
    }
    const QString mark = levelMark(event.level);
    for (const QString& line : event.message.split(QLatin1Char('\n')))
        lines << mark + QLatin1Char(' ') + line;
    return lines;
}

FileLogOutput::FileLogOutput(QString folder, log::Clock clock, VersionProvider version,
                             Console console)
    : folder_(std::move(folder)),
      clock_(std::move(clock)),
      version_(std::move(version)),
      console_(std::move(console)) {
    // Both defaults must be set before the calls below, as cleanupOldLogs() and the folder notice
    // already use console_.
    if (!version_) version_ = [] { return vardeloVersion(); };
    if (!console_) console_ = printToConsole;
    updateLogFileIfNeeded();
    cleanupOldLogs();
    console_(Stream::out, QStringLiteral("logging in  ") + folder_);
}

// Called before a write, so an entry at 00:01 goes to a new file although the one at 23:59 went to
// the old. The new name also restarts the day's count. A new run starts at 0 too, even if it
// appends to a file that already exists.
void FileLogOutput::updateLogFileIfNeeded() {
    const QString name = localDateTime(clock_()).toString(QStringLiteral("yyyy-MM-dd")) +
                         QLatin1Char('_') + kBaseName;
    if (name == currentName_) return;
    currentName_ = name;
    currentFile_ = folder_ + QLatin1Char('/') + name;
    count_ = 0;
}

void FileLogOutput::cleanupOldLogs() {
    QDir dir(folder_);
    QFileInfoList files;
    for (const QFileInfo& info : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
        // Matched on the file's own name, so a folder path that happens to hold the base
        // name does not make every file a candidate.
        if (info.fileName().contains(kBaseName)) files << info;
    }
    // Oldest first, by time of last change and not by the date in the name.
    std::sort(files.begin(), files.end(), [](const QFileInfo& a, const QFileInfo& b) {
        return a.lastModified() < b.lastModified();
    });
    // With 23 matching files the first three go. A file leaves the list before its removal is
    // tried, so one that cannot be deleted is reported and passed over instead of being tried
    // forever.
    while (files.size() > kFilesKept) {
        const QFileInfo oldest = files.takeFirst();
        QFile file(oldest.absoluteFilePath());
        if (!file.remove()) {
            console_(Stream::err, QStringLiteral("Error deleting log file: ") + file.errorString() +
                                      QLatin1Char('\n') + StackTrace::current().toString());
        }
    }
}

QString FileLogOutput::buildEntry(const QStringList& lines) const {
    // The clock is read once, so the UTC time, the local time and the timestamp name the same
    // instant. The timestamp keeps the microseconds that the other two lose.
    const log::TimePoint now = clock_();
    const QDateTime local = localDateTime(now);
    const QString pattern = QStringLiteral("HH:mm:ss dd-MM-yyyy");
    return lines.join(QLatin1Char('\n')) + QStringLiteral("\nvardelo version: ") + version_() +
           QStringLiteral(" \n") + QStringLiteral("UTC time: ") + local.toUTC().toString(pattern) +
           QStringLiteral(" - local time: ") + local.toString(pattern) +
           QStringLiteral(" - timestamp: ") + QString::number(micros(now)) +
           QStringLiteral("\n\n\n");
}

void FileLogOutput::append(const QString& text) {
    // Opened anew for each entry, which lets the path change between entries, and closed when the
    // QFile goes out of scope. Opening creates a missing file but not a missing folder.
    QFile file(currentFile_);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        // Reported on the console only: logging it would fail again.
        std::fprintf(stderr, "application log: cannot open %s: %s\n", qPrintable(currentFile_),
                     qPrintable(file.errorString()));
        // Returns normally, so write() still echoes the entry on the console and counts it.
        return;
    }
    file.write(text.toUtf8());
    file.flush();
}

void FileLogOutput::output(const QStringList& lines) {
    write(lines, lines);
}

void FileLogOutput::write(const QStringList& lines, const QStringList& consoleLines) {
    try {
        // Must come before the count is tested: on a new day it sets the count back to 0, which
        // starts logging again after a day that reached its limit.
        updateLogFileIfNeeded();
        if (count_ < kDayLimit) {
            append(buildEntry(lines));
            console_(Stream::err, consoleLines.join(QLatin1Char('\n')));
            ++count_;
        } else if (count_ == kDayLimit) {
            // Entries are written while the count is 0 to 9999. At 10000 this notice is written
            // once and the count moves to 10001, where neither branch applies: file and console
            // then stay silent until the date changes.
            append(QStringLiteral("Reached day log limit %1. stopped logging.\n").arg(kDayLimit));
            ++count_;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "application log: %s\n%s\n", e.what(),
                     qPrintable(StackTrace::current().toString()));
    }
}

AppLogger::AppLogger(std::unique_ptr<LogFilter> filter, std::unique_ptr<LogOutput> output)
    : filter_(std::move(filter)), output_(std::move(output)) {}

// Kept out of line so that it stays a frame of its own, which isSkippedFrame() knows by its
// namespace.
__attribute__((noinline)) void AppLogger::log(Level level, const QString& message,
                                              std::optional<QString> error,
                                              std::optional<StackTrace> stackTrace) {
    LogEvent event{level, message, std::move(error), std::move(stackTrace)};
    // Tested before the texts are rewritten and a stack is taken, so a dropped event costs little.
    if (!filter_->shouldLog(event)) return;
    try {
        // Messages carry outside texts and addresses: the one place they are made safe. A
        // message is one line; the frames come from the event's trace, never from its text.
        event.message = logEntryText(event.message);
        // The error's line breaks become codes here, so the printer's split of it gives a single
        // line.
        if (event.error) event.error = logEntryText(*event.error);
        const QStringList lines = printer_.log(event);
        // The file keeps a warning's frames; the console shows only its text.
        output_->write(lines, event.level >= Level::error ? lines : printer_.log(event, false));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "application log: %s\n", e.what());
    }
}

void AppLogger::eTraceInFile(const QString& m, const StackTrace& trace) {
    // The frames go to the file as the event's trace; the message stays one line.
    LogEvent event{Level::error, m, std::nullopt, trace};
    if (!filter_->shouldLog(event)) return;
    try {
        event.message = logEntryText(event.message);
        LogEvent shown{Level::error, logEntryText(m), std::nullopt, std::nullopt};
        output_->write(printer_.log(event), printer_.log(shown, false));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "application log: %s\n", e.what());
    }
}

}  // namespace vardelo::applog

namespace vardelo {

// The first call builds the output, which deletes surplus old logs and prints the folder notice.
// C++ runs the initialisation of a local static once, even when several threads call together.
applog::AppLogger& logger() {
    // Never destroyed: errors may be logged until the very end of the process.
    static auto* instance = new applog::AppLogger(
        std::make_unique<applog::MyFilter>(), std::make_unique<applog::FileLogOutput>(getLogDir()));
    return *instance;
}

}  // namespace vardelo
