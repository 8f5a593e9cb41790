/*
 * Restores the signed-in user's scope and attribute filters into the search selection and writes
 * later changes back to the preference record. loadPreferences reads the record and fills the
 * selection; after attachAutoSave, a selection change runs updatePreferences, which copies the
 * selection into the record and saves it. The two would feed each other, so a shared counter of
 * running loadings holds the saving off until it is back at zero. The filters travel as JSON text
 * through decodeFilters and encodeFilters.
 */
#include "gateway/session_preferences.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

#include "core/futures.h"
#include "gateway/server_gateway.h"
#include "logging/app_logger.h"
#include "logging/stack_trace.h"
#include "models/query_selection.h"
#include "prefs_store/storage_service.h"
#include "rest/request_error.h"
#include "session/api_client.h"
#include "session/local_db_manager.h"
#include "session/server_reachability.h"
#include "settings/globals.h"
#include "settings/settings_manager.h"

namespace vardelo {

namespace {

using Json = nlohmann::ordered_json;

}  // namespace

// Holds the autosave of one store off for as long as it lives. Outside the anonymous
// namespace: a coroutine frame holds it.
class PreferencesLoadingFlag {
  public:
    // Copies the shared pointer, not a reference to the owner, so the destructor can still count
    // down after the store is gone. A counter instead of a bool lets loadings overlap: two flags
    // make 2, and saving resumes only when both have ended.
    explicit PreferencesLoadingFlag(const PreferencesStore& owner) : loading_(owner.loading_) {
        ++*loading_;
    }
    ~PreferencesLoadingFlag() { --*loading_; }
    PreferencesLoadingFlag(const PreferencesLoadingFlag&) = delete;
    PreferencesLoadingFlag& operator=(const PreferencesLoadingFlag&) = delete;

