#include "webview/web_view_setup.h"

#include <QtWebEngineCore/qtwebenginecoreglobal.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTimer>
#include <QWebEngineProfile>

#include "logging/app_logger.h"
#include "logging/stack_trace.h"
#include "platform/platform_paths.h"

namespace vardelo::platform {

namespace {

struct SetupState {
    WebViewSetupPlatform platform;
    std::optional<QString> runtimeVersion;
    // Why the engine cannot run on this machine, when the lookup found out.
    QString unavailableReason;
    QWebEngineProfile* environment = nullptr;
    std::optional<rest::Future<rest::Unit>> running;
    QString pagesFolder;
};

SetupState& state() {
    static SetupState s;
    return s;
}

applog::AppLogger& log() {
    return state().platform.log ? *state().platform.log : logger();
}

// The engine's helper processes refuse to start for the root user unless the user turned
// their sandbox off; the engine would then end the whole program.
bool sandboxRefusesThisUser() {
    if (::geteuid() != 0) return false;
    if (qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")) return false;
    return !qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS")
                .contains(QLatin1String("--no-sandbox"));
}

// The engine is linked in; it works only when its helper process is installed and may run.
std::optional<QString> installedRuntimeVersion() {
    if (sandboxRefusesThisUser()) {
        state().unavailableReason = QStringLiteral(
            "The web view cannot run for the root user unless QTWEBENGINE_DISABLE_SANDBOX=1 is "
            "set.");
        return std::nullopt;
    }
    QString helper = qEnvironmentVariable("QTWEBENGINEPROCESS_PATH");
    if (helper.isEmpty())
        helper = QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath) +
                 QStringLiteral("/QtWebEngineProcess");
    if (!QFileInfo(helper).isExecutable()) {
        state().unavailableReason =
            QStringLiteral(
                "The web view cannot run: its helper program %1 is missing or cannot be run.")
                .arg(helper);
        return std::nullopt;
    }
    return QString::fromLatin1(qWebEngineChromiumVersion());
}

QWebEngineProfile* createProfile(const QString& dataFolder) {
    createPrivateFolder(dataFolder);
    // Off the record: pages from datasets leave no cache, storage, cookies or history
    // behind for the next page or run. Kept for the rest of the run, like the engine.
    auto* profile = new QWebEngineProfile(QCoreApplication::instance());
    profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    return profile;
}

// Large pages go through files in a folder of the program's own, emptied once per run so
// that pages left by a run that crashed do not pile up.
void preparePagesFolder(SetupState& s, const QString& dataFolder) {
    const QString folder = dataFolder + QStringLiteral("/pages");
    if (s.pagesFolder == folder) return;
    QDir(folder).removeRecursively();
    createPrivateFolder(folder);
    s.pagesFolder = folder;
}

void runSetup(const rest::Promise<rest::Unit>& promise) {
    SetupState& s = state();
    try {
        if (s.runtimeVersion && s.environment) {
            promise.resolve(rest::Unit{});
            return;
        }
        s.unavailableReason.clear();
        s.runtimeVersion =
            s.platform.runtimeVersion ? s.platform.runtimeVersion() : installedRuntimeVersion();
        if (!s.runtimeVersion) {
            log().e(s.unavailableReason.isEmpty()
                        ? QStringLiteral("The web view engine is not available on this machine.")
                        : s.unavailableReason);
            promise.resolve(rest::Unit{});
            return;
        }
        const QString support = s.platform.applicationSupportDir
                                    ? s.platform.applicationSupportDir()
                                    : applicationSupportDir(systemEnvironment());
        const QString folder = webViewDataFolder(support);
        if (!s.environment)
            s.environment = s.platform.createEnvironment ? s.platform.createEnvironment(folder)
                                                         : createProfile(folder);
        preparePagesFolder(s, folder);
        promise.resolve(rest::Unit{});
    } catch (...) {
        promise.reject(std::current_exception());
    }
}

}  // namespace

QString webViewDataFolder(const QString& applicationSupportDir) {
    return applicationSupportDir + QLatin1Char('/') + QLatin1String(kWebViewDataFolder);
}

rest::Future<rest::Unit> initWebviewWindowsIfNeeded() {
    SetupState& s = state();
    if (s.running && !s.running->isFinished()) return *s.running;
    rest::Promise<rest::Unit> promise;
    s.running = promise.future();
    QTimer::singleShot(0, QCoreApplication::instance(), [promise] { runSetup(promise); });
    return promise.future();
}

std::optional<QString> webViewRuntimeVersion() {
    return state().runtimeVersion;
}

QWebEngineProfile* webViewEnvironment() {
    return state().environment;
}

QString webPagesFolder() {
    return state().pagesFolder;
}

void setWebViewSetupPlatformForTesting(WebViewSetupPlatform platform) {
    SetupState& s = state();
    s.platform = std::move(platform);
    s.runtimeVersion.reset();
    s.environment = nullptr;
    s.running.reset();
    s.pagesFolder.clear();
}

}  // namespace vardelo::platform
