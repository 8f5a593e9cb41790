/*
 * Finds scopes by uuid and creates those that are missing. getOrCreate searches first and then
 * calls create, which searches once more if its insert is ignored, so a row that another writer
 * added in between is used and not treated as an error. The DbFuture overloads run the same work
 * through db_.run.
 */
#include "fenlow/scope_dao.h"

#include "fenlow/errors.h"
#include "print_line.h"

namespace fenlow {

namespace {
// Nullopt means that no row has this uuid; the uuid is converted to its stored form before
// comparing.
std::optional<std::int64_t> findScope(Connection& c, const std::string& uuid) {
  const auto rows = c.select("SELECT \"id\" FROM \"scopes\" WHERE \"uuid\" = ?", {UUIDTypeConverter::toSql(uuid)});
  if (rows.empty()) return std::nullopt;
  return std::get<std::int64_t>(rows.front().at("id"));
}
}  // namespace

std::int64_t ScopeDao::getOrCreate(Connection& c, const ScopesCompanion& scope) {
  // The search goes by uuid alone. When the scope exists, the other values of the set are neither
  // compared nor written.
  if (!scope.uuid.present()) throw ArgumentError("The scope value set must carry uuid");
  if (auto id = findScope(c, scope.uuid.value())) return *id;
  detail::printLine("did not find scope with uuid: " + scope.uuid.value());
  return create(c, scope);
}

std::int64_t ScopeDao::create(Connection& c, const ScopesCompanion& scope) {
  if (auto id = insertRow(c, scopes(), scope, InsertMode::insertOrIgnore)) return *id;
  // Another writer holds the uuid by now: that row is the scope.
  if (scope.uuid.present()) {
    if (auto id = findScope(c, scope.uuid.value())) return *id;
  }
  // Reached when the insert was ignored and no row can be found by uuid, or when the set carries
  // no uuid to search by.
  throw Error("The scope row was not inserted");
}

std::optional<Scope> ScopeDao::find(Connection& c, const std::string& uuid) {
  const auto rows = c.select("SELECT * FROM \"scopes\" WHERE \"uuid\" = ?", {UUIDTypeConverter::toSql(uuid)});
  if (rows.empty()) return std::nullopt;
  return scopes().map(rows.front());
}

DbFuture<std::optional<Scope>> ScopeDao::find(std::string uuid) {
  return db_.run([this, uuid = std::move(uuid)](Connection& c) { return find(c, uuid); });
}

DbFuture<std::int64_t> ScopeDao::getOrCreate(ScopesCompanion scope) {
  return db_.run([this, scope = std::move(scope)](Connection& c) { return getOrCreate(c, scope); });
}

DbFuture<std::int64_t> ScopeDao::create(ScopesCompanion scope) {
  return db_.run([this, scope = std::move(scope)](Connection& c) { return create(c, scope); });
}

}  // namespace fenlow
