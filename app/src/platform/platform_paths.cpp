/*
 * Works out per-user folders from environment variables, read through an EnvLookup so that the
 * caller chooses where the values come from. Variables are tried in a fixed order, and one set to
 * an empty text counts as not set. The path functions create nothing and do not check that the
 * folder exists; createPrivateFolder() is the one that writes to disk.
 */
#include "platform/platform_paths.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include "fenlow/private_files.h"

namespace vardelo::platform {

namespace {

QString homeDir(const EnvLookup& env) {
    if (auto home = nonEmptyEnv(env, "HOME")) return *home;
    // Qt asks the real system here, whatever env says.
    return QDir::homePath();
}

QString xdgDataHome(const EnvLookup& env) {
    if (auto xdg = nonEmptyEnv(env, "XDG_DATA_HOME")) return *xdg;
    return homeDir(env) + QStringLiteral("/.local/share");
}

}  // namespace

std::optional<QString> nonEmptyEnv(const EnvLookup& env, const char* name) {
    auto value = env(name);
    if (value && value->isEmpty()) return std::nullopt;
    return value;
}

QString xdgConfigHome(const EnvLookup& env) {
    if (auto xdg = nonEmptyEnv(env, "XDG_CONFIG_HOME")) return *xdg;
    return homeDir(env) + QStringLiteral("/.config");
}

EnvLookup systemEnvironment() {
    return [](const char* name) -> std::optional<QString> {
        if (!qEnvironmentVariableIsSet(name)) return std::nullopt;
        return qEnvironmentVariable(name);
    };
}

QString localAppDataDir(const EnvLookup& env) {
    if (auto local = nonEmptyEnv(env, "LOCALAPPDATA")) return *local;
    // USERPROFILE is taken as a sign of Windows, hence the backslashes.
    if (auto profile = nonEmptyEnv(env, "USERPROFILE"))
        return *profile + QStringLiteral("\\AppData\\Local");
    return xdgDataHome(env);
}

std::optional<QString> downloadsDir(const EnvLookup& env) {
    if (auto profile = nonEmptyEnv(env, "USERPROFILE"))
        return *profile + QStringLiteral("/Downloads");
    if (auto xdg = nonEmptyEnv(env, "XDG_DOWNLOAD_DIR")) return *xdg;
    // Not homeDir(): without HOME the answer can be none, rather than a folder env did not name.
    const auto home = nonEmptyEnv(env, "HOME");
    // The desktop's own choice, as its user-dirs tool writes it: XDG_DOWNLOAD_DIR="$HOME/...".
    QFile dirs(xdgConfigHome(env) + QStringLiteral("/user-dirs.dirs"));
    // With neither variable set, the path above comes from the real user's home, so that file is
    // left unread.
    if ((home || nonEmptyEnv(env, "XDG_CONFIG_HOME")) &&
        dirs.open(QIODevice::ReadOnly | QIODevice::Text)) {
        static const QRegularExpression line(
            QStringLiteral("^\\s*XDG_DOWNLOAD_DIR\\s*=\\s*\"([^\"]*)\"\\s*$"));
        while (!dirs.atEnd()) {
            const auto match = line.match(QString::fromUtf8(dirs.readLine()).trimmed());
            if (!match.hasMatch()) continue;
            QString path = match.captured(1);
            // With HOME=/home/a, "$HOME/Load" loses its first 5 characters and becomes
            // /home/a/Load.
            if (path.startsWith(QStringLiteral("$HOME"))) {
                if (!home) break;
                path = *home + path.mid(5);
            }
            // The first matching line decides; an empty or relative path there ends the search and
            // leaves the fallback below.
            if (!path.isEmpty() && QDir::isAbsolutePath(path)) return path;
            break;
        }
    }
    if (home) return *home + QStringLiteral("/Downloads");
    return std::nullopt;
}

QString applicationSupportDir(const EnvLookup& env) {
#ifdef Q_OS_WIN
    // APPDATA counts only in a Windows build; elsewhere it is ignored even when set.
    if (auto appData = nonEmptyEnv(env, "APPDATA"))
        return *appData + QStringLiteral("/halvane/vardelo");
#endif
    return xdgConfigHome(env) + QStringLiteral("/halvane/vardelo");
}

QString desktopApplicationsDir(const EnvLookup& env) {
    return xdgDataHome(env) + QStringLiteral("/applications");
}

void createPrivateFolder(const QString& path) {
    // encodeName() gives the bytes the file system uses for the name.
    fenlow::createPrivateFolder(QFile::encodeName(path).toStdString());
}

}  // namespace vardelo::platform
