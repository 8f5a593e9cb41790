/*
 * Turns a dataset record into the texts, detail rows and icon state of the header, and carries out
 * its rename and favourite toggle. The text functions only read the record, and the caller passes
 * in the order of priority keys. The two writes are coroutines that take their arguments by value,
 * as they run on after the caller has returned, and they reach the panel only through the hooks.
 * Errors leave them through the returned future.
 */
#include "screens/browser/dataset_header_model.h"

#include <QDateTime>
#include <QLocale>

#include "core/futures.h"
#include "fenlow/dataset_dao.h"
#include "gateway/server_gateway.h"
#include "screens/browser/dataset_menus.h"
#include "screens/browser/dataset_updater.h"
#include "session/api_client.h"
#include "session/local_db_manager.h"
#include "utils/attribute_order.h"
#include "utils/qt_text.h"

namespace vardelo::dataset_header {

namespace kc = kaplet_client;

namespace {

fenlow::DateTime nowTime() {
    // The cast cuts finer clock ticks off: 1.2345678 s becomes 1.234567 s.
    return std::chrono::time_point_cast<std::chrono::microseconds>(
        std::chrono::system_clock::now());
}

QStringList keysOf(const DatasetDB& dataset) {
    QStringList keys;
    for (const auto& [key, value] : dataset.attributes) keys << q(key);
    return keys;
}

}  // namespace

// Shows whole seconds and drops the rest. Only the UTC form names its zone: a stored 23:30 reads
// "23:30:00 UTC", but 01:30:00 of the next day in local time on a machine two hours ahead. The C
// locale keeps the result the same for every user language.
QString pageTimeText(fenlow::DateTime time, bool utc) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
    const QString pattern = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    if (utc) return QLocale::c().toString(t, pattern) + QStringLiteral(" UTC");
    return QLocale::c().toString(t.toLocalTime(), pattern);
}

QString collectedText(fenlow::DateTime collected) {
    return QStringLiteral("(") + pageTimeText(collected) + QStringLiteral(")");
}

QStringList orderedKeys(const DatasetDB& dataset, const QStringList& priorityKeys) {
    return orderAttributeKeys(keysOf(dataset), priorityKeys);
}

QString attributeSummary(const DatasetDB& dataset, const QStringList& priorityKeys) {
    QStringList parts;
    for (const QString& key : orderedKeys(dataset, priorityKeys)) {
        const std::string* value = dataset.attributes.find(key.toStdString());
        // Attributes age = 3 and sex = f give "age: 3 | sex: f". A key without a value in the
        // record keeps its name with nothing after the colon.
        parts << key + QStringLiteral(": ") + (value ? q(*value) : QString());
    }
    return parts.join(QStringLiteral(" | "));
}

QString collapsedLine(const DatasetDB& dataset, const QStringList& priorityKeys) {
    return QStringLiteral("Attributes: ") + attributeSummary(dataset, priorityKeys);
}

QString withoutDashes(const std::string& uuid) {
    return q(uuid).remove(u'-');
}

