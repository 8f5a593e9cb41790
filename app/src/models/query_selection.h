#pragma once

// The process-wide search selection of the dataset browser, and the record of the selected
// scope. The browser's screens change them; the session's gateway reads them.

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>

#include "kaplet_client/records/datasets.hpp"
#include "kaplet_client/records/scopes_v3.hpp"
#include "value_notifier.h"

namespace vardelo {

class QuerySelectionNotifier {
public:
    using ListenerId = int;
    // Attribute key to its chosen values, in the order the keys were chosen.
    using AttributeFilters = QList<QPair<QString, QStringList>>;

    static QuerySelectionNotifier& instance();

    const AttributeFilters& attributes() const { return attributes_; }
    // The start of the selected local day, or none.
    const std::optional<QDateTime>& selectedDay() const { return selectedDay_; }
    const std::optional<QString>& searchText() const { return searchText_; }
    const std::optional<QString>& scopeUuid() const { return scopeUuid_; }
    // A minimum ranking, or none.
    const std::optional<qint64>& ranking() const { return ranking_; }

    void setAttributes(AttributeFilters attributes);
    void setAttributeValues(const QString& key, const QStringList& values);
    // A day given at any time of day selects its local start.
    void setSelectedDay(std::optional<QDateTime> day);
    void setSearchText(std::optional<QString> text);
    void setScopeUuid(std::optional<QString> uuid);
    void setRanking(std::optional<qint64> ranking);

    // Empties the attribute filters and sets day, search text and scope to none; the
    // ranking filter keeps its value. Listeners are told once.
    void clear();

    // The filters without keys whose value list is empty.
    AttributeFilters nonEmptyAttributes() const;
    // scope_uuids (left out without a scope), attributes without empty lists,
    // search_query, ranking and time_zone (the local offset now, "UTC+02:00"); no dates.
    kaplet_client::DatasetSearch getDatsetSearch() const;
    // scope_uuids (left out without a scope) and attributes without empty lists.
    kaplet_client::DatasetSelection getDatsetSelection() const;

    ListenerId addListener(std::function<void()> listener);
    void removeListener(ListenerId id);

private:
    void notify();

    AttributeFilters attributes_;
    std::optional<QDateTime> selectedDay_;
    std::optional<QString> searchText_;
    std::optional<QString> scopeUuid_;
    std::optional<qint64> ranking_;
    std::map<ListenerId, std::function<void()>> listeners_;
    ListenerId nextId_ = 1;
};

// "UTC", the sign ("-" when the offset's whole hours are negative, else "+"), two-digit
// hours, ":" and two-digit minutes of an offset from UTC in seconds.
QString utcOffsetText(int offsetSeconds);

// The selection as the data managers read it (session hooks).
struct SearchSelectionSnapshot;
SearchSelectionSnapshot snapshotOf(const QuerySelectionNotifier& selection);

// The record of the selected scope, or none; cleared at sign-out.
ValueNotifier<std::optional<kaplet_client::ScopeReadV3>>& currentScopeRecord();

}  // namespace vardelo
