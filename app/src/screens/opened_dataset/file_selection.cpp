/*
 * Turns a flat list of file versions into ordered groups, one per file, and picks the version to
 * show from them. The order that groupFilesByUuid sets up carries the rest: versions ascend by
 * identifier, so back() of a group is its newest and a reverse walk meets newer versions first. It
 * drops null entries, and the functions that take groups dereference their entries without a
 * check. No state is kept between calls.
 */
#include "screens/opened_dataset/file_selection.h"

#include <algorithm>
#include <map>
#include <set>

#include "utils/file_name_rules.h"

namespace vardelo::file_selection {

FileGroups groupFilesByUuid(const FileList& files, bool showHidden) {
    FileList sorted;
    sorted.reserve(files.size());
    for (const auto& f : files) {
        if (f && (showHidden || f->ranking >= 0)) sorted.push_back(f);
    }
    // This order decides the order of the groups: with A collected at 1, B at 2 and A again at 3,
    // group A comes before group B.
    std::stable_sort(sorted.begin(), sorted.end(), [](const FileDBPtr& a, const FileDBPtr& b) {
        if (a->collected != b->collected) return a->collected < b->collected;
        return a->filename < b->filename;
    });
    FileGroups groups;
    std::map<std::string, std::size_t> position;
    for (const auto& f : sorted) {
        // emplace leaves an existing entry alone, so groups.size() becomes the index only for a
        // new UUID. For A, B, A the positions are 0, 1 and again 0.
        auto [it, inserted] = position.emplace(f->uuid, groups.size());
        if (inserted) groups.emplace_back(f->uuid, FileList{});
        groups[it->second].second.push_back(f);
    }
    for (auto& [uuid, versions] : groups) {
        std::stable_sort(
            versions.begin(), versions.end(),
            [](const FileDBPtr& a, const FileDBPtr& b) { return a->versionId < b->versionId; });
        // A cache copy goes when another version of the group has its display name; the
        // test looks at the group as it was, so two copies of one name drop each other.
        FileList kept;
        for (const auto& v : versions) {
            bool redundant = v->type == FileDBType::HDF5_CACHE &&
                             std::any_of(versions.begin(), versions.end(), [&](const FileDBPtr& o) {
                                 return o != v && o->name == v->name;
                             });
            if (!redundant) kept.push_back(v);
        }
        // A file needs one version to be listed: its newest stays.
        if (kept.empty() && !versions.empty()) kept.push_back(versions.back());
        // Replaced only after the last version was tested, since the test compares against the
        // whole group.
        versions = std::move(kept);
    }
    return groups;
}

namespace {
std::map<std::string, fenlow::DateTime> modifiedByKey(const FileList& files) {
    std::map<std::string, fenlow::DateTime> times;
    for (const auto& f : files) {
        // When a key occurs twice, the later entry's time wins.
        if (f) times[f->uuidAndVersionId()] = f->modified;
    }
    return times;
}
}  // namespace

bool areFilesDifferent(const FileList& oldFiles, const FileList& newFiles) {
    auto a = modifiedByKey(oldFiles);
    auto b = modifiedByKey(newFiles);
    // With equal sizes, finding every old key in the new map proves the key sets equal, so one
    // loop is enough.
    if (a.size() != b.size()) return true;
    for (const auto& [key, time] : a) {
        auto it = b.find(key);
        if (it == b.end() || it->second != time) return true;
    }
    return false;
}

bool isLatestVersion(const FileDB& file, const FileList& files) {
    std::optional<std::int64_t> newest;
    for (const auto& f : files) {
        if (f && f->uuid == file.uuid && (!newest || f->versionId > *newest)) newest = f->versionId;
    }
    // newest stays unset when no entry has the file's UUID, which gives false.
    return newest && *newest == file.versionId;
}

FileDBPtr shownVersionFor(const FileList& group, const FileDBPtr& selected) {
    if (group.empty()) return nullptr;
    if (selected && selected->uuid == group.front()->uuid) {
        for (const auto& v : group) {
            if (v->versionId == selected->versionId) return v;
        }
    }
    // Also reached when the selected version is not in the group, for example because grouping
    // dropped it as hidden or as a redundant cache copy.
    return group.back();
}

namespace {
FileDBPtr visibleCandidate(const FileList& versions) {
    for (auto it = versions.rbegin(); it != versions.rend(); ++it) {
        if ((*it)->ranking >= 0) return *it;
    }
    return nullptr;  // the group's newest version is hidden as well
}

std::optional<std::size_t> groupIndex(const FileGroups& groups, const std::string& uuid) {
    for (std::size_t i = 0; i < groups.size(); ++i) {
        if (groups[i].first == uuid) return i;
    }
    return std::nullopt;
}
}  // namespace

FileDBPtr nextVisibleFile(const FileGroups& groups, const std::string& fileUuid) {
    auto at = groupIndex(groups, fileUuid);
    if (!at) return nullptr;
    for (std::size_t i = *at + 1; i < groups.size(); ++i) {
        if (auto c = visibleCandidate(groups[i].second)) return c;
    }
    // The index is unsigned, so it is tested before it is decremented: from 2 the loop visits 1
    // and 0, and from 0 it does not run.
    for (std::size_t i = *at; i-- > 0;) {
        if (auto c = visibleCandidate(groups[i].second)) return c;
    }
    return nullptr;
}

FileDBPtr neighbourFile(const FileGroups& groups, const FileDBPtr& selected, int step) {
    if (!selected || groups.empty()) return nullptr;
    auto at = groupIndex(groups, selected->uuid);
    if (!at) return nullptr;
    auto n = static_cast<long long>(groups.size());
    // Signed arithmetic with a second modulo keeps the index in range: with 3 groups, step -1 from
    // 0 gives (-1 + 3) % 3 = 2. The empty check above rules out a division by zero.
    long long next = ((static_cast<long long>(*at) + step) % n + n) % n;
    const auto& versions = groups[static_cast<std::size_t>(next)].second;
    return versions.empty() ? nullptr : versions.back();
}

FileDBPtr chooseInitialFile(const FileList& files, bool showHidden,
                            const std::optional<QString>& lastViewedFileUuid,
                            const std::function<bool(const QString&)>& globMatches) {
    auto groups = groupFilesByUuid(files, showHidden);
    // Looked up among the groups, so a file whose versions are all hidden is passed over unless
    // showHidden is set.
    if (lastViewedFileUuid) {
        auto at = groupIndex(groups, lastViewedFileUuid->toStdString());
        if (at && !groups[*at].second.empty()) return groups[*at].second.back();
    }
    FileDBPtr hdf5Pick;
    for (auto it = groups.rbegin(); it != groups.rend(); ++it) {
        if (it->second.empty()) continue;
        auto type = it->second.back()->type;
        if (type == FileDBType::HDF5_NETCDF || type == FileDBType::HDF5_CACHE) {
            hdf5Pick = it->second.back();
            break;
        }
    }
    // A glob match wins over the HDF5 pick found above, which is returned only when no file name
    // matches.
    if (globMatches) {
        for (const auto& f : files) {
            if (f && globMatches(QString::fromStdString(f->filename))) return f;
        }
    }
    if (hdf5Pick) return hdf5Pick;
    if (!groups.empty() && !groups.back().second.empty()) return groups.back().second.back();
    return nullptr;
}

FileList imageFiles(const FileList& files) {
    FileList images;
    for (const auto& f : files) {
        if (f && isSupportedImage(QString::fromStdString(f->filename))) images.push_back(f);
    }
    return images;
}

}  // namespace vardelo::file_selection