std::vector<DetailsRow> detailsRows(const DatasetDB& d, const QStringList& priorityKeys) {
    const QString na = QStringLiteral("N/A");
    std::vector<DetailsRow> rows;
    rows.push_back({QStringLiteral("Attributes:"), attributeSummary(d, priorityKeys)});
    const QString name = q(d.name);
    // A name on a single line gets no row of its own here.
    if (name.contains(u'\n')) rows.push_back({QStringLiteral("Title:"), name});
    // The last field asks for clickable addresses, so only a real description gets them and "N/A"
    // stays a plain label.
    rows.push_back({QStringLiteral("Description:"), d.description ? q(*d.description) : na,
                    d.description.has_value()});
    rows.push_back({QStringLiteral("UUID:"), withoutDashes(d.uuid)});
    rows.push_back({QStringLiteral("Alternative UID:"), d.altUid ? q(*d.altUid) : na});
    // As stored, not moved to local time: the zone is said.
    rows.push_back({QStringLiteral("Collected:"), pageTimeText(d.collected, true)});
    rows.push_back({QStringLiteral("Modified:"), pageTimeText(d.modified, true)});
    rows.push_back({QStringLiteral("Scope:"), (d.scopeName ? q(*d.scopeName) : QString()) +
                                                  QStringLiteral(" | uuid: ") +
                                                  withoutDashes(d.scopeUuid)});
    rows.push_back({QStringLiteral("Creator:"), q(d.creator)});
    QStringList tags;
    for (const auto& k : d.keywords) tags << q(k);
    rows.push_back({QStringLiteral("Tags:"),
                    QStringLiteral("[") + tags.join(QStringLiteral(", ")) + QStringLiteral("]")});
    QStringList files;
    // The file list must be loaded, since the pointer is followed unchecked; an empty list leaves
    // the value blank. Each file takes one line with its name, UUID and version number.
    for (const auto& f : *d.files)
        files << q(f->name) + QStringLiteral(" | ") + withoutDashes(f->uuid) +
                     QStringLiteral(" | ") + QString::number(f->versionId);
    rows.push_back({QStringLiteral("Files:"), files.join(u'\n')});
    return rows;
}

// Whole ranges count, not just single values: 5 is a favourite like 1, and any negative ranking is
// hidden.
LikeIcon likeIcon(std::int64_t ranking) {
    if (ranking >= 1) return LikeIcon::favourite;
    if (ranking == 0) return LikeIcon::normal;
    return LikeIcon::hidden;
}

// 0 becomes 1, and everything else becomes 0. A hidden dataset at -1 thus turns normal with the
// first click and a favourite with the second.
std::int64_t nextRanking(std::int64_t ranking) {
    return ranking == 0 ? 1 : 0;
}

rest::Future<rest::Unit> renameDataset(DatasetRefresh datasets, DatasetDBPtr dataset, QString name,
                                       PanelHooks hooks) {
    const std::string newName = name.toStdString();
    const kc::DatasetUpdate update =
        kc::DatasetUpdate::make([&newName](auto& b) { b.name(newName); });
    // The server comes first: if it refuses, the exception ends the coroutine here and the local
    // record keeps its old name.
    co_await datasets.gateway().updateDataset(q(dataset->uuid), update);
    co_await hooks.refreshRemote();
    // Only the name and the time of change are filled in, the latter from this machine's clock.
    fenlow::DatasetsCompanion values;
    values.name = newName;
    values.modified = nowTime();
    // Awaited before the local refresh, which would otherwise read the old name.
    co_await toFuture(datasets.localDb().datasetDao().updateDataset(dataset->uuid, values));
    co_await hooks.refreshLocal();
    co_return rest::Unit{};
}

rest::Future<rest::Unit> toggleFavourite(DatasetRefresh datasets, DatasetDBPtr dataset,
                                         PanelHooks hooks) {
    const std::int64_t ranking = nextRanking(dataset->ranking);
    std::exception_ptr failure;
    try {
        co_await writeDatasetRanking(datasets, dataset, ranking);
    } catch (...) {
        // Held back instead of passed on at once, so the panel can be updated first.
        failure = std::current_exception();
    }
    // The panel shows what the write left, also a ranking kept locally.
    const bool shown = !failure || dataset->hasLocal;
    // Hooks that are not set are skipped, and a missing mounted hook counts as a closed panel.
    if (shown && hooks.mounted && hooks.mounted()) {
        if (hooks.replaceInList) hooks.replaceInList(dataset->copyWith());
        if (hooks.rebuild) hooks.rebuild();
    }
    // Now the failure goes on to the caller, which still has to report it even where the panel
    // already shows the local ranking.
    if (failure) std::rethrow_exception(failure);
    co_return rest::Unit{};
}

}  // namespace vardelo::dataset_header
