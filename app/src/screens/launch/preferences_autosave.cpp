/*
 * Writes the search selection's scope and filters into the current preference record when the
 * selection changes, unless a load is running, no record is open or nobody is signed in. A load
 * passed to whileLoading raises a counter that updatePreferences reads first, so what the load
 * itself changes in the selection is not saved. The counter, the attached flag and the sign-in
 * check are shared by the whole process.
 */
#include "screens/launch/preferences_autosave.h"

#include <nlohmann/json.hpp>

#include "api_client/api_client.h"
#include "api_client/session_preferences.h"
#include "logging/app_logger.h"
#include "models/query_selection.h"
#include "prefs_store/storage_service.h"

namespace vardelo {

namespace {

bool attached = false;
// A count, not a flag: when the first of two overlapping loads ends (2 to 1), the autosave stays
// held off.
int loading = 0;
std::function<bool()> signedInCheck;

bool signedIn() {
    if (signedInCheck) return signedInCheck();
    return ApiClient::instance().storedTokens.accessToken.has_value();
}

// Filters "type" with a and b become {"type":["a","b"]}; no filters give {}.
QString encodeFilters(const QuerySelectionNotifier::AttributeFilters& filters) {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    for (const auto& [key, values] : filters) {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const QString& v : values) list.push_back(v.toStdString());
        object[key.toStdString()] = std::move(list);
    }
    return QString::fromStdString(object.dump());
}

}  // namespace

bool PreferencesAutosave::attachAutoSave() {
    if (attached) return false;
    attached = true;
    QuerySelectionNotifier::instance().addListener([] { updatePreferences(); });
    return true;
}

bool PreferencesAutosave::isAttached() { return attached; }

bool PreferencesAutosave::isLoading() { return loading > 0; }

// An empty function brings back the default, the access token of the process's session.
void PreferencesAutosave::setSignedInCheck(std::function<bool()> check) { signedInCheck = std::move(check); }

void PreferencesAutosave::updatePreferences() {
    if (isLoading()) return;
    auto& store = prefs::StorageService::instance();
    prefs::UserPrefs* record = store.currentUserPrefs();
    if (!record || !signedIn()) return;
    const auto& selection = QuerySelectionNotifier::instance();
    record->scopeUuid = selection.scopeUuid();
    record->attributesJson = encodeFilters(selection.attributes());
    try {
        store.saveUserPrefs();
    } catch (const std::exception& e) {
        logger().e(QStringLiteral("Error saving preferences: ") + QString::fromUtf8(e.what()));
    }
}

rest::Future<rest::Unit> PreferencesAutosave::whileLoading(
    const std::function<rest::Future<rest::Unit>()>& load) {
    ++loading;
    rest::Future<rest::Unit> running;
    try {
        running = load();
    } catch (...) {
        // A load that throws before it returns a future never reaches onFinished, so its count is
        // taken back here.
        --loading;
        throw;
    }
    running.onFinished([](const rest::Future<rest::Unit>&) { --loading; });
    return running;
}

rest::Future<rest::Unit> PreferencesAutosave::loadPreferences(ApiClient& session) {
    return whileLoading([&session] { return PreferencesStore::loadPreferences(session); });
}

}  // namespace vardelo
