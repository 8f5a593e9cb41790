#pragma once

#include <QFrame>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <optional>

#include "fenlow/dataset_results.h"
#include "kaplet_client/records/scopes_v3.hpp"
#include "models/dataset_db.h"
#include "rest/future.h"

namespace vardelo {

class ServerGateway;

// The texts of every way the attributes break the schema, in the schema's order; empty
// without a schema. A pattern that does not compile is logged and skipped.
QStringList checkSchemaCompliance(const fenlow::AttrMap& attributes,
                                  const std::optional<kaplet_client::SchemaReadV3>& schema);

// The first of the scope's included schemas, or none.
std::optional<kaplet_client::SchemaReadV3> firstIncludedSchema(
    const std::optional<kaplet_client::ScopeReadV3>& scope);

// The record of the dataset's own scope: the current scope's when the dataset belongs to it
// (or names no scope), else the one loadScopeRecordOf brought for the gateway's signed-in
// user, or none until then. A dataset of another scope (a deep link) is never checked
// against the current scope's schema.
std::optional<kaplet_client::ScopeReadV3> scopeRecordOf(const ServerGateway& gateway,
                                                        const DatasetDB& dataset);
// The first included schema of the dataset's own scope (scopeRecordOf), or none.
std::optional<kaplet_client::SchemaReadV3> schemaOfDataset(const ServerGateway& gateway,
                                                           const DatasetDB& dataset);
// Reads the record of the dataset's scope when it is not the current one and a read is due
// (none yet for this user, or the last one older than the scope list's poll interval); true
// when what is kept changed. The record goes to the session data of the gateway, which
// outlives the read. Failures are logged and answer false.
rest::Future<bool> loadScopeRecordOf(ServerGateway& gateway, const DatasetDB& dataset);

// The floating list of violations, put into the top-level window of its anchor.
class SchemaWarningPanel : public QFrame {
    Q_OBJECT
  public:
    SchemaWarningPanel(const QStringList& warnings, QWidget* window);
    // Left edge at the right edge of the anchor rectangle (window coordinates), top at its top.
    void placeBeside(const QRect& anchorInWindow);
};

// A red warning icon shown only when the dataset breaks the schema; pointing at it or
// clicking it shows the violations.
class WarningIconWithOverlay : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kIconSize = 16;

    WarningIconWithOverlay(const fenlow::AttrMap& attributes,
                           std::optional<kaplet_client::SchemaReadV3> schema,
                           QWidget* parent = nullptr);
    ~WarningIconWithOverlay() override;

    const QStringList& warnings() const { return warnings_; }
    bool isOverlayShown() const { return panel_ != nullptr; }
    SchemaWarningPanel* overlay() const { return panel_; }
    void _showOverlay();
    void _removeOverlay();

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    QStringList warnings_;
    QPointer<SchemaWarningPanel> panel_;
};

// The warning sign, drawn into any painter (tiles paint it too).
void paintWarningSign(QPainter& painter, const QRectF& box);

}  // namespace vardelo
