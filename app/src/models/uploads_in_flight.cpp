#include "models/uploads_in_flight.h"

#include <QPointer>
#include <memory>
#include <set>

namespace vardelo {

int UploadsInFlight::begin(Upload upload) {
    const int id = next_++;
    Entry& entry = uploads_.emplace(id, Entry{std::move(upload), std::nullopt}).first->second;
    if (quitting_) keep(entry);
    emit changed();
    return id;
}

bool UploadsInFlight::handedOver(int id) const {
    const auto it = uploads_.find(id);
    return it != uploads_.end() && it->second.keeping.has_value();
}

std::optional<rest::Future<rest::Unit>> UploadsInFlight::end(int id) {
    const auto it = uploads_.find(id);
    if (it == uploads_.end()) return std::nullopt;
    std::optional<rest::Future<rest::Unit>> keeping = it->second.keeping;
    uploads_.erase(it);
    emit changed();
    return keeping;
}

bool UploadsInFlight::isUploading(const std::string& fileUuid, std::int64_t versionId) const {
    for (const auto& [id, entry] : uploads_)
        if (entry.upload.fileUuid == fileUuid && entry.upload.versionId == versionId) return true;
    return false;
}

QString UploadsInFlight::closeQuestion() const {
    if (uploads_.empty()) return {};
    std::set<std::string> datasets;
    QString name;
    for (const auto& [id, entry] : uploads_) {
        datasets.insert(entry.upload.datasetUuid);
        name = entry.upload.datasetName;
    }
    const int n = count();
    const QString files = n == 1 ? QStringLiteral("1 file is") : QStringLiteral("%1 files are").arg(n);
    const QString where = datasets.size() == 1 ? name : QStringLiteral("%1 datasets").arg(datasets.size());
    return files + QStringLiteral(" still being uploaded to ") + where +
           QStringLiteral(". Quit anyway?");
}

void UploadsInFlight::keep(Entry& entry) {
    if (entry.keeping) return;
    rest::Future<rest::Unit> running;
    try {
        running = entry.upload.keepLocally ? entry.upload.keepLocally()
                                           : rest::Future<rest::Unit>::ready(rest::Unit{});
    } catch (...) {
        running = rest::Future<rest::Unit>::failed(std::current_exception());
    }
    entry.keeping = running;
    ++keepsRunning_;
    QPointer<UploadsInFlight> self(this);
    running.onFinished([self](const rest::Future<rest::Unit>&) {
        if (!self) return;
        --self->keepsRunning_;
        self->settleIfAllKept();
    });
}

void UploadsInFlight::settleIfAllKept() {
    if (keepsRunning_ > 0 || !allKept_) return;
    const rest::Promise<rest::Unit> done = *allKept_;
    allKept_.reset();
    // The window closes on this; should it not, uploads are sent again.
    quitting_ = false;
    done.resolve(rest::Unit{});
}

rest::Future<rest::Unit> UploadsInFlight::keepAllLocally() {
    quitting_ = true;
    if (!allKept_) allKept_.emplace();
    const rest::Future<rest::Unit> done = allKept_->future();
    for (auto& [id, entry] : uploads_) keep(entry);
    settleIfAllKept();
    return done;
}

}  // namespace vardelo
