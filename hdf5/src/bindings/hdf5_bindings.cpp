#include "bindings/h5_bindings.h"
#include "bindings/h5_lookup.h"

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
      _H5open(detail::bindFunction<capi::H5open_t>(lib, "H5open")) {}

void H5Bindings::open() const {
    if (_H5open() < 0) detail::fail("Failed to open HDF5 library", "Failed to open HDF5 library");
}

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

HDF5Bindings& HDF5Bindings::instance() {
    thread_local std::unique_ptr<HDF5Bindings> binding;
    if (!binding) {
        auto library = SharedLibrary::openFirst(hdf5LibraryCandidates());
        log::info("HDF5 library loaded");
        binding.reset(new HDF5Bindings(std::move(library)));
    }
    return *binding;
}

}  // namespace h5
