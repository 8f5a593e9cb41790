#pragma once
// Scope rows: look up by UUID, add when missing. A found row is never changed.

#include "fenlow/fenlow_db.h"

namespace fenlow {

class ScopeDao : public DatabaseAccessor {
 public:
  using DatabaseAccessor::DatabaseAccessor;
  const ScopesTable& scopes() const { return db_.scopes(); }

  // Row id of the scope with the companion's uuid (any dashed/undashed, upper/lower form),
  // inserted when absent.
  DbFuture<std::int64_t> getOrCreate(ScopesCompanion scope);
  // INSERT OR IGNORE; the row id of the row with that uuid.
  DbFuture<std::int64_t> create(ScopesCompanion scope);
  // The scope row with that uuid (any dashed/undashed, upper/lower form), if stored.
  DbFuture<std::optional<Scope>> find(std::string uuid);

  std::int64_t getOrCreate(Connection& c, const ScopesCompanion& scope);
  std::int64_t create(Connection& c, const ScopesCompanion& scope);
  std::optional<Scope> find(Connection& c, const std::string& uuid);
};

}  // namespace fenlow
