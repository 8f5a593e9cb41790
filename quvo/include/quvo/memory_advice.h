#pragma once

#include <cstddef>

// The native library's rules for large blocks (quvocore_blocks.h), for the application's own
// large buffers.
namespace quvo {

// Asks for transparent huge pages for a large block before its first write: a fresh 64 MiB
// block then faults 32 times instead of 16,384 times. Advice only; blocks under 4 MiB, which
// malloc recycles, are left alone, and a kernel without huge pages ignores it.
void adviseHugePages(void* p, std::size_t bytes) noexcept;

// A block of its own for many small arrays written once: mapped from the system, starting on
// a 2 MiB boundary and advised for huge pages before anything touches it, so not even a
// malloc header sits in its first page; zero until written. Throws std::bad_alloc.
void* mapHugeBlock(std::size_t bytes);
// Gives back a block of mapHugeBlock with the same byte count.
void unmapHugeBlock(void* p, std::size_t bytes) noexcept;

}  // namespace quvo
