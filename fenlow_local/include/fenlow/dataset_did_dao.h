#pragma once

#include "fenlow/fenlow_db.h"

namespace fenlow {

class DatasetDIDDao : public DatabaseAccessor {
 public:
  using DatabaseAccessor::DatabaseAccessor;
  const DatasetAttrTable& datasetAttrs() const { return db_.datasetAttrs(); }
};

}  // namespace fenlow
