// Number conversions shared by the binding and the array class.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace quvo::detail {

// Toward zero; NaN gives 0 and values beyond the int64 range saturate, so no
// conversion is undefined.
inline std::int64_t truncToInt64(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    if (v <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(v);
}

// The low 32 bits, as two's complement.
inline std::int32_t low32(std::int64_t v) {
    return static_cast<std::int32_t>(
        static_cast<std::uint32_t>(static_cast<std::uint64_t>(v) & 0xffffffffULL));
}

}  // namespace quvo::detail
