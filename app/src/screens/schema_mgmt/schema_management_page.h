#pragma once

// "Schema Management": the server's schemas, deprecated ones included, newest change first,
// on the administration list page; a click opens the schema dialog, "Add new schema" opens
// it for a new schema.

#include <QWidget>

#include <memory>
#include <vector>

#include "kaplet_client/records/schemas.hpp"
#include "screens/admin_kit/admin_list_page.h"
#include "screens/admin_kit/admin_record_page.h"
#include "services/page_services.h"

class QPushButton;
class QToolButton;

namespace vardelo {

class ServerGateway;

namespace applog {
class AppLogger;
}

// Name, description, created and modified.
std::vector<admin::AdminColumn> schemaColumns();
// The texts of a schema's row: its description empty when it has none, times in UTC.
QStringList schemaCells(const kaplet_client::SchemaReadV3& schema);
// The list state of the page: getSchemas at every load, sorted by modified, newest first.
std::unique_ptr<admin::AdminListState<kaplet_client::SchemaReadV3>> makeSchemaListState(
    ServerGateway& gateway, applog::AppLogger* log = nullptr, QObject* parent = nullptr);

class SchemaManagementPage : public admin::AdminRecordPage<kaplet_client::SchemaReadV3> {
    Q_OBJECT
  public:
    SchemaManagementPage(QWidget* parent, const PageServices& services,
                         applog::AppLogger* log = nullptr);

    // Reads the list anew: the refresh button and the dialog's callback.
    void updateSchemaList() { state().reload(); }

    QToolButton* refreshButton() const { return refresh_; }
    QPushButton* addButton() const { return add_; }

  private:
    QToolButton* refresh_;
    QPushButton* add_;
};

}  // namespace vardelo
