/*
 * Starts the desktop's opener program for a path and turns the ways this can end into an
 * OpenFileResult. open() answers for missing files, unreadable files and a missing opener by
 * itself. Otherwise the launcher's run goes through interpret(), and a run that failed becomes an
 * error result, so the caller gets a value and no exception to handle. openOutcomeNotice() makes
 * the user's text from that result, and fileOpener() decides which opener callers get.
 */
#include "platform/file_opener.h"

#include <QFileInfo>
#include <QStandardPaths>
#include <chrono>

namespace vardelo::platform {

namespace {

// Not owned here; null means that fileOpener() gives out the desktop's opener.
FileOpener* replacement = nullptr;

bool mentions(const QString& text, const char* what) {
    return text.contains(QLatin1String(what), Qt::CaseInsensitive);
}

}  // namespace

DesktopFileOpener::DesktopFileOpener(Launcher launcher, ProgramLookup lookup)
    : launcher_(std::move(launcher)), lookup_(std::move(lookup)) {
    // Calling an empty std::function throws, so empty arguments are filled in here and open() can
    // call both members without a check.
    if (!launcher_)
        launcher_ = [](const QString& program, const QStringList& arguments) {
            ProgramOptions options;
            // Some openers wait for the application they start; it must not be ended early.
            options.timeout = std::chrono::hours(24);
            return startProgram(program, arguments, options);
        };
    if (!lookup_)
        lookup_ = [](const QString& name) { return QStandardPaths::findExecutable(name); };
}

// The order of the checks decides. The text is looked at before the exit code, so xdg-open ending
// with 3 but saying "Permission denied" gives permissionDenied, not noAppToOpen.
OpenFileResult DesktopFileOpener::interpret(const QString& program, const ProgramResult& result) {
    const QString said =
        QString::fromLocal8Bit(result.standardError + result.standardOutput).trimmed();
    if (result.exitCode == 0) return {OpenFileOutcome::opened, {}};
    if (mentions(said, "permission denied")) return {OpenFileOutcome::permissionDenied, said};
    // gio's words when no application takes the file type, also when xdg-open hands over to it.
    if (mentions(said, "failed to find default application"))
        return {OpenFileOutcome::noAppToOpen, said};
    // The lookup gives a full path such as /usr/bin/xdg-open, so only the end of it is compared.
    if (program.endsWith(QLatin1String("xdg-open"))) {
        // xdg-open: 2 the file does not exist, 3 no tool or application for it.
        if (result.exitCode == 2) return {OpenFileOutcome::fileNotFound, said};
        if (result.exitCode == 3) return {OpenFileOutcome::noAppToOpen, said};
    } else {
        if (mentions(said, "no application") || mentions(said, "not supported"))
            return {OpenFileOutcome::noAppToOpen, said};
        if (mentions(said, "no such file")) return {OpenFileOutcome::fileNotFound, said};
    }
    // A silent failure still needs a text: /usr/bin/xdg-open ending with 4 and no output gives
    // "/usr/bin/xdg-open ended with exit code 4".
    QString message =
        said.isEmpty()
            ? QStringLiteral("%1 ended with exit code %2").arg(program).arg(result.exitCode)
            : said;
    return {OpenFileOutcome::error, message};
}

rest::Future<OpenFileResult> DesktopFileOpener::open(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists())
        return rest::Future<OpenFileResult>::ready({OpenFileOutcome::fileNotFound, {}});
    if (!info.isReadable())
        return rest::Future<OpenFileResult>::ready({OpenFileOutcome::permissionDenied, {}});
    // An absolute path never reads as an option of the opener.
    const QString absolute = info.absoluteFilePath();
    QString program = lookup_(QStringLiteral("xdg-open"));
    QStringList arguments{absolute};
    if (program.isEmpty()) {
        // gio has many subcommands, so "open" must come before the path; xdg-open takes the path
        // alone.
        program = lookup_(QStringLiteral("gio"));
        arguments = {QStringLiteral("open"), absolute};
    }
    if (program.isEmpty())
        return rest::Future<OpenFileResult>::ready({OpenFileOutcome::noAppToOpen, {}});
    rest::Promise<OpenFileResult> promise;
    // The callback holds its own copies of the promise and the program path, since it can run
    // after open() has returned.
    launcher_(program, arguments)
        .onFinished([promise, program](const rest::Future<ProgramResult>& run) {
            if (run.hasValue()) {
                promise.resolve(interpret(program, run.value()));
                return;
            }
            // This text stays when the stored exception is not a std::exception and so has no
            // message to show.
            QString message = QStringLiteral("%1 could not be run").arg(program);
            try {
                std::rethrow_exception(run.error());
            } catch (const std::exception& e) {
                message = QString::fromUtf8(e.what());
            } catch (...) {
            }
            promise.resolve({OpenFileOutcome::error, message});
        });
    return promise.future();
}

std::optional<QString> openOutcomeNotice(const OpenFileResult& result, const QString& path) {
    switch (result.outcome) {
        case OpenFileOutcome::opened:
            return std::nullopt;
        case OpenFileOutcome::fileNotFound:
            return QStringLiteral("File not found: ") + path;
        case OpenFileOutcome::noAppToOpen:
            return QStringLiteral("No default app available to open this file ") + path;
        case OpenFileOutcome::permissionDenied:
            return QStringLiteral("Permission denied to open file: ") + path;
        case OpenFileOutcome::error:
            // Only this outcome carries the system's message to the user; it follows the path on a
            // line of its own.
            break;
    }
    return QStringLiteral("Error opening file: ") + path + QLatin1Char('\n') + result.message;
}

FileOpener& fileOpener() {
    static DesktopFileOpener desktop;
    return replacement ? *replacement : desktop;
}

void setFileOpener(FileOpener* opener) {
    replacement = opener;
}

}  // namespace vardelo::platform
