#pragma once

// The binding to the HDF5 C library: one object per thread, made on first use, holding one
// binding object per group of library functions. Every wrapper logs to "hdf5" and turns a
// negative answer into h5::Error with a fixed text.

#include "bindings/h5_api.h"
#include "bindings/h5_library.h"
#include "h5_base_type.h"
#include "h5_filter.h"
#include "utility/h5_enums.h"
#include "utility/h5_text.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <functional>
#include <string>
#include <vector>

namespace h5 {

class H5Bindings {
public:
    explicit H5Bindings(const SharedLibrary& lib);
    // Opens the library and sends its own error reports to the log instead of stderr: every
    // failure reaches the caller as an Error, so the library's stack is a detail, one log
    // record per failed call.
    void open() const;
    capi::H5free_memory_t H5free_memory;

private:
    capi::H5open_t _H5open;
    capi::H5Eset_auto2_t _setAuto = nullptr;  // optional
    capi::H5Ewalk2_t _walkErrors = nullptr;   // optional
};

class H5ABindings {
public:
    explicit H5ABindings(const SharedLibrary& lib);
    Id open(Id objectId, const ByteString& name) const;
    // As open, but a negative answer instead of a failure, and nothing logged.
    Id tryOpen(Id objectId, const ByteString& name) const;
    void close(Id attributeId) const;
    std::int64_t getNumAttrs(Id objectId) const;
    std::string getNameByIdx(Id objectId, std::int64_t index) const;
    Id getType(Id attributeId) const;
    Id getSpace(Id attributeId) const;
    void read(Id attributeId, Id memoryType, void* buffer) const;

private:
    ByteString _dot;
    capi::H5Aopen_t _open;
    capi::H5Aclose_t _close;
    capi::H5Aget_num_attrs_t _getNumAttrs;
    capi::H5Aget_name_by_idx_t _getNameByIdx;
    capi::H5Aget_type_t _getType;
    capi::H5Aget_space_t _getSpace;
    capi::H5Aread_t _read;
};

class H5DBindings {
public:
    explicit H5DBindings(const SharedLibrary& lib);
    Id open(Id locationId, const ByteString& name) const;
    // As open, but a negative answer instead of a failure, and nothing logged.
    Id tryOpen(Id locationId, const ByteString& name) const;
    void close(Id datasetId) const;
    Id getSpace(Id datasetId) const;
    Id getType(Id datasetId) const;
    Id getCreatePlist(Id datasetId) const;
    std::int64_t getStorageSize(Id datasetId) const;
    void read(Id datasetId, Id memoryType, Id memorySpace, Id fileSpace, void* buffer) const;
    void refresh(Id datasetId) const;
    // Stored chunks as they are on disk, filters not undone. Optional in the library: without
    // them callers read through read().
    bool hasRawChunkReads() const { return _chunkInfo != nullptr && _readChunk != nullptr; }
    // The stored bytes of the chunk that starts at offset; 0 when it was never written. Fails
    // on a dataset that has no chunk stored at all (getStorageSize 0).
    std::uint64_t chunkStorageSize(Id datasetId, const std::vector<std::uint64_t>& offset) const;
    // Reads the stored chunk into buffer (chunkStorageSize bytes); filterMask gets the filters
    // that were skipped for it (bit i: the i-th filter of the pipeline).
    void readRawChunk(Id datasetId, const std::vector<std::uint64_t>& offset, std::uint32_t* filterMask,
                      void* buffer) const;

private:
    capi::H5Dopen2_t _open;
    capi::H5Dclose_t _close;
    capi::H5Dget_space_t _getSpace;
    capi::H5Dget_type_t _getType;
    capi::H5Dget_create_plist_t _getCreatePlist;
    capi::H5Dget_storage_size_t _getStorageSize;
    capi::H5Dread_t _read;
    capi::H5Drefresh_t _refresh;
    capi::H5Dget_chunk_info_by_coord_t _chunkInfo = nullptr;
    capi::H5Dread_chunk_t _readChunk = nullptr;
};

class H5FBindings {
public:
    explicit H5FBindings(const SharedLibrary& lib);
    // Read-only, single-writer/multiple-reader read mode, without the library's file lock
    // where it can be left out: a program writing the file holds that lock (and a reader's
    // would keep it from writing), and every read of a file being written is judged by the
    // plot engine. The path goes to the library as UTF-8. A failure carries the library's
    // first cause (Error::libraryReason).
    Id open(const std::string& path) const;
    void close(Id fileId) const;
    // Drops every identifier the library holds in files opened under the name (as given to
    // open), quietly; answers how many. 0 when the library lacks the calls that list them.
    std::size_t releaseEveryIdOf(const std::string& name) const;

private:
    capi::H5Fopen_t _open;
    capi::H5Fclose_t _close;
    capi::H5Ewalk2_t _walkErrors = nullptr;  // optional
    // Optional: the open identifiers of the library and what file they belong to.
    capi::H5Fget_obj_count_t _objCount = nullptr;
    capi::H5Fget_obj_ids_t _objIds = nullptr;
    capi::H5Fget_name_t _getName = nullptr;
    capi::H5Idec_ref_t _decRef = nullptr;
    capi::H5Eget_auto2_t _getAuto = nullptr;
    capi::H5Eset_auto2_t _setAuto = nullptr;
    // Optional (1.10.7 and later): an access list that leaves out the file lock.
    capi::H5Pcreate_t _createPlist = nullptr;
    capi::H5Pclose_t _closePlist = nullptr;
    capi::H5Pset_file_locking_t _setFileLocking = nullptr;
    const capi::hid_t* _fileAccessClass = nullptr;
};

class H5GBindings {
public:
    explicit H5GBindings(const SharedLibrary& lib);
    Id open(Id locationId, const ByteString& name) const;
    // As open, but a negative answer instead of a failure, and nothing logged.
    Id tryOpen(Id locationId, const ByteString& name) const;
    void close(Id groupId) const;
    std::int64_t getNumObjs(Id groupId) const;

private:
    capi::H5Gopen2_t _open;
    capi::H5Gclose_t _close;
    capi::H5Gget_num_objs_t _getNumObjs;
};

class H5LBindings {
public:
    explicit H5LBindings(const SharedLibrary& lib);
    std::string getNameByIdx(Id locationId, std::int64_t index) const;
    // The names of every link of the group, in increasing name order, from one pass over the
    // group (a by-index call rebuilds and sorts a dense group's link table each time).
    // Each name as read (UTF-8 or one character per byte) and as the bytes the library holds.
    struct LinkName {
        std::string name;
        ByteString bytes;
    };
    std::vector<LinkName> linkNames(Id groupId) const;

private:
    ByteString _dot;
    capi::H5Lget_name_by_idx_t _getNameByIdx;
    capi::H5Literate_t _iterate;
};

class H5OBindings {
public:
    explicit H5OBindings(const SharedLibrary& lib);
    // Fills a record of at least recordSize() zero-filled bytes.
    void getInfoByIdx(Id locationId, std::int64_t index, void* info) const;
    // As getInfoByIdx, but answers false instead of failing, for links whose target is gone.
    bool tryGetInfoByIdx(Id locationId, std::int64_t index, void* info) const;
    // The record of the object a link of the group leads to, by the link's name (bytes as the
    // library gave them); false, with nothing printed, for a link whose target is gone.
    bool tryGetInfoByName(Id groupId, const ByteString& linkName, void* info) const;
    // The object's place in its file (see objectKey) from a filled record.
    std::string recordKey(const void* info) const;
    // Runs attempt with the library's error print silenced (an attempt that may well fail).
    bool quietly(const std::function<bool()>& attempt) const;
    std::size_t recordSize() const { return capi::kObjectInfoRecordSize; }
    // The object type of a filled record, read with the layout of the loaded library version.
    std::int64_t recordType(const void* info) const;
    bool usesInfo2Record() const { return _info2; }
    // Where an open object lives: its file number and address (or token) as bytes; two links
    // to one object give the same key.
    std::string objectKey(Id objectId) const;

private:
    ByteString _dot;
    capi::H5Oget_info_by_idx_t _getInfoByIdx;
    capi::H5Oget_info_t _getInfo;
    capi::H5Oget_info_by_name_t _getInfoByName;
    // Optional: silence the library's error print while probing a link that may be broken.
    capi::H5Eget_auto2_t _getAuto = nullptr;
    capi::H5Eset_auto2_t _setAuto = nullptr;
    bool _info2;
    std::size_t _typeOffset;
};

class H5PBindings {
public:
    explicit H5PBindings(const SharedLibrary& lib);
    void close(Id plistId) const;
    H5D_layout_t getLayout(Id plistId) const;
    std::vector<std::int64_t> getChunkSize(Id plistId) const;
    std::int64_t getNFilters(Id plistId) const;
    FilterSettings getFilter(Id plistId, double ratio) const;
    // The code of the filter at a position of the pipeline, whatever filter it is.
    int getFilterCode(Id plistId, unsigned index) const;
    // The filter at a position of the pipeline; none when its code is not one of H5Z_filter_t.
    std::optional<FilterSettings> getFilterAt(Id plistId, unsigned index, double ratio) const;
    // Whether the library has the filter at that position for reading (built in, registered,
    // or a plugin it has loaded); a read tries to load a plugin first.
    bool canDecodeFilterAt(Id plistId, unsigned index) const;
    // The chunk options (partial edge chunks left unfiltered, ...); none when the library
    // cannot tell.
    std::optional<unsigned> getChunkOpts(Id plistId) const;

private:
    capi::H5Pclose_t _close;
    capi::H5Pget_layout_t _getLayout;
    capi::H5Pget_chunk_t _getChunk;
    capi::H5Pget_nfilters_t _getNFilters;
    capi::H5Pget_filter2_t _getFilter2;
    capi::H5Pget_chunk_opts_t _getChunkOpts = nullptr;
};

class H5SBindings {
public:
    explicit H5SBindings(const SharedLibrary& lib);
    void close(Id spaceId) const;
    std::int64_t getSimpleExtentNdims(Id spaceId) const;
    std::vector<std::int64_t> getSimpleExtentDims(Id spaceId, std::int64_t rank) const;
    // The largest extents the dataspace may grow to; -1 for an unlimited one.
    std::vector<std::int64_t> getSimpleExtentMaxDims(Id spaceId, std::int64_t rank) const;
    // A null dataspace holds no element at all (not even the one of a scalar).
    bool isNull(Id spaceId) const;
    Id createSimple(const std::vector<std::int64_t>& extents) const;
    void selectHyperslab(Id spaceId, const std::vector<std::int64_t>& start, const std::vector<std::int64_t>& step,
                         const std::vector<std::int64_t>& count) const;

private:
    capi::H5Sclose_t _close;
    capi::H5Sget_simple_extent_ndims_t _getNdims;
    capi::H5Sget_simple_extent_dims_t _getDims;
    capi::H5Sget_simple_extent_type_t _getType;
    capi::H5Screate_simple_t _createSimple;
    capi::H5Sselect_hyperslab_t _selectHyperslab;
};

// The native datatype identifiers read from the library's constants, in this order.
enum class NativeType {
    SCHAR, SHORT, INT, LONG, LLONG, UCHAR, USHORT, UINT, ULONG, ULLONG,
    FLOAT, DOUBLE, LDOUBLE, B8, B16, B32, B64,
};
inline constexpr std::size_t kNativeTypeCount = 17;

class H5TBindings {
public:
    explicit H5TBindings(const SharedLibrary& lib);
    void close(Id typeId) const;
    H5T_class_t getClass(Id typeId) const;
    Id getNativeType(Id typeId) const;
    std::int64_t getSize(Id typeId) const;
    Id getSuper(Id typeId) const;
    std::int64_t getNMembers(Id typeId) const;
    std::int64_t isVariableStr(Id typeId) const;
    H5T_cset_t getCSet(Id typeId) const;
    void reclaim(Id typeId, Id spaceId, void* buffer) const;
    bool equalType(Id a, Id b) const;
    BaseType getBaseTypeFromNativeType(Id nativeType, std::int64_t size) const;

