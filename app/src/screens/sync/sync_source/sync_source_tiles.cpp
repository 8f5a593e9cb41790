/*
 * Supplies the rows, texts, layout and painting of the source tiles. The model keeps a copy of the
 * sources and the selected id; the delegate fetches the source behind an index and derives its
 * strings from sourceTileTexts() and its rectangles from geometry(). Size, painting and the
 * tooltip's hit area share that geometry, so they agree as long as they get the same font and
 * width. The last update must stay the lowest line, since sizeHint() measures the row down to its
 * bottom.
 */
#include "screens/sync/sync_source/sync_source_tiles.h"

#include <QAbstractItemView>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include "widgets/themed_style.h"
#include "screens/sync/shared/bounded_text.h"
#include "settings/theme_notifier.h"
#include "ui_common/icons.h"
#include "ui_common/keyboard_focus.h"
#include "ui_common/plain_text.h"

namespace vardelo {

using sync_client::SyncSourceStatus;

namespace sync_colors {
// These hues are raw. The tile uses them directly for the chip's fill and border, but passes them
// through readableOn or inkOnTint for text and icons, which must stand out from the card.
QColor amber() {
    return QColor(0xFF, 0xB3, 0x00);
}
QColor deepOrange() {
    return QColor(0xFF, 0x57, 0x22);
}
QColor orange() {
    return QColor(0xFB, 0x8C, 0x00);
}
QColor green() {
    return QColor(0x43, 0xA0, 0x47);
}
QColor red() {
    return QColor(0xE5, 0x39, 0x35);
}
QColor grey() {
    return QColor(0x9E, 0x9E, 0x9E);
}
QColor blue() {
    return QColor(0x1E, 0x88, 0xE5);
}
}  // namespace sync_colors

// The wire name is shown as it is, and geometry() measures the same string to size the chip.
QString syncSourceStatusName(SyncSourceStatus status) {
    return QString::fromStdString(wire::enumName(status));
}

// The switch has no default label, so a compiler can warn when a status is added without a colour;
// a value outside the cases ends up grey.
QColor _getStatusColor(SyncSourceStatus status) {
    switch (status) {
        case SyncSourceStatus::syncing:
            return sync_colors::blue();
        case SyncSourceStatus::scanning:
            return sync_colors::green();
        case SyncSourceStatus::error:
            return sync_colors::red();
        case SyncSourceStatus::stopped:
            return sync_colors::grey();
        case SyncSourceStatus::noCredentials:
            return sync_colors::amber();
    }
    return sync_colors::grey();
}

// ---- model

int SyncSourceListModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : static_cast<int>(sources_.size());
}

QVariant SyncSourceListModel::data(const QModelIndex& index, int role) const {
    // An invalid index has row -1, for which sourceAt() gives null and the answer is an empty
    // QVariant.
    const Source* source = sourceAt(index.row());
    if (!source) return {};
    if (role == SourceIdRole) return QVariant::fromValue<qlonglong>(source->id());
    if (role == Qt::DisplayRole) return QString::fromStdString(source->name());
    return {};
}

// Compares ids in order to choose between a reset and an update in place. Going from ids 1, 2, 3
// to 1, 2, 3 with new counters only repaints; 1, 3, 2 or 1, 2 resets. A reset makes the view drop
// its current index, so doing it on every pass would take the keyboard's place away.
void SyncSourceListModel::setSources(const std::vector<Source>& sources) {
    bool sameRows = sources.size() == sources_.size();
    for (std::size_t i = 0; sameRows && i < sources.size(); ++i)
        sameRows = sources[i].id() == sources_[i].id();
    if (!sameRows) {
        beginResetModel();
        sources_ = sources;
        endResetModel();
        return;
    }
    // Needs no begin and end calls because the rows stay the same; only their contents differ.
    sources_ = sources;
    // Without rows the last index would be row -1, which is invalid, so nothing is emitted.
    if (!sources_.empty()) emit dataChanged(index(0), index(rowCount() - 1));
}

