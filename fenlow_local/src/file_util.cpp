#include "file_util.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fenlow/errors.h"

namespace fenlow::detail {

std::string parentFolder(const std::string& path) {
  const auto pos = path.rfind('/');
  if (pos == std::string::npos) return {};
  return path.substr(0, pos);
}

void ensureFolder(const std::string& dir) {
  if (dir.empty()) return;
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return;
    throw Error("Not a folder: " + dir);
  }
  ensureFolder(parentFolder(dir));
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    throw Error("Cannot create folder " + dir + ": " + std::strerror(errno));
  }
}

void ensurePrivateFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::close(fd);
    return;
  }
  // An existing file is left as it is; any other failure shows when the engine opens it.
}

}  // namespace fenlow::detail
