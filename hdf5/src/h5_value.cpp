/*
 * Gives checked access to a value that holds one of several kinds: nothing, a number, a text, a
 * list, a map, a numeric array, a group or a dataset. Each accessor tests the stored kind and
 * otherwise throws an Error that quotes the value through toString(), which therefore has to
 * handle every kind. Conversions are few: integers widen to double, and a list of one text can
 * pass for that text.
 */
#include "h5_value.h"

#include "h5_dataset.h"
#include "h5_errors.h"
#include "h5_group.h"
#include "utility/h5_text.h"

#include <limits>

namespace h5 {
namespace {

// True only for vectors of arithmetic elements. A List holds Values and a Map holds pairs, so
// neither counts as a number vector.
template <class T>
constexpr bool isNumberVector = false;
template <class T>
constexpr bool isNumberVector<std::vector<T>> = std::is_arithmetic_v<T>;

}  // namespace

// The answer depends on the stored type alone, so an empty numeric array is a number list, while a
// List that happens to hold numbers is not.
bool Value::isNumberList() const {
    return std::visit([](const auto& v) { return isNumberVector<std::decay_t<decltype(v)>>; }, _storage);
}

// A double is refused even when it is whole, such as 2.0.
std::int64_t Value::toInt64() const {
    if (auto v = getIf<std::int64_t>()) return *v;
    if (auto v = getIf<std::uint64_t>()) {
        // Compared as unsigned, before the cast: 9223372036854775807 passes and
        // 9223372036854775808 throws instead of turning negative.
        if (*v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            throw Error("Value " + std::to_string(*v) + " does not fit a signed 64-bit integer");
        }
        return static_cast<std::int64_t>(*v);
    }
    throw Error("Value is not an integer: " + toString());
}

// Integers beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
double Value::toDouble() const {
    if (auto v = getIf<double>()) return *v;
    if (auto v = getIf<std::int64_t>()) return static_cast<double>(*v);
    if (auto v = getIf<std::uint64_t>()) return static_cast<double>(*v);
    throw Error("Value is not a number: " + toString());
}

const std::string& Value::text() const {
    if (auto v = getIf<std::string>()) return *v;
    throw Error("Value is not a text: " + toString());
}

// Looks into one level of list only: ["a"] gives a, while [["a"]], ["a", "b"] and [5] give null.
// The caller must keep the value alive while it uses the pointer.
const std::string* Value::asText() const {
    if (auto v = getIf<std::string>()) return v;
    if (auto list = getIf<List>(); list && list->size() == 1) return list->front().getIf<std::string>();
    return nullptr;
}

const std::string& Value::textOrSingle() const {
    if (auto v = asText()) return *v;
    throw Error("Value is not a text: " + toString());
}

const Value::List& Value::list() const {
    if (auto v = getIf<List>()) return *v;
    throw Error("Value is not a list: " + toString());
}

const Value::Map& Value::map() const {
    if (auto v = getIf<Map>()) return *v;
    throw Error("Value is not a map: " + toString());
}

// Searches in stored order, so the first of two equal names wins. A value that is not a map
// already fails in map().
const Value& Value::member(const std::string& name) const {
    for (const auto& [key, value] : map()) {
        if (key == name) return value;
    }
    throw Error("Map has no member " + name);
}

std::shared_ptr<H5Group> Value::group() const {
    if (auto v = getIf<std::shared_ptr<H5Group>>()) return *v;
    throw Error("Value is not a group: " + toString());
}

std::shared_ptr<H5Dataset> Value::dataset() const {
    if (auto v = getIf<std::shared_ptr<H5Dataset>>()) return *v;
    throw Error("Value is not a dataset: " + toString());
}

// Copies a numeric array with each element converted to double. A List is refused, even one made
// up of numbers.
std::vector<double> Value::numbers() const {
    return std::visit(
        [this](const auto& v) -> std::vector<double> {
            using V = std::decay_t<decltype(v)>;
            if constexpr (isNumberVector<V>) {
                return std::vector<double>(v.begin(), v.end());
            } else {
                throw Error("Value is not a list of numbers: " + toString());
            }
        },
        _storage);
}

// Counts list elements, map entries or array elements; a text has no size here and throws.
std::size_t Value::size() const {
    return std::visit(
        [this](const auto& v) -> std::size_t {
            using V = std::decay_t<decltype(v)>;
            if constexpr (isNumberVector<V> || std::is_same_v<V, List> || std::is_same_v<V, Map>) {
                return v.size();
            } else {
                throw Error("Value is not a list: " + toString());
            }
        },
        _storage);
}

// The branch is picked at compile time for each stored type. Lists and maps call toString() on
// their elements, so nested values print in full, as in [1, "a"].
std::string Value::toString() const {
    return std::visit(
        [](const auto& v) -> std::string {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::monostate>) {
                return "null";
            } else if constexpr (std::is_same_v<V, std::int64_t> || std::is_same_v<V, std::uint64_t>) {
                return std::to_string(v);
            } else if constexpr (std::is_same_v<V, double>) {
                return formatDouble(v);
            } else if constexpr (std::is_same_v<V, std::string>) {
                // The quotes tell the text "5" from the number 5; quotes inside the text are not
                // escaped.
                return "\"" + v + "\"";
            } else if constexpr (std::is_same_v<V, List>) {
                std::string out = "[";
                for (std::size_t i = 0; i < v.size(); ++i) out += (i ? ", " : "") + v[i].toString();
                return out + "]";
            } else if constexpr (std::is_same_v<V, Map>) {
                std::string out = "{";
                for (std::size_t i = 0; i < v.size(); ++i) {
                    out += (i ? ", " : "") + v[i].first + ": " + v[i].second.toString();
                }
                return out + "}";
            } else if constexpr (isNumberVector<V>) {
                std::string out = "[";
                for (std::size_t i = 0; i < v.size(); ++i) {
                    out += i ? ", " : "";
                    if constexpr (std::is_floating_point_v<typename V::value_type>) {
                        out += formatDouble(static_cast<double>(v[i]));
                    } else {
                        // Integer elements print as numbers, 8-bit ones too, rather than as
                        // characters.
                        out += std::to_string(v[i]);
                    }
                }
                return out + "]";
            } else if constexpr (std::is_same_v<V, std::shared_ptr<H5Group>>) {
                // A null pointer prints like an empty value instead of being followed.
                return v ? "Group :: " + v->path() : "null";
            } else {
                // Takes whatever type is left, which is the dataset pointer. A new stored type
                // without its own branch would land here and need a toString() behind a pointer.
                return v ? v->toString() : "null";
            }
        },
        _storage);
}

// Values are equal only when they hold the same type, so a signed 1 differs from an unsigned 1 and
// from 1.0. Groups and datasets compare by pointer: two openings of the same group are not equal.
bool Value::operator==(const Value& other) const { return _storage == other._storage; }

}  // namespace h5
