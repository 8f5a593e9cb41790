#pragma once

#include <nlohmann/json_fwd.hpp>

#include <QDateTime>

#include "wire/values.hpp"

namespace rest {

// The calendar date of the records and of the REST frame: one type, one ISO-8601 parser
// (wire::Date::parse) and one text form, the year unpadded (2024-03-07, 999-01-02).
using Date = wire::Date;

// Local midnight of that date in the machine's time zone.
QDateTime localMidnight(const Date& date);

// The codec of Date, wire name "Date".
struct DateSerializer {
  static constexpr const char* wireName = "Date";
  static nlohmann::ordered_json encode(const Date& date);
  // Throws std::invalid_argument when the value is not a text that parses.
  static Date decode(const nlohmann::ordered_json& value);
};

}  // namespace rest
