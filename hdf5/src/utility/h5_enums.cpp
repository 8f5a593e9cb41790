/*
 * Keeps one constant table per enumeration, tying enumerators to a numeric code, a name and a
 * display label, and looks rows up in either direction. A number enters through indexEnumEntry and
 * an enumerator through entryOf; both scan with firstEntry and fail with Error when no row
 * matches. The header's fromIdx, code, label, valueName and toString all rest on these two. The
 * template bodies live here, so an enumeration works elsewhere through the explicit instantiations
 * at the end.
 */
#include "utility/h5_enums.h"

#include "h5_errors.h"

#include <array>

namespace h5 {
namespace {

using C = H5T_class_t;
// The third column must repeat the enumerator's spelling, since toString builds "H5T_class_t.TIME"
// from it. The fourth is display text and may differ.
constexpr std::array<EnumEntry<C>, 12> kClass{{
    {C::NO_CLASS, -1, "NO_CLASS", "No Class"}, {C::INTEGER, 0, "INTEGER", "Integer"},
    {C::FLOAT, 1, "FLOAT", "Float"},           {C::TIME, 2, "TIME", "Time"},
    {C::STRING, 3, "STRING", "String"},        {C::BITFIELD, 4, "BITFIELD", "Bitfield"},
    {C::OPAQUE, 5, "OPAQUE", "Opaque"},        {C::COMPOUND, 6, "COMPOUND", "Compound"},
    {C::REFERENCE, 7, "REFERENCE", "Reference"}, {C::ENUM, 8, "ENUM", "Enum"},
    {C::VLEN, 9, "VLEN", "Vlen"},              {C::ARRAY, 10, "ARRAY", "Array"},
}};

using O = H5O_type_t;
// UNKNOWN and NTYPES have rows too, so the codes -1 and 4 convert like the others, while 5 fails.
constexpr std::array<EnumEntry<O>, 6> kObject{{
    {O::UNKNOWN, -1, "UNKNOWN", "Unknown"},
    {O::GROUP, 0, "GROUP", "Group"},
    {O::DATASET, 1, "DATASET", "Dataset"},
    {O::NAMED_DATATYPE, 2, "NAMED_DATATYPE", "Named Datatype"},
    {O::MAP, 3, "MAP", "Map"},
    {O::NTYPES, 4, "NTYPES", "NTypes"},
}};

using S = H5T_cset_t;
constexpr std::array<EnumEntry<S>, 18> kCset{{
    {S::ERROR, -1, "ERROR", "Error"},
    {S::ASCII, 0, "ASCII", "ASCII"},
    {S::UTF8, 1, "UTF8", "UTF-8"},
    {S::RESERVED_2, 2, "RESERVED_2", "Reserved 2"},
    {S::RESERVED_3, 3, "RESERVED_3", "Reserved 3"},
    {S::RESERVED_4, 4, "RESERVED_4", "Reserved 4"},
    {S::RESERVED_5, 5, "RESERVED_5", "Reserved 5"},
    {S::RESERVED_6, 6, "RESERVED_6", "Reserved 6"},
    {S::RESERVED_7, 7, "RESERVED_7", "Reserved 7"},
    {S::RESERVED_8, 8, "RESERVED_8", "Reserved 8"},
    {S::RESERVED_9, 9, "RESERVED_9", "Reserved 9"},
    {S::RESERVED_10, 10, "RESERVED_10", "Reserved 10"},
    {S::RESERVED_11, 11, "RESERVED_11", "Reserved 11"},
    {S::RESERVED_12, 12, "RESERVED_12", "Reserved 12"},
    {S::RESERVED_13, 13, "RESERVED_13", "Reserved 13"},
    {S::RESERVED_14, 14, "RESERVED_14", "Reserved 14"},
    {S::RESERVED_15, 15, "RESERVED_15", "Reserved 15"},
}};

using L = H5D_layout_t;
constexpr std::array<EnumEntry<L>, 6> kLayout{{
    {L::LAYOUT_ERROR, -1, "LAYOUT_ERROR", "Layout Error"},
    {L::COMPACT, 0, "COMPACT", "Compact"},
    {L::CONTIGUOUS, 1, "CONTIGUOUS", "Contiguous"},
    {L::CHUNKED, 2, "CHUNKED", "Chunked"},
    {L::VIRTUAL, 3, "VIRTUAL", "Virtual"},
    {L::NLAYERS, 4, "NLAYERS", "NLayers"},
}};

using Z = H5Z_filter_t;
// Name and label part ways for DEFLATE: valueName gives "DEFLATE", label gives "GZIP". A filter
// code above 6 has no row, so fromIdx fails on it instead of falling back to NONE or ERROR.
constexpr std::array<EnumEntry<Z>, 8> kFilter{{
    {Z::ERROR, -1, "ERROR", "Error"},
    {Z::NONE, 0, "NONE", "None"},
    {Z::DEFLATE, 1, "DEFLATE", "GZIP"},
    {Z::SHUFFLE, 2, "SHUFFLE", "Shuffle"},
    {Z::FLETCHER32, 3, "FLETCHER32", "Fletcher32"},
    {Z::SZIP, 4, "SZIP", "SZip"},
    {Z::NBIT, 5, "NBIT", "NBit"},
    {Z::SCALEOFFSET, 6, "SCALEOFFSET", "ScaleOffset"},
}};

}  // namespace

// The spans view constants with static storage, so rows returned by reference from these tables
// stay valid for the whole run.
std::span<const EnumEntry<H5T_class_t>> EnumTable<H5T_class_t>::values() { return kClass; }
std::span<const EnumEntry<H5O_type_t>> EnumTable<H5O_type_t>::values() { return kObject; }
std::span<const EnumEntry<H5T_cset_t>> EnumTable<H5T_cset_t>::values() { return kCset; }
std::span<const EnumEntry<H5D_layout_t>> EnumTable<H5D_layout_t>::values() { return kLayout; }
std::span<const EnumEntry<H5Z_filter_t>> EnumTable<H5Z_filter_t>::values() { return kFilter; }

namespace {

// The first entry, in list order, that matches.
template <class E, class Match>
const EnumEntry<E>& firstEntry(std::span<const EnumEntry<E>> values, Match matches) {
    for (const auto& entry : values) {
        if (matches(entry)) return entry;
    }
    // Also reached for an empty list, and with the same text whether a code or an enumerator was
    // looked up.
    throw Error("Invalid index for enum conversion");
}

}  // namespace

template <class E>
const EnumEntry<E>& indexEnumEntry(std::span<const EnumEntry<E>> values, std::int64_t number) {
    // Compares as 64-bit numbers without narrowing: 4294967296 finds nothing, where a cast to int
    // would usually turn it into 0.
    return firstEntry(values, [number](const EnumEntry<E>& entry) { return entry.code == number; });
}

template <class E>
const EnumEntry<E>& entryOf(E value) {
    // An enumerator made by a cast can miss the table: static_cast<H5T_class_t>(11) ends in Error
    // here.
    return firstEntry(EnumTable<E>::values(), [value](const EnumEntry<E>& entry) { return entry.value == value; });
}

#define VARDELO_H5_ENUM_INSTANCES(E)                                                               \
    template const EnumEntry<E>& indexEnumEntry<E>(std::span<const EnumEntry<E>>, std::int64_t); \
    template const EnumEntry<E>& entryOf<E>(E);
// A new enumeration needs its table, its values() function, the header's EnumTable line and a line
// here; without this last one its lookups do not link.
VARDELO_H5_ENUM_INSTANCES(H5T_class_t)
VARDELO_H5_ENUM_INSTANCES(H5O_type_t)
VARDELO_H5_ENUM_INSTANCES(H5T_cset_t)
VARDELO_H5_ENUM_INSTANCES(H5D_layout_t)
VARDELO_H5_ENUM_INSTANCES(H5Z_filter_t)
#undef VARDELO_H5_ENUM_INSTANCES

}  // namespace h5
