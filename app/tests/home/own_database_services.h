#pragma once

// The services over a test's own session and local database: a gateway of their own over
// the session, with the program's sync client, search selection and tours.

#include "gateway/server_gateway.h"
#include "models/query_selection.h"
#include "services/page_services.h"
#include "session/api_client.h"
#include "session/local_db_manager.h"
#include "startup/session_wiring.h"

namespace vardelo::testing {

class OwnDatabaseServices {
  public:
    OwnDatabaseServices(ApiClient& session, LocalDbManager& localDb)
        : gateway_(session, QuerySelectionNotifier::instance()), localDb_(localDb) {}

    ServerGateway& gateway() { return gateway_; }
    PageServices services() {
        const PageServices program = programServices();
        return PageServices{gateway_.session(), gateway_,           localDb_,
                            program.sync,       gateway_.selection(), program.tour};
    }

  private:
    ServerGateway gateway_;
    LocalDbManager& localDb_;
};

}  // namespace vardelo::testing
