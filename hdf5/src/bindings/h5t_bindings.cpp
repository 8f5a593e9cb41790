/*
 * Queries HDF5 datatypes and maps native types to the program's own BaseType. The constructor
 * binds the calls and copies the library's identifiers of its native types into a table, which
 * requires an already opened library. getBaseTypeFromNativeType then compares a type with entries
 * of that table one after another. Ids from getNativeType and getSuper belong to the caller, who
 * gives them back through close.
 */
#include "bindings/h5_bindings.h"
#include "bindings/h5_lookup.h"

#include <cstring>

namespace h5 {

using detail::bindFunction;
using detail::checked;
using detail::fail;
using detail::requireSymbol;

namespace {

// The position of a name decides its slot in _native, so the order has to agree with the slot that
// native() picks for a NativeType.
constexpr const char* kNativeSymbols[kNativeTypeCount] = {
    "H5T_NATIVE_SCHAR_g",  "H5T_NATIVE_SHORT_g",  "H5T_NATIVE_INT_g",    "H5T_NATIVE_LONG_g",
    "H5T_NATIVE_LLONG_g",  "H5T_NATIVE_UCHAR_g",  "H5T_NATIVE_USHORT_g", "H5T_NATIVE_UINT_g",
    "H5T_NATIVE_ULONG_g",  "H5T_NATIVE_ULLONG_g", "H5T_NATIVE_FLOAT_g",  "H5T_NATIVE_DOUBLE_g",
    "H5T_NATIVE_LDOUBLE_g", "H5T_NATIVE_B8_g",    "H5T_NATIVE_B16_g",    "H5T_NATIVE_B32_g",
    "H5T_NATIVE_B64_g",
};

}  // namespace

H5TBindings::H5TBindings(const SharedLibrary& lib) {
    _close = bindFunction<capi::H5Tclose_t>(lib, "H5Tclose");
    _getClass = bindFunction<capi::H5Tget_class_t>(lib, "H5Tget_class");
    _getSuper = bindFunction<capi::H5Tget_super_t>(lib, "H5Tget_super");
    requireSymbol(lib, "H5Tdetect_class");
    _getSize = bindFunction<capi::H5Tget_size_t>(lib, "H5Tget_size");
    _isVariableStr = bindFunction<capi::H5Tis_variable_str_t>(lib, "H5Tis_variable_str");
    _getCSet = bindFunction<capi::H5Tget_cset_t>(lib, "H5Tget_cset");
    _getNativeType = bindFunction<capi::H5Tget_native_type_t>(lib, "H5Tget_native_type");
    _equal = bindFunction<capi::H5Tequal_t>(lib, "H5Tequal");
    _getNMembers = bindFunction<capi::H5Tget_nmembers_t>(lib, "H5Tget_nmembers");
    H5Tget_member_type = bindFunction<capi::H5Tget_member_type_t>(lib, "H5Tget_member_type");
    requireSymbol(lib, "H5Tget_member_class");
    H5Tget_member_offset = bindFunction<capi::H5Tget_member_offset_t>(lib, "H5Tget_member_offset");
    H5Tget_member_name = bindFunction<capi::H5Tget_member_name_t>(lib, "H5Tget_member_name");
    H5Tget_member_value = bindFunction<capi::H5Tget_member_value_t>(lib, "H5Tget_member_value");
    // Both calls take the type, the space, a property list and the buffer in that order, so one
    // pointer type serves either.
    _reclaim = detail::bindNewerOrOlder<capi::H5Treclaim_t>(lib, "H5Treclaim", "H5Dvlen_reclaim");
    H5free_memory = bindFunction<capi::H5free_memory_t>(lib, "H5free_memory");
    // The library fills these globals in H5open, which has run by now.
    for (std::size_t i = 0; i < kNativeTypeCount; ++i) {
        std::memcpy(&_native[i], lib.lookup(kNativeSymbols[i]), sizeof(Id));
    }
}

void H5TBindings::close(Id typeId) const { checked(_close(typeId), "Failed to close datatype"); }

H5T_class_t H5TBindings::getClass(Id typeId) const {
    return fromIdx<H5T_class_t>(checked(_getClass(typeId), "Failed to get datatype class"));
}

Id H5TBindings::getNativeType(Id typeId) const {
    return checked(_getNativeType(typeId, capi::kDirDefault), "Failed to get native datatype");
}

std::int64_t H5TBindings::getSize(Id typeId) const {
    // The library answers 0 on failure; no datatype has size 0.
    const auto answer = static_cast<std::int64_t>(_getSize(typeId));
    if (answer <= 0) fail("Failed to get datatype size", "Failed to get datatype size");
    return answer;
}

Id H5TBindings::getSuper(Id typeId) const { return checked(_getSuper(typeId), "Failed to get super datatype"); }

std::int64_t H5TBindings::getNMembers(Id typeId) const {
    return checked(_getNMembers(typeId), "Failed to get number of members in compound datatype");
}

std::int64_t H5TBindings::isVariableStr(Id typeId) const {
    return checked(_isVariableStr(typeId), "Failed to check if datatype is variable-length string");
}

H5T_cset_t H5TBindings::getCSet(Id typeId) const {
    return fromIdx<H5T_cset_t>(checked(_getCSet(typeId), "Failed to get character set"));
}

// Frees the memory the library allocated for variable-length data that the elements point to, not
// buffer itself. The type and space must describe the buffer's contents, since the library walks
// it by them.
void H5TBindings::reclaim(Id typeId, Id spaceId, void* buffer) const {
    checked(_reclaim(typeId, spaceId, capi::kDefault, buffer), "Failed to reclaim datatype");
}

// Two ids can differ and still stand for the same type, so the library compares the types instead
// of the code comparing numbers.
bool H5TBindings::equalType(Id a, Id b) const {
    return checked(_equal(a, b), "Failed to check if datatypes are equal") == 1;
}

// size comes from the caller and is not read from nativeType. It picks the width within the
// integer and FLOAT groups, where a size without a matching case throws.
BaseType H5TBindings::getBaseTypeFromNativeType(Id nativeType, std::int64_t size) const {
    auto is = [&](NativeType which) { return equalType(nativeType, native(which)); };
    // The two char types are tested ahead of the integers, so a signed one-byte native type
    // becomes Char and not Int8.
    if (is(NativeType::SCHAR)) return BaseType::Char;
    if (is(NativeType::UCHAR)) return BaseType::UChar;
    // The widths of these C types vary by platform, so size decides: LONG with size 8 gives Int64,
    // with size 4 Int32.
    if (is(NativeType::INT) || is(NativeType::SHORT) || is(NativeType::LONG) || is(NativeType::LLONG)) {
        switch (size) {
        case 1: return BaseType::Int8;
        case 2: return BaseType::Int16;
        case 4: return BaseType::Int32;
        case 8: return BaseType::Int64;
        default: throw Error("Unknown size for integer type");
        }
    }
    if (is(NativeType::UINT) || is(NativeType::USHORT) || is(NativeType::ULONG) || is(NativeType::ULLONG)) {
        switch (size) {
        case 1: return BaseType::Uint8;
        case 2: return BaseType::Uint16;
        case 4: return BaseType::Uint32;
        case 8: return BaseType::Uint64;
        default: throw Error("Unknown size for unsigned integer type");
        }
    }
    if (is(NativeType::DOUBLE) || is(NativeType::LDOUBLE)) return BaseType::Float64;
    if (is(NativeType::FLOAT)) {
        switch (size) {
        // A two-byte float in a file can have FLOAT as its native type; a size of 2 keeps it apart
        // as Float16.
        case 2: return BaseType::Float16;
        case 4: return BaseType::Float32;
        default: throw Error("Unknown size for float type");
        }
    }
    if (is(NativeType::B8)) return BaseType::Binary8;
    if (is(NativeType::B16)) return BaseType::Binary16;
    if (is(NativeType::B32)) return BaseType::Binary32;
    if (is(NativeType::B64)) return BaseType::Binary64;
    throw Error("Unknown native type");
}

}  // namespace h5