  private:
    std::shared_ptr<int> loading_;
};

// A check that has been set decides alone, even with a session attached. Without one, an
// unattached store counts as signed out.
bool PreferencesStore::signedIn() const {
    if (signedInCheck_) return signedInCheck_();
    return autoSaveSession_ && autoSaveSession_->tokens().accessToken.has_value();
}

namespace {

// The stored attribute filters: a JSON object whose values are lists of texts. Anything
// else is a damaged record and throws.
QuerySelectionNotifier::AttributeFilters decodeFilters(const QString& text) {
    const std::string utf8 = text.toStdString();
    Json parsed;
    try {
        // A parse error becomes the same exception type as the shape errors below, so a caller
        // sees one kind of failure for a damaged record.
        parsed = Json::parse(utf8);
    } catch (const Json::parse_error& e) {
        throw std::invalid_argument(std::string("The attribute filters are not JSON: ") + e.what());
    }
    if (!parsed.is_object())
        throw std::invalid_argument("The attribute filters are not a JSON object: " + utf8);
    // Filled entry by entry but returned only when everything was valid, so a bad value late in
    // the text yields no partial filters. For example, {"color":["red","blue"]} gives one entry,
    // "color" with two values.
    QuerySelectionNotifier::AttributeFilters out;
    for (auto it = parsed.begin(); it != parsed.end(); ++it) {
        if (!it.value().is_array())
            throw std::invalid_argument("The values of attribute " + it.key() +
                                        " are not a list: " + it.value().dump());
        QStringList values;
        for (const Json& v : it.value()) {
            if (!v.is_string())
                throw std::invalid_argument("A value of attribute " + it.key() +
                                            " is not a text: " + v.dump());
            values.append(QString::fromStdString(v.get<std::string>()));
        }
        out.append({QString::fromStdString(it.key()), values});
    }
    return out;
}

QString encodeFilters(const QuerySelectionNotifier::AttributeFilters& filters) {
    Json object = Json::object();
    for (const auto& [key, values] : filters) {
        Json list = Json::array();
        for (const QString& v : values) list.push_back(v.toStdString());
        // Assigning by key means that a key occurring twice in the filters keeps only its later
        // list.
        object[key.toStdString()] = std::move(list);
    }
    return QString::fromStdString(object.dump());
}

}  // namespace

QString PreferencesStore::userKey(const QString& serverName, const QString& sub) {
    return serverName + QStringLiteral("::") + sub;
}

// With sub "42" the key is "lab::42" under server "lab", and "::42" when no server is chosen.
std::optional<QString> PreferencesStore::_userKey(const ApiClient& session) {
    const std::optional<std::string> sub = session.signedInSub();
    if (!sub) return std::nullopt;
    return userKey(SettingsManager::getServerName().value_or(QString()),
                   QString::fromStdString(*sub));
}

void PreferencesStore::refreshPanelNotifiers() {
    maxTabWidthNotifier().setValue(SettingsManager::getMaxTabWidth());
    galleryImageFitContainNotifier().setValue(SettingsManager::getGalleryImageFitContain());
}

rest::Future<rest::Unit> PreferencesStore::loadPreferences(ServerGateway& gateway,
                                                           LocalDbManager& localDb,
                                                           prefs::StorageService& store) {
    ApiClient& session = gateway.session();
    const std::optional<QString> key = _userKey(session);
    if (!key) co_return rest::Unit{};
    try {
        // A failure here ends the loading before the selection or the panel notifiers are touched.
        store.loadUserPrefs(*key);
    } catch (const std::exception& e) {
        session.log().e(QStringLiteral("Error loading preferences: ") +
                        QString::fromUtf8(e.what()));
        co_return rest::Unit{};
    }
    const prefs::UserPrefs* record = store.currentUserPrefs();
    if (!record) co_return rest::Unit{};

    std::optional<QString> scopeUuid;
    bool filtersRestored = false;
    {
        // Everything restored below is the record's own: nothing of it is written back,
        // also while the scope fetch waits.
        PreferencesLoadingFlag flag(*this);
        QuerySelectionNotifier& selection = gateway.selection();
        try {
            // Straight into the filters: the selection's own listeners hear of it through
            // the scope change that follows.
            selection.attributesSelectionNotifier().setValue(decodeFilters(record->attributesJson));
            // Copied out of the record before the first suspension, so nothing after the wait
            // depends on the record pointer.
            scopeUuid = record->scopeUuid;
            filtersRestored = true;
        } catch (const std::exception& e) {
            session.log().e(QStringLiteral("Error loading preferences: ") +
                            QString::fromUtf8(e.what()));
        }
        if (filtersRestored && scopeUuid) {
            selection.updateScope(scopeUuid);
            // A co_await is not allowed inside a catch handler, and the fallback below has to
            // await the local database. The exception is therefore stored and dealt with after the
            // handler.
            std::exception_ptr failure;
            try {
                selection.scopeRecordNotifier().setValue(
                    co_await gateway.getScopeReadV3FromUuid(*scopeUuid));
            } catch (...) {
                failure = std::current_exception();
            }
            if (failure && isServerUnreachable(failure)) {
                // Without the server the local database's record of the scope serves, so its
                // datasets can be listed; the server's comes back with the server.
                std::optional<kaplet_client::ScopeReadV3> local;
                try {
                    // An error of the local lookup is swallowed on purpose: local stays empty, and
                    // the server's failure is the one reported below.
                    local = co_await localDb.getScopeLocal(scopeUuid->toStdString());
                } catch (...) {
                }
                if (local) {
                    session.log().w(
                        QStringLiteral(
                            "The server cannot be reached; the selected scope is the one stored "
                            "on this computer: ") +
                        rest::errorText(failure));
                    selection.scopeRecordNotifier().setValue(std::move(local));
                    // Clearing the failure skips the reset below, so the scope stays selected with
                    // its local record.
                    failure = nullptr;
                }
            }
            if (failure) {
                session.log().e(
                    QStringLiteral("Error initializing scope, resetting selected scope to null: ") +
                    rest::errorText(failure));
                // The loading flag is still alive, so this clears the selection without saving it
                // over the scope in the stored record.
                selection.updateScope(std::nullopt);
                selection.scopeRecordNotifier().setValue(std::nullopt);
            }
        }
    }
    // Runs after the flag's block and also when the filters were damaged or the scope was cleared,
    // since the panel settings do not depend on either.
    refreshPanelNotifiers();
    co_return rest::Unit{};
}

bool PreferencesStore::attachAutoSave(ApiClient& session, QuerySelectionNotifier& selection,
                                      prefs::StorageService& store) {
    if (attached_) return false;
    attached_ = true;
    autoSaveSession_ = &session;
    autoSaveSelection_ = &selection;
    // The listener captures this and a reference to the store, so its id is kept for the
    // destructor to remove it; otherwise a later change would call into a destroyed object.
    autoSaveListener_ = selection.addListener([this, &store] { updatePreferences(store); });
    return true;
}

PreferencesStore::~PreferencesStore() {
    if (autoSaveSelection_) autoSaveSelection_->removeListener(autoSaveListener_);
}

bool PreferencesStore::isAttached() const {
    return attached_;
}

bool PreferencesStore::isLoading() const {
    return *loading_ > 0;
}

void PreferencesStore::setSignedInCheck(std::function<bool()> check) {
    signedInCheck_ = std::move(check);
}

void PreferencesStore::updatePreferences(prefs::StorageService& store) {
    // Tested first, because a half-restored selection would otherwise overwrite the record it is
    // being restored from.
    if (isLoading()) return;
    prefs::UserPrefs* record = store.currentUserPrefs();
    if (!record || !autoSaveSelection_ || !signedIn()) return;
    const QuerySelectionNotifier& selection = *autoSaveSelection_;
    // Both fields are replaced together from the live selection. If the write below fails, the
    // record in memory already holds the new values.
    record->scopeUuid = selection.scopeUuid();
    record->attributesJson = encodeFilters(selection.attributes());
    try {
        store.saveUserPrefs();
    } catch (const std::exception& e) {
        logger().e(QStringLiteral("Error saving preferences: ") + QString::fromUtf8(e.what()));
    }
}

rest::Future<rest::Unit> PreferencesStore::whileLoading(
    const std::function<rest::Future<rest::Unit>()>& load) {
    // Raised before load() is called, because the loading may change the selection before it
    // returns its future. With loadPreferences inside, the count goes 1, 2, 1, 0.
    ++*loading_;
    rest::Future<rest::Unit> running;
    try {
        running = load();
    } catch (...) {
        // When load() throws there is no future to report the end, so the count is taken back
        // here; otherwise autosave would stay off for good.
        --*loading_;
        throw;
    }
    // Captures the counter itself and not this, so the callback stays valid if the loading
    // outlives the store.
    running.onFinished([loading = loading_](const rest::Future<rest::Unit>&) { --*loading; });
    return running;
}

// Being static, it saves the emptied selection only through a store attached to it, and that
// store's loading and sign-in checks still apply.
void PreferencesStore::reset(QuerySelectionNotifier& selection, prefs::StorageService& store) {
    store.resetUserPrefs();
    // Notifies: the emptied selection is what the record keeps.
    selection.resetAll();
    selection.scopeRecordNotifier().setValue(std::nullopt);
    refreshPanelNotifiers();
}

}  // namespace vardelo
