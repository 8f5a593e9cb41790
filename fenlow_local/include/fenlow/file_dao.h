#pragma once
// File-version rows: one per file UUID and version id.

#include <optional>
#include <vector>

#include "fenlow/fenlow_db.h"

namespace fenlow {

class FileDao : public DatabaseAccessor {
 public:
  using DatabaseAccessor::DatabaseAccessor;
  const FilesTable& files() const { return db_.files(); }

  // Adds the versions not stored yet (one transaction, INSERT OR IGNORE), filling created
  // and modified with one "now"; every value set must carry uuid and versionId. Returns the
  // ids of the stored ones in list order, then those of the inserted ones. Regenerates the
  // search text of every named dataset unless `updateSearchHelper` is false.
  DbFuture<std::vector<std::int64_t>> addFilesBatch(std::vector<FilesCompanion> files, bool updateSearchHelper = true);
  // Get-or-create of one version (created/modified filled), then the search text of its
  // dataset (datasetId required) is regenerated.
  DbFuture<std::int64_t> addFile(FilesCompanion file);
  DbFuture<std::int64_t> getOrCreate(FilesCompanion file);
  DbFuture<std::int64_t> insertFile(FilesCompanion file);
  DbFuture<std::optional<File>> getFileFromUUIDandVersionId(std::string uuid, std::int64_t versionId);
  // Sets the present columns and modified = now.
  DbFuture<void> updateFile(FilesCompanion file, std::string uuid, std::int64_t versionId);

  std::vector<std::int64_t> addFilesBatch(Connection& c, const std::vector<FilesCompanion>& files,
                                          bool updateSearchHelper = true);
  std::int64_t addFile(Connection& c, FilesCompanion file);
  std::int64_t getOrCreate(Connection& c, const FilesCompanion& file);
  // INSERT OR IGNORE; the id of the row with the value set's uuid and versionId.
  std::int64_t insertFile(Connection& c, const FilesCompanion& file);
  std::optional<File> getFileFromUUIDandVersionId(Connection& c, const std::string& uuid, std::int64_t versionId);
  void updateFile(Connection& c, const FilesCompanion& file, const std::string& uuid, std::int64_t versionId);
};

}  // namespace fenlow
