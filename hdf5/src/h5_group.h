#pragma once

#include "bindings/h5_api.h"
#include "h5_attributes.h"
#include "h5_object.h"

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <unordered_set>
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
    // Where the group lives in its file; equal for every link that leads to this group.
    const std::string& objectKey() const { return _objectKey; }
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
    std::string _objectKey;
    bool _isClosed = false;
    AttributeMgr _attr;
    std::vector<std::string> _groups;
    std::vector<std::string> _datasets;
    // The same names for lookups: a walk asks for every member of a wide group by name.
    std::unordered_set<std::string> _groupNames;
    std::unordered_set<std::string> _datasetNames;
};

// One walk down a file's groups that enters each group once. A link back to a group that
// the walk has already entered (a hard link to a parent, a soft link to "/", an external link
// to the same file) is skipped, and a member that fails to open, or whose body fails, costs
// only itself: the failure is logged and the walk goes on with the next member.
class GroupWalk {
public:
    // Deeper groups are left out with a warning: the walk recurses once per level.
    static constexpr int kMaxDepth = 1000;

    explicit GroupWalk(const H5Group& start) { _seen.insert(start.objectKey()); }
    // Opens each member group of group not yet entered, runs body on it and closes it.
    void forEachNewSubgroup(H5Group& group, const std::function<void(const std::shared_ptr<H5Group>&)>& body);

private:
    std::set<std::string> _seen;
    int _depth = 0;
};

// Names of the members of a group whose object type has the given code (0 group, 1 dataset),
// in index order, leaving out names that end with "_DOUBLE_COMPLEX_TYPE". A link whose target
// cannot be reached (a dangling soft or external link) is left out with one warning.
std::vector<std::string> getGroupItems(Id groupId, std::int64_t wantedType);

// The member groups and datasets of a group in one pass over its links, as getGroupItems
// gives each; the warnings for unreachable links name the group's path. Each member's place
// in the file (H5OBindings::objectKey) comes with it, so that a reference to it can be named
// without a search of the file.
struct GroupMembers {
    std::vector<std::string> groups;
    std::vector<std::string> datasets;
    std::vector<std::pair<std::string, std::string>> keys;  // (object key, member name)
};
GroupMembers getGroupMembers(Id groupId, const std::string& groupPath);

}  // namespace h5
