#pragma once

#include "fenlow/fenlow_db.h"

namespace fenlow {

class ScopeDao : public DatabaseAccessor {
 public:
  using DatabaseAccessor::DatabaseAccessor;
  const ScopesTable& scopes() const { return db_.scopes(); }
};

}  // namespace fenlow
