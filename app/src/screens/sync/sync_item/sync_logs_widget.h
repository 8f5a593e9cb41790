#pragma once

// The log entries of a sync record as a tree: plain lines, errors with their exception and
// stack trace, and tasks holding further entries to any depth. Errors-only keeps the
// entries that are or contain errors. Dates are shown in UTC as sent. Rows are painted by a
// delegate, so a record of thousands of entries costs a handful of widgets.

#include <QStyledItemDelegate>
#include <QWidget>

#include "screens/sync/sync_item/sync_log_model.h"

class QLabel;
class QTreeView;

namespace vardelo {

// Paints a log row as a card: icon, title and date; a task's iteration chip and its
// "Contains errors" line; an error's sections in monospace.
class SyncLogDelegate : public QStyledItemDelegate {
    Q_OBJECT
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class SyncLogsWidget : public QWidget {
    Q_OBJECT
  public:
    SyncLogsWidget(LogEntries logs, bool errorsOnly, QWidget* parent = nullptr);

    const LogEntries& shownEntries() const { return shown_; }
    SyncLogModel* model() const { return model_; }
    // None while the empty text shows.
    QTreeView* view() const { return view_; }

  private:
    LogEntries shown_;
    SyncLogModel* model_;
    QTreeView* view_ = nullptr;
};

}  // namespace vardelo
