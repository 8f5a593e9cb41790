#include "bindings/h5_bindings.h"
#include "bindings/h5_lookup.h"

#include <vector>

namespace h5 {

using detail::bindFunction;
using detail::fail;

H5LBindings::H5LBindings(const SharedLibrary& lib) : _dot(strToChar(".")) {
    (void)detail::bindNewerOrOlder<void*>(lib, "H5Lget_info_by_idx2", "H5Lget_info_by_idx");
    _getNameByIdx = bindFunction<capi::H5Lget_name_by_idx_t>(lib, "H5Lget_name_by_idx");
}

std::string H5LBindings::getNameByIdx(Id locationId, std::int64_t index) const {
    const auto failLine = "Failed to get link name by index for location " + std::to_string(locationId);
    const auto n = _getNameByIdx(locationId, _dot.c_str(), capi::kIndexName, capi::kIterInc,
                                 static_cast<capi::hsize_t>(index), nullptr, 0, capi::kDefault);
    if (n < 0) fail(failLine, "Failed to get link name by index");
    std::vector<char> buffer(static_cast<std::size_t>(n) + 1, 0);
    if (_getNameByIdx(locationId, _dot.c_str(), capi::kIndexName, capi::kIterInc, static_cast<capi::hsize_t>(index),
                      buffer.data(), buffer.size(), capi::kDefault) < 0) {
        fail(failLine, "Failed to get link name by index");
    }
    return nameFromBytes(buffer.data());
}

}  // namespace h5
