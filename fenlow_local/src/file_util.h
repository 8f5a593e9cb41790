#pragma once

#include <string>

#include "fenlow/private_files.h"

namespace fenlow::detail {

// The folder part of `path` (before its last "/"), or "" when it has none.
std::string parentFolder(const std::string& path);

}  // namespace fenlow::detail
