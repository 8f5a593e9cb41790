#pragma once
// The text of what a call throws, and the failure texts of the wire records.
#include <exception>
#include <string>

namespace vardelo_testing {

// What f throws, or "no error".
template <class F>
std::string errorOf(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}

// A record built without a value for a field that must have one.
inline std::string required(const std::string& record, const std::string& field) {
    return "Tried to construct class \"" + record + "\" with null for non-nullable field \"" + field + "\".";
}

// A record whose nested builder of a field failed with `cause`.
inline std::string nested(const std::string& record, const std::string& field, const std::string& cause) {
    return "Tried to build class \"" + record + "\" but nested builder for field \"" + field + "\" threw: " + cause;
}

// Reading a value of `type` that failed with `cause`.
inline std::string wrapped(const std::string& type, const std::string& cause) {
    return "Deserializing to '" + type + "' failed due to: " + cause;
}

}  // namespace vardelo_testing
