/*
 * Brings failures that no caller handled into the application log: Qt's critical messages,
 * exceptions that leave an event handler or guarded work, and failed requests. Most paths end in
 * reportUncaughtError(), which logs the error with a stack trace and, unless it came from the
 * framework, prints it in full on standard error. Cancelled requests are dropped, and request
 * errors given to reportRequestFailure() become plain warnings.
 */
#include "logging/uncaught_errors.h"

#include <QEvent>
#include <cstdio>
#include <exception>

#include "logging/app_logger.h"
#include "logging/log_safe.h"
#include "rest/no_answer.h"
#include "rest/request_error.h"

namespace vardelo {

namespace {

QtMessageHandler previousHandler = nullptr;
// Set while a message is being reported. If the reporting itself makes Qt emit a critical message,
// that one is not reported again, which would recurse without end. It is per thread, so one
// thread's report does not suppress another's.
thread_local bool inPlatformHandler = false;

// Qt's own texts name what it was handed: an address to open with its signature, a file
// name from outside. They reach the console and the log as the program's own lines do.
inline constexpr int kQtMessageLimit = 4000;

void platformMessageHandler(QtMsgType type, const QMessageLogContext& context,
                            const QString& raw) {
    const QString message = logEntryText(raw, kQtMessageLimit);
    if ((type == QtCriticalMsg || type == QtFatalMsg) && !inPlatformHandler) {
        inPlatformHandler = true;
        reportUncaughtError(UncaughtSource::platform, message);
        inPlatformHandler = false;
    }
    if (previousHandler) {
        previousHandler(type, context, message);
    } else if (type != QtCriticalMsg) {
        std::fprintf(stderr, "%s\n", qPrintable(message));
    }
}

// Timers, queued calls and deferred deletions count as the event loop's own work; other events,
// such as a mouse press or a paint, count as the framework's.
UncaughtSource sourceOfEvent(const QEvent* event) {
    switch (event->type()) {
        case QEvent::Timer:
        case QEvent::MetaCall:
        case QEvent::DeferredDelete:
            return UncaughtSource::runtime;
        default:
            return UncaughtSource::framework;
    }
}

}  // namespace

QString uncaughtSourceName(UncaughtSource source) {
    switch (source) {
        case UncaughtSource::framework:
            return QStringLiteral("the Qt Widgets framework");
        case UncaughtSource::platform:
            return QStringLiteral("the Qt platform");
        case UncaughtSource::runtime:
            return QStringLiteral("the event loop");
    }
    return QString();
}

QString uncaughtErrorText(UncaughtSource source) {
    return QStringLiteral("Uncaught error from ") + uncaughtSourceName(source);
}

void reportUncaughtError(UncaughtSource source, const QString& error) {
    // Taken where the error is reported. For a caught exception the stack has already unwound, so
    // the trace shows the catching code and its callers, not the place of the throw.
    const applog::StackTrace trace = applog::StackTrace::current();
    logger().e(uncaughtErrorText(source), error, trace);
    // The logger shortens the trace to 8 frames; for these sources the console also gets all of
    // it.
    if (source != UncaughtSource::framework) {
        printErrorLine(error);
        std::fprintf(stderr, "%s\n", qPrintable(trace.toString()));
    }
}

// An exception from the work is reported and goes no further, so the caller carries on as if the
// work had returned.
void runGuarded(const std::function<void()>& work) {
    try {
        work();
    } catch (const std::exception& e) {
        reportUncaughtError(UncaughtSource::runtime, QString::fromUtf8(e.what()));
    } catch (...) {
        reportUncaughtError(UncaughtSource::runtime, QStringLiteral("unknown exception"));
    }
}

void installPlatformErrorHandler() {
    QtMessageHandler previous = qInstallMessageHandler(platformMessageHandler);
    // A second call gets this same handler back from Qt. Storing it as the previous one would make
    // the handler call itself forever.
    if (previous != platformMessageHandler) previousHandler = previous;
}

VardeloApplication::VardeloApplication(int& argc, char** argv) : QApplication(argc, argv) {}

// Qt does not support exceptions passing through its event loop, so they are caught at this point,
// where events are delivered. The event then counts as not handled.
bool VardeloApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        reportUncaughtError(sourceOfEvent(event), QString::fromUtf8(e.what()));
    } catch (...) {
        reportUncaughtError(sourceOfEvent(event), QStringLiteral("unknown exception"));
    }
    return false;
}

void reportUnawaitedFailure(const std::exception_ptr& error) {
    // A request cancelled on purpose (a sign-out ends the session's requests) failed nowhere.
    if (error && rest::classifyNoAnswer(error) == rest::NoAnswer::cancelled) return;
    try {
        // Rethrown because an exception_ptr gives its text only through a catch. A null pointer
        // throws nothing, and the function ends without a report.
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        reportUncaughtError(UncaughtSource::runtime, QString::fromUtf8(e.what()));
    } catch (...) {
        reportUncaughtError(UncaughtSource::runtime, QStringLiteral("unknown exception"));
    }
}

void reportRequestFailure(const QString& context, const std::exception_ptr& error) {
    // Tested before the request error below, so a cancelled request does not leave a warning
    // either.
    if (error && rest::classifyNoAnswer(error) == rest::NoAnswer::cancelled) return;
    if (const auto request = rest::asRequestError(error)) {
        // The context is joined directly to the error's text, so it has to bring its own
        // separator, such as ": ".
        logger().w(context + request->toString());
        return;
    }
    reportUnawaitedFailure(error);
}

}  // namespace vardelo
