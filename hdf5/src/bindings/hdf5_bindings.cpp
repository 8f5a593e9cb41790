/*
 * Loads the HDF5 library, opens it and gathers the bindings of its parts in one object per thread.
 * Opening also replaces the library's error printer where it can, so that a failed call puts its
 * error stack in the log. The object is built on a thread's first request and reused by the later
 * ones.
 */
#include "bindings/h5_bindings.h"
#include "bindings/h5_lookup.h"
#include "utility/h5_log.h"

#include <atomic>
#include <string>

namespace h5 {
namespace {

H5Bindings openedH5(const SharedLibrary& lib) {
    H5Bindings h5(lib);
    h5.open();
    return h5;
}

}  // namespace

H5Bindings::H5Bindings(const SharedLibrary& lib)
    : H5free_memory(detail::bindFunction<capi::H5free_memory_t>(lib, "H5free_memory")),
      _H5open(detail::bindFunction<capi::H5open_t>(lib, "H5open")),
      _setAuto(reinterpret_cast<capi::H5Eset_auto2_t>(lib.tryLookup("H5Eset_auto2"))),
      _walkErrors(reinterpret_cast<capi::H5Ewalk2_t>(lib.tryLookup("H5Ewalk2"))) {}

namespace {

capi::H5Ewalk2_t walkErrors = nullptr;

capi::herr_t addErrorLine(unsigned n, const capi::ErrorRecord* record, void* text) {
    auto& out = *static_cast<std::string*>(text);
    // Either text may be null, and appending a null pointer to a string is undefined.
    out += "\n  #" + std::to_string(n) + " " + (record->func_name ? record->func_name : "?") + ": " +
           (record->desc ? record->desc : "");
    return 0;
}

// Called by the library at the end of each failed call, in place of its printer to stderr.
capi::herr_t logErrorStack(capi::hid_t stack, void*) {
    std::string text = "The HDF5 library reports:";
    if (walkErrors) walkErrors(stack, capi::kWalkUpward, &addErrorLine, &text);
    log::info(text);
    return 0;
}

}  // namespace

void H5Bindings::open() const {
    if (_H5open() < 0) detail::fail("Failed to open HDF5 library", "Failed to open HDF5 library");
    // Set before the handler is installed, as logErrorStack reads it; when null, the log gets the
    // heading alone.
    walkErrors = _walkErrors;
    if (_setAuto) _setAuto(0 /* H5E_DEFAULT */, &logErrorStack, nullptr);
}

// H5 opens the library while it is being initialised, and H5T reads globals that this fills.
// Members are initialised in the order the class declares them, so H5 has to be declared ahead of
// H5T.
HDF5Bindings::HDF5Bindings(std::shared_ptr<SharedLibrary> library)
    : _library(std::move(library)),
      H5(openedH5(*_library)),
      H5A(*_library),
      H5D(*_library),
      H5F(*_library),
      H5G(*_library),
      H5L(*_library),
      H5P(*_library),
      H5S(*_library),
      H5T(*_library),
      H5O(*_library),
      H5R(*_library) {}

namespace {
std::atomic<std::uint64_t> bindingsBuilt{0};
}  // namespace

HDF5Bindings& HDF5Bindings::instance() {
    thread_local std::unique_ptr<HDF5Bindings> binding;
    if (!binding) {
        auto library = SharedLibrary::openFirst(hdf5LibraryCandidates());
        log::info("HDF5 library loaded");
        // If loading or binding throws, the pointer stays empty and the thread's next call tries
        // again.
        binding.reset(new HDF5Bindings(std::move(library)));
        bindingsBuilt.fetch_add(1);
    }
    return *binding;
}

std::uint64_t HDF5Bindings::builds() { return bindingsBuilt.load(); }

}  // namespace h5
