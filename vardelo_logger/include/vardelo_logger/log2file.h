#pragma once

#include <QDir>
#include <QFile>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariant>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "vardelo_logger/clock.h"
#include "vardelo_logger/log_record.h"
#include "vardelo_logger/logger.h"

Q_DECLARE_METATYPE(vardelo::log::LogRecord)

namespace vardelo::log {

// One buffered record; the tag is empty for records of the UI thread.
struct LogItem {
    LogRecord record;
    std::optional<std::string> tag;
};

// The line(s) of one buffered item, each ending in a line feed.
QString formatLogItem(const LogItem& item);

class Log2File;

// Thread-safe end of a writer's receive port: worker threads post copies of their records.
// Anything that is not a LogRecord is dropped.
class LogSendPort {
public:
    void send(const QVariant& message);
    void send(const LogRecord& record) { send(QVariant::fromValue(record)); }

private:
    friend class Log2File;
    struct Sink;
    explicit LogSendPort(std::shared_ptr<Sink> sink) : sink_(std::move(sink)) {}
    std::shared_ptr<Sink> sink_;
};

// What a worker thread needs to send its records to the record log.
struct WorkerLogsRequest {
    Level level;
    std::shared_ptr<LogSendPort> port;
};

// Forwards the records logged on the calling thread to a worker port instead of the
// process's root stream; installed by a worker thread for its own lifetime.
class WorkerLogForwarding {
public:
    explicit WorkerLogForwarding(WorkerLogsRequest request);
    ~WorkerLogForwarding();
    WorkerLogForwarding(const WorkerLogForwarding&) = delete;
    WorkerLogForwarding& operator=(const WorkerLogForwarding&) = delete;

    // True when the record was taken by the calling thread's forwarding.
    static bool forward(const LogRecord& record);

private:
    WorkerLogsRequest request_;
    WorkerLogForwarding* previous_;
};

// The record-log writer: buffers records and appends them every 200 ms to
// "<folder>/<yyyy_MM_dd_HH_mm_ss>_vardelo.txt", a new file at each change of day.
class Log2File : public QObject {
    Q_OBJECT
public:
    static constexpr int kRecordLimit = 10000;
    static constexpr int kFlushIntervalMs = 200;

    explicit Log2File(const QDir& folder, Clock clock = systemClock(), QObject* parent = nullptr);
    ~Log2File() override;

    // Opens a new receive port for a worker; its records get the tag "netcdf4_worker".
    std::shared_ptr<LogSendPort> addWorkerLogger();

    void enqueue(LogItem item);
    // One pass of the periodic flush (also run by the timer).
    void flush();

    QString currentFilePath() const { return file_.fileName(); }
    int recordCount() const { return count_; }
    std::size_t bufferedCount() const;

private:
    void openFile();

    QDir folder_;
    Clock clock_;
    mutable std::mutex mutex_;
    std::vector<LogItem> buffer_;
    int count_ = 0;
    TimePoint startTime_;
    QFile file_;
    QTimer timer_;
    Logger::SubscriptionId subscription_ = 0;
    std::vector<std::shared_ptr<LogSendPort::Sink>> sinks_;
    bool reportedOpenFailure_ = false;
};

}  // namespace vardelo::log