    Id native(NativeType which) const { return _native[static_cast<std::size_t>(which)]; }

    // Called directly, answers checked by the callers.
    capi::H5Tget_member_type_t H5Tget_member_type;
    capi::H5Tget_member_offset_t H5Tget_member_offset;
    capi::H5Tget_member_name_t H5Tget_member_name;
    capi::H5Tget_member_value_t H5Tget_member_value;
    capi::H5free_memory_t H5free_memory;

private:
    capi::H5Tclose_t _close;
    capi::H5Tget_class_t _getClass;
    capi::H5Tget_super_t _getSuper;
    capi::H5Tget_size_t _getSize;
    capi::H5Tis_variable_str_t _isVariableStr;
    capi::H5Tget_cset_t _getCSet;
    capi::H5Tget_native_type_t _getNativeType;
    capi::H5Tequal_t _equal;
    capi::H5Tget_nmembers_t _getNMembers;
    capi::H5Treclaim_t _reclaim;
    std::array<Id, kNativeTypeCount> _native{};
};

class H5RBindings {
public:
    explicit H5RBindings(const SharedLibrary& lib);
    Id deReference(Id locationId, const void* reference) const;
    std::string getName(Id locationId, const void* reference) const;
    H5O_type_t getObjType(Id locationId, const void* reference) const;

private:
    capi::H5Rdereference2_t _dereference;
    capi::H5Rget_name_t _getName;
    capi::H5Rget_obj_type2_t _getObjType;
};

class HDF5Bindings {
public:
    // The calling thread's binding, built on first use. A failed build keeps nothing, so the
    // next call tries again. Fails with LibraryLoadError, SymbolLookupError or
    // "Failed to open HDF5 library".
    static HDF5Bindings& instance();
    // How many bindings the process has built so far (one per thread that used the library).
    static std::uint64_t builds();

