#pragma once

#include <QString>
#include <QStringList>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "logging/stack_trace.h"
#include "vardelo_logger/clock.h"

namespace vardelo::applog {

enum class Level { trace, debug, info, warning, error, fatal };

struct LogEvent {
    Level level;
    QString message;
    std::optional<QString> error;
    std::optional<StackTrace> stackTrace;
};

class LogFilter {
  public:
    virtual ~LogFilter() = default;
    virtual bool shouldLog(const LogEvent& event) const = 0;
};

// Warnings and worse pass.
class MyFilter : public LogFilter {
  public:
    bool shouldLog(const LogEvent& event) const override;
};

// Turns an event into lines: the error's text, numbered stack frames (2, or 8 with an
// error), then the message lines behind the level's mark.
class PrettyPrinter {
  public:
    static constexpr int kMethodCount = 2;
    static constexpr int kErrorMethodCount = 8;
    // Without frames: the lines a warning shows on the console.
    QStringList log(const LogEvent& event, bool withFrames = true) const;
    static QString levelMark(Level level);
    // Frames of the logger itself, of the C and C++ runtime libraries, and empty lines.
    static bool isSkippedFrame(const QString& frame);
};

class LogOutput {
  public:
    virtual ~LogOutput() = default;
    virtual void output(const QStringList& lines) = 0;
    // One event: the lines kept, and the shorter lines it shows on the console.
    virtual void write(const QStringList& lines, const QStringList& consoleLines) {
        (void)consoleLines;
        output(lines);
    }
};

// Appends each entry, with the version and time stamps, to "<yyyy-MM-dd>_vardelo_APP.log"
// in the log folder; at most 10000 entries a day and run, at most 20 such files kept. The
// entries are echoed on standard error, the folder's notice on standard output.
class FileLogOutput : public LogOutput {
  public:
    enum class Stream { out, err };
    using VersionProvider = std::function<QString()>;
    using Console = std::function<void(Stream, const QString&)>;

    static inline const QString kBaseName = QStringLiteral("vardelo_APP.log");
    static constexpr int kFilesKept = 20;
    static constexpr int kDayLimit = 10000;

    explicit FileLogOutput(QString folder, log::Clock clock = log::systemClock(),
                           VersionProvider version = {}, Console console = {});

    void output(const QStringList& lines) override;
    void write(const QStringList& lines, const QStringList& consoleLines) override;

    QString currentFilePath() const { return currentFile_; }
    int entryCount() const { return count_; }
    // The entry's text as it is appended (tests and the bug report's reader rely on it).
    QString buildEntry(const QStringList& lines) const;

  private:
    void updateLogFileIfNeeded();
    void cleanupOldLogs();
    void append(const QString& text);

    QString folder_;
    log::Clock clock_;
    VersionProvider version_;
    Console console_;
    int count_ = 0;
    QString currentName_;
    QString currentFile_;
};

// The formatting application logger.
class AppLogger {
  public:
    AppLogger(std::unique_ptr<LogFilter> filter, std::unique_ptr<LogOutput> output);

    void log(Level level, const QString& message, std::optional<QString> error = std::nullopt,
             std::optional<StackTrace> stackTrace = std::nullopt);
    void t(const QString& m) { log(Level::trace, m); }
    void d(const QString& m) { log(Level::debug, m); }
    void i(const QString& m) { log(Level::info, m); }
    void w(const QString& m, std::optional<QString> error = std::nullopt,
           std::optional<StackTrace> trace = std::nullopt) {
        log(Level::warning, m, std::move(error), std::move(trace));
    }
    void e(const QString& m, std::optional<QString> error = std::nullopt,
           std::optional<StackTrace> trace = std::nullopt) {
        log(Level::error, m, std::move(error), std::move(trace));
    }
    // An error told on the console in its own words: the file keeps the text, a line break
    // and the stack trace; the console shows the text alone.
    void eTraceInFile(const QString& m, const StackTrace& trace);
    void f(const QString& m, std::optional<QString> error = std::nullopt,
           std::optional<StackTrace> trace = std::nullopt) {
        log(Level::fatal, m, std::move(error), std::move(trace));
    }

  private:
    std::unique_ptr<LogFilter> filter_;
    PrettyPrinter printer_;
    std::unique_ptr<LogOutput> output_;
};

}  // namespace vardelo::applog

namespace vardelo {
// The application logger, writing into the "logs" folder; made on first use.
applog::AppLogger& logger();
}  // namespace vardelo
