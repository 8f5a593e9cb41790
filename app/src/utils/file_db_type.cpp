/*
 * Translates the kind of a file version between three enumerations: the server's, the local
 * database's and the merged view's, and gives the merged kind a text form for messages. The
 * conversions are plain switches without shared state, so they can be called in any order. A value
 * that finds its case returns its counterpart; one that finds none falls out of the switch and
 * throws. The cache kind exists locally and in the merged view but not on the server, so it
 * survives a round trip to the local database while sending it to the server throws.
 */
#include "utils/file_db_type.h"

namespace vardelo {

namespace {

using fenlow::LocalFileType;
using kaplet_client::FileType;

// The raw number of a value that fell outside its table.
template <class E>
std::string rawValue(E value) {
    // A scoped enumeration does not turn into an int by itself, hence the cast. A FileDBType made
    // from the number 9 gives "9".
    return std::to_string(static_cast<int>(value));
}

}  // namespace

std::string fileDBTypeName(FileDBType type) {
    // There is no default label, so a compiler with switch warnings on can point out an enumerator
    // added without its case.
    switch (type) {
        case FileDBType::HDF5:
            return "HDF5";
        case FileDBType::HDF5_NETCDF:
            return "HDF5_NETCDF";
        case FileDBType::HDF5_CACHE:
            return "HDF5_CACHE";
        case FileDBType::NDARRAY:
            return "NDARRAY";
        case FileDBType::JSON:
            return "JSON";
        case FileDBType::TEXT:
            return "TEXT";
        case FileDBType::UNKNOWN:
            return "UNKNOWN";
    }
    // Gives the number instead of throwing: parseFileDBType2Remote builds its error text through
    // this function, and a throw here would replace that error.
    return rawValue(type);
}

QString toString(FileDBType type) {
    return QStringLiteral("FileDBType.") + QString::fromStdString(fileDBTypeName(type));
}

// Must agree with parseFileTypeRemote followed by parseFileDBType2Local, which reaches the same
// local kind in two steps. No server kind leads to HDF5_CACHE.
LocalFileType TypeRemoteLocal::remote2LocalFileType(FileType type) {
    switch (type) {
        case FileType::hDF5:
            return LocalFileType::HDF5;
        case FileType::hDF5NETCDF:
            return LocalFileType::HDF5_NETCDF;
        case FileType::NDARRAY:
            return LocalFileType::NDARRAY;
        case FileType::JSON:
            return LocalFileType::JSON;
        case FileType::TEXT:
            return LocalFileType::TEXT;
        case FileType::UNKNOWN:
            return LocalFileType::UNKNOWN;
    }
    // ArgumentError is a std::invalid_argument, while the converters below throw a
    // std::runtime_error, so a handler for one does not catch the other.
    throw ArgumentError("Invalid enum value: " + rawValue(type));
}

FileDBType TypeDBConverter::parseFileTypeRemote(FileType type) {
    switch (type) {
        case FileType::hDF5:
            return FileDBType::HDF5;
        case FileType::hDF5NETCDF:
            return FileDBType::HDF5_NETCDF;
        case FileType::NDARRAY:
            return FileDBType::NDARRAY;
        case FileType::JSON:
            return FileDBType::JSON;
        case FileType::TEXT:
            return FileDBType::TEXT;
        case FileType::UNKNOWN:
            return FileDBType::UNKNOWN;
    }
    throw FormatException("Unknown file status: " + rawValue(type));
}

// The exact reverse of parseFileDBType2Local; a new kind needs its case in both, or a stored value
// no longer comes back as itself.
FileDBType TypeDBConverter::parseFileTypeLocal(LocalFileType type) {
    switch (type) {
        case LocalFileType::HDF5:
            return FileDBType::HDF5;
        case LocalFileType::HDF5_NETCDF:
            return FileDBType::HDF5_NETCDF;
        case LocalFileType::HDF5_CACHE:
            return FileDBType::HDF5_CACHE;
        case LocalFileType::NDARRAY:
            return FileDBType::NDARRAY;
        case LocalFileType::JSON:
            return FileDBType::JSON;
        case LocalFileType::TEXT:
            return FileDBType::TEXT;
        case LocalFileType::UNKNOWN:
            return FileDBType::UNKNOWN;
    }
    throw FormatException("Unknown file status: " + rawValue(type));
}

LocalFileType TypeDBConverter::parseFileDBType2Local(FileDBType type) {
    switch (type) {
        case FileDBType::HDF5:
            return LocalFileType::HDF5;
        case FileDBType::HDF5_NETCDF:
            return LocalFileType::HDF5_NETCDF;
        case FileDBType::HDF5_CACHE:
            return LocalFileType::HDF5_CACHE;
        case FileDBType::NDARRAY:
            return LocalFileType::NDARRAY;
        case FileDBType::JSON:
            return LocalFileType::JSON;
        case FileDBType::TEXT:
            return LocalFileType::TEXT;
        case FileDBType::UNKNOWN:
            return LocalFileType::UNKNOWN;
    }
    throw FormatException("Unknown file type: " + rawValue(type));
}

FileType TypeDBConverter::parseFileDBType2Remote(FileDBType type) {
    switch (type) {
        case FileDBType::HDF5:
            return FileType::hDF5;
        case FileDBType::HDF5_NETCDF:
            return FileType::hDF5NETCDF;
        case FileDBType::NDARRAY:
            return FileType::NDARRAY;
        case FileDBType::JSON:
            return FileType::JSON;
        case FileDBType::TEXT:
            return FileType::TEXT;
        case FileDBType::UNKNOWN:
            return FileType::UNKNOWN;
        // Leaves the switch for the throw below, the same way out as a value outside the
        // enumeration.
        case FileDBType::HDF5_CACHE:
            break;
    }
    // Uses the name because a real enumerator can arrive here: rawValue would report HDF5_CACHE as
    // a bare "2".
    throw FormatException("Unknown file type: " + toString(type).toStdString());
}

}  // namespace vardelo
