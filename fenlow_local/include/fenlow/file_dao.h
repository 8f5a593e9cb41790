#pragma once

#include "fenlow/fenlow_db.h"

namespace fenlow {

class FileDao : public DatabaseAccessor {
 public:
  using DatabaseAccessor::DatabaseAccessor;
  const FilesTable& files() const { return db_.files(); }
};

}  // namespace fenlow
