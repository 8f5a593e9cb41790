/*
 * Supplies the scope list with its columns, row texts and list state, and ties that list to the
 * scope dialog. The state's configuration fetches through the gateway and turns each record into
 * cells and search texts; the page passes the state to its base class together with a function
 * that opens the dialog. The constructor body then builds the list view over the same state and
 * shows it.
 */
#include "screens/scope_mgmt/scope_management_page.h"

#include "gateway/server_gateway.h"
#include "screens/scope_mgmt/scope_dialog.h"
#include "session/api_client.h"

namespace vardelo {

namespace kc = kaplet_client;

std::vector<admin::AdminColumn> scopeColumns() {
    return {{QStringLiteral("Name"), 100, 2},
            {QStringLiteral("Description"), 200, 2},
            {QStringLiteral("Archived"), 50, 1, true},
            admin::dateColumn(QStringLiteral("Created")),
            admin::dateColumn(QStringLiteral("Modified"))};
}

// The five texts stand in the order of scopeColumns(), so a column added or moved there needs the
// same change here.
QStringList scopeCells(const kc::ScopeReadWithUsers& scope) {
    return {QString::fromStdString(scope.name()), QString::fromStdString(scope.description()),
            scope.archived() ? QStringLiteral("true") : QStringLiteral("false"),
            admin::formatAdminDate(scope.created()), admin::formatAdminDate(scope.modified())};
}

std::unique_ptr<admin::AdminListState<kc::ScopeReadWithUsers>> makeScopeListState(
    ServerGateway& gateway, applog::AppLogger* log, QObject* parent) {
    admin::AdminListConfig<kc::ScopeReadWithUsers> config;
    // The gateway is captured by reference and used at each fetch, so it has to outlive the
    // returned state.
    config.fetch = [&gateway] { return gateway.getScopesWithUsers(); };
    config.created = [](const kc::ScopeReadWithUsers& s) { return s.created(); };
    config.searchFields = [](const kc::ScopeReadWithUsers& s) {
        return QStringList{QString::fromStdString(s.name()),
                           QString::fromStdString(s.description())};
    };
    config.cells = scopeCells;
    config.failurePrefix = QStringLiteral("Error: ");
    config.logPrefix = QStringLiteral("Error fetching scopes: ");
    config.shownLogPrefix = QStringLiteral("Error: ");
    config.log = log ? log : &gateway.session().log();
    return std::make_unique<admin::AdminListState<kc::ScopeReadWithUsers>>(std::move(config),
                                                                           parent);
}

ScopeManagementPage::ScopeManagementPage(QWidget* parent, const PageServices& services,
                                         applog::AppLogger* log)
    : AdminRecordPage(
          makeScopeListState(services.gateway, log),
          [services](QWidget* from, std::function<void()> reload,
                     std::optional<kc::ScopeReadWithUsers> scope) {
              // The services are held by copy in this function, which runs long after the
              // constructor's reference parameter has gone.
              openAddScopeDialog(from, std::move(reload), std::move(scope), services);
          },
          parent) {
    setObjectName(QStringLiteral("scopeManagementPage"));
    admin::AdminListTexts texts;
    texts.addTooltip = QStringLiteral("Add a new scope");
    auto* list = new admin::AdminListPage(state(), scopeColumns(), texts, this);
    // An empty optional makes the dialog start a new scope instead of editing one.
    connect(list, &admin::AdminListPage::addRequested, this,
            [this] { openDialogFor(std::nullopt); });
    showList(list);
}

}  // namespace vardelo
