#pragma once

// Everything the agent reports about one sync item, as fetched once: the details with the
// sync record and its files, the logs, only the errors, and the item's error report.

#include <QColor>

#include "screens/sync/shared/report_error_form.h"
#include "services/page_services.h"
#include "sync_client/records.hpp"
#include "widgets/header_band_dialog.h"

class QTabWidget;

namespace sync_client {
class SyncMgr;
}

namespace vardelo {

// The item table's status texts and colours.
QString syncItemStatusText(sync_client::SyncItemStatus status);
QColor syncItemStatusColor(sync_client::SyncItemStatus status);

// The report form bound to one item, kind "Sync Item".
class ReportErrorWidget : public ReportErrorForm {
    Q_OBJECT
  public:
    ReportErrorWidget(const sync_client::SyncItemReadV1& item, sync_client::SyncMgr& mgr,
                      QWidget* parent = nullptr);
};

class SyncItemDetailDialog : public HeaderBandDialog {
    Q_OBJECT
  public:
    SyncItemDetailDialog(const sync_client::SyncItemReadV1& item, const PageServices& services,
                         QWidget* parent);

    // Opens the dialog over the context's window, 80 % of its size.
    static SyncItemDetailDialog* show(QWidget* context, const PageServices& services,
                                      const sync_client::SyncItemReadV1& item);

    QTabWidget* tabs() const { return tabs_; }
    // The value shown in a details row, by its label (without ":"); empty when absent.
    QString detailValue(const QString& label) const;
    bool hasDetailRow(const QString& label) const;


  private:
    QWidget* buildDetails(const sync_client::SyncItemReadV1& item);
    QWidget* buildLogsTab(const sync_client::SyncItemReadV1& item, bool errorsOnly);

    QTabWidget* tabs_;
    ReportErrorWidget* report_;
};

}  // namespace vardelo
