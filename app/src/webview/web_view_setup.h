#pragma once

// The one web view environment of the process: a Qt WebEngine profile whose data lives in
// "InAppWebView" under the application-support folder. The launch starts its set-up
// without waiting for it; every HTML view waits for the same set-up.

#include <QString>
#include <functional>
#include <optional>

#include "rest/future.h"

class QWebEngineProfile;

namespace vardelo::applog {
class AppLogger;
}

namespace vardelo::platform {

// The name of the profile and of its data folder.
inline constexpr const char* kWebViewDataFolder = "InAppWebView";

// What the set-up asks of the system. Empty members take the real ones: the web engine's
// version when its helper process is installed, the application-support folder, an
// off-the-record profile, the application logger.
struct WebViewSetupPlatform {
    std::function<std::optional<QString>()> runtimeVersion;
    std::function<QString()> applicationSupportDir;
    // Throws when the environment cannot be made.
    std::function<QWebEngineProfile*(const QString& dataFolder)> createEnvironment;
    applog::AppLogger* log = nullptr;
};

// Once per process: looks up the web view runtime (logs why it cannot run when it is
// missing, and looks again at the next call) and, when it is
// there, creates the environment. Runs on the event loop after the call returns; a call
// while a run is going on shares that run. Fails when a step of the set-up fails.
rest::Future<rest::Unit> initWebviewWindowsIfNeeded();

// The runtime's version, none until found.
std::optional<QString> webViewRuntimeVersion();
// The environment, none until made.
QWebEngineProfile* webViewEnvironment();
// The private folder of the large pages' files ("pages" in the data folder), emptied at
// the first set-up of the run; empty until then.
QString webPagesFolder();

// The data folder for an application-support folder.
QString webViewDataFolder(const QString& applicationSupportDir);

// Tests: replaces what the set-up asks of the system and forgets version and environment
// (the environment made before stays alive until the program ends).
void setWebViewSetupPlatformForTesting(WebViewSetupPlatform platform);

}  // namespace vardelo::platform
