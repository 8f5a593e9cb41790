// Operations on arrays: element-wise functions, NaN-ignoring reductions and
// normalisation, linear-bin histograms, real FFTs, axis swap, generators and a
// closeness test. Every array result is a new ndarray owning a new handle; the
// inputs are never changed. A null answer of the library fails with
// std::runtime_error "<name> failed: <the library's last error>".
#pragma once

#include "quvo/ndarray.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace quvo {

// ---- math_functions: float64 results ----
ndarray log10(const ndarray& a);
ndarray abs(const ndarray& a);
ndarray angle(const ndarray& a);
ndarray real(const ndarray& a);
ndarray imag(const ndarray& a);
// Every element rotated by angle (radians) in the complex plane; the library
// returns the real part of the rotated value, as float64.
ndarray complexRotate(const ndarray& a, double angle);

// ---- reductions ----
// Over every axis, NaN ignored; the single element (double, int or Complex).
Element nanmin(const ndarray& a);
Element nanmax(const ndarray& a);
// Over the given axes (duplicates removed; all axes when absent): the single
// element when every axis is reduced, else a new array.
ElementOrArray nanmean(const ndarray& a,
                       const std::optional<std::vector<std::int64_t>>& axes = std::nullopt);
Element min(const ndarray& a);
Element max(const ndarray& a);
// (x - min) / (max - min) for every element.
ndarray normalize(const ndarray& a);

// ---- histogram ----
// Counts (float64, nbins) over equal bins from min to max (exchanged when
// min > max), and the nbins + 1 edges.
std::pair<ndarray, ndarray> histogramLinBin(const ndarray& a, int nbins, double min, double max);

// ---- fft ----
// Real-input transform along the last axis (last two for rfft2), length
// n/2 + 1 on the last axis. The library's norm mode 1 is passed: the forward
// transform is unscaled.
ndarray rfft(const ndarray& a);
ndarray rfft2(const ndarray& a);
// The n/2 + 1 sample frequencies k / (n d) of a real FFT of length n.
ndarray rFFTfreq(std::int64_t n, double d);

// ---- rearrange ----
ndarray swapaxes(const ndarray& a, int axis1, int axis2);

// ---- array_generators: float64 arrays ----
ndarray empty(const std::vector<std::int64_t>& shape);
ndarray zeros(const std::vector<std::int64_t>& shape);
// count values from start to stop; a count of 1 gives a single NaN.
ndarray linspace(double start, double stop, std::int64_t count);
ndarray arange(std::int64_t n);
// An ndarray as it is; a number as a one-element float64 array; anything else
// throws std::runtime_error "Invalid data type".
ndarray asarray(const Value& value);

// |(a - b) / a| < 1e-9: relative test only; false for NaN and for a = 0.
bool isClose(double a, double b);

}  // namespace quvo
