/*
 * Opens the HDF5 library under the first file name that loads and resolves symbols in it. The
 * names come from a platform table unless a replacement list has been set; that list is shared by
 * the whole process and guarded by a mutex. A load that fails for every name, or a required symbol
 * that is missing, ends in an exception.
 */
#include "bindings/h5_library.h"

#include "h5_errors.h"
#include "utility/h5_log.h"

#include <mutex>

namespace h5 {
namespace {

std::vector<std::string> platformCandidates() {
#if defined(_WIN32)
    return {"hdf5.dll"};
#elif defined(__APPLE__)
    return {"libhdf5.dylib"};
#else
    return {"libhdf5_serial.so.103", "libhdf5.so"};
#endif
}

std::mutex& candidatesMutex() {
    static std::mutex m;
    return m;
}

// Hold candidatesMutex for as long as the returned reference is used.
std::vector<std::string>& candidateOverride() {
    static std::vector<std::string> names;
    return names;
}

}  // namespace

std::vector<std::string> hdf5LibraryCandidates() {
    std::lock_guard lock(candidatesMutex());
    // The returned copy is made before the lock is released, so a later replacement cannot change
    // it.
    return candidateOverride().empty() ? platformCandidates() : candidateOverride();
}

void setHdf5LibraryCandidates(std::vector<std::string> fileNames) {
    std::lock_guard lock(candidatesMutex());
    candidateOverride() = std::move(fileNames);
}

std::shared_ptr<SharedLibrary> SharedLibrary::openFirst(const std::vector<std::string>& fileNames) {
    std::string tried;
    std::string reasons;
    for (const auto& name : fileNames) {
        log::info("Loading HDF5 library from " + name);
        std::string reason;
        quvo::SharedLibrary library = quvo::SharedLibrary::open(name, &reason);
        if (library.isOpen()) return std::shared_ptr<SharedLibrary>(new SharedLibrary(library, name));
        if (!tried.empty()) tried += ", ";
        tried += name;
        reasons += "\n" + name + ": " + reason;
    }
    // An empty list comes straight here, with no name or reason in the text.
    throw LibraryLoadError("Failed to load dynamic library (tried " + tried + ")" + reasons);
}

void* SharedLibrary::tryLookup(const char* symbol) const noexcept { return _library.tryLookup(symbol); }

void* SharedLibrary::lookup(const char* symbol) const {
    void* address = tryLookup(symbol);
    if (!address) {
        throw SymbolLookupError(symbol, "Failed to lookup symbol '" + std::string(symbol) + "' in " + _fileName);
    }
    return address;
}

}  // namespace h5
