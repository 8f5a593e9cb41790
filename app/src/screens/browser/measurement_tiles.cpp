/*
 * Turns the dataset list into rows and draws them as tiles. MeasurementListModel holds the dataset
 * pointers plus an optional footer row, and MeasurementTileDelegate sizes and paints the row at
 * each index. Tile positions come from geometry(), which paintTile() and the keyboard focus ring
 * both use, and nameToolTip() tests a point against the same layout. Thumbnails load through a
 * loop of paints: a paint that finds no thumbnail schedules a request, its end emits
 * thumbnailReady, and a later paint draws the image or schedules a retry. The warning cache and
 * the request bookkeeping therefore change inside const paint methods.
 */
#include "screens/browser/measurement_tiles.h"

#include <QApplication>
#include <QDateTime>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <cmath>

#include "gateway/thumbnail_cache.h"
#include "gateway/server_gateway.h"
#include "models/ds_list_notifier.h"
#include "models/file_db.h"
#include "models/opened_datasets.h"
#include "models/session_data.h"
#include "screens/browser/schema_compliance.h"
#include "services/frame_services.h"
#include "settings/globals.h"
#include "settings/settings_manager.h"
#include "settings/theme_notifier.h"
#include "ui_common/icons.h"
#include "ui_common/plain_text.h"
#include "utils/attribute_order.h"
#include "utils/qt_text.h"
#include "utils/tile_thumbnail_image.h"

namespace vardelo {

namespace {

constexpr double kGap = kTileRowGap;  // space above and below a card
// Padding on both sides of the card's content: a card 400 wide and 80 high leaves 382 x 66 inside.
constexpr double kPadX = 9;
constexpr double kPadY = 7;
// Colours of the 3 pixel strip at a card's left edge. The writing colour is used only for the
// selected live tab's dataset while one of its files is still being written.
const QColor kCurrentEdge(89, 105, 158);
const QColor kWritingEdge(94, 158, 89);

// What a tile lays out of a line: its first line, never more than the shown-text cap.
QString tileLine(const QString& text) {
    // The cut at the line break comes before the cap, so text after the first line does not count
    // towards it. Without a line break indexOf gives -1 and the whole text goes on.
    const qsizetype end = text.indexOf(QLatin1Char('\n'));
    return ui::shownText(end < 0 ? text : text.left(end));
}

// One line, cut with an ellipsis where it does not fit, never drawn past its box.
void drawLine(QPainter& p, const QRectF& box, const QString& text, const QFont& font,
              const QColor& color) {
    p.save();
    p.setFont(font);
    p.setPen(color);
    // The clip is intersected with the one already set, so a line also stays inside whatever
    // region the view is repainting.
    p.setClipRect(box, Qt::IntersectClip);
    p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               fittedTileLine(text, font, box.width()));
    p.restore();
}

// paintTile() and nameToolTip() both take the name's font from here. With two different fonts the
// tooltip would measure another line than the one drawn.
QFont tileNameFont() {
    QFont font = QApplication::font();
    font.setPointSizeF(14);
    return font;
}

// The theme service may be absent; the scheme is then derived from the palette.
ColorScheme schemeOf(const QPalette& palette) {
    if (frameServices().theme) return frameServices().theme->getTheme().scheme;
    return schemeFor(palette);
}

}  // namespace

// Joins the values without their keys, in the order orderAttributeKeys() gives for the user's
// priority attributes. A key that the dataset does not hold is skipped, so it leaves no empty
// entry between commas.
QString tileAttributeLine(const DatasetDB& d) {
    QStringList keys;
    for (const auto& [key, value] : d.attributes) keys << q(key);
    QStringList values;
    for (const QString& key : orderAttributeKeys(keys, SettingsManager::getPriorityAttributes()))
        if (const std::string* value = d.attributes.find(key.toStdString())) values << q(*value);
    return values.join(QStringLiteral(", "));
}

// Shared by drawing and by nameToolTip(), so both agree on whether a text was cut. A negative
// width counts as zero.
QString fittedTileLine(const QString& text, const QFont& font, double width) {
    return ui::elidedLine(QFontMetricsF(font), text, Qt::ElideRight, std::max(0.0, width));
}

// An empty text means no tooltip: for a synchronized dataset, and for a pending one while a file
// is still being written.
QString MeasurementTileDelegate::syncToolTip(const DatasetDB& dataset) {
    switch (dataset.getFilesSyncStatus()) {
        case SyncStatus::remote:
            return QStringLiteral("Download");
        case SyncStatus::uploadPending:
            // What waits is kept here (files, or edits the server has not taken); a file
            // another program is still writing is not kept yet.
            return dataset.isAnyFileWriting() ? QString() : FileDB::kKeptLocallyText;
        case SyncStatus::synchronized:
            break;
    }
    return {};
}

