#pragma once
// A field that holds any JSON value as it arrived (validation inputs, connector
// configuration values, list defaults of connector parameters).
//
// The record engine has no JSON-value type of its own, so such a value is held as its
// compact JSON text (a JSON null as "null"). The sync client's codecs know which fields
// hold JSON (see serializers.hpp) and read and write them as the JSON they are; the
// typed getters hand them out as nlohmann::ordered_json.

#include <nlohmann/json.hpp>

#include "wire/typed.hpp"

namespace sync_client {

// The type word of a JSON-valued field: F(input, "input", sync_client::Json, ...).
struct Json {};

// The compact text that holds a JSON value.
std::string jsonText(const nlohmann::ordered_json& value);
// The JSON value held as text; throws wire::TypeError when the text is no JSON.
nlohmann::ordered_json parseJsonText(const std::string& text);

}  // namespace sync_client

namespace wire {

template <>
struct ValueTraits<sync_client::Json> {
    using Cpp = nlohmann::ordered_json;
    static Type type() { return Type::text(); }
    static Cpp from(const Value& v) { return sync_client::parseJsonText(v.asText()); }
    static Value to(const Cpp& x) { return Value::text(sync_client::jsonText(x)); }
};

}  // namespace wire
