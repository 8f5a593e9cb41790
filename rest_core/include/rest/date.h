#pragma once

#include <nlohmann/json_fwd.hpp>

#include <QDateTime>
#include <QString>

#include <compare>
#include <cstddef>
#include <functional>
#include <optional>

namespace rest {

// A calendar date of year, month and day; no range check on construction.
class Date {
 public:
  constexpr Date(int year, int month, int day) : year_(year), month_(month), day_(day) {}

  constexpr int year() const { return year_; }
  constexpr int month() const { return month_; }
  constexpr int day() const { return day_; }

  // The year in decimal without padding, "-", month and day with two digits: 2024-03-07.
  QString toString() const;
  // By year, then month, then day: negative, zero or positive.
  int compareTo(const Date& other) const;
  // Local midnight of that date in the machine's time zone.
  QDateTime toDateTime() const;
  // The hashes of the three numbers combined by exclusive or.
  std::size_t hash() const;

  constexpr bool operator==(const Date& other) const = default;
  constexpr std::strong_ordering operator<=>(const Date& other) const = default;

  // Parses an ISO-8601 date or date and time. A text with "Z" or a zone offset gives its
  // UTC date; one without a zone is taken as written. None when it does not parse.
  static std::optional<Date> parse(const QString& text);

 private:
  int year_;
  int month_;
  int day_;
};

// The codec of Date, wire name "Date".
struct DateSerializer {
  static constexpr const char* wireName = "Date";
  static nlohmann::ordered_json encode(const Date& date);
  // Throws std::invalid_argument when the value is not a text that parses.
  static Date decode(const nlohmann::ordered_json& value);
};

}  // namespace rest

template <>
struct std::hash<rest::Date> {
  std::size_t operator()(const rest::Date& d) const noexcept { return d.hash(); }
};
