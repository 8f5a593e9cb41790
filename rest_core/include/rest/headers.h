#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

namespace rest {

// HTTP header fields in the order they were added; names compare without regard to case.
// Qt joins a field that an answer repeats into one value separated by ", ".
class Headers {
 public:
  using Entry = QPair<QString, QString>;

  Headers() = default;
  Headers(std::initializer_list<Entry> entries);

  // Replaces every field of that name by one with this value (kept at the first one's place).
  void set(const QString& name, const QString& value);
  // Adds one more field of that name.
  void add(const QString& name, const QString& value);
  void remove(const QString& name);
  // Sets every field of the other map over this one.
  void merge(const Headers& over);

  bool contains(const QString& name) const;
  std::optional<QString> value(const QString& name) const;
  QStringList values(const QString& name) const;
  const QList<Entry>& entries() const { return entries_; }
  bool isEmpty() const { return entries_.isEmpty(); }
  qsizetype size() const { return entries_.size(); }

  bool operator==(const Headers& other) const = default;

 private:
  QList<Entry> entries_;
};

}  // namespace rest
