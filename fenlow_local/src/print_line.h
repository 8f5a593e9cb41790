#pragma once
// Short diagnostic lines on standard output (nothing captures them; never used for
// anything that holds a secret).

#include <cstdio>
#include <string_view>

namespace fenlow::detail {

inline void printLine(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace fenlow::detail
