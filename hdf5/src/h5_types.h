#pragma once

// Descriptors of one datatype and one dataspace. Each owns its library identifiers and
// releases them in dispose() (also run, quietly, when it goes out of scope).

#include "bindings/h5_api.h"
#include "h5_base_type.h"
#include "utility/h5_enums.h"

#include <cstdint>
#include <string>
#include <vector>

namespace h5 {

class TypeInfo {
public:
    TypeInfo() = default;
    TypeInfo(H5T_class_t typeClass, Id nativeType, std::int64_t size, Id typeId);
    TypeInfo(TypeInfo&& other) noexcept;
    TypeInfo& operator=(TypeInfo&& other) noexcept;
    TypeInfo(const TypeInfo&) = delete;
    TypeInfo& operator=(const TypeInfo&) = delete;
    ~TypeInfo();

    // Closes nativeType, then typeId, each only when not negative; a second call does nothing.
    void dispose();

    // "Float64", "Int32", "Uint16", "Compound", "String", ...
    std::string toString() const;

    H5T_class_t typeClass = H5T_class_t::NO_CLASS;
    Id nativeType = -1;
    std::int64_t size = 0;  // of the native type, in bytes
    Id typeId = -1;
};

class SpaceInfo {
public:
    SpaceInfo() = default;
    // A descriptor that owns no identifier (spaceId -1).
    explicit SpaceInfo(std::vector<std::int64_t> dims);
    SpaceInfo(std::int64_t rank, std::vector<std::int64_t> dims, Id spaceId);
    SpaceInfo(SpaceInfo&& other) noexcept;
    SpaceInfo& operator=(SpaceInfo&& other) noexcept;
    SpaceInfo(const SpaceInfo&) = delete;
    SpaceInfo& operator=(const SpaceInfo&) = delete;
    ~SpaceInfo();

    // Closes spaceId when it is above 0; a second call does nothing.
    void dispose();

    std::int64_t rank = 0;
    std::vector<std::int64_t> dims;
    Id spaceId = -1;
};

struct CompoundMemberInfo {
    std::string name;
    SpaceInfo space;  // rank 0, no identifier
    TypeInfo type;
    std::int64_t offset = 0;
};

// Class, native type and native size; takes over the identifier (closed again on failure).
TypeInfo getTypeInfo(Id typeId);
// Rank and extents; takes over the identifier (closed again on failure).
SpaceInfo getSpaceInfo(Id spaceId);
// The product of the extents, 1 for none.
std::int64_t getNElem(const std::vector<std::int64_t>& dims);

// Whether a native integer type is unsigned (compared with the library's native unsigned types).
bool isUnsignedNative(Id nativeType);

}  // namespace h5
