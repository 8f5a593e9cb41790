#pragma once

class QDialog;
class QWidget;

namespace vardelo {

// The question before a change of server; "Change server" signs out and opens the server
// selection (ApiClient::changeServer). Answers the dialog, shown without blocking.
QDialog* showChangeServerDialog(QWidget* from);
// The change itself; its failure is logged as an uncaught error.
void onChangeServer();

}  // namespace vardelo
