#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>

#include <quvo/slice.h>

namespace h5 {

// One axis selection: the array layer's Slice, so a selection reads the same in both layers.
using Slice = quvo::Slice;

// One index of a selection: an int (the axis is dropped) or a Slice (the axis is kept).
class Index {
public:
    template <class T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
    Index(T i) : _value(static_cast<std::int64_t>(i)) {}
    Index(const Slice& s) : _value(s) {}
    // A floating-point index is refused at compile time.
    Index(double) = delete;
    Index(float) = delete;

    bool isInt() const { return std::holds_alternative<std::int64_t>(_value); }
    bool isSlice() const { return std::holds_alternative<Slice>(_value); }
    std::int64_t asInt() const { return std::get<std::int64_t>(_value); }
    const Slice& asSlice() const { return std::get<Slice>(_value); }

private:
    std::variant<std::int64_t, Slice> _value;
};

}  // namespace h5
