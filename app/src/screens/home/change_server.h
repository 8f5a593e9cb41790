#pragma once

#include "services/page_services.h"

class QDialog;
class QWidget;

namespace vardelo {

// The question before a change of server; "Change server" signs the services' session out
// and opens the server selection (ApiClient::changeServer). Answers the dialog, shown
// without blocking.
QDialog* showChangeServerDialog(QWidget* from, const PageServices& services);
// The change itself; its failure is logged as an uncaught error.
void onChangeServer(ApiClient& session);

}  // namespace vardelo
