#pragma once

// Starting an outside program: directly, never through a shell, so its arguments reach it
// as they are. Output and exit code are captured; a run can be cancelled. The program gets a
// process group of its own, so stopping it also ends whatever it started.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

#include "rest/future.h"

namespace vardelo {

struct ProgramResult {
    int exitCode = 0;
    QByteArray standardOutput;
    QByteArray standardError;
};

// Shared between the starter and whoever may stop the run.
class ProgramCancellation {
  public:
    void cancel();
    bool isCancelled() const { return cancelled_; }
    // Called by the runner; runs at once when cancel came first.
    void onCancel(std::function<void()> action);

  private:
    std::atomic<bool> cancelled_{false};
    std::function<void()> action_;
};

struct ProgramOptions {
    // A program that hangs is killed after this long.
    std::chrono::milliseconds timeout{120000};
    std::shared_ptr<ProgramCancellation> cancellation;
    // Empty: the current folder.
    QString workingDirectory;
    // At most this many bytes of each output stream are kept.
    qsizetype maxOutputBytes = 16 * 1024 * 1024;
};

// Completes with the result whatever the exit code; fails when the program cannot be
// started, crashes, times out or is cancelled (its process group is killed and the program
// reaped first).
rest::Future<ProgramResult> startProgram(const QString& program, const QStringList& arguments,
                                         ProgramOptions options = {});

// Completes when the program ends with exit code 0; fails otherwise, the message naming
// the program and its exit code.
rest::Future<rest::Unit> runProgram(const QString& program, const QStringList& arguments);

}  // namespace vardelo
