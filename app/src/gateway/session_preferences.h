#pragma once

// The signed-in user's search selection in the per-user preference store: restored after
// sign-in, saved back whenever the selection changes, and reset on request, in the store
// each member is handed; every member works on the UI thread. The program's objects hold one
// (its autosave and its loading state); a test makes its own.

#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "rest/future.h"

namespace vardelo {

namespace prefs {
class StorageService;
}

class ApiClient;
class LocalDbManager;
class QuerySelectionNotifier;
class ServerGateway;

class PreferencesStore {
  public:
    PreferencesStore() = default;
    // The autosave stops listening: the selection outlives this object.
    ~PreferencesStore();
    PreferencesStore(const PreferencesStore&) = delete;
    PreferencesStore& operator=(const PreferencesStore&) = delete;

    // The user key of the preference record: "<server name>::<sub>".
    static QString userKey(const QString& serverName, const QString& sub);
    // The key of the session's signed-in user under the chosen server (an empty name when
    // none is chosen); none while nobody is signed in.
    static std::optional<QString> _userKey(const ApiClient& session);

    // Nothing without a signed-in user (of the gateway's session). Otherwise loads (or
    // creates) the user's record and, with the autosave held off, restores the selection's
    // attribute filters from it and, when it names a scope, selects that scope and fetches
    // its record with its schemas through the gateway into the selection's scope record; without the
    // server, localDb's record of the scope serves. A scope that cannot be fetched is logged
    // ("Error initializing scope, resetting selected scope to null: ") and cleared; a damaged
    // filter text is logged ("Error loading preferences: ") and leaves the selection and
    // the stored scope alone. Then the tab-width and gallery notifiers follow the user.
    // Never fails. The gateway, localDb and store outlive the loading.
    rest::Future<rest::Unit> loadPreferences(ServerGateway& gateway, LocalDbManager& localDb,
                                             prefs::StorageService& store);

    // Once per object: every change of this search selection runs updatePreferences on
    // store, which saves it while this session is signed in. Later calls do nothing. Answers
    // whether this call attached it. All three outlive this object.
    bool attachAutoSave(ApiClient& session, QuerySelectionNotifier& selection,
                        prefs::StorageService& store);
    bool isAttached() const;

    // Unless preferences are being loaded, nothing is attached or nobody is signed in:
    // copies the attached selection's scope and attribute filters (a JSON object of key to
    // list of values) into the current record of store and writes it. Nothing without a
    // current record. A failed write is logged.
    void updatePreferences(prefs::StorageService& store);
    bool isLoading() const;

    // Whether the session holds a token; the sign-out clears the selection before it
    // forgets the record, and that cleared selection must not overwrite the user's.
    // Default: the session attached with the autosave.
    void setSignedInCheck(std::function<bool()> check);

    // Runs the loading with the autosave held off (the flag is cleared however it ends).
    rest::Future<rest::Unit> whileLoading(const std::function<rest::Future<rest::Unit>()>& load);

    // The record back to its defaults, the whole selection emptied (and that saved), no
    // current scope record, and the tab-width and gallery notifiers refreshed.
    static void reset(QuerySelectionNotifier& selection, prefs::StorageService& store);

  private:
    friend class PreferencesLoadingFlag;
    static void refreshPanelNotifiers();
    bool signedIn() const;

    bool attached_ = false;
    // Loadings running now; a counter shared with the loadings' frames, which may end after
    // this object (a sign-in's loading still waiting for the server at the program's end).
    std::shared_ptr<int> loading_ = std::make_shared<int>(0);
    std::function<bool()> signedInCheck_;
    // The session and selection the autosave follows.
    ApiClient* autoSaveSession_ = nullptr;
    QuerySelectionNotifier* autoSaveSelection_ = nullptr;
    int autoSaveListener_ = 0;
};

}  // namespace vardelo
