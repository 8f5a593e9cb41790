/*
 * Lists a group's links, opens the group with that listing, and walks down from it without
 * entering a group twice. Opening a group also hands each member's object key and path to the
 * file, which later names references from them. Member lookups answer from the names read at
 * opening, so a group shows its members as they were then. The file holds every opened group until
 * it closes, while the group holds the file only weakly.
 */
#include "h5_group.h"

#include "bindings/h5_bindings.h"
#include "h5_dataset.h"
#include "h5_errors.h"
#include "h5_file.h"
#include "utility/h5_log.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace h5 {

GroupMembers getGroupMembers(Id groupId, const std::string& groupPath) {
    auto& b = HDF5Bindings::instance();
    static constexpr std::string_view kComplexTypeSuffix = "_DOUBLE_COMPLEX_TYPE";
    constexpr std::int64_t kGroup = 0, kDataset = 1;
    GroupMembers members;
    std::vector<unsigned char> record(b.H5O.recordSize());
    // One pass over the links, then each target by name: both cost the same for every member,
    // whatever the group's size or format.
    for (H5LBindings::LinkName& link : b.H5L.linkNames(groupId)) {
        // One buffer serves all links, so it is cleared to keep a previous member's data out of
        // this record.
        std::fill(record.begin(), record.end(), 0);
        if (!b.H5O.tryGetInfoByName(groupId, link.bytes, record.data())) {
            // One broken link must not hide the rest of the file.
            log::warning("Skipping the member " + link.name + " of group " + groupPath +
                         ": its link does not lead to an object that can be opened");
            continue;
        }
        const std::int64_t type = b.H5O.recordType(record.data());
        // Objects of other kinds, such as named datatypes, are dropped without a warning.
        if (type != kGroup && type != kDataset) continue;
        std::string& name = link.name;
        const bool complexType = name.size() >= kComplexTypeSuffix.size() &&
                                 name.compare(name.size() - kComplexTypeSuffix.size(), kComplexTypeSuffix.size(),
                                              kComplexTypeSuffix) == 0;
        if (complexType) continue;
        // The key entry copies the name and must come first: the next line moves the name away.
        members.keys.emplace_back(b.H5O.recordKey(record.data()), name);
        (type == kGroup ? members.groups : members.datasets).push_back(std::move(name));
    }
    return members;
}

// Only the id is known here, so it stands in for the path in warnings. A type other than 0 or 1
// gives an empty list, though the links are still read.
std::vector<std::string> getGroupItems(Id groupId, std::int64_t wantedType) {
    GroupMembers members = getGroupMembers(groupId, "with id " + std::to_string(groupId));
    if (wantedType == 0) return std::move(members.groups);
    if (wantedType == 1) return std::move(members.datasets);
    return {};
}

std::shared_ptr<H5Group> H5Group::open(const std::shared_ptr<H5File>& file, const std::string& path) {
    auto& b = HDF5Bindings::instance();
    log::info("Opening group " + path + " in file " + file->path());
    std::shared_ptr<H5Group> group(new H5Group(file, path));
    // This stays outside the try block: when the open fails there is no identifier to close.
    group->_groupId = openByName(b.H5G, b.H5O, file->fileId(), path);
    try {
        group->_objectKey = b.H5O.objectKey(group->_groupId);
        group->_attr = AttributeMgr(file, group->_groupId, getAttrNames(group->_groupId));
        GroupMembers members = getGroupMembers(group->_groupId, path);
        // Exactly one slash joins path and member: "/" stays "/", and "/a" becomes "/a/", so
        // member "b" is remembered as "/a/b".
        const std::string prefix = path.empty() || path.back() == '/' ? path : path + "/";
        for (const auto& [key, name] : members.keys) file->_rememberPath(key, prefix + name);
        group->_groups = std::move(members.groups);
        group->_datasets = std::move(members.datasets);
        // The sets are filled from the group's own lists, because the lists in members have been
        // moved from.
        group->_groupNames.insert(group->_groups.begin(), group->_groups.end());
        group->_datasetNames.insert(group->_datasets.begin(), group->_datasets.end());
    } catch (...) {
        // Dropping the group object closes nothing, so its identifier is closed here. A second
        // failure is swallowed so that the first one reaches the caller.
        try {
            b.H5G.close(group->_groupId);
        } catch (...) {
        }
        throw;
    }
    // Only a fully read group joins the file's objects, which the file closes in reverse order.
    file->_addObject(group);
    return group;
}

H5Group::Member H5Group::operator[](const std::string& name) {
    auto owner = _file.lock();
    if (isGroup(name)) {
        if (!owner) throw Error("Failed to open group");
        return owner->openGroup(_path + name + "/");
    }
    if (isDataset(name)) {
        if (!owner) throw Error("Failed to open dataset");
        return owner->openDataset(_path + name);
    }
    throw Error("'" + name + "' is not part of this group");
}

void GroupWalk::forEachNewSubgroup(H5Group& group,
                                   const std::function<void(const std::shared_ptr<H5Group>&)>& body) {
    if (group.groups().empty()) return;
    if (_depth >= kMaxDepth) {
        log::warning("Skipping the groups below " + group.path() + ": deeper than " + std::to_string(kMaxDepth) +
                     " levels");
        return;
    }
    // Counts the nested calls of this walk; the destructor lowers the depth again even when an
    // exception leaves the loop.
    struct Level {
        int& depth;
        explicit Level(int& d) : depth(++d) {}
        ~Level() { --depth; }
    } level(_depth);
    for (const std::string& name : group.groups()) {
        std::shared_ptr<H5Group> member;
        try {
            member = std::get<std::shared_ptr<H5Group>>(group[name]);
            // The key is recorded before body runs, so a link further down that leads back here is
            // already recognised.
            if (!_seen.insert(member->objectKey()).second) {
                log::info("Skipping " + member->path() + ": it leads to a group already visited");
                member->close();
                continue;
            }
            body(member);
            member->close();
        } catch (const std::exception& e) {
            log::warning("Skipping the group " + group.path() + name + ": " + e.what());
            try {
                // Body may have thrown with the group still open. If it was the close that failed,
                // this call returns at once.
                if (member) member->close();
            } catch (...) {
            }
        }
    }
}

bool H5Group::isGroup(const std::string& name) const { return _groupNames.count(name) != 0; }

bool H5Group::isDataset(const std::string& name) const { return _datasetNames.count(name) != 0; }

void H5Group::close() {
    if (_isClosed) return;
    // Set before the library call, so a close that fails is not tried again when the file closes
    // its objects.
    _isClosed = true;
    HDF5Bindings::instance().H5G.close(_groupId);
}

}  // namespace h5
