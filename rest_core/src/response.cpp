#include "rest/response.h"

#include <nlohmann/json.hpp>

namespace rest {

ResponseBody ResponseBody::fromJson(const nlohmann::ordered_json& value) {
  ResponseBody b;
  if (value.is_null() || value.is_discarded()) return b;
  b.kind_ = Kind::Json;
  b.json_ = std::make_shared<const nlohmann::ordered_json>(value);
  return b;
}

ResponseBody ResponseBody::fromText(QString text) {
  ResponseBody b;
  b.kind_ = Kind::Text;
  b.text_ = std::move(text);
  return b;
}

ResponseBody ResponseBody::fromBytes(QByteArray bytes) {
  ResponseBody b;
  b.kind_ = Kind::Bytes;
  b.bytes_ = std::move(bytes);
  return b;
}

const nlohmann::ordered_json& ResponseBody::json() const {
  static const nlohmann::ordered_json null;
  return json_ ? *json_ : null;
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
      return QString::fromStdString(json_->dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    case Kind::Text:
      return text_;
    case Kind::Bytes:
      return QString::fromUtf8(bytes_);
  }
  return {};
}

}  // namespace rest
