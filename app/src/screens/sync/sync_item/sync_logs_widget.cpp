/*
 * Shows a record's log entries as a tree of painted cards, or a centred text when nothing passes
 * the filter. The widget builds a SyncLogModel and hands it to a tree view with SyncLogDelegate,
 * which reads what it draws through the model's roles. sizeHint() reserves the height of a card
 * and paint() fills it, so the two share constants and spacing: a line added in one must be added
 * in the other, or text is cut off or leaves a gap.
 */
#include "screens/sync/sync_item/sync_logs_widget.h"

#include <QAction>
#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QTreeView>
#include <QVBoxLayout>

#include "screens/sync/shared/error_card.h"
#include "screens/sync/shared/style_colors.h"
#include "settings/theme_notifier.h"
#include "ui_common/icons.h"
#include "ui_common/plain_label.h"
#include "ui_common/plain_text.h"
#include "widgets/themed_style.h"

namespace vardelo {

using Kind = SyncLogModel::Kind;

namespace {

using sync_style::alpha;
using sync_style::rgba;

constexpr int kMargin = 4;
constexpr int kPadX = 16;
constexpr int kIcon = 24;
// Height of a row including the margins, so the card itself is 60 - 2 * 4 = 52 high.
constexpr int kEntryHeight = 60;
// Added to the row height by sizeHint() and used as the line height by paint() for flagged tasks.
constexpr int kContainsErrorsLine = 18;

Kind kindOf(const QModelIndex& index) {
    return static_cast<Kind>(index.data(SyncLogModel::KindRole).toInt());
}

QFont sized(const QFont& f, int px, bool bold = false) {
    return pixelFont(f, px, bold);
}

QFont monoFont() {
    return monoPixelFont(11);
}

// Counts line breaks plus one, so an empty text still takes one line.
int lineCount(const QString& text) {
    return static_cast<int>(text.count(QLatin1Char('\n'))) + 1;
}

QIcon iconOf(const QModelIndex& index, const ColorScheme& scheme) {
    switch (kindOf(index)) {
        case Kind::error:
            return ui::materialIcon(QStringLiteral("error_outline"), scheme.error, kIcon);
        case Kind::task:
            return index.data(SyncLogModel::HasErrorsRole).toBool()
                       ? ui::materialIcon(QStringLiteral("warning"), scheme.error, kIcon)
                       : ui::materialIcon(QStringLiteral("task_alt"), scheme.primary, kIcon);
        case Kind::unknown:
            return ui::materialIcon(QStringLiteral("help_outline"), scheme.secondary, kIcon);
        default:
            break;
    }
    return ui::materialIcon(QStringLiteral("info_outline"), scheme.primary, kIcon);
}

}  // namespace

// Only the height depends on the content; the width is a constant 10.
QSize SyncLogDelegate::sizeHint(const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    const QFontMetrics small(sized(option.font, 12));
    switch (kindOf(index)) {
        case Kind::section: {
            const QFontMetrics mono(monoFont());
            // The inset of 2 * 4 + 2 * 16 = 40 is the card margin and text padding that paint()
            // takes off, so lines are counted for the width they are drawn in.
            const int width = sectionTextWidth(option.widget, index, 2 * kMargin + 2 * kPadX);
            const auto lines = sectionLines(index.data().toString(), monoFont(), width).size();
            // Apart from the text, a section needs 8 + 8 + 6 + 16 = 38 pixels; three lines make 38
            // plus the label height plus three mono line spacings.
            return {10, 2 * kMargin + 8 + small.height() + 6 + int(lines) * mono.lineSpacing() + 16};
        }
        case Kind::note:
            return {10, 2 * kMargin + 8 + small.height() + 8};
        case Kind::unknown: {
            const QFontMetrics mono(monoFont());
            // The standard height already holds one small subtitle line; it is taken out and
            // replaced by as many mono lines as the subtitle has.
            return {10, kEntryHeight - small.height() +
                            lineCount(index.data(SyncLogModel::SubtitleRole).toString()) *
                                mono.lineSpacing()};
        }
        case Kind::task:
            return {10, kEntryHeight + (index.data(SyncLogModel::HasErrorsRole).toBool()
                                            ? kContainsErrorsLine
                                            : 0)};
        default:
            break;
    }
    return {10, kEntryHeight};
}

void SyncLogDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
    const ColorScheme scheme = schemeFor(option.widget ? option.widget->palette() : option.palette);
    const Kind kind = kindOf(index);
    const bool flagged = index.data(SyncLogModel::HasErrorsRole).toBool();
    const QRect card = option.rect.adjusted(kMargin, kMargin, -kMargin, -kMargin);
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const bool marked = kind == Kind::error || flagged;
    QColor border = marked ? alpha(scheme.error, 0.3) : alpha(scheme.outlineVariant, 0.6);
    // Focus is tested last so that its colour wins over the error tint; either one makes the
    // border 2 wide.
    if (option.state & QStyle::State_HasFocus) border = scheme.primary;
    p->setPen(QPen(border, marked || (option.state & QStyle::State_HasFocus) ? 2 : 1));
    p->setBrush(kind == Kind::section ? scheme.surfaceContainerHighest : scheme.surface);
    // The pen is centred on the outline, so the inset of 1 keeps a border 2 wide inside the card.
    p->drawRoundedRect(QRectF(card).adjusted(1, 1, -1, -1), 4, 4);
    const QFont small = sized(option.font, 12);
    const QFontMetrics smallFm(small);
    const QString text = index.data().toString();

