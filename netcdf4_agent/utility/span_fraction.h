// Where a value lies between two ends, without overflow near the largest doubles.
#pragma once

#include <cmath>

namespace netcdf4_agent {

// (v - from) / (to - from): 0 at from, 1 at to. When a difference is no double (values near
// ±1.7e308), the halves of the three are used, whose differences always are.
inline double spanFraction(double v, double from, double to) {
    const double span = to - from;
    const double offset = v - from;
    if (std::isfinite(span) && std::isfinite(offset)) return offset / span;
    return (v / 2 - from / 2) / (to / 2 - from / 2);
}

}  // namespace netcdf4_agent
