/*
 * Opens, closes and counts the members of HDF5 groups through function pointers that the
 * constructor takes from the loaded library. The methods keep no state beyond those pointers. A
 * group id opened here stays open until the caller hands it to close.
 */
#include "bindings/h5_bindings.h"
#include "bindings/h5_lookup.h"

namespace h5 {

using detail::bindFunction;
using detail::fail;

H5GBindings::H5GBindings(const SharedLibrary& lib)
    : _open(bindFunction<capi::H5Gopen2_t>(lib, "H5Gopen2")),
      _close(bindFunction<capi::H5Gclose_t>(lib, "H5Gclose")),
      _getNumObjs(bindFunction<capi::H5Gget_num_objs_t>(lib, "H5Gget_num_objs")) {}

// A failure comes back as the library's negative id, without a log line or an exception, so the
// caller has to test the sign before using it.
Id H5GBindings::tryOpen(Id locationId, const ByteString& name) const { return _open(locationId, name.c_str(), capi::kDefault); }

Id H5GBindings::open(Id locationId, const ByteString& name) const {
    const Id answer = _open(locationId, name.c_str(), capi::kDefault);
    log::info("Opened group with id " + std::to_string(answer));
    if (answer < 0) fail("Failed to open group with id " + std::to_string(locationId), "Failed to open group");
    return answer;
}

void H5GBindings::close(Id groupId) const {
    const auto answer = _close(groupId);
    log::info("Closed group with id " + std::to_string(groupId));
    if (answer < 0) fail("Failed to close group with id " + std::to_string(groupId), "Failed to close group");
}

std::int64_t H5GBindings::getNumObjs(Id groupId) const {
    capi::hsize_t count = 0;
    if (_getNumObjs(groupId, &count) < 0) {
        fail("Failed to get number of objects in group with id " + std::to_string(groupId),
             "Failed to get number of objects in group");
    }
    return static_cast<std::int64_t>(count);
}

}  // namespace h5
