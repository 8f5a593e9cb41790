#pragma once

// How a dataset's file versions become files and which version is shown: the grouping,
// the out-of-date test, the newest-version test and the choices that follow a hide, a
// next/previous key or the opening of a panel. Pure: nothing here reads a database.

#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "models/file_db.h"

namespace vardelo::file_selection {

using FileList = std::vector<FileDBPtr>;
// One file UUID with its versions, oldest first.
using FileGroup = std::pair<std::string, FileList>;
using FileGroups = std::vector<FileGroup>;

// Versions by collected time (then file name), hidden ones dropped unless showHidden, one
// group per file UUID in order of first appearance, each group by version identifier,
// cache copies dropped that share a display name with another version of their group. A
// group that rule would empty keeps its newest version.
FileGroups groupFilesByUuid(const FileList& files, bool showHidden);

// Whether a grouping made from oldFiles is out of date for newFiles: other version keys,
// or another modification time for one of them.
bool areFilesDifferent(const FileList& oldFiles, const FileList& newFiles);

// Whether file is the newest version of its file in files (false when files lack it).
bool isLatestVersion(const FileDB& file, const FileList& files);

// The version a list entry of one file group shows for a selected version: the group's
// version of the same identifier when the selection is of this file, else the newest.
FileDBPtr shownVersionFor(const FileList& group, const FileDBPtr& selected);

// After the file fileUuid was hidden: the newest visible version of the nearest later
// group, else of the nearest earlier one; none when no group has one.
FileDBPtr nextVisibleFile(const FileGroups& groups, const std::string& fileUuid);

// The newest version of the group after (step +1) or before (step -1) the selected file's
// group, wrapping at both ends; none when the selection is not among the groups.
FileDBPtr neighbourFile(const FileGroups& groups, const FileDBPtr& selected, int step);

// The version a panel shows first: the last viewed file's newest version; with a glob the
// first version (in the record's order, hidden ones too) whose file name matches; the
// newest version of the last group whose newest is an HDF5_NETCDF or HDF5_CACHE file;
// the newest version of the last group; none.
FileDBPtr chooseInitialFile(const FileList& files, bool showHidden,
                            const std::optional<QString>& lastViewedFileUuid,
                            const std::function<bool(const QString&)>& globMatches = {});

// The record's versions with an image file name, hidden ones included.
FileList imageFiles(const FileList& files);

}  // namespace vardelo::file_selection
