#include "screens/scope_mgmt/scope_management_page.h"

#include <QPointer>
#include <QVBoxLayout>

#include "api_client/api_client.h"
#include "screens/scope_mgmt/scope_dialog.h"

namespace vardelo {

namespace kc = kaplet_client;

std::vector<admin::AdminColumn> scopeColumns() {
    return {{QStringLiteral("Name"), 100, 2},
            {QStringLiteral("Description"), 200, 2},
            {QStringLiteral("Archived"), 50, 1},
            {QStringLiteral("Created"), 100, 2},
            {QStringLiteral("Modified"), 100, 2}};
}

QStringList scopeCells(const kc::ScopeReadWithUsers& scope) {
    return {QString::fromStdString(scope.name()), QString::fromStdString(scope.description()),
            scope.archived() ? QStringLiteral("true") : QStringLiteral("false"), admin::formatAdminDate(scope.created()),
            admin::formatAdminDate(scope.modified())};
}

std::unique_ptr<admin::AdminListState<kc::ScopeReadWithUsers>> makeScopeListState(ApiClient* session,
                                                                                   applog::AppLogger* log,
                                                                                   QObject* parent) {
    admin::AdminListConfig<kc::ScopeReadWithUsers> config;
    config.fetch = [session] {
        ApiClient& api = session ? *session : ApiClient::instance();
        return api.getScopeApi().getScopesApiV2ScopesGet().then([](const auto& answer) {
            return answer.data ? answer.data->toVector() : std::vector<kc::ScopeReadWithUsers>{};
        });
    };
    config.created = [](const kc::ScopeReadWithUsers& s) { return s.created(); };
    config.searchFields = [](const kc::ScopeReadWithUsers& s) {
        return QStringList{QString::fromStdString(s.name()), QString::fromStdString(s.description())};
    };
    config.cells = scopeCells;
    config.failurePrefix = QStringLiteral("Error: ");
    config.logPrefix = QStringLiteral("Error fetching scopes: ");
    config.shownLogPrefix = QStringLiteral("Error: ");
    config.log = log ? log : (session ? &session->log() : nullptr);
    return std::make_unique<admin::AdminListState<kc::ScopeReadWithUsers>>(std::move(config), parent);
}

ScopeManagementPage::ScopeManagementPage(QWidget* parent, ApiClient* session, applog::AppLogger* log)
    : QWidget(parent), session_(session), state_(makeScopeListState(session, log)) {
    setObjectName(QStringLiteral("scopeManagementPage"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 8, 10, 0);
    column->setSpacing(0);
    admin::AdminListTexts texts;
    texts.addTooltip = QStringLiteral("Add a new scope");
    list_ = new admin::AdminListPage(*state_, scopeColumns(), texts, this);
    column->addWidget(list_, 1);

    connect(list_, &admin::AdminListPage::addRequested, this, [this] { openDialogFor(std::nullopt); });
    connect(list_, &admin::AdminListPage::rowActivated, this, [this](int row) {
        if (row >= 0 && row < static_cast<int>(state_->filtered().size())) openDialogFor(state_->filteredAt(row));
    });
    state_->load();
}

void ScopeManagementPage::updateScopesList() { state_->reload(); }

void ScopeManagementPage::openDialogFor(std::optional<kc::ScopeReadWithUsers> scope) {
    QPointer<ScopeManagementPage> self = this;
    openAddScopeDialog(
        this, [self] { if (self) self->updateScopesList(); }, std::move(scope), session_);
}

}  // namespace vardelo