    HDF5Bindings(const HDF5Bindings&) = delete;
    HDF5Bindings& operator=(const HDF5Bindings&) = delete;

    const SharedLibrary& library() const { return *_library; }

private:
    explicit HDF5Bindings(std::shared_ptr<SharedLibrary> library);
    std::shared_ptr<SharedLibrary> _library;

public:
    // Built in this order.
    const H5Bindings H5;
    const H5ABindings H5A;
    const H5DBindings H5D;
    const H5FBindings H5F;
    const H5GBindings H5G;
    const H5LBindings H5L;
    const H5PBindings H5P;
    const H5SBindings H5S;
    const H5TBindings H5T;
    const H5OBindings H5O;
    const H5RBindings H5R;
};

// Opens a group, dataset or attribute by name in each form it may have in the file (see
// nameForms): the earlier forms quietly, the last one with the failure reported as usual.
template <class Bindings>
Id openByName(const Bindings& bindings, const H5OBindings& objects, Id location, std::string_view name) {
    const std::vector<ByteString> forms = nameForms(name);
    for (std::size_t i = 0; i + 1 < forms.size(); ++i) {
        Id id = -1;
        objects.quietly([&] {
            id = bindings.tryOpen(location, forms[i]);
            return id >= 0;
        });
        if (id >= 0) return id;
    }
    return bindings.open(location, forms.back());
}

}  // namespace h5
