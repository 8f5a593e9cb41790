#pragma once

// A sync record's log entries as a tree model: lines, errors with their exception and stack
// trace as child rows, and tasks holding their (filtered) content to any depth. The tree is
// built with an explicit stack, so a deeply nested log cannot exhaust the thread's.

#include <QAbstractItemModel>
#include <deque>
#include <vector>

#include "screens/sync/sync_item/sync_log_tree.h"

namespace vardelo {

class SyncLogModel : public QAbstractItemModel {
    Q_OBJECT
  public:
    enum class Kind { log, error, task, unknown, section, note };
    enum Role {
        KindRole = Qt::UserRole + 1,  // int of Kind
        SubtitleRole,                 // the line under the title: the date in UTC as sent, or an
                                      // unknown entry's forms
        HasErrorsRole,                // a task flagged has_errors
        IterationRole,                // a task's sync iteration
        SectionLabelRole,             // "Exception", "Stack Trace"
        FullTextRole,                 // the whole text, for a copy
    };
    // The lines a section row shows at most; the whole text goes with a copy.
    static constexpr int kSectionLines = 12;

    SyncLogModel(const LogEntries& logs, bool errorsOnly, QObject* parent = nullptr);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    Kind kindOf(const QModelIndex& index) const;
    // Every row of the tree, top rows and those inside tasks and errors.
    int nodeCount() const { return static_cast<int>(nodes_.size()) - 1; }

  private:
    struct Node {
        int parent = -1;
        int row = 0;
        std::vector<int> children;
        Kind kind = Kind::log;
        QString title;
        QString subtitle;
        QString label;
        QString fullText;
        bool hasErrors = false;
        qint64 iteration = 0;
    };
    int add(int parent, Node node);
    const Node* nodeOf(const QModelIndex& index) const;

    // Node 0 is the invisible root.
    std::deque<Node> nodes_;
};

}  // namespace vardelo
