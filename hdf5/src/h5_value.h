#pragma once

// The plain value an attribute becomes: null, an integer, a double, a text, a typed list of
// numbers, a list of values, a map of member names to values, or an opened group or dataset.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace h5 {

class H5Group;
class H5Dataset;

class Value {
public:
    using List = std::vector<Value>;
    using Map = std::vector<std::pair<std::string, Value>>;  // in member order
    using Storage = std::variant<std::monostate, std::int64_t, std::uint64_t, double, std::string, List, Map,
                                 std::vector<std::int8_t>, std::vector<std::int16_t>, std::vector<std::int32_t>,
                                 std::vector<std::int64_t>, std::vector<std::uint8_t>, std::vector<std::uint16_t>,
                                 std::vector<std::uint32_t>, std::vector<std::uint64_t>, std::vector<float>,
                                 std::vector<double>, std::shared_ptr<H5Group>, std::shared_ptr<H5Dataset>>;

    Value() = default;
    template <class T, std::enable_if_t<std::is_constructible_v<Storage, T&&> &&
                                            !std::is_same_v<std::decay_t<T>, Value>,
                                        int> = 0>
    Value(T&& v) : _storage(std::forward<T>(v)) {}
    Value(const char* text) : _storage(std::string(text)) {}

    const Storage& storage() const { return _storage; }

    template <class T>
    bool is() const { return std::holds_alternative<T>(_storage); }
    template <class T>
    const T& as() const { return std::get<T>(_storage); }
    template <class T>
    const T* getIf() const { return std::get_if<T>(&_storage); }

    bool isNull() const { return is<std::monostate>(); }
    // A scalar integer (signed or unsigned).
    bool isInteger() const { return is<std::int64_t>() || is<std::uint64_t>(); }
    // A typed list of numbers (any element width).
    bool isNumberList() const;

    // Scalar accessors; fail with Error when the value is of another kind.
    std::int64_t toInt64() const;   // also an unsigned value that fits
    double toDouble() const;        // any scalar number
    const std::string& text() const;
    // The text an attribute holds as text: a text, or a list of exactly one text (netCDF's
    // NC_STRING attributes are one-element arrays of variable-length strings). Null otherwise.
    const std::string* asText() const;
    // asText, failing with Error like text() when the value holds no text.
    const std::string& textOrSingle() const;
    const List& list() const;
    const Map& map() const;
    const Value& member(const std::string& name) const;  // of a map
    std::shared_ptr<H5Group> group() const;
    std::shared_ptr<H5Dataset> dataset() const;

    // The numbers of a typed list, converted to double.
    std::vector<double> numbers() const;
    // Elements of a list or typed list.
    std::size_t size() const;

    // Text for logs and metadata views: [1, 2], {a: 1}, "text", null.
    std::string toString() const;

    bool operator==(const Value& other) const;

private:
    Storage _storage;
};

}  // namespace h5
