/*
 * Provides a collapsible card widget and the helpers for trees whose rows are painted as cards. In
 * such a tree sectionTextWidth() gives the width left for a section, and sectionLines() breaks its
 * text at that width for paintSection(); measuring and painting must use the same font and width,
 * or a row's height no longer fits its lines. makeCardTree() adds the mouse, keyboard and copy
 * handling, which reads the full-text role because a painted row may show only part of a long
 * text. ExpandableCard does not depend on the trees.
 */
#include "screens/sync/shared/error_card.h"

#include <QAction>
#include <QClipboard>
#include <QEvent>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextLayout>
#include <QTreeView>
#include <QVBoxLayout>

#include "screens/sync/shared/style_colors.h"
#include "settings/theme_notifier.h"
#include "ui_common/icons.h"
#include "ui_common/keyboard_focus.h"
#include "ui_common/plain_label.h"
#include "ui_common/plain_text.h"
#include "widgets/dialog_keys.h"
#include "widgets/themed_style.h"

namespace vardelo {

using sync_style::alpha;
using sync_style::rgba;

QFont pixelFont(QFont font, int px, bool bold) {
    font.setPixelSize(px);
    font.setBold(bold);
    return font;
}

QFont monoPixelFont(int px) {
    return pixelFont(QFontDatabase::systemFont(QFontDatabase::FixedFont), px);
}

QString firstLines(const QString& text, int lines) {
    const QString head = ui::shownText(text);
    QStringList kept = head.split(QLatin1Char('\n'));
    // Text is missing either because there are too many lines or because shownText() kept only a
    // prefix. Five short lines with a limit of three give the first three, with the ellipsis after
    // the third.
    const bool more = kept.size() > lines || head.size() < text.size();
    if (kept.size() > lines) kept = kept.mid(0, lines);
    QString out = kept.join(QLatin1Char('\n'));
    if (more && !out.endsWith(QChar(0x2026))) out += QChar(0x2026);
    return out;
}

void paintSection(QPainter* p, const QRect& inner, const QFont& labelFont, const QFont& mono,
                  const QString& label, const QString& text, const QWidget* widget) {
    const ColorScheme scheme = schemeFor(widget ? widget->palette() : QPalette());
    QFont bold = labelFont;
    bold.setBold(true);
    const QFontMetrics labelFm(bold);
    p->setFont(bold);
    p->setPen(scheme.onSurface);
    p->drawText(QRect(inner.left(), inner.top(), inner.width(), labelFm.height()),
                Qt::AlignLeft | Qt::AlignVCenter, label + QLatin1Char(':'));
    const QFontMetrics monoFm(mono);
    p->setFont(mono);
    p->setPen(scheme.onSurfaceVariant);
    // The label's height, this 6 px gap and one line spacing for each line make up the section's
    // height: a 14 px label over three 15 px lines takes 14 + 6 + 45 = 65 px.
    int y = inner.top() + labelFm.height() + 6;
    for (const QString& line : sectionLines(text, mono, inner.width())) {
        p->drawText(QRect(inner.left(), y, inner.width(), monoFm.lineSpacing()),
                    Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line);
        y += monoFm.lineSpacing();
    }
}

QStringList sectionLines(const QString& text, const QFont& mono, int width) {
    QStringList out;
    const QFontMetrics fm(mono);
    // The width can come in tiny or negative from a narrow column; eight average characters are
    // the floor, 56 px at 7 px each.
    width = std::max(width, fm.averageCharWidth() * 8);
    bool cut = false;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        // Tested before a line is added, so a text of exactly 400 lines is not marked as cut.
        if (out.size() >= kMaxSectionLines) {
            cut = true;
            break;
        }
        if (line.isEmpty() || fm.horizontalAdvance(line) <= width) {
            out << line;
            continue;
        }
        QTextLayout layout(line, mono);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        while (true) {
            QTextLine piece = layout.createLine();
            if (!piece.isValid()) break;
            // A QTextLine has no length until it gets a width, so the piece is read only
            // afterwards.
            piece.setLineWidth(width);
            if (out.size() >= kMaxSectionLines) {
                cut = true;
                break;
            }
            out << line.mid(piece.textStart(), piece.textLength());
        }
        layout.endLayout();
        if (cut) break;
    }
    // The mark is added even when the last line had room to spare; a line that already fills the
    // width loses characters at its end to make room.
    if (cut && !out.isEmpty()) out.back() = fm.elidedText(out.back() + QChar(0x2026), Qt::ElideRight, width);
    return out;
}