// Gives the full name only when the tile shows less of it. The hit area is the first line of the
// text column, as wide as the column and as high as the name font, so point must be in the
// coordinates of the rectangle that g was laid out for.
QString MeasurementTileDelegate::nameToolTip(const TileGeometry& g, const DatasetDB& dataset,
                                             const QPointF& point) {
    const QFont font = tileNameFont();
    const QRectF line(g.text.left(), g.text.top(), g.text.width(), QFontMetricsF(font).height());
    if (!line.contains(point)) return {};
    const QString full = q(dataset.name);
    const QString name = tileLine(full);
    // Both cuts have to be ruled out: tileLine() drops later lines and overlong text, and
    // fittedTileLine() shortens what is too wide. A short name with a second line fits its box and
    // still gets the tooltip.
    if (name == full && fittedTileLine(name, font, line.width()) == name) return {};
    return full;
}

QColor tileSelectionTint(const ColorScheme& scheme) {
    // The container colour keeps the theme's text readable: the primary colour itself is
    // light in the dark theme, under light text.
    QColor tint = scheme.primaryContainer.isValid() ? scheme.primaryContainer : scheme.primary;
    // paintTile() fills this over the finished tile, so it has to let the content through: 90 of
    // 255 is about 35 % opaque.
    tint.setAlpha(90);
    return tint;
}

// ---- model ----

int MeasurementListModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: a valid parent is itself a row, and rows have no children.
    if (parent.isValid()) return 0;
    return static_cast<int>(datasets_.size()) + (hasFooter() ? 1 : 0);
}

QVariant MeasurementListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    // Answered before the display text, and for dataset rows too, so a view can tell the two kinds
    // of row apart by this role.
    if (role == FooterRole) return isFooter(index.row());
    if (role == Qt::DisplayRole) {
        if (isFooter(index.row()))
            return allLoaded_ ? QStringLiteral("No more data to load") : QString();
        if (auto d = datasetAt(index.row())) return q(d->name);
    }
    return {};
}

// Replaces the rows, either by an insert at the end or by a full reset. The insert needs the old
// rows unchanged at the head of the new list, at least one old row and the same allLoaded; a
// change of allLoaded alters the footer's text and so takes the reset. The size test must stand
// before std::equal, which reads as many new elements as there are old ones.
void MeasurementListModel::setRows(std::vector<DatasetDBPtr> datasets, bool allLoaded,
                                   bool waiting) {
    // Rows keep their place when only the tail grew, so the view keeps its scroll position.
    const bool sameHead = datasets.size() >= datasets_.size() &&
                          std::equal(datasets_.begin(), datasets_.end(), datasets.begin());
    if (sameHead && !datasets_.empty() && allLoaded == allLoaded_) {
        waiting_ = waiting;  // the rows give the footer already
        // With 20 old and 40 new datasets, first is 20 and added is 20, so rows 20 to 39 are
        // inserted and a footer moves from row 20 to row 40. With nothing added the view gets no
        // signal.
        const int first = static_cast<int>(datasets_.size());
        const int added = static_cast<int>(datasets.size()) - first;
        if (added > 0) {
            beginInsertRows({}, first, first + added - 1);
            datasets_ = std::move(datasets);
            endInsertRows();
        }
        return;
    }
    beginResetModel();
    datasets_ = std::move(datasets);
    allLoaded_ = allLoaded;
    waiting_ = waiting;
    endResetModel();
}

DatasetDBPtr MeasurementListModel::datasetAt(int row) const {
    // The footer's row equals the dataset count, so it gives null here like any other row out of
    // range. data() and paint() test for that null.
    if (row < 0 || row >= static_cast<int>(datasets_.size())) return nullptr;
    return datasets_[static_cast<std::size_t>(row)];
}

bool MeasurementTileDelegate::setHoveredDownloadIcon(const QString& uuid) {
    // The result tells the caller whether the icon state changed, so it can skip a repaint while
    // the pointer stays on the same icon. paintTile() compares this identifier with each tile's
    // own.
    if (hoveredDownloadIcon_ == uuid) return false;
    hoveredDownloadIcon_ = uuid;
    return true;
}

