/*
 * Converts JSON values into query values and fills path templates with percent-encoded segments.
 * expandPathTemplate sends each placeholder's value through encodePathParameter and throws
 * std::invalid_argument when the value is missing or unfit for a segment; buildOperationRequest
 * turns that into a RequestError.
 */
#include "rest/query_encoding.h"

#include <nlohmann/json.hpp>

#include <QRegularExpression>

#include <stdexcept>

namespace rest {

QueryValue encodeQueryParameterJson(const nlohmann::ordered_json& encoded) {
  // Strings are taken out before the dump below, which would wrap them in quotes.
  if (encoded.is_string()) return QString::fromStdString(encoded.get<std::string>());
  if (encoded.is_boolean()) return encoded.get<bool>();
  if (encoded.is_number_unsigned()) return static_cast<qint64>(encoded.get<std::uint64_t>());
  if (encoded.is_number_integer()) return static_cast<qint64>(encoded.get<std::int64_t>());
  if (encoded.is_number_float()) return encoded.get<double>();
  if (encoded.is_null() || encoded.is_discarded()) return QString();
  // Arrays and objects go out as one JSON text, so [1,2] becomes the single value "[1,2]".
  return QString::fromStdString(encoded.dump());
}

QList<QueryValue> encodeCollectionQueryParameter(const nlohmann::ordered_json& encodedList) {
  if (!encodedList.is_array()) throw std::invalid_argument("Invalid value passed to encodeCollectionQueryParameter");
  QList<QueryValue> out;
  for (const auto& element : encodedList) out.append(encodeQueryParameterJson(element));
  return out;
}

QString encodePathSegment(const QString& text) {
  // Percent-encoding leaves dots alone, so a segment of one or two dots is spelled out by hand.
  if (text == QLatin1String(".")) return QStringLiteral("%2E");
  if (text == QLatin1String("..")) return QStringLiteral("%2E%2E");
  return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QString encodePathParameter(const QueryValue& value) {
  if (std::holds_alternative<QString>(value)) return encodePathSegment(std::get<QString>(value));
  return encodePathSegment(queryValueText(value));
}

QString expandPathTemplate(const QString& pathTemplate, const QMap<QString, QueryValue>& parameters) {
  static const QRegularExpression placeholder(QStringLiteral("\\{([^{}]+)\\}"));
  QString out;
  qsizetype last = 0;
  auto it = placeholder.globalMatch(pathTemplate);
  while (it.hasNext()) {
    const auto match = it.next();
    // Copies the literal text between the previous placeholder and this one unencoded. With
    // "/a/{id}" and the value "x/y" the result is "/a/x%2Fy", so a slash in a value does not split
    // the segment.
    out += pathTemplate.mid(last, match.capturedStart() - last);
    const QString name = match.captured(1);
    const auto value = parameters.constFind(name);
    if (value == parameters.constEnd())
      throw std::invalid_argument("Missing path parameter " + name.toStdString());
    const QString segment = encodePathParameter(*value);
    // An empty value would turn "/a/{id}/b" into "/a//b", which joinUrl can fold into "/a/b", a
    // different path.
    if (segment.isEmpty()) throw std::invalid_argument("Empty path parameter " + name.toStdString());
    // Qt's URL type turns %2E back into "." and then drops dot segments, so such a value
    // would reach another resource.
    if (segment == QLatin1String("%2E") || segment == QLatin1String("%2E%2E"))
      throw std::invalid_argument("Path parameter " + name.toStdString() + " cannot be a lone dot or two");
    out += segment;
    last = match.capturedEnd();
  }
  out += pathTemplate.mid(last);
  return out;
}

}  // namespace rest
