/*
 * Finds or inserts attribute rows identified by scope, key and value, and returns the row id. The
 * Connection overloads do the work directly on the connection they are given, while the DbFuture
 * overloads hand the same work to db_.run.
 */
#include "fenlow/dataset_did_dao.h"

#include "fenlow/errors.h"

namespace fenlow {

namespace {
// Calls value() on all three fields, so the caller must have checked present() on each.
std::optional<std::int64_t> findPair(Connection& c, const DatasetAttrsCompanion& a) {
  const auto rows = c.select(
      "SELECT \"id\" FROM \"dataset_attr\" WHERE \"scope_id\" = ? AND \"key\" = ? AND \"value\" = ?",
      {a.scopeId.value(), a.key.value(), a.value.value()});
  if (rows.empty()) return std::nullopt;
  return std::get<std::int64_t>(rows.front().at("id"));
}
}  // namespace

std::int64_t DatasetDIDDao::getOrCreate(Connection& c, const DatasetAttrsCompanion& attr) {
  if (!attr.key.present() || !attr.value.present() || !attr.scopeId.present()) {
    throw ArgumentError("The attribute value set must carry key, value and scopeId");
  }
  if (auto id = findPair(c, attr)) return *id;
  return create(c, attr);
}

std::int64_t DatasetDIDDao::create(Connection& c, const DatasetAttrsCompanion& attr) {
  // No id here means the insert was ignored, so the row already holding this triple is looked up.
  if (auto id = insertRow(c, datasetAttrs(), attr, InsertMode::insertOrIgnore)) return *id;
  if (attr.key.present() && attr.value.present() && attr.scopeId.present()) {
    if (auto id = findPair(c, attr)) return *id;
  }
  throw Error("The attribute row was not inserted");
}

DbFuture<std::int64_t> DatasetDIDDao::getOrCreate(DatasetAttrsCompanion attr) {
  // The companion moves into the lambda because the job can outlive this call.
  return db_.run([this, attr = std::move(attr)](Connection& c) { return getOrCreate(c, attr); });
}

DbFuture<std::int64_t> DatasetDIDDao::create(DatasetAttrsCompanion attr) {
  return db_.run([this, attr = std::move(attr)](Connection& c) { return create(c, attr); });
}

}  // namespace fenlow
