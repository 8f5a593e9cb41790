#pragma once
// Creation of the database folder and files with owner-only permissions.

#include <string>

namespace fenlow::detail {

// Creates every missing folder of `dir` with mode 0700.
void ensureFolder(const std::string& dir);
// The folder part of `path` (before its last "/"), or "" when it has none.
std::string parentFolder(const std::string& path);
// Creates an empty file with mode 0600 when it does not exist yet.
void ensurePrivateFile(const std::string& path);

}  // namespace fenlow::detail
