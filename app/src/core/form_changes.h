#pragma once

// What a save sends: only what the user changed, found by comparing the form's values with
// the record the screen loaded. A field the user did not touch stays out of the request, so
// another writer's change to it survives; lists compare entry by entry under a key (members
// by user id), never as whole records, and a changed list is laid over the list as the
// server holds it now instead of replacing it.

#include <QString>
#include <QStringList>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace vardelo::changes {

// The form's value when it differs from the loaded one; nothing when the user left it.
template <class T>
std::optional<T> changed(const T& loaded, const T& form) {
    if (form == loaded) return std::nullopt;
    return form;
}

template <class T>
struct KeyedChanges {
    // Keys the form has and the loaded list lacks, in the form's order.
    std::vector<T> added;
    // Keys the loaded list has and the form lacks, in the loaded order.
    std::vector<T> removed;
    // Keys both have with other content: the form's entry, in the form's order.
    std::vector<T> altered;
    bool empty() const { return added.empty() && removed.empty() && altered.empty(); }
};

namespace detail {
template <class T, class KeyOf>
const T* findKey(const std::vector<T>& list, const auto& key, const KeyOf& keyOf) {
    for (const T& x : list)
        if (keyOf(x) == key) return &x;
    return nullptr;
}
}  // namespace detail

// Entry by entry under `keyOf`; of repeated keys the first counts.
template <class T, class KeyOf>
KeyedChanges<T> diffByKey(const std::vector<T>& loaded, const std::vector<T>& form, KeyOf keyOf) {
    KeyedChanges<T> out;
    std::vector<decltype(keyOf(std::declval<const T&>()))> seen;
    for (const T& x : form) {
        const auto key = keyOf(x);
        if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
        seen.push_back(key);
        const T* was = detail::findKey(loaded, key, keyOf);
        if (!was)
            out.added.push_back(x);
        else if (!(*was == x))
            out.altered.push_back(x);
    }
    std::vector<decltype(keyOf(std::declval<const T&>()))> gone;
    for (const T& x : loaded) {
        const auto key = keyOf(x);
        if (std::find(gone.begin(), gone.end(), key) != gone.end()) continue;
        gone.push_back(key);
        if (!detail::findKey(form, key, keyOf)) out.removed.push_back(x);
    }
    return out;
}

// The changes laid over a list read afresh: an altered or added entry replaces the fresh
// one with its key (or is appended), a removed key goes; what only the fresh list has
// (another writer's) stays where it is.
template <class T, class KeyOf>
std::vector<T> applyOnto(std::vector<T> fresh, const KeyedChanges<T>& changes, KeyOf keyOf) {
    auto put = [&](const T& x) {
        const auto key = keyOf(x);
        auto at = std::find_if(fresh.begin(), fresh.end(),
                               [&](const T& y) { return keyOf(y) == key; });
        if (at == fresh.end())
            fresh.push_back(x);
        else
            *at = x;
    };
    for (const T& x : changes.altered) put(x);
    for (const T& x : changes.added) put(x);
    for (const T& x : changes.removed) {
        const auto key = keyOf(x);
        fresh.erase(std::remove_if(fresh.begin(), fresh.end(),
                                   [&](const T& y) { return keyOf(y) == key; }),
                    fresh.end());
    }
    return fresh;
}

// Identifiers (scope, group, user ids): the ones added and the ones removed.
inline KeyedChanges<QString> diffIds(const QStringList& loaded, const QStringList& form) {
    const std::vector<QString> was(loaded.begin(), loaded.end());
    const std::vector<QString> now(form.begin(), form.end());
    return diffByKey(was, now, [](const QString& id) { return id; });
}

inline QStringList asList(const std::vector<QString>& ids) {
    return QStringList(ids.begin(), ids.end());
}

}  // namespace vardelo::changes
