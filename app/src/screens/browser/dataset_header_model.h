#pragma once

// The texts and rules of an opened dataset's header, and its two writes (rename and
// favourite), without widgets.

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "gateway/dataset_refresh.h"
#include "models/dataset_db.h"
#include "rest/future.h"

namespace vardelo {

struct DetailsRow {
    QString label;
    QString value;
    // The value may hold web and e-mail addresses shown as links.
    bool withLinks = false;
};

namespace dataset_header {

// "(Mon, 04-03-24 - 09:15:00)": the time in local time.
QString collectedText(fenlow::DateTime collected);
// The one form of a date and time on a dataset's page, as the tiles show it:
// "yyyy-MM-dd HH:mm:ss" in local time, or with " UTC" on the clock as stored.
QString pageTimeText(fenlow::DateTime time, bool utc = false);
// The dataset's attribute keys in display order (priority keys first).
QStringList orderedKeys(const DatasetDB& dataset, const QStringList& priorityKeys);
// "key: value | key: value" in display order.
QString attributeSummary(const DatasetDB& dataset, const QStringList& priorityKeys);
// The one-line text beside the collapsed chevron.
QString collapsedLine(const DatasetDB& dataset, const QStringList& priorityKeys);
// The rows of the expanded details, in order.
std::vector<DetailsRow> detailsRows(const DatasetDB& dataset, const QStringList& priorityKeys);
QString withoutDashes(const std::string& uuid);

enum class LikeIcon { favourite, normal, hidden };
LikeIcon likeIcon(std::int64_t ranking);
// A normal dataset becomes a favourite; a favourite or a hidden one becomes normal.
std::int64_t nextRanking(std::int64_t ranking);

// What the two writes reach of the panel that shows the dataset.
struct PanelHooks {
    // The panel's refreshes; they complete when done (also when they skipped the work).
    std::function<rest::Future<rest::Unit>()> refreshRemote;
    std::function<rest::Future<rest::Unit>()> refreshLocal;
    // Whether the panel is still there.
    std::function<bool()> mounted;
    // Puts a copy of the record into the page's list when it lists the dataset.
    std::function<void(const DatasetDBPtr&)> replaceInList;
    std::function<void()> rebuild;
};

// Server update, server refresh, local row (name and modified), local refresh; each
// awaited, the first failure ends it. Every saved edit is sent, changed or not.
rest::Future<rest::Unit> renameDataset(DatasetRefresh datasets, DatasetDBPtr dataset, QString name,
                                       PanelHooks hooks);
// Local row (ranking and modified), local re-read, server update, server re-read, list
// entry, rebuild. A failed server write leaves the new ranking in the local row only.
rest::Future<rest::Unit> toggleFavourite(DatasetRefresh datasets, DatasetDBPtr dataset,
                                         PanelHooks hooks);

}  // namespace dataset_header
}  // namespace vardelo
