/*
 * Starts a program in a process group of its own and turns its end into one settled promise:
 * rejected when it cannot start, resolved with output and exit code otherwise. cancel relies on
 * that group to reach the program's children too.
 */
#include "screens/browser/viewers/converter_process.h"

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace vardelo::viewers {

ProgramRun::ProgramRun(const QString& program, const QStringList& arguments, QObject* parent)
    : QObject(parent) {
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    // Runs in the child before the program, making its pid the group id that cancel signals.
    process_.setChildProcessModifier([] { ::setpgid(0, 0); });
    connect(&process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            promise_.reject(ProgramStartError(process_.errorString().toStdString()));
    });
    connect(&process_, &QProcess::finished, this, [this](int exitCode, QProcess::ExitStatus status) {
        ProgramOutcome outcome;
        outcome.exitCode = exitCode;
        outcome.crashed = status == QProcess::CrashExit;
        outcome.standardOutput = QString::fromUtf8(process_.readAllStandardOutput());
        outcome.standardError = QString::fromUtf8(process_.readAllStandardError());
        promise_.resolve(std::move(outcome));
    });
    process_.start(program, arguments);
    pid_ = process_.processId();
}

ProgramRun::~ProgramRun() { cancel(); }

bool ProgramRun::isRunning() const { return process_.state() != QProcess::NotRunning; }
qint64 ProgramRun::processId() const { return pid_; }

void ProgramRun::cancel() {
    if (process_.state() == QProcess::NotRunning) return;
    // Disconnected first, so the kill below is not delivered as a crashed outcome.
    disconnect(&process_, nullptr, this, nullptr);
    // A negative pid addresses the whole group; 0 would signal our own.
    if (pid_ > 0) ::kill(static_cast<pid_t>(-pid_), SIGKILL);
    process_.kill();
    process_.waitForFinished(2000);
}

}  // namespace vardelo::viewers
