/*
 * Helpers for lists of users: a text search over several fields, and the mouse and tooltip
 * handling of a row's remove button.
 */
#include "screens/user_and_groups_mgmt/user_rows.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QToolTip>

namespace vardelo::admin {

// The query must come lower-cased, as only the fields are lowered here. An empty query matches
// whenever there is a field.
bool anyFieldContains(const QString& query, std::initializer_list<QString> fields) {
    return std::any_of(fields.begin(), fields.end(), [&](const QString& f) { return f.toLower().contains(query); });
}

RowHit rowRelease(QEvent* event, const QModelIndex& index, const QRect& removeButton, bool showsRemove, bool tappable) {
    if (event->type() != QEvent::MouseButtonRelease || !index.isValid()) return RowHit::none;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton) return RowHit::none;
    // Tested before the tap, so a click on the button never counts as one on the row.
    if (showsRemove && removeButton.contains(mouse->position().toPoint())) return RowHit::remove;
    return tappable ? RowHit::tap : RowHit::none;
}

// False leaves the event to the caller.
bool showRemoveTip(QHelpEvent* event, QAbstractItemView* view, const QRect& removeButton, bool showsRemove,
                   const QString& tip) {
    if (event->type() != QEvent::ToolTip || !showsRemove || !removeButton.contains(event->pos())) return false;
    QToolTip::showText(event->globalPos(), tip, view);
    return true;
}

}  // namespace vardelo::admin
