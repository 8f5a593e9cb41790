#pragma once

// The services a test hands the page it builds: the program's own, or a test's own session
// with a gateway of its own over it and the program's other services.

#include "gateway/server_gateway.h"
#include "models/query_selection.h"
#include "services/page_services.h"
#include "session/api_client.h"
#include "session/local_db_manager.h"
#include "startup/session_wiring.h"

namespace vardelo::testing {

// The program's sync client and tours with a gateway (and its session and selection) and a
// local database of the test's own.
inline PageServices servicesOver(ServerGateway& gateway, LocalDbManager& localDb) {
    const PageServices program = programServices();
    return PageServices{gateway.session(), gateway,        localDb,           program.sync,
                        gateway.selection(), program.tour, program.storage, program.keys,
                        program.thumbnails,  program.licences};
}

class OwnServices {
  public:
    explicit OwnServices(ApiClient& session,
                         QuerySelectionNotifier& selection = QuerySelectionNotifier::instance())
        : gateway_(session, selection) {}

    ServerGateway& gateway() { return gateway_; }
    PageServices services() { return servicesOver(gateway_, programServices().localDb); }

  private:
    ServerGateway gateway_;
};

}  // namespace vardelo::testing
