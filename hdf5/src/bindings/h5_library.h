#pragma once

// Opening the HDF5 library by file name and looking up its symbols, through the array layer's
// run-time loader (the one place that knows dlopen and LoadLibrary).

#include <memory>
#include <string>
#include <vector>

#include <quvo/bindings.h>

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
    SharedLibrary(quvo::SharedLibrary library, std::string fileName)
        : _library(library), _fileName(std::move(fileName)) {}
    quvo::SharedLibrary _library;
    std::string _fileName;
};

// The HDF5 library's file names for this platform, tried in order.
std::vector<std::string> hdf5LibraryCandidates();

// Replaces the file names that the binding tries (empty list: the platform's table again).
// For tests that bind to stand-in libraries.
void setHdf5LibraryCandidates(std::vector<std::string> fileNames);

}  // namespace h5
