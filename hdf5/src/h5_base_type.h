#pragma once

#include <string>
#include <string_view>

namespace h5 {

// The element type of an integer, float or bitfield datatype.
enum class BaseType {
    Char, UChar, Int8, Int16, Int32, Int64, Uint8, Uint16, Uint32, Uint64,
    Float16, Float32, Float64, Binary8, Binary16, Binary32, Binary64,
};

std::string_view baseTypeName(BaseType type);  // "Int32"
std::string toString(BaseType type);           // "BaseType.Int32"

}  // namespace h5
