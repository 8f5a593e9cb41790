#include "h5_file.h"

#include "bindings/h5_bindings.h"
#include "h5_dataset.h"
#include "h5_errors.h"
#include "h5_group.h"
#include "utility/h5_log.h"

#include <cctype>
#include <exception>
#include <filesystem>

namespace h5 {
namespace {

std::size_t utf16Length(const std::string& text) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if ((b & 0xC0) == 0x80) continue;  // continuation byte
        n += (b >= 0xF0) ? 2 : 1;          // four-byte sequences need a surrogate pair
    }
    return n;
}

bool isAbsoluteWindowsPath(const std::string& p) {
    if (p.size() >= 2 && (p[0] == '\\' || p[0] == '/') && (p[1] == '\\' || p[1] == '/')) return true;
    return p.size() >= 3 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':' &&
           (p[2] == '\\' || p[2] == '/');
}

std::string filePathForLibrary(const std::string& path) {
#if defined(_WIN32)
    const auto folder = std::filesystem::current_path().u8string();
    return ensureWindowsLongPath(path, std::string(folder.begin(), folder.end()));
#else
    return path;
#endif
}

}  // namespace

std::string ensureWindowsLongPath(const std::string& path, const std::string& currentFolder) {
    if (path.rfind("\\\\?\\", 0) == 0) return path;
    std::string absolute = path;
    if (!isAbsoluteWindowsPath(path)) {
        absolute = currentFolder;
        if (!absolute.empty() && absolute.back() != '\\' && absolute.back() != '/') absolute += '\\';
        absolute += path;
    }
    for (char& c : absolute) {
        if (c == '/') c = '\\';
    }
    if (utf16Length(absolute) > 259) {
        if (absolute.rfind("\\\\", 0) == 0) return "\\\\?\\UNC\\" + absolute.substr(2);
        return "\\\\?\\" + absolute;
    }
    return path;
}

H5File::H5File(std::string path) : _path(filePathForLibrary(path)) {
    _fileId = HDF5Bindings::instance().H5F.open(_path);
}

std::shared_ptr<H5File> H5File::open(const std::string& path) { return std::shared_ptr<H5File>(new H5File(path)); }

H5File::~H5File() {
    try {
        close();
    } catch (const std::exception& e) {
        log::warning("Failed to close file " + _path + " on release: " + e.what());
    }
}

std::shared_ptr<H5Group> H5File::group() { return openGroup("/"); }

std::shared_ptr<H5Group> H5File::openGroup(const std::string& path) { return H5Group::open(shared_from_this(), path); }

std::shared_ptr<H5Dataset> H5File::openDataset(const std::string& path) {
    return H5Dataset::open(shared_from_this(), path);
}

H5File::Object H5File::openReference(const void* reference) {
    auto& b = HDF5Bindings::instance();
    const Id objectId = b.H5R.deReference(fileId(), reference);
    // The library names a reference by searching the whole file, once per reference: a
    // dimension scale shared by thousands of variables made every listing quadratic.
    std::optional<std::string> known = knownPath(b.H5O.objectKey(objectId));
    const std::string name = known ? std::move(*known) : b.H5R.getName(objectId, reference);
    const H5O_type_t type = b.H5R.getObjType(objectId, reference);
    switch (type) {
    case H5O_type_t::DATASET: {
        b.H5D.close(objectId);
        // A dimension scale is named by every variable on it, and netCDF keeps the list of them
        // all among its attributes: reading its attribute names again for each variable read
        // that list each time (a listing that grew with the square of the variables).
        auto known = _referencedAttributeNames.find(name);
        if (known != _referencedAttributeNames.end()) return H5Dataset::open(shared_from_this(), name, known->second);
        auto dataset = openDataset(name);
        _referencedAttributeNames.emplace(name, dataset->attr().names());
        return dataset;
    }
    case H5O_type_t::GROUP:
        b.H5G.close(objectId);
        return openGroup(name);
    default:
        // A named datatype is closed with the type functions; the file must not keep it open.
        if (type == H5O_type_t::NAMED_DATATYPE) b.H5T.close(objectId);
        throw Error("object type " + std::string(label(type)) + " (" + std::to_string(code(type)) + ") not supported");
    }
}

std::optional<std::string> H5File::knownPath(const std::string& key) const {
    auto it = _pathsByKey.find(key);
    if (it == _pathsByKey.end()) return std::nullopt;
    return it->second;
}

void H5File::close() {
    if (_isClosed) return;
    // One object that fails to close (an id the library dropped when its file was written
    // anew) must not keep the file open: the library would hand its stale view of the file to
    // the next open of the path. The first failure is reported once everything was closed.
    std::exception_ptr failure;
    for (auto it = _objects.rbegin(); it != _objects.rend(); ++it) {
        try {
            (*it)->close();
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
    }
    _isClosed = true;
    try {
        HDF5Bindings::instance().H5F.close(_fileId);
    } catch (...) {
        if (!failure) failure = std::current_exception();
    }
    if (failure) std::rethrow_exception(failure);
}

std::size_t H5File::releaseLibraryHold(const std::string& path) {
    return HDF5Bindings::instance().H5F.releaseEveryIdOf(filePathForLibrary(path));
}

}  // namespace h5
