/*
 * Keeps header fields in a list in the order they were added, so a name can occur more than once,
 * and matches names without regard to case by scanning from the front.
 */
#include "rest/headers.h"

namespace rest {

namespace {
bool sameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }
}  // namespace

Headers::Headers(std::initializer_list<Entry> entries) {
  for (const auto& e : entries) add(e.first, e.second);
}

// Keeps the place and spelling of the first match and drops later ones: setting "a" to 9 in A=1,
// B=2, a=3 leaves A=9, B=2.
void Headers::set(const QString& name, const QString& value) {
  qsizetype first = -1;
  for (qsizetype i = 0; i < entries_.size();) {
    if (sameName(entries_[i].first, name)) {
      if (first < 0) {
        first = i;
        entries_[i].second = value;
        ++i;
      } else {
        // The index stays, because the next entry has moved into this place.
        entries_.removeAt(i);
      }
    } else {
      ++i;
    }
  }
  if (first < 0) entries_.append({name, value});
}

void Headers::add(const QString& name, const QString& value) { entries_.append({name, value}); }

void Headers::remove(const QString& name) {
  entries_.removeIf([&](const Entry& e) { return sameName(e.first, name); });
}

void Headers::merge(const Headers& over) {
  // Repeated fields of the other map stay repeated.
  QStringList done;
  for (const auto& e : over.entries_) {
    if (done.contains(e.first, Qt::CaseInsensitive)) {
      // Another set here would overwrite the value just taken from the other map.
      add(e.first, e.second);
    } else {
      set(e.first, e.second);
      done.append(e.first);
    }
  }
}

bool Headers::contains(const QString& name) const {
  for (const auto& e : entries_)
    if (sameName(e.first, name)) return true;
  return false;
}

std::optional<QString> Headers::value(const QString& name) const {
  for (const auto& e : entries_)
    if (sameName(e.first, name)) return e.second;
  return std::nullopt;
}

QStringList Headers::values(const QString& name) const {
  QStringList out;
  for (const auto& e : entries_)
    if (sameName(e.first, name)) out.append(e.second);
  return out;
}

}  // namespace rest