int sectionTextWidth(const QWidget* view, const QModelIndex& index, int chrome) {
    const auto* tree = qobject_cast<const QTreeView*>(view);
    if (!tree) return 600;
    // A decorated root indents the top rows by one step too. For a section under a top-level card,
    // with a column of 800, indentation 20 and chrome 24, the depth is 2 and the result 800 - 40 -
    // 24 = 736.
    int depth = tree->rootIsDecorated() ? 1 : 0;
    for (QModelIndex up = index.parent(); up.isValid(); up = up.parent()) ++depth;
    const int column = tree->columnWidth(0) > 0 ? tree->columnWidth(0) : tree->viewport()->width();
    return column - depth * tree->indentation() - chrome;
}


namespace {

// A section's text in a read-only box over its row, to be selected and copied; it goes when
// the keyboard leaves it, on Escape and when the rows scroll.
void openSectionText(QTreeView* tree, const QModelIndex& index, int fullTextRole) {
    for (auto* old : tree->viewport()->findChildren<QPlainTextEdit*>(QStringLiteral("sectionText")))
        old->deleteLater();
    auto* box = new QPlainTextEdit(tree->viewport());
    box->setObjectName(QStringLiteral("sectionText"));
    box->setReadOnly(true);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    box->setFont(monoPixelFont(12));
    box->setPlainText(ui::shownText(index.data(fullTextRole).toString(), kSectionTextLimit));
    box->setGeometry(tree->visualRect(index).adjusted(4, 4, -4, -4));
    QPointer<QPlainTextEdit> guard(box);
    // Deletion is deferred because this runs inside the box's own events, and more than one of
    // them may fire before the box is gone.
    const auto close = [guard] {
        if (guard) guard->deleteLater();
    };
    // The box is placed once, in viewport coordinates, so after a scroll it would cover another
    // row.
    QObject::connect(tree->verticalScrollBar(), &QScrollBar::valueChanged, box, close);
    hookEvents(box, [close](QEvent* event) {
        // Not for its own context menu: the box stays while the menu is open.
        if (event->type() == QEvent::FocusOut &&
            static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason)
            close();
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            close();
            return true;
        }
        return false;
    });
    box->show();
    // Without the focus there would be no FocusOut to close the box, and Escape would not reach
    // it.
    box->setFocus(Qt::OtherFocusReason);
}

}  // namespace

QTreeView* makeCardTree(QAbstractItemModel* model, QAbstractItemDelegate* delegate,
                        int fullTextRole, QWidget* parent) {
    auto* tree = new QTreeView(parent);
    tree->setModel(model);
    // setItemDelegate() takes no ownership, so the tree becomes the delegate's parent and deletes
    // it; one delegate cannot serve two trees. The model's ownership is left as it is.
    delegate->setParent(tree);
    tree->setItemDelegate(delegate);
    tree->header()->hide();
    tree->setFrameShape(QFrame::NoFrame);
    // The current index still moves without a selection, and it is what the keys and the copy
    // action go by.
    tree->setSelectionMode(QAbstractItemView::NoSelection);
    tree->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A click toggles a card already; expansion on a double click would toggle it once more.
    tree->setExpandsOnDoubleClick(false);
    QObject::connect(tree, &QTreeView::clicked, tree, [tree](const QModelIndex& index) {
        if (tree->model()->rowCount(index) > 0) tree->setExpanded(index, !tree->isExpanded(index));
    });
    // Enter, Return and Space open or close the current card, as a click on it does.
    // On a section they open its text for selection, as a double click does.
    hookEvents(tree, [tree, fullTextRole](QEvent* event) {
        if (event->type() != QEvent::KeyPress || !ui::isOpenKey(static_cast<QKeyEvent*>(event))) return false;
        const QModelIndex current = tree->currentIndex();
        if (!current.isValid()) return false;
        if (tree->model()->rowCount(current) > 0)
            tree->setExpanded(current, !tree->isExpanded(current));
        else if (current.parent().isValid())
            openSectionText(tree, current, fullTextRole);
        return true;
    });
    // A double click on a section opens its text (the view's own signal needs a selection).
    hookEvents(tree->viewport(), [tree, fullTextRole](QEvent* event) {
        if (event->type() != QEvent::MouseButtonDblClick) return false;
        const QModelIndex index = tree->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
        // A section is a row with a parent and no children; cards are left to the click handler.
        if (!index.isValid() || !index.parent().isValid() || tree->model()->rowCount(index) > 0) return false;
        openSectionText(tree, index, fullTextRole);
        return true;
    });
    // Wrapped sections change height with the width: lay the rows out again.
    hookEvents(tree->viewport(), [tree](QEvent* event) {
        if (event->type() != QEvent::Resize) return false;
        auto* resize = static_cast<QResizeEvent*>(event);
        // A change of height alone does not move the wraps. The new layout waits for the event
        // loop, so that the view has handled the resize first.
        if (resize->oldSize().width() != resize->size().width()) {
            QPointer<QTreeView> guard(tree);
            QTimer::singleShot(0, tree, [guard] {
                if (guard) guard->doItemsLayout();
            });
        }
        return false;
    });
    auto* copy = new QAction(tree);
    copy->setShortcut(QKeySequence::Copy);
    // Limited to the tree itself, so that an open section box keeps Ctrl+C for its own selection.
    copy->setShortcutContext(Qt::WidgetShortcut);
    QObject::connect(copy, &QAction::triggered, tree, [tree, fullTextRole] {
        const QModelIndex current = tree->currentIndex();
        if (current.isValid())
            QGuiApplication::clipboard()->setText(current.data(fullTextRole).toString());
    });
    tree->addAction(copy);
    return tree;
}

