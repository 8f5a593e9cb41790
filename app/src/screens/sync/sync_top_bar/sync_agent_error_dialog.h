#pragma once

// The active agent's error records and an error report about the agent, read once per
// opening: "View Errors" and "Report Error".

#include "screens/sync/shared/error_records_dialog.h"
#include "services/page_services.h"

namespace vardelo {

class SyncAgentErrorDialog : public ErrorRecordsDialog {
    Q_OBJECT
  public:
    SyncAgentErrorDialog(const PageServices& services, QWidget* parent);

    // Opens the dialog over the context's window: 70 % of it, at most 900 x 700.
    static SyncAgentErrorDialog* show(QWidget* context, const PageServices& services);
};

}  // namespace vardelo
