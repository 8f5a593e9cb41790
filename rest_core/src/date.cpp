/*
 * Converts dates to local midnights and to and from JSON texts, reporting a value that is no text
 * or no date as std::invalid_argument.
 */
#include "rest/date.h"

#include <nlohmann/json.hpp>

#include <QDate>
#include <QTime>

#include <stdexcept>

namespace rest {

QDateTime localMidnight(const Date& date) {
  return QDateTime(QDate(date.year(), date.month(), date.day()), QTime(0, 0), Qt::LocalTime);
}

nlohmann::ordered_json DateSerializer::encode(const Date& date) { return date.toString(); }

Date DateSerializer::decode(const nlohmann::ordered_json& value) {
  if (!value.is_string()) throw std::invalid_argument("Date: expected a text, got " + value.dump());
  const std::string& text = value.get_ref<const std::string&>();
  try {
    return Date::parse(text);
  } catch (const std::exception&) {
    // Replaces the parser's own exception so that the message shows the rejected text.
    throw std::invalid_argument("Date: cannot parse \"" + text + "\"");
  }
}

}  // namespace rest
