#pragma once
// The JSON value of a request or response body: one copy shared by the copies of the body,
// which never change it.
#include <nlohmann/json.hpp>

#include <memory>

namespace rest::detail {

using SharedJson = std::shared_ptr<const nlohmann::ordered_json>;

inline SharedJson shareJson(const nlohmann::ordered_json& value) {
  return std::make_shared<const nlohmann::ordered_json>(value);
}

// The value held, or null when the body holds none.
inline const nlohmann::ordered_json& heldJson(const SharedJson& held) {
  static const nlohmann::ordered_json null;
  return held ? *held : null;
}

}  // namespace rest::detail