QStringList clampedLines(const QString& text, const QFont& font, int width, int maxLines) {
    QStringList lines;
    if (width <= 0 || maxLines <= 0) return lines;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    const QFontMetrics fm(font);
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        // With a limit of 2 the first line is kept as wrapped and the second holds what remains,
        // elided; with 1 the whole text goes here. simplified() turns line breaks into spaces,
        // which keeps it one line.
        if (lines.size() == maxLines - 1) {
            // The last line takes all the rest, cut to the width.
            const QString rest = text.mid(line.textStart()).simplified();
            lines << ui::elidedLine(fm, rest, Qt::ElideRight, width);
            break;
        }
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

ExpandableCard::ExpandableCard(const QIcon& leading, int iconSize, QWidget* headerContent,
                               BodyBuilder body, QWidget* parent)
    : QFrame(parent), builder_(std::move(body)) {
    setObjectName(QStringLiteral("expandableCard"));
    const ColorScheme scheme = currentScheme();
    setThemedStyleSheet(this, [](const ColorScheme& c) {
        return QStringLiteral(
                   "QFrame#expandableCard { background: %1; border: 1px solid %2; border-radius: "
                   "4px; }")
            .arg(rgba(c.surface), rgba(alpha(c.outlineVariant, 0.6)));
    });
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    header_ = new QWidget(this);
    header_->setObjectName(QStringLiteral("cardHeader"));
    header_->setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(header_);
    row->setContentsMargins(16, 10, 12, 10);
    row->setSpacing(16);
    auto* icon = new QLabel(header_);
    icon->setPixmap(leading.pixmap(iconSize, iconSize));
    row->addWidget(icon, 0, Qt::AlignVCenter);
    // The header becomes the parent of the content widget, which must not be null.
    headerContent->setParent(header_);
    row->addWidget(headerContent, 1);
    chevron_ = new QLabel(header_);
    chevron_->setPixmap(ui::materialIcon(QStringLiteral("expand_more"), scheme.onSurfaceVariant, 24)
                            .pixmap(24, 24));
    row->addWidget(chevron_, 0, Qt::AlignVCenter);
    // Labels ignore mouse events, so clicks on the icon and the chevron pass up to the header and
    // reach this filter; a child that accepts them, such as a button, keeps its own.
    header_->installEventFilter(this);
    layout_->addWidget(header_);
}

void ExpandableCard::setBorder(int width, const QColor& color) {
    setThemedStyleSheet(this, [width, color](const ColorScheme& scheme) {
        return QStringLiteral(
                   "QFrame#expandableCard { background: %1; border: %2px solid %3; border-radius: "
                   "4px; }")
            .arg(rgba(scheme.surface))
            .arg(width)
            .arg(rgba(color));
    });
}

void ExpandableCard::setExpanded(bool expanded) {
    if (expanded == expanded_) return;
    expanded_ = expanded;
    // The body is made once and afterwards only shown or hidden, so its state survives a collapse.
    // With an empty builder just the flag and the chevron change.
    if (expanded && !body_ && builder_) {
        body_ = builder_(this);
        layout_->addWidget(body_);
    }
    if (body_) body_->setVisible(expanded);
    chevron_->setPixmap(
        ui::materialIcon(expanded ? QStringLiteral("expand_less") : QStringLiteral("expand_more"),
                         schemeFor(palette()).onSurfaceVariant, 24)
            .pixmap(24, 24));
}

bool ExpandableCard::eventFilter(QObject* watched, QEvent* event) {
    if (watched == header_ && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        setExpanded(!expanded_);
        return true;
    }
    return QFrame::eventFilter(watched, event);
}

}  // namespace vardelo
