/*
 * Writes a packaged script to a temporary folder and starts it as a program with one argument.
 * launch() checks the name, loads the bytes, writes and closes the file, then starts it, and a
 * step that fails ends the run with an error text from fail(). Errors from the started program
 * arrive the same way, as ordinary text values.
 */
#include "screens/sync_agent_dialog/legacy_launcher.h"
#include "logging/log_safe.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include "logging/app_logger.h"
#include "platform/program_runner.h"
#include "utils/error_texts.h"

namespace vardelo {

namespace {

// An asset that cannot be opened gives none, while an empty one gives an empty array, so the two
// stay apart.
std::optional<QByteArray> packagedAsset(const QString& name) {
    QFile file(QStringLiteral(":/") + name);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return file.readAll();
}

void toStandardOutput(const QString& text) {
    printLine(text);
}

QString fail(const QString& text) {
    logger().e(QStringLiteral("Launching the Python sync agent failed"), text,
               applog::StackTrace::current());
    return QStringLiteral("Error: ") + text;
}

}  // namespace

// An empty function counts as not given, so launch() can call both members without checking them.
LegacyLauncher::LegacyLauncher(AssetSource assets, Console console)
    : assets_(assets ? std::move(assets) : AssetSource(packagedAsset)),
      console_(console ? std::move(console) : Console(toStandardOutput)) {}

bool LegacyLauncher::isAcceptableEnvironmentName(const QString& name) {
    static const QRegularExpression allowed(QStringLiteral("^[A-Za-z0-9_.-]*$"));
    return allowed.match(name).hasMatch();
}

rest::Future<QString> LegacyLauncher::launch(const QString& environmentName) const {
    // The script passes the name on to a command interpreter: anything but a plain name is
    // refused before anything runs.
    if (!isAcceptableEnvironmentName(environmentName))
        return rest::Future<QString>::ready(fail(QStringLiteral(
            "The environment name may hold only letters, digits, \"_\", \".\" and \"-\"")));
    const auto script = assets_(kAssetName);
    if (!script)
        return rest::Future<QString>::ready(fail(QStringLiteral("Asset not found: ") + kAssetName));
    // A fresh folder only this user can enter, so no one can swap the script before it runs.
    auto folder = std::make_shared<QTemporaryDir>();
    if (!folder->isValid())
        return rest::Future<QString>::ready(
            fail(QStringLiteral("Cannot create a temporary folder: ") + folder->errorString()));
    const QString path = folder->filePath(kScriptName);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(*script) != script->size()) {
        return rest::Future<QString>::ready(
            fail(QStringLiteral("Cannot write ") + path + ": " + file.errorString()));
    }
    // Closing flushes the buffered bytes, so the script is complete on disk before it is started.
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    *lastScript_ = path;
    // Copied so that the continuation does not need this launcher, which may be gone when the
    // program ends.
    const Console console = console_;
    // Both continuations hold the folder: QTemporaryDir removes itself and its content when its
    // last owner goes, so the script must be kept until the program has finished.
    return startProgram(path, {environmentName})
        .then([console, folder](const ProgramResult& result) {
            const QString out = QString::fromLocal8Bit(result.standardOutput);
            const QString err = QString::fromLocal8Bit(result.standardError);
            // The script's own output, as one line of ours.
            console(logEntryText(
                QStringLiteral("Exit code: %1\n%2\n%3").arg(result.exitCode).arg(out, err)));
            return QStringLiteral(
                       "Launch command executed. \nThe python sync GUI will pop up in a moment. "
                       "\n") +
                   out + QLatin1Char('\n') + err;
        })
        .catchError([folder](std::exception_ptr error) { return fail(exceptionText(error)); });
}

}  // namespace vardelo
