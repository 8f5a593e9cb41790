#pragma once

// Opening a shared library by file name and looking up its symbols: the one place that knows
// the platform's loader (dlopen on Linux and macOS, LoadLibrary on Windows).

#include <memory>
#include <string>
#include <vector>

namespace h5 {

class SharedLibrary {
public:
    // Opens the first name of the list that the system's library search finds; fails with
    // LibraryLoadError naming every file that was tried. Each try is logged at info level.
    static std::shared_ptr<SharedLibrary> openFirst(const std::vector<std::string>& fileNames);

    const std::string& fileName() const { return _fileName; }

    // The address of an exported function or variable; fails with SymbolLookupError.
    void* lookup(const char* symbol) const;
    // As lookup, but null when the symbol is missing.
    void* tryLookup(const char* symbol) const noexcept;

    // The library stays loaded for the rest of the process: nothing closes it.
    ~SharedLibrary() = default;

private:
    SharedLibrary(void* handle, std::string fileName) : _handle(handle), _fileName(std::move(fileName)) {}
    void* _handle;
    std::string _fileName;
};

// The HDF5 library's file names for this platform, tried in order.
std::vector<std::string> hdf5LibraryCandidates();

// Replaces the file names that the binding tries (empty list: the platform's table again).
// For tests that bind to stand-in libraries.
void setHdf5LibraryCandidates(std::vector<std::string> fileNames);

}  // namespace h5
