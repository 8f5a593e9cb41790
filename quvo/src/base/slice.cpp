/*
 * Resolves a slice's negative bounds against an axis length, and gives the slice a hash and a
 * readable text form.
 */
#include "quvo/slice.h"

#include <functional>

namespace quvo {

Slice Slice::getFormattedSlice(std::int64_t n) const {
    // One addition of n and no clamping: with n = 10, -3 becomes 7, but -12 becomes -2. An absent
    // stop becomes n.
    const std::int64_t s = start < 0 ? start + n : start;
    std::int64_t e = stop.value_or(n);
    if (e < 0) e += n;
    return Slice(s, e, step);
}

std::size_t Slice::hashCode() const {
    std::size_t h = std::hash<std::int64_t>{}(start);
    const auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    // An absent stop hashes apart from every stop value.
    mix(stop ? std::hash<std::int64_t>{}(*stop) : 0x5bd1e995ULL);
    mix(std::hash<std::int64_t>{}(step));
    return h;
}

std::string Slice::toString() const {
    return "Slice of array, start : " + std::to_string(start) +
           " | stop : " + (stop ? std::to_string(*stop) : std::string("null"));
}

std::ostream& operator<<(std::ostream& os, const Slice& s) {
    return os << s.toString();
}

}  // namespace quvo
