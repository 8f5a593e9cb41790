#pragma once

#include <QAbstractListModel>
#include <QColor>
#include <QFont>
#include <QRectF>
#include <QStyledItemDelegate>
#include <vector>

#include "models/dataset_db.h"
#include "models/tile_layout.h"

namespace vardelo {

class DsListNotifier;
class OpenedDatasetsNotifier;
class ServerGateway;
class TileThumbnailImageCache;
struct ColorScheme;

// One line of a tile's text column as drawn in a box of the width: cut with an ellipsis.
QString fittedTileLine(const QString& text, const QFont& font, double width);
// The tile's attribute line: the values in the user's attribute order, joined by ", ".
QString tileAttributeLine(const DatasetDB& dataset);
// The cover of a selected tile: the theme's primary container (else primary) at alpha 90.
QColor tileSelectionTint(const ColorScheme& scheme);

// The rows of the list: the shown records and one trailing row (progress, or
// "No more data to load").
class MeasurementListModel : public QAbstractListModel {
    Q_OBJECT
  public:
    enum Role { DatasetRole = Qt::UserRole + 1, FooterRole };

    explicit MeasurementListModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // waiting: with no rows, the progress row stands alone while a first page is outstanding.
    void setRows(std::vector<DatasetDBPtr> datasets, bool allLoaded, bool waiting = false);
    DatasetDBPtr datasetAt(int row) const;
    bool isFooter(int row) const {
        return row == static_cast<int>(datasets_.size()) && hasFooter();
    }
    bool hasFooter() const { return !datasets_.empty() || (waiting_ && !allLoaded_); }
    bool allLoaded() const { return allLoaded_; }
    const std::vector<DatasetDBPtr>& datasets() const { return datasets_; }

  private:
    std::vector<DatasetDBPtr> datasets_;
    bool allLoaded_ = false;
    bool waiting_ = false;
};

// Where the parts of one tile lie inside its row.
struct TileGeometry {
    QRectF card;
    QRectF heart;  // empty in selection mode
    QRectF text;
    QRectF thumbnails;
    ThumbnailRow row;
    double thumbnailHeight = 0;
    QRectF sync;
    QRectF warning;  // empty without warnings
    QRectF cell(int i) const;
};

// Paints the tiles; knows the list model and the opened tabs for the edge and background.
class MeasurementTileDelegate : public QStyledItemDelegate {
    Q_OBJECT
  public:
    // The thumbnails are fetched through the gateway and decoded into thumbnails, which
    // outlives the delegate.
    MeasurementTileDelegate(ServerGateway& gateway, TileThumbnailImageCache& thumbnails,
                            DsListNotifier& list,
                            OpenedDatasetsNotifier* opened, bool selectionMode,
                            QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    TileGeometry geometry(const QRect& rowRect, DatasetDB& dataset) const;
    // The whole name when the point lies on the tile's name line and the name is cut there;
    // empty otherwise.
    // The sync icon's tooltip: "Download" for a dataset only on the server, the kept-locally
    // text while something waits to be uploaded (none while a file is still being written).
    static QString syncToolTip(const DatasetDB& dataset);
    static QString nameToolTip(const TileGeometry& g, const DatasetDB& dataset,
                               const QPointF& point);
    // Paints one tile into any painter (tests and benchmarks paint into images).
    void paintTile(QPainter& painter, const QRect& rowRect, DatasetDB& dataset,
                   bool hovered = false) const;
    // The schema warnings of a dataset under the current scope's first schema, computed once per
    // record.
    QStringList warningsOf(const DatasetDB& dataset) const;
    // The dataset whose download icon is under the pointer (empty: none); it shows the
    // filled cloud-with-arrow. True when it changed.
    bool setHoveredDownloadIcon(const QString& uuid);
    const QString& hoveredDownloadIcon() const { return hoveredDownloadIcon_; }

  signals:
    // A thumbnail image became available: repaint.
    void thumbnailReady();

  private:
    void paintThumbnail(QPainter& painter, const QRectF& box, const FileDBPtr& file) const;

    ServerGateway& gateway_;
    TileThumbnailImageCache& thumbnails_;
    DsListNotifier& list_;
    OpenedDatasetsNotifier* opened_;
    bool selectionMode_;
    QString hoveredDownloadIcon_;
    mutable std::map<const DatasetDB*, std::pair<std::weak_ptr<DatasetDB>, QStringList>> warnings_;
    mutable std::map<std::string, int> retries_;
    mutable std::map<std::string, bool> scheduled_;
};

}  // namespace vardelo
