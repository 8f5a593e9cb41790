#pragma once

// The C interface of the HDF5 library as this binding calls it: integer types, the function
// signatures it looks up, the constants it passes and the record layouts it reads. Written
// without hdf5.h; h5_layout.cpp checks every item against the installed headers.

#include <cstddef>
#include <cstdint>

namespace h5 {

// A library identifier (file, group, dataset, attribute, type, space, property list).
using Id = std::int64_t;

namespace capi {

using hid_t = std::int64_t;
using herr_t = int;
using htri_t = int;
using hsize_t = unsigned long long;
using ssize_t = std::ptrdiff_t;
using cenum = int;  // every enumeration argument (index type, order, reference type, ...)

using H5open_t = herr_t (*)();
using H5free_memory_t = herr_t (*)(void*);

using H5Aopen_t = hid_t (*)(hid_t, const char*, hid_t);
using H5Aclose_t = herr_t (*)(hid_t);
using H5Aget_num_attrs_t = int (*)(hid_t);
using H5Aget_name_by_idx_t = ssize_t (*)(hid_t, const char*, cenum, cenum, hsize_t, char*, std::size_t, hid_t);
using H5Aget_type_t = hid_t (*)(hid_t);
using H5Aget_space_t = hid_t (*)(hid_t);
using H5Aread_t = herr_t (*)(hid_t, hid_t, void*);

using H5Dopen2_t = hid_t (*)(hid_t, const char*, hid_t);
using H5Dclose_t = herr_t (*)(hid_t);
using H5Dget_space_t = hid_t (*)(hid_t);
using H5Dget_type_t = hid_t (*)(hid_t);
using H5Dget_create_plist_t = hid_t (*)(hid_t);
using H5Dget_storage_size_t = hsize_t (*)(hid_t);
using H5Dread_t = herr_t (*)(hid_t, hid_t, hid_t, hid_t, hid_t, void*);
using H5Drefresh_t = herr_t (*)(hid_t);
using haddr_t = std::uint64_t;
using H5Dget_chunk_info_by_coord_t = herr_t (*)(hid_t, const hsize_t*, unsigned*, haddr_t*, hsize_t*);
using H5Dread_chunk_t = herr_t (*)(hid_t, hid_t, const hsize_t*, std::uint32_t*, void*);

using H5Fopen_t = hid_t (*)(const char*, unsigned, hid_t);
using H5Fclose_t = herr_t (*)(hid_t);
using H5Fget_obj_count_t = ssize_t (*)(hid_t, unsigned);
using H5Fget_obj_ids_t = ssize_t (*)(hid_t, unsigned, std::size_t, hid_t*);
using H5Fget_name_t = ssize_t (*)(hid_t, char*, std::size_t);
using H5Idec_ref_t = int (*)(hid_t);
inline constexpr unsigned kObjAll = 0x1F;  // H5F_OBJ_ALL: every kind; as a file id, every file

using H5Gopen2_t = hid_t (*)(hid_t, const char*, hid_t);
using H5Gclose_t = herr_t (*)(hid_t);
using H5Gget_num_objs_t = herr_t (*)(hid_t, hsize_t*);

using H5Lget_name_by_idx_t = ssize_t (*)(hid_t, const char*, cenum, cenum, hsize_t, char*, std::size_t, hid_t);
// H5Literate2 (1.12) and H5Literate (1.10): one pass over a group's links. The link record
// passed to the callback differs between the two; the binding does not read it.
using H5Literate_op_t = herr_t (*)(hid_t, const char*, const void*, void*);
using H5Literate_t = herr_t (*)(hid_t, cenum, cenum, hsize_t*, H5Literate_op_t, void*);

// H5Oget_info_by_idx3 (1.12, fills H5O_info2_t) and H5Oget_info_by_idx2 (1.10, fills H5O_info_t).
using H5Oget_info_by_idx_t = herr_t (*)(hid_t, const char*, cenum, cenum, hsize_t, void*, unsigned, hid_t);
// H5Oget_info3 (1.12) and H5Oget_info2 (1.10): the same records for an open object.
using H5Oget_info_t = herr_t (*)(hid_t, void*, unsigned);
// H5Oget_info_by_name3 (1.12) and H5Oget_info_by_name2 (1.10): the same records by link name.
using H5Oget_info_by_name_t = herr_t (*)(hid_t, const char*, void*, unsigned, hid_t);

using H5Pclose_t = herr_t (*)(hid_t);
using H5Pcreate_t = hid_t (*)(hid_t);
using H5Pset_file_locking_t = herr_t (*)(hid_t, bool, bool);
using H5Pget_layout_t = cenum (*)(hid_t);
using H5Pget_chunk_t = int (*)(hid_t, int, hsize_t*);
using H5Pget_nfilters_t = int (*)(hid_t);
using H5Pget_chunk_opts_t = herr_t (*)(hid_t, unsigned*);
using H5Pget_filter2_t = cenum (*)(hid_t, unsigned, unsigned*, std::size_t*, unsigned*, std::size_t, char*, unsigned*);

using H5Sclose_t = herr_t (*)(hid_t);
using H5Sget_simple_extent_ndims_t = int (*)(hid_t);
using H5Sget_simple_extent_dims_t = int (*)(hid_t, hsize_t*, hsize_t*);
using H5Sget_simple_extent_type_t = cenum (*)(hid_t);

using H5E_auto2_t = herr_t (*)(hid_t, void*);
using H5Eget_auto2_t = herr_t (*)(hid_t, H5E_auto2_t*, void**);
using H5Eset_auto2_t = herr_t (*)(hid_t, H5E_auto2_t, void*);
// One entry of the library's error stack (H5E_error2_t) and its walk (H5Ewalk2).
struct ErrorRecord {
    hid_t cls_id;
    hid_t maj_num;
    hid_t min_num;
    unsigned line;
    const char* func_name;
    const char* file_name;
    const char* desc;
};
using H5E_walk2_op_t = herr_t (*)(unsigned, const ErrorRecord*, void*);
using H5Ewalk2_t = herr_t (*)(hid_t, cenum, H5E_walk2_op_t, void*);
inline constexpr cenum kWalkUpward = 0;  // H5E_WALK_UPWARD: from where the failure arose
using H5Screate_simple_t = hid_t (*)(int, const hsize_t*, const hsize_t*);
using H5Sselect_hyperslab_t = herr_t (*)(hid_t, cenum, const hsize_t*, const hsize_t*, const hsize_t*, const hsize_t*);

using H5Tclose_t = herr_t (*)(hid_t);
using H5Tget_class_t = cenum (*)(hid_t);
using H5Tget_super_t = hid_t (*)(hid_t);
using H5Tget_size_t = std::size_t (*)(hid_t);
using H5Tis_variable_str_t = htri_t (*)(hid_t);
using H5Tget_cset_t = cenum (*)(hid_t);
using H5Tget_native_type_t = hid_t (*)(hid_t, cenum);
using H5Tequal_t = htri_t (*)(hid_t, hid_t);
using H5Tget_nmembers_t = int (*)(hid_t);
using H5Tget_member_type_t = hid_t (*)(hid_t, unsigned);
using H5Tget_member_offset_t = std::size_t (*)(hid_t, unsigned);
using H5Tget_member_name_t = char* (*)(hid_t, unsigned);
using H5Tget_member_value_t = herr_t (*)(hid_t, unsigned, void*);
// H5Treclaim (1.12) and H5Dvlen_reclaim (1.10) take the same arguments.
using H5Treclaim_t = herr_t (*)(hid_t, hid_t, hid_t, void*);

using H5Rdereference2_t = hid_t (*)(hid_t, hid_t, cenum, const void*);
using H5Rget_name_t = ssize_t (*)(hid_t, cenum, const void*, char*, std::size_t);
using H5Rget_obj_type2_t = herr_t (*)(hid_t, cenum, const void*, cenum*);

inline constexpr hid_t kDefault = 0;               // H5P_DEFAULT
inline constexpr unsigned kReadOnlySwmrRead = 0x40; // H5F_ACC_RDONLY | H5F_ACC_SWMR_READ
inline constexpr cenum kIndexName = 0;             // H5_INDEX_NAME
inline constexpr cenum kIterInc = 0;               // H5_ITER_INC
inline constexpr unsigned kInfoBasic = 1;          // H5O_INFO_BASIC
inline constexpr cenum kDirDefault = 0;            // H5T_DIR_DEFAULT
inline constexpr cenum kSelectSet = 0;             // H5S_SELECT_SET
inline constexpr cenum kRefObject = 0;             // H5R_OBJECT

// One element of a variable-length sequence (hvl_t).
struct VlenRecord {
    std::size_t len;
    void* p;
};

// An object reference as attributes store it (hobj_ref_t).
inline constexpr std::size_t kObjectReferenceSize = 8;

// The head of the object-information record up to its object type, per library version:
// 1.10's H5O_info_t (fileno, address) and 1.12's H5O_info2_t (fileno, 16-byte token).
struct ObjectInfo110Head {
    unsigned long fileno;
    std::uint64_t addr;
    cenum type;
};
struct ObjectInfo112Head {
    unsigned long fileno;
    struct {
        std::uint8_t data[16];
    } token;
    cenum type;
};

// Zero-filled room for either record; larger than both.
inline constexpr std::size_t kObjectInfoRecordSize = 1024;

}  // namespace capi
}  // namespace h5
