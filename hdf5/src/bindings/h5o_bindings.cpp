#include "bindings/h5_bindings.h"
#include "bindings/h5_lookup.h"

#include <cstddef>
#include <cstring>

namespace h5 {

H5OBindings::H5OBindings(const SharedLibrary& lib) : _dot(strToChar(".")), _info2(false), _typeOffset(0) {
    _getInfoByIdx = detail::bindNewerOrOlder<capi::H5Oget_info_by_idx_t>(lib, "H5Oget_info_by_idx3",
                                                                         "H5Oget_info_by_idx2", &_info2);
    _typeOffset = _info2 ? offsetof(capi::ObjectInfo112Head, type) : offsetof(capi::ObjectInfo110Head, type);
}

void H5OBindings::getInfoByIdx(Id locationId, std::int64_t index, void* info) const {
    if (_getInfoByIdx(locationId, _dot.c_str(), capi::kIndexName, capi::kIterInc, static_cast<capi::hsize_t>(index),
                      info, capi::kInfoBasic, capi::kDefault) < 0) {
        detail::fail("Failed to get link info by index for location " + std::to_string(locationId),
                     "Failed to get link info by index");
    }
}

std::int64_t H5OBindings::recordType(const void* info) const {
    capi::cenum type = 0;
    std::memcpy(&type, static_cast<const char*>(info) + _typeOffset, sizeof type);
    return type;
}

}  // namespace h5
