#pragma once

// The services a test hands the page it builds: the program's own, or a test's own session
// with a gateway of its own over it and the program's other services.

#include "gateway/server_gateway.h"
#include "models/query_selection.h"
#include "services/page_services.h"
#include "session/api_client.h"
#include "startup/session_wiring.h"

namespace vardelo::testing {

class OwnServices {
  public:
    explicit OwnServices(ApiClient& session,
                         QuerySelectionNotifier& selection = QuerySelectionNotifier::instance())
        : gateway_(session, selection) {}

    ServerGateway& gateway() { return gateway_; }
    PageServices services() {
        PageServices program = programServices();
        return PageServices{gateway_.session(), gateway_,           program.localDb,
                            program.sync,       gateway_.selection(), program.tour};
    }

  private:
    ServerGateway gateway_;
};

}  // namespace vardelo::testing
