#include "bindings/h5_library.h"

#include "h5_errors.h"
#include "utility/h5_log.h"

#include <mutex>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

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

std::vector<std::string>& candidateOverride() {
    static std::vector<std::string> names;
    return names;
}

std::string lastLoaderError() {
#if defined(_WIN32)
    return "error code " + std::to_string(GetLastError());
#else
    const char* text = dlerror();
    return text ? text : "unknown error";
#endif
}

}  // namespace

std::vector<std::string> hdf5LibraryCandidates() {
    std::lock_guard lock(candidatesMutex());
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
#if defined(_WIN32)
        void* handle = reinterpret_cast<void*>(LoadLibraryA(name.c_str()));
#else
        void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
        if (handle) return std::shared_ptr<SharedLibrary>(new SharedLibrary(handle, name));
        if (!tried.empty()) tried += ", ";
        tried += name;
        reasons += "\n" + name + ": " + lastLoaderError();
    }
    throw LibraryLoadError("Failed to load dynamic library (tried " + tried + ")" + reasons);
}

void* SharedLibrary::tryLookup(const char* symbol) const noexcept {
#if defined(_WIN32)
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(_handle), symbol));
#else
    dlerror();
    return dlsym(_handle, symbol);
#endif
}

void* SharedLibrary::lookup(const char* symbol) const {
    void* address = tryLookup(symbol);
    if (!address) {
        throw SymbolLookupError(symbol, "Failed to lookup symbol '" + std::string(symbol) + "' in " + _fileName);
    }
    return address;
}

}  // namespace h5
