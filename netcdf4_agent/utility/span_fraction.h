// Where a value lies between two ends, without overflow near the largest doubles.
//
// Spans of values near ±1.7e308 are themselves no doubles (their difference is infinite):
// every computation of a position, a point or a step along such a span goes through here,
// and uses the halves of the ends, whose differences always are doubles.
#pragma once

#include <cmath>

namespace netcdf4_agent {

// (to - from) / 2, a double for any two finite ends.
inline double halfSpan(double from, double to) {
    return to / 2 - from / 2;
}

// (v - from) / (to - from): 0 at from, 1 at to.
inline double spanFraction(double v, double from, double to) {
    const double span = to - from;
    const double offset = v - from;
    if (std::isfinite(span) && std::isfinite(offset)) return offset / span;
    return halfSpan(from, v) / halfSpan(from, to);
}

// from + t * (to - from): the point a fraction t along the span (from at 0, to at 1).
inline double spanPoint(double from, double to, double t) {
    const double span = to - from;
    if (std::isfinite(span)) return from + t * span;
    return 2 * (from / 2 + t * halfSpan(from, to));
}

// (to - from) / n: one of n equal parts of the span.
inline double spanPart(double from, double to, double n) {
    const double span = to - from;
    if (std::isfinite(span)) return span / n;
    return halfSpan(from, to) / n * 2;
}

// (to - from) * k: the span scaled, also where the span itself is no double.
inline double spanScaled(double from, double to, double k) {
    const double span = to - from;
    if (std::isfinite(span)) return span * k;
    return halfSpan(from, to) * (2 * k);
}

// (a + b) / 2, also for two values whose sum is no double.
inline double midpoint(double a, double b) {
    const double sum = a + b;
    return std::isfinite(sum) ? sum / 2 : a / 2 + b / 2;
}

}  // namespace netcdf4_agent
