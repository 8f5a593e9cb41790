#include "rest/date.h"

#include <nlohmann/json.hpp>

#include <QDate>
#include <QRegularExpression>
#include <QTime>
#include <QTimeZone>

#include <stdexcept>

namespace rest {

QString Date::toString() const {
  return QStringLiteral("%1-%2-%3").arg(year_).arg(month_, 2, 10, QLatin1Char('0')).arg(day_, 2, 10, QLatin1Char('0'));
}

int Date::compareTo(const Date& other) const {
  if (year_ != other.year_) return year_ < other.year_ ? -1 : 1;
  if (month_ != other.month_) return month_ < other.month_ ? -1 : 1;
  if (day_ != other.day_) return day_ < other.day_ ? -1 : 1;
  return 0;
}

QDateTime Date::toDateTime() const {
  // Months and days outside their range carry over, as calendar arithmetic does.
  const QDate date = QDate(year_, 1, 1).addMonths(month_ - 1).addDays(day_ - 1);
  return QDateTime(date, QTime(0, 0), Qt::LocalTime);
}

std::size_t Date::hash() const {
  return std::hash<int>{}(year_) ^ std::hash<int>{}(month_) ^ std::hash<int>{}(day_);
}

std::optional<Date> Date::parse(const QString& text) {
  static const QRegularExpression pattern(QStringLiteral(
      "^([+-]?\\d{4,6})-(\\d{2})-(\\d{2})"
      "(?:[Tt ](\\d{2})(?::?(\\d{2})(?::?(\\d{2})(?:[.,](\\d+))?)?)?\\s?([Zz]|[+-]\\d{2}(?::?\\d{2})?)?)?$"));
  const auto m = pattern.match(text.trimmed());
  if (!m.hasMatch()) return std::nullopt;
  const int year = m.captured(1).toInt();
  const int month = m.captured(2).toInt();
  const int day = m.captured(3).toInt();
  const QDate date(year, month, day);
  if (!date.isValid()) return std::nullopt;
  if (m.captured(4).isEmpty()) return Date(year, month, day);

  const int hour = m.captured(4).toInt();
  const int minute = m.captured(5).isEmpty() ? 0 : m.captured(5).toInt();
  const int second = m.captured(6).isEmpty() ? 0 : m.captured(6).toInt();
  const QTime time(hour, minute, second);
  if (!time.isValid()) return std::nullopt;
  const QString zone = m.captured(8);
  if (zone.isEmpty()) return Date(year, month, day);

  int offsetSeconds = 0;
  if (zone.compare(QLatin1String("z"), Qt::CaseInsensitive) != 0) {
    const int sign = zone.startsWith(QLatin1Char('-')) ? -1 : 1;
    QString digits = zone.mid(1);
    digits.remove(QLatin1Char(':'));
    const int hours = digits.left(2).toInt();
    const int minutes = digits.size() > 2 ? digits.mid(2, 2).toInt() : 0;
    if (hours > 23 || minutes > 59) return std::nullopt;
    offsetSeconds = sign * (hours * 3600 + minutes * 60);
  }
  const QDateTime utc = QDateTime(date, time, Qt::UTC).addSecs(-offsetSeconds);
  const QDate d = utc.date();
  return Date(d.year(), d.month(), d.day());
}

nlohmann::ordered_json DateSerializer::encode(const Date& date) { return date.toString().toStdString(); }

Date DateSerializer::decode(const nlohmann::ordered_json& value) {
  if (!value.is_string()) throw std::invalid_argument("Date: expected a text, got " + value.dump());
  const QString text = QString::fromStdString(value.get<std::string>());
  const auto date = Date::parse(text);
  if (!date) throw std::invalid_argument("Date: cannot parse \"" + value.get<std::string>() + "\"");
  return *date;
}

}  // namespace rest
