/*
 * Holds a decoded answer body as JSON, text, bytes or nothing, and converts between these forms.
 * The factories set the kind together with its matching field, and asJson and textForm switch on
 * that kind to pick the field to read. JSON is held through a shared pointer to a const value.
 */
#include "rest/response.h"

#include "shared_json.h"

#include <nlohmann/json.hpp>

namespace rest {

ResponseBody ResponseBody::fromJson(const nlohmann::ordered_json& value) {
  // JSON null and a discarded parse result give the default body, so neither is ever of kind Json.
  if (value.is_null() || value.is_discarded()) return {};
  ResponseBody b(Kind::Json);
  b.json_ = detail::shareJson(value);
  return b;
}

ResponseBody ResponseBody::fromJson(nlohmann::ordered_json&& value) {
  if (value.is_null() || value.is_discarded()) return {};
  ResponseBody b(Kind::Json);
  // Moves the tree into the shared value instead of copying it.
  b.json_ = std::make_shared<const nlohmann::ordered_json>(std::move(value));
  return b;
}

ResponseBody ResponseBody::fromText(QString text) {
  ResponseBody b(Kind::Text);
  b.text_ = std::move(text);
  return b;
}

ResponseBody ResponseBody::fromBytes(QByteArray bytes) {
  ResponseBody b(Kind::Bytes);
  b.bytes_ = std::move(bytes);
  return b;
}

const nlohmann::ordered_json& ResponseBody::json() const {
  return detail::heldJson(json_);
}

std::optional<nlohmann::ordered_json> ResponseBody::asJson() const {
  switch (kind_) {
    case Kind::None:
      return std::nullopt;
    case Kind::Json:
      return *json_;
    case Kind::Text:
      return nlohmann::ordered_json(text_.toStdString());
    case Kind::Bytes:
      return nlohmann::ordered_json(QString::fromUtf8(bytes_).toStdString());
  }
  return std::nullopt;
}

QString ResponseBody::textForm() const {
  switch (kind_) {
    case Kind::None:
      return {};
    case Kind::Json:
      // Compact output; the replace handler substitutes malformed UTF-8, where the default handler
      // would throw.
      return QString::fromStdString(json_->dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    case Kind::Text:
      return text_;
    case Kind::Bytes:
      return QString::fromUtf8(bytes_);
  }
  return {};
}

}  // namespace rest
