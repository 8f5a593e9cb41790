// One axis selection: start, optional exclusive stop, step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

namespace quvo {

class Slice {
  public:
    // Negative start or stop count from the end of the axis; no stop means the
    // end of the axis; the step goes to the library unchanged.
    explicit Slice(std::int64_t start, std::optional<std::int64_t> stop = std::nullopt,
                   std::int64_t step = 1)
        : start(start), stop(stop), step(step) {}

    std::int64_t start;
    std::optional<std::int64_t> stop;
    std::int64_t step;

    // Resolved against an axis of length n (negatives get n added, no stop
    // becomes n); nothing is clamped.
    Slice getFormattedSlice(std::int64_t n) const;

    friend bool operator==(const Slice& a, const Slice& b) {
        return a.start == b.start && a.stop == b.stop && a.step == b.step;
    }
    std::size_t hashCode() const;
    // "Slice of array, start : 1 | stop : null"
    std::string toString() const;
};

std::ostream& operator<<(std::ostream& os, const Slice& s);

}  // namespace quvo

template <>
struct std::hash<quvo::Slice> {
    std::size_t operator()(const quvo::Slice& s) const noexcept { return s.hashCode(); }
};
