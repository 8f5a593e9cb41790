#pragma once

// The log entries of a sync record as cards: plain lines, errors with their exception and
// stack trace, and tasks holding further entries to any depth (a task's cards are built when
// it is first expanded). Errors-only keeps the entries that are or contain errors. Dates are
// shown in UTC as sent.

#include <QScrollArea>

#include "screens/sync/sync_item/sync_log_tree.h"

namespace vardelo {

// The card of one entry, chosen by its first alternative in the order error, task, log.
QWidget* buildLogEntryCard(const sync_client::DatasetSyncRecordDataLogsInner& entry, bool errorsOnly, QWidget* parent);

class SyncLogsWidget : public QScrollArea {
    Q_OBJECT
public:
    SyncLogsWidget(LogEntries logs, bool errorsOnly, QWidget* parent = nullptr);

    const LogEntries& shownEntries() const { return shown_; }
    // The cards, one per shown entry, in order.
    QList<QWidget*> cards() const { return cards_; }

private:
    LogEntries shown_;
    QList<QWidget*> cards_;
};

}  // namespace vardelo
