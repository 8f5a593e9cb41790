/*
 * Writes the record log: records gather in one buffer, and a timer moves them to the file. Those
 * from the root logger's stream arrive untagged, while those of a thread with a
 * WorkerLogForwarding go through its port and Sink and arrive with the worker tag. flush takes the
 * whole buffer, appends it as text and changes files when the local day does. Where both locks are
 * needed, the sink's mutex is taken before the buffer's.
 */
#include "vardelo_logger/log2file.h"

#include <QTextStream>
#include <cstdio>

#include "vardelo_logger/line_text.h"
#include "vardelo_logger/time_format.h"

namespace vardelo::log {

namespace {

const char* const kWorkerTag = "netcdf4_worker";

// Innermost forwarding of the current thread; null means its records go to the loggers' listeners.
thread_local WorkerLogForwarding* tlsForwarding = nullptr;

void appendWithLineFeed(QString& out, const QString& text) {
    out += text;
    out += QLatin1Char('\n');
}

}  // namespace

// Shared between the writer and the ports it handed out; a port may outlive its writer.
struct LogSendPort::Sink {
    std::mutex mutex;
    Log2File* writer = nullptr;
};

void LogSendPort::send(const QVariant& message) {
    // canConvert alone would also accept types that merely convert to a LogRecord, so the exact
    // type is checked too.
    if (!message.canConvert<LogRecord>() || message.metaType() != QMetaType::fromType<LogRecord>())
        return;
    // Held through enqueue, so the writer's destructor, which needs the same lock to clear the
    // pointer, cannot finish in the middle of a send.
    std::lock_guard lock(sink_->mutex);
    if (sink_->writer) sink_->writer->enqueue(LogItem{message.value<LogRecord>(), kWorkerTag});
}

WorkerLogForwarding::WorkerLogForwarding(WorkerLogsRequest request)
    : request_(std::move(request)), previous_(tlsForwarding) {
    tlsForwarding = this;
}

// Restores the enclosing forwarding, so nested ones must end in reverse order and on the thread
// that made them.
WorkerLogForwarding::~WorkerLogForwarding() { tlsForwarding = previous_; }

bool WorkerLogForwarding::forward(const LogRecord& record) {
    WorkerLogForwarding* f = tlsForwarding;
    if (!f) return false;
    if (record.level.value >= f->request_.level.value && f->request_.port)
        f->request_.port->send(record);
    // Also true for a record below the requested level or without a port: it is dropped here and
    // does not reach the root stream.
    return true;
}

// An untagged record reads "<UTC> || <local> - <logger> - <level> - <message>"; a tag takes the
// place of the first " - " as " ** tag ** ". An error and a stack trace follow on lines of their
// own, the trace with its own line breaks kept.
QString formatLogItem(const LogItem& item) {
    const LogRecord& r = item.record;
    QString line = formatUtc(r.time) + QStringLiteral(" || ") + formatLocal(r.time);
    if (item.tag) {
        line += QStringLiteral(" ** ") + QString::fromStdString(*item.tag) + QStringLiteral(" ** ");
    } else {
        line += QStringLiteral(" - ");
    }
    line += QString::fromStdString(r.loggerName) + QStringLiteral(" - ") +
            QString::fromStdString(r.level.name) + QStringLiteral(" - ") +
            lineText(QString::fromStdString(r.message)) + QLatin1Char('\n');
    // Messages and errors name files and what their attributes hold: each stays one line.
    if (r.error) appendWithLineFeed(line, lineText(QString::fromStdString(*r.error)));
    if (r.stackTrace) appendWithLineFeed(line, QString::fromStdString(*r.stackTrace));
    return line;
}

Log2File::Log2File(const QDir& folder, Clock clock, QObject* parent)
    : QObject(parent), folder_(folder), clock_(std::move(clock)) {
    qRegisterMetaType<LogRecord>();
    // Must be set before openFile, which builds the file name from it.
    startTime_ = clock_();
    if (!folder_.exists()) folder_.mkpath(QStringLiteral("."));
    openFile();
    subscription_ = Logger::root().onRecord([this](const LogRecord& record) {
        enqueue(LogItem{record, std::nullopt});
    });
    connect(&timer_, &QTimer::timeout, this, &Log2File::flush);
    timer_.start(kFlushIntervalMs);
    Logger::get("Vardelo_logger").info("Vardelo_logger loaded");
}

Log2File::~Log2File() {
    Logger::root().cancel(subscription_);
    // Ports may still be held by workers; once its sink is cleared, a port's sends do nothing.
    // This comes before the last flush, so that flush sees all that the ports delivered.
    for (auto& sink : sinks_) {
        std::lock_guard lock(sink->mutex);
        sink->writer = nullptr;
    }
    timer_.stop();
    flush();
    file_.close();
}

void Log2File::openFile() {
    const QString name = getFormattedDateTime(startTime_) + QStringLiteral("_vardelo.txt");
    file_.setFileName(folder_.path() + QLatin1Char('/') + name);
    // Append keeps what a file of the same second already holds. A failure is reported once, until
    // an open succeeds again.
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Append)) {
        if (!reportedOpenFailure_) {
            std::fprintf(stderr, "record log: cannot open %s: %s\n",
                         qPrintable(file_.fileName()), qPrintable(file_.errorString()));
            reportedOpenFailure_ = true;
        }
    } else {
        reportedOpenFailure_ = false;
    }
}

std::shared_ptr<LogSendPort> Log2File::addWorkerLogger() {
    auto sink = std::make_shared<LogSendPort::Sink>();
    sink->writer = this;
    sinks_.push_back(sink);
    return std::shared_ptr<LogSendPort>(new LogSendPort(sink));
}

void Log2File::enqueue(LogItem item) {
    std::lock_guard lock(mutex_);
    buffer_.push_back(std::move(item));
}

std::size_t Log2File::bufferedCount() const {
    std::lock_guard lock(mutex_);
    return buffer_.size();
}

void Log2File::flush() {
    std::vector<LogItem> batch;
    {
        // Only the swap needs the lock; formatting and writing run outside it, so logging threads
        // do not wait for the disk.
        std::lock_guard lock(mutex_);
        batch.swap(buffer_);
    }
    // At the limit the records are dropped, so the buffer never grows without bound.
    if (count_ < kRecordLimit && !batch.empty()) {
        QString text;
        for (const auto& item : batch) text += formatLogItem(item);
        if (file_.isOpen()) {
            file_.write(text.toUtf8());
            file_.flush();
        }
        count_ += static_cast<int>(batch.size());
    }
    const TimePoint now = clock_();
    // Checked after writing, so records buffered across midnight end up in the old day's file.
    if (localDayOfMonth(now) != localDayOfMonth(startTime_)) {
        file_.close();
        startTime_ = now;
        count_ = 0;
        openFile();
    }
}

}  // namespace vardelo::log
