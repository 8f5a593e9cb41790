#pragma once

#include <QString>

namespace vardelo::platform {

// The program's own URL scheme: a link "vardelo://host/dataset/<uuid>" opens a dataset.
inline constexpr const char* kUrlScheme = "vardelo";

// Registers the scheme for the current user, pointing at the given executable: on
// Windows under HKEY_CURRENT_USER\Software\Classes\vardelo, elsewhere as an
// x-scheme-handler desktop entry in applicationsDir. Returns what was written (the
// desktop entry's path, or the registry key). Throws std::runtime_error on failure.
QString registerLinksProtocol(const QString& executablePath, const QString& applicationsDir);

// The desktop entry's text for the executable.
QString desktopEntryText(const QString& executablePath);

}  // namespace vardelo::platform
