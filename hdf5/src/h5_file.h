#pragma once

#include "bindings/h5_api.h"
#include "h5_object.h"

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace h5 {

class H5Group;
class H5Dataset;

// An open HDF5 file, read-only in single-writer/multiple-reader mode. It owns every group and
// dataset opened through it: closing the file closes them, last opened first. Dropping a group
// or dataset closes nothing; dropping the last reference to the file closes it.
class H5File : public std::enable_shared_from_this<H5File> {
public:
    using Object = std::variant<std::shared_ptr<H5Group>, std::shared_ptr<H5Dataset>>;

    // Opens the file; fails with "Failed to open file".
    static std::shared_ptr<H5File> open(const std::string& path);

    H5File(const H5File&) = delete;
    H5File& operator=(const H5File&) = delete;
    ~H5File();

    const std::string& path() const { return _path; }
    Id fileId() const { return _isClosed ? -1 : _fileId; }  // -1 once closed
    bool isClosed() const { return _isClosed; }
    const std::vector<std::shared_ptr<H5Object>>& objects() const { return _objects; }

    // The root group "/", opened anew at each call.
    std::shared_ptr<H5Group> group();
    std::shared_ptr<H5Group> openGroup(const std::string& path);
    std::shared_ptr<H5Dataset> openDataset(const std::string& path);

    // The dataset or group that an 8-byte object reference names, opened through this file.
    // Named by the paths of the groups listed so far; only an object outside them costs the
    // library's search of the whole file.
    Object openReference(const void* reference);

    // The path under which a listed group holds the object at key (H5OBindings::objectKey).
    std::optional<std::string> knownPath(const std::string& key) const;

    // Closes every object (last opened first), then the file, whatever one of them does; then
    // fails with the first failure, if any. Closing again does nothing.
    void close();

    // Closes every identifier that the library still holds in the file at path (objects left
    // open, files opened again), so that the next open of the path reads the file as it is on
    // disk: while one is open, the library shares its old view of the file with every new open.
    // Only for a path that nothing of this thread reads any more. Answers how many were closed.
    static std::size_t releaseLibraryHold(const std::string& path);

private:
    explicit H5File(std::string path);
    friend class H5Group;
    friend class H5Dataset;
    void _addObject(std::shared_ptr<H5Object> object) { _objects.push_back(std::move(object)); }
    // The first path seen for an object wins.
    void _rememberPath(const std::string& key, const std::string& path) { _pathsByKey.emplace(key, path); }

    std::string _path;
    Id _fileId = -1;
    bool _isClosed = false;
    std::vector<std::shared_ptr<H5Object>> _objects;
    std::unordered_map<std::string, std::string> _pathsByKey;
    // The attribute names of each dataset opened through a reference, by path, as first read.
    std::unordered_map<std::string, std::vector<std::string>> _referencedAttributeNames;
};

// The long-path form Windows needs for paths of 260 characters or more: "\\?\" (or "\\?\UNC\"
// for network paths) before the absolute path with backslashes; shorter paths stay as given.
// Applied to file paths on Windows only.
std::string ensureWindowsLongPath(const std::string& path, const std::string& currentFolder);

}  // namespace h5
