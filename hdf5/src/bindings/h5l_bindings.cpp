/*
 * Reads the names of the links in an HDF5 group, in increasing name order. One path iterates over
 * the whole group and gathers names through a callback, the other fetches one name by its position
 * in that order. Both turn a negative answer of the library into an error.
 */
#include "bindings/h5_bindings.h"
#include "bindings/h5_lookup.h"

#include <vector>

namespace h5 {

using detail::bindFunction;
using detail::fail;

// The dot names the location itself, so the by-index call searches the group whose id it is given.
H5LBindings::H5LBindings(const SharedLibrary& lib) : _dot(strToChar(".")) {
    (void)detail::bindNewerOrOlder<void*>(lib, "H5Lget_info_by_idx2", "H5Lget_info_by_idx");
    _getNameByIdx = bindFunction<capi::H5Lget_name_by_idx_t>(lib, "H5Lget_name_by_idx");
    _iterate = detail::bindNewerOrOlder<capi::H5Literate_t>(lib, "H5Literate2", "H5Literate");
}

namespace {

// Called by the library once per link; nothing may be thrown back through it.
capi::herr_t collectName(capi::hid_t, const char* name, const void*, void* names) {
    try {
        static_cast<std::vector<H5LBindings::LinkName>*>(names)->push_back({nameFromBytes(name), ByteString(name)});
        return 0;
    } catch (...) {
        // A negative return stops the iteration and makes _iterate negative too, which linkNames
        // reports as an error.
        return -1;
    }
}

}  // namespace

std::vector<H5LBindings::LinkName> H5LBindings::linkNames(Id groupId) const {
    std::vector<LinkName> names;
    capi::hsize_t position = 0;
    if (_iterate(groupId, capi::kIndexName, capi::kIterInc, &position, &collectName, &names) < 0) {
        fail("Failed to iterate the links of group " + std::to_string(groupId), "Failed to get link names");
    }
    return names;
}

std::string H5LBindings::getNameByIdx(Id locationId, std::int64_t index) const {
    const auto failLine = "Failed to get link name by index for location " + std::to_string(locationId);
    // With no buffer the library answers the length of the name without its terminator, so a name
    // of 5 bytes gets a buffer of 6 for the second call.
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
