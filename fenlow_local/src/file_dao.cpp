/*
 * Looks up and stores rows of the files table, where the uuid and version id together identify a
 * file. The overloads taking a Connection do the work on that connection; those returning a
 * DbFuture keep the arguments in a lambda and hand the same work to db_.run. Adding looks for the
 * key first, inserts with insertOrIgnore, and looks again where the insert alone does not settle
 * the id, so adding a stored file again returns the existing id. Adding can also refresh the
 * search helpers of the datasets concerned, after the rows are written.
 */
#include "fenlow/file_dao.h"

#include <unordered_map>

#include "fenlow/dataset_dao.h"
#include "fenlow/errors.h"
#include "print_line.h"

namespace fenlow {

namespace {
// Wherever this condition is used, the uuid has to be bound first and the version id second.
const char* kByVersion = "\"uuid\" = ? AND \"version_id\" = ?";

void requireKey(const FilesCompanion& f) {
  if (!f.uuid.present() || !f.versionId.present()) {
    throw ArgumentError("A file value set must carry uuid and versionId");
  }
}

// Fills absent slots only, so times set by the caller are kept.
void fillTimes(FilesCompanion& f, DateTime t) {
  if (!f.created.present()) f.created = t;
  if (!f.modified.present()) f.modified = t;
}
}  // namespace

std::optional<File> FileDao::getFileFromUUIDandVersionId(Connection& c, const std::string& uuid,
                                                         std::int64_t versionId) {
  const auto rows = c.select(std::string("SELECT * FROM \"files\" WHERE ") + kByVersion,
                             {UUIDTypeConverter::toSql(uuid), versionId});
  if (rows.empty()) return std::nullopt;
  return files().map(rows.front());
}

// The ids are not in list order: stored files come first, then the newly inserted ones. For A
// (new), B (stored), C (new) the result is the ids of B, A, C.
std::vector<std::int64_t> FileDao::addFilesBatch(Connection& c, const std::vector<FilesCompanion>& list,
                                                 bool updateSearchHelper) {
  std::vector<std::int64_t> result;
  if (list.empty()) return result;
  const DateTime t = now();

  auto keyOf = [](const FilesCompanion& f) { return f.uuid.value() + "_" + std::to_string(f.versionId.value()); };
  // Filled before anything is written, so it holds only rows that existed beforehand. Entries
  // without a full key are passed over here and rejected by requireKey in the next loop, still
  // before the batch writes.
  std::unordered_map<std::string, File> stored;
  for (const auto& f : list) {
    if (!f.uuid.present() || !f.versionId.present()) continue;
    if (auto row = getFileFromUUIDandVersionId(c, f.uuid.value(), f.versionId.value())) stored.emplace(keyOf(f), *row);
  }

  std::vector<std::int64_t> datasetIds;
  // Keeps each dataset id once, so a dataset shared by many files of the list is refreshed a
  // single time.
  auto remember = [&](const FilesCompanion& f) {
    if (!f.datasetId.present()) return;
    const auto d = f.datasetId.value();
    for (auto x : datasetIds)
      if (x == d) return;
    datasetIds.push_back(d);
  };
  std::vector<FilesCompanion> queued;
  for (const auto& f : list) {
    requireKey(f);
    if (auto it = stored.find(keyOf(f)); it != stored.end()) {
      result.push_back(it->second.id);
    } else {
      FilesCompanion q = f;
      fillTimes(q, t);
      queued.push_back(std::move(q));
    }
    remember(f);
  }

  if (!queued.empty()) {
    Batch batch(c);
    // The same key may occur twice in the list: the table's unique key makes the second insert a
    // no-op, and both look-ups below find the same row.
    for (const auto& q : queued) batch.insert(files(), q, InsertMode::insertOrIgnore);
    batch.commit();
    // Reading back by key also finds rows whose insert was ignored because the key was taken. If
    // no row has the key, the insert was dropped for another reason and the call fails.
    for (const auto& q : queued) {
      auto row = getFileFromUUIDandVersionId(c, q.uuid.value(), q.versionId.value());
      if (!row) throw NotFoundError("File " + q.uuid.value() + " version " + std::to_string(q.versionId.value()) +
                                    " was not stored");
      result.push_back(row->id);
    }
  }

  // Comes after the inserts so that the new rows are in the table by then. Datasets of files that
  // were already stored are refreshed too.
  if (updateSearchHelper) {
    for (auto d : datasetIds) db_.datasetDao().updateSearchHelper(c, d);
  }
  return result;
}

// The times are filled in on the by-value copy, so the caller's object stays as it was. They go
// unused when the key is already stored.
std::int64_t FileDao::addFile(Connection& c, FilesCompanion file) {
  fillTimes(file, now());
  const std::int64_t id = getOrCreate(c, file);
  if (!file.datasetId.present()) throw ArgumentError("The file value set must carry datasetId");
  db_.datasetDao().updateSearchHelper(c, file.datasetId.value());
  return id;
}

std::int64_t FileDao::getOrCreate(Connection& c, const FilesCompanion& file) {
  requireKey(file);
  if (auto row = getFileFromUUIDandVersionId(c, file.uuid.value(), file.versionId.value())) return row->id;
  return insertFile(c, file);
}

std::int64_t FileDao::insertFile(Connection& c, const FilesCompanion& file) {
  if (auto id = insertRow(c, files(), file, InsertMode::insertOrIgnore)) return *id;
  // No id came back, so the key may be taken already, and that row then answers. Without a full
  // key there is nothing to search by, and the call ends in the error.
  if (file.uuid.present() && file.versionId.present()) {
    if (auto row = getFileFromUUIDandVersionId(c, file.uuid.value(), file.versionId.value())) return row->id;
  }
  throw Error("The file row was not inserted");
}

void FileDao::updateFile(Connection& c, const FilesCompanion& file, const std::string& uuid, std::int64_t versionId) {
  // The time of the call is passed for modified beside the value set, so the caller need not
  // supply it.
  const std::int64_t n = updateRows(c, files(), file, SqlFragment{kByVersion, {UUIDTypeConverter::toSql(uuid), versionId}},
                                    {{"modified", SqlAlchemyCompatibleDateTime::toSql(now())}});
  detail::printLine("file updated with id: " + std::to_string(n));
}

DbFuture<std::vector<std::int64_t>> FileDao::addFilesBatch(std::vector<FilesCompanion> list, bool updateSearchHelper) {
  // The lambda owns the list, so the work does not depend on the caller's arguments. It holds the
  // DAO as a bare pointer, so the DAO has to outlive the work.
  return db_.run([this, list = std::move(list), updateSearchHelper](Connection& c) {
    return addFilesBatch(c, list, updateSearchHelper);
  });
}

DbFuture<std::int64_t> FileDao::addFile(FilesCompanion file) {
  return db_.run([this, file = std::move(file)](Connection& c) { return addFile(c, file); });
}

DbFuture<std::int64_t> FileDao::getOrCreate(FilesCompanion file) {
  return db_.run([this, file = std::move(file)](Connection& c) { return getOrCreate(c, file); });
}

DbFuture<std::int64_t> FileDao::insertFile(FilesCompanion file) {
  return db_.run([this, file = std::move(file)](Connection& c) { return insertFile(c, file); });
}

DbFuture<std::optional<File>> FileDao::getFileFromUUIDandVersionId(std::string uuid, std::int64_t versionId) {
  return db_.run([this, uuid = std::move(uuid), versionId](Connection& c) {
    return getFileFromUUIDandVersionId(c, uuid, versionId);
  });
}

DbFuture<void> FileDao::updateFile(FilesCompanion file, std::string uuid, std::int64_t versionId) {
  return db_.run([this, file = std::move(file), uuid = std::move(uuid), versionId](Connection& c) {
    updateFile(c, file, uuid, versionId);
  });
}

}  // namespace fenlow
