// Packed variables: stored numbers that stand for physical values through "scale_factor" and
// "add_offset", and the valid range ("valid_min", "valid_max", "valid_range") outside which a
// stored number marks a missing point. Read as the netCDF libraries read them: the range is
// checked on the stored numbers, after the fill values were masked, then the numbers unpacked.
#pragma once

#include <optional>

#include <quvo/ndarray.h>

namespace h5 {
class H5Dataset;
}

namespace netcdf4_agent {

struct Packing {
    std::optional<double> scaleFactor;
    std::optional<double> addOffset;
    std::optional<double> validMin;  // on the stored numbers
    std::optional<double> validMax;

    bool empty() const { return !scaleFactor && !addOffset && !validMin && !validMax; }
};

// The dataset's packing and valid range. An attribute that is not a number (or, for
// "valid_range", a pair of numbers) is left out with a warning: it costs only itself.
Packing packingOf(const h5::H5Dataset& dataset);

// The values of a read: points outside the valid range NaN, then stored * scale + offset.
// storedType is the type the dataset holds (before fill masking may have made the array
// float64): the bounds are taken in it, as the stored numbers are. Arrays that are neither
// packed nor ranged, and text or complex arrays, come back as they are; otherwise the result
// is float64 (float32 stays float32 when only its range is checked).
quvo::ndarray maskedAndUnpacked(quvo::ndarray array, quvo::DType storedType, const Packing& packing);

}  // namespace netcdf4_agent
