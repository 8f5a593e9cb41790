// Platform layer: opening a shared library, looking up its symbols, the
// per-platform file name and build-output paths, and the program's folder.
#include "quvo/bindings.h"

#include <array>
#include <sstream>
#include <stdexcept>
#include <system_error>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace quvo {
namespace {

// The name is tried as it stands; the fallbacks are paths relative to the program's folder, probed
// in the order listed.
struct PlatformTable {
    const char* fileName;
    std::array<const char*, 5> fallbacks;
};

#if defined(_WIN32)
constexpr PlatformTable kPlatform{
    "quvocore.dll",
    {"build/windows/x64/runner/Debug/quvocore.dll", "build/windows/x64/runner/Release/quvocore.dll",
     "build/windows/x64/runner/Profile/quvocore.dll",
     "build/windows/x64/plugins/quvocore/shared/Debug/quvocore.dll",
     "build/windows/x64/plugins/quvocore/shared/Release/quvocore.dll"}};
#elif defined(__APPLE__)
constexpr PlatformTable kPlatform{
    "libquvocore.dylib",
    {"../quvocore/libquvocore.dylib", "../../quvocore/libquvocore.dylib",
     "quvocore/libquvocore.dylib", "../lib/libquvocore.dylib", "lib/libquvocore.dylib"}};
#else
// A CMake build puts the library in <build>/quvocore/ and programs in folders
// beside it (one or two levels down); an installed program finds it in lib/.
constexpr PlatformTable kPlatform{
    "libquvocore.so",
    {"../quvocore/libquvocore.so", "../../quvocore/libquvocore.so", "quvocore/libquvocore.so",
     "../lib/libquvocore.so", "lib/libquvocore.so"}};
#endif

// Opens a library by name or path; null when it cannot be opened, with the
// platform's reason in *error.
void* openLibrary(const std::string& nameOrPath, std::string* error) {
#if defined(_WIN32)
    const std::filesystem::path p(nameOrPath);
    HMODULE h = LoadLibraryW(p.wstring().c_str());
    // GetLastError holds the reason only until another system call replaces it, so it is read
    // straight after the failed load.
    if (!h && error) *error = std::system_category().message(static_cast<int>(GetLastError()));
    return reinterpret_cast<void*>(h);
#else
    // RTLD_NOW resolves the library's undefined functions while opening, so a missing dependency
    // fails here and not at some later call. RTLD_LOCAL keeps its symbols from being used to
    // resolve libraries loaded afterwards.
    void* h = dlopen(nameOrPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h && error) {
        const char* e = dlerror();
        *error = e ? e : "unknown error";
    }
    return h;
#endif
}

}  // namespace

// A failed open does not throw: the result wraps a null handle, with which tryLookup returns null
// and symbol throws.
SharedLibrary SharedLibrary::open(const std::string& nameOrPath, std::string* error) {
    return SharedLibrary(openLibrary(nameOrPath, error));
}

// The quiet lookup: a missing symbol or a library that is not open gives null, where symbol would
// throw.
void* SharedLibrary::tryLookup(const char* name) const noexcept {
    if (!handle_) return nullptr;
#if defined(_WIN32)
    return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(handle_), name));
#else
    dlerror();
    return dlsym(handle_, name);
#endif
}

void* SharedLibrary::symbol(const char* name) const {
    if (!handle_)
        throw std::runtime_error(std::string("Failed to look up ") + name + ": library not open");
#if defined(_WIN32)
    FARPROC p = GetProcAddress(reinterpret_cast<HMODULE>(handle_), name);
    if (!p)
        throw std::runtime_error(std::string("Failed to look up ") + name + ": " +
                                 std::system_category().message(static_cast<int>(GetLastError())));
    return reinterpret_cast<void*>(p);
#else
    // Clears any older error, so that the text read after a failed dlsym belongs to this lookup.
    dlerror();
    void* p = dlsym(handle_, name);
    // A null address counts as missing. dlsym can return null without setting an error, hence the
    // substitute text below.
    if (!p) {
        const char* e = dlerror();
        throw std::runtime_error(std::string("Failed to look up ") + name + ": " +
                                 (e ? e : "undefined symbol"));
    }
    return p;
#endif
}

LibraryLocator platformLocator() {
    LibraryLocator l;
    l.fileName = kPlatform.fileName;
    l.fallbacks.assign(kPlatform.fallbacks.begin(), kPlatform.fallbacks.end());
    l.buildHint = "Build the native library first: cmake --build <build folder> --target quvocore";
    return l;
}

std::filesystem::path programDirectory() {
#if defined(_WIN32)
    std::wstring buf(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    // n counts the characters written without the terminator, so the resize leaves just the path.
    buf.resize(n);
    return std::filesystem::path(buf).parent_path();
#else
    std::error_code ec;
    // The error_code overload lets a failure leave as the runtime_error below and not as a
    // filesystem_error.
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) throw std::runtime_error("Cannot find the program's folder: " + ec.message());
    return exe.parent_path();
#endif
}

// Tries the bare file name first, which leaves the search to the platform's loader, and drops that
// error because a fallback may still succeed. The base folder is worked out only after that, so a
// failure to find the program's folder cannot spoil a load by name.
OpenedLibrary openWithFallbacks(const LibraryLocator& locator) {
    OpenedLibrary result;
    if (void* h = openLibrary(locator.fileName, nullptr)) {
        result.library = SharedLibrary(h);
        result.openedFrom = locator.fileName;
        return result;
    }
    // Relative to the program's folder, never the current one.
    const std::filesystem::path base =
        locator.baseDir.empty() ? programDirectory() : locator.baseDir;
    for (const auto& relative : locator.fallbacks) {
        // Joined without normalising: base /opt/app/bin with "../lib/libquvocore.so" gives
        // /opt/app/bin/../lib/libquvocore.so, and openedFrom reports it in that form.
        const std::filesystem::path candidate = base / relative;
        result.probed.push_back(candidate);
        std::error_code ec;
        // With ec passed, a path that cannot be examined counts as absent and the search goes on.
        if (!std::filesystem::is_regular_file(candidate, ec)) continue;
        std::string error;
        void* h = openLibrary(candidate.string(), &error);
        // A file that exists but will not open ends the search, so its own reason is reported and
        // a later candidate does not hide it.
        if (!h) throw std::runtime_error("Failed to open " + candidate.string() + ": " + error);
        result.library = SharedLibrary(h);
        result.openedFrom = candidate.string();
        return result;
    }
    std::ostringstream message;
    message << "Failed to load " << locator.fileName << ".\n"
            << locator.buildHint << "\n"
            << "Program directory: " << base.string();
    throw std::runtime_error(message.str());
}

}  // namespace quvo
