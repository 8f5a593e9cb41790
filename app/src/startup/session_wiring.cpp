#include "startup/session_wiring.h"

#include <memory>
#include <optional>

#include "gateway/server_gateway.h"
#include "gateway/session_preferences.h"
#include "services/onboarding/tour_overlay.h"
#include "session/local_db_manager.h"
#include "sync_client/sync_mgr.hpp"
#include "models/query_selection.h"
#include "session/api_client.h"
#include "session/session_observers.h"

namespace vardelo {

namespace {

// The record of the local database has no schemas: the selected scope's comes anew.
void rereadSelectedScope(ApiClient& session) {
    const std::optional<QString> scope = QuerySelectionNotifier::instance().scopeUuid();
    if (!scope) return;
    const std::shared_ptr<const bool> alive = session.aliveFlag();
    session.getScopeReadV3FromUuid(*scope).onFinished(
        [alive, scope](const rest::Future<std::optional<kaplet_client::ScopeReadV3>>& f) {
            // A scope chosen meanwhile has its own record.
            if (!*alive || f.hasError() || QuerySelectionNotifier::instance().scopeUuid() != scope)
                return;
            if (f.value()) currentScopeRecord().setValue(f.value());
        });
}

}  // namespace

PageServices programServices() {
    ApiClient& session = ApiClient::instance();
    QuerySelectionNotifier& selection = QuerySelectionNotifier::instance();
    // Kept until the process ends, as the session is: requests may complete during shutdown.
    static ServerGateway* gateway = new ServerGateway(session, selection);
    return PageServices{session,
                        *gateway,
                        LocalDbManager::instance(),
                        sync_client::SyncMgr::instance(),
                        selection,
                        onboarding::TourOverlay::instance()};
}

void registerSessionObservers() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    auto& observers = SessionObservers::instance();
    observers.addSignedOut([] {
        QuerySelectionNotifier::instance().clear();
        currentScopeRecord().setValue(std::nullopt);
    });
    observers.addServerReturned(&rereadSelectedScope);
    observers.setPreferencesLoader(&PreferencesStore::loadPreferences);
}

}  // namespace vardelo
