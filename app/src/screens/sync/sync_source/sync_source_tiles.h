#pragma once

// The source tiles: a list model of the agent's sources and the delegate that paints each
// one as a card (name, status chip, connector, counters, unmapped and paused lines, last
// update). The status chip's name and colour are shared with the source detail panel.

#include <QAbstractListModel>
#include <QColor>
#include <QRectF>
#include <QStyledItemDelegate>
#include <optional>
#include <vector>

#include "sync_client/records.hpp"

namespace vardelo {

struct ColorScheme;

// The status's own name ("noCredentials" for no credentials) and its colour.
QString syncSourceStatusName(sync_client::SyncSourceStatus status);
QColor _getStatusColor(sync_client::SyncSourceStatus status);

// Colours of the console beyond the theme's roles.
namespace sync_colors {
QColor amber();
QColor deepOrange();
QColor orange();
QColor green();
QColor red();
QColor grey();
QColor blue();
}  // namespace sync_colors

class SyncSourceListModel : public QAbstractListModel {
    Q_OBJECT
  public:
    enum Role { SourceIdRole = Qt::UserRole + 1 };
    using Source = sync_client::SyncSourceReadV1;

    explicit SyncSourceListModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // Replaces the rows; a list of the same ids only repaints.
    void setSources(const std::vector<Source>& sources);
    const std::vector<Source>& sources() const { return sources_; }
    const Source* sourceAt(int row) const;

    void setSelectedId(std::optional<std::int64_t> id);
    std::optional<std::int64_t> selectedId() const { return selectedId_; }

  private:
    std::vector<Source> sources_;
    std::optional<std::int64_t> selectedId_;
};

// The texts of one tile, in their order on the card.
struct SourceTileTexts {
    QString name;
    QString chip;
    QString connector;
    QString counters;  // "Items: total …, synchronized …, " before the failed part
    QString failed;    // "failed …"
    std::optional<QString> unmapped;
    QString lastUpdate;
    std::optional<QString> pausedTooltip;  // error or no credentials
};
SourceTileTexts sourceTileTexts(const sync_client::SyncSourceReadV1& source);
// The tile's small text (connector, counters, dates).
QFont tileSmallFont(QFont tileFont);
// The failed part's font: the tile's small one, heavier from one failed item on.
QFont tileFailedFont(const QFont& tileFont, const sync_client::SyncSourceReadV1& source);

struct SourceTileGeometry {
    QRectF card;
    QRectF name;
    QRectF chip;
    QRectF pauseIcon;  // empty unless error or no credentials
    QRectF connector;
    QRectF counters;
    QRectF failed;    // after the counters on their line, or on its own line below where
                      // that has no room for it whole
    QRectF unmapped;  // empty unless some scopes are unmapped
    QRectF lastUpdate;
};

class SyncSourceTileDelegate : public QStyledItemDelegate {
    Q_OBJECT
  public:
    explicit SyncSourceTileDelegate(QObject* parent = nullptr) : QStyledItemDelegate(parent) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    SourceTileGeometry geometry(const QRect& rowRect, const sync_client::SyncSourceReadV1& source,
                                const QFont& font) const;
    // Paints one tile into any painter (tests paint into images).
    void paintTile(QPainter& painter, const QRect& rowRect,
                   const sync_client::SyncSourceReadV1& source, bool selected,
                   const QPalette& palette, const QFont& font) const;
};

}  // namespace vardelo
