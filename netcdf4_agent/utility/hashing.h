// Deterministic 64-bit hashing. State codes are computed on the UI thread and on the plot
// worker and must agree, so nothing here depends on addresses or per-process seeds.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

namespace netcdf4_agent::hashing {

inline constexpr std::uint64_t mix(std::uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    x ^= x >> 31;
    return x;
}

inline constexpr std::uint64_t combine(std::uint64_t seed, std::uint64_t value) {
    return mix(seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2)));
}

inline constexpr std::uint64_t ofString(std::string_view text) {
    std::uint64_t h = 0xcbf29ce484222325ULL;  // FNV-1a
    for (char c : text) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001b3ULL;
    }
    return mix(h);
}

inline constexpr std::uint64_t ofInt(std::int64_t v) {
    return mix(static_cast<std::uint64_t>(v) + 0x2545f4914f6cdd1dULL);
}

inline constexpr std::uint64_t ofBool(bool v) {
    return v ? 0x51af0f8c2d7e61b3ULL : 0x1c3ad84e5f09b7a1ULL;
}

// Equal doubles give equal hashes: -0.0 hashes like 0.0, every NaN alike.
inline std::uint64_t ofDouble(double v) {
    if (v == 0.0) v = 0.0;
    if (std::isnan(v)) return 0x7ff8000000000000ULL;
    std::uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    return mix(bits);
}

inline constexpr std::uint64_t kNone = 0x6a09e667f3bcc909ULL;

inline constexpr std::uint64_t ofOptionalInt(const std::optional<std::int64_t>& v) {
    return v ? ofInt(*v) : kNone;
}

// The combined hash of an ordered list, each element hashed by hashOf.
template <class Range, class HashOf>
std::uint64_t ofList(const Range& range, HashOf hashOf) {
    std::uint64_t h = 0x3c6ef372fe94f82bULL;
    std::uint64_t n = 0;
    for (const auto& element : range) {
        h = combine(h, hashOf(element));
        ++n;
    }
    return combine(h, n);
}

}  // namespace netcdf4_agent::hashing
