#include "startup/session_wiring.h"

#include <memory>
#include <optional>

#include "core/futures.h"
#include "gateway/server_gateway.h"
#include "gateway/session_preferences.h"
#include "models/query_selection.h"
#include "session/api_client.h"
#include "session/local_db_manager.h"
#include "session/session_hooks.h"
#include "session/session_observers.h"
#include "settings/settings_manager.h"
#include "startup/shell_objects.h"

namespace vardelo {

namespace {

// The record of the local database has no schemas: the selected scope's comes anew.
void rereadSelectedScope(ApiClient& session) {
    QuerySelectionNotifier& selection = QuerySelectionNotifier::instance();
    const std::optional<QString> scope = selection.scopeUuid();
    if (!scope) return;
    const std::shared_ptr<const bool> alive = session.aliveFlag();
    // Over the session whose server answered (a test's own, or the program's), kept until
    // the answer arrives.
    auto gateway = std::make_shared<ServerGateway>(session, selection);
    gateway->getScopeReadV3FromUuid(*scope).onFinished(
        [alive, scope, gateway](const rest::Future<std::optional<kaplet_client::ScopeReadV3>>& f) {
            // A scope chosen meanwhile has its own record.
            if (!*alive || f.hasError() || QuerySelectionNotifier::instance().scopeUuid() != scope)
                return;
            if (f.value()) currentScopeRecord().setValue(f.value());
        });
}

// The preferences of the user the session signed in, over a gateway of that session for as
// long as the loading runs, and the program's local database.
rest::Future<rest::Unit> loadPreferencesOf(ApiClient& session) {
    ServerGateway gateway(session, QuerySelectionNotifier::instance());
    co_await PreferencesStore::loadPreferences(gateway, LocalDbManager::instance(),
                                               programShellObjects().storage);
    co_return rest::Unit{};
}

ShellObjects* startupShell = nullptr;
// The set made at first use without a start-up, once there is one.
ShellObjects* ownShell = nullptr;

}  // namespace

ShellObjects& programShellObjects() {
    if (startupShell) return *startupShell;
    if (!ownShell) {
        // Kept until the process ends, as the session is.
        ownShell = new ShellObjects;
        SettingsManager::useUserPrefsStore(ownShell->storage);
    }
    return *ownShell;
}

ShellObjects* useProgramShellObjects(ShellObjects* shell) {
    ShellObjects* before = startupShell;
    startupShell = shell;
    if (ShellObjects* now = shell ? shell : ownShell) SettingsManager::useUserPrefsStore(now->storage);
    return before;
}

PageServices programServices() {
    ApiClient& session = ApiClient::instance();
    QuerySelectionNotifier& selection = QuerySelectionNotifier::instance();
    // Kept until the process ends, as the session is: requests may complete during shutdown.
    static ServerGateway* gateway = new ServerGateway(session, selection);
    ShellObjects& shell = programShellObjects();
    return PageServices{session,         *gateway,    LocalDbManager::instance(),
                        shell.sync,      selection,   shell.tour,
                        shell.storage,   shell.keys,  shell.thumbnails,
                        shell.licences};
}

void registerSessionObservers() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    auto& observers = SessionObservers::instance();
    observers.addSignedOut([] {
        QuerySelectionNotifier::instance().clear();
        currentScopeRecord().setValue(std::nullopt);
        programShellObjects().storage.clearCurrentUserPrefs();
    });
    observers.addServerReturned(&rereadSelectedScope);
    observers.setPreferencesLoader(&loadPreferencesOf);
}

void installSessionSources(ApiClient& session, QuerySelectionNotifier& selection) {
    setSignedInSubSource([&session] { return session.signedInSub(); });
    setSearchSelectionSource([&selection] { return snapshotOf(selection); });
    setCurrentScopeSource([] { return currentScopeRecord().value(); });
}

}  // namespace vardelo
