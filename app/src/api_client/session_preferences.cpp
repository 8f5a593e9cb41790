/*
 * Restores a user's saved search state in two stages. The preference record is read first and its
 * attribute filters are set without any wait; if it names a scope, that scope is selected and its
 * record fetched from the server. Each stage catches its own errors, so a failed fetch clears the
 * scope but leaves the restored filters in place.
 */
#include "api_client/session_preferences.h"

#include <nlohmann/json.hpp>

#include "api_client/api_client.h"
#include "api_client/session_async.h"
#include "logging/stack_trace.h"
#include "models/query_selection.h"
#include "prefs_store/storage_service.h"
#include "rest/request_error.h"
#include "settings/settings_manager.h"

namespace vardelo {

namespace {

using Json = nlohmann::ordered_json;

// The stored attribute filters: a JSON object of key to list of texts; anything else
// gives no filters.
QuerySelectionNotifier::AttributeFilters decodeFilters(const QString& text) {
    QuerySelectionNotifier::AttributeFilters out;
    const std::string utf8 = text.toStdString();
    // accept() reports malformed text without throwing, so parse() only meets valid JSON.
    if (!Json::accept(utf8)) return out;
    const Json parsed = Json::parse(utf8);
    if (!parsed.is_object()) return out;
    for (auto it = parsed.begin(); it != parsed.end(); ++it) {
        // For {"a": ["x", 1], "b": "y", "c": []} the result is "a" with "x" alone and "c" with an
        // empty list; "b" is skipped.
        if (!it.value().is_array()) continue;
        QStringList values;
        for (const Json& v : it.value())
            if (v.is_string()) values.append(QString::fromStdString(v.get<std::string>()));
        out.append({QString::fromStdString(it.key()), values});
    }
    return out;
}

}  // namespace

QString PreferencesStore::userKey(const QString& serverName, const QString& sub) {
    return serverName + QStringLiteral("::") + sub;
}

rest::Future<rest::Unit> PreferencesStore::loadPreferences(ApiClient& session) {
    if (!session.currentUser) co_return rest::Unit{};
    std::optional<QString> scopeUuid;
    try {
        auto& store = prefs::StorageService::instance();
        // Without a server name the key is "::" followed by the user's sub.
        const QString key = userKey(SettingsManager::getServerName().value_or(QString()),
                                    QString::fromStdString(session.currentUser->sub()));
        store.loadUserPrefs(key);
        if (const prefs::UserPrefs* prefs = store.currentUserPrefs()) {
            // Straight into the filters: loading does not tell the selection's listeners.
            QuerySelectionNotifier::instance().attributesSelectionNotifier().setValue(
                decodeFilters(prefs->attributesJson));
            scopeUuid = prefs->scopeUuid;
        }
    } catch (const std::exception& e) {
        session.log().e(QStringLiteral("Error loading preferences: ") + QString::fromUtf8(e.what()));
        co_return rest::Unit{};
    }
    if (!scopeUuid) co_return rest::Unit{};
    // Selected before the fetch, so the scope is already in effect while its record is on the way.
    QuerySelectionNotifier::instance().updateScope(scopeUuid);
    std::exception_ptr failure;
    try {
        currentScopeRecord().setValue(co_await session.getScopeReadV3FromUuid(*scopeUuid));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        session.log().e(QStringLiteral("Error loading the scope of the preferences: ") + rest::errorText(failure));
        // Selection and record are cleared together, so neither is left naming a scope the other
        // lacks.
        QuerySelectionNotifier::instance().updateScope(std::nullopt);
        currentScopeRecord().setValue(std::nullopt);
    }
    co_return rest::Unit{};
}

}  // namespace vardelo
