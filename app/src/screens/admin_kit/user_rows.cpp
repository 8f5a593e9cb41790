/*
 * Helpers for lists of user rows: they match a search text, tell what a mouse release hit, draw
 * the keyboard ring and show the remove button's tooltip. They keep no state, so the caller passes
 * the button's rectangle and whether it is shown, and must pass the same to the click and the
 * tooltip for both to agree.
 */
#include "screens/admin_kit/user_rows.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionViewItem>
#include <QToolTip>

namespace vardelo::admin {

// Only the fields are lowered: the query "Ann" misses a field "Ann", while "ann" finds it. An
// empty query matches as soon as there is one field.
bool anyFieldContains(const QString& query, std::initializer_list<QString> fields) {
    return std::any_of(fields.begin(), fields.end(),
                       [&](const QString& f) { return f.toLower().contains(query); });
}

RowHit rowRelease(QEvent* event, const QModelIndex& index, const QRect& removeButton,
                  bool showsRemove, bool tappable) {
    if (event->type() != QEvent::MouseButtonRelease || !index.isValid()) return RowHit::none;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton) return RowHit::none;
    // Tested before the tap, since the button lies on the row and its release would otherwise
    // count as one.
    if (showsRemove && removeButton.contains(mouse->position().toPoint())) return RowHit::remove;
    return tappable ? RowHit::tap : RowHit::none;
}

bool isKeyboardRow(const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (option.state.testFlag(QStyle::State_HasFocus)) return true;
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    if (!view || view->currentIndex() != index) return false;
    // A view steered from its search bar: the focus stays in the bar.
    const QWidget* focus = QApplication::focusWidget();
    return focus && focus->property("steersRows").value<QObject*>() == view;
}

void paintRowFocusRing(QPainter* painter, const QStyleOptionViewItem& option) {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(option.palette.color(QPalette::Highlight), 2));
    painter->setBrush(Qt::NoBrush);
    // Half of the 2 pixel pen falls outside the path, so an inset of 1.5 keeps the ring half a
    // pixel inside the row.
    painter->drawRoundedRect(QRectF(option.rect).adjusted(1.5, 1.5, -1.5, -1.5), 4, 4);
    painter->restore();
}

bool showRemoveTip(QHelpEvent* event, QAbstractItemView* view, const QRect& removeButton,
                   bool showsRemove, const QString& tip) {
    if (event->type() != QEvent::ToolTip || !showsRemove || !removeButton.contains(event->pos()))
        return false;
    QToolTip::showText(event->globalPos(), tip, view);
    return true;
}

}  // namespace vardelo::admin
