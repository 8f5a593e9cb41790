#include "startup/session_wiring.h"

#include <memory>
#include <optional>

#include "core/futures.h"
#include "gateway/server_gateway.h"
#include "gateway/session_preferences.h"
#include "models/query_selection.h"
#include "models/session_data.h"
#include "session/api_client.h"
#include "session/local_db_manager.h"
#include "session/session_observers.h"
#include "prefs_store/storage_service.h"

namespace vardelo {

namespace {

// The record of the local database has no schemas: the selected scope's comes anew.
void rereadSelectedScope(ApiClient& session, QuerySelectionNotifier& selection, SessionData& data) {
    const std::optional<QString> scope = selection.scopeUuid();
    if (!scope) return;
    const std::shared_ptr<const bool> alive = session.aliveFlag();
    // Over the session whose server answered, kept until the answer arrives.
    auto gateway = std::make_shared<ServerGateway>(session, selection, data);
    gateway->getScopeReadV3FromUuid(*scope).onFinished(
        [alive, scope, gateway](const rest::Future<std::optional<kaplet_client::ScopeReadV3>>& f) {
            // A scope chosen meanwhile has its own record.
            if (!*alive || f.hasError() || gateway->selection().scopeUuid() != scope) return;
            if (f.value()) gateway->selection().scopeRecordNotifier().setValue(f.value());
        });
}

// The preferences of the user the session signed in, over a gateway of that session for as
// long as the loading runs.
rest::Future<rest::Unit> loadPreferencesOf(ApiClient& session, QuerySelectionNotifier& selection,
                                           SessionData& data, LocalDbManager& localDb,
                                           prefs::StorageService& store,
                                           PreferencesStore& preferences) {
    ServerGateway gateway(session, selection, data);
    co_await preferences.loadPreferences(gateway, localDb, store);
    co_return rest::Unit{};
}

}  // namespace

void registerSessionObservers(SessionObservers& observers, QuerySelectionNotifier& selection,
                              SessionData& data, LocalDbManager& localDb,
                              prefs::StorageService& store, PreferencesStore& preferences) {
    // The selection first: its emptying is not written into the record that goes next.
    observers.addSignedOut([&selection, &data, &store] {
        selection.clear();
        selection.scopeRecordNotifier().setValue(std::nullopt);
        data.otherScopes.forget();
        data.thumbnails.forgetAll();
        // A preview left open would show the last user's file on the next home page.
        data.thumbnailPreview.setValue(nullptr);
        store.clearCurrentUserPrefs();
    });
    // Records of other scopes were read with the last user's rights.
    observers.addSignedIn([&data] { data.otherScopes.forget(); });
    observers.addServerReturned(
        [&selection, &data](ApiClient& session) { rereadSelectedScope(session, selection, data); });
    observers.setPreferencesLoader(
        [&selection, &data, &localDb, &store, &preferences](ApiClient& session) {
            return loadPreferencesOf(session, selection, data, localDb, store, preferences);
        });
}

}  // namespace vardelo
