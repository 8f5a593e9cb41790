#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "fenlow/records.h"
#include "kaplet_client/records/files.hpp"
#include "models/file_db_type.h"

namespace vardelo {

class DatasetDB;

// One version of one file as the application shows it: the server record, the local row,
// or both, with the fields of the newer one.
class FileDB {
public:
    std::string name;
    std::string filename;
    std::optional<std::string> fileGenerator;
    std::string uuid;
    std::int64_t versionId = 0;
    std::string creator;
    FileDBType type = FileDBType::UNKNOWN;
    fenlow::DateTime collected{};
    fenlow::DateTime created{};
    fenlow::DateTime modified{};
    std::int64_t size = 0;
    std::optional<kaplet_client::FileRead> remoteFile;
    std::optional<fenlow::File> localFile;
    // The view that made this one. Weak, as the dataset view owns its file views.
    std::weak_ptr<DatasetDB> dataset;
    std::int64_t ranking = 0;

    // The fields of a local row; the kind through TypeDBConverter.parseFileTypeLocal.
    static std::shared_ptr<FileDB> fromLocalFile(const fenlow::File& row, const std::shared_ptr<DatasetDB>& dataset);

    // "<uuid>_<versionId>"
    std::string uuidAndVersionId() const { return uuid + "_" + std::to_string(versionId); }
};

using FileDBPtr = std::shared_ptr<FileDB>;

}  // namespace vardelo
