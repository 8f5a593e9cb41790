#pragma once

#include <QString>
#include <functional>
#include <optional>

namespace vardelo::platform {

// Reads one environment variable; none when it is not set.
using EnvLookup = std::function<std::optional<QString>(const char* name)>;

EnvLookup systemEnvironment();

// The variable's value; none when it is not set or set to the empty text.
std::optional<QString> nonEmptyEnv(const EnvLookup& env, const char* name);

// The per-user configuration folder: XDG_CONFIG_HOME, else "<home>/.config" (HOME, else
// the system's idea of the home folder).
QString xdgConfigHome(const EnvLookup& env);

// The local application-data folder: LOCALAPPDATA, else USERPROFILE + "\AppData\Local";
// where neither is set (Linux), the XDG data home.
QString localAppDataDir(const EnvLookup& env);

// The user's downloads folder: "<USERPROFILE>\Downloads" where USERPROFILE is set (Windows);
// elsewhere the desktop's download folder: XDG_DOWNLOAD_DIR, else the one named in
// "<config home>/user-dirs.dirs", else "<HOME>/Downloads"; none when nothing names one.
std::optional<QString> downloadsDir(const EnvLookup& env);

// Where the settings store lives: APPDATA on Windows, the XDG config home elsewhere,
// followed by "/halvane/vardelo".
QString applicationSupportDir(const EnvLookup& env);

// Where a desktop entry for the URL scheme goes on Linux: "<XDG data home>/applications".
QString desktopApplicationsDir(const EnvLookup& env);

// fenlow::createPrivateFolder for a Qt path: the folder and every missing parent, each
// made user-only at creation. Throws std::filesystem::filesystem_error (also when a file
// is in the way).
void createPrivateFolder(const QString& path);

}  // namespace vardelo::platform
