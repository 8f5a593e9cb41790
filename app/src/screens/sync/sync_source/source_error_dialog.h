#pragma once

// The latest error records the agent keeps for one sync source, read once per opening (and
// by "Retry"), and an error report about the source: "View Errors" and "Report Error".

#include "screens/sync/shared/error_records_dialog.h"
#include "services/page_services.h"
#include "sync_client/records.hpp"

namespace vardelo::sync_source {

class SyncSourceErrorDialog : public ErrorRecordsDialog {
    Q_OBJECT
  public:
    SyncSourceErrorDialog(const sync_client::SyncSourceReadV1& source, const PageServices& services,
                          QWidget* parent);

    // Opens the dialog over the context's window: 70 % of it, at most 900 x 700.
    static SyncSourceErrorDialog* show(QWidget* context, const PageServices& services,
                                       const sync_client::SyncSourceReadV1& source);
    using HeaderBandDialog::show;
};

}  // namespace vardelo::sync_source
