#pragma once

// One run of an outside program without a shell: captured output, exit code, cancel.
// The program gets a process group of its own, so a cancel also ends what it started.

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include "rest/future.h"

namespace vardelo::viewers {

struct ProgramOutcome {
    int exitCode = 0;
    bool crashed = false;
    QString standardOutput;
    QString standardError;
};

// Thrown into the run's future when the program cannot be started.
class ProgramStartError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ProgramRun : public QObject {
    Q_OBJECT
public:
    // Starts at once, in the current folder, with the environment unchanged.
    ProgramRun(const QString& program, const QStringList& arguments, QObject* parent = nullptr);
    // Cancels a run still going on.
    ~ProgramRun() override;

    rest::Future<ProgramOutcome> result() const { return promise_.future(); }
    // Ends the program and everything it started; the result then stays pending.
    void cancel();
    bool isRunning() const;
    qint64 processId() const;

private:
    QProcess process_;
    rest::Promise<ProgramOutcome> promise_;
    qint64 pid_ = 0;
};

}  // namespace vardelo::viewers
