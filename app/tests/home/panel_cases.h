#pragma once

// Records the opened dataset panel and its model are both tested with.

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "models/dataset_db.h"
#include "models/file_db.h"

namespace vardelo::panel_cases {

// A file version collected (and modified) the given minutes after the epoch.
inline FileDBPtr file(const std::string& uuid, std::int64_t version, const std::string& filename,
                      int minute) {
    auto f = std::make_shared<FileDB>();
    f->uuid = uuid;
    f->versionId = version;
    f->filename = filename;
    f->name = filename;
    f->collected = fenlow::DateTime(std::chrono::minutes(minute));
    f->modified = f->collected;
    return f;
}

// Which files offer the gallery (more than one picture, hidden ones counted) and the
// hidden-files switch (any hidden version); the last case offers both.
struct SwitchCase {
    const char* what;
    DatasetDB::FileList files;
    bool gallery, hiddenToggle;
};

inline std::vector<SwitchCase> switchCases() {
    auto hidden = [](FileDBPtr f) {
        f->ranking = -1;
        return f;
    };
    return {
        {"text only", {file("a", 1, "a.txt", 1)}, false, false},
        {"one picture", {file("a", 1, "a.png", 1), file("b", 1, "b.txt", 2)}, false, false},
        {"two versions of one picture", {file("a", 1, "a.png", 1), file("a", 2, "a.png", 2)}, true, false},
        {"a hidden second picture", {file("a", 1, "a.png", 1), hidden(file("b", 1, "b.jpg", 2))}, true, true},
    };
}

}  // namespace vardelo::panel_cases
