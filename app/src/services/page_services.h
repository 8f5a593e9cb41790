#pragma once

// What the composition root hands a page: the sign-in session, the server operations over it,
// the local database, the sync agent's client, the search selection, the guided tours, the
// per-user preference store, the application key filter, the decoded tile thumbnails, the
// licence texts and the autosave of the search selection into the preference store.
// A page keeps this and passes it on to the dialogs and parts it builds; nothing on a page
// fetches these for itself.

namespace sync_client {
class SyncMgr;
}

namespace vardelo {

namespace prefs {
class StorageService;
}

class ApiClient;
class AppKeyFilter;
class LicenceRegistry;
class TileThumbnailImageCache;
class LocalDbManager;
class PreferencesStore;
class QuerySelectionNotifier;
class ServerGateway;

namespace onboarding {
class TourOverlay;
}

struct PageServices {
    ApiClient& session;
    ServerGateway& gateway;
    LocalDbManager& localDb;
    sync_client::SyncMgr& sync;
    QuerySelectionNotifier& selection;
    onboarding::TourOverlay& tour;
    prefs::StorageService& storage;
    AppKeyFilter& keys;
    TileThumbnailImageCache& thumbnails;
    LicenceRegistry& licences;
    PreferencesStore& preferences;
};

}  // namespace vardelo
