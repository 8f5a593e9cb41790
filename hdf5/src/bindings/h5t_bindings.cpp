#include "bindings/h5_bindings.h"
#include "bindings/h5_lookup.h"

#include <cstring>

namespace h5 {

using detail::bindFunction;
using detail::fail;
using detail::requireSymbol;

namespace {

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
    _reclaim = detail::bindNewerOrOlder<capi::H5Treclaim_t>(lib, "H5Treclaim", "H5Dvlen_reclaim");
    H5free_memory = bindFunction<capi::H5free_memory_t>(lib, "H5free_memory");
    // The library fills these globals in H5open, which has run by now.
    for (std::size_t i = 0; i < kNativeTypeCount; ++i) {
        std::memcpy(&_native[i], lib.lookup(kNativeSymbols[i]), sizeof(Id));
    }
}

void H5TBindings::close(Id typeId) const {
    if (_close(typeId) < 0) fail("Failed to close datatype", "Failed to close datatype");
}

H5T_class_t H5TBindings::getClass(Id typeId) const {
    const auto answer = _getClass(typeId);
    if (answer < 0) fail("Failed to get datatype class", "Failed to get datatype class");
    return fromIdx<H5T_class_t>(answer);
}

Id H5TBindings::getNativeType(Id typeId) const {
    const Id answer = _getNativeType(typeId, capi::kDirDefault);
    if (answer < 0) fail("Failed to get native datatype", "Failed to get native datatype");
    return answer;
}

std::int64_t H5TBindings::getSize(Id typeId) const {
    // The library answers 0 on failure; no datatype has size 0.
    const auto answer = static_cast<std::int64_t>(_getSize(typeId));
    if (answer <= 0) fail("Failed to get datatype size", "Failed to get datatype size");
    return answer;
}

Id H5TBindings::getSuper(Id typeId) const {
    const Id answer = _getSuper(typeId);
    if (answer < 0) fail("Failed to get super datatype", "Failed to get super datatype");
    return answer;
}

std::int64_t H5TBindings::getNMembers(Id typeId) const {
    const auto answer = _getNMembers(typeId);
    if (answer < 0) {
        fail("Failed to get number of members in compound datatype",
             "Failed to get number of members in compound datatype");
    }
    return answer;
}

std::int64_t H5TBindings::isVariableStr(Id typeId) const {
    const auto answer = _isVariableStr(typeId);
    if (answer < 0) {
        fail("Failed to check if datatype is variable-length string",
             "Failed to check if datatype is variable-length string");
    }
    return answer;
}

H5T_cset_t H5TBindings::getCSet(Id typeId) const {
    const auto answer = _getCSet(typeId);
    if (answer < 0) fail("Failed to get character set", "Failed to get character set");
    return fromIdx<H5T_cset_t>(answer);
}

void H5TBindings::reclaim(Id typeId, Id spaceId, void* buffer) const {
    if (_reclaim(typeId, spaceId, capi::kDefault, buffer) < 0) {
        fail("Failed to reclaim datatype", "Failed to reclaim datatype");
    }
}

bool H5TBindings::equalType(Id a, Id b) const {
    const auto answer = _equal(a, b);
    if (answer < 0) fail("Failed to check if datatypes are equal", "Failed to check if datatypes are equal");
    return answer == 1;
}

BaseType H5TBindings::getBaseTypeFromNativeType(Id nativeType, std::int64_t size) const {
    auto is = [&](NativeType which) { return equalType(nativeType, native(which)); };
    if (is(NativeType::SCHAR)) return BaseType::Char;
    if (is(NativeType::UCHAR)) return BaseType::UChar;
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
