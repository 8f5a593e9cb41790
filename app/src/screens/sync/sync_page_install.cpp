// The program's home page shows the sync agent page under "Sync Agent".

#include "screens/sync/sync_dashboard.h"

namespace {

const bool installed = [] {
    vardelo::SyncDashboard::install();
    return true;
}();

}  // namespace
