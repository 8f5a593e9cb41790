#include "models/query_selection.h"

#include <chrono>
#include <cstdlib>

#include "api_client/session_hooks.h"

namespace vardelo {

namespace {

std::optional<QDateTime> startOfLocalDay(const std::optional<QDateTime>& day) {
    if (!day) return std::nullopt;
    return day->toLocalTime().date().startOfDay();
}

}  // namespace

// The data managers read the selection through the session hooks.
SearchSelectionSnapshot snapshotOf(const QuerySelectionNotifier& selection) {
    SearchSelectionSnapshot snapshot;
    if (selection.scopeUuid()) snapshot.scopeUuid = selection.scopeUuid()->toStdString();
    if (selection.selectedDay())
        snapshot.selectedDay = fenlow::DateTime(std::chrono::milliseconds(selection.selectedDay()->toMSecsSinceEpoch()));
    if (selection.searchText()) snapshot.searchQuery = selection.searchText()->toStdString();
    snapshot.ranking = selection.ranking();
    for (const auto& [key, values] : selection.nonEmptyAttributes()) {
        auto& list = snapshot.attributes[key.toStdString()];
        for (const QString& v : values) list.push_back(v.toStdString());
    }
    return snapshot;
}

QuerySelectionNotifier& QuerySelectionNotifier::instance() {
    static QuerySelectionNotifier selection;
    static const bool hooked = (setSearchSelectionSource([] { return snapshotOf(selection); }), true);
    (void)hooked;
    return selection;
}

void QuerySelectionNotifier::setAttributes(AttributeFilters attributes) {
    attributes_ = std::move(attributes);
    notify();
}

void QuerySelectionNotifier::setAttributeValues(const QString& key, const QStringList& values) {
    for (auto& entry : attributes_) {
        if (entry.first == key) {
            entry.second = values;
            notify();
            return;
        }
    }
    attributes_.append({key, values});
    notify();
}

void QuerySelectionNotifier::setSelectedDay(std::optional<QDateTime> day) {
    selectedDay_ = startOfLocalDay(day);
    notify();
}

void QuerySelectionNotifier::setSearchText(std::optional<QString> text) {
    searchText_ = std::move(text);
    notify();
}

void QuerySelectionNotifier::setScopeUuid(std::optional<QString> uuid) {
    scopeUuid_ = std::move(uuid);
    notify();
}

void QuerySelectionNotifier::setRanking(std::optional<qint64> ranking) {
    ranking_ = ranking;
    notify();
}

void QuerySelectionNotifier::clear() {
    attributes_.clear();
    selectedDay_.reset();
    searchText_.reset();
    scopeUuid_.reset();
    notify();
}

QuerySelectionNotifier::AttributeFilters QuerySelectionNotifier::nonEmptyAttributes() const {
    AttributeFilters out;
    for (const auto& entry : attributes_)
        if (!entry.second.isEmpty()) out.append(entry);
    return out;
}

namespace {

template <class Builder>
void fillScopeAndAttributes(Builder& b, const std::optional<QString>& scope,
                            const QuerySelectionNotifier::AttributeFilters& attributes) {
    if (scope) b.scopeUuids().add(scope->toStdString());
    auto map = b.attributes();
    for (const auto& [key, values] : attributes) {
        std::vector<std::string> list;
        for (const QString& v : values) list.push_back(v.toStdString());
        map.put(key.toStdString(), wire::ListOf<std::string>(list));
    }
}

}  // namespace

kaplet_client::DatasetSearch QuerySelectionNotifier::getDatsetSearch() const {
    const AttributeFilters attributes = nonEmptyAttributes();
    const int offset = QDateTime::currentDateTime().offsetFromUtc();
    return kaplet_client::DatasetSearch::make([&](kaplet_client::DatasetSearchBuilder& b) {
        fillScopeAndAttributes(b, scopeUuid_, attributes);
        if (searchText_) b.searchQuery(searchText_->toStdString());
        if (ranking_) b.ranking(*ranking_);
        b.timeZone(utcOffsetText(offset).toStdString());
    });
}

kaplet_client::DatasetSelection QuerySelectionNotifier::getDatsetSelection() const {
    const AttributeFilters attributes = nonEmptyAttributes();
    return kaplet_client::DatasetSelection::make(
        [&](kaplet_client::DatasetSelectionBuilder& b) { fillScopeAndAttributes(b, scopeUuid_, attributes); });
}

QuerySelectionNotifier::ListenerId QuerySelectionNotifier::addListener(std::function<void()> listener) {
    listeners_.emplace(nextId_, std::move(listener));
    return nextId_++;
}

void QuerySelectionNotifier::removeListener(ListenerId id) { listeners_.erase(id); }

void QuerySelectionNotifier::notify() {
    auto listeners = listeners_;  // a listener may remove itself
    for (auto& [id, listener] : listeners) listener();
}

QString utcOffsetText(int offsetSeconds) {
    const int total = std::abs(offsetSeconds) / 60;
    return QStringLiteral("UTC%1%2:%3")
        .arg(offsetSeconds < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        .arg(total / 60, 2, 10, QLatin1Char('0'))
        .arg(total % 60, 2, 10, QLatin1Char('0'));
}

ValueNotifier<std::optional<kaplet_client::ScopeReadV3>>& currentScopeRecord() {
    static ValueNotifier<std::optional<kaplet_client::ScopeReadV3>> record;
    static const bool hooked = (setCurrentScopeSource([] { return record.value(); }), true);
    (void)hooked;
    return record;
}

}  // namespace vardelo
