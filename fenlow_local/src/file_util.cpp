/*
 * Splits off the folder part of a path and makes folders (mode 0700) and empty files (mode 0600)
 * that only their owner can open.
 */
#include "file_util.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fenlow {

namespace detail {

std::string parentFolder(const std::string& path) {
  const auto pos = path.rfind('/');
  if (pos == std::string::npos) return {};
  return path.substr(0, pos);
}

}  // namespace detail

void createPrivateFolder(const std::string& path) {
  namespace fs = std::filesystem;
  if (path.empty()) return;
  // Normalising first drops "." and resolves inner "..", so "a/./b/../c" makes a and a/c but not
  // b.
  const fs::path target = fs::path(path).lexically_normal();
  fs::path current;
  for (const auto& part : target) {
    current /= part;
    // The root is not something to make, and a trailing slash yields an empty last part.
    if (current == current.root_path() || part.empty()) continue;
    // Make first, look after: another program may make the same folder between a look and
    // the making.
    if (::mkdir(current.c_str(), 0700) == 0) continue;
    // Saved at once, because the calls below may change errno.
    const int error = errno;
    std::error_code ec;
    if (fs::is_directory(current, ec)) continue;
    if (error == EEXIST)
      throw fs::filesystem_error("a file is in the way", current, std::make_error_code(std::errc::not_a_directory));
    throw fs::filesystem_error("cannot make the folder", current, std::error_code(error, std::generic_category()));
  }
}

void createPrivateFile(const std::string& path) {
  // O_EXCL refuses a path that exists, so a file already there keeps its content and mode.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
}

}  // namespace fenlow
