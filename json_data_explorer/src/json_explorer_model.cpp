/*
 * Owns the node store of one document and runs its searches away from the model's thread. Typed
 * text waits in a debounce timer, then a worker scans the node list and posts its hits back as a
 * queued call, where applySearch stores them, opens the branches and asks for a reveal. The node
 * list is built in the constructor and read by workers without a lock, so it must not change while
 * a search runs.
 */
#include "json_data_explorer/json_explorer_model.h"

#include "ui_common/plain_text.h"

#include "json_data_explorer/json_values.h"

#include <ui_common/clipboard.h>
#include <ui_common/url_launcher.h>

#include <QLocale>
#include <QLoggingCategory>
#include <QPointer>
#include <QThread>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <atomic>
#include <stdexcept>

Q_LOGGING_CATEGORY(lcJsonExplorer, "vardelo.json_explorer")

namespace vardelo::json_explorer {

namespace {
// Counts over all models from hand-over to the worker's end, so searches still queued in the
// thread pool are included.
std::atomic<int> searchesHandedOver{0};
}  // namespace

int JsonExplorerModel::searchesOnWorkers() {
    return searchesHandedOver.load();
}

JsonExplorerModel::JsonExplorerModel(Json jsonData, QObject* parent)
    : QObject(parent), store_(this), searchDebounce_(this), builtOn_(QThread::currentThread()) {
    Json prepared = ensureStringKeys(std::move(jsonData));
    replaceSpecialValues(prepared);
    store_.buildNodes(std::move(prepared));
    searchDebounce_.setSingleShot(true);
    searchDebounce_.setInterval(kSearchDelay);
    connect(&searchDebounce_, &QTimer::timeout, this, [this] { runSearch(pendingText_); });
    connect(&store_, &DataExplorerStore::changed, this, &JsonExplorerModel::changed);
}

void JsonExplorerModel::firstFrameShown() {
    if (nodeCount() <= kExpandOnOpenLimit)
        store_.expandAll();
}

void JsonExplorerModel::setSearchText(const QString& text) {
    // start() on a running timer restarts it, so just the last text of a quick series is searched.
    pendingText_ = text;
    searchDebounce_.start();
}

// Workers read store_'s nodes through a bare pointer, so each one has to finish before the members
// go. Setting stop shortens the wait; jobs replaced earlier were already told to stop.
JsonExplorerModel::~JsonExplorerModel() {
    if (job_)
        job_->stop = true;
    for (QFuture<void>& f : running_)
        f.waitForFinished();
}

// A new search replaces the one before: it stops the pending timer, raises the generation and
// flags the old job.
void JsonExplorerModel::runSearch(const QString& text) {
    searchDebounce_.stop();
    const int generation = ++searchGeneration_;
    if (job_)
        job_->stop = true;
    running_.erase(std::remove_if(running_.begin(), running_.end(),
                                  [](const QFuture<void>& f) { return f.isFinished(); }),
                   running_.end());
    const QString term = text.toLower();
    if (term.isEmpty()) {
        matching_ = false;
        job_.reset();
        applySearch(term, {});
        return;
    }
    matching_ = true;
    auto job = std::make_shared<SearchJob>();
    job_ = job;
    const NodeList* nodes = &store_.allNodes();  // built once, never changed afterwards
    QPointer<JsonExplorerModel> self(this);
    ++searchesHandedOver;
    running_.push_back(QtConcurrent::run([self, job, nodes, term, generation] {
        struct Ended {
            ~Ended() { --searchesHandedOver; }
        } ended;
        job->thread = QThread::currentThread();
        auto found = std::make_shared<FoundHits>(findSearchHits(*nodes, term, &job->stop));
        if (job->stop)
            return;
        // Answered on the model's thread; a model gone by then waited for this in its
        // destructor, and the queued call is dropped with it.
        QMetaObject::invokeMethod(
            self.data(),
            [self, job, found, term, generation] {
                // A worker may have finished before its stop flag was set. If "ab" was generation
                // 4 and "abc" is 5, the late answer carries 4 and is dropped.
                if (!self || generation != self->searchGeneration_)
                    return;
                self->matching_ = false;
                self->lastMatchingThread_ = job->thread;
                self->job_.reset();
                self->applySearch(term, std::move(*found));
            },
            Qt::QueuedConnection);
    }));
}

// The order matters: hits are stored before expandSearchResults uses them, collapseAll closes
// branches opened for earlier hits, and the row is looked up last, since opening branches shifts
// rows.
void JsonExplorerModel::applySearch(const QString& term, FoundHits found) {
    store_.setSearchResults(term, std::move(found));
    store_.collapseAll();
    store_.expandSearchResults();
    // A single hit far down would otherwise stay out of sight until Enter.
    if (const SearchResult* focused = store_.focusedResult()) {
        const int row = store_.displayIndexOf(focused->node);
        if (row >= 0)
            emit revealRowRequested(row);
    }
}

// The index counts from 0, so the first of 12 hits reads "1 of 12".
QString JsonExplorerModel::searchFocusText() const {
    if (!hasHits())
        return {};
    const QString total = store_.hasMoreHits()
                              ? QStringLiteral("more than ") + ui::countText(kMostSearchHits)
                              : ui::countText(static_cast<qint64>(store_.searchResults().size()));
    return QStringLiteral("%1 of %2").arg(store_.focusedResultIndex() + 1).arg(total);
}

void JsonExplorerModel::focusNextHit() {
    store_.focusNextSearchResult();
    scrollToSearchMatch();
}

void JsonExplorerModel::focusPreviousHit() {
    store_.focusPreviousSearchResult();
    scrollToSearchMatch();
}

void JsonExplorerModel::scrollToSearchMatch() {
    const SearchResult* focused = store_.focusedResult();
    if (!focused)
        return;
    const int row = store_.displayIndexOf(focused->node);
    if (row >= 0)
        emit scrollToRowRequested(row);
}

// Relies on the focus flag the view sets on the hovered row, and gives null when no shown node has
// it.
NodeViewModelState* JsonExplorerModel::contextMenuNode() const {
    for (NodeViewModelState* node : store_.displayNodes())
        if (node->isFocused())
            return node;
    return nullptr;
}

// The check up front turns down nodes known to be refused; building the text can still throw
// length_error, which ends in the same signal with kCopyTooLarge.
void JsonExplorerModel::copyPathValue(const NodeViewModelState& node) const {
    if (const std::optional<QString> refused = copyRefusal(node)) {
        emit copyRefused(*refused);
        return;
    }
    try {
        ui::clipboard().setText(copyPathValueText(node));
    } catch (const std::length_error&) {
        emit copyRefused(kCopyTooLarge);
    }
}

void JsonExplorerModel::copyPath(const NodeViewModelState& node) const {
    ui::clipboard().setText(buildNodePath(node));
}

void JsonExplorerModel::copyValue(const NodeViewModelState& node) const {
    if (const std::optional<QString> refused = copyRefusal(node)) {
        emit copyRefused(*refused);
        return;
    }
    try {
        ui::clipboard().setText(copyValueText(node));
    } catch (const std::length_error&) {
        emit copyRefused(kCopyTooLarge);
    }
}

// Logs just the scheme of a refused link, so the rest of the document's text stays out of the log.
bool JsonExplorerModel::openLink(const QString& text) const {
    if (!isLaunchableLink(text)) {
        // Paths and file or program addresses from a document are not opened.
        qCWarning(lcJsonExplorer) << "Not opening a link value that is no web or mail address:"
                                  << QUrl(text).scheme();
        return false;
    }
    return ui::launchUrl(QUrl(text));
}

}  // namespace vardelo::json_explorer
