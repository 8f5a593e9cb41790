#include "bindings/h5_bindings.h"
#include "bindings/h5_lookup.h"

namespace h5 {

using detail::bindFunction;
using detail::fail;
using detail::requireSymbol;

H5FBindings::H5FBindings(const SharedLibrary& lib)
    : _open(bindFunction<capi::H5Fopen_t>(lib, "H5Fopen")),
      _close((requireSymbol(lib, "H5Fcreate"), bindFunction<capi::H5Fclose_t>(lib, "H5Fclose"))) {}

Id H5FBindings::open(const std::string& path) const {
    // UTF-8 as it is: the library hands it to the platform's file functions.
    const Id answer = _open(path.c_str(), capi::kReadOnlySwmrRead, capi::kDefault);
    log::info("Opened file " + path + " with id " + std::to_string(answer));
    if (answer < 0) fail("Failed to open file " + path, "Failed to open file");
    return answer;
}

void H5FBindings::close(Id fileId) const {
    const auto answer = _close(fileId);
    log::info("Closed file with id " + std::to_string(fileId));
    if (answer < 0) fail("Failed to close file with id " + std::to_string(fileId), "Failed to close file");
}

}  // namespace h5