QRectF TileGeometry::cell(int i) const {
    // Cells stand 3 pixels apart: with a cell width of 60, cell 2 starts 126 pixels right of the
    // row's left edge.
    return QRectF(thumbnails.left() + i * (row.cellWidth + 3), thumbnails.top(), row.cellWidth,
                  thumbnailHeight);
}

// ---- delegate ----

MeasurementTileDelegate::MeasurementTileDelegate(ServerGateway& gateway,
                                                 TileThumbnailImageCache& thumbnails,
                                                 DsListNotifier& list,
                                                 OpenedDatasetsNotifier* opened, bool selectionMode,
                                                 QObject* parent)
    : QStyledItemDelegate(parent),
      gateway_(gateway),
      thumbnails_(thumbnails),
      list_(list),
      opened_(opened),
      selectionMode_(selectionMode) {
    // A finished image is passed on as the delegate's own signal, the same one that ends a
    // thumbnail request, so a view has one signal to repaint on.
    connect(&thumbnails_, &TileThumbnailImageCache::imageReady, this,
            &MeasurementTileDelegate::thumbnailReady);
}

QSize MeasurementTileDelegate::sizeHint(const QStyleOptionViewItem& option,
                                        const QModelIndex& index) const {
    const auto* model = qobject_cast<const MeasurementListModel*>(index.model());
    // An option without a width yet gets 300 as a stand-by, so the hint is not empty.
    const int width = option.rect.width() > 0 ? option.rect.width() : 300;
    if (!model || model->isFooter(index.row())) return QSize(width, 40);
    const auto d = model->datasetAt(index.row());
    return QSize(width, datasetListRowHeight(*d, selectionMode_));
}

// Keeps the result of the schema check per dataset object, because geometry() asks for it on every
// layout. The key is an address, which a new dataset may reuse after the old one is destroyed; the
// weak pointer beside the result shows that and forces a new check. The dataset must be owned by a
// shared pointer, or shared_from_this() throws.
QStringList MeasurementTileDelegate::warningsOf(const DatasetDB& dataset) const {
    auto it = warnings_.find(&dataset);
    if (it != warnings_.end() && !it->second.first.expired()) return it->second.second;
    const QStringList warnings =
        checkSchemaCompliance(dataset.attributes, schemaOfDataset(gateway_, dataset));
    auto self = std::const_pointer_cast<DatasetDB>(dataset.shared_from_this());
    warnings_[&dataset] = {self, warnings};
    // Bounds the cache and also drops entries of destroyed datasets. The returned list is a copy
    // of its own, so clearing does not touch it.
    if (warnings_.size() > 2000) warnings_.clear();
    return warnings;
}

// Lays out from both sides inwards: heart on the left, sync and warning column on the right, then
// the thumbnails, and the text takes what remains. In a row 400 wide starting at 0, without
// thumbnails, the heart covers 9 to 27, the sync icon starts at 383, and the text runs from 37 to
// 378. Parts that do not apply keep an empty rectangle, which paintTile() takes as "do not draw".
TileGeometry MeasurementTileDelegate::geometry(const QRect& rowRect, DatasetDB& d) const {
    TileGeometry g;
    const double height = datasetTileHeight(d, selectionMode_);
    g.card = QRectF(rowRect.left(), rowRect.top() + kGap, rowRect.width(), height);
    const QRectF inner = g.card.adjusted(kPadX, kPadY, -kPadX, -kPadY);
    double x = inner.left();
    if (!selectionMode_) {
        g.heart = QRectF(x, inner.center().y() - 9, 18, 18);
        x += 18 + 10;
    }
    // The right column: sync state on top, the warning sign at the bottom.
    const double rightWidth = 16;
    g.sync = QRectF(g.card.right() - 1 - rightWidth, g.card.top() + 5, rightWidth, 14);
    if (!warningsOf(d).isEmpty())
        g.warning = QRectF(g.sync.left(), g.card.bottom() - 5 - 16, 16, 16);
    double right = g.sync.left() - 5;
    if (tileShowsThumbnails(d, selectionMode_)) {
        // Holds 200 pixels of the padded width back from the thumbnails: a 400 wide card gives
        // them at most 182, and one of 218 or less gives them none.
        const double maxWidth = std::max(0.0, (g.card.width() - 2 * kPadX) - 200);
        // Adding the padding back gives the card's height, so the limit is that height less 14: a
        // card 80 high holds thumbnails of at most 66, even if the setting asks for more.
        g.thumbnailHeight = std::min(SettingsManager::getDatasetTileThumbnailHeight(),
                                     inner.height() + 2 * kPadY - 14);
        if (g.thumbnailHeight > 0) {
            g.row = thumbnailRowFor(d, d.getThumbnailFiles(), maxWidth, g.thumbnailHeight,
                                    gateway_.data().thumbnailPreview.value());
            if (!g.row.cells.empty()) {
                const double w = g.row.width();
                g.thumbnails = QRectF(right - w, g.card.center().y() - g.thumbnailHeight / 2, w,
                                      g.thumbnailHeight);
                // Moved only when there are cells, so a dataset without usable thumbnails leaves
                // the whole width to its text.
                right = g.thumbnails.left() - 5;
            }
        }
    }
    g.text = QRectF(x, inner.top(), std::max(0.0, right - x), inner.height());
    return g;
}

void MeasurementTileDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
    const auto* model = qobject_cast<const MeasurementListModel*>(index.model());
    if (!model) return;
    if (model->isFooter(index.row())) {
        painter->save();
        painter->setPen(option.palette.color(QPalette::Text));
        if (model->allLoaded()) {
            painter->drawText(option.rect, Qt::AlignCenter, QStringLiteral("No more data to load"));
        } else {
            // A small spinner; the view repaints it while loading.
            painter->setRenderHint(QPainter::Antialiasing);
            const QPointF c = QRectF(option.rect).center();
            // The phase comes from the clock, so no animation state is kept: 12 steps of 80 ms
            // make one turn in 960 ms.
            const int step = static_cast<int>((QDateTime::currentMSecsSinceEpoch() / 80) % 12);
            for (int i = 0; i < 12; ++i) {
                QColor color = option.palette.color(QPalette::Text);
                // The spoke at step is the faintest, with 0.15, and the one just before it the
                // brightest, with about 0.93. The others fade backwards from there, which reads as
                // a clockwise turn.
                color.setAlphaF(0.15 + 0.85 * ((i + 12 - step) % 12) / 12.0);
                painter->setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap));
                const double a = i * M_PI / 6;
                painter->drawLine(c + QPointF(std::cos(a) * 5, std::sin(a) * 5),
                                  c + QPointF(std::cos(a) * 9, std::sin(a) * 9));
            }
        }
        painter->restore();
        return;
    }
    const auto d = model->datasetAt(index.row());
    if (!d) return;
    paintTile(*painter, option.rect, *d, option.state & QStyle::State_MouseOver);
    // The current tile of a list reached by the keyboard; a click shows no ring.
    const bool keyboard = option.widget && option.widget->property("keyboardFocus").toBool();
    // Drawn after paintTile(), so the ring lies above the selection tint. The widget's property
    // must be set as well as the focus state, since a click also gives focus.
    if (keyboard && (option.state & QStyle::State_HasFocus)) {
        painter->save();
        painter->setPen(QPen(option.palette.color(QPalette::Highlight), 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(QRectF(geometry(option.rect, *d).card).adjusted(1, 1, -1, -1), 3,
                                 3);
        painter->restore();
    }
}

// Paints from back to front: background, edge strip, icons and text, thumbnails, sync and warning
// signs, and the selection tint last. The outer save and restore undo the pens, brushes and fonts
// set on the way.
void MeasurementTileDelegate::paintTile(QPainter& p, const QRect& rowRect, DatasetDB& d,
                                        bool hovered) const {
    const QPalette palette = QApplication::palette();
    const TileGeometry g = geometry(rowRect, d);
    const QString uuid = q(d.uuid);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);

    const ColorScheme scheme = schemeOf(palette);
    const bool isOpen = opened_ && opened_->getUUIDS().contains(uuid);
    QColor background = isOpen ? scheme.onInverseSurface : scheme.surfaceContainer;
    if (hovered) background = background.darker(104);
    QPainterPath card;
    card.addRoundedRect(g.card, 3, 3);
    p.fillPath(card, background);

    // The edge of the current or live tab.
    QColor edge = Qt::transparent;
    // Datasets are matched by identifier, not by object, so a tile is marked even if the tab holds
    // another object of the same dataset. The selected tab decides which of the two is compared,
    // and opened_ may be null.
    if (!selectionMode_ && opened_) {
        const auto& current = opened_->currentViewDataset();
        const auto& live = opened_->liveDataset();
        if (!opened_->isLiveTabSelected() && current && current->dataset()->uuid == d.uuid)
            edge = kCurrentEdge;
        if (opened_->isLiveTabSelected() && live && live->dataset() &&
            live->dataset()->uuid == d.uuid)
            edge = d.isAnyFileWriting() ? kWritingEdge : kCurrentEdge;
    }
    if (edge.alpha() > 0) {
        p.save();
        // The clip makes the square strip follow the card's rounded corners.
        p.setClipPath(card);
        p.fillRect(QRectF(g.card.left(), g.card.top(), 3, g.card.height()), edge);
        p.restore();
    }

    const QColor text = palette.color(QPalette::Text);
    QColor secondary = text;
    secondary.setAlpha(190);

    if (!g.heart.isEmpty()) {
        // A ranking of 1 or more shows a filled red heart, 0 an outlined one, and a negative
        // ranking the hidden sign.
        const QString icon = d.ranking >= 1   ? QStringLiteral("favorite")
                             : d.ranking == 0 ? QStringLiteral("favorite_border")
                                              : QStringLiteral("visibility_off");
        ui::materialIcon(icon, d.ranking >= 1 ? QColor(0xC6, 0x28, 0x28) : secondary, 15)
            .paint(&p, g.heart.toAlignedRect().adjusted(1, 1, -1, -1));
    }

    // The text column: name, date, attributes, description.
    const QFont nameFont = tileNameFont();
    QFont small = QApplication::font();
    small.setPointSizeF(11);
    QStringList lines{
        tileLine(q(d.name)),
        QDateTime::fromMSecsSinceEpoch(fenlow::millisecondsSinceEpoch(d.collected), Qt::UTC)
            .toLocalTime()
            .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))};
    if (!d.attributes.empty() && SettingsManager::getIsAttributesShownInDatasetTile())
        lines << tileLine(tileAttributeLine(d));
    if (d.description && SettingsManager::getIsDescriptionShownInDatasetTile())
        lines << tileLine(q(*d.description));
    // The name has to start at the top of the text column, where nameToolTip() looks for it. Each
    // line moves the next down by its own font height, so a description moves up when attributes
    // are absent or switched off.
    double y = g.text.top();
    for (int i = 0; i < lines.size(); ++i) {
        const QFont& font = i == 0 ? nameFont : small;
        const double h = QFontMetricsF(font).height();
        drawLine(p, QRectF(g.text.left(), y, g.text.width(), h), lines[i], font,
                 i == 0 ? text : secondary);
        y += h;
    }

    for (int i = 0; i < static_cast<int>(g.row.cells.size()); ++i) {
        const ThumbnailCell& cell = g.row.cells[static_cast<std::size_t>(i)];
        const QRectF box = g.cell(i);
        paintThumbnail(p, box, cell.file);
        const auto previewed = gateway_.data().thumbnailPreview.value();
        // Compared by file and version, so the ring goes to the cell of exactly the version being
        // previewed.
        if (previewed && previewed->uuidAndVersionId() == cell.file->uuidAndVersionId()) {
            p.setPen(QPen(palette.color(QPalette::Highlight), 2));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(box.adjusted(1, 1, -1, -1), 3, 3);
        }
        if (cell.overflow > 0) {
            QFont badgeFont = QApplication::font();
            badgeFont.setPointSizeF(9);
            const QString badge = QStringLiteral("+%1").arg(cell.overflow);
            const QFontMetricsF m(badgeFont);
            // The badge grows to the left from the cell's lower right corner: a text 12 wide gets
            // a box 18 wide.
            const QRectF badgeBox(box.right() - m.horizontalAdvance(badge) - 6,
                                  box.bottom() - m.height() - 2, m.horizontalAdvance(badge) + 6,
                                  m.height() + 2);
            QColor surface = palette.color(QPalette::Base);
            surface.setAlpha(200);
            p.fillRect(badgeBox, surface);
            p.setFont(badgeFont);
            p.setPen(text);
            p.drawText(badgeBox, Qt::AlignCenter, badge);
        }
    }

    // The box is 16 x 14; the margins below leave 12 x 12 for most icons and 13 x 13 for the
    // pending ones, matching the sizes asked for.
    const QRect syncBox = g.sync.toAlignedRect();
    switch (d.getFilesSyncStatus()) {
        case SyncStatus::synchronized:
            ui::materialIcon(QStringLiteral("download_done"), secondary, 12)
                .paint(&p, syncBox.adjusted(2, 1, -2, -1), Qt::AlignRight | Qt::AlignTop);
            break;
        case SyncStatus::remote:
            ui::materialIcon(hoveredDownloadIcon_ == uuid ? QStringLiteral("cloud_download")
                                                          : QStringLiteral("cloud_queue"),
                             secondary, 12)
                .paint(&p, syncBox.adjusted(2, 1, -2, -1), Qt::AlignRight | Qt::AlignTop);
            break;
        case SyncStatus::uploadPending:
            // Files kept only on this computer get a mark of their own: nothing sends them.
            ui::materialIcon(d.hasFilesKeptLocally() ? QStringLiteral("cloud_off")
                                                     : QStringLiteral("sync"),
                             secondary, 13)
                .paint(&p, syncBox.adjusted(1, 0, -2, -1), Qt::AlignRight | Qt::AlignTop);
            break;
    }
    if (!g.warning.isEmpty()) paintWarningSign(p, g.warning);

    // Last, so that the tint covers the thumbnails as well as the card.
    if (list_.selectedUuids().contains(uuid)) p.fillPath(card, tileSelectionTint(scheme));
    p.restore();
}

