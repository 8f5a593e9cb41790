/*
 * Wraps datatype and dataspace identifiers in move-only descriptors that close them, and fills
 * those descriptors from the library. An identifier has one owner at a time: a move leaves -1
 * behind, and -1 means there is nothing to close. Calling dispose() directly lets a failed close
 * reach the caller, whereas the destructors log it and move assignment drops it.
 */
#include "h5_types.h"

#include "bindings/h5_bindings.h"
#include "h5_errors.h"
#include "utility/h5_log.h"

#include <array>
#include <utility>

namespace h5 {

std::string_view baseTypeName(BaseType type) {
    // Indexed by the enumerator's value, so the names must keep the order of BaseType, and a new
    // enumerator needs its name at the same position.
    static constexpr std::array<std::string_view, 17> names{
        "Char",   "UChar",   "Int8",    "Int16",    "Int32",    "Int64",    "Uint8",    "Uint16",  "Uint32",
        "Uint64", "Float16", "Float32", "Float64",  "Binary8",  "Binary16", "Binary32", "Binary64"};
    return names[static_cast<std::size_t>(type)];
}

std::string toString(BaseType type) { return "BaseType." + std::string(baseTypeName(type)); }

TypeInfo::TypeInfo(H5T_class_t typeClass_, Id nativeType_, std::int64_t size_, Id typeId_)
    : typeClass(typeClass_), nativeType(nativeType_), size(size_), typeId(typeId_) {}

// The source gives up both identifiers, so its destructor closes nothing; its class and size stay
// as they were.
TypeInfo::TypeInfo(TypeInfo&& other) noexcept
    : typeClass(other.typeClass),
      nativeType(std::exchange(other.nativeType, -1)),
      size(other.size),
      typeId(std::exchange(other.typeId, -1)) {}

TypeInfo& TypeInfo::operator=(TypeInfo&& other) noexcept {
    if (this != &other) {
        // The identifiers held so far are closed before they are overwritten. An exception must
        // not leave this noexcept function, as that would end the program.
        try {
            dispose();
        } catch (...) {
        }
        typeClass = other.typeClass;
        nativeType = std::exchange(other.nativeType, -1);
        size = other.size;
        typeId = std::exchange(other.typeId, -1);
    }
    return *this;
}

TypeInfo::~TypeInfo() {
    try {
        dispose();
    } catch (const std::exception& e) {
        log::warning(std::string("Failed to release datatype: ") + e.what());
    }
}

void TypeInfo::dispose() {
    // Default and moved-from descriptors return here without touching the bindings.
    if (nativeType < 0 && typeId < 0) return;
    auto& t = HDF5Bindings::instance().H5T;
    // The field becomes -1 before the close runs, so an identifier whose close fails is not closed
    // a second time.
    if (nativeType >= 0) t.close(std::exchange(nativeType, -1));
    if (typeId >= 0) t.close(std::exchange(typeId, -1));
}

std::string TypeInfo::toString() const {
    // Only these three classes have a base type name; the others go by the label of their class.
    if (typeClass != H5T_class_t::INTEGER && typeClass != H5T_class_t::FLOAT && typeClass != H5T_class_t::BITFIELD) {
        return std::string(label(typeClass));
    }
    try {
        auto& t = HDF5Bindings::instance().H5T;
        // A half-precision float reads as the native float: its label comes from the file's size.
        if (typeClass == H5T_class_t::FLOAT && typeId >= 0 && t.getSize(typeId) == 2) {
            return std::string(baseTypeName(BaseType::Float16));
        }
        return std::string(baseTypeName(t.getBaseTypeFromNativeType(nativeType, size)));
    } catch (const std::exception& e) {
        log::warning(std::string("Failed to get base type from native type: ") + e.what());
        return std::string(label(typeClass));
    }
}

// Members are initialised in declaration order, rank before dims, so the size is read before the
// vector is moved away. Swapping the two fields would break this.
SpaceInfo::SpaceInfo(std::vector<std::int64_t> dims_)
    : rank(static_cast<std::int64_t>(dims_.size())), dims(std::move(dims_)), spaceId(-1) {}

SpaceInfo::SpaceInfo(std::int64_t rank_, std::vector<std::int64_t> dims_, Id spaceId_)
    : rank(rank_), dims(std::move(dims_)), spaceId(spaceId_) {}

SpaceInfo::SpaceInfo(SpaceInfo&& other) noexcept
    : rank(other.rank), dims(std::move(other.dims)), spaceId(std::exchange(other.spaceId, -1)) {}

SpaceInfo& SpaceInfo::operator=(SpaceInfo&& other) noexcept {
    if (this != &other) {
        try {
            dispose();
        } catch (...) {
        }
        rank = other.rank;
        dims = std::move(other.dims);
        spaceId = std::exchange(other.spaceId, -1);
    }
    return *this;
}

SpaceInfo::~SpaceInfo() {
    try {
        dispose();
    } catch (const std::exception& e) {
        log::warning(std::string("Failed to release dataspace: ") + e.what());
    }
}

void SpaceInfo::dispose() {
    if (spaceId > 0) HDF5Bindings::instance().H5S.close(std::exchange(spaceId, -1));
}

TypeInfo getTypeInfo(Id typeId) {
    auto& t = HDF5Bindings::instance().H5T;
    // The descriptor owns typeId before the first library call, so a throw from any call below
    // closes it on the way out, along with the native type once that is set.
    TypeInfo info(H5T_class_t::NO_CLASS, -1, 0, typeId);
    info.typeClass = t.getClass(typeId);
    info.nativeType = t.getNativeType(typeId);
    info.size = t.getSize(info.nativeType);
    return info;
}

SpaceInfo getSpaceInfo(Id spaceId) {
    auto& s = HDF5Bindings::instance().H5S;
    SpaceInfo info(0, {}, spaceId);
    info.rank = s.getSimpleExtentNdims(spaceId);
    // A rank of 0 leaves dims empty, which getNElem counts as one element.
    if (info.rank > 0) info.dims = s.getSimpleExtentDims(spaceId, info.rank);
    return info;
}

// Extents {3, 4} give 12, and a single extent of 0 makes the result 0.
std::int64_t getNElem(const std::vector<std::int64_t>& dims) {
    std::int64_t n = 1;
    for (auto d : dims) n *= d;
    return n;
}

bool isUnsignedNative(Id nativeType) {
    auto& t = HDF5Bindings::instance().H5T;
    // Types are compared through the library, since equal types can have different identifiers. A
    // type that matches none of these, signed or not an integer, answers false.
    for (auto which : {NativeType::UCHAR, NativeType::USHORT, NativeType::UINT, NativeType::ULONG, NativeType::ULLONG}) {
        if (t.equalType(nativeType, t.native(which))) return true;
    }
    return false;
}

}  // namespace h5
