#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fenlow/dataset_results.h"
#include "kaplet_client/records/datasets.hpp"
#include "models/file_db.h"

namespace vardelo {

// One dataset as every screen shows it, from the local database, the server, or both.
// Held through shared pointers: its file views point back at it.
class DatasetDB : public std::enable_shared_from_this<DatasetDB> {
public:
    using FileList = std::vector<FileDBPtr>;

    std::string uuid;
    std::string scopeUuid;
    std::optional<std::string> altUid;
    fenlow::DateTime collected{};
    fenlow::DateTime created{};
    fenlow::DateTime modified{};
    std::string name;
    std::string creator;
    std::optional<std::string> description;
    std::vector<std::string> keywords;
    std::int64_t ranking = 0;
    // None for a dataset that is not stored yet.
    std::optional<bool> synchronized;
    std::optional<std::string> scopeName;
    bool hasRemote = false;
    bool hasLocal = false;
    std::optional<kaplet_client::DatasetRead> remoteDataset;
    std::optional<fenlow::DatasetScopeFileAttr> localDataset;
    // Replaced as a whole by every merge of the file lists.
    std::shared_ptr<FileList> files = std::make_shared<FileList>();
    fenlow::AttrMap attributes;

    // A view of a local query result: its fields, attributes and file rows.
    static std::shared_ptr<DatasetDB> fromLocalDataset(const fenlow::DatasetScopeFileAttr& local);
};

using DatasetDBPtr = std::shared_ptr<DatasetDB>;

}  // namespace vardelo
