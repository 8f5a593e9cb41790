/*
 * Follows HDF5 object references: it opens the object a reference points at, or reads that
 * object's name or type. The location id tells the library which file the reference belongs to. An
 * id from deReference is an open object that the caller has to close.
 */
#include "bindings/h5_bindings.h"
#include "bindings/h5_lookup.h"

#include <vector>

namespace h5 {

using detail::bindFunction;
using detail::fail;

H5RBindings::H5RBindings(const SharedLibrary& lib)
    : _dereference(bindFunction<capi::H5Rdereference2_t>(lib, "H5Rdereference2")),
      _getName(bindFunction<capi::H5Rget_name_t>(lib, "H5Rget_name")),
      _getObjType(bindFunction<capi::H5Rget_obj_type2_t>(lib, "H5Rget_obj_type2")) {}

Id H5RBindings::deReference(Id locationId, const void* reference) const {
    const Id answer = _dereference(locationId, capi::kDefault, capi::kRefObject, reference);
    if (answer < 0) fail("Failed to dereference reference", "Failed to dereference");
    return answer;
}

std::string H5RBindings::getName(Id locationId, const void* reference) const {
    const auto n = _getName(locationId, capi::kRefObject, reference, nullptr, 0);
    if (n < 0) fail("Failed to get name of reference (size)", "Failed to get name");
    // The length excludes the terminator, hence the extra byte. An object without a name gives
    // length 0 and ends as an empty string.
    std::vector<char> buffer(static_cast<std::size_t>(n) + 1, 0);
    if (_getName(locationId, capi::kRefObject, reference, buffer.data(), buffer.size()) < 0) {
        fail("Failed to get name of reference", "Failed to get name");
    }
    return nameFromBytes(buffer.data());
}

H5O_type_t H5RBindings::getObjType(Id locationId, const void* reference) const {
    capi::cenum type = 0;
    if (_getObjType(locationId, capi::kRefObject, reference, &type) < 0) {
        fail("Failed to get object type of reference", "Failed to get object type");
    }
    return fromIdx<H5O_type_t>(type);
}

}  // namespace h5
