#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>

namespace h5 {

// One axis selection: start, optional stop (exclusive; absent means the end), step.
// Negative start and stop count from the end of the axis.
struct Slice {
    std::int64_t start = 0;
    std::optional<std::int64_t> stop;
    std::int64_t step = 1;

    Slice() = default;
    Slice(std::int64_t start_, std::optional<std::int64_t> stop_ = std::nullopt, std::int64_t step_ = 1)
        : start(start_), stop(stop_), step(step_) {}

    // Resolved against an axis of length n: negative start and stop get n added, an absent stop
    // becomes n; nothing is clamped.
    Slice getFormattedSlice(std::int64_t n) const;

    bool operator==(const Slice&) const = default;
};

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
