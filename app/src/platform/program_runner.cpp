/*
 * Runs an outside program through a heap-allocated QProcess and reports its end through a promise.
 * The signal handlers share the promise, the output buffers and the reason for a forced stop,
 * which outlive the call to startProgram. A timeout and a cancellation both go through one stop
 * step that kills the process, and the finished handler then settles the promise. The process
 * deletes itself once the promise is settled.
 */
#include "platform/program_runner.h"

#include <QPointer>
#include <QProcess>
#include <QTimer>

#include <sys/types.h>
#include <unistd.h>
#include <csignal>
#include <stdexcept>

namespace vardelo {

// The exchange lets just the first call through. The action is moved out before it runs, so what
// it captured is released afterwards.
void ProgramCancellation::cancel() {
    if (cancelled_.exchange(true)) return;
    if (auto action = std::exchange(action_, nullptr)) action();
}

// Holds one action: a later one replaces the earlier.
void ProgramCancellation::onCancel(std::function<void()> action) {
    if (cancelled_) {
        if (action) action();
        return;
    }
    action_ = std::move(action);
}

namespace {

std::runtime_error failure(const QString& program, const QString& what) {
    return std::runtime_error(("the program \"" + program + "\" " + what).toStdString());
}

}  // namespace

rest::Future<ProgramResult> startProgram(const QString& program, const QStringList& arguments,
                                         ProgramOptions options) {
    rest::Promise<ProgramResult> promise;
    if (program.isEmpty()) {
        promise.reject(std::invalid_argument("no program to start"));
        return promise.future();
    }
    if (options.cancellation && options.cancellation->isCancelled()) {
        promise.reject(failure(program, QStringLiteral("was cancelled")));
        return promise.future();
    }
    auto* process = new QProcess();
    process->setProgram(program);
    process->setArguments(arguments);
    if (!options.workingDirectory.isEmpty()) process->setWorkingDirectory(options.workingDirectory);
    // A program that reads its input gets end of file at once instead of waiting.
    process->setStandardInputFile(QProcess::nullDevice());
    // Runs in the child before the program starts and makes it leader of a group whose id is its
    // own pid; the kill of -pid below depends on that.
    process->setChildProcessModifier([] { ::setpgid(0, 0); });
    auto output = std::make_shared<ProgramResult>();
    auto why = std::make_shared<QString>();  // set when we stop it ourselves
    const qsizetype cap = options.maxOutputBytes;
    // With a cap of 10 and 8 bytes held, 5 more add just 2. Output past the cap is still read and
    // dropped, so the program does not block on a full pipe.
    auto append = [cap](QByteArray& into, const QByteArray& more) {
        if (into.size() < cap) into.append(more.left(cap - into.size()));
    };
    QObject::connect(process, &QProcess::readyReadStandardOutput, process,
                     [process, output, append] {
                         append(output->standardOutput, process->readAllStandardOutput());
                     });
    QObject::connect(process, &QProcess::readyReadStandardError, process,
                     [process, output, append] {
                         append(output->standardError, process->readAllStandardError());
                     });

    // The cancellation object may outlive the process, so the stop action must notice that it is
    // gone.
    QPointer<QProcess> guard(process);
    // The reason is stored before the kill, because the finished handler tells a forced stop from
    // a crash by it.
    auto stop = [guard, why](const QString& reason) {
        if (!guard || guard->state() == QProcess::NotRunning) return;
        *why = reason;
        if (const qint64 pid = guard->processId(); pid > 0)
            ::kill(static_cast<pid_t>(-pid), SIGKILL);
        guard->kill();
    };
    auto* limit = new QTimer(process);
    limit->setSingleShot(true);
    QObject::connect(limit, &QTimer::timeout, process, [stop, program] {
        stop(QStringLiteral("did not end in time and was stopped"));
    });
    if (options.cancellation) {
        options.cancellation->onCancel([stop] { stop(QStringLiteral("was cancelled")); });
    }

    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process, promise, program](QProcess::ProcessError e) {
                         // Other errors are left to the finished handler; after a failed start,
                         // finished is not emitted, so the promise is settled here.
                         if (e != QProcess::FailedToStart) return;
                         promise.reject(failure(program, QStringLiteral("could not be started")));
                         process->deleteLater();
                     });
    QObject::connect(process, &QProcess::finished, process,
                     [process, promise, program, output, why, append](int exitCode,
                                                                      QProcess::ExitStatus status) {
                         // Takes what arrived after the last ready signal, before the result is
                         // handed over.
                         append(output->standardOutput, process->readAllStandardOutput());
                         append(output->standardError, process->readAllStandardError());
                         if (!why->isEmpty()) {
                             promise.reject(failure(program, *why));
                         } else if (status != QProcess::NormalExit) {
                             promise.reject(failure(program, QStringLiteral("ended abnormally")));
                         } else {
                             output->exitCode = exitCode;
                             promise.resolve(std::move(*output));
                         }
                         process->deleteLater();
                     });
    limit->start(options.timeout);
    process->start();
    return promise.future();
}

rest::Future<rest::Unit> runProgram(const QString& program, const QStringList& arguments) {
    return startProgram(program, arguments).then([program](ProgramResult result) {
        if (result.exitCode != 0)
            throw failure(program, QStringLiteral("ended with exit code ") +
                                       QString::number(result.exitCode));
        return rest::Unit{};
    });
}

}  // namespace vardelo
