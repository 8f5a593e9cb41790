#pragma once
// Helpers shared by the record tests.
#include <string>

#include <nlohmann/json.hpp>

#include "kaplet_client/records/records.hpp"

namespace kaplet_test {

using json = nlohmann::ordered_json;

inline const wire::Serializers& reg() { return kaplet_client::standardSerializers(); }

template <class T>
typename wire::ValueTraits<T>::Cpp decode(const std::string& text) {
    return reg().fromJsonText<T>(text);
}

template <class T>
std::string encode(const typename wire::ValueTraits<T>::Cpp& v) {
    return reg().toJsonText<T>(v);
}

// The JSON text of decoding `text` as T and encoding it again.
template <class T>
std::string roundTrip(const std::string& text) {
    return encode<T>(decode<T>(text));
}

template <class F>
std::string errorOf(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}

inline std::string required(const std::string& record, const std::string& field) {
    return "Tried to construct class \"" + record + "\" with null for non-nullable field \"" + field + "\".";
}

inline std::string nested(const std::string& record, const std::string& field, const std::string& cause) {
    return "Tried to build class \"" + record + "\" but nested builder for field \"" + field + "\" threw: " + cause;
}

inline std::string wrapped(const std::string& type, const std::string& cause) {
    return "Deserializing to '" + type + "' failed due to: " + cause;
}

}  // namespace kaplet_test
