#pragma once

#include <cstdint>

#include "models/file_db.h"
#include "rest/future.h"

namespace vardelo {

// Sets a version's ranking (star, hide, thumbnail roles) on the server and in the local
// database at once.
class FileUpdater {
  public:
    // Fails with the first error once both updates have ended; the other side keeps its
    // change. The view itself is not changed.
    static rest::Future<rest::Unit> updateSingleFile(const FileDB& file, std::int64_t ranking);
    static rest::Future<rest::Unit> _updateFile(const FileDB& file, std::int64_t ranking);
};

}  // namespace vardelo
