/*
 * Turns a list of log entries into a tree that Qt views can read. The constructor does all the
 * building: it walks the entries, nests the children of errors and tasks, and stores each node in
 * nodes_, where the position in the deque is its identity. Indexes handed to views carry that
 * position as internal id, so the lookups go from index to node without searching. No method here
 * changes nodes_ after construction, so positions stay valid for the model's lifetime.
 */
#include "screens/sync/sync_item/sync_log_model.h"

#include "screens/sync/shared/error_card.h"
#include "ui_common/plain_text.h"

namespace vardelo {

using sync_client::DatasetSyncRecordDataLogsInner;

// The root must go in first: add() reads the parent from nodes_, and position 0 is what an invalid
// index stands for.
SyncLogModel::SyncLogModel(const LogEntries& logs, bool errorsOnly, QObject* parent)
    : QAbstractItemModel(parent) {
    nodes_.push_back(Node{});
    // Each step places one entry under its parent node; a task pushes its shown content.
    struct Pending {
        DatasetSyncRecordDataLogsInner entry;
        int parent;
    };
    std::vector<Pending> pending;
    // Entries are pushed in reverse so that popping from the back places them in their original
    // order. The result tells whether anything passed the filter.
    const auto push = [&](const LogEntries& entries, int parentNode) {
        const LogEntries shown = filterLogs(entries, errorsOnly);
        for (auto it = shown.rbegin(); it != shown.rend(); ++it)
            pending.push_back({*it, parentNode});
        return !shown.empty();
    };
    push(logs, 0);
    while (!pending.empty()) {
        // Copied out before the pop, because a task's push() can reallocate pending while entry is
        // still in use.
        const Pending current = pending.back();
        pending.pop_back();
        const auto& entry = current.entry;
        Node node;
        // The alternatives are tried in the order error, task, log; an entry that matches more
        // than one is shown as the first.
        if (const auto error = sync_client::asErrorEntry(entry)) {
            node.kind = Kind::error;
            node.title = ui::shownText(QString::fromStdString(error->message()));
            node.fullText = QString::fromStdString(error->message());
            node.subtitle = utcDateText(error->date());
            const int at = add(current.parent, std::move(node));
            const auto section = [&](const QString& label, const QString& text) {
                Node s;
                s.kind = Kind::section;
                s.label = label;
                s.title = firstLines(text, kSectionLines);
                s.fullText = text;
                add(at, std::move(s));
            };
            section(QStringLiteral("Exception"), QString::fromStdString(error->exception()));
            if (const auto trace = error->stacktrace())
                section(QStringLiteral("Stack Trace"), QString::fromStdString(*trace));
        } else if (const auto task = sync_client::asTaskEntry(entry)) {
            node.kind = Kind::task;
            node.title = ui::shownText(QString::fromStdString(task->name()));
            node.fullText = QString::fromStdString(task->name());
            node.subtitle = utcDateText(task->date());
            node.hasErrors = task->hasErrors().value_or(false);
            node.iteration = task->syncIteration();
            const int at = add(current.parent, std::move(node));
            // The filter applies again at each level. With errorsOnly, a task flagged has_errors
            // whose content holds no failing entry passes the filter itself but gets this note as
            // its only child.
            if (!push(task->content() ? taskContent(*task) : LogEntries{}, at)) {
                Node note;
                note.kind = Kind::note;
                note.title = QStringLiteral("No additional content");
                note.fullText = note.title;
                add(at, std::move(note));
            }
        } else if (const auto log = sync_client::asLogEntry(entry)) {
            node.kind = Kind::log;
            node.title = ui::shownText(QString::fromStdString(log->message()));
            node.fullText = QString::fromStdString(log->message());
            node.subtitle = utcDateText(log->date());
            add(current.parent, std::move(node));
        } else {
            node.kind = Kind::unknown;
            node.title = QStringLiteral("Unknown Log Type");
            node.fullText = QString::fromStdString(entry.toString());
            node.subtitle = firstLines(node.fullText, 3);
            add(current.parent, std::move(node));
        }
    }
}

// The parent must already be stored; its child count before the insert becomes the row. For a
// first top-level error with a trace, the error gets position 1, the exception 2 with row 0 and
// the trace 3 with row 1; the next top-level entry gets position 4 and row 1.
int SyncLogModel::add(int parent, Node node) {
    node.parent = parent;
    node.row = static_cast<int>(nodes_[static_cast<std::size_t>(parent)].children.size());
    const int at = static_cast<int>(nodes_.size());
    nodes_.push_back(std::move(node));
    nodes_[static_cast<std::size_t>(parent)].children.push_back(at);
    return at;
}

// An invalid index means the root here, which index() and rowCount() rely on for top rows. Callers
// that want a real row check validity first.
const SyncLogModel::Node* SyncLogModel::nodeOf(const QModelIndex& index) const {
    if (!index.isValid()) return &nodes_.front();
    const auto at = static_cast<std::size_t>(index.internalId());
    return at < nodes_.size() ? &nodes_[at] : nullptr;
}

QModelIndex SyncLogModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0 || (parent.isValid() && parent.column() != 0)) return {};
    const Node* p = nodeOf(parent);
    if (!p || row >= static_cast<int>(p->children.size())) return {};
    return createIndex(row, 0, static_cast<quintptr>(p->children[static_cast<std::size_t>(row)]));
}

QModelIndex SyncLogModel::parent(const QModelIndex& child) const {
    const Node* n = child.isValid() ? nodeOf(child) : nullptr;
    // Top rows have parent 0, the root, which must stay hidden from views, so they report an
    // invalid parent.
    if (!n || n->parent <= 0) return {};
    const Node& p = nodes_[static_cast<std::size_t>(n->parent)];
    return createIndex(p.row, 0, static_cast<quintptr>(n->parent));
}

int SyncLogModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid() && parent.column() != 0) return 0;
    const Node* n = nodeOf(parent);
    return n ? static_cast<int>(n->children.size()) : 0;
}

int SyncLogModel::columnCount(const QModelIndex&) const {
    return 1;
}

SyncLogModel::Kind SyncLogModel::kindOf(const QModelIndex& index) const {
    const Node* n = index.isValid() ? nodeOf(index) : nullptr;
    // An invalid index reads as a note.
    return n ? n->kind : Kind::note;
}

QVariant SyncLogModel::data(const QModelIndex& index, int role) const {
    const Node* n = index.isValid() ? nodeOf(index) : nullptr;
    if (!n) return {};
    switch (role) {
        case Qt::DisplayRole:
            return n->title;
        case KindRole:
            return static_cast<int>(n->kind);
        case SubtitleRole:
            // Absent texts come back as an empty QVariant, not as an empty string.
            return n->subtitle.isEmpty() ? QVariant() : QVariant(n->subtitle);
        case HasErrorsRole:
            return n->hasErrors;
        case IterationRole:
            return n->kind == Kind::task ? QVariant(n->iteration) : QVariant();
        case SectionLabelRole:
            return n->label.isEmpty() ? QVariant() : QVariant(n->label);
        case FullTextRole:
            return n->fullText;
        default:
            return {};
    }
}

}  // namespace vardelo
