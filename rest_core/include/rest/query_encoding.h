#pragma once

// Query-parameter and path-parameter encoding shared by both REST clients.

#include "rest/request.h"

#include <nlohmann/json_fwd.hpp>

#include <QList>
#include <QMap>
#include <QString>

#include <type_traits>
#include <vector>

namespace rest {

// Texts, integers, reals and booleans go to the HTTP client as they stand.
inline QueryValue encodeQueryParameter(const QString& value) { return value; }
inline QueryValue encodeQueryParameter(const char* value) { return QString::fromUtf8(value); }
inline QueryValue encodeQueryParameter(bool value) { return value; }
inline QueryValue encodeQueryParameter(double value) { return value; }
template <class I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>, int> = 0>
QueryValue encodeQueryParameter(I value) {
  return static_cast<qint64>(value);
}

// Any other value, already encoded by a codec registry: a JSON text, number or boolean
// becomes that value, null (the encoding gave nothing) the empty text, an object or
// array its JSON text.
QueryValue encodeQueryParameterJson(const nlohmann::ordered_json& encoded);

// A value of another type through its codec: encode(value) gives its JSON form.
template <class T, class Encode, std::enable_if_t<std::is_invocable_v<Encode, const T&>, int> = 0>
QueryValue encodeQueryParameter(const T& value, Encode&& encode) {
  return encodeQueryParameterJson(encode(value));
}

// A list parameter in repeated-key form, from the list's encoded JSON form: the elements
// in order (an enumeration's wire texts). Throws std::invalid_argument
// "Invalid value passed to encodeCollectionQueryParameter" when it is not a JSON array.
QList<QueryValue> encodeCollectionQueryParameter(const nlohmann::ordered_json& encodedList);

template <class T, class Encode>
QList<QueryValue> encodeCollectionQueryParameter(const std::vector<T>& values, Encode&& encodeElement) {
  QList<QueryValue> out;
  out.reserve(static_cast<qsizetype>(values.size()));
  for (const auto& v : values) out.append(encodeQueryParameterJson(encodeElement(v)));
  return out;
}

// A text as exactly one path segment: every byte of its UTF-8 form other than
// A-Z a-z 0-9 - . _ ~ as "%" and two upper-case hex digits; a text of exactly "." or
// ".." has its dots encoded too. So "/" becomes %2F and a space %20.
QString encodePathSegment(const QString& text);

// A path parameter's segment: integers in decimal, booleans as true/false, texts through
// encodePathSegment.
QString encodePathParameter(const QueryValue& value);

// Fills the "{name}" placeholders of a path template. Throws std::invalid_argument for a
// placeholder without a value, with an empty text, or with a text of exactly "." or ".."
// (each would change the path: Qt's URL type decodes %2E and drops dot segments).
QString expandPathTemplate(const QString& pathTemplate, const QMap<QString, QueryValue>& parameters);

}  // namespace rest
