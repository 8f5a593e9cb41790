#pragma once

#include <QString>
#include <stdexcept>
#include <string>

#include "fenlow/encodings.h"
#include "kaplet_client/records/files.hpp"

namespace vardelo {

// A value outside an enumeration's table (the converters' "Invalid enum value: ...").
class ArgumentError : public std::invalid_argument {
  public:
    using std::invalid_argument::invalid_argument;
};

// A kind that has no counterpart on the other side ("Unknown file type: ...").
class FormatException : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The merged view's kind of a file version. HDF5_CACHE is known only locally.
enum class FileDBType { HDF5, HDF5_NETCDF, HDF5_CACHE, NDARRAY, JSON, TEXT, UNKNOWN };

// "HDF5_CACHE"
std::string fileDBTypeName(FileDBType type);
// "FileDBType.HDF5_CACHE"
QString toString(FileDBType type);

// Server kind to local kind.
class TypeRemoteLocal {
  public:
    static fenlow::LocalFileType remote2LocalFileType(kaplet_client::FileType type);
};

// Conversions between the merged view's kind and the server's and the local database's.
class TypeDBConverter {
  public:
    static FileDBType parseFileTypeRemote(kaplet_client::FileType type);
    static FileDBType parseFileTypeLocal(fenlow::LocalFileType type);
    static fenlow::LocalFileType parseFileDBType2Local(FileDBType type);
    // HDF5_CACHE has no server kind: FormatException "Unknown file type: FileDBType.HDF5_CACHE".
    static kaplet_client::FileType parseFileDBType2Remote(FileDBType type);
};

}  // namespace vardelo