    if (kind == Kind::note) {
        QFont italic = small;
        italic.setItalic(true);
        p->setFont(italic);
        p->setPen(alpha(scheme.onSurface, 0.6));
        p->drawText(card.adjusted(kPadX, 0, -kPadX, 0),
                    Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text);
        // Each early return needs its own restore() to match the save() above, or the painter
        // would carry this row's state on.
        p->restore();
        return;
    }
    if (kind == Kind::section) {
        paintSection(p, card.adjusted(kPadX, 8, -kPadX, -8), small, monoFont(),
                     index.data(SyncLogModel::SectionLabelRole).toString(), text, option.widget);
        p->restore();
        return;
    }

    iconOf(index, scheme).paint(p, QRect(card.left() + kPadX, card.top() + 12, kIcon, kIcon));
    // For a row starting at x = 0 the card begins at 4, the icon at 20 and the text at 4 + 16 + 24
    // + 16 = 60.
    const int left = card.left() + kPadX + kIcon + 16;
    int right = card.right() - kPadX;
    if (kind == Kind::task) {
        // The iteration chip at the right.
        const QFont chipFont = sized(option.font, 12, true);
        const QString chip = QStringLiteral("Iteration %1")
                                 .arg(index.data(SyncLogModel::IterationRole).toLongLong());
        const int w = QFontMetrics(chipFont).horizontalAdvance(chip) + 16;
        const QRect chipRect(right - w, card.top() + 10, w, 24);
        p->setPen(Qt::NoPen);
        p->setBrush(scheme.secondaryContainer);
        p->drawRoundedRect(chipRect, 12, 12);
        p->setFont(chipFont);
        p->setPen(scheme.onSecondaryContainer);
        p->drawText(chipRect, Qt::AlignCenter, chip);
        // Only the title gives way to the chip; the subtitle and the error line below still run to
        // the card's padding.
        right = chipRect.left() - 8;
    }
    const QFont titleFont = sized(option.font, 14, kind == Kind::task);
    const QFontMetrics titleFm(titleFont);
    p->setFont(titleFont);
    p->setPen(kind == Kind::task && flagged ? scheme.error : scheme.onSurface);
    const int titleTop = card.top() + 10;
    // A long iteration number on a narrow card can push right below left, hence the clamp to zero.
    p->drawText(QRect(left, titleTop, std::max(0, right - left), titleFm.height()),
                Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                ui::elidedLine(titleFm, text, Qt::ElideRight, std::max(0, right - left)));
    const QString subtitle = index.data(SyncLogModel::SubtitleRole).toString();
    int y = titleTop + titleFm.height() + 2;
    const QFont subFont = kind == Kind::unknown ? monoFont() : small;
    const QFontMetrics subFm(subFont);
    p->setFont(subFont);
    p->setPen(scheme.onSurfaceVariant);
    // Splitting an empty subtitle yields one empty line, so y still advances and the error line
    // keeps its place. Only unknown entries have several lines here, matching the height
    // sizeHint() gives them.
    for (const QString& line : subtitle.split(QLatin1Char('\n'))) {
        p->drawText(QRect(left, y, std::max(0, card.right() - kPadX - left), subFm.lineSpacing()),
                    Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                    ui::elidedLine(subFm, line, Qt::ElideRight, card.right() - kPadX - left));
        y += subFm.lineSpacing();
    }
    if (kind == Kind::task && flagged) {
        ui::materialIcon(QStringLiteral("error"), scheme.error, 14)
            .paint(p, QRect(left, y + 2, 14, 14));
        QFont f = small;
        f.setWeight(QFont::DemiBold);
        p->setFont(f);
        p->setPen(scheme.error);
        p->drawText(QRect(left + 18, y, card.right() - kPadX - left - 18, kContainsErrorsLine),
                    Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Contains errors"));
    }
    p->restore();
}

// The model gets the unfiltered logs and applies the same filter itself; shown_ decides here
// whether there is anything to show.
SyncLogsWidget::SyncLogsWidget(LogEntries logs, bool errorsOnly, QWidget* parent)
    : QWidget(parent),
      shown_(filterLogs(logs, errorsOnly)),
      model_(new SyncLogModel(logs, errorsOnly, this)) {
    setObjectName(QStringLiteral("syncLogsWidget"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    if (shown_.empty()) {
        auto* text = ui::plainLabel(
            errorsOnly ? QStringLiteral("No errors found") : QStringLiteral("No logs available"),
            this, "logsEmptyText");
        text->setAlignment(Qt::AlignCenter);
        QFont f = text->font();
        f.setPixelSize(16);
        text->setFont(f);
        setThemedStyleSheet(text, [](const ColorScheme& scheme) {
            return QStringLiteral("color: %1;").arg(rgba(alpha(scheme.onSurface, 0.6)));
        });
        col->addWidget(text, 1);
        // Without entries no tree is created and view_ is not assigned here; the model exists all
        // the same.
        return;
    }
    col->setContentsMargins(12, 12, 12, 12);
    // The full-text role goes along because the display text may be shortened, as with long
    // sections.
    view_ = makeCardTree(model_, new SyncLogDelegate, SyncLogModel::FullTextRole, this);
    view_->setObjectName(QStringLiteral("syncLogTree"));
    view_->setIndentation(20);
    view_->setAllColumnsShowFocus(true);
    col->addWidget(view_, 1);
}

}  // namespace vardelo
