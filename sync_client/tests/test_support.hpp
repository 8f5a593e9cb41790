#pragma once
// Helpers shared by the sync client's tests.
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "sync_client/records.hpp"
#include "sync_client/serializers.hpp"
#include "vardelo_testing/error_texts.hpp"

namespace sync_test {

using json = nlohmann::ordered_json;

inline const wire::Serializers& reg() { return sync_client::customSerializers(); }

template <class T>
typename wire::ValueTraits<T>::Cpp decode(const std::string& text) {
    return reg().fromJsonText<T>(text);
}

template <class T>
typename wire::ValueTraits<T>::Cpp decodeJson(const json& j) {
    return reg().decodeAs<T>(j);
}

template <class T>
json encode(const typename wire::ValueTraits<T>::Cpp& v) {
    return reg().encodeAs<T>(v);
}

// The JSON of decoding `text` as T and encoding it again.
template <class T>
json roundTrip(const std::string& text) {
    return encode<T>(decode<T>(text));
}

using vardelo_testing::errorOf;
using vardelo_testing::required;

// The JSON object with that key set to that value.
inline json with(json j, const std::string& key, json value) {
    j[key] = std::move(value);
    return j;
}

inline bool contains(const std::string& haystack, const std::string& needle) {
    return haystack.find(needle) != std::string::npos;
}

}  // namespace sync_test
