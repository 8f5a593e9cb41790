/*
 * Wraps the library's attribute calls, turning a negative answer into a severe log line and a
 * thrown Error; tryOpen alone hands the negative id back. The constructor resolves the function
 * pointers that the methods call through. An id from open serves getType, getSpace and read until
 * it is passed to close, and nothing here closes an id by itself.
 */
#include "bindings/h5_bindings.h"
#include "bindings/h5_lookup.h"

#include <vector>

namespace h5 {

using detail::bindFunction;
using detail::fail;

// A missing symbol throws from the initializer list, so an object that exists has all its pointers
// set. The "." kept in _dot is HDF5's name for the object itself, which getNameByIdx needs because
// the library call expects a path relative to the id.
H5ABindings::H5ABindings(const SharedLibrary& lib)
    : _dot(strToChar(".")),
      _open(bindFunction<capi::H5Aopen_t>(lib, "H5Aopen")),
      _close(bindFunction<capi::H5Aclose_t>(lib, "H5Aclose")),
      _getNumAttrs(bindFunction<capi::H5Aget_num_attrs_t>(lib, "H5Aget_num_attrs")),
      _getNameByIdx(bindFunction<capi::H5Aget_name_by_idx_t>(lib, "H5Aget_name_by_idx")),
      _getType(bindFunction<capi::H5Aget_type_t>(lib, "H5Aget_type")),
      _getSpace(bindFunction<capi::H5Aget_space_t>(lib, "H5Aget_space")),
      _read(bindFunction<capi::H5Aread_t>(lib, "H5Aread")) {}

Id H5ABindings::tryOpen(Id objectId, const ByteString& name) const { return _open(objectId, name.c_str(), capi::kDefault); }

Id H5ABindings::open(Id objectId, const ByteString& name) const {
    const Id answer = _open(objectId, name.c_str(), capi::kDefault);
    // Logged before the check, so a failed open also leaves its negative id in the log.
    log::fine("Opened attribute with the id " + std::to_string(answer));
    if (answer < 0) {
        fail("Failed to open attribute with name " + charToStringASCII(name.c_str()) + " at the id " +
                 std::to_string(answer),
             "Failed to open attribute");
    }
    return answer;
}

void H5ABindings::close(Id attributeId) const {
    const auto answer = _close(attributeId);
    log::fine("Closed attribute with the id " + std::to_string(attributeId));
    if (answer < 0) {
        fail("Failed to close attribute with status " + std::to_string(answer) + " and id " +
                 std::to_string(attributeId),
             "Failed to close attribute");
    }
}

std::int64_t H5ABindings::getNumAttrs(Id objectId) const {
    const auto answer = _getNumAttrs(objectId);
    log::fine("Number of attributes: " + std::to_string(answer));
    if (answer < 0) fail("Failed to get number of attributes", "Failed to get number of attributes");
    return answer;
}

std::string H5ABindings::getNameByIdx(Id objectId, std::int64_t index) const {
    const auto where = std::to_string(index) + " of " + std::to_string(objectId);
    // The first of two calls: with a null buffer and size 0 the library just reports the name's
    // length, without the terminator.
    const auto n = _getNameByIdx(objectId, _dot.c_str(), capi::kIndexName, capi::kIterInc,
                                 static_cast<capi::hsize_t>(index), nullptr, 0, capi::kDefault);
    log::fine("Attribute name size: " + std::to_string(n) + " for index " + where);
    if (n < 0) {
        fail("Failed to get attribute name size by index for index " + where, "Failed to get attribute name by index");
    }
    // One byte more for the terminator: for "units" the length is 5 and the buffer 6. The zero
    // fill also keeps the text terminated if the second call fails without writing, since the name
    // is built and logged before that answer is checked.
    std::vector<char> buffer(static_cast<std::size_t>(n) + 1, 0);
    const auto answer = _getNameByIdx(objectId, _dot.c_str(), capi::kIndexName, capi::kIterInc,
                                      static_cast<capi::hsize_t>(index), buffer.data(), buffer.size(), capi::kDefault);
    const std::string name = nameFromBytes(buffer.data());
    log::fine("Attribute name status: " + std::to_string(answer) + " for index " + where + " (name == " + name + ")");
    if (answer < 0) {
        fail("Failed to get attribute name by index for index " + where, "Failed to get attribute name by index");
    }
    return name;
}

// The caller owns the returned datatype id and has to close it; the same holds for the dataspace
// id from getSpace.
Id H5ABindings::getType(Id attributeId) const {
    const Id answer = _getType(attributeId);
    if (answer < 0) {
        fail("Failed to get attribute type for attribute with id " + std::to_string(attributeId),
             "Failed to get attribute type");
    }
    return answer;
}

Id H5ABindings::getSpace(Id attributeId) const {
    const Id answer = _getSpace(attributeId);
    if (answer < 0) {
        fail("Failed to get attribute space for attribute with id " + std::to_string(attributeId),
             "Failed to get attribute space");
    }
    return answer;
}

// The buffer must hold all elements of the attribute in the layout of memoryType; no size is
// passed, so nothing here can check it.
void H5ABindings::read(Id attributeId, Id memoryType, void* buffer) const {
    const auto answer = _read(attributeId, memoryType, buffer);
    if (answer < 0) {
        fail("Failed to read attribute with status " + std::to_string(answer) + " and id " +
                 std::to_string(attributeId),
             "Failed to read attribute");
    }
}

}  // namespace h5
