#pragma once

// The library's enumerations as scoped enums of our own. This header must never be included
// together with hdf5.h: the names are the library's and would clash with its typedefs.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace h5 {

// One value of an enumeration with the library's numeric code and its display text.
template <class E>
struct EnumEntry {
    E value;
    std::int64_t code;
    std::string_view name;
    std::string_view label;
};

// Datatype class.
enum class H5T_class_t : int {
    NO_CLASS = -1, INTEGER = 0, FLOAT = 1, TIME = 2, STRING = 3, BITFIELD = 4, OPAQUE = 5,
    COMPOUND = 6, REFERENCE = 7, ENUM = 8, VLEN = 9, ARRAY = 10,
};

// Object type.
enum class H5O_type_t : int { UNKNOWN = -1, GROUP = 0, DATASET = 1, NAMED_DATATYPE = 2, MAP = 3, NTYPES = 4 };

// Character set.
enum class H5T_cset_t : int {
    ERROR = -1, ASCII = 0, UTF8 = 1,
    RESERVED_2, RESERVED_3, RESERVED_4, RESERVED_5, RESERVED_6, RESERVED_7, RESERVED_8,
    RESERVED_9, RESERVED_10, RESERVED_11, RESERVED_12, RESERVED_13, RESERVED_14, RESERVED_15,
};

// Storage layout.
enum class H5D_layout_t : int { LAYOUT_ERROR = -1, COMPACT = 0, CONTIGUOUS = 1, CHUNKED = 2, VIRTUAL = 3, NLAYERS = 4 };

// Filter.
enum class H5Z_filter_t : int {
    ERROR = -1, NONE = 0, DEFLATE = 1, SHUFFLE = 2, FLETCHER32 = 3, SZIP = 4, NBIT = 5, SCALEOFFSET = 6,
};

// The value table of each enumeration, in declaration order, and its name.
template <class E>
struct EnumTable;

#define VARDELO_H5_ENUM_TABLE(E)                                    \
    template <>                                                     \
    struct EnumTable<E> {                                           \
        static constexpr std::string_view enumName = #E;            \
        static std::span<const EnumEntry<E>> values();              \
    };
VARDELO_H5_ENUM_TABLE(H5T_class_t)
VARDELO_H5_ENUM_TABLE(H5O_type_t)
VARDELO_H5_ENUM_TABLE(H5T_cset_t)
VARDELO_H5_ENUM_TABLE(H5D_layout_t)
VARDELO_H5_ENUM_TABLE(H5Z_filter_t)
#undef VARDELO_H5_ENUM_TABLE

// The common lookup: the first entry, in list order, whose code equals number; otherwise
// Error "Invalid index for enum conversion".
template <class E>
const EnumEntry<E>& indexEnumEntry(std::span<const EnumEntry<E>> values, std::int64_t number);

template <class E>
E fromIdx(std::int64_t number) {
    return indexEnumEntry(EnumTable<E>::values(), number).value;
}

template <class E>
const EnumEntry<E>& entryOf(E value);

template <class E>
std::int64_t code(E value) { return entryOf(value).code; }

template <class E>
std::string_view label(E value) { return entryOf(value).label; }

template <class E>
std::string_view valueName(E value) { return entryOf(value).name; }

// "H5T_class_t.TIME", "H5D_layout_t.CHUNKED".
template <class E>
std::string toString(E value) {
    std::string text(EnumTable<E>::enumName);
    text += '.';
    text += entryOf(value).name;
    return text;
}

}  // namespace h5
