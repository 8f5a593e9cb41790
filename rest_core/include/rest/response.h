#pragma once

#include "rest/request.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace rest {

// One redirect that the client followed.
struct Redirect {
  int statusCode = 0;
  QString method;  // the method of the request that followed it
  QUrl location;
};

// The decoded body of an answer: none (empty body or JSON null), a JSON value, a text
// or bytes, by the request's response type and the answer's content type.
class ResponseBody {
 public:
  enum class Kind { None, Json, Text, Bytes };

  ResponseBody() = default;
  static ResponseBody fromJson(const nlohmann::ordered_json& value);
  static ResponseBody fromJson(nlohmann::ordered_json&& value);  // takes the value, no copy
  static ResponseBody fromText(QString text);
  static ResponseBody fromBytes(QByteArray bytes);

  Kind kind() const { return kind_; }
  bool hasValue() const { return kind_ != Kind::None; }
  bool isJson() const { return kind_ == Kind::Json; }
  bool isText() const { return kind_ == Kind::Text; }
  bool isBytes() const { return kind_ == Kind::Bytes; }

  const nlohmann::ordered_json& json() const;  // Kind::Json only
  const QString& text() const { return text_; }
  const QByteArray& bytes() const { return bytes_; }

  // The body as one JSON value: JSON as it is, a text (or bytes as UTF-8) as a JSON
  // string; none without a value.
  std::optional<nlohmann::ordered_json> asJson() const;
  // Text form for logs and messages: JSON text, the text, bytes as UTF-8; empty for none.
  QString textForm() const;

 private:
  explicit ResponseBody(Kind kind) : kind_(kind) {}

  Kind kind_ = Kind::None;
  std::shared_ptr<const nlohmann::ordered_json> json_;
  QString text_;
  QByteArray bytes_;
};

// What every answer carries besides its body.
struct ResponseMeta {
  RequestOptions request;  // the request as it was sent (after the interceptors)
  int statusCode = 0;
  QString statusMessage;
  Headers headers;
  bool isRedirect = false;  // whether redirects were followed
  QList<Redirect> redirects;
  QVariantMap extra;  // the request's extra values
  QUrl realUrl;       // the address that answered
};

// An answer as the HTTP client delivers it.
struct Response : ResponseMeta {
  ResponseBody data;
  QByteArray rawBody;  // the body's bytes (empty for streamed answers)
};

// The answer of an operation: its decoded value (none when the body had none) and the
// answer's status, headers, redirects and request.
template <class T>
struct TypedResponse : ResponseMeta {
  std::optional<T> data;

  TypedResponse() = default;
  TypedResponse(const ResponseMeta& meta, std::optional<T> value) : ResponseMeta(meta), data(std::move(value)) {}
};

}  // namespace rest
