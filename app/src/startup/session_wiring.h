#pragma once

namespace vardelo {

class ApiClient;
class LocalDbManager;
class PreferencesStore;
class QuerySelectionNotifier;
class SessionObservers;
struct SessionData;

namespace prefs {
class StorageService;
}

// Registers with the observers what the layers above the session do when it signs out
// (this selection, the scope record, the other scopes' records, the thumbnail lookups and the
// open thumbnail preview are emptied), when its server answers again (the
// selected scope is read anew) and when a user's preferences are to be loaded (from store into
// this selection, with localDb's record of the scope without the server, holding off the
// autosave of preferences); a sign-out also forgets the user's record in store. The objects
// outlive the observers.
void registerSessionObservers(SessionObservers& observers, QuerySelectionNotifier& selection,
                              SessionData& data, LocalDbManager& localDb,
                              prefs::StorageService& store, PreferencesStore& preferences);

}  // namespace vardelo
