/*
 * Works with HDF5 dataspaces: reads their rank, extents and kind, creates simple ones and selects
 * regular patterns of cells in them. Extents cross between the signed 64-bit lists of the callers
 * and the library's unsigned cells. A caller asks for the rank first and passes it to the extent
 * methods, and it closes a created space itself.
 */
#include "bindings/h5_bindings.h"
#include "bindings/h5_lookup.h"

#include <vector>

namespace h5 {

using detail::bindFunction;
using detail::checked;
using detail::fail;

H5SBindings::H5SBindings(const SharedLibrary& lib)
    : _close(bindFunction<capi::H5Sclose_t>(lib, "H5Sclose")),
      _getNdims(bindFunction<capi::H5Sget_simple_extent_ndims_t>(lib, "H5Sget_simple_extent_ndims")),
      _getDims(bindFunction<capi::H5Sget_simple_extent_dims_t>(lib, "H5Sget_simple_extent_dims")),
      _getType(bindFunction<capi::H5Sget_simple_extent_type_t>(lib, "H5Sget_simple_extent_type")),
      _createSimple(bindFunction<capi::H5Screate_simple_t>(lib, "H5Screate_simple")),
      _selectHyperslab(bindFunction<capi::H5Sselect_hyperslab_t>(lib, "H5Sselect_hyperslab")) {}

void H5SBindings::close(Id spaceId) const {
    if (_close(spaceId) < 0) fail("Failed to close dataspace", "Failed to close space");
}

std::int64_t H5SBindings::getSimpleExtentNdims(Id spaceId) const {
    return checked(_getNdims(spaceId), "Failed to get rank of dataspace");
}

std::vector<std::int64_t> H5SBindings::getSimpleExtentDims(Id spaceId, std::int64_t rank) const {
    // The library writes as many cells as the space has dimensions, so rank must not be smaller
    // than that. The spare cell keeps the arrays non-empty for a scalar space of rank 0.
    std::vector<capi::hsize_t> extents(static_cast<std::size_t>(rank) + 1, 0);
    std::vector<capi::hsize_t> maxima(static_cast<std::size_t>(rank) + 1, 0);
    checked(_getDims(spaceId, extents.data(), maxima.data()), "Failed to get dataspace dimensions");
    return std::vector<std::int64_t>(extents.begin(), extents.begin() + rank);
}

std::vector<std::int64_t> H5SBindings::getSimpleExtentMaxDims(Id spaceId, std::int64_t rank) const {
    std::vector<capi::hsize_t> extents(static_cast<std::size_t>(rank) + 1, 0);
    std::vector<capi::hsize_t> maxima(static_cast<std::size_t>(rank) + 1, 0);
    checked(_getDims(spaceId, extents.data(), maxima.data()), "Failed to get dataspace dimensions");
    std::vector<std::int64_t> out;
    for (std::int64_t a = 0; a < rank; ++a) {
        const capi::hsize_t m = maxima[static_cast<std::size_t>(a)];
        // All bits set marks a dimension without limit, so maxima of 10 and unlimited come out as
        // {10, -1}.
        out.push_back(m == ~capi::hsize_t{0} ? -1 : static_cast<std::int64_t>(m));
    }
    return out;
}

bool H5SBindings::isNull(Id spaceId) const {
    constexpr capi::cenum kNullSpace = 2;  // H5S_NULL
    // A null space holds no elements and a scalar one holds a single element; the rank does not
    // separate the two, so the type is asked.
    return checked(_getType(spaceId), "Failed to get dataspace type") == kNullSpace;
}

Id H5SBindings::createSimple(const std::vector<std::int64_t>& extents) const {
    const auto cells = IntListToPtrArr(extents);
    return checked(_createSimple(static_cast<int>(extents.size()), cells.data(), nullptr), "Failed to create dataspace");
}

void H5SBindings::selectHyperslab(Id spaceId, const std::vector<std::int64_t>& start,
                                  const std::vector<std::int64_t>& step,
                                  const std::vector<std::int64_t>& count) const {
    const auto startCells = IntListToPtrArr(start);
    const auto stepCells = IntListToPtrArr(step);
    const auto countCells = IntListToPtrArr(count);
    // Replaces the earlier selection. The null block means single cells: start 2, step 3 and count
    // 4 select 2, 5, 8 and 11. The lists need one entry for each dimension of the space.
    checked(_selectHyperslab(spaceId, capi::kSelectSet, startCells.data(), stepCells.data(), countCells.data(), nullptr),
            "Failed to select hyperslab");
}

}  // namespace h5
