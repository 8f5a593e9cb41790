// Large memory blocks the way quvocore keeps them: blocks from 4 MiB advised for
// transparent huge pages before their first write, and blocks of their own mapped on a
// 2 MiB boundary so that every page of them can be a huge one. A fresh 64 MiB block then
// faults 32 times instead of 16,384 times. Header-only and outside the C interface, so
// the application's arrays and readers follow the same rules without a second copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>

#include <sys/mman.h>

namespace quvocore_blocks {

inline constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Below this a block is left alone: malloc recycles such blocks without new faults.
inline constexpr std::size_t kAdvisedBlock = 2 * kHugePage;

inline std::size_t mapped_length(std::size_t bytes) noexcept {
    return (bytes + kHugePage - 1) / kHugePage * kHugePage;
}

// Advice for the whole huge pages inside the block; a kernel without them ignores it.
inline void advise_huge_pages(void* p, std::size_t bytes) noexcept {
#ifdef MADV_HUGEPAGE
    if (bytes < kAdvisedBlock) return;
    const auto begin = (reinterpret_cast<std::uintptr_t>(p) + kHugePage - 1) / kHugePage * kHugePage;
    const auto end = (reinterpret_cast<std::uintptr_t>(p) + bytes) / kHugePage * kHugePage;
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)p;
    (void)bytes;
#endif
}

// A block of its own, zero until written, starting on a 2 MiB boundary and advised before
// anything touches it (not even a malloc header). Throws std::bad_alloc.
inline void* map_huge_block(std::size_t bytes) {
    if (bytes == 0) bytes = 1;
    if (bytes > std::numeric_limits<std::size_t>::max() - 2 * kHugePage) throw std::bad_alloc();
    const std::size_t length = mapped_length(bytes);
    // One huge page more than needed, the ends cut so the block starts on the boundary.
    void* raw = mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const auto aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
    if (aligned > start) munmap(raw, aligned - start);
    const std::size_t tail = start + length + kHugePage - (aligned + length);
    if (tail > 0) munmap(reinterpret_cast<void*>(aligned + length), tail);
#ifdef MADV_HUGEPAGE
    madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
#endif
    return reinterpret_cast<void*>(aligned);
}

// Gives back a block of map_huge_block with the byte count it was asked for.
inline void unmap_huge_block(void* p, std::size_t bytes) noexcept {
    if (p != nullptr) munmap(p, mapped_length(bytes == 0 ? 1 : bytes));
}

}  // namespace quvocore_blocks
