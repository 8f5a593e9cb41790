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

// netCDF keeps unsigned variables of its classic types as signed ones marked "_Unsigned" =
// "true": their numbers are read unsigned before anything masks or unpacks them. The width of
// that view for the dataset: 32 or 64 for such a signed 32- or 64-bit integer, 0 otherwise.
int unsignedViewBits(h5::H5Dataset& dataset);

// The read numbers as unsigned ones of that width: an int32 array becomes int64 (0 to
// 2^32 - 1), an int64 array float64 (as an unsigned 64-bit dataset reads). bits 0, or an array
// of another type, comes back as it is.
quvo::ndarray asUnsigned(quvo::ndarray array, int bits);

// A fill value or bound given in the signed stored type as the unsigned view reads it (first
// taken in the stored type, as the netCDF libraries do: integers truncate toward zero).
double unsignedBound(double bound, int bits);
std::int64_t unsignedBound(std::int64_t value, int bits);

}  // namespace netcdf4_agent
