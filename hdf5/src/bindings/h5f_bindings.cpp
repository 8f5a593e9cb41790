#include "bindings/h5_bindings.h"
#include "bindings/h5_lookup.h"

namespace h5 {

using detail::bindFunction;
using detail::fail;
using detail::requireSymbol;

H5FBindings::H5FBindings(const SharedLibrary& lib)
    : _open(bindFunction<capi::H5Fopen_t>(lib, "H5Fopen")),
      _close((requireSymbol(lib, "H5Fcreate"), bindFunction<capi::H5Fclose_t>(lib, "H5Fclose"))),
      _walkErrors(reinterpret_cast<capi::H5Ewalk2_t>(lib.tryLookup("H5Ewalk2"))) {}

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
    const Id answer = _open(path.c_str(), capi::kReadOnlySwmrRead, capi::kDefault);
    std::string reason;
    // Read before any other call of the library, which would clear the error stack.
    if (answer < 0 && _walkErrors) _walkErrors(0 /* H5E_DEFAULT */, capi::kWalkUpward, &firstCause, &reason);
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

}  // namespace h5
