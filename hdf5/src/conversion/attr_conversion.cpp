// Raw attribute bytes to plain values, by datatype class and rank.

#include "bindings/h5_bindings.h"
#include "h5_attributes.h"
#include "h5_dataset.h"
#include "h5_errors.h"
#include "h5_file.h"
#include "h5_group.h"
#include "utility/h5_log.h"

#include <cstddef>
#include <cstring>
#include <type_traits>

namespace h5 {
namespace {


// Recursively cuts the row-major sequence into lists, one level per axis, and offset is where the
// current sub-block starts. Needs at least one extent in dims, which is why cPtrToValue handles a
// scalar before calling it.
template <class T>
Value buildMultiDimensionalList(const std::vector<T>& flat, const std::vector<std::int64_t>& dims, std::size_t axis,
                                std::int64_t offset) {
    // The last axis is contiguous in flat, so it becomes one typed vector instead of a list of
    // single values. An extent of 0 gives an empty vector here.
    if (axis + 1 == dims.size()) {
        const auto first = flat.begin() + offset;
        return Value(std::vector<T>(first, first + dims[axis]));
    }
    // The stride is the number of elements below one step of this axis. With dims {2, 3, 4} it is
    // 12 on axis 0 and 4 on axis 1, so entry 1 of axis 0 starts at 12 and its entry 2 at 12 + 2 *
    // 4 = 20.
    std::int64_t stride = 1;
    for (std::size_t k = axis + 1; k < dims.size(); ++k) stride *= dims[k];
    Value::List entries;
    entries.reserve(static_cast<std::size_t>(dims[axis]));
    for (std::int64_t i = 0; i < dims[axis]; ++i) {
        entries.push_back(buildMultiDimensionalList(flat, dims, axis + 1, offset + stride * i));
    }
    return Value(std::move(entries));
}

// Widens a number to double, int64 or uint64, so that the width in the file does not show in a
// scalar's Value. Signedness follows T: the byte 0xFF arrives as 255 through uint8_t and as -1
// through int8_t.
template <class T>
Value scalarValue(T v) {
    if constexpr (std::is_floating_point_v<T>) {
        return Value(static_cast<double>(v));
    } else if constexpr (std::is_signed_v<T>) {
        return Value(static_cast<std::int64_t>(v));
    } else {
        return Value(static_cast<std::uint64_t>(v));
    }
}

// The numbers at p (as T, n of them by the extents) as a scalar or nested lists.
template <class T>
Value cPtrToValue(const void* p, const std::vector<std::int64_t>& dims) {
    // An empty dims stands for a scalar, and the call to flat.front() below relies on getNElem
    // counting it as one element.
    const std::int64_t n = getNElem(dims);
    std::vector<T> flat(static_cast<std::size_t>(n));
    // Copying bytes rather than casting p means that p needs no alignment for T, which matters for
    // compound members at odd offsets. With n of 0 the copy is skipped, since an empty sequence
    // may come with a null pointer.
    if (n > 0) std::memcpy(flat.data(), p, static_cast<std::size_t>(n) * sizeof(T));
    if (dims.empty()) return scalarValue(flat.front());
    return buildMultiDimensionalList(flat, dims, 0, 0);
}

// Picks the C++ type from the size in bytes and the signedness; cPtrToValue then does the copying
// and nesting for the extents of space.
Value integerValue(const void* p, const TypeInfo& type, const SpaceInfo& space) {
    // Unsigned integers and bitfields read as unsigned, so no value turns negative.
    const bool isUnsigned = type.typeClass == H5T_class_t::BITFIELD || isUnsignedNative(type.nativeType);
    switch (type.size) {
    case 1: return isUnsigned ? cPtrToValue<std::uint8_t>(p, space.dims) : cPtrToValue<std::int8_t>(p, space.dims);
    case 2: return isUnsigned ? cPtrToValue<std::uint16_t>(p, space.dims) : cPtrToValue<std::int16_t>(p, space.dims);
    case 4: return isUnsigned ? cPtrToValue<std::uint32_t>(p, space.dims) : cPtrToValue<std::int32_t>(p, space.dims);
    case 8: return isUnsigned ? cPtrToValue<std::uint64_t>(p, space.dims) : cPtrToValue<std::int64_t>(p, space.dims);
    default: throw Error("Currenly only supporting signed int32 and int64.");
    }
}

// Same scheme as integerValue: 4 bytes are read as float, 8 as double, and other widths are
// refused rather than reinterpreted.
Value floatValue(const void* p, const TypeInfo& type, const SpaceInfo& space) {
    switch (type.size) {
    case 4: return cPtrToValue<float>(p, space.dims);
    case 8: return cPtrToValue<double>(p, space.dims);
    default: throw Error("Currenly only supporting float32 and double64.");
    }
}

// Strings that the library allocated must go back through its own H5free_memory, not through free
// or delete, as it may use a different allocator. Null entries are skipped.
void freeLibraryString(char* p) {
    if (p) HDF5Bindings::instance().H5.H5free_memory(p);
}

// A fixed-length string lies in buffer itself, whereas a variable-length one is a char* there that
// points to memory allocated by the library. With release set, this function frees those strings
// on success and on failure alike; without it they stay with the caller, as for the elements of
// vlenValue. The buffer of pointers itself is not freed here.
Value stringValue(void* buffer, const TypeInfo& type, const SpaceInfo& space, bool release) {
    auto& t = HDF5Bindings::instance().H5T;
    const H5T_cset_t cset = t.getCSet(type.nativeType);
    const bool variable = t.isVariableStr(type.nativeType) > 0;
    if (!variable) {
        // The size goes along because a fixed-length string may fill its field with no terminating
        // zero.
        if (space.rank == 0) return charToString(static_cast<const char*>(buffer), cset, type.size);
        if (space.rank == 1) throw Error("Rank 1 Non-variable strings are currently not supported");
        throw H5RankException();
    }
    auto** pointers = static_cast<char**>(buffer);
    if (space.rank == 0) {
        char* p = pointers[0];
        // A null pointer reads as an empty string, and there is nothing to free.
        if (p == nullptr) return Value(std::string());
        std::string text;
        try {
            text = charToString(p, cset);
        } catch (...) {
            // The text could not be decoded, but the string is still owned here and has to be
            // freed before the exception moves on.
            if (release) freeLibraryString(p);
            throw;
        }
        if (release) freeLibraryString(p);
        return Value(std::move(text));
    }
    if (space.rank != 1) {
        // The rank is refused only after the strings are freed, since with release set nobody else
        // would do it.
        if (release) {
            for (std::int64_t k = 0; k < getNElem(space.dims); ++k) freeLibraryString(pointers[k]);
        }
        throw H5RankException();
    }
    const std::int64_t n = space.dims[0];
    Value::List texts;
    // Declared outside the try so that the handler knows how far the loop got. If entry 2 of 5
    // fails, entries 0 and 1 are already freed and the handler frees 2, 3 and 4.
    std::int64_t i = 0;
    try {
        for (; i < n; ++i) {
            char* p = pointers[i];
            if (p == nullptr) {
                texts.emplace_back(std::string());
                continue;
            }
            if (cset == H5T_cset_t::UTF8) {
                texts.emplace_back(charToStringUTF8(p));
            } else if (cset == H5T_cset_t::ASCII) {
                texts.emplace_back(textFromBytes(p));
            } else {
                throw Error("Unsupported character set");
            }
            // Freed as the last step of the pass, after the conversion, so that a string is never
            // both freed here and again by the handler.
            if (release) freeLibraryString(p);
        }
    } catch (...) {
        if (release) {
            for (; i < n; ++i) freeLibraryString(pointers[i]);
        }
        throw;
    }
    return Value(std::move(texts));
}

// Moves whichever kind of object the variant holds into a Value, so callers need not know which
// kind the reference led to.
Value objectValue(H5File::Object object) {
    return std::visit([](auto&& o) { return Value(std::move(o)); }, std::move(object));
}

// Resolves object references through the file they came from. A rank 1 buffer is handled by
// sending its elements back through cAttrDataToValue as scalars, which return to the rank 0 branch
// below.
Value referenceValue(const std::shared_ptr<H5File>& file, void* buffer, const TypeInfo& type, const SpaceInfo& space) {
    // The size tells object references from other kinds, and the stepping through the buffer below
    // depends on it.
    if (type.size != static_cast<std::int64_t>(capi::kObjectReferenceSize)) {
        throw Error("Only object references are supported (reference size " + std::to_string(type.size) + ")");
    }
    // The reference is opened through the file, so a caller without one cannot convert references.
    if (!file) throw Error("Failed to dereference");
    if (space.rank == 0) return objectValue(file->openReference(buffer));
    if (space.rank != 1) throw H5RankException();
    Value::List objects;
    // A descriptor with no extents makes the recursive call take one element from the address it
    // is given.
    const SpaceInfo one(std::vector<std::int64_t>{});
    for (std::int64_t i = 0; i < space.dims[0]; ++i) {
        objects.push_back(cAttrDataToValue(file, static_cast<std::byte*>(buffer) + capi::kObjectReferenceSize * i,
                                           type, one));
    }
    return Value(std::move(objects));
}

// The library allocates the name, so it is copied into a std::string and handed back with
// H5free_memory. Used for enum and compound members alike.
std::string memberName(Id nativeType, unsigned i) {
    auto& b = HDF5Bindings::instance();
    char* name = b.H5T.H5Tget_member_name(nativeType, i);
    if (name == nullptr) {
        log::severe("Failed to get member name");
        throw Error("Failed to get member name");
    }
    std::string text = nameFromBytes(name);
    b.H5.H5free_memory(name);
    return text;
}

// Turns the stored number into the name of its enum member. The member values and the stored value
// are decoded through the same base type and compared as Values: with members 0 "OFF" and 1 "ON",
// a stored 1 gives "ON". If two members share a value the first one wins, and a value without a
// member gives a default Value.
Value enumValue(const std::shared_ptr<H5File>& file, void* buffer, const TypeInfo& type) {
    auto& t = HDF5Bindings::instance().H5T;
    const std::int64_t k = t.getNMembers(type.nativeType);
    TypeInfo base = getTypeInfo(t.getSuper(type.nativeType));
    const SpaceInfo one(std::vector<std::int64_t>{});
    std::vector<std::pair<Value, std::string>> members;
    for (std::int64_t i = 0; i < k; ++i) {
        std::string name = memberName(type.nativeType, static_cast<unsigned>(i));
        // Built from max_align_t units so that the bytes are aligned for whatever base type the
        // library writes. The + 1 covers the rounded-down division: where a unit takes 16 bytes, a
        // base size of 4 gives 0 + 1 units.
        std::vector<std::max_align_t> value(static_cast<std::size_t>(base.size) / sizeof(std::max_align_t) + 1);
        if (t.H5Tget_member_value(type.nativeType, static_cast<unsigned>(i), value.data()) < 0) {
            log::severe("Failed to get member value");
            throw Error("Failed to get member value");
        }
        members.emplace_back(cAttrDataToValue(file, value.data(), base, one), std::move(name));
    }
    const Value own = cAttrDataToValue(file, buffer, base, one);
    // Released only now, because the member values and the stored value are both decoded with it.
    base.dispose();
    for (const auto& [value, name] : members) {
        if (value == own) return Value(name);
    }
    return Value();
}

// Frees the sequences of a variable-length buffer described by space; a descriptor without an
// identifier gets a dataspace of its extents for the call.
void reclaimSequences(const TypeInfo& type, const SpaceInfo& space, void* buffer) {
    auto& b = HDF5Bindings::instance();
    // An attribute's own dataspace is used as it is and left open, as it belongs to the caller;
    // the one made below is closed here.
    if (space.spaceId > 0) {
        b.H5T.reclaim(type.nativeType, space.spaceId, buffer);
        return;
    }
    SpaceInfo made(space.rank, space.dims, b.H5S.createSimple(space.dims));
    b.H5T.reclaim(type.nativeType, made.spaceId, buffer);
    made.dispose();
}

// Converts each variable-length record, a length and a pointer, by treating the memory it points
// to as a rank 1 buffer of the base type: a record of length 3 becomes a list of 3 values. With
// release set, the sequences go back to the library in one call, whether the conversion succeeds
// or fails.
Value vlenValue(const std::shared_ptr<H5File>& file, void* buffer, const TypeInfo& type, const SpaceInfo& space,
                bool release) {
    auto& t = HDF5Bindings::instance().H5T;
    TypeInfo base = getTypeInfo(t.getSuper(type.nativeType));
    if (space.rank < 1) {
        // This path never reaches the loop or its handler, so the memory has to be given back
        // before throwing.
        if (release) reclaimSequences(type, space, buffer);
        throw Error("IndexError : a variable-length attribute of rank 0 has no first extent");
    }
    Value::List sequences;
    try {
        for (std::int64_t i = 0; i < space.dims[0]; ++i) {
            capi::VlenRecord record{};
            // Copied into a local record, so the position in the buffer need not be aligned for
            // its pointer member.
            std::memcpy(&record, static_cast<std::byte*>(buffer) + sizeof(capi::VlenRecord) * i, sizeof record);
            const SpaceInfo sequence(std::vector<std::int64_t>{static_cast<std::int64_t>(record.len)});
            // The sequence's own memory is freed below with the whole buffer.
            sequences.push_back(cAttrDataToValue(file, record.p, base, sequence, false));
        }
    } catch (...) {
        if (release) {
            // A second failure while cleaning up is swallowed, so that the caller sees the error
            // that stopped the conversion.
            try {
                reclaimSequences(type, space, buffer);
            } catch (...) {
            }
        }
        throw;
    }
    // Must come after the loop, as the records point into the memory freed here.
    if (release) reclaimSequences(type, space, buffer);
    base.dispose();
    return Value(std::move(sequences));
}

// Looks up name, type and offset of the members once, then decodes every element with that table.
// The result is a map for rank 0 and a list of maps for rank 1, with the entries in the order of
// the member indices.
Value compoundValue(const std::shared_ptr<H5File>& file, void* buffer, const TypeInfo& type, const SpaceInfo& space,
                    bool release) {
    auto& t = HDF5Bindings::instance().H5T;
    const std::int64_t k = t.getNMembers(type.nativeType);
    std::vector<CompoundMemberInfo> members;
    members.reserve(static_cast<std::size_t>(k));
    for (std::int64_t i = 0; i < k; ++i) {
        const auto index = static_cast<unsigned>(i);
        CompoundMemberInfo member;
        member.name = memberName(type.nativeType, index);
        const Id memberType = t.H5Tget_member_type(type.nativeType, index);
        if (memberType < 0) {
            log::severe("Failed to get member datatype");
            throw Error("Failed to get member datatype");
        }
        member.type = getTypeInfo(memberType);
        member.offset = static_cast<std::int64_t>(t.H5Tget_member_offset(type.nativeType, index));
        if (member.offset < 0) {
            log::severe("Failed to get member offset");
            throw Error("Failed to get member offset");
        }
        members.push_back(std::move(member));
    }
    auto element = [&](std::byte* start) {
        Value::Map map;
        for (auto& member : members) {
            // The release flag is passed on, so a string or sequence member frees its own memory
            // as it is decoded. With elements of 16 bytes and a member at offset 8, element 2
            // finds it at 2 * 16 + 8 = 40.
            map.emplace_back(member.name, cAttrDataToValue(file, start + member.offset, member.type, member.space, release));
        }
        return Value(std::move(map));
    };
    Value result;
    if (space.rank == 0) {
        result = element(static_cast<std::byte*>(buffer));
    } else if (space.rank == 1) {
        Value::List maps;
        for (std::int64_t j = 0; j < space.dims[0]; ++j) maps.push_back(element(static_cast<std::byte*>(buffer) + j * type.size));
        result = Value(std::move(maps));
    } else {
        throw H5RankException();
    }
    // The table is shared by all elements, so its types and spaces are released only after the
    // last one is decoded.
    for (auto& member : members) {
        member.type.dispose();
        member.space.dispose();
    }
    return result;
}

}  // namespace

// Dispatches on the datatype class and is also the point of recursion: references, enums,
// sequences and compounds call it again for their parts. The release flag reaches strings,
// sequences and compounds, the classes whose buffers can point to memory of the library; numbers,
// references and enums are held in the buffer itself.
Value cAttrDataToValue(const std::shared_ptr<H5File>& file, void* buffer, const TypeInfo& type, const SpaceInfo& space,
                       bool releaseVariableLength) {
    switch (type.typeClass) {
    case H5T_class_t::STRING: return stringValue(buffer, type, space, releaseVariableLength);
    case H5T_class_t::INTEGER:
    // Bitfields share the integer path, which forces them to unsigned.
    case H5T_class_t::BITFIELD: return integerValue(buffer, type, space);
    case H5T_class_t::FLOAT: return floatValue(buffer, type, space);
    case H5T_class_t::REFERENCE: return referenceValue(file, buffer, type, space);
    case H5T_class_t::ENUM: return enumValue(file, buffer, type);
    case H5T_class_t::ARRAY: throw Error("Array attributes currently not supported.");
    case H5T_class_t::VLEN: return vlenValue(file, buffer, type, space, releaseVariableLength);
    case H5T_class_t::COMPOUND: return compoundValue(file, buffer, type, space, releaseVariableLength);
    default: throw H5TTypeException();
    }
}

}  // namespace h5