// The pointer goes into sources_ and may dangle after the next setSources(); use it at once and
// don't store it.
const SyncSourceListModel::Source* SyncSourceListModel::sourceAt(int row) const {
    if (row < 0 || row >= rowCount()) return nullptr;
    return &sources_[static_cast<std::size_t>(row)];
}

// The id is kept even when no row has it, and setSources() leaves it alone, so a source that comes
// back is selected again. The whole range is reported, which repaints both the old and the new
// selected tile.
void SyncSourceListModel::setSelectedId(std::optional<std::int64_t> id) {
    if (id == selectedId_) return;
    selectedId_ = id;
    if (!sources_.empty()) emit dataChanged(index(0), index(rowCount() - 1));
}

// ---- texts

SourceTileTexts sourceTileTexts(const sync_client::SyncSourceReadV1& s) {
    SourceTileTexts t;
    t.name = sync_text::shown(s.name());
    t.chip = syncSourceStatusName(s.status());
    t.connector = QStringLiteral("Connector: ") + sync_text::shown(s.connectorIdentifier());
    // Ends in a comma and a space because the failed count is drawn right behind it as a separate
    // text, as in "Items: total 12, synchronized 10, " and "failed 2".
    t.counters = QStringLiteral("Items: total %1, synchronized %2, ")
                     .arg(s.itemsTotal())
                     .arg(s.itemsSynchronized());
    t.failed = QStringLiteral("failed %1").arg(s.itemsFailed());
    // A missing count and a zero both leave the text unset. geometry() tests the same condition to
    // reserve the line, so the two must change together.
    if (s.itemsUnmappedScopeCount().value_or(0) > 0)
        t.unmapped =
            QString::number(s.itemsUnmappedScopeCount().value_or(0)) + QStringLiteral(" unmapped");
    // As the record holds it: UTC, without a zone mark.
    const auto c = s.lastUpdate().toUtc().civil();
    t.lastUpdate = QStringLiteral("Last update: %1-%2-%3 %4:%5:%6")
                       .arg(c.year, 4, 10, QLatin1Char('0'))
                       .arg(c.month, 2, 10, QLatin1Char('0'))
                       .arg(c.day, 2, 10, QLatin1Char('0'))
                       .arg(c.hour, 2, 10, QLatin1Char('0'))
                       .arg(c.minute, 2, 10, QLatin1Char('0'))
                       .arg(c.second, 2, 10, QLatin1Char('0'));
    // The two statuses with a tooltip are the ones for which geometry() places the pause icon, the
    // only spot where the tooltip appears.
    if (s.status() == SyncSourceStatus::error)
        t.pausedTooltip = QStringLiteral(
            "Sync paused \u2014 this source has errors. Open it and press Start to resume.");
    else if (s.status() == SyncSourceStatus::noCredentials)
        t.pausedTooltip = QStringLiteral(
            "No valid credentials to synchronize data from this source. Open it to take ownership "
            "or add an API token.");
    return t;
}

// Used for measuring and for drawing alike: the heavier weight can run wider, so measuring in the
// plain small font could give the count too little room.
QFont tileFailedFont(const QFont& tileFont, const sync_client::SyncSourceReadV1& source) {
    QFont f = tileSmallFont(tileFont);
    if (source.itemsFailed() >= 1) f.setWeight(QFont::DemiBold);
    return f;
}

// ---- delegate

namespace {
constexpr double kSideMargin = 8;
constexpr double kVerticalMargin = 4;
constexpr double kPadding = 12;
constexpr double kLineGap = 3;
constexpr double kRadius = 12;

QFont boldOf(QFont font) {
    font.setBold(true);
    return font;
}
}  // namespace

QFont tileSmallFont(QFont font) {
    // Expects a font sized in points, since pointSizeF() is -1 for one sized in pixels. 10 pt
    // becomes 9 pt.
    font.setPointSizeF(font.pointSizeF() * 0.9);
    return font;
}

