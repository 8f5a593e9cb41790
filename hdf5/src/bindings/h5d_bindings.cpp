/*
 * Wraps the library's dataset calls: opening and closing, describing a dataset, reading it through
 * a selection, and fetching single chunks as stored. Negative answers become a severe log line and
 * a thrown Error, except in tryOpen, which returns them. The ids for space, type and creation
 * properties belong to the caller. The two chunk functions are optional in the loaded library, and
 * their absence shows up when they are used, not when the object is built.
 */
#include "bindings/h5_bindings.h"
#include "bindings/h5_lookup.h"

namespace h5 {

using detail::bindFunction;
using detail::fail;
using detail::requireSymbol;

// The comma expressions run requireSymbol first and keep the value of the last operand, so a
// library lacking H5Dget_access_plist, H5Dwrite or H5Dcreate2 is refused although no pointer to
// them is stored. The last two members use tryLookup instead and may be null.
H5DBindings::H5DBindings(const SharedLibrary& lib)
    : _open(bindFunction<capi::H5Dopen2_t>(lib, "H5Dopen2")),
      _close(bindFunction<capi::H5Dclose_t>(lib, "H5Dclose")),
      _getSpace(bindFunction<capi::H5Dget_space_t>(lib, "H5Dget_space")),
      _getType(bindFunction<capi::H5Dget_type_t>(lib, "H5Dget_type")),
      _getCreatePlist(bindFunction<capi::H5Dget_create_plist_t>(lib, "H5Dget_create_plist")),
      _getStorageSize((requireSymbol(lib, "H5Dget_access_plist"),
                       bindFunction<capi::H5Dget_storage_size_t>(lib, "H5Dget_storage_size"))),
      _read(bindFunction<capi::H5Dread_t>(lib, "H5Dread")),
      _refresh((requireSymbol(lib, "H5Dwrite"), requireSymbol(lib, "H5Dcreate2"),
                bindFunction<capi::H5Drefresh_t>(lib, "H5Drefresh"))),
      _chunkInfo(reinterpret_cast<capi::H5Dget_chunk_info_by_coord_t>(lib.tryLookup("H5Dget_chunk_info_by_coord"))),
      _readChunk(reinterpret_cast<capi::H5Dread_chunk_t>(lib.tryLookup("H5Dread_chunk"))) {}

// For probing: a negative id comes back without a log line or an exception, so the caller must
// test it before use.
Id H5DBindings::tryOpen(Id locationId, const ByteString& name) const { return _open(locationId, name.c_str(), capi::kDefault); }

Id H5DBindings::open(Id locationId, const ByteString& name) const {
    const Id answer = _open(locationId, name.c_str(), capi::kDefault);
    log::info("Opened dataset with the id " + std::to_string(answer));
    if (answer < 0) {
        fail("Failed to open dataset with name " + charToStringASCII(name.c_str()) + " at the id " +
                 std::to_string(answer),
             "Failed to open dataset");
    }
    return answer;
}

void H5DBindings::close(Id datasetId) const {
    const auto answer = _close(datasetId);
    log::info("Closed dataset with id " + std::to_string(datasetId));
    if (answer < 0) {
        fail("Failed to close dataset with status " + std::to_string(answer) + " and id " + std::to_string(datasetId),
             "Failed to close dataset");
    }
}

Id H5DBindings::getSpace(Id datasetId) const {
    const Id answer = _getSpace(datasetId);
    log::fine("Got dataspace for dataset with id " + std::to_string(datasetId));
    if (answer < 0) {
        fail("Failed to get dataspace for dataset with id " + std::to_string(datasetId), "Failed to get dataspace");
    }
    return answer;
}

Id H5DBindings::getType(Id datasetId) const {
    const Id answer = _getType(datasetId);
    if (answer < 0) {
        fail("Failed to get datatype for dataset with id " + std::to_string(datasetId), "Failed to get datatype");
    }
    return answer;
}

Id H5DBindings::getCreatePlist(Id datasetId) const {
    const Id answer = _getCreatePlist(datasetId);
    if (answer < 0) {
        fail("Failed to get create property list for dataset with id " + std::to_string(datasetId),
             "Failed to get create property list");
    }
    return answer;
}

std::int64_t H5DBindings::getStorageSize(Id datasetId) const {
    // The library's size is unsigned. After the cast, values from 2^63 upwards are negative and
    // take the failure path, while zero is returned as an ordinary size.
    const auto answer = static_cast<std::int64_t>(_getStorageSize(datasetId));
    if (answer < 0) {
        fail("Failed to get storage size for dataset with id " + std::to_string(datasetId),
             "Failed to get storage size");
    }
    return answer;
}

// The buffer must have room for the elements that memorySpace selects, each in the layout of
// memoryType. The transfer property list is the default one.
void H5DBindings::read(Id datasetId, Id memoryType, Id memorySpace, Id fileSpace, void* buffer) const {
    if (_read(datasetId, memoryType, memorySpace, fileSpace, capi::kDefault, buffer) < 0) {
        fail("Failed to read dataset with id " + std::to_string(datasetId), "Failed to read dataset");
    }
}

void H5DBindings::refresh(Id datasetId) const {
    const auto answer = _refresh(datasetId);
    log::fine("Refreshed dataset with id " + std::to_string(datasetId));
    if (answer < 0) {
        fail("Failed to refresh dataset with id " + std::to_string(datasetId), "Failed to refresh dataset");
    }
}

std::uint64_t H5DBindings::chunkStorageSize(Id datasetId, const std::vector<std::uint64_t>& offset) const {
    // The offset is counted in elements, not chunks, with one entry per dimension: with 10 by 20
    // chunks, the chunk in the second row and third column starts at {10, 40}. It is copied
    // because hsize_t and uint64_t may be distinct types, whose pointers do not convert.
    std::vector<capi::hsize_t> at(offset.begin(), offset.end());
    capi::hsize_t bytes = 0;
    capi::haddr_t address = 0;
    unsigned filterMask = 0;
    // The null test comes first, so a library without the function gives the same error as a
    // failed call. The mask and address are filled because the call reports them, then dropped.
    if (_chunkInfo == nullptr || _chunkInfo(datasetId, at.data(), &filterMask, &address, &bytes) < 0) {
        fail("Failed to get the stored size of a chunk of dataset with id " + std::to_string(datasetId),
             "Failed to get chunk storage size");
    }
    return bytes;
}

// Delivers the chunk as stored, without undoing filters such as compression. The buffer therefore
// needs the byte count that chunkStorageSize gives for the same offset, and a set bit in
// filterMask means that the filter at that position was skipped when the chunk was written.
void H5DBindings::readRawChunk(Id datasetId, const std::vector<std::uint64_t>& offset, std::uint32_t* filterMask,
                               void* buffer) const {
    std::vector<capi::hsize_t> at(offset.begin(), offset.end());
    if (_readChunk == nullptr || _readChunk(datasetId, capi::kDefault, at.data(), filterMask, buffer) < 0) {
        fail("Failed to read a stored chunk of dataset with id " + std::to_string(datasetId), "Failed to read chunk");
    }
}

}  // namespace h5
