/*
 * Tracks running uploads and the files still queued behind them, words the question asked before
 * quitting or signing out, and hands unfinished uploads over to be kept on this computer. A file
 * is counted by queue, leaves through takeFromQueue and is then entered by begin until end removes
 * it. keepAllLocally starts the handover, and its future resolves once the queue is empty and no
 * keep is running. Both kinds of id come from one counter.
 */
#include "models/uploads_in_flight.h"

#include <QPointer>
#include <memory>
#include <set>

namespace vardelo {

int UploadsInFlight::begin(Upload upload) {
    const int id = next_++;
    Entry& entry = uploads_.emplace(id, Entry{std::move(upload), std::nullopt}).first->second;
    // An upload that begins during the handover is kept at once, as keepAllLocally has already
    // gone through the list.
    if (quitting_) keep(entry);
    emit changed();
    settleIfAllKept();
    return id;
}

bool UploadsInFlight::handedOver(int id) const {
    const auto it = uploads_.find(id);
    return it != uploads_.end() && it->second.keeping.has_value();
}

std::optional<rest::Future<rest::Unit>> UploadsInFlight::end(int id) {
    const auto it = uploads_.find(id);
    if (it == uploads_.end()) return std::nullopt;
    // Copied out before the erase destroys the entry. Leaving the list does not stop a running
    // keep, which still holds back the handover.
    std::optional<rest::Future<rest::Unit>> keeping = it->second.keeping;
    uploads_.erase(it);
    emit changed();
    return keeping;
}

std::optional<rest::Future<rest::Unit>> UploadsInFlight::keepNow(int id) {
    const auto it = uploads_.find(id);
    if (it == uploads_.end()) return std::nullopt;
    keep(it->second);
    return it->second.keeping;
}

std::optional<rest::Future<rest::Unit>> UploadsInFlight::keeping(int id) const {
    const auto it = uploads_.find(id);
    if (it == uploads_.end()) return std::nullopt;
    return it->second.keeping;
}

bool UploadsInFlight::isUploading(const std::string& fileUuid, std::int64_t versionId) const {
    for (const auto& [id, entry] : uploads_)
        if (entry.upload.fileUuid == fileUuid && entry.upload.versionId == versionId) return true;
    return false;
}

int UploadsInFlight::queue(std::string datasetUuid, QString datasetName, int files) {
    const int id = next_++;
    // A count of zero or less is not stored; the id is still answered, and later calls with it do
    // nothing.
    if (files > 0) queued_.emplace(id, Queued{std::move(datasetUuid), std::move(datasetName), files});
    emit changed();
    return id;
}

void UploadsInFlight::takeFromQueue(int queueId) {
    const auto it = queued_.find(queueId);
    if (it == queued_.end()) return;
    if (--it->second.files <= 0) queued_.erase(it);
    // Not settled here: the file's begin() comes next and is handed over then.
}

void UploadsInFlight::dropQueue(int queueId) {
    if (queued_.erase(queueId) == 0) return;
    emit changed();
    settleIfAllKept();
}

int UploadsInFlight::queuedCount() const {
    int n = 0;
    for (const auto& [id, q] : queued_) n += q.files;
    return n;
}

QString UploadsInFlight::question(const QString& action) const {
    const int n = unfinishedCount();
    if (n == 0) return {};
    std::set<std::string> datasets;
    QString name;
    for (const auto& [id, entry] : uploads_) {
        // Counted by uuid, so two datasets of one name are two. Three files in two datasets read
        // "3 files are still being uploaded to 2 datasets. Quit anyway?"; the name is used when
        // there is just one dataset.
        datasets.insert(entry.upload.datasetUuid);
        name = entry.upload.datasetName;
    }
    for (const auto& [id, q] : queued_) {
        datasets.insert(q.datasetUuid);
        name = q.datasetName;
    }
    const QString files = n == 1 ? QStringLiteral("1 file is") : QStringLiteral("%1 files are").arg(n);
    const QString where = datasets.size() == 1 ? name : QStringLiteral("%1 datasets").arg(datasets.size());
    return files + QStringLiteral(" still being uploaded to ") + where + QStringLiteral(". ") +
           action + QStringLiteral(" anyway?");
}

QString UploadsInFlight::closeQuestion() const {
    return question(QStringLiteral("Quit"));
}

QString UploadsInFlight::signOutQuestion() const {
    return question(QStringLiteral("Sign out"));
}

void UploadsInFlight::keep(Entry& entry) {
    // An upload is kept at most once, however often it is asked for.
    if (entry.keeping) return;
    rest::Future<rest::Unit> running;
    try {
        running = entry.upload.keepLocally ? entry.upload.keepLocally()
                                           : rest::Future<rest::Unit>::ready(rest::Unit{});
    } catch (...) {
        // A throw becomes a failed future, so it is counted as ended like other keeps and the
        // error reaches whoever holds the future.
        running = rest::Future<rest::Unit>::failed(std::current_exception());
    }
    entry.keeping = running;
    // Counted before the callback is attached, which may run at once. The callback ignores the
    // outcome, so a failed keep does not block the handover, and the QPointer covers this object
    // being destroyed first.
    ++keepsRunning_;
    QPointer<UploadsInFlight> self(this);
    running.onFinished([self](const rest::Future<rest::Unit>&) {
        if (!self) return;
        --self->keepsRunning_;
        self->settleIfAllKept();
    });
}

void UploadsInFlight::settleIfAllKept() {
    if (keepsRunning_ > 0 || !queued_.empty() || !allKept_) return;
    const rest::Promise<rest::Unit> done = *allKept_;
    // Cleared before resolving, so a keepAllLocally called from the continuation starts a new
    // handover.
    allKept_.reset();
    // The window closes on this; should it not, uploads are sent again.
    quitting_ = false;
    done.resolve(rest::Unit{});
}

rest::Future<rest::Unit> UploadsInFlight::keepAllLocally() {
    quitting_ = true;
    if (!allKept_) allKept_.emplace();
    // Taken before the keeps start, because settling empties allKept_. A second call during a
    // handover shares the same promise; with nothing running or queued the future is already
    // resolved on return.
    const rest::Future<rest::Unit> done = allKept_->future();
    for (auto& [id, entry] : uploads_) keep(entry);
    settleIfAllKept();
    return done;
}

}  // namespace vardelo
