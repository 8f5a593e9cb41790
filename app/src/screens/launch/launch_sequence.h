#pragma once

// The start-up chain of the launch screen: from a cold start to a signed-in session or one
// of the two sign-in pages.

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "platform/platform_paths.h"
#include "rest/future.h"
#include "session/server_config.h"

namespace vardelo::applog {
class AppLogger;
}
namespace vardelo::prefs {
class StorageService;
}

namespace vardelo {

class ApiClient;
class ConnCheck;
class Navigator;
class QuerySelectionNotifier;

// The five token keys of older versions; every launch removes them from the settings store.
const QStringList& legacyTokenKeys();

// The connectivity check found no connection.
class NoInternetConnection : public std::runtime_error {
  public:
    NoInternetConnection() : std::runtime_error("No internet connection") {}
};

// What the chain uses of the rest of the program: the session it signs in, handed in by
// whoever starts the chain. Every empty member after it takes the application's own.
struct LaunchDeps {
    ApiClient& session;
    std::function<Navigator*()> navigator = {};            // navigatorKey()
    applog::AppLogger* log = nullptr;                      // logger()
    platform::EnvLookup env = {};                          // the process environment
    std::function<QString()> legacySettingsPath = {};      // the older settings file for env
    std::function<prefs::StorageService&()> storage = {};  // required: the preference store
    std::function<QString()> nosqlDir = {};                // getNoSqlDir()
    ConnCheck* connectivity = nullptr;                     // connCheck()
    std::function<rest::Future<std::vector<ServerConfig>>()> serverList = {};  // ServerInfoMgr
    // Where the last fetched server list is kept (ServerInfoMgr::defaultCopyPath(), which
    // every fetch of the list writes).
    std::function<QString()> serverListCopyPath = {};
    // With autosave held off.
    std::function<rest::Future<rest::Unit>(ApiClient&)> loadPreferences = {};
    std::function<void()> startWebViewSetup = {};  // initWebviewWindowsIfNeeded, not awaited
    // Asks whether to reset the local data (the screen's dialog) and runs `reset` only on yes;
    // it may answer later, the screen's event loop running on meanwhile.
    std::function<void(QWidget* parent, std::function<void()> reset)> confirmReset = {};
    // The search selection the preferences store saves as it changes; none: not saved.
    QuerySelectionNotifier* selection = nullptr;
};

// Fills every empty member after the session with the application's own.
LaunchDeps withDefaults(LaunchDeps deps);

// One run of the chain; a retry or a reset makes a new one.
class LaunchRun {
  public:
    explicit LaunchRun(LaunchDeps deps) : deps_(withDefaults(std::move(deps))) {}

    // The answer of the token check; none until then.
    std::optional<bool> signedIn;
    // The route the chain changed to, none until it did.
    std::optional<QString> route;
    // The server could not be reached: the kept server list served, and a stored sign-in
    // goes on without the server's confirmation.
    bool serverUnreachable = false;

    // The launch page is gone: the chain stops at its next step and changes no page.
    void abandon() { abandoned_ = true; }
    bool abandoned() const { return abandoned_; }

    const LaunchDeps& deps() const { return deps_; }
    applog::AppLogger& log() const;

    // Runs every step in order; fails with the failure of a step that the chain does not
    // handle itself.
    static rest::Future<rest::Unit> start(std::shared_ptr<LaunchRun> run);

    // Steps 2 to 5 of the chain, one at a time (synchronous).
    void openLegacySettingsAndMigrate();
    void openSettingsAndRemoveLegacyKeys();
    // Opens the preference store; every failure to open it is a StorageInitException.
    void openPreferenceStore();

  private:
    void goTo(const QString& route);
    rest::Future<rest::Unit> toServerSelection();

    LaunchDeps deps_;
    bool abandoned_ = false;
};

}  // namespace vardelo
