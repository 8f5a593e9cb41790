#pragma once
// Attribute pairs (`dataset_attr`): look up by key, value and scope, add when missing.

#include "fenlow/fenlow_db.h"

namespace fenlow {

class DatasetDIDDao : public DatabaseAccessor {
 public:
  using DatabaseAccessor::DatabaseAccessor;
  const DatasetAttrTable& datasetAttrs() const { return db_.datasetAttrs(); }

  // The companion must carry key, value and scopeId.
  DbFuture<std::int64_t> getOrCreate(DatasetAttrsCompanion attr);
  DbFuture<std::int64_t> create(DatasetAttrsCompanion attr);

  std::int64_t getOrCreate(Connection& c, const DatasetAttrsCompanion& attr);
  std::int64_t create(Connection& c, const DatasetAttrsCompanion& attr);
};

}  // namespace fenlow
