#pragma once

#include "bindings/h5_api.h"
#include "h5_attributes.h"
#include "h5_object.h"

#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace h5 {

class H5File;
class H5Dataset;

// An open group with its attribute names and the names of its member groups and datasets.
class H5Group : public H5Object {
public:
    using Member = std::variant<std::shared_ptr<H5Group>, std::shared_ptr<H5Dataset>>;

    // Opens the group at an absolute path and adds it to the file's objects.
    static std::shared_ptr<H5Group> open(const std::shared_ptr<H5File>& file, const std::string& path);

    std::shared_ptr<H5File> file() const { return _file.lock(); }
    const std::string& path() const { return _path; }
    Id groupId() const { return _isClosed ? -1 : _groupId; }
    bool isClosed() const override { return _isClosed; }
    const AttributeMgr& attr() const { return _attr; }
    const std::vector<std::string>& groups() const { return _groups; }      // increasing name order
    const std::vector<std::string>& datasets() const { return _datasets; }  // increasing name order

    // The member as a newly opened group (path + name + "/") or dataset (path + name); fails
    // with "'<name>' is not part of this group".
    Member operator[](const std::string& name);
    bool isGroup(const std::string& name) const;
    bool isDataset(const std::string& name) const;

    void close() override;

private:
    H5Group(std::weak_ptr<H5File> file, std::string path) : _file(std::move(file)), _path(std::move(path)) {}

    std::weak_ptr<H5File> _file;
    std::string _path;
    Id _groupId = -1;
    bool _isClosed = false;
    AttributeMgr _attr;
    std::vector<std::string> _groups;
    std::vector<std::string> _datasets;
};

// Names of the members of a group whose object type has the given code (0 group, 1 dataset),
// in index order, leaving out names that end with "_DOUBLE_COMPLEX_TYPE". A link whose target
// cannot be reached (a dangling soft or external link) is left out with one warning.
std::vector<std::string> getGroupItems(Id groupId, std::int64_t wantedType);

// The member groups and datasets of a group in one pass, as getGroupItems gives each; the
// warnings for unreachable links name the group's path.
struct GroupMembers {
    std::vector<std::string> groups;
    std::vector<std::string> datasets;
};
GroupMembers getGroupMembers(Id groupId, const std::string& groupPath);

}  // namespace h5
