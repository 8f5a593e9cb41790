#include "bindings/h5_bindings.h"
#include "bindings/h5_lookup.h"

#include <algorithm>
#include <string>
#include <vector>

namespace h5 {

using detail::bindFunction;
using detail::fail;
using detail::requireSymbol;

H5FBindings::H5FBindings(const SharedLibrary& lib)
    : _open(bindFunction<capi::H5Fopen_t>(lib, "H5Fopen")),
      _close((requireSymbol(lib, "H5Fcreate"), bindFunction<capi::H5Fclose_t>(lib, "H5Fclose"))),
      _walkErrors(reinterpret_cast<capi::H5Ewalk2_t>(lib.tryLookup("H5Ewalk2"))),
      _objCount(reinterpret_cast<capi::H5Fget_obj_count_t>(lib.tryLookup("H5Fget_obj_count"))),
      _objIds(reinterpret_cast<capi::H5Fget_obj_ids_t>(lib.tryLookup("H5Fget_obj_ids"))),
      _getName(reinterpret_cast<capi::H5Fget_name_t>(lib.tryLookup("H5Fget_name"))),
      _decRef(reinterpret_cast<capi::H5Idec_ref_t>(lib.tryLookup("H5Idec_ref"))),
      _getAuto(reinterpret_cast<capi::H5Eget_auto2_t>(lib.tryLookup("H5Eget_auto2"))),
      _setAuto(reinterpret_cast<capi::H5Eset_auto2_t>(lib.tryLookup("H5Eset_auto2"))),
      _createPlist(reinterpret_cast<capi::H5Pcreate_t>(lib.tryLookup("H5Pcreate"))),
      _closePlist(reinterpret_cast<capi::H5Pclose_t>(lib.tryLookup("H5Pclose"))),
      _setFileLocking(reinterpret_cast<capi::H5Pset_file_locking_t>(lib.tryLookup("H5Pset_file_locking"))),
      _fileAccessClass(static_cast<const capi::hid_t*>(lib.tryLookup("H5P_CLS_FILE_ACCESS_ID_g"))) {}

namespace {

// The description of the innermost entry: where the failure arose, before the callers added
// their own "unable to open file" lines.
capi::herr_t firstCause(unsigned n, const capi::ErrorRecord* record, void* reason) {
    if (n == 0 && record != nullptr && record->desc != nullptr) *static_cast<std::string*>(reason) = record->desc;
    return 0;
}

}  // namespace

Id H5FBindings::open(const std::string& path) const {
    // UTF-8 as it is: the library hands it to the platform's file functions.
    // The class identifier is set once the library is open.
    capi::hid_t access = capi::kDefault;
    if (_createPlist && _closePlist && _setFileLocking && _fileAccessClass) {
        const capi::hid_t made = _createPlist(*_fileAccessClass);
        if (made >= 0 && _setFileLocking(made, false, true) >= 0) {
            access = made;
        } else if (made >= 0) {
            _closePlist(made);
        }
    }
    const Id answer = _open(path.c_str(), capi::kReadOnlySwmrRead, access);
    std::string reason;
    // Read before any other call of the library, which would clear the error stack.
    if (answer < 0 && _walkErrors) _walkErrors(0 /* H5E_DEFAULT */, capi::kWalkUpward, &firstCause, &reason);
    if (access != capi::kDefault) _closePlist(access);
    log::info("Opened file " + path + " with id " + std::to_string(answer));
    if (answer < 0) {
        log::severe("Failed to open file " + path);
        if (!reason.empty()) log::info("The library's reason: " + reason);
        throw Error("Failed to open file", reason);
    }
    return answer;
}

void H5FBindings::close(Id fileId) const {
    const auto answer = _close(fileId);
    log::info("Closed file with id " + std::to_string(fileId));
    if (answer < 0) fail("Failed to close file with id " + std::to_string(fileId), "Failed to close file");
}

std::size_t H5FBindings::releaseEveryIdOf(const std::string& name) const {
    if (!_objCount || !_objIds || !_getName || !_decRef) return 0;
    constexpr capi::hid_t kDefaultStack = 0;  // H5E_DEFAULT
    capi::H5E_auto2_t printer = nullptr;
    void* printerData = nullptr;
    // Ids of a file written anew fail in the library's checks; they are dropped all the same.
    const bool quiet = _getAuto && _setAuto && _getAuto(kDefaultStack, &printer, &printerData) >= 0 &&
                       _setAuto(kDefaultStack, nullptr, nullptr) >= 0;
    std::size_t released = 0;
    const capi::ssize_t count = _objCount(static_cast<capi::hid_t>(capi::kObjAll), capi::kObjAll);
    if (count > 0) {
        std::vector<capi::hid_t> ids(static_cast<std::size_t>(count));
        const capi::ssize_t listed =
            _objIds(static_cast<capi::hid_t>(capi::kObjAll), capi::kObjAll, ids.size(), ids.data());
        ids.resize(static_cast<std::size_t>(std::max<capi::ssize_t>(listed, 0)));
        // Every name is read before anything is dropped.
        std::vector<capi::hid_t> ofTheFile;
        for (const capi::hid_t id : ids) {
            const capi::ssize_t length = _getName(id, nullptr, 0);
            if (length < 0 || static_cast<std::size_t>(length) != name.size()) continue;
            std::string held(static_cast<std::size_t>(length) + 1, '\0');
            if (_getName(id, held.data(), held.size()) < 0) continue;
            held.resize(static_cast<std::size_t>(length));
            if (held == name) ofTheFile.push_back(id);
        }
        for (const capi::hid_t id : ofTheFile) {
            // An id the application holds more than once goes with its last reference; bounded,
            // as a library that answers oddly must not keep this loop going.
            for (int i = 0; i < 64 && _decRef(id) > 0; ++i) {
            }
            ++released;
        }
    }
    if (quiet) _setAuto(kDefaultStack, printer, printerData);
    if (released > 0) log::info("Released " + std::to_string(released) + " identifiers left open in " + name);
    return released;
}

}  // namespace h5
