/*
 * Shows the schemas in an admin list under a toolbar of its own and opens the schema dialog for
 * adding or editing. makeSchemaListState() tells the shared list state how to fetch, order and
 * print schemas. The page gives this state to its base class together with a function that opens
 * the dialog, and then builds the list over the same state.
 */
#include "screens/schema_mgmt/schema_management_page.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include "gateway/server_gateway.h"
#include "screens/schema_mgmt/schema_dialog.h"
#include "ui_common/icons.h"

namespace vardelo {

namespace kc = kaplet_client;

// The columns must stay in the order of schemaCells(), whose texts carry no column names: name,
// description, created, modified.
std::vector<admin::AdminColumn> schemaColumns() {
    return {{QStringLiteral("Name"), 100, 1},
            {QStringLiteral("Description"), 200, 1},
            admin::dateColumn(QStringLiteral("Created")),
            admin::dateColumn(QStringLiteral("Modified"))};
}

// A schema without a description gets an empty cell, so the row still has four texts and the dates
// do not slip to the left. Both dates are converted to UTC before they are formatted.
QStringList schemaCells(const kc::SchemaReadV3& schema) {
    return {QString::fromStdString(schema.name()),
            QString::fromStdString(schema.description().value_or(std::string())),
            admin::formatAdminDate(schema.created().toUtc()),
            admin::formatAdminDate(schema.modified().toUtc())};
}

std::unique_ptr<admin::AdminListState<kc::SchemaReadV3>> makeSchemaListState(ServerGateway& gateway,
                                                                             applog::AppLogger* log,
                                                                             QObject* parent) {
    admin::AdminListConfig<kc::SchemaReadV3> config;
    // The gateway is held by reference, so it has to outlive the list state.
    config.fetch = [&gateway] { return gateway.getSchemas(); };
    // Newest change first.
    config.created = [](const kc::SchemaReadV3& s) { return s.modified(); };
    // Returns no text to search in, which fits the page hiding the list's search field.
    config.searchFields = [](const kc::SchemaReadV3&) { return QStringList(); };
    config.cells = schemaCells;
    config.failurePrefix = QStringLiteral("Error: ");
    config.log = log;
    return std::make_unique<admin::AdminListState<kc::SchemaReadV3>>(std::move(config), parent);
}

SchemaManagementPage::SchemaManagementPage(QWidget* parent, const PageServices& services,
                                           applog::AppLogger* log)
    : AdminRecordPage(
          makeSchemaListState(services.gateway, log),
          [services](QWidget* from, std::function<void()> reload,
                     std::optional<kc::SchemaReadV3> record) {
              // Runs when a dialog is asked for, after the constructor has returned, so the
              // enclosing function holds services by copy. An empty record opens the dialog for a
              // new schema.
              openSchemaDialog(from, std::move(reload), std::move(record), services);
          },
          parent) {
    setObjectName(QStringLiteral("schemaManagementPage"));
    auto* toolbar = new QHBoxLayout;
    toolbar->setSpacing(20);
    refresh_ = new QToolButton(this);
    refresh_->setObjectName(QStringLiteral("refreshSchemas"));
    refresh_->setIcon(ui::materialIcon(QStringLiteral("refresh")));
    refresh_->setIconSize(QSize(22, 22));
    refresh_->setAutoRaise(true);
    refresh_->setToolTip(QStringLiteral("Refresh the list"));
    add_ = new QPushButton(ui::materialIcon(QStringLiteral("add"), {}, 18),
                           QStringLiteral("Add new schema"), this);
    add_->setObjectName(QStringLiteral("addSchema"));
    toolbar->addStretch(1);
    toolbar->addWidget(refresh_);
    toolbar->addWidget(add_);
    toolbar->addStretch(1);
    column()->addLayout(toolbar);

    // state() belongs to the base class, which took it over before this body runs.
    auto* list = new admin::AdminListPage(state(), schemaColumns(), admin::AdminListTexts{}, this);
    // This page has its own toolbar above: no search and no icon add button.
    for (QWidget* w :
         {static_cast<QWidget*>(list->refreshButton()), static_cast<QWidget*>(list->searchField()),
          static_cast<QWidget*>(list->addButton())})
        w->hide();
    connect(refresh_, &QToolButton::clicked, this, &SchemaManagementPage::updateSchemaList);
    // No record means a new schema; the dialog then has no delete button.
    connect(add_, &QPushButton::clicked, this, [this] { openDialogFor(std::nullopt); });
    showList(list);
}

}  // namespace vardelo