// Lays the tile out from the top down. The text lines depend on the row's width, top and font but
// not on its height, which is what lets sizeHint() find the height from a trial rectangle.
SourceTileGeometry SyncSourceTileDelegate::geometry(const QRect& rowRect,
                                                    const sync_client::SyncSourceReadV1& source,
                                                    const QFont& font) const {
    SourceTileGeometry g;
    // A row 300 wide gives a card of 284 after the side margins and an inner width of 260 after
    // the padding.
    g.card = QRectF(rowRect).adjusted(kSideMargin, kVerticalMargin, -kSideMargin, -kVerticalMargin);
    const QRectF inner = g.card.adjusted(kPadding, kPadding - 2, -kPadding, -kPadding + 2);
    const QFontMetricsF bold(boldOf(font));
    const QFontMetricsF small(tileSmallFont(font));
    // The title row is as tall as the bold name or the chip, whichever is taller, and the chip is
    // centred in it: with a title of 24 and small text of 14 the chip is 20 high and starts 2
    // lower.
    const double titleHeight = std::max(bold.height(), small.height() + 6);
    const double chipWidth = small.horizontalAdvance(syncSourceStatusName(source.status())) + 14;
    g.chip = QRectF(inner.right() - chipWidth, inner.top() + (titleHeight - small.height() - 6) / 2,
                    chipWidth, small.height() + 6);
    double nameRight = g.chip.left() - 6;
    const bool paused = source.status() == SyncSourceStatus::error ||
                        source.status() == SyncSourceStatus::noCredentials;
    if (paused) {
        // The icon takes its room from the name, which then ends 28 left of the chip instead of 6.
        g.pauseIcon = QRectF(g.chip.left() - 6 - 18, inner.top() + (titleHeight - 18) / 2, 18, 18);
        nameRight = g.pauseIcon.left() - 4;
    }
    // A narrow row or a wide chip can push the right edge past the left one; the width then stops
    // at zero instead of going negative.
    g.name =
        QRectF(inner.left(), inner.top(), std::max(0.0, nameRight - inner.left()), titleHeight);
    double y = g.name.bottom() + kLineGap;
    // Each call places one line and moves y below it, so the order of the calls is the order on
    // the tile. A line that is not called takes no space and its rectangle stays empty.
    auto line = [&](QRectF& r) {
        r = QRectF(inner.left(), y, inner.width(), small.height());
        y = r.bottom() + kLineGap;
    };
    line(g.connector);
    line(g.counters);
    // The failed count is never cut: where the counters leave no room for it, it takes the
    // next line.
    const SourceTileTexts t = sourceTileTexts(source);
    const double counters = small.horizontalAdvance(t.counters);
    const double failed = QFontMetricsF(tileFailedFont(font, source)).horizontalAdvance(t.failed);
    // With an inner width of 260 and counters of 190, a failed count of 60 fits behind them (250),
    // while one of 80 (270) moves to the next line and makes the tile taller.
    if (counters + failed <= inner.width()) {
        g.failed = QRectF(inner.left() + counters, g.counters.top(), inner.width() - counters,
                          g.counters.height());
    } else {
        line(g.failed);
    }
    if (source.itemsUnmappedScopeCount().value_or(0) > 0) line(g.unmapped);
    line(g.lastUpdate);
    return g;
}

QSize SyncSourceTileDelegate::sizeHint(const QStyleOptionViewItem& option,
                                       const QModelIndex& index) const {
    // The cast gives null for any other model, a proxy included, and the row then has no size and
    // is not painted. The view has to use SyncSourceListModel directly.
    const auto* model = qobject_cast<const SyncSourceListModel*>(index.model());
    const auto* source = model ? model->sourceAt(index.row()) : nullptr;
    if (!source) return {0, 0};
    // The rectangle may have no useful width before the view is laid out, so at least 200 is
    // assumed. The height of 1000 affects only the card's bottom edge, which is not read here.
    const QRect probe(0, 0, std::max(option.rect.width(), 200), 1000);
    const SourceTileGeometry g = geometry(probe, *source, option.font);
    // The probe starts at 0, so the last line's bottom plus the padding and margin below it is the
    // row height. Rounding up keeps a fraction from being cut: 95.2 + 12 + 4 = 111.2 becomes 112.
    return QSize(probe.width(),
                 static_cast<int>(std::ceil(g.lastUpdate.bottom() + kPadding + kVerticalMargin)));
}

void SyncSourceTileDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
    const auto* model = qobject_cast<const SyncSourceListModel*>(index.model());
    const auto* source = model ? model->sourceAt(index.row()) : nullptr;
    if (!source) return;
    // Selection is taken from the model's id and not from the view's selection state, so it holds
    // across resets.
    const bool selected = model->selectedId() && *model->selectedId() == source->id();
    // The window's palette: the view's own is see-through and would read as dark.
    const QPalette palette =
        option.widget ? option.widget->window()->palette() : QGuiApplication::palette();
    paintTile(*painter, option.rect, *source, selected, palette, option.font);
    // The tile the keyboard is on; a click shows no ring.
    if ((option.state & QStyle::State_HasFocus) && ui::keyboardSteers(option.widget))
        ui::paintFocusRing(painter,
                           geometry(option.rect, *source, option.font).card.adjusted(-3, -3, 3, 3),
                           palette.color(QPalette::Highlight), kRadius + 3);
}

void SyncSourceTileDelegate::paintTile(QPainter& p, const QRect& rowRect,
                                       const sync_client::SyncSourceReadV1& source, bool selected,
                                       const QPalette& palette, const QFont& font) const {
    const ColorScheme scheme = schemeFor(palette);
    const SourceTileGeometry g = geometry(rowRect, source, font);
    const SourceTileTexts t = sourceTileTexts(source);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);

    // Elevation: a soft shadow below the card, deeper for the selected one.
    const int depth = selected ? 4 : 1;
    // The faint layers overlap, so the shadow is darkest next to the card. A selected tile gets
    // four, shifted down by 3, 2.25, 1.5 and 0.75; others get one, shifted by 0.75.
    for (int i = depth; i >= 1; --i) {
        QColor shadow(0, 0, 0, 18);
        p.setPen(Qt::NoPen);
        p.setBrush(shadow);
        p.drawRoundedRect(g.card.translated(0, i * 0.75).adjusted(-i * 0.3, 0, i * 0.3, i * 0.3),
                          kRadius, kRadius);
    }
    // The shadow loop ran at least once and left the painter without a pen, so the card is filled
    // without an outline.
    p.setBrush(scheme.surfaceContainerHigh.isValid() ? scheme.surfaceContainerHigh
                                                     : palette.color(QPalette::Base));
    p.drawRoundedRect(g.card, kRadius, kRadius);
    if (selected) {
        QColor tint = scheme.primaryContainer.isValid() ? scheme.primaryContainer : scheme.primary;
        // The same 0.3 is used below to compute the card colour for contrast. Change both
        // together, or texts are measured against a colour that is not on screen.
        tint.setAlphaF(0.3);
        p.setBrush(tint);
        p.setPen(QPen(scheme.primary, 2));
        // A pen of width 2 reaches 1 to each side of its path, so the inset of 1 keeps the border
        // inside the card.
        p.drawRoundedRect(g.card.adjusted(1, 1, -1, -1), kRadius - 1, kRadius - 1);
    }

    const QColor text = palette.color(QPalette::Text);
    const QColor muted = scheme.onSurfaceVariant.isValid()
                             ? scheme.onSurfaceVariant
                             : palette.color(QPalette::PlaceholderText);
    const QFont bold = boldOf(font);
    const QFont small = tileSmallFont(font);

    p.setFont(bold);
    p.setPen(text);
    p.drawText(g.name, Qt::AlignLeft | Qt::AlignVCenter,
               ui::elidedLine(QFontMetricsF(bold), t.name, Qt::ElideRight, g.name.width()));

    // What the card is painted in, the selected card's tint over it included; every text and
    // icon on it is measured against it.
    QColor card = scheme.surfaceContainerHigh.isValid() ? scheme.surfaceContainerHigh
                                                        : palette.color(QPalette::Base);
    if (selected)
        card = blended(scheme.primaryContainer.isValid() ? scheme.primaryContainer : scheme.primary,
                       0.3, card);
    if (!g.pauseIcon.isEmpty()) {
        // Only two statuses have the icon, so one that is not error is noCredentials here.
        const bool error = source.status() == SyncSourceStatus::error;
        const QIcon icon =
            ui::materialIcon(error ? QStringLiteral("pause_circle") : QStringLiteral("info"),
                             readableOn(error ? sync_colors::red() : sync_colors::amber(), card, 3.1), 18);
        icon.paint(&p, g.pauseIcon.toRect());
    }

    const QColor status = _getStatusColor(source.status());
    QColor chipFill = status;
    // This 0.2 is repeated in the inkOnTint call for the chip's text and has to match it.
    chipFill.setAlphaF(0.2);
    p.setBrush(chipFill);
    p.setPen(QPen(status, 1));
    // The half-pixel inset centres the 1 wide border on whole pixels and keeps it inside the chip.
    p.drawRoundedRect(g.chip.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    p.setFont(small);
    p.setPen(inkOnTint(status, 0.2, card));
    p.drawText(g.chip, Qt::AlignCenter, t.chip);

    const QFontMetricsF sm(small);
    p.setPen(muted);
    p.drawText(g.connector, Qt::AlignLeft | Qt::AlignVCenter,
               ui::elidedLine(sm, t.connector, Qt::ElideRight, g.connector.width()));
    // Cut only when even a line of its own is too narrow (counts in the billions).
    p.drawText(g.counters, Qt::AlignLeft | Qt::AlignVCenter,
               sm.horizontalAdvance(t.counters) <= g.counters.width()
                   ? t.counters
                   : ui::elidedLine(sm, t.counters, Qt::ElideRight, g.counters.width()));
    // Uses the same threshold as tileFailedFont(), so colour and weight change together at the
    // first failed item.
    const bool failing = source.itemsFailed() >= 1;
    p.setFont(tileFailedFont(font, source));
    p.setPen(failing ? readableOn(sync_colors::deepOrange(), card) : muted);
    p.drawText(g.failed, Qt::AlignLeft | Qt::AlignVCenter, t.failed);
    p.setFont(small);
    // The text starts 18 in, which is the icon's 14 and a gap of 4; the icon's top is 7 above the
    // line's centre, half its height.
    if (t.unmapped) {
        ui::materialIcon(QStringLiteral("warning"), readableOn(sync_colors::amber(), card, 3.1), 14)
            .paint(&p, QRectF(g.unmapped.left(), g.unmapped.center().y() - 7, 14, 14).toRect());
        p.setPen(readableOn(sync_colors::amber(), card));
        p.drawText(g.unmapped.adjusted(18, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, *t.unmapped);
    }
    // The failed and unmapped texts may have changed the pen, so the muted colour is set again.
    p.setPen(muted);
    p.drawText(g.lastUpdate, Qt::AlignLeft | Qt::AlignVCenter, t.lastUpdate);
    p.restore();
}

bool SyncSourceTileDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                       const QStyleOptionViewItem& option,
                                       const QModelIndex& index) {
    const auto* model = qobject_cast<const SyncSourceListModel*>(index.model());
    const auto* source = model ? model->sourceAt(index.row()) : nullptr;
    if (source && event->type() == QEvent::ToolTip) {
        // Rebuilt from the same rectangle and font as in paint(), so the hit area is where the
        // icon was drawn.
        const SourceTileGeometry g = geometry(option.rect, *source, option.font);
        const SourceTileTexts t = sourceTileTexts(*source);
        if (t.pausedTooltip && g.pauseIcon.contains(event->pos())) {
            // Plain text: Qt would read a tooltip that looks like markup as rich text.
            QToolTip::showText(event->globalPos(), t.pausedTooltip->toHtmlEscaped(), view);
            return true;
        }
    }
    // Elsewhere on the tile the base class asks the model for a tooltip, and data() has none to
    // give.
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

}  // namespace vardelo