// Draws the thumbnail if its data is held, otherwise schedules a request and leaves the cell blank
// for now. Painting does not wait for either the data or the decoded image.
void MeasurementTileDelegate::paintThumbnail(QPainter& p, const QRectF& box,
                                             const FileDBPtr& file) const {
    QPainterPath clip;
    clip.addRoundedRect(box, 3, 3);
    const std::string key = file->uuidAndVersionId();
    const auto held = ThumbnailCache::peek(gateway_, *file);
    if (held && held->hasValue() && held->value()) {
        // The image is asked for in device pixels by the cell's longer side: a 60 x 45 cell on a
        // display with ratio 2 asks for 120, which keeps it sharp.
        const double ratio = p.device() ? p.device()->devicePixelRatioF() : 1.0;
        const int width =
            static_cast<int>(std::lround(std::max(box.width(), box.height()) * ratio));
        if (const auto image =
                thumbnails_.find(TileThumbnailImage(*held->value(), width));
            image && !image->isNull()) {
            p.save();
            p.setClipPath(clip);
            const bool crop = SettingsManager::getCropThumbnailsInDatasetTile();
            // A 200 x 100 image in a 60 x 60 cell becomes 120 x 60 when cropping, with 30 cut from
            // each side by the clip, and 60 x 30 with blank bands otherwise.
            const QSizeF size = QSizeF(image->size())
                                    .scaled(box.size(), crop ? Qt::KeepAspectRatioByExpanding
                                                             : Qt::KeepAspectRatio);
            p.drawImage(QRectF(box.center().x() - size.width() / 2,
                               box.center().y() - size.height() / 2, size.width(), size.height()),
                        *image);
            p.restore();
        }
        // Also reached while the image is not ready: the data is held, so no request is needed,
        // and imageReady announces the image.
        return;
    }
    // A held entry without a usable value is not asked for again. The scheduled flag keeps
    // repeated paints from starting a second request for the same file version.
    if (held || scheduled_[key]) return;
    // Not asked yet, or forgotten by the cache after a result worth retrying.
    const int retries = retries_[key];
    // The count starts at 0 for the first request, so one request plus kThumbnailMaxRetries
    // retries are made; with a limit of 3, counts 0 to 3 ask and 4 stops.
    if (retries > kThumbnailMaxRetries) return;
    scheduled_[key] = true;
    // The first retry has count 1 and takes delay 0 of the retry series, hence the minus one.
    const int wait = retries == 0 ? kThumbnailStartDelayMs : thumbnailRetryDelayMs(retries - 1);
    auto* self = const_cast<MeasurementTileDelegate*>(this);
    // The timer is dropped with its context object, but the request's callback is not tied to it
    // and may run after the delegate is gone. It must test the guard before touching self.
    QPointer<MeasurementTileDelegate> guard(self);
    QTimer::singleShot(wait, self, [self, guard, file, key] {
        ThumbnailCache::get(self->gateway_, file).onFinished(
            [self, guard, file, key](const ThumbnailCache::Result& result) {
                if (!guard) return;
                auto& scheduled_ = self->scheduled_;
                auto& retries_ = self->retries_;
                // Cleared before the signal, because a paint started by it must be able to
                // schedule the next request.
                scheduled_[key] = false;
                const bool none = !result.hasValue() || !result.value();
                // Counts only a missing result that the cache did not keep. One it kept is found
                // by peek() and ends the asking without a count.
                if (none && !ThumbnailCache::peek(self->gateway_, *file)) ++retries_[key];
                emit self->thumbnailReady();
            });
    });
}

}  // namespace vardelo
