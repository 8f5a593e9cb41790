#pragma once

#include "fenlow/fenlow_db.h"

namespace fenlow {

class DatasetDao : public DatabaseAccessor {
 public:
  using DatabaseAccessor::DatabaseAccessor;
  const DatasetsTable& datasets() const { return db_.datasets(); }
};

}  // namespace fenlow
