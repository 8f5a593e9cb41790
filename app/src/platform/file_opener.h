#pragma once

// Opening a file with the system's default application. One place, so that tests can put
// an opener of their own in its stead.

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "platform/program_runner.h"
#include "rest/future.h"

namespace vardelo::platform {

enum class OpenFileOutcome { opened, fileNotFound, noAppToOpen, permissionDenied, error };

struct OpenFileResult {
    OpenFileOutcome outcome = OpenFileOutcome::opened;
    // The system's message, for the other errors.
    QString message;
};

class FileOpener {
  public:
    virtual ~FileOpener() = default;
    // Never fails: every outcome is an answer.
    virtual rest::Future<OpenFileResult> open(const QString& path) = 0;
};

// The desktop's opener: the file's existence and read access are checked first, then
// "xdg-open" (else "gio open") is started without a shell and its answer mapped.
class DesktopFileOpener : public FileOpener {
  public:
    using Launcher = std::function<rest::Future<ProgramResult>(const QString& program,
                                                               const QStringList& arguments)>;
    // The full path of an installed program, or empty.
    using ProgramLookup = std::function<QString(const QString& name)>;

    explicit DesktopFileOpener(Launcher launcher = {}, ProgramLookup lookup = {});
    rest::Future<OpenFileResult> open(const QString& path) override;

    // The outcome of a finished opener run ("xdg-open" or "gio").
    static OpenFileResult interpret(const QString& program, const ProgramResult& result);

  private:
    Launcher launcher_;
    ProgramLookup lookup_;
};

// The notice of an opener's answer about path ("No default app available to open this
// file <path>" and the others); none for "opened".
std::optional<QString> openOutcomeNotice(const OpenFileResult& result, const QString& path);

// The opener in use: the desktop's unless another was set.
FileOpener& fileOpener();
// nullptr: back to the desktop's opener. The caller keeps the opener alive while set.
void setFileOpener(FileOpener* opener);

}  // namespace vardelo::platform
