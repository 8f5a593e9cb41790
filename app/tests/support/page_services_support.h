#pragma once

// The services a test hands the page it builds: the test program's own, or a test's own
// session with a gateway of its own over it and the test program's other services.

#include "gateway/server_gateway.h"
#include "models/query_selection.h"
#include "services/page_services.h"
#include "session/api_client.h"
#include "session/local_db_manager.h"
#include "models/session_data.h"
#include "test_program.h"
#include "test_program.h"

namespace vardelo::testing {

// The test program's sync client and tours with a gateway (and its session, selection and
// data) and a local database of the test's own.
inline PageServices servicesOver(ServerGateway& gateway, LocalDbManager& localDb) {
    const PageServices program = testProgram().services();
    return PageServices{gateway.session(), gateway,        localDb,           program.sync,
                        gateway.selection(), program.tour, program.storage, program.keys,
                        program.thumbnails,  program.licences, program.preferences};
}

class OwnServices {
  public:
    explicit OwnServices(ApiClient& session,
                         QuerySelectionNotifier& selection = testProgram().selection(),
                         SessionData& data = testProgram().data())
        : gateway_(session, selection, data) {}

    ServerGateway& gateway() { return gateway_; }
    PageServices services() { return servicesOver(gateway_, testProgram().services().localDb); }

  private:
    ServerGateway gateway_;
};

}  // namespace vardelo::testing
