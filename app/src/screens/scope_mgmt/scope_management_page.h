#pragma once

// "Scope management": the server's scopes (version 2, with their users) newest first on the
// administration list page, searched by name and description; a row opens the scope dialog
// for that scope, the add button opens it for a new one.

#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

#include "kaplet_client/records/scopes.hpp"
#include "screens/admin_kit/admin_list_page.h"
#include "screens/admin_kit/admin_record_page.h"
#include "services/page_services.h"

namespace vardelo {

class ServerGateway;

namespace applog {
class AppLogger;
}

// Name, Description, Archived, Created, Modified: 100, 200, 50, 100, 100.
std::vector<admin::AdminColumn> scopeColumns();
// The texts of a scope's row: "true"/"false" for archived, times as the record holds them.
QStringList scopeCells(const kaplet_client::ScopeReadWithUsers& scope);
// fetchScopes and the filter: GET "/api/v2/scopes/" at every load (an answer without a list
// gives no scopes), sorted by created, newest first, searched in name and description.
// log: empty is the session's.
std::unique_ptr<admin::AdminListState<kaplet_client::ScopeReadWithUsers>> makeScopeListState(
    ServerGateway& gateway, applog::AppLogger* log = nullptr, QObject* parent = nullptr);

class ScopeManagementPage : public admin::AdminRecordPage<kaplet_client::ScopeReadWithUsers> {
    Q_OBJECT
  public:
    ScopeManagementPage(QWidget* parent, const PageServices& services,
                        applog::AppLogger* log = nullptr);

    // Reads the list anew: the refresh button and the scope dialog's callback.
    void updateScopesList() { state().reload(); }
};

}  // namespace vardelo
