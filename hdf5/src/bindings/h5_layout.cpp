// The only unit that sees hdf5.h: it checks at build time that the signatures, constants and
// record layouts of h5_api.h match the installed library's headers. It defines nothing.

#include <hdf5.h>

#include "bindings/h5_api.h"

#include <cstddef>
#include <type_traits>

namespace h5::capi {

// Unqualified names are looked up in h5::capi first, so each line compares the type used by the
// bindings with the library's global typedef. Identity is asked for, not equal width: long and
// long long can both be 8 bytes and still be different types, and a pointer to a function taking
// one does not match a pointer to a function taking the other. The signature checks below would
// fail with them.
static_assert(std::is_same_v<::hid_t, hid_t>);
static_assert(std::is_same_v<::herr_t, herr_t>);
static_assert(std::is_same_v<::htri_t, htri_t>);
static_assert(std::is_same_v<::hsize_t, hsize_t>);
static_assert(sizeof(::ssize_t) == sizeof(ssize_t));
// A C enumeration is a type of its own and can never be the same as cenum, so width is what can be
// compared. An argument or result declared as cenum must occupy exactly as many bytes as the
// library's enumeration.
static_assert(sizeof(H5_index_t) == sizeof(cenum) && sizeof(H5_iter_order_t) == sizeof(cenum));
static_assert(sizeof(H5T_class_t) == sizeof(cenum) && sizeof(H5T_cset_t) == sizeof(cenum));
static_assert(sizeof(H5D_layout_t) == sizeof(cenum) && sizeof(H5Z_filter_t) == sizeof(cenum));
static_assert(sizeof(H5S_seloper_t) == sizeof(cenum) && sizeof(H5R_type_t) == sizeof(cenum));
static_assert(sizeof(H5O_type_t) == sizeof(cenum) && sizeof(H5T_direction_t) == sizeof(cenum));

// Signatures without enumeration arguments must match exactly.
static_assert(std::is_same_v<decltype(&::H5open), H5open_t>);
// decltype does not evaluate its operand, so naming the function here creates no reference to its
// symbol and needs just the declaration. The checks therefore speak for the headers of the build,
// while the library itself is opened by file name at run time.
static_assert(std::is_same_v<decltype(&::H5free_memory), H5free_memory_t>);
static_assert(std::is_same_v<decltype(&::H5Aopen), H5Aopen_t>);
static_assert(std::is_same_v<decltype(&::H5Aclose), H5Aclose_t>);
static_assert(std::is_same_v<decltype(&::H5Aget_num_attrs), H5Aget_num_attrs_t>);
static_assert(std::is_same_v<decltype(&::H5Aget_type), H5Aget_type_t>);
static_assert(std::is_same_v<decltype(&::H5Aget_space), H5Aget_space_t>);
static_assert(std::is_same_v<decltype(&::H5Aread), H5Aread_t>);
// The numbered name matters: in hdf5.h the plain H5Dopen is a macro that maps to a numbered
// function, whereas H5Dopen2 is the exported symbol that H5DBindings looks up.
static_assert(std::is_same_v<decltype(&::H5Dopen2), H5Dopen2_t>);
static_assert(std::is_same_v<decltype(&::H5Dclose), H5Dclose_t>);
static_assert(std::is_same_v<decltype(&::H5Dget_space), H5Dget_space_t>);
static_assert(std::is_same_v<decltype(&::H5Dget_type), H5Dget_type_t>);
static_assert(std::is_same_v<decltype(&::H5Dget_create_plist), H5Dget_create_plist_t>);
static_assert(std::is_same_v<decltype(&::H5Dget_storage_size), H5Dget_storage_size_t>);
static_assert(std::is_same_v<decltype(&::H5Dread), H5Dread_t>);
static_assert(std::is_same_v<decltype(&::H5Drefresh), H5Drefresh_t>);
// Needed by the next check, whose function writes a chunk's address through a haddr_t pointer.
// With a wider type in the library that write would run past the local variable in
// H5DBindings::chunkStorageSize.
static_assert(std::is_same_v<::haddr_t, haddr_t>);
// The build headers must declare this function and H5Dread_chunk, although H5DBindings still binds
// to a loaded library that exports neither.
static_assert(std::is_same_v<decltype(&::H5Dget_chunk_info_by_coord), H5Dget_chunk_info_by_coord_t>);
static_assert(std::is_same_v<decltype(&::H5Dread_chunk), H5Dread_chunk_t>);
static_assert(std::is_same_v<decltype(&::H5Pget_chunk_opts), H5Pget_chunk_opts_t>);
static_assert(std::is_same_v<decltype(&::H5Fopen), H5Fopen_t>);
static_assert(std::is_same_v<decltype(&::H5Fclose), H5Fclose_t>);
static_assert(std::is_same_v<decltype(&::H5Fget_obj_count), H5Fget_obj_count_t>);
static_assert(std::is_same_v<decltype(&::H5Fget_obj_ids), H5Fget_obj_ids_t>);
static_assert(std::is_same_v<decltype(&::H5Fget_name), H5Fget_name_t>);
static_assert(std::is_same_v<decltype(&::H5Idec_ref), H5Idec_ref_t>);
// Constants are compared by value, because a wrong one would still compile and would quietly ask
// the library for something else.
static_assert(H5F_OBJ_ALL == kObjAll);
static_assert(std::is_same_v<decltype(&::H5Gopen2), H5Gopen2_t>);
static_assert(std::is_same_v<decltype(&::H5Gclose), H5Gclose_t>);
static_assert(std::is_same_v<decltype(&::H5Gget_num_objs), H5Gget_num_objs_t>);
static_assert(std::is_same_v<decltype(&::H5Pclose), H5Pclose_t>);
static_assert(std::is_same_v<decltype(&::H5Pcreate), H5Pcreate_t>);
static_assert(std::is_same_v<decltype(&::H5Pset_file_locking), H5Pset_file_locking_t>);
// 1.10's link iteration and by-name object information (1.12's take the same arguments).
#if H5_VERS_MAJOR == 1 && H5_VERS_MINOR == 10
static_assert(std::is_same_v<decltype(&::H5Literate), herr_t (*)(hid_t, H5_index_t, H5_iter_order_t, hsize_t*,
                                                                 ::H5L_iterate_t, void*)>);
// The expected type is spelled out with the library's own H5O_info_t, so this pins the header's
// declaration instead of comparing it with a type of h5_api.h.
static_assert(std::is_same_v<decltype(&::H5Oget_info_by_name2),
                             herr_t (*)(hid_t, const char*, H5O_info_t*, unsigned, hid_t)>);
#endif
static_assert(std::is_same_v<decltype(&::H5Pget_chunk), H5Pget_chunk_t>);
static_assert(std::is_same_v<decltype(&::H5Pget_nfilters), H5Pget_nfilters_t>);
static_assert(std::is_same_v<decltype(&::H5Sclose), H5Sclose_t>);
static_assert(std::is_same_v<decltype(&::H5Sget_simple_extent_ndims), H5Sget_simple_extent_ndims_t>);
static_assert(std::is_same_v<decltype(&::H5Sget_simple_extent_dims), H5Sget_simple_extent_dims_t>);
static_assert(std::is_same_v<decltype(&::H5Screate_simple), H5Screate_simple_t>);
static_assert(static_cast<int>(H5S_NULL) == 2);
static_assert(std::is_same_v<decltype(&::H5Eget_auto2), H5Eget_auto2_t>);
static_assert(std::is_same_v<decltype(&::H5Eset_auto2), H5Eset_auto2_t>);
// The size and the offsets of desc and line are what is pinned. Code that starts to read another
// member of ErrorRecord needs an offset check for it here.
static_assert(sizeof(H5E_error2_t) == sizeof(ErrorRecord) && offsetof(H5E_error2_t, desc) == offsetof(ErrorRecord, desc) &&
              offsetof(H5E_error2_t, line) == offsetof(ErrorRecord, line));
static_assert(H5E_WALK_UPWARD == kWalkUpward);
static_assert(std::is_same_v<decltype(&::H5Tclose), H5Tclose_t>);
static_assert(std::is_same_v<decltype(&::H5Tget_super), H5Tget_super_t>);
static_assert(std::is_same_v<decltype(&::H5Tget_size), H5Tget_size_t>);
static_assert(std::is_same_v<decltype(&::H5Tis_variable_str), H5Tis_variable_str_t>);
static_assert(std::is_same_v<decltype(&::H5Tequal), H5Tequal_t>);
static_assert(std::is_same_v<decltype(&::H5Tget_nmembers), H5Tget_nmembers_t>);
static_assert(std::is_same_v<decltype(&::H5Tget_member_type), H5Tget_member_type_t>);
static_assert(std::is_same_v<decltype(&::H5Tget_member_offset), H5Tget_member_offset_t>);
static_assert(std::is_same_v<decltype(&::H5Tget_member_name), H5Tget_member_name_t>);
static_assert(std::is_same_v<decltype(&::H5Tget_member_value), H5Tget_member_value_t>);
// Two names share one pointer type here: H5Dvlen_reclaim must have the signature declared for
// H5Treclaim. A single type for both is what bindNewerOrOlder requires, since it casts whichever
// address it finds to the same F.
static_assert(std::is_same_v<decltype(&::H5Dvlen_reclaim), H5Treclaim_t>);

// H5ABindings::getNameByIdx passes both values, so they decide which attribute an index means:
// position 0 is the first name in increasing name order.
static_assert(H5_INDEX_NAME == kIndexName && H5_ITER_INC == kIterInc);
static_assert(H5O_INFO_BASIC == kInfoBasic);
static_assert(H5T_DIR_DEFAULT == kDirDefault && H5S_SELECT_SET == kSelectSet && H5R_OBJECT == kRefObject);
static_assert(H5P_DEFAULT == kDefault);

// The size counts as much as the offsets: variable-length elements lie back to back in a buffer,
// so a differing size would misplace each record after the first.
static_assert(sizeof(hvl_t) == sizeof(VlenRecord) && offsetof(hvl_t, len) == offsetof(VlenRecord, len) &&
              offsetof(hvl_t, p) == offsetof(VlenRecord, p));
static_assert(sizeof(hobj_ref_t) == kObjectReferenceSize);

// These headers are 1.10's: its H5O_info_t is what H5Oget_info_by_idx2 fills.
#if H5_VERS_MAJOR == 1 && H5_VERS_MINOR == 10
static_assert(offsetof(H5O_info_t, type) == offsetof(ObjectInfo110Head, type));
// An upper bound is enough, because the library fills a whole H5O_info_t and spare room behind it
// does no harm. A record larger than the bound would be written past the end of the buffer.
static_assert(sizeof(H5O_info_t) <= kObjectInfoRecordSize);
#else
// The 1.12 record identifies an object by a token where 1.10 has an address, which moves type,
// hence a separate head structure.
static_assert(offsetof(H5O_info2_t, type) == offsetof(ObjectInfo112Head, type));
static_assert(sizeof(H5O_info2_t) <= kObjectInfoRecordSize);
// The older record must fit as well, so that one buffer size serves both layouts.
static_assert(sizeof(H5O_info1_t) <= kObjectInfoRecordSize);
#endif

}  // namespace h5::capi
