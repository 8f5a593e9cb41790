#pragma once

#include "services/page_services.h"

namespace vardelo {

// The program's services: the one session, a gateway over it and the search selection, the
// local database instance, the sync agent's client and the guided tours.
PageServices programServices();

// Registers with the session (SessionObservers) what the layers above it do when it signs
// out, when its server answers again and when a user's preferences are to be loaded. Once
// per process; later calls do nothing.
void registerSessionObservers();

// Installs what the data managers read through the session hooks: the signed-in user's sub
// from the session, the search selection and the selected scope's record. The session and
// the selection must outlive their use; a later call replaces them.
void installSessionSources(ApiClient& session, QuerySelectionNotifier& selection);

}  // namespace vardelo
