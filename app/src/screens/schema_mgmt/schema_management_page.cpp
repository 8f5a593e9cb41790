#include "screens/schema_mgmt/schema_management_page.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "api_client/api_client.h"
#include "screens/schema_mgmt/schema_dialog.h"
#include "ui_common/icons.h"

namespace vardelo {

namespace kc = kaplet_client;

std::vector<admin::AdminColumn> schemaColumns() {
    return {{QStringLiteral("Name"), 100, 1},
            {QStringLiteral("Description"), 200, 1},
            {QStringLiteral("Created"), 100, 2},
            {QStringLiteral("Modified"), 100, 2}};
}

QStringList schemaCells(const kc::SchemaReadV3& schema) {
    return {QString::fromStdString(schema.name()), QString::fromStdString(schema.description().value_or(std::string())),
            admin::formatAdminDate(schema.created().toUtc()), admin::formatAdminDate(schema.modified().toUtc())};
}

std::unique_ptr<admin::AdminListState<kc::SchemaReadV3>> makeSchemaListState(ApiClient* session,
                                                                               applog::AppLogger* log, QObject* parent) {
    admin::AdminListConfig<kc::SchemaReadV3> config;
    config.fetch = [session] { return (session ? *session : ApiClient::instance()).getSchemas(); };
    // Newest change first.
    config.created = [](const kc::SchemaReadV3& s) { return s.modified(); };
    config.searchFields = [](const kc::SchemaReadV3&) { return QStringList(); };
    config.cells = schemaCells;
    config.failurePrefix = QStringLiteral("Error: ");
    config.log = log;
    return std::make_unique<admin::AdminListState<kc::SchemaReadV3>>(std::move(config), parent);
}

SchemaManagementPage::SchemaManagementPage(QWidget* parent, ApiClient* session, applog::AppLogger* log)
    : QWidget(parent), session_(session), state_(makeSchemaListState(session, log)) {
    setObjectName(QStringLiteral("schemaManagementPage"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 8, 10, 0);
    column->setSpacing(0);

    auto* toolbar = new QHBoxLayout;
    toolbar->setSpacing(20);
    refresh_ = new QToolButton(this);
    refresh_->setObjectName(QStringLiteral("refreshSchemas"));
    refresh_->setIcon(ui::materialIcon(QStringLiteral("refresh")));
    refresh_->setIconSize(QSize(22, 22));
    refresh_->setAutoRaise(true);
    refresh_->setToolTip(QStringLiteral("Refresh the list"));
    add_ = new QPushButton(ui::materialIcon(QStringLiteral("add"), {}, 18), QStringLiteral("Add new schema"), this);
    add_->setObjectName(QStringLiteral("addSchema"));
    toolbar->addStretch(1);
    toolbar->addWidget(refresh_);
    toolbar->addWidget(add_);
    toolbar->addStretch(1);
    column->addLayout(toolbar);

    list_ = new admin::AdminListPage(*state_, schemaColumns(), admin::AdminListTexts{}, this);
    // This page has its own toolbar above: no search and no icon add button.
    for (QWidget* w : {static_cast<QWidget*>(list_->refreshButton()), static_cast<QWidget*>(list_->searchField()),
                       static_cast<QWidget*>(list_->addButton())})
        w->hide();
    column->addWidget(list_, 1);

    connect(refresh_, &QToolButton::clicked, this, &SchemaManagementPage::updateSchemaList);
    connect(add_, &QPushButton::clicked, this, [this] { openDialogFor(std::nullopt); });
    connect(list_, &admin::AdminListPage::rowActivated, this, [this](int row) {
        if (row >= 0 && row < static_cast<int>(state_->filtered().size())) openDialogFor(state_->filteredAt(row));
    });
    state_->load();
}

void SchemaManagementPage::updateSchemaList() { state_->reload(); }

void SchemaManagementPage::openDialogFor(std::optional<kc::SchemaReadV3> record) {
    QPointer<SchemaManagementPage> self = this;
    openSchemaDialog(
        this, [self] { if (self) self->updateSchemaList(); }, std::move(record), session_);
}

}  // namespace vardelo
