/*
 * Reads a selection of a dataset into an array supplied by the caller's target. The indices are
 * turned into per-axis bounds and then into a pair of dataspaces, the datatype decides the element
 * type of the array and the memory type of the read, and the bytes go straight into the target's
 * storage. Numeric and complex data try the threaded chunk reader first and fall back to a library
 * read, preceded by a check for damaged chunks. Strings take a separate path, as the library
 * allocates them and has to get them back.
 */
#include "conversion/h5_read.h"

#include "conversion/chunk_read.h"

#include "bindings/h5_bindings.h"
#include "h5_create_plist.h"
#include "h5_errors.h"
#include "utility/h5_log.h"

#include <cstring>
#include <optional>
#include <utility>

namespace h5 {

// The source is left with -1 in both identifiers, so its destructor closes nothing and each space
// has one owner.
Selection::Selection(Selection&& other) noexcept
    : fileSpace(std::exchange(other.fileSpace, -1)),
      memorySpace(std::exchange(other.memorySpace, -1)),
      memoryShape(std::move(other.memoryShape)) {}

// An exception must not leave a destructor, so a failure to close is logged here. Code that wants
// to see such a failure calls close itself, as readData does.
Selection::~Selection() {
    try {
        close();
    } catch (const std::exception& e) {
        log::warning(std::string("Failed to release the dataspaces of a read: ") + e.what());
    }
}

void Selection::close() {
    // Nothing is open after a move or an earlier close, so calling this again does no harm.
    if (memorySpace < 0 && fileSpace < 0) return;
    auto& s = HDF5Bindings::instance().H5S;
    // The member is set to -1 before the library call. If that call throws, the destructor does
    // not close the same identifier twice, but it still closes the file dataspace.
    if (memorySpace >= 0) s.close(std::exchange(memorySpace, -1));
    if (fileSpace >= 0) s.close(std::exchange(fileSpace, -1));
}

// Example: dims {10, 20, 30} with the indices 4 and 2:9:3 give start {4, 2, 0}, step {1, 3, 1},
// count {1, 3, 30} and memoryShape {3, 30}. The int index drops its axis from the shape but keeps
// a count of 1, so both describe the same number of elements.
SelectionBounds selectionBounds(const SpaceInfo& space, const std::vector<Index>& indices) {
    const std::size_t rank = static_cast<std::size_t>(space.rank);
    SelectionBounds bounds;
    for (std::size_t a = 0; a < rank; ++a) {
        const std::int64_t extent = space.dims[a];
        // Axes without an index of their own are taken whole.
        if (a >= indices.size()) {
            bounds.start.push_back(0), bounds.step.push_back(1), bounds.count.push_back(extent);
            bounds.memoryShape.push_back(extent);
        } else if (indices[a].isInt()) {
            bounds.start.push_back(indices[a].asInt()), bounds.step.push_back(1), bounds.count.push_back(1);
        } else {
            const Slice s = indices[a].asSlice().getFormattedSlice(extent);
            const std::int64_t stop = *s.stop;
            // stop equal to start is allowed and selects nothing. The test also keeps the count
            // below from becoming negative and its division from being by zero.
            if (stop < s.start || stop > extent || s.start < 0 || s.step < 1) {
                throw Error(
                    "The provided slice is invalid. Please ensure that the slice parameters are within the valid "
                    "range.");
            }
            // Rounds up, as a last partial step still selects an element: 2:9:3 gives (9 - 2 + 3 -
            // 1) / 3 = 3, the elements 2, 5 and 8.
            const std::int64_t n = (stop - s.start + s.step - 1) / s.step;
            bounds.start.push_back(s.start), bounds.step.push_back(s.step), bounds.count.push_back(n);
            bounds.memoryShape.push_back(n);
        }
    }
    return bounds;
}

Selection hypersliceData(const SpaceInfo& space, const std::vector<Index>& indices) {
    SelectionBounds bounds = selectionBounds(space, indices);
    // Owns the spaces from the moment they are created, so they are closed if one of the following
    // steps throws.
    Selection selection;
    selection.memoryShape = std::move(bounds.memoryShape);
    auto& s = HDF5Bindings::instance().H5S;
    // The memory space may have fewer axes than the file space. The library pairs the elements of
    // the two selections in order, so it is their number that has to agree.
    selection.memorySpace = s.createSimple(selection.memoryShape);
    selection.fileSpace = s.createSimple(space.dims);
    // A scalar dataset has nothing to select from: its one element is the whole space.
    if (space.rank > 0) s.selectHyperslab(selection.fileSpace, bounds.start, bounds.step, bounds.count);
    return selection;
}

namespace {

// Accepts a compound of two floats as a complex number and tells which width it is. Nothing is
// converted here: the checks make sure that the bytes can be used as they are.
ElementType complexElementType(const TypeInfo& type) {
    auto& t = HDF5Bindings::instance().H5T;
    auto& h5 = HDF5Bindings::instance().H5;
    const auto n = t.getNMembers(type.nativeType);
    if (n != 2) {
        throw Error("Only complex numbers (2-member compounds) are supported. Found " + std::to_string(n) +
                    " members.");
    }
    TypeInfo members[2];
    std::int64_t offsets[2] = {0, 0};
    for (unsigned i = 0; i < 2; ++i) {
        char* name = t.H5Tget_member_name(type.nativeType, i);
        if (name == nullptr) {
            log::severe("Failed to get member name");
            throw Error("Failed to get member name");
        }
        // The name is fetched to see that the member can be read, not for its text, so it goes
        // straight back to the library.
        h5.H5free_memory(name);
        const Id memberType = t.H5Tget_member_type(type.nativeType, i);
        if (memberType < 0) {
            log::severe("Failed to get member datatype");
            throw Error("Failed to get member datatype");
        }
        members[i] = getTypeInfo(memberType);
        offsets[i] = static_cast<std::int64_t>(t.H5Tget_member_offset(type.nativeType, i));
        if (offsets[i] < 0) {
            log::severe("Failed to get member offset");
            throw Error("Failed to get member offset");
        }
    }
    if (members[0].typeClass != H5T_class_t::FLOAT || members[1].typeClass != H5T_class_t::FLOAT) {
        throw Error("Complex type members must be floats.");
    }
    ElementType result;
    if (members[0].size == 4 && members[1].size == 4) {
        result = ElementType::complex64;
    } else if (members[0].size == 8 && members[1].size == 8) {
        result = ElementType::complex128;
    } else {
        throw Error("Only float32 (complex64) and float64 (complex128) complex types are supported.");
    }
    // The elements land in the array as they are in memory: two adjacent floats and nothing else.
    const std::int64_t s = members[0].size;
    // For two 8-byte floats the element must take 16 bytes and the offsets must be 0 and 8. A
    // padded element of 24 bytes fails the first test, offsets 0 and 4 fail the second, and 4 and
    // 4 add up to 8 but fail the third, as neither member starts the element.
    if (type.size != 2 * s || offsets[0] + offsets[1] != s || (offsets[0] != 0 && offsets[1] != 0)) {
        throw Error("Complex compound members must be two adjacent floats filling the element (size " +
                    std::to_string(type.size) + ").");
    }
    members[0].dispose();
    members[1].dispose();
    return result;
}

// Reads variable-length strings in two steps: the library fills a vector with pointers to strings
// it allocates, and these are handed to the target one by one. Afterwards the strings are
// reclaimed, on failure too.
void readStrings(Id datasetId, const TypeInfo& type, const Selection& selection, ArrayTarget& target) {
    auto& b = HDF5Bindings::instance();
    const auto cset = b.H5T.getCSet(type.nativeType);
    if (cset != H5T_cset_t::ASCII && cset != H5T_cset_t::UTF8) throw Error("Unsupported character set for string dataset.");
    // When int indices drop every axis, or the dataset is a scalar, the result is an array holding
    // one element.
    const std::vector<std::int64_t> shape =
        selection.memoryShape.empty() ? std::vector<std::int64_t>{1} : selection.memoryShape;
    const std::int64_t c = getNElem(shape);
    target.create(shape, ElementType::string);
    if (b.H5T.isVariableStr(type.nativeType) < 1) {
        throw Error("Fixed-length string datasets are not yet supported. Please use variable-length (VLEN) strings.");
    }
    std::vector<char*> pointers(static_cast<std::size_t>(c), nullptr);
    b.H5D.read(datasetId, type.nativeType, selection.memorySpace, selection.fileSpace, pointers.data());
    bool reclaimed = false;
    try {
        for (std::int64_t j = 0; j < c; ++j) {
            const char* p = pointers[static_cast<std::size_t>(j)];
            // A null entry is passed on as null with length 0, so the target can tell it from an
            // empty string, which has a valid pointer.
            if (p == nullptr) {
                target.setString(j, nullptr, 0);
            } else {
                target.setString(j, p, static_cast<std::int64_t>(std::strlen(p)));
            }
        }
        // Set before the call, not after it: if reclaim itself throws, the handler must not
        // reclaim the same pointers a second time.
        reclaimed = true;
        b.H5T.reclaim(type.nativeType, selection.memorySpace, pointers.data());
    } catch (...) {
        if (!reclaimed) {
            // A failure here is dropped in favour of the error that interrupted the loop.
            try {
                b.H5T.reclaim(type.nativeType, selection.memorySpace, pointers.data());
            } catch (...) {
            }
        }
        throw;
    }
}

// The code of the first filter of the dataset's pipeline that the library cannot read with.
std::optional<int> missingFilter(Id datasetId) {
    // Runs when a read has already failed, to explain why. An error while looking gives no answer
    // rather than replacing the original failure.
    try {
        auto& p = HDF5Bindings::instance().H5P;
        CreatePlist plist(datasetId);
        const std::int64_t count = p.getNFilters(plist.id());
        for (std::int64_t i = 0; i < count; ++i) {
            // The filters are tried in pipeline order, so with several unreadable ones the first
            // is named.
            if (!p.canDecodeFilterAt(plist.id(), static_cast<unsigned>(i)))
                return p.getFilterCode(plist.id(), static_cast<unsigned>(i));
        }
    } catch (const Error&) {
        // The pipeline cannot be told: the read's own failure stands.
    }
    return std::nullopt;
}

}  // namespace

// Goes from type and space to the selection, then to the memory type, then to the read. The
// target's array is created only after the type is accepted, so an unsupported numeric type fails
// before anything is allocated.
void readData(Id datasetId, const std::vector<Index>& indices, ArrayTarget& target, const std::string& datasetPath) {
    auto& b = HDF5Bindings::instance();
    // Failures name the dataset by its path: a user cannot tell anything from an identifier.
    const std::string named = datasetPath.empty() ? std::to_string(datasetId) : datasetPath;
    log::info("Reading data from dataset " + std::to_string(datasetId));
    TypeInfo type = getTypeInfo(b.H5D.getType(datasetId));
    SpaceInfo space = getSpaceInfo(b.H5D.getSpace(datasetId));
    // Comes before the choice of type, so an invalid slice is reported whatever the dataset holds.
    Selection selection = hypersliceData(space, indices);

    ElementType elementType = ElementType::float64;
    Id memoryType = -1;
    const std::int64_t s = type.size;
    // Pairs the array's element type with the library type that has the same layout in memory. The
    // two must be changed together, because the read writes directly into the array.
    switch (type.typeClass) {
    case H5T_class_t::INTEGER:
        if (s == 4) {
            // Unsigned 32-bit values do not all fit int32: they are read as int64.
            if (isUnsignedNative(type.nativeType)) {
                // Here the memory type differs from the file's type, so readDeflatedChunks
                // declines and the library converts while reading.
                elementType = ElementType::int64, memoryType = b.H5T.native(NativeType::LLONG);
            } else {
                elementType = ElementType::int32, memoryType = b.H5T.native(NativeType::INT);
            }
        } else if (s == 8) {
            // Unsigned 64-bit values from 2^63 on do not fit int64; as float64 they keep their
            // magnitude (the engine computes in float64 anyway).
            if (isUnsignedNative(type.nativeType)) {
                elementType = ElementType::float64, memoryType = b.H5T.native(NativeType::DOUBLE);
            } else {
                elementType = ElementType::int64, memoryType = b.H5T.native(NativeType::LLONG);
            }
        } else {
            throw Error("Only 32 and 64 bit integer types are supported.");
        }
        break;
    case H5T_class_t::FLOAT:
        if (s == 4) {
            elementType = ElementType::float32, memoryType = b.H5T.native(NativeType::FLOAT);
        } else if (s == 8) {
            elementType = ElementType::float64, memoryType = b.H5T.native(NativeType::DOUBLE);
        } else {
            throw Error("Only 32 and 64 bit float types are supported.");
        }
        break;
    case H5T_class_t::COMPOUND:
        elementType = complexElementType(type);
        // The compound is read in its own native layout, which complexElementType has found to be
        // two adjacent floats.
        memoryType = type.nativeType;
        break;
    case H5T_class_t::STRING:
        // Strings need a target array of their own kind and a reclaim afterwards, so this case
        // does the whole read and returns without reaching the numeric path below.
        readStrings(datasetId, type, selection, target);
        selection.close();
        space.dispose();
        type.dispose();
        return;
    default:
        throw Error("Unsupported HDF5 type class " + toString(type.typeClass) + " (size " + std::to_string(s) +
                    ") for dataset " + named +
                    ". Supported: integer, float, complex, and variable-length (VLEN) string.");
    }

    // As for strings, a selection with no axes left becomes an array of one element.
    const std::vector<std::int64_t> shape =
        selection.memoryShape.empty() ? std::vector<std::int64_t>{1} : selection.memoryShape;
    // The target owns this memory. Both ways of reading below fill it in place, with no buffer in
    // between.
    void* storage = target.create(shape, elementType);
    // DamagedChunkError derives from Error, so its handler has to stand first or the general one
    // would take it.
    try {
        // A false answer may have left part of the storage written, which does no harm as the
        // library then reads the whole selection over it. The check comes before that read, so
        // that a damaged chunk ends in an error instead of unset values.
        if (!readDeflatedChunks(datasetId, type.typeId, memoryType, space, indices, storage, ChunkReadOptions{})) {
            checkDeflatedChunks(datasetId, space, indices);
            b.H5D.read(datasetId, memoryType, selection.memorySpace, selection.fileSpace, storage);
        }
    } catch (const DamagedChunkError&) {
        throw Error("The variable " + named + " cannot be read: a compressed chunk is damaged");
    } catch (const Error& failure) {
        // The pipeline is examined only after a failure, so successful reads do not pay for it.
        // The library's own reason travels along in the new error.
        if (const std::optional<int> code = missingFilter(datasetId)) {
            throw Error("The variable " + named + " is compressed with filter " + std::to_string(*code) +
                            ", which this program cannot read",
                        failure.libraryReason());
        }
        // No unreadable filter was found, so the original error goes on unchanged.
        throw;
    }
    log::info("Data read from dataset " + std::to_string(datasetId) + " successfully (zero-copy, dtype: " +
              elementTypeText(elementType) + ")");
    // Closed explicitly rather than left to the destructor, which would merely log a failure.
    selection.close();
    space.dispose();
    type.dispose();
}

}  // namespace h5
