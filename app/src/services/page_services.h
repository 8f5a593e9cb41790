#pragma once

// What the composition root hands a page: the sign-in session, the server operations over it,
// the local database, the sync agent's client, the search selection and the guided tours.
// A page keeps this and passes it on to the dialogs and parts it builds; nothing on a page
// fetches these for itself.

namespace sync_client {
class SyncMgr;
}

namespace vardelo {

class ApiClient;
class LocalDbManager;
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
};

}  // namespace vardelo
