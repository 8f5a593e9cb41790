#pragma once

// The search selection of the dataset browser, and the record of the selected scope; one of
// each per program's objects. The browser's screens change them; the session's gateway reads
// them.

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>

#include "core/listener_registry.h"
#include "core/value_notifier.h"
#include "kaplet_client/records/datasets.hpp"
#include "kaplet_client/records/scopes_v3.hpp"

namespace vardelo {

// Every setter except clear tells the selection's listeners, also when nothing changed.
// Each of the five parts is a value of its own that tells its listeners when it changes.
class QuerySelectionNotifier {
  public:
    using ListenerId = ListenerRegistry::ListenerId;
    // Attribute key to its chosen values, in the order the keys were chosen.
    using AttributeFilters = QList<QPair<QString, QStringList>>;

    ValueNotifier<AttributeFilters>& attributesSelectionNotifier() { return attributes_; }
    // The start of the selected local day, or none.
    ValueNotifier<std::optional<QDateTime>>& dateSelectionNotifier() { return date_; }
    ValueNotifier<std::optional<QString>>& searchQueryNotifier() { return searchQuery_; }
    ValueNotifier<std::optional<QString>>& scopeUuidNotifier() { return scopeUuid_; }
    // A minimum ranking: 1 favourites only, 0 hidden left out, -1 hidden included; or none.
    ValueNotifier<std::optional<qint64>>& rankingNotifier() { return ranking_; }

    const AttributeFilters& attributes() const { return attributes_.value(); }
    const std::optional<QDateTime>& selectedDay() const { return date_.value(); }
    const std::optional<QString>& searchText() const { return searchQuery_.value(); }
    const std::optional<QString>& scopeUuid() const { return scopeUuid_.value(); }
    const std::optional<qint64>& ranking() const { return ranking_.value(); }

    // The record of the selected scope with its schemas, or none; emptied at sign-out. Not
    // one of the five parts: none of the setters below but updateScope touches it, and its
    // changes tell only its own listeners.
    ValueNotifier<std::optional<kaplet_client::ScopeReadV3>>& scopeRecordNotifier() {
        return scopeRecord_;
    }
    const std::optional<kaplet_client::ScopeReadV3>& scopeRecord() const {
        return scopeRecord_.value();
    }

    void updateSearchQuery(const QString& text);
    // Clears the day. Given a record, it becomes scopeRecord(); without one that record stays
    // as it is.
    void updateScope(std::optional<QString> scopeUuid,
                     std::optional<kaplet_client::ScopeReadV3> scopeRead = std::nullopt);
    // A day given at any time of day selects its local start.
    void updateDate(std::optional<QDateTime> day);
    // 0 sets none.
    void updateRanking(std::optional<qint64> ranking);
    // Appends the value to the key's list, also when it is listed already.
    void addAttribute(const QString& key, const QString& value);
    // Removes the first occurrence, and the key once its list is empty. Throws
    // std::invalid_argument, changing nothing, when the key or value is not there.
    void removeAttribute(const QString& key, const QString& value);
    // Sets the key's list, also to an empty one (kept here, never sent to the server).
    void setAttributes(const QString& key, const QStringList& values);
    void removeAttributeKey(const QString& key);
    // Every part to empty or none, the ranking included.
    void resetAll();
    // Sign-out: filters emptied in place, day, text and scope none, ranking kept; nobody
    // is told.
    void clear();

    bool containsAttribute(const QString& key, const QString& value) const;

    // The filters without keys whose value list is empty.
    AttributeFilters nonEmptyAttributes() const;
    // scope_uuids (left out without a scope), attributes without empty lists,
    // search_query, ranking and time_zone (the local offset now, "UTC+02:00"); no dates.
    kaplet_client::DatasetSearch getDatsetSearch() const;
    // scope_uuids (left out without a scope) and attributes without empty lists.
    kaplet_client::DatasetSelection getDatsetSelection() const;

    ListenerId addListener(std::function<void()> listener);
    void removeListener(ListenerId id);
    // Tells the selection's listeners (the list's refresh button, a direct ranking write).
    void notifyListeners();

  private:
    void installAttributes(AttributeFilters attributes);

    ValueNotifier<AttributeFilters> attributes_;
    ValueNotifier<std::optional<QDateTime>> date_;
    ValueNotifier<std::optional<QString>> searchQuery_;
    ValueNotifier<std::optional<QString>> scopeUuid_;
    ValueNotifier<std::optional<qint64>> ranking_;
    ValueNotifier<std::optional<kaplet_client::ScopeReadV3>> scopeRecord_;
    ListenerRegistry listeners_;
};

// "UTC", the sign ("-" when the offset's whole hours are negative, else "+"), two-digit
// hours, ":" and two-digit minutes of an offset from UTC in seconds.
QString utcOffsetText(int offsetSeconds);

// The selection as the data managers read it (session hooks).
struct SearchSelectionSnapshot;
SearchSelectionSnapshot snapshotOf(const QuerySelectionNotifier& selection);

// Writes the scope (when given) and the filters, each key with its list of values, into a
// dataset search or selection body.
template <class Builder>
void writeScopeAndAttributes(Builder& b, const std::optional<QString>& scope,
                             const QuerySelectionNotifier::AttributeFilters& attributes) {
    if (scope) b.scopeUuids().add(scope->toStdString());
    auto map = b.attributes();
    for (const auto& [key, values] : attributes) {
        std::vector<std::string> list;
        for (const QString& v : values) list.push_back(v.toStdString());
        map.put(key.toStdString(), wire::ListOf<std::string>(list));
    }
}

}  // namespace vardelo
