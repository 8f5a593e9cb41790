#pragma once

#include <stdexcept>
#include <string>

namespace h5 {

// Every failure of the HDF5 layer: a library call that answered negative, a conversion that
// cannot be done, a name that is not there. The message is the fixed text of that failure.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message, std::string libraryReason = {})
        : std::runtime_error(message), _libraryReason(std::move(libraryReason)) {}
    // What the library gave as the first cause (for example "truncated file: eof = ..."),
    // when it was asked; empty otherwise.
    const std::string& libraryReason() const { return _libraryReason; }

private:
    std::string _libraryReason;
};

// A datatype class that an attribute value cannot be converted from.
class H5TTypeException : public Error {
public:
    H5TTypeException() : Error("H5TTypeException") {}
};

// A rank at which the datatype class cannot be converted.
class H5RankException : public Error {
public:
    H5RankException() : Error("H5RankException") {}
};

// The HDF5 shared library could not be opened.
class LibraryLoadError : public Error {
public:
    explicit LibraryLoadError(const std::string& message) : Error(message) {}
};

// A function or constant is missing from the opened HDF5 library.
class SymbolLookupError : public Error {
public:
    SymbolLookupError(const std::string& symbol, const std::string& message)
        : Error(message), _symbol(symbol) {}
    const std::string& symbol() const { return _symbol; }

private:
    std::string _symbol;
};

}  // namespace h5
