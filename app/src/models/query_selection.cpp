/*
 * Holds what the user searches by (scope, day, text, ranking and attribute values) and turns it
 * into a snapshot for the data managers or into request objects for the client. Each value sits in
 * a holder of its own with its own listeners, and the update methods set those holders first and
 * call notifyListeners last, so listeners of the whole selection see a complete change. Attribute
 * edits work on a copy that installAttributes puts in place.
 */
#include "models/query_selection.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <stdexcept>

#include "session/session_hooks.h"

namespace vardelo {

namespace {

// A day picked as 15:40 local time becomes the start of that date. startOfDay gives the first
// valid moment, which is later than 00:00 where a clock change skips midnight.
std::optional<QDateTime> startOfLocalDay(const std::optional<QDateTime>& day) {
    if (!day) return std::nullopt;
    return day->toLocalTime().date().startOfDay();
}

}  // namespace

// The data managers read the selection through the session hooks.
SearchSelectionSnapshot snapshotOf(const QuerySelectionNotifier& selection) {
    // Unset values stay unset in the snapshot, and keys without values are left out by
    // nonEmptyAttributes.
    SearchSelectionSnapshot snapshot;
    if (selection.scopeUuid()) snapshot.scopeUuid = selection.scopeUuid()->toStdString();
    if (selection.selectedDay())
        snapshot.selectedDay = fenlow::DateTime(
            std::chrono::milliseconds(selection.selectedDay()->toMSecsSinceEpoch()));
    if (selection.searchText()) snapshot.searchQuery = selection.searchText()->toStdString();
    snapshot.ranking = selection.ranking();
    for (const auto& [key, values] : selection.nonEmptyAttributes()) {
        auto& list = snapshot.attributes[key.toStdString()];
        for (const QString& v : values) list.push_back(v.toStdString());
    }
    return snapshot;
}

void QuerySelectionNotifier::installAttributes(AttributeFilters attributes) {
    // A new map counts as a change even when it holds the same filters.
    const bool same = attributes_.value() == attributes;
    // The comparison has to be done by now, since the move empties the argument.
    attributes_.setValue(std::move(attributes));
    if (same) attributes_.notifyListeners();
}

void QuerySelectionNotifier::updateSearchQuery(const QString& text) {
    searchQuery_.setValue(text);
    notifyListeners();
}

// The day is dropped with each scope change, while text, ranking and attributes stay. Without a
// scopeRead the earlier record is kept.
void QuerySelectionNotifier::updateScope(std::optional<QString> scopeUuid,
                                         std::optional<kaplet_client::ScopeReadV3> scopeRead) {
    scopeUuid_.setValue(std::move(scopeUuid));
    if (scopeRead) scopeRecord_.setValue(std::move(scopeRead));
    date_.setValue(std::nullopt);
    notifyListeners();
}

void QuerySelectionNotifier::updateDate(std::optional<QDateTime> day) {
    date_.setValue(startOfLocalDay(day));
    notifyListeners();
}

void QuerySelectionNotifier::updateRanking(std::optional<qint64> ranking) {
    // Zero means no ranking filter and is stored as none, so the requests leave it out.
    ranking_.setValue(ranking == 0 ? std::nullopt : ranking);
    notifyListeners();
}

// A new key goes to the end, so keys keep the order they were first added in. Values are not
// checked for duplicates.
void QuerySelectionNotifier::addAttribute(const QString& key, const QString& value) {
    AttributeFilters copy = attributes_.value();
    auto it = std::find_if(copy.begin(), copy.end(), [&](const auto& e) { return e.first == key; });
    if (it == copy.end()) {
        copy.append({key, QStringList{}});
        // Appending may move the list's storage, so the iterator is taken anew.
        it = std::prev(copy.end());
    }
    it->second.append(value);
    installAttributes(std::move(copy));
    notifyListeners();
}

// An unknown key or value throws before anything is installed, so the selection is unchanged and
// no listener is called.
void QuerySelectionNotifier::removeAttribute(const QString& key, const QString& value) {
    AttributeFilters copy = attributes_.value();
    auto it = std::find_if(copy.begin(), copy.end(), [&](const auto& e) { return e.first == key; });
    if (it == copy.end() || !it->second.contains(value)) {
        throw std::invalid_argument(("Trying to remove item " + value +
                                     " that does not exist in category " + key +
                                     " in the attributesSelection.")
                                        .toStdString());
    }
    it->second.removeOne(value);
    // Only one occurrence was removed: x, x leaves x and the key stays, while a single x takes its
    // key with it.
    if (it->second.isEmpty()) copy.erase(it);
    installAttributes(std::move(copy));
    notifyListeners();
}

// Replaces the whole list and keeps the key's position. An empty list stays as an entry, which
// nonEmptyAttributes filters out of snapshots and requests.
void QuerySelectionNotifier::setAttributes(const QString& key, const QStringList& values) {
    AttributeFilters copy = attributes_.value();
    auto it = std::find_if(copy.begin(), copy.end(), [&](const auto& e) { return e.first == key; });
    if (it == copy.end()) {
        copy.append({key, values});
    } else {
        it->second = values;
    }
    installAttributes(std::move(copy));
    notifyListeners();
}

// Unlike removeAttribute, an unknown key is no error, and listeners are still notified.
void QuerySelectionNotifier::removeAttributeKey(const QString& key) {
    AttributeFilters copy = attributes_.value();
    copy.removeIf([&](const auto& e) { return e.first == key; });
    installAttributes(std::move(copy));
    notifyListeners();
}

void QuerySelectionNotifier::resetAll() {
    installAttributes({});
    date_.setValue(std::nullopt);
    searchQuery_.setValue(std::nullopt);
    scopeUuid_.setValue(std::nullopt);
    ranking_.setValue(std::nullopt);
    notifyListeners();
}

// Unlike resetAll, this does not call notifyListeners, and it empties the attribute map in place
// instead of installing a new one.
void QuerySelectionNotifier::clear() {
    attributes_.silentValue().clear();
    date_.setValue(std::nullopt);
    searchQuery_.setValue(std::nullopt);
    scopeUuid_.setValue(std::nullopt);
}

bool QuerySelectionNotifier::containsAttribute(const QString& key, const QString& value) const {
    for (const auto& e : attributes_.value())
        if (e.first == key) return e.second.contains(value);
    return false;
}

QuerySelectionNotifier::AttributeFilters QuerySelectionNotifier::nonEmptyAttributes() const {
    AttributeFilters out;
    for (const auto& entry : attributes())
        if (!entry.second.isEmpty()) out.append(entry);
    return out;
}

kaplet_client::DatasetSearch QuerySelectionNotifier::getDatsetSearch() const {
    const AttributeFilters attributes = nonEmptyAttributes();
    // The offset in force now, worked out at each call so that it follows clock changes.
    const int offset = QDateTime::currentDateTime().offsetFromUtc();
    return kaplet_client::DatasetSearch::make([&](kaplet_client::DatasetSearchBuilder& b) {
        writeScopeAndAttributes(b, scopeUuid(), attributes);
        if (searchText()) b.searchQuery(searchText()->toStdString());
        if (ranking()) b.ranking(*ranking());
        b.timeZone(utcOffsetText(offset).toStdString());
    });
}

kaplet_client::DatasetSelection QuerySelectionNotifier::getDatsetSelection() const {
    const AttributeFilters attributes = nonEmptyAttributes();
    return kaplet_client::DatasetSelection::make([&](kaplet_client::DatasetSelectionBuilder& b) {
        writeScopeAndAttributes(b, scopeUuid(), attributes);
    });
}

QuerySelectionNotifier::ListenerId QuerySelectionNotifier::addListener(
    std::function<void()> listener) {
    return listeners_.add(std::move(listener));
}

void QuerySelectionNotifier::removeListener(ListenerId id) {
    listeners_.remove(id);
}

void QuerySelectionNotifier::notifyListeners() {
    listeners_.notify();
}

// The sign is written separately and the parts come from the absolute value, as both would
// otherwise carry a minus. For example, -12600 seconds is 210 minutes, giving UTC-03:30; zero
// gives UTC+00:00. Leftover seconds are dropped.
QString utcOffsetText(int offsetSeconds) {
    const int total = std::abs(offsetSeconds) / 60;
    return QStringLiteral("UTC%1%2:%3")
        .arg(offsetSeconds < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        .arg(total / 60, 2, 10, QLatin1Char('0'))
        .arg(total % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace vardelo
