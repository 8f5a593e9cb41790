#pragma once

#include <cstddef>

namespace quvo {

// Asks for transparent huge pages for a large block before its first write: a fresh 64 MiB
// block then faults 32 times instead of 16,384 times. Advice only; blocks under 4 MiB, which
// malloc recycles, are left alone, and a kernel without huge pages ignores it.
void adviseHugePages(void* p, std::size_t bytes) noexcept;

}  // namespace quvo
