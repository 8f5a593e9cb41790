#pragma once

// The long-lived objects of one program, made once by the start-up in the order they need
// each other and handed down from here: the local database, why the last session ended, the
// session's observers, the session, the search selection, the marks and uploads of its
// datasets and the server gateway over them. A test makes a set of its own, or two side by
// side: nothing of one set reaches the other.

#include <QString>

#include <memory>

#include "services/page_services.h"
#include "session/api_client.h"

namespace vardelo {

class LocalDbManager;
class PreferencesStore;
class QuerySelectionNotifier;
class ServerGateway;
class SessionEnd;
class SessionObservers;
struct SessionData;
struct ShellObjects;

struct ProgramObjectsOptions {
    // The shell's objects the pages are handed besides this set's (needed; they outlive it).
    ShellObjects* shell = nullptr;
    // Empty: "kaplet_db.sql" in the program's "sql" folder. Given: the kept-edit marks and
    // the record of unconfirmed uploads go beside it.
    QString localDbPath;
    // The session's dependencies. Its sign-in database is the set's local database, its
    // observers and session end the set's, unless given here.
    ApiClientDeps session;
};

class ProgramObjects {
  public:
    explicit ProgramObjects(ProgramObjectsOptions options = {});
    ~ProgramObjects();
    ProgramObjects(const ProgramObjects&) = delete;
    ProgramObjects& operator=(const ProgramObjects&) = delete;

    LocalDbManager& localDb() const { return *localDb_; }
    SessionEnd& sessionEnd() const { return *sessionEnd_; }
    // Registered at construction: a sign-out empties this set's selection and the scope
    // record, a returning server has the selected scope read anew, a sign-in loads the
    // user's preferences into this set's selection.
    SessionObservers& observers() const { return *observers_; }
    ApiClient& session() const { return *session_; }
    QuerySelectionNotifier& selection() const { return *selection_; }
    // The autosave of this set's selection into the shell's preference store (attached by
    // the launch) and the loading of a signed-in user's preferences.
    PreferencesStore& preferences() const { return *preferences_; }
    SessionData& data() const { return *data_; }
    ServerGateway& gateway() const { return *gateway_; }

    // What the pages are handed: this set's objects with the shell's (the sync agent's
    // client, the guided tours, the preference store, the keys, thumbnails and licences).
    PageServices services() const;
    ShellObjects& shell() const { return shell_; }

  private:
    ShellObjects& shell_;
    std::unique_ptr<LocalDbManager> localDb_;
    std::unique_ptr<SessionEnd> sessionEnd_;
    std::unique_ptr<SessionObservers> observers_;
    std::unique_ptr<ApiClient> session_;
    std::unique_ptr<QuerySelectionNotifier> selection_;
    std::unique_ptr<PreferencesStore> preferences_;
    std::unique_ptr<SessionData> data_;
    std::unique_ptr<ServerGateway> gateway_;
};

}  // namespace vardelo
